#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ScreenRegistration.hpp"
#include "framework/Screens.hpp"
#include "server/ServerModule.hpp"
#include "session/SessionApplication.hpp"
#include "support/ServerOnSchema.hpp"
#include "support/TestDatabase.hpp"
#include "support/TestSession.hpp"

namespace corvane::test {

// The server module serving on a migrated private schema with two users of its own: ADMIN (access level
// 9, password admin123) and MARIA (level 1, maria123). Sessions started here run the real application.
class LoginFixture : public ::testing::Test {
  protected:
    using Params = std::vector<std::pair<std::string, std::string>>;

    LoginFixture() : home_(std::filesystem::temp_directory_path() / ("corvane-login-" + db_.schema())) {
        module_ = startServerOnSchema(db_, home_, "PainelUsuario=painel\nPainelSenha=segredo\n");
        module_->startServing();
        corvane::registerScreens(framework::screens());
        db_.createLoginUsers();
    }
    ~LoginFixture() override {
        module_.reset();
        std::filesystem::remove_all(home_);
    }

    // A browser session that started with these start-URL parameters.
    std::unique_ptr<TestSession> startSession(Params startParams = {},
                                              const server::ServerConfig* config = nullptr) {
        TestSession::Options options;
        options.application =
            std::make_shared<session::SessionApplication>(config ? *config : module_->config());
        options.info.remoteAddress = "10.0.0.7";
        options.info.userAgent = "Teste";
        options.info.startParams = std::move(startParams);
        return std::make_unique<TestSession>(std::move(options));
    }

    std::string scalar(const std::string& sql, const db::NamedValues& params = {}) {
        return std::string(db_.connection().execute(sql, params).value(0, 0));
    }
    // Columns of the session's SESSION_CONTROL row, separated by "|".
    std::string registryRow(const std::string& sessionId, const std::string& columns) {
        return scalar("SELECT CONCAT_WS('|', " + columns + ") FROM SESSION_CONTROL WHERE SESSION_ID = :ID",
                      {{"ID", sessionId}});
    }

    TestDatabase db_;
    std::filesystem::path home_;
    std::unique_ptr<server::TUniServerModule> module_;
};

}  // namespace corvane::test
