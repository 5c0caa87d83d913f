/*
 * Keeps a dashboard's pictures as DASHCOMPARTILHA rows keyed by user and dashboard, turns those
 * rows into a PDF and mails it. A share calls storeSnapshot, then exportReportPdf, then
 * sendShareEmail, then deleteSnapshots. The rows are the hand-off between storing and printing.
 * Database and mail failures are rethrown as std::runtime_error with a Portuguese prefix that the
 * caller shows as it is.
 */
#include "dashboard/ShareDashboard.hpp"

#include <ctime>
#include <stdexcept>

#include "dashboard/ShareReport.hpp"
#include "db/Query.hpp"
#include "framework/Base64.hpp"
#include "framework/Files.hpp"
#include "framework/Utf8.hpp"
#include "notifications/MailMessage.hpp"
#include "server/DataRoutines.hpp"

namespace corvane::dashboard {

namespace {

constexpr std::size_t kFilterTextChars = 500;
constexpr const char* kAttachmentName = "Dashboard.pdf";

// A prefix "X: " and a message "timeout" give "X: 'timeout'".
std::string quotedFailure(const char* prefix, const std::exception& e) {
    return std::string(prefix) + "'" + e.what() + "'";
}

// Joins with "; ", so {"a", "b"} gives "a; b"; an empty list gives "(nenhum)", so the error
// message never shows an empty gap.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += (text.empty() ? "" : "; ") + line;
    return text.empty() ? "(nenhum)" : text;
}

// A line that is empty or holds only spaces, tabs and CRs counts as blank.
bool blank(const std::string& line) {
    return line.find_first_not_of(" \t\r") == std::string::npos;
}

}  // namespace

void storeSnapshot(db::Connection& connection, const std::string& userKey, std::int64_t dashboardId,
                   const std::string& title, const std::string& imageBase64, const std::string& filterText) {
    try {
        // The ID comes from the server's sequence routine on this connection; exportReportPdf
        // orders the pages by it.
        connection.execute(
            "INSERT INTO DASHCOMPARTILHA (ID, OBJETO, DESCRICAO, SEQ_PLA_USUARIO, ID_DASHBOARD, "
            "TEXTO_FILTRO) "
            "VALUES (:ID, :OBJETO, :DESCRICAO, :SEQ_PLA_USUARIO, :ID_DASHBOARD, :TEXTO_FILTRO)",
            {{"ID", server::nextSequenceId(connection)},
             {"OBJETO", imageBase64},
             {"DESCRICAO", title},
             {"SEQ_PLA_USUARIO", userKey},
             {"ID_DASHBOARD", dashboardId},
             {"TEXTO_FILTRO", framework::firstChars(filterText, kFilterTextChars)}});
    } catch (const std::exception& e) {
        throw std::runtime_error(quotedFailure("Erro ao inserir na tabela temporaria: ", e));
    }
}

void deleteSnapshots(db::Connection& connection, const std::string& userKey, std::int64_t dashboardId) {
    try {
        connection.execute(
            "DELETE FROM DASHCOMPARTILHA WHERE SEQ_PLA_USUARIO = :USUARIO AND ID_DASHBOARD = :ID",
            {{"USUARIO", userKey}, {"ID", dashboardId}});
    } catch (const std::exception& e) {
        throw std::runtime_error(quotedFailure("Erro ao deletar tabela temporaria: ", e));
    }
}

void exportReportPdf(db::Connection& connection, const std::string& userKey, std::int64_t dashboardId,
                     const std::filesystem::path& pdf) {
    db::Query qShareTemp(connection);
    // The &FILTRO macro adds the user and dashboard conditions, and ORDER BY ID returns the pages
    // in the order they were stored.
    qShareTemp.setSql("SELECT * FROM DASHCOMPARTILHA\nWHERE 1=1\n&FILTRO\nORDER BY ID");
    qShareTemp.setMacro("FILTRO", "AND SEQ_PLA_USUARIO = :USUARIO AND ID_DASHBOARD = :ID_DASHBOARD");
    qShareTemp.setParam("USUARIO", userKey);
    qShareTemp.setParam("ID_DASHBOARD", dashboardId);
    qShareTemp.open();
    if (qShareTemp.isEmpty()) throw std::runtime_error("Nenhuma imagem do dashboard para o PDF");
    std::vector<ReportSnapshot> snapshots;
    // Each row's picture is decoded from base64 here, so renderShareReport receives raw image
    // bytes.
    for (qShareTemp.first(); !qShareTemp.eof(); qShareTemp.next()) {
        snapshots.push_back({qShareTemp.field("DESCRICAO").asString(),
                             qShareTemp.field("TEXTO_FILTRO").asString(),
                             framework::base64Decode(qShareTemp.field("OBJETO").asString())});
    }
    // Every row has already been copied into snapshots, so the query is closed before the PDF is
    // drawn.
    qShareTemp.close();
    renderShareReport(snapshots, pdf, std::time(nullptr));
}

void sendShareEmail(const std::string& subject, const std::string& senderName, const std::string& body,
                    const std::vector<std::string>& recipients, const std::filesystem::path& attachment,
                    db::Connection& connection, const server::NotificationSettings& settings) {
    constexpr const char* kFailure = "Erro na rotina de email: ";
    // Declared outside the try so the server and message built inside it stay available for the
    // loop. Any failure while reading the SMTP settings or the attachment ends the call before any
    // message is sent.
    notifications::SmtpServer smtp;
    notifications::MailMessage message;
    try {
        smtp = notifications::readSmtpServer(connection, settings);
        message.subject = subject;
        message.senderName = senderName;
        message.senderAddress = smtp.senderAddress;
        message.htmlBody = body;
        // When the attachment file is missing, the message is sent without one.
        if (std::filesystem::exists(attachment))
            message.attachments.push_back(
                {kAttachmentName, "application/pdf", framework::readWholeFile(attachment)});
    } catch (const std::exception& e) {
        throw std::runtime_error(kFailure + std::string(e.what()));
    }
    std::vector<std::string> sent;
    for (std::size_t i = 0; i < recipients.size(); ++i) {
        if (blank(recipients[i])) continue;
        message.recipient = recipients[i];
        try {
            notifications::transmitMail(smtp, message);
            sent.push_back(recipients[i]);
        } catch (const std::exception& e) {
            // The unsent list starts at the failing line itself. With lines {"a", "", "b", "c"}
            // and a failure on "b", the error reports sent "a" and unsent "b; c"; the blank line
            // appears in neither list.
            std::vector<std::string> unsent;
            for (std::size_t j = i; j < recipients.size(); ++j)
                if (!blank(recipients[j])) unsent.push_back(recipients[j]);
            throw std::runtime_error(kFailure + std::string("Erro no envio do email: ") + e.what() +
                                     ". Enviado para: " + joined(sent) +
                                     ". Não enviado para: " + joined(unsent) + ".");
        }
    }
}

}  // namespace corvane::dashboard
