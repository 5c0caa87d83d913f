/*
 * Tests `readServerConfig` against INI files written to the temp folder. The tests check that the
 * section and key names match in any case and that values are trimmed. Only "S" turns on a flag. A
 * missing file gives defaults, while a bad port throws `ConfigError`. The connection pool derives
 * its parallel limit from two settings, and the import limit is given in kilobytes with a default.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "server/Config.hpp"

using namespace corvane::server;
namespace fs = std::filesystem;

namespace {

// Each call rewrites the file for its name, so loop iterations replace one another. The temporary
// stream is flushed and closed at the end of the statement, before the file is read.
fs::path writeConfig(const std::string& name, const std::string& text) {
    const fs::path path = fs::temp_directory_path() / ("corvane-config-" + name + ".ini");
    std::ofstream(path) << text;
    return path;
}

// Keys and the section name are read in any case, and values are trimmed: " porta = 9090 " gives
// 9090. Only the first '=' splits, so "Senha= s3 cr=t " gives "s3 cr=t". The comment line and the
// Porta of section [OUTRA] are ignored.
TEST(Config, ReadsEverySettingOfSectionConfiguracoes) {
    const auto config =
        readServerConfig(writeConfig("full",
                                     "; comment\n[configuracoes]\n porta = 9090 \n"
                                     "EnderecoServidor=db:5433/bi\nUsuario=bi\nSenha= s3 cr=t \n"
                                     "Senha_Criptografada=S\nChaveCifra=ABC 123\nPainelUsuario=adm\n"
                                     "PainelSenha=pw\nNotificacaoAtiva=S\n[OUTRA]\nPorta=1\n"));
    EXPECT_EQ(config.port, 9090);
    EXPECT_EQ(config.databaseAddress, "db:5433/bi");
    EXPECT_EQ(config.databaseUser, "bi");
    EXPECT_EQ(config.databasePassword, "s3 cr=t");
    EXPECT_TRUE(config.passwordsEnciphered);
    EXPECT_EQ(config.cipherKey, "ABC 123");
    EXPECT_EQ(config.panelUser, "adm");
    EXPECT_EQ(config.panelPassword, "pw");
    EXPECT_TRUE(config.notificationsEnabled);
}

TEST(Config, OnlyAnUpperCaseSSwitchesTheFlags) {
    // Lower-case "s", "N", an empty value and "Sim" all leave both flags off.
    for (const char* value : {"s", "N", "", "Sim"}) {
        const auto config = readServerConfig(
            writeConfig("flag", std::string("[CONFIGURACOES]\nPorta=1\nSenha_Criptografada=") + value +
                                    "\nNotificacaoAtiva=" + value));
        EXPECT_FALSE(config.passwordsEnciphered) << value;
        EXPECT_FALSE(config.notificationsEnabled) << value;
    }
}

// The server-wide side-by-side limit keeps a quarter of the pool (at least one link) for logins and other
// sessions, whatever CONEXOESPARALELAS asks for; missing, zero or negative: all the rest.
TEST(Config, TheParallelLimitAlwaysLeavesTheReserveOfThePool) {
    struct Case {
        const char* links;
        const char* parallel;
        std::size_t limit;
    };
    // Worked cases: 4 links keep 1 in reserve, leaving 3. A single link leaves 0. 8 links with 0
    // or -3 keep 2, leaving 6. 32 links take the 6 asked for, but a request for 100 is capped at
    // 24.
    for (const auto& c : {Case{"", "", 24}, Case{"4", "", 3}, Case{"1", "", 0}, Case{"32", "6", 6},
                          Case{"32", "100", 24}, Case{"8", "0", 6}, Case{"8", "-3", 6}}) {
        const auto config = readServerConfig(
            writeConfig("parallel", std::string("[CONFIGURACOES]\nPorta=1\nConexoesBanco=") + c.links +
                                        "\nConexoesParalelas=" + c.parallel + "\n"));
        EXPECT_EQ(config.makeConnectionPool()->parallelLimit(), c.limit) << c.links << " / " << c.parallel;
    }
}

// The web server listens on every interface unless EnderecoEscuta names one (scripts/run names 127.0.0.1).
TEST(Config, TheListenAddressIsEveryInterfaceUnlessNamed) {
    for (const auto& [line, address] : {std::pair{"", "0.0.0.0"}, std::pair{"EnderecoEscuta=", "0.0.0.0"},
                                        std::pair{"EnderecoEscuta= 127.0.0.1 ", "127.0.0.1"}}) {
        const auto config =
            readServerConfig(writeConfig("listen", std::string("[CONFIGURACOES]\nPorta=1\n") + line + "\n"));
        EXPECT_EQ(config.listenAddress, address) << line;
    }
}

// A missing file is no error: the result is port 0 with an empty database address.
TEST(Config, AMissingFileMeansPortZeroAndNoDatabase) {
    const auto config = readServerConfig(fs::temp_directory_path() / "corvane-nao-existe" / "CONFIG.INI");
    EXPECT_EQ(config.port, 0);
    EXPECT_TRUE(config.databaseAddress.empty());
}

// Every value that is not a whole number throws `ConfigError`, including an empty one, a decimal
// and trailing letters.
TEST(Config, APortThatIsNoWholeNumberIsAConfigurationError) {
    for (const char* porta : {"abc", "80.5", "", "8080x"}) {
        try {
            readServerConfig(writeConfig("port", std::string("[CONFIGURACOES]\nPorta=") + porta + "\n"));
            ADD_FAILURE() << "accepted Porta=" << porta;
        } catch (const ConfigError& e) {
            // The message quotes the rejected value between doubled single quotes after the fixed
            // prefix.
            EXPECT_EQ(std::string(e.what()), std::string("Falha ao abrir Arquivo de Configuração! ''") +
                                                 porta + "' is not a valid integer value'");
        }
    }
}

// 64 KB gives 65536 bytes. Both a missing value and 0 fall back to `16u << 20` = 16777216 bytes.
TEST(Config, TheImportLimitIsInKilobytesWithSixteenMegabytesByDefault) {
    const struct {
        const char* line;
        std::uint64_t bytes;
    } cases[] = {
        {"LimiteImportacaoKB=64\n", 64 * 1024}, {"", 16u << 20}, {"LimiteImportacaoKB=0\n", 16u << 20}};
    for (const auto& c : cases)
        EXPECT_EQ(readServerConfig(writeConfig("import", std::string("[CONFIGURACOES]\nPorta=1\n") + c.line))
                      .importLimitBytes,
                  c.bytes)
            << c.line;
}

}  // namespace
