#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "db/Connection.hpp"
#include "server/Config.hpp"

namespace corvane::notifications {

struct MailAttachment {
    std::string fileName;
    std::string contentType;  // "application/pdf"
    std::string data;
};

// One e-mail to one recipient (or to the several addresses of one recipient text, separated by commas or
// semicolons): an HTML body in UTF-8, and attachments when there are any.
struct MailMessage {
    std::string subject;
    std::string senderName;
    std::string senderAddress;
    std::string recipient;
    std::string htmlBody;
    std::vector<MailAttachment> attachments;
};

// Where e-mail goes: the SMTP server of PARAMETROS_BI and the client's limits. Port 587 speaks STARTTLS,
// every other port TLS from the first byte; the peer's certificate is always verified.
struct SmtpServer {
    std::string host;
    int port = 0;
    bool startTls = false;  // STARTTLS on a plain connection (port 587) instead of TLS from the first byte
    std::string user;
    std::string password;
    std::string senderAddress;
    std::string caFile;  // empty: the system's store
    std::chrono::seconds timeout{30};
};

// The five e-mail parameters of PARAMETROS_BI read on the connection. A port that is no whole number throws
// std::runtime_error naming the text.
SmtpServer readSmtpServer(db::Connection& connection, const server::NotificationSettings& settings);

// The message as it goes over the wire: RFC 5322 headers (subject and display name as RFC 2047 words when
// they are not plain ASCII) and base64 UTF-8 parts. CR and LF in header texts become spaces.
std::string renderMailMessage(const MailMessage& message);

// What went wrong with an e-mail: before the message was handed over (connection, TLS, login) or while it
// was (a refused recipient or message).
class MailError : public std::runtime_error {
  public:
    MailError(const std::string& message, bool duringSend)
        : std::runtime_error(message), duringSend_(duringSend) {}
    bool duringSend() const { return duringSend_; }

  private:
    bool duringSend_;
};

// Sends the message over SMTP with TLS 1.2 or newer, authenticating when a user is set. Throws MailError.
void transmitMail(const SmtpServer& server, const MailMessage& message);

}  // namespace corvane::notifications
