#pragma once

#include "dashboard/DashboardBuilder.hpp"
#include "framework/RecordActions.hpp"
#include "framework/widgets/TUniPage.hpp"
#include "framework/widgets/TUniPanel.hpp"

namespace corvane::e2e {

// The browser tests' stand-in for the desktop viewer's drill-down (?tela=drill&painel=ID): the dashboard
// built on a page with its filter bar, applied once, whose chart points and table cells drill as the viewer's
// do.
class TfmDrillLab : public framework::TUniPage {
  public:
    explicit TfmDrillLab(framework::Session& session);

  private:
    void drill(const std::string& indicatorId, const std::string& field, const std::string& value);

    std::int64_t dashboardId_ = 0;
    framework::TUniPanel& bar_;
    framework::TUniPanel& page_;
    framework::TUniQuery& barQuery_;
    dashboard::PageBuild build_;
};

}  // namespace corvane::e2e
