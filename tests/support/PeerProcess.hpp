#pragma once

#include <sys/types.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace corvane::test {

// A network peer of tests/support/peers.py (SMTP server, silent server, HTTP endpoint) run by Debian's
// Python on 127.0.0.1, on a port the system picks; stopped when this goes. What it received lands as JSON
// files in its folder.
class PeerProcess {
  public:
    // kind and the script's options, e.g. {"smtp", "--tls", "implicit"}; certificates come from a test CA
    // shared by the peers of one test binary.
    explicit PeerProcess(std::vector<std::string> arguments);
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    int port() const { return port_; }
    // Everything received so far, oldest first.
    std::vector<nlohmann::json> received() const;
    // Waits (generously) until at least n records arrived.
    std::vector<nlohmann::json> waitFor(std::size_t n) const;

    // The test CA's certificate, made with openssl on first use.
    static std::filesystem::path caFile();

  private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::filesystem::path out_;
};

// The decoded parts of a received e-mail: headers (names in lower case, unfolded) and the decoded body.
struct ReceivedMail {
    std::vector<std::string> rcptTos;
    std::string mailFrom;
    std::string headers;
    std::string header(const std::string& name) const;
    std::string body;  // the first part, transfer encoding undone
};
ReceivedMail decodeMail(const nlohmann::json& record);
// The text of a header's RFC 2047 "B" words in UTF-8, as a mail reader shows it.
std::string decodeHeaderWords(const std::string& header);

}  // namespace corvane::test
