#pragma once

#include "framework/widgets/TUniPage.hpp"

namespace corvane::e2e {

// The page the load generator drives: about the widgets of a main page (a header, a navigation tree, a tab
// with a few controls) and no database, so what it measures is the framework's own cost per session. A
// click on btnContar changes one label: the event round trip of the budget.
class TfmLoadProbe : public framework::TUniPage {
  public:
    explicit TfmLoadProbe(framework::Session& session);

  private:
    int clicks_ = 0;
};

}  // namespace corvane::e2e
