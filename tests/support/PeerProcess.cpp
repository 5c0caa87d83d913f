/*
 * Runs peers.py under Python as a child process and reads back what it recorded. The first use
 * makes a CA through the script's certs command, in a folder shared by the whole process. Each
 * PeerProcess spawns the script with its stdout piped, reads the "PORT n" line, and later kills it
 * and removes its output folder. received and waitFor parse the JSON files the peer writes, and
 * decodeMail, ReceivedMail::header and decodeHeaderWords turn a mail record's base64 content into
 * readable parts.
 */
#include "support/PeerProcess.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "framework/Random.hpp"

extern char** environ;

namespace corvane::test {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPython = "/usr/bin/python3";  // Debian's, which has aiosmtpd
constexpr auto kPatience = std::chrono::seconds(60);

fs::path script() {
    return fs::path(CORVANE_SOURCE_DIR) / "tests" / "support" / "peers.py";
}

fs::path certificateFolder() {
    // A function-local static, so every peer and caFile in one binary share one folder. The random
    // suffix keeps separate test binaries apart.
    static const fs::path folder = fs::temp_directory_path() / ("corvane-peers-" + framework::randomHex(6));
    return folder;
}

// EVP_DecodeBlock counts whole 3-byte groups, padding included, so one byte is dropped for each
// trailing '='. For example, "TWE=" yields 3 bytes, minus 1, giving "Ma". Line breaks are stripped
// first, and a decoding error gives an empty string.
std::string base64Decode(std::string text) {
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }),
               text.end());
    std::string out(text.size() / 4 * 3 + 3, '\0');
    const int n =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return {};
    out.resize(static_cast<std::size_t>(n) -
               std::count(text.end() - std::min<std::size_t>(2, text.size()), text.end(), '='));
    return out;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace

fs::path PeerProcess::caFile() {
    static std::once_flag made;
    // call_once makes the CA only once, even across threads. If the command fails it throws, the
    // flag stays unset, and the next call tries again.
    std::call_once(made, [] {
        const std::string command = std::string(kPython) + " " + script().string() + " certs --certs " +
                                    certificateFolder().string() + " >/dev/null";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl: test CA not made");
    });
    return certificateFolder() / "ca.pem";
}

PeerProcess::PeerProcess(std::vector<std::string> arguments) {
    // The CA must exist before the spawn, because the script is pointed at the certificate folder.
    caFile();
    out_ = fs::temp_directory_path() / ("corvane-peer-" + framework::randomHex(6));
    fs::create_directories(out_);
    std::vector<std::string> argv = {kPython, script().string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    for (const auto& extra :
         {std::string("--out"), out_.string(), std::string("--certs"), certificateFolder().string()}) {
        argv.push_back(extra);
    }
    std::vector<char*> raw;
    // These point into argv's strings, which outlive posix_spawn. The trailing null ends the
    // array, as exec requires.
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);

    int pipeFds[2];
    if (pipe(pipeFds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    // aiosmtpd reports every refused handshake with a traceback; the tests check what the peers received.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawn(&pid_, kPython, &actions, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end so that, if the child dies before printing, fgets sees end
    // of file instead of blocking.
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        throw std::runtime_error("python3 did not start");
    }
    FILE* out = fdopen(pipeFds[0], "r");
    char line[128] = "";
    const bool read = out && std::fgets(line, sizeof line, out) != nullptr;
    if (out) std::fclose(out);
    // Expects a first line such as "PORT 40123". Otherwise the child is killed and reaped, so no
    // zombie is left, and the text that was read goes into the error.
    if (!read || std::sscanf(line, "PORT %d", &port_) != 1) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        throw std::runtime_error("peer did not start: " + std::string(line));
    }
}

PeerProcess::~PeerProcess() {
    // The error_code overload of remove_all keeps the destructor from throwing.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    std::error_code ignored;
    fs::remove_all(out_, ignored);
}

// The pairs sort by file name first, which sets the order of the records. A file that is not valid
// JSON makes parse throw.
std::vector<nlohmann::json> PeerProcess::received() const {
    std::vector<std::pair<std::string, fs::path>> files;
    for (const auto& entry : fs::directory_iterator(out_)) {
        if (entry.path().extension() == ".json")
            files.emplace_back(entry.path().filename().string(), entry.path());
    }
    std::sort(files.begin(), files.end());
    std::vector<nlohmann::json> records;
    for (const auto& [time, path] : files) {
        std::ifstream file(path);
        records.push_back(nlohmann::json::parse(file));
    }
    return records;
}

// Polls every 20 ms for up to 60 s. At the deadline it returns what is there even if that is fewer
// than n, so callers must check the size.
std::vector<nlohmann::json> PeerProcess::waitFor(std::size_t n) const {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
        auto records = received();
        if (records.size() >= n || std::chrono::steady_clock::now() > deadline) return records;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Matches names case-insensitively and appends continuation lines (those starting with a space or
// tab) with their leading whitespace. "Subject: Hello\r\n world" gives "Hello world". A header
// that appears twice yields its last occurrence.
std::string ReceivedMail::header(const std::string& name) const {
    std::istringstream lines(headers);
    const std::string wanted = lower(name) + ":";
    std::string found;
    bool inside = false;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (inside && !line.empty() && (line[0] == ' ' || line[0] == '\t')) {
            found += line;
            continue;
        }
        inside = lower(line.substr(0, wanted.size())) == wanted;
        if (inside)
            found = line.substr(wanted.size() + (line.size() > wanted.size() && line[wanted.size()] == ' '));
    }
    return found;
}

// The record's content is the base64 of the whole message. Headers run up to the first blank line,
// and the rest is base64-decoded again as the body. Without a blank line everything counts as
// headers and the body is empty.
ReceivedMail decodeMail(const nlohmann::json& record) {
    ReceivedMail mail;
    mail.mailFrom = record.at("mail_from").get<std::string>();
    mail.rcptTos = record.at("rcpt_tos").get<std::vector<std::string>>();
    const std::string content = base64Decode(record.at("content").get<std::string>());
    const auto split = content.find("\r\n\r\n");
    mail.headers = content.substr(0, split);
    mail.body = split == std::string::npos ? "" : base64Decode(content.substr(split + 4));
    return mail;
}

// Concatenates only the decoded payloads of the encoded words and drops text outside them. For
// example, "=?UTF-8?B?TWE=?= =?UTF-8?B?TWE=?=" gives "MaMa". The offset 10 is the length of the
// "=?UTF-8?B?" prefix.
std::string decodeHeaderWords(const std::string& header) {
    std::string text;
    for (auto at = header.find("=?UTF-8?B?"); at != std::string::npos; at = header.find("=?UTF-8?B?", at)) {
        const auto end = header.find("?=", at + 10);
        text += base64Decode(header.substr(at + 10, end - at - 10));
        at = end + 2;
    }
    return text;
}

}  // namespace corvane::test
