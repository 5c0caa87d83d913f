/*
 * Builds an e-mail as MIME text and sends it over SMTP with libcurl. readSmtpServer gathers the
 * server from the BI parameters. renderMailMessage turns a MailMessage into headers and base64
 * parts. transmitMail checks the host and addresses, renders the message and streams it to curl
 * through readUpload. Header texts pass through singleLine and become RFC 2047 encoded words when
 * they are not plain ASCII. curl's result code is turned into a MailError, whose flag tells
 * whether the failure came before the message was handed over.
 */
#include "notifications/MailMessage.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <vector>

#include "framework/Base64.hpp"
#include "framework/Random.hpp"
#include "server/DataRoutines.hpp"

namespace corvane::notifications {

namespace {

constexpr std::size_t kEncodedWordBytes = 45;  // 60 base64 characters: the word stays within 75
// Base64 body lines are cut at 76 characters, the MIME line limit.
constexpr std::size_t kBodyLineLength = 76;

std::string base64(std::string_view bytes) {
    return framework::base64Encode(bytes);
}

std::string base64Lines(std::string_view bytes) {
    const std::string encoded = base64(bytes);
    std::string lines;
    // Each chunk of up to 76 characters gets a CRLF, the shorter last one too; an empty input
    // gives an empty text.
    for (std::size_t at = 0; at < encoded.size(); at += kBodyLineLength) {
        lines.append(encoded, at, kBodyLineLength).append("\r\n");
    }
    return lines;
}

std::string singleLine(std::string text) {
    for (char& c : text) {
        // Replacing CR and LF keeps a value from starting a new header line.
        if (c == '\r' || c == '\n') c = ' ';
    }
    return text;
}

bool plainAscii(std::string_view text) {
    for (unsigned char c : text) {
        // Tab is the only control character let through; any byte of 0x80 or above, that is any
        // non-ASCII UTF-8, forces encoding.
        if (c >= 0x80 || (c < 0x20 && c != '\t')) return false;
    }
    // A text holding "=?" is also encoded, so a mail reader cannot take part of it for an encoded
    // word.
    return text.find("=?") == std::string_view::npos;
}

// RFC 2047 "B" words, each holding whole UTF-8 characters, folded onto continuation lines.
std::string encodedWords(std::string_view text) {
    std::string words;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = std::min(text.size(), at + kEncodedWordBytes);
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        // Each word after the first goes on a folded continuation line: CRLF followed by a space.
        if (!words.empty()) words += "\r\n ";
        words += "=?UTF-8?B?" + base64(text.substr(at, end - at)) + "?=";
        at = end;
    }
    return words;
}

std::string headerText(const std::string& text) {
    const std::string line = singleLine(text);
    return plainAscii(line) ? line : encodedWords(line);
}

std::string displayName(const std::string& name) {
    const std::string line = singleLine(name);
    // A non-ASCII name becomes encoded words instead of a quoted string.
    if (!plainAscii(line)) return encodedWords(line);
    std::string quoted = "\"";
    for (char c : line) {
        // Inside the quoted string, double quotes and backslashes are escaped with a backslash.
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

void requirePlainAddress(const std::string& address) {
    // Rejects an empty address, one without '@', and any character that would break the
    // angle-bracket form or the header list.
    const bool bad = address.empty() || address.find_first_of("\r\n<>, \t\"") != std::string::npos ||
                     address.find('@') == std::string::npos;
    if (bad) throw MailError("Endereço de e-mail inválido: '" + singleLine(address) + "'", false);
}

// A recipient text may name several addresses, separated by commas or semicolons.
std::vector<std::string> recipientAddresses(const std::string& recipient) {
    std::vector<std::string> addresses;
    std::size_t start = 0;
    // The loop runs while start is at most the size, so an empty text, or one ending in a
    // separator, yields a last empty piece that is dropped; "a@x; b@y," gives the two addresses.
    while (start <= recipient.size()) {
        const auto end = std::min(recipient.find_first_of(",;", start), recipient.size());
        std::string address = recipient.substr(start, end - start);
        // Trims spaces and tabs at both ends; a piece of only whitespace becomes empty.
        address.erase(0, address.find_first_not_of(" \t"));
        address.erase(address.find_last_not_of(" \t") + 1);
        if (!address.empty()) addresses.push_back(std::move(address));
        start = end + 1;
    }
    if (addresses.empty()) addresses.emplace_back();  // refused as an empty address
    return addresses;
}

std::string rfc5322Date() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // tm_gmtoff counts seconds east of UTC; -10800 becomes -180 minutes and is written as "-0300".
    const long offset = local.tm_gmtoff / 60;
    char text[64];
    // The English day and month names come from fixed tables, so the date does not depend on the
    // locale.
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[local.tm_wday],
                  local.tm_mday, kMonths[local.tm_mon], local.tm_year + 1900, local.tm_hour, local.tm_min,
                  local.tm_sec, offset < 0 ? '-' : '+', std::labs(offset) / 60, std::labs(offset) % 60);
    return text;
}

std::string htmlPart(const std::string& html) {
    return "Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           base64Lines(html);
}

std::string attachmentPart(const MailAttachment& attachment) {
    const std::string name = headerText(attachment.fileName);
    // The same header text serves as both the type's name and the disposition's filename.
    return "Content-Type: " + singleLine(attachment.contentType) + "; name=\"" + name +
           "\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"" + name +
           "\"\r\n\r\n" + base64Lines(attachment.data);
}

bool failedBeforeSend(CURLcode code) {
    // These codes count as failures before the hand-over; every other code counts as a failure
    // during the send.
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_LOGIN_DENIED:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_USE_SSL_FAILED:
        case CURLE_URL_MALFORMAT:
        case CURLE_AUTH_ERROR:
            return true;
        default:
            return false;
    }
}

struct Upload {
    std::string_view data;
    std::size_t offset = 0;
};

std::size_t readUpload(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto& upload = *static_cast<Upload*>(user);
    // Copies as much of the rest as fits in curl's buffer; once offset reaches the end it returns
    // 0, which tells curl the upload is done.
    const std::size_t n = std::min(size * count, upload.data.size() - upload.offset);
    std::copy_n(upload.data.data() + upload.offset, n, buffer);
    upload.offset += n;
    return n;
}

void requirePlainHost(const std::string& host) {
    // Only letters, digits, dot, hyphen and underscore are allowed, so the host cannot change the
    // shape of the URL built from it.
    const bool bad = host.empty() || host.find_first_not_of(
                                         "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                         "0123456789.-_") != std::string::npos;
    if (bad) throw MailError("Servidor SMTP inválido: '" + singleLine(host) + "'", false);
}

}  // namespace

SmtpServer readSmtpServer(db::Connection& connection, const server::NotificationSettings& settings) {
    SmtpServer smtp;
    smtp.senderAddress = server::readBiParameter("EMAIL_NOTIFICACAO_EMAIL", connection);
    smtp.host = server::readBiParameter("SMTP_NOTIFICACAO_EMAIL", connection);
    const std::string port = server::readBiParameter("PORT_NOTIFICACAO_EMAIL", connection);
    smtp.user = server::readBiParameter("USER_NOTIFICACAO_EMAIL", connection);
    smtp.password = server::readBiParameter("SENHA_NOTIFICACAO_EMAIL", connection);
    // The whole text must parse as an int: "587" passes, while "587a" or an empty value throws.
    const auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), smtp.port);
    if (port.empty() || ec != std::errc{} || ptr != port.data() + port.size()) {
        throw std::runtime_error("'" + port + "' is not a valid integer value");
    }
    // Only port 587 uses STARTTLS.
    smtp.startTls = smtp.port == 587;
    smtp.caFile = settings.caFile;
    smtp.timeout = std::chrono::seconds(settings.mailTimeoutSeconds);
    return smtp;
}

std::string renderMailMessage(const MailMessage& message) {
    std::string text = "Date: " + rfc5322Date() + "\r\n";
    text += "From: " + displayName(message.senderName) + " <" + singleLine(message.senderAddress) + ">\r\n";
    std::string to;
    // Each address is put in angle brackets, and the addresses are joined with commas.
    for (const auto& address : recipientAddresses(message.recipient))
        to += (to.empty() ? "<" : ", <") + singleLine(address) + ">";
    text += "To: " + to + "\r\n";
    text += "Subject: " + headerText(message.subject) + "\r\n";
    text += "Message-ID: <" + framework::randomHex(16) + "@corvanebi>\r\n";
    text += "X-Priority: 3 (Normal)\r\nMIME-Version: 1.0\r\n";
    // Without attachments, the headers of the single HTML part follow the message headers
    // directly.
    if (message.attachments.empty()) return text + htmlPart(message.htmlBody);
    // Each message gets a fresh random boundary, opened before each part and closed after the last
    // with a trailing "--".
    const std::string boundary = "=_corvane_" + framework::randomHex(12);
    text += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    text += "--" + boundary + "\r\n" + htmlPart(message.htmlBody);
    for (const auto& attachment : message.attachments)
        text += "--" + boundary + "\r\n" + attachmentPart(attachment);
    return text + "--" + boundary + "--\r\n";
}

void transmitMail(const SmtpServer& server, const MailMessage& message) {
    // All the checks run before curl is touched, so a bad host or address throws MailError with
    // duringSend false and nothing is sent.
    requirePlainHost(server.host);
    requirePlainAddress(message.senderAddress);
    const std::vector<std::string> addresses = recipientAddresses(message.recipient);
    for (const auto& address : addresses) requirePlainAddress(address);
    // As a function-local static, curl_global_init runs once per process, with C++ guaranteeing a
    // single initialisation across threads; its result is ignored.
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)initialised;

    const std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) throw MailError("curl_easy_init falhou", false);
    const std::string url = std::string(server.startTls ? "smtp://" : "smtps://") + server.host + ":" +
                            std::to_string(server.port);
    const std::string from = "<" + message.senderAddress + ">";
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> recipients(nullptr, curl_slist_free_all);
    for (const auto& address : addresses) {
        curl_slist* longer = curl_slist_append(recipients.get(), ("<" + address + ">").c_str());
        if (!longer) throw MailError("curl_slist_append falhou", false);
        // curl_slist_append returns the head of the list, which after the first append is the
        // pointer already held, so releasing before reset keeps reset from freeing the list just
        // extended; on a failed append the old list is still owned and is freed on throw.
        recipients.release();
        recipients.reset(longer);
    }
    const std::string wire = renderMailMessage(message);
    // Upload only views wire, which lives until the function returns and so outlasts
    // curl_easy_perform.
    Upload upload{wire};
    char detail[CURL_ERROR_SIZE] = "";

    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // CURLUSESSL_ALL makes the transfer fail when TLS cannot be set up, instead of going on in
    // plain text.
    curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    if (!server.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, server.caFile.c_str());
    if (!server.user.empty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, server.user.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, server.password.c_str());
    }
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, readUpload);
    curl_easy_setopt(c, CURLOPT_READDATA, &upload);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(wire.size()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(server.timeout.count()));
    // Keeps curl from using signals for its timeouts, which matters when this runs on a non-main
    // thread.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
    const CURLcode code = curl_easy_perform(c);
    if (code != CURLE_OK) {
        // curl's own detail text is preferred when it filled the buffer; duringSend is the
        // opposite of failedBeforeSend.
        throw MailError(detail[0] ? detail : curl_easy_strerror(code), !failedBeforeSend(code));
    }
}

}  // namespace corvane::notifications
