#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "support/HttpClient.hpp"

namespace corvane::test {

// A browser's end of a WebSocket on the loopback interface, for tests. Every call gives up after a few
// seconds with an exception, so a silent server fails the test instead of hanging it.
class WebSocketClient {
  public:
    // Connects to ws://127.0.0.1:port/path; headers go into the upgrade request (Origin, User-Agent...).
    // Throws when the server refuses the upgrade.
    explicit WebSocketClient(std::uint16_t port, const HeaderList& headers = {},
                             const std::string& path = "/ws");
    ~WebSocketClient();
    WebSocketClient(const WebSocketClient&) = delete;
    WebSocketClient& operator=(const WebSocketClient&) = delete;

    void send(const std::string& text);
    // The next message; nullopt once the server closed the connection.
    std::optional<std::string> receive();
    void close();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace corvane::test
