#pragma once

#include "framework/widgets/TUniLabel.hpp"
#include "framework/widgets/TUniPage.hpp"
#include "framework/widgets/TUniPanel.hpp"

namespace corvane::e2e {

// The page the load generator drives: about the widgets of a main page (a header, a navigation tree, a tab
// with a few controls) and no database, so what it measures is the framework's own cost per session. A
// click on btnContar changes one label: the event round trip of the budget. A session with a main module
// also gets btnConsultar, whose click runs one statement on the session's database handle.
class TfmLoadProbe : public framework::TUniPage {
  public:
    explicit TfmLoadProbe(framework::Session& session);

  private:
    void addDatabaseButton(framework::Widget& home, framework::TUniLabel& counter);

    int clicks_ = 0;
};

}  // namespace corvane::e2e
