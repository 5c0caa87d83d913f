/*
 * Declares the indicator list frame: its handlers for the grid, the designer button and the
 * delete, the three query and data source pairs for indicators, categories and offered stored
 * queries, and pointers to the controls the handlers enable and disable.
 */
#pragma once

#include <string>

#include "framework/RecordActions.hpp"
#include "framework/RecordButtons.hpp"
#include "framework/Screens.hpp"
#include "framework/data/DataSource.hpp"
#include "framework/widgets/TUniButton.hpp"
#include "framework/widgets/TUniDBEdit.hpp"
#include "framework/widgets/TUniDBGrid.hpp"
#include "framework/widgets/TUniDBLookupComboBox.hpp"
#include "session/MainModule.hpp"

namespace corvane::indicators {

// The indicator list: creates indicator rows (description, category, stored query), renames and re-files
// them, deletes them with their items and value ranges, and hands the selected one to the designer.
class TfmCadIndicador : public framework::TUniFrame {
  public:
    explicit TfmCadIndicador(framework::Widget& parent);
    ~TfmCadIndicador() override;

  private:
    void buildInputs();
    void buildGrid();
    void btnExcluirClick();
    void UniButton2Click();
    void gridIndicadoresDisponiveisCellClick();
    void gridIndicadoresDisponiveisColumnFilter(const framework::GridColumn& column,
                                                const std::string& typed);
    void gridIndicadoresDisponiveisClearFilters();
    void deleteIndicator();
    bool placedOnDashboard();
    void applyButtonStates();

    // The session's main module; its selected indicator id and description are written by the grid
    // click and read by the designer form.
    session::TUniMainModule& module_;
    framework::TUniQuery& qIndicadores_;
    framework::TUniQuery& qCategorias_;
    framework::TUniQuery& qConsultas_;
    // Declared after the queries they wrap, since each is built with the address of its query.
    framework::DataSource dsIndicadores_;
    framework::DataSource dsCategorias_;
    framework::DataSource dsConsultas_;
    framework::RecordButtons buttons_;
    framework::TUniDBEdit* edDescricao_ = nullptr;
    framework::TUniDBLookupComboBox* cbCategoria_ = nullptr;
    framework::TUniDBLookupComboBox* cbConsulta_ = nullptr;
    framework::TUniButton* btnDesigner_ = nullptr;
};

}  // namespace corvane::indicators
