#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace corvane::framework {

class Session;

// Feedback shown in the browser. Nothing here waits for the user: a callback runs later, as an event of
// the same session, when the answer comes back. All calls happen on the session's queue.
//
// Wire ops (see docs/framework.md): {"op":"dialog","kind","text","buttons":[...],"icon"?,"c"?} answered by
// {"t":"cb","c":c,"r":<the caption of the button pressed>} (null when the dialog was dismissed);
// {"op":"toast","kind","text","ms","details"?}; {"op":"mask","text","c"} answered at once, then
// {"op":"mask","hide":true,"delay":100}. A dialog or toast with "details" shows them folded under its text.

inline constexpr const char* kConfirmYes = "SIM";
inline constexpr const char* kConfirmNo = "NÃO";
inline constexpr int kErrorToastMs = 8000;

// A modal text with one OK button.
void showMessage(Session& session, const std::string& text, std::function<void()> onClose = {});

// Question icon, "SIM" and "NÃO"; the callback learns whether "SIM" was pressed (a dismissed dialog is a
// "NÃO").
void confirm(Session& session, const std::string& text, std::function<void(bool yes)> onAnswer);

// Alerts with one "OK" button.
void alertSuccess(Session& session, const std::string& text, std::function<void()> onClose = {});
void alertInfo(Session& session, const std::string& text, std::function<void()> onClose = {});
void alertError(Session& session, const std::string& text, std::function<void()> onClose = {});

enum class ToastKind { Error, Info, Success };
// Shown for `ms` milliseconds.
void toast(Session& session, ToastKind kind, const std::string& text, int ms);

// How a failure reads: the action's fixed prefix, then the first line of the error's message, in place of
// the prefix's "%s" or after it with a separator. Database messages go on with the statement line and a caret
// under the position; those lines are for the details fold and the server log, not the message itself.
std::string failureText(std::string_view prefix, std::string_view message);

// A failed user action as an error toast or error alert: the failure text, the whole message folded under it,
// and the whole message in the server log.
void toastFailure(Session& session, std::string_view prefix, std::string_view message,
                  int ms = kErrorToastMs);
void alertFailure(Session& session, std::string_view prefix, std::string_view message,
                  std::function<void()> onClose = {});

// Shows the text over the page and runs the procedure on the next round trip, so the browser paints the
// mask before the work starts; hides it when the procedure returns or throws. An exception still reaches the
// session's error log: procedures that want to tell the user catch their own errors.
void waitMask(Session& session, const std::string& text, std::function<void()> procedure);
// Inside a waitMask procedure of the session: hides its mask now, while the procedure goes on (the page has
// something to show already); its end then hides nothing more. Anywhere else: nothing.
void liftWaitMask(Session& session);

}  // namespace corvane::framework
