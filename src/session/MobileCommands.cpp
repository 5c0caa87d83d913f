#include "session/MobileCommands.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <string_view>

#include "db/Dialect.hpp"
#include "framework/Json.hpp"
#include "framework/LoginThrottle.hpp"
#include "framework/UrlQuery.hpp"
#include "session/CheckLogin.hpp"
#include "session/ControleSessao.hpp"

namespace corvane::session {

namespace {

using framework::Json;
using framework::QueryParams;
using framework::http::HttpRequest;
using framework::http::HttpResponse;

constexpr const char* kFailure = "{false}";
constexpr std::string_view kFormType = "application/x-www-form-urlencoded";

bool isFormBody(const HttpRequest& request) {
    const std::string type = request.header("Content-Type");
    return type.size() >= kFormType.size() &&
           std::equal(kFormType.begin(), kFormType.end(), type.begin(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

// The query string's values, then those of a form-encoded body.
QueryParams requestParams(const HttpRequest& request) {
    QueryParams params = request.query;
    if (isFormBody(request)) {
        QueryParams form = framework::decodeQuery(request.body);
        params.insert(params.end(), form.begin(), form.end());
    }
    return params;
}

std::string valueOf(const QueryParams& params, std::string_view name) {
    auto found = std::find_if(params.begin(), params.end(), [&](const auto& p) { return p.first == name; });
    return found == params.end() ? std::string() : found->second;
}

// Answers the request when its path is exactly `path`: 200 with the JSON the handler returns, 500 "{false}"
// when it returns nothing or throws.
framework::http::CommandHook command(
    std::string path, std::function<std::optional<Json>(const HttpRequest&, const QueryParams&)> handler) {
    return [path = std::move(path), handler = std::move(handler)](const HttpRequest& request,
                                                                  HttpResponse& response) {
        if (request.path != path) return false;
        std::optional<Json> answer;
        try {
            answer = handler(request, requestParams(request));
        } catch (const std::exception&) {
            // Any failure is the same "{false}" to the app, and nothing of the request goes to a log.
        }
        response.status = answer ? 200 : 500;
        response.body = answer ? answer->dump() : kFailure;
        return true;
    };
}

std::optional<Json> validaLogin(server::TUniServerModule& module, const HttpRequest& request,
                                const QueryParams& params) {
    auto connection = module.UniConnectionServer().acquire();
    const auto userKey = checkThrottledLogin(request.remoteAddress, valueOf(params, "usuario"),
                                             valueOf(params, "senha"), *connection, module.config());
    if (!userKey) return std::nullopt;
    registerDevice(*connection, *userKey, valueOf(params, "token"), valueOf(params, "IMEI"),
                   valueOf(params, "plataforma"));
    return Json{{"seq_pla_usuario", *userKey}, {"bResponse", "true"}};
}

// One active web session of the user, whichever the database returns first; empty when there is none.
std::string anyActiveSession(server::TUniServerModule& module, const std::string& userKey) {
    auto connection = module.UniConnectionServer().acquire();
    const auto rows = connection->execute(
        "SELECT C.SESSION_ID FROM SESSION_CONTROL C WHERE C.ACTIVE = 1 AND C.SEQ_PLA_USUARIO = "
        ":SEQ_PLA_USUARIO "
        "FETCH FIRST 1 ROWS ONLY",
        {{"SEQ_PLA_USUARIO", userKey}});
    return rows.rowCount() == 0 ? std::string() : std::string(rows.value(0, 0));
}

// Whether deviceId names an active device registered to the user.
bool activeDeviceOf(server::TUniServerModule& module, const std::string& userKey,
                    const std::string& deviceId) {
    if (deviceId.empty()) return false;
    auto connection = module.UniConnectionServer().acquire();
    return connection
               ->execute(
                   "SELECT U.ID FROM USER_DEVICE U WHERE U.SEQ_PLA_USUARIO = :SEQ_PLA_USUARIO "
                   "AND U.IMEI = :IMEI AND U.ATIVO = 1",
                   {{"SEQ_PLA_USUARIO", userKey}, {"IMEI", deviceId}})
               .rowCount() > 0;
}

// Anyone who knows a user key may end that user's web session, so the calls are throttled per address,
// logged with it, and (by setting) must name an active device of the user.
std::optional<Json> logout(server::TUniServerModule& module, const HttpRequest& request,
                           const QueryParams& params) {
    auto& throttle = framework::logoutThrottle();
    if (!throttle.allows(request.remoteAddress)) {
        spdlog::warn("/logout recusado para {}: chamadas demais", request.remoteAddress);
        return std::nullopt;
    }
    throttle.count(request.remoteAddress);
    const std::string userKey = valueOf(params, "idUsuario");
    spdlog::info("/logout pedido por {}", request.remoteAddress);
    if (userKey.empty()) return std::nullopt;
    if (module.config().logoutRequiresImei && !activeDeviceOf(module, userKey, valueOf(params, "IMEI"))) {
        spdlog::warn("/logout recusado para {}: aparelho não registrado", request.remoteAddress);
        return std::nullopt;
    }
    const std::string sessionId = anyActiveSession(module, userKey);
    if (sessionId.empty()) return std::nullopt;
    endSessionOnItsNode(sessionId);
    return Json{{"seq_pla_usuario", userKey}, {"sessionid", sessionId}, {"bResponse", "true"}};
}

}  // namespace

void installMobileCommands(server::TUniServerModule& module) {
    module.addHttpCommand(
        command("/validalogin", [&module](const HttpRequest& request, const QueryParams& params) {
            return validaLogin(module, request, params);
        }));
    module.addHttpCommand(
        command("/logout", [&module](const HttpRequest& request, const QueryParams& params) {
            return logout(module, request, params);
        }));
}

void registerDevice(db::Connection& connection, const std::string& userKey, const std::string& token,
                    const std::string& deviceId, const std::string& platform) {
    try {
        const auto known = connection.execute(
            "SELECT U.ID FROM USER_DEVICE U WHERE U.SEQ_PLA_USUARIO = :SEQ_PLA_USUARIO AND U.IMEI = :IMEI",
            {{"SEQ_PLA_USUARIO", userKey}, {"IMEI", deviceId}});
        if (known.rowCount() > 0) return;
        const auto id =
            connection.executePositional(connection.dialect().nextSequenceValue("SEQUENCIA_ID"), {});
        connection.execute(
            "INSERT INTO USER_DEVICE (ID, SEQ_PLA_USUARIO, TOKEN, IMEI, PLATAFORMA) "
            "VALUES (:ID, :SEQ_PLA_USUARIO, :TOKEN, :IMEI, :PLATAFORMA)",
            {{"ID", std::string(id.value(0, 0))},
             {"SEQ_PLA_USUARIO", userKey},
             {"TOKEN", token},
             {"IMEI", deviceId},
             {"PLATAFORMA", platform}});
    } catch (const std::exception&) {
        // The device list is a convenience for push messages; the login answer stands without it.
    }
}

}  // namespace corvane::session
