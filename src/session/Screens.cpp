#include "session/Screens.hpp"

#include "session/fmInicio.hpp"
#include "session/fmInicioMobile.hpp"

namespace corvane::session {

void registerScreens(framework::ScreenRegistry& registry) {
    // Start pages.
    registry.addFrame<TfmInicio>("fmInicio");
    registry.addFrame<TfmInicioMobile>("fmInicioMobile");
    // Session control, access and parameters screens, one line each.
}

}  // namespace corvane::session
