#pragma once

#include "framework/widgets/TUniContainer.hpp"

namespace corvane::framework {

// A form shown as the whole browser page (the login page, the main page): a root of the session.
class TUniPage : public TUniContainer {
  public:
    TUniPage(Session& session, std::string name) : TUniContainer(session, std::move(name)) {}
    const char* kind() const override { return "page"; }

    // Centred in the browser at its width and height instead of filling it.
    void setCentered(bool centered) { set("centered", centered); }
};

}  // namespace corvane::framework
