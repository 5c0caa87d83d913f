#pragma once

#include "framework/Screens.hpp"

namespace corvane::session {

// Registers every screen of the session folder under its name ("fmX" opens TfmX).
void registerScreens(framework::ScreenRegistry& registry);

}  // namespace corvane::session
