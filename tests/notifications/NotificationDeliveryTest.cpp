/*
 * Drives whole sends through sendNotification, and the lower-level transmitMail, against
 * PeerProcess test servers. These are an SMTP server with implicit TLS or STARTTLS, an HTTP
 * endpoint that may refuse, and a peer that never answers. Each test then checks what arrived and
 * the NOTIFICACAO_LOG entries written. Rules, queries and recipients are seeded by
 * NotificationFixture, and settings_ points certificate checks at the test CA with short timeouts.
 * Non-ASCII subject, sender name and body text check that every character survives the mail and
 * push encodings. The last test calls log writing, unread counting and device token collection
 * directly.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "NotificationFixture.hpp"
#include "framework/Random.hpp"
#include "notifications/Notificacao.hpp"
#include "notifications/PushDelivery.hpp"
#include "support/PeerProcess.hpp"

using namespace corvane;
using namespace corvane::notifications;
using test::PeerProcess;

namespace {

// Same text as the ASSUNTO that addRule stores, so decoding the received Subject header must give
// it back exactly.
constexpr const char* kSubject = "Resumo de preços € “hoje” 🚀";
// Mixes multibyte characters with a placeholder filled from query 7.
constexpr const char* kBody = "<p>Ação: € “aspas” 🚀 {CONSULTA_7_CLIENTE}</p>";

struct LogRow {
    std::string status, message, kind, runStart, nextRun;
};

class NotificationDelivery : public test::NotificationFixture {
  protected:
    // Returns a rule's entries ordered by ID, so index 0 is the earliest written.
    std::vector<LogRow> log(int ruleId) {
        db::Query q(conn());
        q.setSql(
            "SELECT STATUS, MENSAGEM, TIPO_NOTIFICACAO, DATA_EXECUCAO, PROXIMA_EXECUCAO FROM NOTIFICACAO_LOG "
            "WHERE ID_NOTIFICACAO = :ID ORDER BY ID");
        q.setParam("ID", ruleId);
        q.open();
        std::vector<LogRow> rows;
        for (q.first(); !q.eof(); q.next()) {
            rows.push_back({q.field(0).asString(), q.field(1).asString(), q.field(2).asString(),
                            q.field(3).asString(), q.field(4).asString()});
        }
        return rows;
    }
    void send(int ruleId) { sendNotification(std::to_string(ruleId), conn(), settings_); }

    // The test CA is needed because certificates are verified; the 3-second timeouts bound the
    // tests that use a silent peer.
    server::NotificationSettings settings_ = [] {
        server::NotificationSettings s;
        s.caFile = PeerProcess::caFile().string();
        s.mailTimeoutSeconds = 3;
        s.pushTimeoutSeconds = 3;
        return s;
    }();
};

}  // namespace

TEST_F(NotificationDelivery, EmailArrivesOverImplicitTlsWithEveryCharacterIntact) {
    PeerProcess smtp({"smtp", "--tls", "implicit"});
    // useSmtp writes this peer's port and the default login into PARAMETROS_BI, where the send
    // reads its server.
    useSmtp(smtp.port());
    addStoredQuery(7, "SELECT 'Zoë <b>' AS CLIENTE");
    // USER_DEST 1 with users 1 and 2 added below, so the two mails go to Ana and Bia.
    addRule(1, "Email", 1, kBody);
    link(1, 7);
    addRecipient(1, "1");
    addRecipient(1, "2");
    send(1);

    const auto received = smtp.waitFor(2);
    ASSERT_EQ(received.size(), 2u);
    std::vector<std::string> recipients;
    for (const auto& record : received) {
        const auto mail = test::decodeMail(record);
        // One message per recipient, each with a single RCPT TO.
        recipients.push_back(mail.rcptTos.at(0));
        EXPECT_EQ(mail.mailFrom, "bi@example.com");
        EXPECT_EQ(test::decodeHeaderWords(mail.header("Subject")), kSubject);
        EXPECT_EQ(test::decodeHeaderWords(mail.header("From")), "Relatórios Ação");
        EXPECT_NE(mail.header("From").find("<bi@example.com>"), std::string::npos);
        EXPECT_EQ(mail.header("Content-Type"), "text/html; charset=utf-8");
        // The query value is HTML-escaped, while the template's own characters pass through
        // unchanged.
        EXPECT_EQ(mail.body, "<p>Ação: € “aspas” 🚀 Zoë &lt;b&gt;</p>");
        // The peer records the login it accepted, which must be the USER_NOTIFICACAO_EMAIL value.
        EXPECT_EQ(record.at("login"), "corvane");
    }
    EXPECT_EQ(recipients, (std::vector<std::string>{"ana@example.com", "bia@example.com"}));
    const auto entries = log(1);
    // Two messages still make one log entry for the send.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].status, "SUCESSO");
    EXPECT_EQ(entries[0].message, "Email enviado com sucesso");
    EXPECT_EQ(entries[0].kind, "Email");
    const auto start = db::parseIsoDateTime(entries[0].runStart);
    // The next run is logged 1440 minutes, one day, after the run start.
    EXPECT_EQ(db::parseIsoDateTime(entries[0].nextRun), start + std::chrono::minutes(1440));
}

TEST_F(NotificationDelivery, StartTlsIsRequiredAndCertificatesAreAlwaysVerified) {
    PeerProcess smtp({"smtp", "--tls", "starttls"});
    SmtpServer server;
    server.host = "localhost";
    server.port = smtp.port();
    server.startTls = true;
    server.user = "corvane";
    server.password = "segredo";
    server.caFile = PeerProcess::caFile().string();
    MailMessage message{"Olá", "BI", "bi@example.com", "ana@example.com", "<p>ok</p>", {}};
    transmitMail(server, message);
    ASSERT_EQ(smtp.waitFor(1).size(), 1u);

    server.caFile.clear();  // the system's store does not know the test CA
    EXPECT_THROW(transmitMail(server, message), MailError);
    server.caFile = PeerProcess::caFile().string();
    server.startTls = false;  // implicit TLS against a STARTTLS server fails, never falls back to plain text
    server.timeout = std::chrono::seconds(3);
    EXPECT_THROW(transmitMail(server, message), MailError);
    // Only the first, verified transmission reached the server; neither failure delivered
    // anything.
    EXPECT_EQ(smtp.received().size(), 1u);
}

// Four sends: a wrong password, a peer that never answers, a rule with no recipients, and a port
// parameter that is not a number. Rule 1 ends with three error entries and rule 2 with one.
TEST_F(NotificationDelivery, EmailFailuresBecomeErrorEntries) {
    PeerProcess smtp({"smtp", "--tls", "implicit"});
    PeerProcess silent({"silent"});
    addRule(1, "Email", 1, "<p>x</p>");
    addRecipient(1, "1");
    addRecipient(1, "2");
    addRule(2, "Email", 1, "<p>x</p>");

    // The password errada makes the server refuse the login.
    useSmtp(smtp.port(), "errada");
    send(1);
    useSmtp(silent.port());
    send(1);
    send(2);
    // The port parameter is read as an integer, so 'abc' fails with the conversion message checked
    // below.
    conn().execute("UPDATE PARAMETROS_BI SET VALOR = 'abc' WHERE DESCRICAO = 'PORT_NOTIFICACAO_EMAIL'");
    send(1);

    const auto entries = log(1);
    ASSERT_EQ(entries.size(), 3u);
    for (const auto& entry : entries) {
        EXPECT_EQ(entry.status, "ERRO");
        EXPECT_EQ(entry.kind, "Email");
        EXPECT_EQ(entry.nextRun, "1899-12-30 00:00:00");
        EXPECT_EQ(entry.message.rfind("Erro na rotina de email:", 0), 0u) << entry.message;
    }
    EXPECT_NE(entries[0].message.find("Login denied"), std::string::npos) << entries[0].message;
    // The partial match accepts both Timed out and timed out.
    EXPECT_NE(entries[1].message.find("imed out"), std::string::npos)
        << "the hanging server: " << entries[1].message;
    EXPECT_EQ(entries[2].message, "Erro na rotina de email:'abc' is not a valid integer value");
    // The refused login delivered nothing.
    EXPECT_TRUE(smtp.received().empty());
    const auto empty = log(2);
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].message, "Lista de email vazia");
}

TEST_F(NotificationDelivery, LegacyPushReachesTheEndpoint) {
    PeerProcess endpoint({"http"});
    // Answers every request with 401 and a body that the error entry must quote.
    PeerProcess refusing({"http", "--status", "401", "--answer", "chave inválida"});
    settings_.pushEndpoint = "http://127.0.0.1:" + std::to_string(endpoint.port()) + "/fcm/send";
    settings_.pushServerKey = "chave-do-servidor";
    settings_.pushImageUrl = "https://bi.example.com/logo.png";
    addStoredQuery(12, "SELECT 'Região Sul' AS REGIAO");
    // The extra column PARAM_MOBILE_ID_DASH = '42' becomes data.iddashboard in the payload; the
    // title comes from the rule's DESCRICAO.
    addRule(1, "Mobile", 0, "Olá {CONSULTA_12_REGIAO} €", ", PARAM_MOBILE_ID_DASH", ", '42'");
    link(1, 12);
    addRecipient(1, "1");
    addRecipient(1, "2");
    // User 1 has two devices with the same token tok-a, yet the request lists it once beside
    // tok-b.
    conn().execute(
        "INSERT INTO USER_DEVICE (ID, SEQ_PLA_USUARIO, TOKEN, IMEI) VALUES (1, '1', 'tok-a', 'i1'), "
        "(2, '2', 'tok-b', 'i2'), (3, '1', 'tok-a', 'i3')");
    // Rule 2's text has no placeholder: it composes to nothing, sends no request and writes no log
    // entry.
    addRule(2, "Mobile", 0, "sem campos");
    send(1);
    send(2);

    const auto requests = endpoint.waitFor(1);
    ASSERT_EQ(requests.size(), 1u) << "a text without placeholders sends nothing";
    EXPECT_EQ(requests[0]["path"], "/fcm/send");
    EXPECT_EQ(requests[0]["headers"]["Content-Type"], "application/json");
    EXPECT_EQ(requests[0]["headers"]["Authorization"], "key=chave-do-servidor");
    // Legacy format: all tokens in one request, the server key in the Authorization header and the
    // configured image URL in the notification.
    EXPECT_EQ(requests[0]["body"],
              R"({"registration_ids":["tok-a","tok-b"],"priority":"high","notification":{"title":"Avisos €",)"
              R"("body":"Olá Região Sul €","sound":"default","image":"https://bi.example.com/logo.png"},)"
              R"("data":{"iddashboard":"42"}})");
    ASSERT_EQ(log(1).size(), 1u);
    EXPECT_EQ(log(1)[0].message, "Push enviado com sucesso");
    EXPECT_EQ(log(1)[0].kind, "Mobile");
    EXPECT_TRUE(log(2).empty());

    // Same rule against the refusing endpoint: the entry quotes the HTTP status and the answer
    // body.
    settings_.pushEndpoint = "http://127.0.0.1:" + std::to_string(refusing.port()) + "/fcm/send";
    send(1);
    ASSERT_EQ(log(1).size(), 2u);
    EXPECT_EQ(log(1)[1].status, "ERRO") << "a refused push is no success";
    EXPECT_EQ(log(1)[1].message, "Erro ao enviar push: HTTP 401 chave inválida");
}

TEST_F(NotificationDelivery, PushFailuresBecomeErrorEntries) {
    PeerProcess silent({"silent"});
    settings_.pushEndpoint = "http://127.0.0.1:" + std::to_string(silent.port()) + "/fcm/send";
    settings_.pushServerKey = "chave";
    addStoredQuery(12, "SELECT 'Sul' AS REGIAO");
    // Two rows make the mobile text impossible to compose.
    addStoredQuery(13, "SELECT 'Sul' AS REGIAO UNION ALL SELECT 'Norte'");
    const struct {
        int consulta;
        const char* message;                     // the whole text, or its start when it ends with ": "
    } cases[] = {{12, "Erro ao enviar push: "},  // an endpoint that never answers
                 {13, "Erro ao enviar push"}};   // the text cannot be composed
    for (const auto& c : cases) {
        // Each rule id equals its query id.
        addRule(c.consulta, "Mobile", 0, "{CONSULTA_" + std::to_string(c.consulta) + "_REGIAO}");
        link(c.consulta, c.consulta);
        send(c.consulta);
        const auto entries = log(c.consulta);
        ASSERT_EQ(entries.size(), 1u) << c.consulta;
        EXPECT_EQ(entries[0].status, "ERRO");
        EXPECT_EQ(entries[0].kind, "Mobile");
        EXPECT_EQ(entries[0].nextRun, "1899-12-30 00:00:00");
        const std::string expected = c.message;
        // For the silent endpoint only the prefix is fixed and some text must follow it; the
        // composition failure is logged with no text after the prefix.
        if (expected.ends_with(": ")) {
            EXPECT_EQ(entries[0].message.rfind(expected, 0), 0u) << entries[0].message;
            EXPECT_GT(entries[0].message.size(), expected.size()) << "the reason follows";
        } else {
            EXPECT_EQ(entries[0].message, expected);
        }
    }
}

TEST_F(NotificationDelivery, HttpV1PushUsesAServiceAccountTokenPerDevice) {
    PeerProcess endpoint({"http", "--tls", "1"});
    // A throwaway folder with a random suffix holds the generated key and service-account file; it
    // is removed once the requests are collected.
    const auto folder = std::filesystem::temp_directory_path() / ("corvane-sa-" + framework::randomHex(4));
    std::filesystem::create_directories(folder);
    // Needs the openssl command; the 2048-bit RSA key is written into the service-account file as
    // private_key.
    ASSERT_EQ(std::system(("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " +
                           (folder / "key.pem").string() + " 2>/dev/null")
                              .c_str()),
              0);
    std::ifstream keyFile(folder / "key.pem");
    const std::string key((std::istreambuf_iterator<char>(keyFile)), std::istreambuf_iterator<char>());
    const std::string base = "https://localhost:" + std::to_string(endpoint.port());
    // token_uri points at the same test peer, which answers both the token request and the message
    // requests.
    std::ofstream(folder / "conta.json") << nlohmann::json{
        {"client_email", "bi@projeto.iam.example.com"},
        {"private_key", key},
        {"token_uri", base + "/token"}}.dump();
    settings_.pushHttpV1 = true;
    settings_.pushServiceAccountFile = (folder / "conta.json").string();
    settings_.pushEndpoint = base + "/v1/projects/p/messages:send";
    addStoredQuery(12, "SELECT 'Sul' AS REGIAO");
    addRule(1, "Mobile", 0, "{CONSULTA_12_REGIAO}");
    link(1, 12);
    addRecipient(1, "1");
    conn().execute(
        "INSERT INTO USER_DEVICE (ID, SEQ_PLA_USUARIO, TOKEN, IMEI) VALUES (1, '1', 'a', 'i1'), (2, '1', "
        "'b', 'i2')");
    send(1);
    send(1);

    const auto requests = endpoint.waitFor(5);
    std::filesystem::remove_all(folder);
    ASSERT_EQ(requests.size(), 5u) << "one token request, then one request per device and send";
    EXPECT_EQ(requests[0]["path"], "/token");
    // The token request is a form-encoded JWT-bearer grant carrying an assertion.
    EXPECT_EQ(requests[0]["body"].get<std::string>().rfind(
                  "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Ajwt-bearer&assertion=ey", 0),
              0u);
    // Requests 1 to 4 are the messages of the two sends; there is a single token request before
    // them, so the second send reuses the token.
    for (std::size_t i = 1; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i]["path"], "/v1/projects/p/messages:send");
        EXPECT_EQ(requests[i]["headers"]["Authorization"], "Bearer token-de-teste");
        const auto body = nlohmann::json::parse(requests[i]["body"].get<std::string>());
        // Odd indices are device a and even ones b: i=1 a, 2 b, 3 a, 4 b.
        EXPECT_EQ(body["message"]["token"], i % 2 ? "a" : "b");
        EXPECT_EQ(body["message"]["notification"]["body"], "Sul");
    }
    EXPECT_EQ(log(1).size(), 2u);
    EXPECT_EQ(log(1)[1].message, "Push enviado com sucesso");
}

TEST_F(NotificationDelivery, UnreadCountAndTokens) {
    addRule(1, "Email", 1, "");
    addRule(2, "Mobile", 0, "");
    addRecipient(1, "1");
    addRecipient(2, "1");
    const auto start = db::makeDateTime(2026, 12, 14, 10, 0);
    writeNotificationLog("SUCESSO", "Email enviado com sucesso", "Email", start, start, "1", conn());
    // A 300-character message is stored cut to 200 characters, the column's length.
    writeNotificationLog("ERRO", std::string(300, 'x'), "Email", start, start, "1", conn());
    writeNotificationLog("SUCESSO", "Push enviado com sucesso", "Mobile", start, start, "2", conn());
    EXPECT_EQ(scalar("SELECT MAX(LENGTH(MENSAGEM)) FROM NOTIFICACAO_LOG"), "200") << "cut to the column";
    // User 1 receives both rules, which have three entries between them, two of them successes;
    // the expected count is 2. User 2 receives no rule.
    EXPECT_EQ(countUnreadNotifications("", "1", conn()), 2);
    EXPECT_EQ(countUnreadNotifications("", "2", conn()), 0);
    const std::string first = scalar("SELECT MIN(ID) FROM NOTIFICACAO_LOG");
    // Passing the first entry's id counts only later entries, giving 1.
    EXPECT_EQ(countUnreadNotifications(first, "1", conn()), 1);
    // A last-read id such as 1 OR 1=1 throws runtime_error.
    EXPECT_THROW(countUnreadNotifications("1 OR 1=1", "1", conn()), std::runtime_error);

    // Rule 2's recipient has no device yet, so the result is empty.
    EXPECT_EQ(collectDeviceTokens("2", conn()), "");
    conn().execute(
        "INSERT INTO USER_DEVICE (ID, SEQ_PLA_USUARIO, TOKEN, IMEI) VALUES (1, '1', 't2', 'i1'), (2, '1', "
        "'t1', 'i2')");
    // Tokens of the rule's recipients joined by semicolons; t1 comes first although t2 was
    // inserted first.
    EXPECT_EQ(collectDeviceTokens("2", conn()), "t1;t2");
}
