#pragma once

#include "framework/Session.hpp"

namespace corvane::framework {

// What the server runs in every browser session. Both calls happen on the session's queue.
class Application {
  public:
    virtual ~Application() = default;

    // A new session: create its module (Session::setModule) and its first page.
    virtual void sessionStarted(Session& session) = 0;
    // Once, when the session is over (the browser closed, it timed out, or it was ended), before its
    // widgets and module are freed.
    virtual void sessionEnded(Session& /*session*/, Session::EndReason /*reason*/) {}
};

}  // namespace corvane::framework
