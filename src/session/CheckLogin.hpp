#pragma once

#include <optional>
#include <string>

#include "db/Connection.hpp"
#include "server/Config.hpp"

namespace corvane::session {

// Checks a login name and password against the host system's USUARIOS table. Blanks around and inside
// both texts are ignored, and so is letter case. Users whose access level is "X" or null are refused; a
// stored password is deciphered first when the installation keeps them enciphered. Returns the user key
// (SEQ_PLA_USUARIO) of an accepted user, nothing otherwise: the caller cannot tell an unknown name from a
// wrong password, and a database failure counts as an unknown name.
//
// A login name holding a NUL is refused: the database would see only the text before it.
//
// Throws only when the installation cannot decide at all (enciphered passwords without a cipher key).
std::optional<std::string> checkLogin(const std::string& loginName, const std::string& password,
                                      db::Connection& connection, const server::ServerConfig& config);

// checkLogin for a client at remoteAddress, under the failed-login throttle: while the address or the name
// has failed too often, the attempt is refused unchecked (and answered like a wrong password).
std::optional<std::string> checkThrottledLogin(const std::string& remoteAddress, const std::string& loginName,
                                               const std::string& password, db::Connection& connection,
                                               const server::ServerConfig& config);

}  // namespace corvane::session
