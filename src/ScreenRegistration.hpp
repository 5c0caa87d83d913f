#pragma once

#include "framework/Screens.hpp"

namespace corvane {

// Registers every screen of the application under its name ("fmX" opens TfmX): the one place that knows
// all feature folders.
void registerScreens(framework::ScreenRegistry& registry);

}  // namespace corvane
