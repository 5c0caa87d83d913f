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

// The user the login name names, blanks aside; none for an empty name or one holding a NUL (the database
// would see only the text before it).
std::optional<UserRow> userNamed(const std::string& loginName, db::Connection& connection) {
    const std::string login = withoutBlanks(loginName);
    if (login.empty() || loginName.find('\0') != std::string::npos) return std::nullopt;
    return findUser(login, connection);
}

// The user's key when the typed password is the user's.
std::optional<std::string> acceptedKey(const std::optional<UserRow>& user, const std::string& password,
                                       const server::ServerConfig& config) {
    const std::string typed = upperCase(withoutBlanks(password));
    // Nobody logs in with an empty password, whatever the table holds.
    if (!user || typed.empty()) return std::nullopt;
    std::string stored = user->storedPassword;
    if (config.passwordsEnciphered) {
        stored = server::passwordCipher("D", stored, config.cipherKey);
        // A value the cipher cannot read matches nothing, not even a typed "-1".
        if (stored == kUndecipherable) return std::nullopt;
    }
    if (upperCase(stored) != typed) return std::nullopt;
    return user->key;
}

// What failed logins count against: the account the name resolves to, so no spelling of the name gets
// fresh counts; for a name of no account, the name folded as the database folds it (its UPPER turns "ı"
// into "I" and "ſ" into "S", which the name's own upper-casing leaves alone). An account's key starts with a
// control character, which no name without blanks does.
std::string throttleKey(const std::optional<UserRow>& user, const std::string& login,
                        db::Connection& connection) {
    if (user) return "\x01" + user->key;
    if (login.find('\0') == std::string::npos) {
        try {
            return std::string(connection.execute("SELECT UPPER(:LOGIN)", {{"LOGIN", login}}).value(0, 0));
        } catch (const std::exception&) {
        }
    }
    return upperCase(login);
}

}  // namespace

std::optional<std::string> checkLogin(const std::string& loginName, const std::string& password,
                                      db::Connection& connection, const server::ServerConfig& config) {
    return acceptedKey(userNamed(loginName, connection), password, config);
}

std::optional<std::string> checkThrottledLogin(const std::string& remoteAddress, const std::string& loginName,
                                               const std::string& password, db::Connection& connection,
                                               const server::ServerConfig& config) {
    auto& throttle = framework::loginThrottle();
    if (!throttle.allowsAddress(remoteAddress)) return std::nullopt;
    const auto user = userNamed(loginName, connection);
    const std::string counted = throttleKey(user, withoutBlanks(loginName), connection);
    if (!throttle.allows(remoteAddress, counted)) return std::nullopt;
    auto userKey = acceptedKey(user, password, config);
    if (userKey)
        throttle.succeeded(counted);
    else
        throttle.failed(remoteAddress, counted);
    return userKey;
}

}  // namespace corvane::session
