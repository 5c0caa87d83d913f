#pragma once

#include <functional>
#include <string>

#include "framework/Json.hpp"
#include "framework/Session.hpp"
#include "framework/WorkerPool.hpp"

namespace corvane::framework {

// The page shell can carry the first screen already drawn, so the user types into it while the runtime and
// the session are still on their way; the runtime hands what was typed to the session's own widgets of the
// same ids and drops the copy (files/js/corvane.js, "the early screen").

// The create operations of the widgets `build` makes in a session that no browser is attached to (it is
// gone when this returns; nothing of it is registered anywhere).
Json describeDetached(WorkerPool& workers, bool phone, const std::function<void(Session&)>& build);

// The markup the runtime would draw for those operations, inside the page's root layer, with the first
// text field focused. Empty when an operation uses a kind or a property this drawing does not know: the
// page then simply waits for the session, as without an early screen.
std::string earlyScreenMarkup(const Json& ops);

}  // namespace corvane::framework
