#include "session/CheckLogin.hpp"

#include "db/Query.hpp"
#include "framework/LoginThrottle.hpp"
#include "server/PasswordCipher.hpp"

namespace corvane::session {

namespace {

constexpr const char* kUserQuery =
    "SELECT US.NOME_USUARIO, US.SEQ_PLA_USUARIO, US.SENHA_USUARIO, US.APELIDO AS LOGIN_USUARIO\n"
    "  FROM USUARIOS US      \n"
    " WHERE US.NIVEL_ACESSO <> 'X' \n"
    "   AND UPPER(US.APELIDO) = UPPER(:LOGIN)";

// What the cipher answers for a stored value it cannot read.
constexpr const char* kUndecipherable = "-1";

// Blanks (controls and spaces) off both ends, then every space left inside.
std::string withoutBlanks(const std::string& text) {
    const auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    auto first = text.begin();
    auto last = text.end();
    while (first != last && isBlank(*first)) ++first;
    while (last != first && isBlank(*(last - 1))) --last;
    std::string result;
    for (auto it = first; it != last; ++it) {
        if (*it != ' ') result += *it;
    }
    return result;
}

// Upper case for ASCII and the Latin-1 letters of UTF-8 text, as the login page's fields show typed
// letters: a password with "ç" matches whether the page turned it into "Ç" or not.
std::string upperCase(std::string text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 'a' && byte <= 'z') {
            text[i] = static_cast<char>(byte - 'a' + 'A');
        } else if (byte == 0xC3 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            // à..þ except ÷ are one code above their capitals by 0x20.
            if (next >= 0xA0 && next <= 0xBE && next != 0xB7) text[i + 1] = static_cast<char>(next - 0x20);
            ++i;
        }
    }
    return text;
}

struct UserRow {
    std::string key;
    std::string storedPassword;
};

std::optional<UserRow> findUser(const std::string& login, db::Connection& connection) {
    db::Query query(connection);
    query.setSql(kUserQuery);
    query.setParam("LOGIN", login);
    try {
        query.open();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (query.isEmpty()) return std::nullopt;
    query.first();
    return UserRow{query.field("SEQ_PLA_USUARIO").asString(), query.field("SENHA_USUARIO").asString()};
}

}  // namespace

std::optional<std::string> checkLogin(const std::string& loginName, const std::string& password,
                                      db::Connection& connection, const server::ServerConfig& config) {
    if (loginName.find('\0') != std::string::npos) return std::nullopt;
    const std::string login = withoutBlanks(loginName);
    const std::string typed = upperCase(withoutBlanks(password));
    // Nobody logs in without a name or with an empty password, whatever the table holds.
    if (login.empty() || typed.empty()) return std::nullopt;

    const auto user = findUser(login, connection);
    if (!user) return std::nullopt;
    std::string stored = user->storedPassword;
    if (config.passwordsEnciphered) {
        stored = server::passwordCipher("D", stored, config.cipherKey);
        // A value the cipher cannot read matches nothing, not even a typed "-1".
        if (stored == kUndecipherable) return std::nullopt;
    }
    if (upperCase(stored) != typed) return std::nullopt;
    return user->key;
}

std::optional<std::string> checkThrottledLogin(const std::string& remoteAddress, const std::string& loginName,
                                               const std::string& password, db::Connection& connection,
                                               const server::ServerConfig& config) {
    auto& throttle = framework::loginThrottle();
    const std::string login = withoutBlanks(loginName);
    if (!throttle.allows(remoteAddress, login)) return std::nullopt;
    auto userKey = checkLogin(loginName, password, connection, config);
    if (userKey)
        throttle.succeeded(login);
    else
        throttle.failed(remoteAddress, login);
    return userKey;
}

}  // namespace corvane::session
