#pragma once

#include <string>

#include "db/Connection.hpp"
#include "server/ServerModule.hpp"

namespace corvane::session {

// The mobile app's two HTTP commands, answered before any page and outside every browser session:
//   /validalogin?usuario&senha&plataforma&IMEI&token  checks the credentials, registers the device
//       200 {"seq_pla_usuario":"<key>","bResponse":"true"}
//   /logout?idUsuario                                  closes one active web session of the user
//       200 {"seq_pla_usuario":"<key>","sessionid":"<id>","bResponse":"true"}
// Parameters come from the query string or a form-encoded body. Any rejection or failure answers 500
// "{false}". Only these exact paths (letter case included) are taken; everything else goes on to the
// framework. Request values are never logged: they carry passwords.
void installMobileCommands(server::TUniServerModule& module);

// Records the user's device for push messages unless the user has it already (the first token stays).
// Failures are swallowed: a login never depends on it.
void registerDevice(db::Connection& connection, const std::string& userKey, const std::string& token,
                    const std::string& deviceId, const std::string& platform);

}  // namespace corvane::session
