/*
 * Declares the stored-query list screen. Its members are two owned queries, their data sources and
 * the widgets the build methods create. The widget pointers stay null until the constructor has
 * built the screen. The handlers work through dsConsultas_ and through the selection kept in the
 * shared main module.
 */
#pragma once

#include "framework/RecordActions.hpp"
#include "framework/Screens.hpp"
#include "framework/data/DataSource.hpp"
#include "session/MainModule.hpp"

namespace corvane::framework {
class TUniButton;
class TUniDBCheckBox;
class TUniDBEdit;
class TUniDBGrid;
class TUniDBLookupComboBox;
class TUniSqlEditor;
}  // namespace corvane::framework

namespace corvane::catalog {

// The stored queries with their categories: creates, renames, re-categorises, flags and deletes them, shows
// the selected one's SQL and opens the query editor for it.
class TfmCadastrarConsultas : public framework::TUniFrame {
  public:
    explicit TfmCadastrarConsultas(framework::Widget& parent);
    ~TfmCadastrarConsultas() override;

  private:
    void buildToolbar(framework::Widget& container);
    void buildEditors(framework::Widget& container);
    void buildGrid(framework::Widget& container);

    void applyButtonStates();
    void btnNovoClick();
    void btnEditarClick();
    void btnSalvarClick();
    void UniButton1Click();
    void btnExcluirClick();
    // Reports whether a delete happened and the message to show for the result.
    struct DeleteOutcome {
        bool deleted;
        std::string message;
    };
    DeleteOutcome deleteSelectedQuery();
    void UniButton2Click();
    void UniDBGrid1CellClick();
    void gridTelasDisponiveisColumnFilter(const std::string& fieldName, const std::string& text);
    void gridTelasDisponiveisClearFilters();
    void refreshList();

    // Shared session state. The selected query id and description written here are what the query
    // editor reads.
    session::TUniMainModule& module_;
    // Created by own<> in the constructor and referenced here; both run on the definitions
    // connection.
    framework::TUniQuery& qConsultas_;
    framework::TUniQuery& qCategorias_;
    // Binds the grid, description edit, category combo and filter checkbox to the same current
    // record.
    framework::DataSource dsConsultas_;
    framework::DataSource dsCategorias_;
    // Kept so applyButtonStates can switch them. They are set in buildToolbar and null before it.
    framework::TUniButton* btnNovo_ = nullptr;
    framework::TUniButton* btnSalvar_ = nullptr;
    framework::TUniButton* btnEditar_ = nullptr;
    framework::TUniButton* btnExcluir_ = nullptr;
    // Enabled only once a row click stores a non-empty id.
    framework::TUniButton* btnAlterarConsulta_ = nullptr;
    framework::TUniDBEdit* edtDescricao_ = nullptr;
    framework::TUniDBLookupComboBox* cbxCategoria_ = nullptr;
    framework::TUniDBCheckBox* chkFiltro_ = nullptr;
    framework::TUniDBGrid* grid_ = nullptr;
    framework::TUniSqlEditor* sqlPreview_ = nullptr;
};

}  // namespace corvane::catalog
