#include "framework/Dialogs.hpp"

#include "framework/Session.hpp"

namespace corvane::framework {

namespace {

constexpr int kMaskHideDelayMs = 100;

void dialog(Session& session, const char* kind, const std::string& text, Json buttons,
            std::function<void(const Json& answer)> onAnswer, const char* icon = nullptr) {
    Json op{{"op", "dialog"}, {"kind", kind}, {"text", text}, {"buttons", std::move(buttons)}};
    if (icon) op["icon"] = icon;
    if (onAnswer) op["c"] = session.registerCallback(std::move(onAnswer));
    session.sendOperation(std::move(op));
}

void okDialog(Session& session, const char* kind, const std::string& text, std::function<void()> onClose) {
    std::function<void(const Json&)> onAnswer;
    if (onClose) onAnswer = [onClose = std::move(onClose)](const Json&) { onClose(); };
    dialog(session, kind, text, Json::array({"OK"}), std::move(onAnswer));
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
    return "info";
}

}  // namespace

void showMessage(Session& session, const std::string& text, std::function<void()> onClose) {
    okDialog(session, "message", text, std::move(onClose));
}

void confirm(Session& session, const std::string& text, std::function<void(bool yes)> onAnswer) {
    dialog(
        session, "confirm", text, Json::array({kConfirmYes, kConfirmNo}),
        [onAnswer = std::move(onAnswer)](const Json& answer) { onAnswer(answer == kConfirmYes); },
        "question");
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
    session.sendOperation(Json{{"op", "toast"}, {"kind", toastKindName(kind)}, {"text", text}, {"ms", ms}});
}

void waitMask(Session& session, const std::string& text, std::function<void()> procedure) {
    const auto hide = [&session] {
        session.sendOperation(Json{{"op", "mask"}, {"hide", true}, {"delay", kMaskHideDelayMs}});
    };
    const std::string callback =
        session.registerCallback([procedure = std::move(procedure), hide](const Json&) {
            try {
                procedure();
            } catch (...) {
                hide();
                throw;
            }
            hide();
        });
    session.sendOperation(Json{{"op", "mask"}, {"text", text}, {"c", callback}});
}

}  // namespace corvane::framework
