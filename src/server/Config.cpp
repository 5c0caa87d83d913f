/*
 * Loads the server's settings from an INI-style text file. IniFile::parse splits the text into
 * sections of trimmed key/value strings, and readServerConfig reads its keys from one section into
 * a ServerConfig. Numeric values pass through IniFile's strict integer reader and are then clamped
 * or replaced by defaults. Any failure while reading becomes a ConfigError. The ServerConfig pool
 * builders then turn the result into connection pools through makePool.
 */
#include "server/Config.hpp"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

#include "server/ShareSettings.hpp"

namespace corvane::server {

namespace {

// Every key is read from this one section. Keys placed under any other section are parsed but
// never read.
constexpr const char* kSection = "CONFIGURACOES";

// Strips spaces, tabs, CR and LF at both ends, which also removes the CR that Windows line endings
// leave after getline. For example, "  a b \r" becomes "a b"; a line of only whitespace becomes
// empty.
std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// When a key is missing, the struct's own default is passed back as the fallback. Both timeouts
// are clamped to at least 1, so a 0 or a negative value becomes 1. PushProtocolo counts only when
// it is exactly "V1", case included.
NotificationSettings readNotificationSettings(const IniFile& ini) {
    NotificationSettings settings;
    settings.pushEndpoint = ini.readString(kSection, "PushEndereco");
    settings.pushServerKey = ini.readString(kSection, "PushChaveServidor");
    settings.pushImageUrl = ini.readString(kSection, "PushImagem");
    settings.pushHttpV1 = ini.readString(kSection, "PushProtocolo") == "V1";
    settings.pushServiceAccountFile = ini.readString(kSection, "PushContaServico");
    settings.caFile = ini.readString(kSection, "ArquivoCA");
    settings.mailTimeoutSeconds =
        std::max(1, ini.readInteger(kSection, "SmtpTempoLimite", settings.mailTimeoutSeconds));
    settings.pushTimeoutSeconds =
        std::max(1, ini.readInteger(kSection, "PushTempoLimite", settings.pushTimeoutSeconds));
    return settings;
}

// The pool size is clamped to at least 1. The parallel count may be 0, which makePool treats as
// setting no parallel limit.
DataSourceSettings readDataSourceSettings(const IniFile& ini) {
    DataSourceSettings settings;
    settings.address = ini.readString(kSection, "EnderecoDados");
    settings.user = ini.readString(kSection, "UsuarioDados");
    settings.password = ini.readString(kSection, "SenhaDados");
    settings.connections = std::max(1, ini.readInteger(kSection, "ConexoesDados", settings.connections));
    settings.parallelConnections =
        std::max(0, ini.readInteger(kSection, "ConexoesParalelasDados", settings.parallelConnections));
    return settings;
}

// The buffer starts zeroed and gethostname gets one byte less than its size, so the name stays
// terminated even if it is cut short. A failure or an empty name yields the fixed fallback.
std::string hostName() {
    char name[256] = {};
    return gethostname(name, sizeof name - 1) == 0 && name[0] != '\0' ? std::string(name) : "corvanebi";
}

// The heartbeat is set first because the deadline's lower bound depends on it. For example,
// BatimentoNoMs=50 and PrazoNoMs=150 give a heartbeat of 100 and a deadline of max(200, 150) =
// 200.
NodeSettings readNodeSettings(const IniFile& ini) {
    NodeSettings settings;
    settings.name = ini.readString(kSection, "NomeNo");
    if (settings.name.empty()) settings.name = hostName();
    settings.heartbeatMs = std::max(100, ini.readInteger(kSection, "BatimentoNoMs", settings.heartbeatMs));
    settings.deadlineMs =
        std::max(2 * settings.heartbeatMs, ini.readInteger(kSection, "PrazoNoMs", settings.deadlineMs));
    return settings;
}

// A size of 0 or less becomes 1. A parallel limit is set only when parallel is positive. waitMs is
// passed through unchanged.
std::unique_ptr<db::ConnectionPool> makePool(const db::ConnectionSettings& settings, int size, int parallel,
                                             int waitMs) {
    auto pool = std::make_unique<db::ConnectionPool>(settings, static_cast<std::size_t>(std::max(1, size)),
                                                     std::chrono::milliseconds(waitMs));
    if (parallel > 0) pool->setParallelLimit(static_cast<std::size_t>(parallel));
    return pool;
}

}  // namespace

// The file is read in binary so that no bytes are translated; line endings are dealt with later by
// trimmed.
IniFile IniFile::load(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("não foi possível ler " + path.string());
    std::ostringstream text;
    text << file.rdbuf();
    return parse(text.str());
}

// Lines before any [section] go under the empty section name. Lines without '=' are dropped. A key
// that repeats keeps its last value, and values may contain '=' because the split is at the first
// one. Text after a value is kept: "Porta=80 ;x" stores "80 ;x", which readInteger then rejects.
IniFile IniFile::parse(const std::string& text) {
    IniFile ini;
    std::string section;
    std::istringstream lines(text);
    for (std::string raw; std::getline(lines, raw);) {
        std::string line = trimmed(raw);
        if (line.starts_with("\xEF\xBB\xBF")) line = trimmed(line.substr(3));  // UTF-8 byte order mark
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            section = trimmed(std::string_view(line).substr(1, line.size() - 2));
            continue;
        }
        if (const auto eq = line.find('='); eq != std::string::npos) {
            ini.sections_[section][trimmed(std::string_view(line).substr(0, eq))] =
                trimmed(std::string_view(line).substr(eq + 1));
        }
    }
    return ini;
}

// A missing section, a missing key and an empty value all return the same empty string.
std::string IniFile::readString(const std::string& section, const std::string& key) const {
    const auto s = sections_.find(section);
    if (s == sections_.end()) return {};
    const auto k = s->second.find(key);
    return k == s->second.end() ? std::string() : k->second;
}

// Accepts only a whole base-10 number. "-5" gives -5, while "+5", "12a", " 7" and values out of
// int range throw. Empty text throws too.
int IniFile::readInteger(const std::string& section, const std::string& key) const {
    const std::string text = readString(section, key);
    int value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || ptr != text.data() + text.size()) {
        throw std::runtime_error("'" + text + "' is not a valid integer value");
    }
    return value;
}

// Falls back only when the value is missing or empty. Text that is present but invalid still
// throws.
int IniFile::readInteger(const std::string& section, const std::string& key, int fallback) const {
    return readString(section, key).empty() ? fallback : readInteger(section, key);
}

std::unique_ptr<db::ConnectionPool> ServerConfig::makeConnectionPool() const {
    return makePool(connectionSettings(), databaseConnections, parallelConnections, connectionWaitMs);
}

// Returns null when the data source is not configured, so callers must check before use. The
// statement timeout is carried into the connection settings as seconds.
std::unique_ptr<db::ConnectionPool> ServerConfig::makeDataSourcePool() const {
    if (!dataSource.configured()) return nullptr;
    return makePool({dataSource.address, dataSource.user, dataSource.password,
                     std::chrono::seconds(statementTimeoutSeconds)},
                    dataSource.connections, dataSource.parallelConnections, connectionWaitMs);
}

// Without a file the result keeps every default except port 0 and the host name as node name. With
// a file, Porta has no fallback, so a missing or invalid port ends up as ConfigError.
ServerConfig readServerConfig(const std::filesystem::path& path) {
    ServerConfig config;
    if (!std::filesystem::exists(path)) {
        config.port = 0;
        config.node.name = hostName();
        return config;
    }
    try {
        const IniFile ini = IniFile::load(path);
        config.port = ini.readInteger(kSection, "Porta");
        if (auto address = ini.readString(kSection, "EnderecoEscuta"); !address.empty())
            config.listenAddress = std::move(address);
        config.databaseAddress = ini.readString(kSection, "EnderecoServidor");
        config.databaseUser = ini.readString(kSection, "Usuario");
        config.databasePassword = ini.readString(kSection, "Senha");
        // As with the other "S" flags, only an uppercase S switches this on.
        config.passwordsEnciphered = ini.readString(kSection, "Senha_Criptografada") == "S";
        config.cipherKey = ini.readString(kSection, "ChaveCifra");
        config.panelUser = ini.readString(kSection, "PainelUsuario");
        config.panelPassword = ini.readString(kSection, "PainelSenha");
        config.notificationsEnabled = ini.readString(kSection, "NotificacaoAtiva") == "S";
        config.notificationIntervalMs =
            std::max(1, ini.readInteger(kSection, "NotificacaoIntervaloMs", config.notificationIntervalMs));
        config.notifications = readNotificationSettings(ini);
        config.dataSource = readDataSourceSettings(ini);
        config.node = readNodeSettings(ini);
        // Unlike most neighbours, this value and ConexoesPorSessao, EsperaConexaoMs,
        // ConexoesPorEndereco and PrazoHelloMs are kept as written, including zero or negative
        // values.
        config.databaseConnections = ini.readInteger(kSection, "ConexoesBanco", config.databaseConnections);
        config.connectionsPerSession =
            ini.readInteger(kSection, "ConexoesPorSessao", config.connectionsPerSession);
        config.parallelConnections =
            std::max(0, ini.readInteger(kSection, "ConexoesParalelas", config.parallelConnections));
        config.connectionWaitMs = ini.readInteger(kSection, "EsperaConexaoMs", config.connectionWaitMs);
        config.connectionsPerAddress =
            ini.readInteger(kSection, "ConexoesPorEndereco", config.connectionsPerAddress);
        config.helloDeadlineMs = ini.readInteger(kSection, "PrazoHelloMs", config.helloDeadlineMs);
        config.anonymousSessionsPerAddress = std::max(
            0, ini.readInteger(kSection, "SessoesAnonimasPorEndereco", config.anonymousSessionsPerAddress));
        config.anonymousSessions =
            std::max(0, ini.readInteger(kSection, "SessoesAnonimas", config.anonymousSessions));
        config.anonymousGraceMs =
            std::max(0, ini.readInteger(kSection, "EsperaReconexaoMs", config.anonymousGraceMs));
        config.logoutRequiresImei = ini.readString(kSection, "LogoutExigeImei") == "S";
        config.statementTimeoutSeconds =
            std::max(0, ini.readInteger(kSection, "TempoLimiteComando", config.statementTimeoutSeconds));
        const int rowCap = ini.readInteger(kSection, "LimiteLinhas", static_cast<int>(db::kDefaultRowCap));
        // A value of zero or less falls back to the default cap instead of meaning unlimited.
        config.rowCap = rowCap > 0 ? rowCap : db::kDefaultRowCap;
        config.queryCacheSeconds =
            std::max(0, ini.readInteger(kSection, "CacheConsultasSegundos", config.queryCacheSeconds));
        config.queryCacheMegabytes =
            std::max(0, ini.readInteger(kSection, "CacheConsultasMB", config.queryCacheMegabytes));
        config.queryCacheRows =
            std::max(0, ini.readInteger(kSection, "CacheConsultasLinhas", config.queryCacheRows));
        const int importLimitKb = ini.readInteger(kSection, "LimiteImportacaoKB",
                                                  static_cast<int>(ServerConfig::kDefaultImportLimitKb));
        // The cast comes before the multiplication, so it is done in 64 bits. For example, 2048 KB
        // gives 2097152 bytes, and a value of zero or less uses the default KB value.
        config.importLimitBytes =
            static_cast<std::uint64_t>(importLimitKb > 0 ? importLimitKb
                                                         : ServerConfig::kDefaultImportLimitKb) *
            1024;
        // This sets process-wide state rather than a field of config. It runs only if every read
        // before it succeeded, and the value is passed unchecked here.
        setShareImageLimitKb(ini.readInteger(kSection, "LimiteImagemCompartilhaKB",
                                             static_cast<int>(kDefaultShareImageLimitKb)));
    } catch (const std::exception& e) {
        // Exceptions from loading, parsing an integer or the share limit setter are all re-thrown
        // as ConfigError, with the original message quoted.
        throw ConfigError("Falha ao abrir Arquivo de Configuração! '" + std::string(e.what()) + "'");
    }
    return config;
}

}  // namespace corvane::server
