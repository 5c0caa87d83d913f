#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "framework/Application.hpp"
#include "server/ServerModule.hpp"
#include "session/ControleSessao.hpp"
#include "session/MainModule.hpp"
#include "support/ServerOnSchema.hpp"
#include "support/TestDatabase.hpp"

namespace corvane::test {

// Gives every session a main module and nothing else: the registry tests drive the modules themselves.
class ModuleOnlyApplication : public framework::Application {
  public:
    explicit ModuleOnlyApplication(const server::ServerConfig& config) : config_(config) {}
    void sessionStarted(framework::Session& session) override {
        session.setModule(std::make_unique<session::TUniMainModule>(session, config_));
    }

  private:
    const server::ServerConfig& config_;
};

// A started server module on a private schema (migrated, demo users linked) serving on a free port, whose
// session list holds the sessions the tests open as "browsers".
class RegistryServerTest : public ::testing::Test {
  protected:
    static constexpr auto kPatience = std::chrono::seconds(10);

    void SetUp() override {
        db_.linkDemoTables();
        home_ = std::filesystem::temp_directory_path() / ("corvane-registry-" + db_.schema());
        module_ = startServerOnSchema(db_, home_);
        module_->setApplication(std::make_shared<ModuleOnlyApplication>(module_->config()));
        beforeServing(*module_);
        module_->startServing();
    }

    void TearDown() override {
        module_.reset();
        std::filesystem::remove_all(home_);
    }

    virtual void beforeServing(server::TUniServerModule&) {}

    // A browser session of the server, not logged in.
    std::shared_ptr<framework::Session> openBrowser(const std::string& address = "10.0.0.1",
                                                    const std::string& userAgent = "Mozilla/5.0 teste") {
        framework::SessionInfo info;
        info.remoteAddress = address;
        info.userAgent = userAgent;
        return module_->sessions().create(std::move(info), [](std::string) {});
    }

    // Runs the code on the session's queue with its main module and waits for it; rethrows its failure.
    template <typename F>
    void onSession(framework::Session& session, F code) {
        auto done = std::make_shared<std::promise<void>>();
        auto result = done->get_future();
        session.post([&session, code, done] {
            try {
                code(session::UniMainModule(session));
                done->set_value();
            } catch (...) {
                done->set_exception(std::current_exception());
            }
        });
        ASSERT_EQ(result.wait_for(kPatience), std::future_status::ready) << "session did not run the code";
        result.get();
    }

    // A browser session whose user logged in: LoginName set and the session registered.
    std::shared_ptr<framework::Session> login(const std::string& userKey, const std::string& loginName) {
        auto browser = openBrowser();
        onSession(*browser, [&](session::TUniMainModule& module) {
            module.UserKey = userKey;
            module.LoginName = loginName;
            session::registerSession(module, userKey);
        });
        return browser;
    }

    // Ending happens on the session's queue, after the request for it.
    static bool endsSoon(const framework::Session& session) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (!session.ended() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return session.ended();
    }
    // Gives a wrongly requested end the time to happen.
    static bool stillLive(const framework::Session& session) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return !session.ended();
    }

    std::string scalar(const std::string& sql, const db::NamedValues& params = {}) {
        auto result = db_.connection().execute(sql, params);
        return result.rowCount() == 0 ? "<no row>" : std::string(result.value(0, 0));
    }
    std::string activeOf(const framework::Session& session) {
        return scalar("SELECT ACTIVE FROM SESSION_CONTROL WHERE SESSION_ID = :S", {{"S", session.id()}});
    }

    TestDatabase db_;
    std::filesystem::path home_;
    std::unique_ptr<server::TUniServerModule> module_;
};

}  // namespace corvane::test
