#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "db/Connection.hpp"
#include "server/Config.hpp"

namespace corvane::dashboard {

// The routines that share a dashboard by e-mail: the page's picture is kept as a snapshot row
// (DASHCOMPARTILHA) while the share runs, printed into a PDF and mailed to each recipient line.

// Inserts one snapshot row; the filter text is cut to its column's 500 characters. Throws
// "Erro ao inserir na tabela temporaria: '…'".
void storeSnapshot(db::Connection& connection, const std::string& userKey, std::int64_t dashboardId,
                   const std::string& title, const std::string& imageBase64, const std::string& filterText);

// Deletes every snapshot row of the user for the dashboard. Throws "Erro ao deletar tabela temporaria: '…'".
void deleteSnapshots(db::Connection& connection, const std::string& userKey, std::int64_t dashboardId);

// Prints the user's snapshots of the dashboard, one page each in the order they were stored, into the PDF
// file. Throws std::runtime_error when there is none, a picture is unreadable or the file is not written.
void exportReportPdf(db::Connection& connection, const std::string& userKey, std::int64_t dashboardId,
                     const std::filesystem::path& pdf);

// Sends the HTML body with the subject from the SMTP server of PARAMETROS_BI to each recipient line in
// order (a line may hold several addresses separated by commas), with the attachment as "Dashboard.pdf"
// when the file exists. Blank lines are skipped. The first failure ends the loop and throws
// "Erro na rotina de email: …", naming the lines that got the message and those that did not.
void sendShareEmail(const std::string& subject, const std::string& senderName, const std::string& body,
                    const std::vector<std::string>& recipients, const std::filesystem::path& attachment,
                    db::Connection& connection, const server::NotificationSettings& settings);

}  // namespace corvane::dashboard
