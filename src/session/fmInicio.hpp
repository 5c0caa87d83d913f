#pragma once

#include "framework/Screens.hpp"

namespace corvane::session {

// The desktop start page in the main page's fixed tab "Inicio": empty until the favourites are built.
class TfmInicio : public framework::TUniFrame {
  public:
    explicit TfmInicio(framework::Widget& parent);
};

}  // namespace corvane::session
