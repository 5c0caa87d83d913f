#pragma once

#include <string>

#include "framework/RecordActions.hpp"
#include "framework/Screens.hpp"
#include "framework/data/DataSource.hpp"
#include "session/MainModule.hpp"

namespace corvane::framework {
class TUniCheckBox;
class TUniDBGrid;
class TUniEdit;
class TUniFileUpload;
}  // namespace corvane::framework

namespace corvane::transfer {

// Dashboards between installations: each checked dashboard downloads as an export file, and an uploaded
// export file is imported (as new rows, or over the same ids when it was exported with them).
class TfmExportacao : public framework::TUniFrame {
  public:
    explicit TfmExportacao(framework::Widget& parent);
    ~TfmExportacao() override;

  private:
    void buildPanel(framework::Widget& container);
    void buildGrid(framework::Widget& container);

    void UniButton1Click();
    void UniButton2Click();
    void UniFileUpload1Completed(const std::string& path);
    void gridTelasDisponiveisColumnFilter(const std::string& fieldName, const std::string& text);
    void gridTelasDisponiveisClearFilters();

    session::TUniMainModule& module_;
    framework::TUniQuery& qDashboards_;
    framework::DataSource dsDashboards_;
    framework::TUniEdit* UniEdit3_ = nullptr;
    framework::TUniCheckBox* chkExportaId_ = nullptr;
    framework::TUniDBGrid* grid_ = nullptr;
    framework::TUniFileUpload* UniFileUpload1_ = nullptr;
};

}  // namespace corvane::transfer
