/*
 * Builds the login page and handles its button. The handler copies both fields into the main
 * module, alerts and refocuses when one is blank, and otherwise asks checkThrottledLogin for the
 * user's key. No key counts as a rejection; a key goes to completeLogin and then to loggedIn_.
 * Moving between fields and the background picture are handled by two browser-side handlers.
 */
#include "session/fmLogin.hpp"

#include <algorithm>

#include "framework/Dialogs.hpp"
#include "session/CheckLogin.hpp"
#include "session/SessionApplication.hpp"

namespace corvane::session {

using namespace framework;

namespace {

constexpr const char* kLogo = "files/Images/logo.png";

// Enter moves to the next field, Shift+Enter to the previous one, F10 presses "Login". Enter on the last
// control keeps its own meaning (on the button: press it).
constexpr const char* kKeyEvent =
    "function (sender, e) {"
    "  if (e.key === 'F10') {"
    "    e.preventDefault();"
    "    sender.el.querySelector('#UniButton1_id button').click();"
    "    return;"
    "  }"
    "  if (e.key !== 'Enter') return;"
    "  const controls = [...sender.el.querySelectorAll('input, button:not([tabindex=\"-1\"])')];"
    "  const at = controls.indexOf(document.activeElement);"
    "  const next = at < 0 ? null : controls[at + (e.shiftKey ? -1 : 1)];"
    "  if (!next) return;"
    "  e.preventDefault();"
    "  next.focus();"
    "}";

// The page's background picture fills the browser while the login page is shown, and goes with it.
constexpr const char* kBackgroundEvent =
    "function (sender) {"
    "  if (document.getElementById('corvane-login-background')) return;"
    "  const style = document.createElement('style');"
    "  style.id = 'corvane-login-background';"
    "  style.textContent = '#cv-root:has(> #' + sender.id + ') {"
    " background: url(files/Images/bg01.jpg) center / cover no-repeat; }';"
    "  document.head.append(style);"
    "}";

// Also true for an empty string, and for text made only of spaces, tabs, line breaks or other
// control bytes. Any byte at or below the space code counts as blank, so "   " is treated as left
// out.
bool isBlank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

// What a login left blank lacks; empty when both are there.
const char* missingLoginText(bool userBlank, bool passwordBlank) {
    // When both are blank the first branch is taken, so one message names both fields. The empty
    // string at the end is what the caller tests before going on.
    if (userBlank && passwordBlank) return "Informe o usuário e a senha.";
    if (userBlank) return "Informe o usuário.";
    if (passwordBlank) return "Informe a senha.";
    return "";
}

// Both login fields share this setup: upper-case input, a clear button, the EDT_login style and
// 90% of the box's width. The caller adds only the password flag.
TUniEdit& loginField(Widget& page, const std::string& name, const std::string& placeholder) {
    auto& edit = page.create<TUniEdit>(name);
    edit.setPlaceholder(placeholder);
    edit.setUpperCase(true);
    edit.setClearButton(true);
    edit.setCls("EDT_login");
    edit.setWidth("90%");
    return edit;
}

}  // namespace

TUniLoginForm1::TUniLoginForm1(Session& session)
    : TUniPage(session, "UniLoginForm1"),
      UniImage1(create<TUniImage>("UniImage1")),
      editUsuario(loginField(*this, "editUsuario", "Usuário")),
      editSenha(loginField(*this, "editSenha", "Senha")),
      UniButton1(create<TUniButton>("UniButton1")) {
    setCentered(true);
    setLayout(Layout::Vertical);
    setAlign(BoxAlign::Center);
    setPack(BoxPack::Center);
    setWidth(session.isPhone() ? "80%" : "35%");
    setHeight("60%");
    setCls("panelLogin");
    // Both handlers run in the browser. The added handler installs its style only once, because it
    // returns early when a style with that id exists. Its :has selector then matches only while
    // this page is a direct child of cv-root.
    setClientEvent("keydown", kKeyEvent);
    setClientEvent("added", kBackgroundEvent);

    UniImage1.setUrl(kLogo);
    UniImage1.setCenter(true);
    UniImage1.setStretch(true);
    UniImage1.setProportional(true);  // a wordmark must not be distorted
    UniImage1.setHeight("40%");
    UniImage1.setWidth("80%");

    editSenha.setPassword(true);

    UniButton1.setCaption("Login");
    UniButton1.setCls("loginbtn");
    UniButton1.setWidth("90%");
    UniButton1.onClick([this] { UniButton1Click(); });

    editUsuario.setFocus();
}

void TUniLoginForm1::UniButton1Click() {
    TUniMainModule& module = UniMainModule(session());
    module.LoginName = editUsuario.text();
    module.LoginPassword = editSenha.text();
    // Not an attempt: nothing is counted, the page only says what is missing and goes to it.
    const bool userBlank = isBlank(module.LoginName);
    // The callback given to the alert focuses the user field whenever it is blank, also when both
    // are blank, and the password field otherwise.
    if (const std::string missing = missingLoginText(userBlank, isBlank(module.LoginPassword));
        !missing.empty())
        return alertError(session(), missing, whileAlive<TUniLoginForm1>(*this, [userBlank](auto& page) {
                              (userBlank ? page.editUsuario : page.editSenha).setFocus();
                          }));

    std::optional<std::string> userKey;
    try {
        // An exception from the check is shown as an alert and is not counted. Only an empty key
        // goes to rejectAttempt.
        userKey = checkThrottledLogin(session().info().remoteAddress, module.LoginName, module.LoginPassword,
                                      module.UniConnection(), module.config());
    } catch (const std::exception& e) {
        return alertError(session(), e.what());
    }
    if (!userKey) return rejectAttempt();

    try {
        // If preparing the session fails after an accepted key, the error is shown and loggedIn_
        // is not called, so the page stays.
        completeLogin(module, *userKey);
    } catch (const std::exception& e) {
        return alertError(session(), e.what());
    }
    if (loggedIn_) loggedIn_();
}

void TUniLoginForm1::rejectAttempt() {
    alertError(session(), kInvalidLogin);
    // The count is raised before the test. Rejections one to three only alert; the fourth (4 >
    // kAllowedRejections) also ends the session with kTooManyAttempts.
    if (++rejectedAttempts_ > kAllowedRejections) session().end(kTooManyAttempts);
}

}  // namespace corvane::session
