/*
 * Builds the JSON operations that show dialogs, toasts and a wait mask in the browser, and sends
 * them through the session. An operation that expects an answer carries under "c" a callback id
 * from registerCallback, so the wrapped handler runs later as a session event. Failure texts join
 * a prefix with the first line of an error message; the full message is logged and attached as
 * details only for sessions allowed to see it. The wait mask keeps a thread-local record of the
 * running procedure, so liftWaitMask can hide the mask early and the procedure's end sends no
 * second hide.
 */
#include "framework/Dialogs.hpp"

#include <cctype>
#include <utility>

#include "framework/Session.hpp"

namespace corvane::framework {

namespace {

// The wait mask whose procedure runs on this thread (a session's queue runs one task at a time).
struct MaskRun {
    // The session whose mask is shown; liftWaitMask acts only when called for this same session.
    Session* session = nullptr;
    // Set once the mask was hidden early, so the end of the procedure sends no second hide.
    bool lifted = false;
};
// Points at the MaskRun on the stack of the mask callback now running, and is null when none runs.
thread_local MaskRun* runningMask = nullptr;

void sendMaskHide(Session& session) {
    session.sendOperation(Json{{"op", "mask"}, {"hide", true}});
}

// The icon key is added only when one is given; in this file only confirm passes one.
Json dialogOperation(const char* kind, const std::string& text, Json buttons, const char* icon = nullptr) {
    Json op{{"op", "dialog"}, {"kind", kind}, {"text", text}, {"buttons", std::move(buttons)}};
    if (icon) op["icon"] = icon;
    return op;
}

// Without a handler nothing is registered and the operation carries no "c".
void sendDialog(Session& session, Json op, std::function<void(const Json& answer)> onAnswer) {
    if (onAnswer) op["c"] = session.registerCallback(std::move(onAnswer));
    session.sendOperation(std::move(op));
}

// Adapts a no-argument close handler to the answer callback and ignores which button was pressed;
// an empty onClose registers nothing.
void sendOkDialog(Session& session, Json op, std::function<void()> onClose) {
    std::function<void(const Json&)> onAnswer;
    if (onClose) onAnswer = [onClose = std::move(onClose)](const Json&) { onClose(); };
    sendDialog(session, std::move(op), std::move(onAnswer));
}

void okDialog(Session& session, const char* kind, const std::string& text, std::function<void()> onClose) {
    sendOkDialog(session, dialogOperation(kind, text, Json::array({"OK"})), std::move(onClose));
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Strips only the four characters isBlank knows, from both ends; an all-blank text becomes empty.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// The first line with its runs of blanks squeezed ("ERROR:  column" reads "ERROR: column").
std::string firstLine(std::string_view message) {
    // Trimming comes first so that a leading newline does not cut the first line down to nothing.
    message = trimmed(message);
    std::string line;
    for (const char c : message.substr(0, message.find_first_of("\r\n"))) {
        // A blank after a space already written is skipped, and any other blank becomes one space,
        // so "a \t b" reads "a b".
        if (isBlank(c) && !line.empty() && line.back() == ' ') continue;
        line += isBlank(c) ? ' ' : c;
    }
    return line;
}

// The whole message when it says more than its first line, for a session that may read the database's
// internals (the statement, its context); the failure is logged in full either way.
std::string detailsOf(Session& session, std::string_view prefix, std::string_view message) {
    logSession(spdlog::level::warn, session, "{}{}", prefix, message);
    const std::string_view whole = trimmed(message);
    // A one-line message already reads whole in the failure text, so details are sent only when
    // the trimmed message spans lines.
    const bool moreThanALine = whole.find_first_of("\r\n") != std::string_view::npos;
    return moreThanALine && session.seesErrorDetails() ? std::string(whole) : std::string();
}

void addDetails(Json& op, const std::string& details) {
    if (!details.empty()) op["details"] = details;
}

const char* toastKindName(ToastKind kind) {
    switch (kind) {
        case ToastKind::Error:
            return "error";
        case ToastKind::Info:
            return "info";
        case ToastKind::Success:
            return "success";
    }
    // Reached only for a value outside the three enumerators handled by the switch.
    return "info";
}

Json toastOperation(ToastKind kind, const std::string& text, int ms) {
    return Json{{"op", "toast"}, {"kind", toastKindName(kind)}, {"text", text}, {"ms", ms}};
}

}  // namespace

void showMessage(Session& session, const std::string& text, std::function<void()> onClose) {
    okDialog(session, "message", text, std::move(onClose));
}

void confirm(Session& session, const std::string& text, std::function<void(bool yes)> onAnswer) {
    // Any answer other than exactly kConfirmYes counts as no, including the null of a dismissed
    // dialog.
    sendDialog(session, dialogOperation("confirm", text, Json::array({kConfirmYes, kConfirmNo}), "question"),
               [onAnswer = std::move(onAnswer)](const Json& answer) { onAnswer(answer == kConfirmYes); });
}

void alertSuccess(Session& session, const std::string& text, std::function<void()> onClose) {
    okDialog(session, "success", text, std::move(onClose));
}

void alertInfo(Session& session, const std::string& text, std::function<void()> onClose) {
    okDialog(session, "info", text, std::move(onClose));
}

void alertError(Session& session, const std::string& text, std::function<void()> onClose) {
    okDialog(session, "error", text, std::move(onClose));
}

void toast(Session& session, ToastKind kind, const std::string& text, int ms) {
    session.sendOperation(toastOperation(kind, text, ms));
}

std::string failureText(std::string_view prefix, std::string_view message) {
    const std::string line = firstLine(message);
    std::string text(prefix);
    // Only the first "%s" is replaced, even by an empty line: "Saving %s failed" with "ERROR: x"
    // reads "Saving ERROR: x failed".
    if (const auto at = text.find("%s"); at != std::string::npos) return text.replace(at, 2, line);
    // With no message line, the prefix stands alone, without a separator.
    if (line.empty()) return text;
    // A prefix ending in a blank gets no separator, one ending in punctuation gets a space, and
    // any other gets ": ". So "Save failed" with "timeout" reads "Save failed: timeout", and "Save
    // failed." reads "Save failed. timeout".
    if (!text.empty() && !isBlank(text.back()))
        text += std::ispunct(static_cast<unsigned char>(text.back())) ? " " : ": ";
    return text + line;
}

void toastFailure(Session& session, std::string_view prefix, std::string_view message, int ms) {
    Json op = toastOperation(ToastKind::Error, failureText(prefix, message), ms);
    // detailsOf also writes the warning to the log, so each call logs the failure once.
    addDetails(op, detailsOf(session, prefix, message));
    session.sendOperation(std::move(op));
}

void alertFailure(Session& session, std::string_view prefix, std::string_view message,
                  std::function<void()> onClose) {
    Json op = dialogOperation("error", failureText(prefix, message), Json::array({"OK"}));
    addDetails(op, detailsOf(session, prefix, message));
    sendOkDialog(session, std::move(op), std::move(onClose));
}

void waitMask(Session& session, const std::string& text, std::function<void()> procedure) {
    // The procedure does not run now. It is wrapped in a callback whose id travels with the mask
    // operation, and it runs when the browser answers that callback.
    const std::string callback =
        session.registerCallback([&session, procedure = std::move(procedure)](const Json&) {
            MaskRun run{&session};
            // The previous record is kept, so a mask run nested inside another one's procedure
            // restores the outer record when it ends.
            MaskRun* const outer = std::exchange(runningMask, &run);
            // Restores runningMask before sending anything, and sends the hide only if
            // liftWaitMask did not already.
            const auto hide = [&] {
                runningMask = outer;
                if (!run.lifted) sendMaskHide(session);
            };
            try {
                procedure();
            } catch (...) {
                // On an exception the record is still restored and the mask hidden, and the same
                // exception then goes on to the caller.
                hide();
                throw;
            }
            hide();
        });
    session.sendOperation(Json{{"op", "mask"}, {"text", text}, {"c", callback}});
}

void liftWaitMask(Session& session) {
    // Does nothing outside a running procedure, for another session's mask, or once already
    // lifted, so repeated calls send at most one hide.
    if (!runningMask || runningMask->session != &session || runningMask->lifted) return;
    runningMask->lifted = true;
    sendMaskHide(session);
}

}  // namespace corvane::framework
