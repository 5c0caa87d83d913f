/*
 * Declares the indicator designer form. It reaches its queries and the preview data source by
 * reference and holds its other data sources by value. Its widgets are kept as pointers that start
 * null. Several handlers and routines take an ItemList, so the series list and the grouper list
 * share one code path.
 */
#pragma once

#include <cstdint>
#include <string>

#include "dashboard/DashboardFilters.hpp"
#include "framework/RecordActions.hpp"
#include "framework/Screens.hpp"
#include "framework/data/DataSource.hpp"
#include "session/MainModule.hpp"

namespace corvane::framework {
// Widget types are only named here because the form keeps them through pointers; code that uses
// their members must include their full definitions.
class TUniButton;
class TUniCheckBox;
class TUniColorPalette;
class TUniComboBox;
class TUniDBCheckBox;
class TUniDBComboBox;
class TUniDBEdit;
class TUniDBGrid;
class TUniDBLookupComboBox;
class TUniEdit;
class TUniFileUpload;
class TUniPageControl;
class TUniPanel;
class TUniTabSheet;
// RowDrop is only passed by const reference, so this declaration is enough for the handlers and
// routines that take a drop.
struct RowDrop;
}  // namespace corvane::framework

namespace corvane::indicators {

// The indicator designer for the indicator in SelectedIndicatorId: its kind, the query fields dragged into
// its grouper and series lists, the options of each kind, value ranges of table columns, the drill-down
// target and a preview built as the dashboards build it. Items, their order and ranges are written as they
// change; the indicator row and the current series row by "Salvar".
class TfmCriaIndicador : public framework::TUniForm {
  public:
    // The session is the only argument, so the const members indicatorId_ and
    // indicatorDescription_ must get their values in this constructor's initializer list; they
    // cannot change later.
    explicit TfmCriaIndicador(framework::Session& session);
    // Marked override, so TUniForm's destructor is virtual and deleting the form through a base
    // pointer runs this one.
    ~TfmCriaIndicador() override;

  private:
    // Which item list a drop, a delete or a clear works on.
    enum class ItemList { Series, Groupers };

    void buildHeader();
    void buildItemGrids(framework::Widget& parent);
    void buildOptions(framework::Widget& parent);
    void buildGeneralTab(framework::TUniTabSheet& tab);
    void buildChartTab(framework::TUniTabSheet& tab);
    void buildCardTab(framework::TUniTabSheet& tab);
    void buildTableTab(framework::TUniTabSheet& tab);
    void buildTableSeriesTab(framework::Widget& tab);
    void buildProgressTab(framework::TUniTabSheet& tab);
    void openQueries();
    void loadPalettes();

    // ---- handlers ----
    void comboIndicadorChange();
    void gridSeriesCellClick();
    // One handler serves both item grids; the ItemList argument says which list the dropped rows
    // are for.
    void gridItemsDropRowsEvent(ItemList list, const framework::RowDrop& drop);
    void gridItemsColumnActionClick(ItemList list);
    void btnLimpaClick(ItemList list);
    void cbTipoFaixaChange();
    void ckAgrupaLinhasClick();
    void ckAtivaTotalizadorClick();
    void ckDrillDownClick();
    void UniDBGrid1CellClick();
    // The DataSource operation is passed as a member pointer, so one routine can serve several
    // range buttons, each naming the operation it triggers.
    void rangeAction(void (framework::DataSource::*action)());
    void UniBitBtn4Click();
    void UniFileUpload1Completed(const std::string& name, const std::string& path);
    void btnSalvarClick();

    // ---- routines ----
    std::string chosenKind() const;
    void applyKindLayout();
    void applyGroupingRules();
    void applyTotalizerRule();
    void applyDrillRule();
    void clearSeriesColumn(const char* column);
    void updateRangeControls();
    void applyRangeKindRule();
    // Both routines take a drop, but only the series list has a reorder routine; the groupers list
    // has only the add path.
    void addItems(ItemList list, const framework::RowDrop& drop);
    void reorderSeries(const framework::RowDrop& drop);
    void clearIndicatorItems(ItemList list);
    void selectKindTab();
    void selectChartType(const std::string& chartType);
    void selectPaletteColor(framework::TUniColorPalette& palette, const std::string& colorText);
    void reopenRanges();
    void editIndicator();
    void editCurrentSeries();
    void reopenItems(ItemList list);
    void postIndicatorAndSeries();
    void previewIndicator();
    void previewDrillDown(const std::string& field, const std::string& value);
    // Gives a palette's colour as text, the form that selectPaletteColor takes back, so a colour
    // can be written out and selected again; const, so reading it leaves the form unchanged.
    std::string paletteColorText(const framework::TUniColorPalette& palette) const;

    // A reference, not an owned object: the module must outlive the form, and the form cannot be
    // rebound to another module.
    session::TUniMainModule& module_;
    // Const, so one form instance always works on the same indicator; designing another indicator
    // needs a new form.
    const std::string indicatorId_;
    const std::string indicatorDescription_;
    // The queries are references, so they are owned elsewhere and must stay alive as long as the
    // form uses them.
    framework::TUniQuery& qIndicador_;
    framework::TUniQuery& qConsulta_;
    framework::TUniQuery& qCampos_;
    framework::TUniQuery& qCamposAgrupamento_;
    framework::TUniQuery& qSeries_;
    // The current series row, kept in edit state for the options bound to it, while the grid browses.
    framework::TUniQuery& qSerie_;
    framework::TUniQuery& qAgrupadores_;
    framework::TUniQuery& qFaixas_;
    framework::TUniQuery& qDrillDown_;
    framework::TUniQuery& qPreview_;
    // Held by value, so these data sources are created and destroyed together with the form.
    framework::DataSource dsIndicador_;
    framework::DataSource dsCampos_;
    framework::DataSource dsCamposAgrupamento_;
    framework::DataSource dsSeries_;
    framework::DataSource dsSerie_;
    framework::DataSource dsAgrupadores_;
    framework::DataSource dsFaixas_;
    framework::DataSource dsDrillDown_;
    // The only data source held by reference, and of the dashboard page type, so it lives outside
    // the form.
    dashboard::PageDataSource& dsPreview_;

    // Null until the form assigns a widget, so code that reaches one before then sees a null
    // pointer.
    framework::TUniDBGrid* gridCampos_ = nullptr;
    framework::TUniDBGrid* gridAgrupador_ = nullptr;
    framework::TUniDBGrid* gridSeries_ = nullptr;
    framework::TUniPanel* pnlPreview_ = nullptr;
    framework::TUniPageControl* pgcOpcoes_ = nullptr;
    framework::TUniTabSheet* tabGeral_ = nullptr;
    framework::TUniTabSheet* tabGrafico_ = nullptr;
    framework::TUniTabSheet* tabCard_ = nullptr;
    framework::TUniTabSheet* tabTabela_ = nullptr;
    framework::TUniTabSheet* tabProgress_ = nullptr;
    framework::TUniDBComboBox* comboIndicador_ = nullptr;
    framework::TUniDBCheckBox* ckDrillDown_ = nullptr;
    framework::TUniDBLookupComboBox* cbDrillDown_ = nullptr;
    framework::TUniDBCheckBox* ckLegenda_ = nullptr;
    framework::TUniComboBox* cbTipoGrafico_ = nullptr;
    framework::TUniColorPalette* paletteSerie_ = nullptr;
    framework::TUniEdit* edImagem_ = nullptr;
    framework::TUniColorPalette* paletteTopo_ = nullptr;
    framework::TUniDBCheckBox* ckAgrupaLinhas_ = nullptr;
    framework::TUniDBLookupComboBox* cbCampoAgrupamento_ = nullptr;
    framework::TUniDBCheckBox* ckTotalGrupo_ = nullptr;
    framework::TUniCheckBox* ckNegrito_ = nullptr;
    framework::TUniComboBox* cbTipoFaixa_ = nullptr;
    framework::TUniEdit* edImagemFaixa_ = nullptr;
    framework::TUniButton* btnImagemFaixa_ = nullptr;
    framework::TUniColorPalette* paletteFaixa_ = nullptr;
    framework::TUniEdit* edVlrInicial_ = nullptr;
    framework::TUniEdit* edVlrFinal_ = nullptr;
    framework::TUniEdit* edTextoIgual_ = nullptr;
    // Zero-initialized; index 0 to 4 follows the order in the trailing comment, so code that
    // reaches a button by index depends on that order.
    framework::TUniButton* rangeButtons_[5] = {};  // "Editar", "Novo", "Excluir", "Salvar", "Cancela"
    framework::TUniDBCheckBox* ckAtivaTotalizador_ = nullptr;
    framework::TUniDBComboBox* cbTipoTotalizador_ = nullptr;
    framework::TUniColorPalette* paletteProgress_ = nullptr;
    framework::TUniDBEdit* edTextoSecundario_ = nullptr;
    framework::TUniFileUpload* uploadCard_ = nullptr;
    framework::TUniFileUpload* uploadFaixa_ = nullptr;
};

}  // namespace corvane::indicators
