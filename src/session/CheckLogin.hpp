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
// Throws only when the installation cannot decide at all (enciphered passwords without a cipher key).
std::optional<std::string> checkLogin(const std::string& loginName, const std::string& password,
                                      db::Connection& connection, const server::ServerConfig& config);

}  // namespace corvane::session
