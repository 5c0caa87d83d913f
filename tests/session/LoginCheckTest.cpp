#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "server/PasswordCipher.hpp"
#include "session/CheckLogin.hpp"
#include "support/TestDatabase.hpp"

using namespace corvane;

namespace {

// Made up for these tests: 94 characters of upper-case letters, digits and one space.
constexpr std::string_view kCipherKey =
    "Q8W2E7R1T6Y3U5I9O4P0ASDFGHJKLZXCVBNM QWERTYUIOP1234567890ASDFGHJKLZXCVBNMPOIUYTREWQLKJHGFDSAZX";
static_assert(kCipherKey.size() == 94);

class LoginCheckTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        db_ = new test::TestDatabase;
        db_->createUserTable();
        db_->connection().execute(
            "INSERT INTO USUARIOS VALUES "
            "('1', 'Ana', 'ANA', 'segredo', '1'), "
            "('2', 'Beto', 'beto', 'Senha12', '9'), "
            "('3', 'Xavier', 'XAVIER', 'x1', 'X'), "
            "('4', 'Sem nível', 'SEMNIVEL', 'n1', NULL), "
            "('5', 'Espaço', 'ESPACO', 'com espaco', '1'), "
            "('6', 'Cifrado', 'CIFRADO', :CIFRADO, '1'), "
            "('7', 'Ilegível', 'ILEGIVEL', 'ZZ12', '1'), "
            "('8', 'Sem senha', 'SEMSENHA', NULL, '1'), "
            "('9', 'Acento', 'ACENTO', 'ação', '1')",
            {{"CIFRADO", server::detail::encipherWithSeed("cifra9", kCipherKey, 0x3C)}});
    }
    static void TearDownTestSuite() {
        delete db_;
        db_ = nullptr;
    }

    static server::ServerConfig config(bool enciphered) {
        server::ServerConfig config;
        config.passwordsEnciphered = enciphered;
        config.cipherKey = std::string(kCipherKey);
        return config;
    }

    static test::TestDatabase* db_;
};

test::TestDatabase* LoginCheckTest::db_ = nullptr;

TEST_F(LoginCheckTest, AcceptsOnlyTheRightUserAndPasswordWhateverTheBlanksAndCase) {
    struct Case {
        const char* login;
        const char* password;
        bool enciphered;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"ANA", "segredo", false, "1"},
        {"  a n a\t", " SEG RE DO  ", false, "1"},
        {"BETO", "senha12", false, "2"},
        {"ana", "segredo!", false, std::nullopt},
        {"NINGUEM", "segredo", false, std::nullopt},
        // Access level "X" and no access level at all are both refused.
        {"XAVIER", "x1", false, std::nullopt},
        {"SEMNIVEL", "n1", false, std::nullopt},
        // Typed spaces are dropped, stored ones are not: this password can never match.
        {"ESPACO", "com espaco", false, std::nullopt},
        {"ESPACO", "comespaco", false, std::nullopt},
        // Nothing typed never matches, not even a user without a password.
        {"SEMSENHA", "   ", false, std::nullopt},
        {"   ", "segredo", false, std::nullopt},
        // Latin letters compare without case, as the page's upper-case field shows them.
        {"ACENTO", "AÇÃO", false, "9"},
        // Enciphered passwords compare deciphered; the stored hex text itself is no password.
        {"CIFRADO", "CIFRA9", true, "6"},
        {"CIFRADO", " cif ra9", true, "6"},
        {"CIFRADO", server::detail::encipherWithSeed("cifra9", kCipherKey, 0x3C).c_str(), true, std::nullopt},
        {"CIFRADO", "CIFRA9", false, std::nullopt},
        // A stored value the cipher cannot read matches nothing, whatever is typed.
        {"ILEGIVEL", "-1", true, std::nullopt},
        {"ANA", "segredo", true, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(session::checkLogin(c.login, c.password, db_->connection(), config(c.enciphered)),
                  c.expected)
            << "login '" << c.login << "', password '" << c.password << "', enciphered " << c.enciphered;
    }
}

TEST_F(LoginCheckTest, ADatabaseFailureIsARejection) {
    db::Connection unreachable({"host=127.0.0.1 port=1 dbname=nada connect_timeout=2", "", ""});
    EXPECT_EQ(session::checkLogin("ANA", "segredo", unreachable, config(false)), std::nullopt);

    test::TestDatabase withoutUsers;
    EXPECT_EQ(session::checkLogin("ANA", "segredo", withoutUsers.connection(), config(false)), std::nullopt);
}

TEST_F(LoginCheckTest, EncipheredPasswordsWithoutAKeyAreAnInstallationErrorNotARejection) {
    auto unconfigured = config(true);
    unconfigured.cipherKey.clear();
    EXPECT_THROW(session::checkLogin("CIFRADO", "CIFRA9", db_->connection(), unconfigured),
                 std::runtime_error);
}

}  // namespace
