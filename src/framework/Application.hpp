#pragma once

#include "framework/Json.hpp"
#include "framework/Session.hpp"
#include "framework/WorkerPool.hpp"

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
    // The create operations of the screen a new session shows first, when it is always the same, for the
    // page to carry drawn (framework/EarlyScreen.hpp); empty: none. Asked once, before serving.
    virtual Json firstScreen(WorkerPool& /*workers*/, bool /*phone*/) { return Json::array(); }
};

}  // namespace corvane::framework
