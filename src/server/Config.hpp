#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "db/Connection.hpp"
#include "db/ConnectionPool.hpp"
#include "db/Query.hpp"
#include "db/SqlText.hpp"

namespace corvane::server {

// An INI text: sections of key=value lines; section and key names compare without regard to case.
class IniFile {
  public:
    static IniFile load(const std::filesystem::path& path);  // throws std::runtime_error when unreadable
    static IniFile parse(const std::string& text);

    std::string readString(const std::string& section, const std::string& key) const;  // "" when missing
    int readInteger(const std::string& section, const std::string& key) const;  // throws when not a number
    // The key's whole number, or fallback when the key is missing or empty.
    int readInteger(const std::string& section, const std::string& key, int fallback) const;

  private:
    std::map<std::string, std::map<std::string, std::string, db::NoCaseLess>, db::NoCaseLess> sections_;
};

// How notifications reach their peers: the push service and the time limits of both peers. The SMTP server
// itself is configured in PARAMETROS_BI.
struct NotificationSettings {
    std::string pushEndpoint;   // PushEndereco: the legacy "/fcm/send" URL, or the v1 messages:send URL
    std::string pushServerKey;  // PushChaveServidor: the legacy interface's server key
    std::string pushImageUrl;   // PushImagem: the picture shown with every push
    bool pushHttpV1 = false;    // PushProtocolo=V1: one request per device, OAuth2 bearer token
    std::string pushServiceAccountFile;  // PushContaServico: the service-account key (JSON) for v1
    std::string caFile;                  // ArquivoCA: trusted CAs for SMTP and push instead of the system's
    int mailTimeoutSeconds = 30;         // SmtpTempoLimite: one e-mail, connection to the end of the send
    int pushTimeoutSeconds = 30;         // PushTempoLimite: one push request
};

// The process-wide settings from CONFIG.INI, read once at start and never changed afterwards.
struct ServerConfig {
    static constexpr int kDefaultPort = 8077;

    int port = kDefaultPort;
    // EnderecoEscuta: the local address the web server binds; every interface unless set.
    std::string listenAddress = "0.0.0.0";
    std::string databaseAddress;
    std::string databaseUser;
    std::string databasePassword;
    bool passwordsEnciphered = false;  // only the exact text "S" switches it on
    std::string cipherKey;
    std::string panelUser;
    std::string panelPassword;
    bool notificationsEnabled = false;
    int notificationIntervalMs = 60000;  // NotificacaoIntervaloMs
    NotificationSettings notifications;
    // Database links of the whole server, and how many of them one session may use at once.
    int databaseConnections = 32;
    int connectionsPerSession = 4;
    // Links the whole server may use side by side (a page's queries); 0: the pool's size less a reserve
    // for logins and other sessions. Never more than that.
    int parallelConnections = 0;
    int connectionWaitMs = 30000;
    // Open TCP connections one client address may hold; a WebSocket that sends no hello in time is closed.
    int connectionsPerAddress = 256;
    int helloDeadlineMs = 10000;
    // Sessions nobody logged into yet, per client address and in all (0: no limit); one whose browser went
    // ends after the grace.
    int anonymousSessionsPerAddress = 100;
    int anonymousSessions = 2000;
    int anonymousGraceMs = 30000;
    // S: the app's /logout must name the IMEI of an active device registered to the user.
    bool logoutRequiresImei = false;
    int statementTimeoutSeconds = kDefaultStatementTimeoutSeconds;  // TempoLimiteComando; 0: no limit
    std::int64_t rowCap = db::kDefaultRowCap;                       // LimiteLinhas
    // LimiteImportacaoKB: the largest dashboard export file an import takes; a larger upload is refused
    // before its body is read.
    std::uint64_t importLimitBytes = kDefaultImportLimitKb * 1024;

    static constexpr int kDefaultStatementTimeoutSeconds = 300;
    static constexpr std::uint64_t kDefaultImportLimitKb = 16 * 1024;

    // The server's pool of database links with these limits.
    std::unique_ptr<db::ConnectionPool> makeConnectionPool() const;

    db::ConnectionSettings connectionSettings() const {
        return {databaseAddress, databaseUser, databasePassword,
                std::chrono::seconds(statementTimeoutSeconds)};
    }
};

class ConfigError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Reads CONFIG.INI. A missing file is no error: port 0 and empty values. A file that cannot be read or holds
// a Porta that is no whole number throws ConfigError with the message to log.
ServerConfig readServerConfig(const std::filesystem::path& path);

}  // namespace corvane::server
