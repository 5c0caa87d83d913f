#pragma once

#include "framework/RecordActions.hpp"
#include "framework/Screens.hpp"
#include "framework/data/DataSource.hpp"
#include "session/MainModule.hpp"

namespace corvane::framework {
class TUniDBGrid;
class TUniSqlEditor;
class TUniTabSheet;
struct RowDrop;
}  // namespace corvane::framework

namespace corvane::catalog {

// The query editor for the stored query in SelectedQueryId: edits and test-runs its SQL, discovers its
// fields and lets them be described, typed, reordered by dragging and deleted. Closing it clears the
// selection, so the list needs a new row click before opening it again.
class TfmCriaConsultas : public framework::TUniForm {
  public:
    explicit TfmCriaConsultas(framework::Session& session);
    ~TfmCriaConsultas() override;

  private:
    void buildQueryTab(framework::TUniTabSheet& page);
    void buildFieldsTab(framework::TUniTabSheet& page);

    void btnExecutarClick();
    void btnCarregaCampoClick();
    void btnExcluiCamposClick();
    void btnSalvarClick();
    void UniDBGrid1ColumnActionClick();
    void UniDBGrid1DropRowsEvent(const framework::RowDrop& drop);
    void reopenFields();
    std::int64_t selectedQueryId() const;

    session::TUniMainModule& module_;
    const std::string queryId_;
    framework::TUniQuery& qConsultas_;
    framework::TUniQuery& qCampos_;
    framework::TUniQuery& qExecuta_;
    framework::DataSource dsConsultas_;
    framework::DataSource dsCampos_;
    framework::TUniSqlEditor* sqlEditor_ = nullptr;
    framework::TUniDBGrid* gridCampos_ = nullptr;
};

}  // namespace corvane::catalog
