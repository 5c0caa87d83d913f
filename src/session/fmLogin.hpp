#pragma once

#include <functional>

#include "framework/widgets/TUniButton.hpp"
#include "framework/widgets/TUniEdit.hpp"
#include "framework/widgets/TUniImage.hpp"
#include "framework/widgets/TUniPage.hpp"
#include "session/MainModule.hpp"

namespace corvane::session {

// The login page: a centred box with the logo, the login name, the password and the button. It counts its
// own rejected attempts; the fourth one ends the session.
class TUniLoginForm1 : public framework::TUniPage {
  public:
    static constexpr const char* kInvalidLogin = "Usuário ou Senha Inválidos!";
    static constexpr const char* kTooManyAttempts =
        "Aplicação Finalizada por Excesso de Tentativas de Login!";
    static constexpr int kAllowedRejections = 3;

    explicit TUniLoginForm1(framework::Session& session);

    // Runs after a login was accepted and the user's session prepared; the page is to be replaced by the
    // main page (it must not be freed from inside the call: the button's handler is still running).
    void setOnLoggedIn(std::function<void()> loggedIn) { loggedIn_ = std::move(loggedIn); }
    int rejectedAttempts() const { return rejectedAttempts_; }

    void UniButton1Click();

  private:
    void rejectAttempt();

    framework::TUniImage& UniImage1;
    framework::TUniEdit& editUsuario;
    framework::TUniEdit& editSenha;
    framework::TUniButton& UniButton1;
    int rejectedAttempts_ = 0;
    std::function<void()> loggedIn_;
};

}  // namespace corvane::session
