#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::framework {
class WorkerPool;
}

namespace corvane::framework::http {

struct HttpRequest {
    std::string method;
    std::string target;  // as received, still encoded
    std::string path;    // decoded, without the query
    std::string body;
    std::string remoteAddress;
    std::vector<std::pair<std::string, std::string>> query;  // decoded ('+' is a space), in order
    std::vector<std::pair<std::string, std::string>> headers;

    std::string header(std::string_view name) const;      // first match, any letter case; "" if none
    std::string queryParam(std::string_view name) const;  // first match, exact name; "" if none
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "text/html; charset=utf-8";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // When set, this file is sent instead of body, with contentType; a file that cannot be opened gives 404.
    std::filesystem::path file;
};

using HttpHandler = std::function<void(const HttpRequest&, HttpResponse&)>;
// Decides, from a request's head (its body still unread), how many body bytes the route takes; runs on the
// worker pool, so it may ask a session. A longer body is refused with 413 before it is read; with 0 the
// handler answers the head alone (an empty body) and the connection closes.
using BodyLimit = std::function<std::size_t(const HttpRequest& head)>;
// Returns true when it answered the request.
using CommandHook = std::function<bool(const HttpRequest&, HttpResponse&)>;

// The server side of one WebSocket connection. The handle stays valid after the connection (or the server)
// is gone; its calls then do nothing.
class WebSocketPeer {
  public:
    virtual ~WebSocketPeer();
    // Thread-safe. Messages go out as text frames, in the order of the calls.
    virtual void send(std::string text) = 0;
    // Thread-safe. Closes after the messages already sent.
    virtual void close() = 0;
    virtual std::string remoteAddress() const = 0;
};

// Both run on an I/O thread, one at a time per connection: they must not block (post the work to a
// SerialQueue instead). onClose runs once, when the connection ends for whatever reason.
// backlog (optional) tells how many received messages still wait to be handled; reading pauses while it is
// at WebSocketBacklogLimit, so a client cannot queue work faster than it is done.
struct WebSocketCallbacks {
    std::function<void(std::string)> onMessage;
    std::function<void()> onClose;
    std::function<std::size_t()> backlog = nullptr;
};
inline constexpr std::size_t kWebSocketBacklogLimit = 32;
// Runs on the worker pool when a connection is being upgraded; the handshake completes after it returns.
using WebSocketAccept =
    std::function<WebSocketCallbacks(std::shared_ptr<WebSocketPeer>, const HttpRequest& upgrade)>;

// HTTP/1.1 and WebSocket server. Requests are read and written on `ioThreads` I/O threads; the command
// hook and the handlers run on the worker pool, so they may block.
//
// Each request goes first to the command hook, then to the WebSocket upgrade (its path only), then to the
// route with the longest matching prefix. "/files/" is routed to the static files of Options::filesDir.
// Anything else gets 404.
//
// Configure (setCommandHook, route, setWebSocket) before start(). The worker pool must outlive the server.
class HttpServer {
  public:
    struct Options {
        std::string address = "0.0.0.0";
        std::uint16_t port = 0;  // 0 picks a free port
        std::filesystem::path filesDir = {};
        std::size_t ioThreads = 2;
        // Bodies of routes without a BodyLimit of their own (forms, app commands).
        std::size_t maxBodyBytes = 64u << 10;
        // Events are small; uploads go over HTTP.
        std::size_t maxWebSocketMessage = 256u << 10;
        // Open connections per client address (0: no limit); the ones beyond are closed at once.
        std::size_t connectionsPerAddress = 256;
        // A WebSocket whose client says nothing for this long after the handshake is closed.
        std::chrono::milliseconds webSocketFirstMessageTimeout{10000};
    };

    HttpServer(Options options, WorkerPool& workers);
    ~HttpServer();  // stop()

    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    void setCommandHook(CommandHook hook);
    // "/" matches only "/"; any other prefix matches every path that starts with it.
    void route(std::string pathPrefix, HttpHandler handler, BodyLimit bodyLimit = {});
    void setWebSocket(std::string path, WebSocketAccept accept);

    // Throws std::runtime_error when the address cannot be bound.
    void start();
    // Closes the listener and every connection and joins the I/O threads; handlers still running finish on
    // the worker pool and their responses are dropped. Idempotent. Must not be called from a handler or a
    // WebSocket callback.
    void stop();
    std::uint16_t port() const;  // the bound port, after start()

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace corvane::framework::http
