// The only translation unit that sees Beast and Asio: the listener, HTTP connections and WebSocket sessions
// live here together, so the heavy headers are compiled once.
#include "framework/http/HttpServer.hpp"

#include <spdlog/spdlog.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/url/parse.hpp>
#include <cctype>
#include <chrono>
#include <deque>
#include <exception>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <variant>

#include "framework/WorkerPool.hpp"
#include "framework/http/StaticFiles.hpp"

namespace corvane::framework::http {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace websocket = boost::beast::websocket;
namespace net = boost::asio;
namespace fs = std::filesystem;
using tcp = net::ip::tcp;

namespace {

constexpr std::string_view kServerName = "CorvaneBI";
constexpr std::string_view kFilesPrefix = "/files/";
// Waiting for a request's header; also how long an idle keep-alive connection stays open.
constexpr auto kHeaderTimeout = std::chrono::seconds(60);
// Reading a whole body or writing a whole response: large uploads and downloads on slow links.
constexpr auto kTransferTimeout = std::chrono::minutes(10);
constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(100);
// Files up to this size are read whole on the worker. Larger ones are streamed: their chunks are read on
// the I/O thread as the socket takes them, short page-cache reads that keep memory flat.
constexpr std::uintmax_t kInMemoryFileLimit = 1u << 20;
constexpr std::size_t kKeptReadBuffer = 64u << 10;
// A client that does not read what it is sent is dropped before its backlog costs the server memory.
constexpr std::size_t kMaxOutboxBytes = 32u << 20;
constexpr auto kBacklogRecheck = std::chrono::milliseconds(10);

using BeastRequest = bhttp::request<bhttp::string_body>;
using StringResponse = bhttp::response<bhttp::string_body>;
using FileResponse = bhttp::response<bhttp::file_body>;
using OutgoingResponse = std::variant<StringResponse, FileResponse>;

template <class Callback>
void invokeLogged(std::string_view what, Callback&& callback) {
    try {
        callback();
    } catch (const std::exception& error) {
        spdlog::error("{} failed: {}", what, error.what());
    } catch (...) {
        spdlog::error("{} failed with a non-standard exception", what);
    }
}

// The path as the log shows it: upload and download paths carry session ids and tokens, which would let a
// log reader act as their owner, so every long run of hex digits is masked.
std::string loggablePath(std::string_view path) {
    constexpr std::size_t kSecretDigits = 16;
    std::string shown;
    std::size_t runStart = 0;
    const auto endRun = [&](std::size_t at) {
        const std::string_view run = path.substr(runStart, at - runStart);
        shown += run.size() >= kSecretDigits ? std::string_view("…") : run;
    };
    for (std::size_t at = 0; at < path.size(); ++at) {
        if (std::isxdigit(static_cast<unsigned char>(path[at]))) continue;
        endRun(at);
        shown += path[at];
        runStart = at + 1;
    }
    endRun(path.size());
    return shown;
}

HttpResponse plainResponse(int status, std::string text) {
    HttpResponse response;
    response.status = status;
    response.contentType = "text/plain; charset=utf-8";
    response.body = std::move(text);
    return response;
}

bool hasNoPayload(int status) {
    return status < 200 || status == 204 || status == 304;
}

template <class Body>
void setHead(bhttp::response<Body>& message, const HttpResponse& response, bool keepAlive) {
    message.result(static_cast<unsigned>(response.status));
    message.set(bhttp::field::server, kServerName);
    if (!response.contentType.empty()) message.set(bhttp::field::content_type, response.contentType);
    for (const auto& [name, value] : response.headers) message.insert(name, value);
    message.keep_alive(keepAlive);
}

std::optional<std::string> readWholeFile(const fs::path& file, std::uintmax_t size) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string content(size, '\0');
    in.read(content.data(), static_cast<std::streamsize>(size));
    content.resize(static_cast<std::size_t>(in.gcount()));
    return content;
}

std::optional<FileResponse> openStreamedFile(const fs::path& file, unsigned version) {
    FileResponse message{bhttp::status::ok, version};
    beast::error_code error;
    message.body().open(file.c_str(), beast::file_mode::scan, error);
    if (error) return std::nullopt;
    return message;
}

OutgoingResponse inMemory(HttpResponse response, unsigned version, bool keepAlive) {
    StringResponse message{bhttp::status::ok, version};
    setHead(message, response, keepAlive);
    if (!hasNoPayload(response.status)) {
        message.body() = std::move(response.body);
        message.prepare_payload();
    }
    return message;
}

OutgoingResponse fromFile(HttpResponse response, unsigned version, bool keepAlive) {
    const auto notFound = [&] { return inMemory(plainResponse(404, "Not Found"), version, keepAlive); };
    std::error_code error;
    const auto size = fs::file_size(response.file, error);
    if (error) return notFound();
    if (size <= kInMemoryFileLimit) {
        auto content = readWholeFile(response.file, size);
        if (!content) return notFound();
        response.body = std::move(*content);
        return inMemory(std::move(response), version, keepAlive);
    }
    auto message = openStreamedFile(response.file, version);
    if (!message) return notFound();
    setHead(*message, response, keepAlive);
    message->prepare_payload();
    return std::move(*message);
}

// Runs on the worker: files are opened (and small ones read) here, not on the I/O thread.
OutgoingResponse toOutgoing(HttpResponse response, unsigned version, bool keepAlive) {
    if (response.file.empty()) return inMemory(std::move(response), version, keepAlive);
    return fromFile(std::move(response), version, keepAlive);
}

std::optional<HttpRequest> toHttpRequest(BeastRequest& message, const std::string& remoteAddress) {
    HttpRequest request;
    request.target = std::string(message.target());
    // Origin form ("/path?query") as browsers send it; absolute form ("http://host/path") as proxies may.
    auto url = request.target.starts_with('/') ? boost::urls::parse_origin_form(request.target)
                                               : boost::urls::parse_absolute_uri(request.target);
    if (!url) return std::nullopt;
    request.method = std::string(message.method_string());
    request.path = url->path();
    if (request.path.empty()) request.path = "/";
    for (const auto& param : url->params()) request.query.emplace_back(param.key, param.value);
    for (const auto& field : message)
        request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    request.body = std::move(message.body());
    request.remoteAddress = remoteAddress;
    return request;
}

// A browser's Origin must name exactly the host it connected to (scheme, host and port, nothing more);
// clients without one (not browsers) pass.
bool originAllowed(const HttpRequest& request) {
    const std::string origin = request.header("Origin");
    if (origin.empty()) return true;
    const std::string host = request.header("Host");
    return !host.empty() &&
           (beast::iequals(origin, "http://" + host) || beast::iequals(origin, "https://" + host));
}

// Open connections per client address. A connection holds its slot (a shared_ptr whose deleter gives it
// back) for as long as it lives, through its upgrade to a WebSocket.
class AddressSlots : public std::enable_shared_from_this<AddressSlots> {
  public:
    explicit AddressSlots(std::size_t limit) : limit_(limit) {}

    // Null when the address holds its limit already.
    std::shared_ptr<void> take(const std::string& address) {
        std::lock_guard lock(mutex_);
        auto& count = counts_[address];
        if (limit_ != 0 && count >= limit_) {
            if (count == 0) counts_.erase(address);
            return nullptr;
        }
        ++count;
        // Not null, so the slot tests true; the pointer itself is never used.
        return std::shared_ptr<void>(this,
                                     [self = shared_from_this(), address](void*) { self->give(address); });
    }

  private:
    void give(const std::string& address) {
        std::lock_guard lock(mutex_);
        if (auto it = counts_.find(address); it != counts_.end() && --it->second == 0) counts_.erase(it);
    }

    const std::size_t limit_;
    std::mutex mutex_;
    std::unordered_map<std::string, std::size_t> counts_;
};

// Threads outside the I/O pool (workers, peer handles) post into the io_context only through the gate;
// stop() closes it first, so nothing reaches the io_context while it is being torn down.
class Gate {
  public:
    template <class Action>
    void ifOpen(Action&& action) {
        std::shared_lock lock(mutex_);
        if (open_) action();
    }
    void close() {
        std::unique_lock lock(mutex_);
        open_ = false;
    }

  private:
    std::shared_mutex mutex_;
    bool open_ = true;
};

class Connection {
  public:
    virtual ~Connection() = default;
    // Closes the socket from the connection's strand; pending operations then end with an error.
    virtual void abort() = 0;
};

// Owns every live connection: worker tasks and peer handles hold only weak references, so a connection
// never outlives the io_context its socket belongs to.
class ConnectionRegistry {
  public:
    // False once closing: the caller drops the connection.
    bool add(std::shared_ptr<Connection> connection) {
        std::lock_guard lock(mutex_);
        if (closing_) return false;
        Connection* key = connection.get();
        connections_.emplace(key, std::move(connection));
        return true;
    }

    // The caller must hold its own reference: the connection may be released here.
    void remove(Connection* connection) {
        std::lock_guard lock(mutex_);
        connections_.erase(connection);
    }

    void abortAll() {
        std::lock_guard lock(mutex_);
        closing_ = true;
        for (auto& [key, connection] : connections_) connection->abort();
    }

    void clear() {
        std::unordered_map<Connection*, std::shared_ptr<Connection>> released;
        std::lock_guard lock(mutex_);
        released.swap(connections_);
    }

  private:
    std::mutex mutex_;
    bool closing_ = false;
    std::unordered_map<Connection*, std::shared_ptr<Connection>> connections_;
};

// What the worker decided for a request.
struct Reply {
    OutgoingResponse response;
};
struct Upgrade {
    HttpRequest request;
};

// Everything request handling needs. Worker tasks keep it alive, so it may outlive the HttpServer.
struct ServerCore : std::enable_shared_from_this<ServerCore> {
    ServerCore(HttpServer::Options options, WorkerPool& workers)
        : options(std::move(options)), workers(workers) {}

    struct Route {
        HttpHandler handler;
        BodyLimit bodyLimit;
    };

    std::variant<Reply, Upgrade> handle(HttpRequest request, bool upgradeRequested, unsigned version,
                                        bool keepAlive) const;
    HttpResponse route(const HttpRequest& request) const;
    const Route* findRoute(std::string_view path) const;

    const HttpServer::Options options;
    WorkerPool& workers;
    CommandHook commandHook;
    std::map<std::string, Route, std::less<>> routes;
    std::string webSocketPath;
    WebSocketAccept webSocketAccept;
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    ConnectionRegistry connections;
    std::shared_ptr<AddressSlots> addressSlots =
        std::make_shared<AddressSlots>(options.connectionsPerAddress);
};

class WebSocketSession : public Connection, public std::enable_shared_from_this<WebSocketSession> {
  public:
    WebSocketSession(beast::tcp_stream stream, BeastRequest upgrade, ServerCore& core,
                     std::string remoteAddress, std::shared_ptr<void> addressSlot)
        : ws_(std::move(stream)),
          executor_(ws_.get_executor()),
          upgrade_(std::move(upgrade)),
          core_(core),
          remoteAddress_(std::move(remoteAddress)),
          addressSlot_(std::move(addressSlot)),
          firstMessageDeadline_(executor_),
          backlogWait_(executor_) {}

    void start(HttpRequest request);
    void abort() override {
        post([](WebSocketSession& self) { beast::get_lowest_layer(self.ws_).close(); });
    }

    // From any thread: runs action(*this) on the session's strand.
    template <class Action>
    void post(Action action) {
        net::post(executor_,
                  [self = shared_from_this(), action = std::move(action)]() mutable { action(*self); });
    }

    void enqueue(std::string text);
    void requestClose();

  private:
    static void acceptOnWorker(const std::shared_ptr<ServerCore>& core,
                               const std::weak_ptr<WebSocketSession>& session,
                               const std::string& remoteAddress, const HttpRequest& request);
    void refuse();
    void handshake(WebSocketCallbacks callbacks);
    void onHandshake(beast::error_code error);
    void read();
    void onRead(beast::error_code error, std::size_t);
    void readWhenBacklogAllows();
    void closeUnlessSpoken();
    void flush();
    void onWrite(beast::error_code error, std::size_t);
    void finish();

    websocket::stream<beast::tcp_stream> ws_;
    net::any_io_executor executor_;
    BeastRequest upgrade_;
    ServerCore& core_;
    const std::string remoteAddress_;
    std::shared_ptr<void> addressSlot_;
    net::steady_timer firstMessageDeadline_;
    net::steady_timer backlogWait_;
    beast::flat_buffer buffer_;
    WebSocketCallbacks callbacks_;
    std::deque<std::string> outbox_;  // front() is being written while open_
    std::size_t outboxBytes_ = 0;
    bool spoken_ = false;  // the client sent a message
    bool open_ = false;
    bool closeRequested_ = false;
    bool finished_ = false;
};

class PeerHandle final : public WebSocketPeer {
  public:
    PeerHandle(std::shared_ptr<Gate> gate, std::weak_ptr<WebSocketSession> session, std::string remoteAddress)
        : gate_(std::move(gate)), session_(std::move(session)), remoteAddress_(std::move(remoteAddress)) {}

    void send(std::string text) override {
        whenAlive([&](WebSocketSession& session) {
            session.post(
                [text = std::move(text)](WebSocketSession& self) mutable { self.enqueue(std::move(text)); });
        });
    }
    void close() override {
        whenAlive([](WebSocketSession& session) {
            session.post([](WebSocketSession& self) { self.requestClose(); });
        });
    }
    std::string remoteAddress() const override { return remoteAddress_; }

    // Runs action on the live session, only while the server runs; the session reference ends with it.
    template <class Action>
    void whenAlive(Action&& action) {
        gate_->ifOpen([&] {
            if (auto session = session_.lock()) action(*session);
        });
    }

  private:
    std::shared_ptr<Gate> gate_;
    std::weak_ptr<WebSocketSession> session_;
    const std::string remoteAddress_;
};

void WebSocketSession::start(HttpRequest request) {
    if (!core_.connections.add(shared_from_this())) return;  // stopping: the socket closes with this object
    core_.workers.post(
        [core = core_.shared_from_this(), session = weak_from_this(), remoteAddress = remoteAddress_,
         request = std::move(request)] { acceptOnWorker(core, session, remoteAddress, request); });
}

// Holds the session only weakly while the application decides, however long that takes.
void WebSocketSession::acceptOnWorker(const std::shared_ptr<ServerCore>& core,
                                      const std::weak_ptr<WebSocketSession>& session,
                                      const std::string& remoteAddress, const HttpRequest& request) {
    auto peer = std::make_shared<PeerHandle>(core->gate, session, remoteAddress);
    std::optional<WebSocketCallbacks> callbacks;
    invokeLogged("WebSocket accept", [&] { callbacks = core->webSocketAccept(peer, request); });
    bool posted = false;
    peer->whenAlive([&](WebSocketSession& alive) {
        alive.post([callbacks](WebSocketSession& self) mutable {
            if (callbacks)
                self.handshake(std::move(*callbacks));
            else
                self.refuse();
        });
        posted = true;
    });
    // The connection ended (or the server stopped) while the application was accepting it.
    if (!posted && callbacks && callbacks->onClose) invokeLogged("WebSocket onClose", callbacks->onClose);
}

void WebSocketSession::refuse() {
    beast::get_lowest_layer(ws_).close();
    finish();
}

void WebSocketSession::handshake(WebSocketCallbacks callbacks) {
    callbacks_ = std::move(callbacks);
    beast::get_lowest_layer(ws_).expires_never();  // the WebSocket stream keeps its own timeouts
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& response) { response.set(bhttp::field::server, kServerName); }));
    ws_.read_message_max(core_.options.maxWebSocketMessage);
    ws_.async_accept(upgrade_, beast::bind_front_handler(&WebSocketSession::onHandshake, shared_from_this()));
}

void WebSocketSession::onHandshake(beast::error_code error) {
    if (error) return finish();
    open_ = true;
    upgrade_ = {};
    firstMessageDeadline_.expires_after(core_.options.webSocketFirstMessageTimeout);
    firstMessageDeadline_.async_wait([self = shared_from_this()](beast::error_code waitError) {
        if (!waitError) self->closeUnlessSpoken();
    });
    read();
    flush();
}

// A client that opened a WebSocket and says nothing holds a descriptor for nothing.
void WebSocketSession::closeUnlessSpoken() {
    if (!spoken_ && !finished_) beast::get_lowest_layer(ws_).close();
}

void WebSocketSession::read() {
    ws_.async_read(buffer_, beast::bind_front_handler(&WebSocketSession::onRead, shared_from_this()));
}

void WebSocketSession::onRead(beast::error_code error, std::size_t) {
    if (error) return finish();
    if (!spoken_) {
        spoken_ = true;
        firstMessageDeadline_.cancel();
    }
    std::string message = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    if (buffer_.capacity() > kKeptReadBuffer) buffer_.shrink_to_fit();  // idle sessions stay small
    if (callbacks_.onMessage)
        invokeLogged("WebSocket onMessage", [&] { callbacks_.onMessage(std::move(message)); });
    readWhenBacklogAllows();
}

// Back-pressure: while the application has a long queue of this client's messages, the next one stays in
// the socket (and TCP slows the client down) instead of in memory.
void WebSocketSession::readWhenBacklogAllows() {
    if (finished_) return;
    if (!callbacks_.backlog || callbacks_.backlog() < kWebSocketBacklogLimit) return read();
    backlogWait_.expires_after(kBacklogRecheck);
    backlogWait_.async_wait([self = shared_from_this()](beast::error_code waitError) {
        if (!waitError) self->readWhenBacklogAllows();
    });
}

void WebSocketSession::enqueue(std::string text) {
    if (finished_ || closeRequested_) return;
    outboxBytes_ += text.size();
    if (outboxBytes_ > kMaxOutboxBytes) {
        spdlog::warn("WebSocket de {} fechado: o cliente não lê o que recebe", remoteAddress_);
        return beast::get_lowest_layer(ws_).close();
    }
    outbox_.push_back(std::move(text));
    if (open_ && outbox_.size() == 1) flush();
}

void WebSocketSession::requestClose() {
    if (finished_ || closeRequested_) return;
    closeRequested_ = true;
    if (open_ && outbox_.empty()) flush();
}

// Starts the next write, or the close handshake once everything queued before close() went out.
// Beast allows one write in flight, so this runs only when none is.
void WebSocketSession::flush() {
    if (!outbox_.empty()) {
        ws_.text(true);
        ws_.async_write(net::buffer(outbox_.front()),
                        beast::bind_front_handler(&WebSocketSession::onWrite, shared_from_this()));
    } else if (closeRequested_) {
        ws_.async_close(websocket::close_code::normal, [self = shared_from_this()](beast::error_code) {});
    }
}

void WebSocketSession::onWrite(beast::error_code error, std::size_t) {
    if (finished_) return;
    // A failed write ends the connection; the pending read then fails and finishes the session.
    if (error) return beast::get_lowest_layer(ws_).close();
    outboxBytes_ -= outbox_.front().size();
    outbox_.pop_front();
    flush();
}

// Called once, from the read side: the connection is over.
void WebSocketSession::finish() {
    finished_ = true;
    firstMessageDeadline_.cancel();
    backlogWait_.cancel();
    if (callbacks_.onClose) invokeLogged("WebSocket onClose", callbacks_.onClose);
    core_.connections.remove(this);
}

class HttpConnection : public Connection, public std::enable_shared_from_this<HttpConnection> {
  public:
    HttpConnection(tcp::socket socket, std::string remoteAddress, std::shared_ptr<void> addressSlot,
                   ServerCore& core)
        : remoteAddress_(std::move(remoteAddress)),
          addressSlot_(std::move(addressSlot)),
          stream_(std::move(socket)),
          executor_(stream_.get_executor()),
          core_(core) {}

    static std::string remoteAddressOf(const tcp::socket& socket) {
        beast::error_code error;
        const auto endpoint = socket.remote_endpoint(error);
        return error ? std::string() : endpoint.address().to_string();
    }

    void start() {
        net::dispatch(executor_, [self = shared_from_this()] { self->readHeader(); });
    }

    void abort() override {
        net::post(executor_, [self = shared_from_this()] {
            if (!self->upgraded_) self->stream_.close();
        });
    }

  private:
    void readHeader();
    void onHeader(beast::error_code error, std::size_t);
    void decideBodyLimit(BodyLimit limitOf, HttpRequest head);
    void acceptBody(std::size_t limit);
    void answerWithoutBody();
    void readBody();
    void onRequest(beast::error_code error, std::size_t);
    void failRead(beast::error_code error);
    void dispatchToWorkers();
    void write(OutgoingResponse response);
    void onWrite(bool closeAfter, beast::error_code error, std::size_t);
    void upgrade(HttpRequest request);
    void closeConnection();

    const std::string remoteAddress_;
    std::shared_ptr<void> addressSlot_;
    beast::tcp_stream stream_;
    net::any_io_executor executor_;
    ServerCore& core_;
    beast::flat_buffer buffer_;
    std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
    BeastRequest request_;
    bhttp::response<bhttp::empty_body> continue_;
    OutgoingResponse response_;
    bool upgraded_ = false;
};

void HttpConnection::readHeader() {
    parser_.emplace();
    // No limit while the header is read: the parser would refuse a Content-Length above it at once, before
    // the route says how much it takes (acceptBody sets the limit before any of the body is read).
    parser_->body_limit(boost::none);
    stream_.expires_after(kHeaderTimeout);
    bhttp::async_read_header(stream_, buffer_, *parser_,
                             beast::bind_front_handler(&HttpConnection::onHeader, shared_from_this()));
}

void HttpConnection::onHeader(beast::error_code error, std::size_t) {
    if (error) return failRead(error);
    if (!parser_->is_done()) {
        auto head = toHttpRequest(parser_->get(), remoteAddress_);
        if (!head) return write(toOutgoing(plainResponse(400, "Bad Request"), 11, false));
        const auto* route = core_.findRoute(head->path);
        if (route && route->bodyLimit) return decideBodyLimit(route->bodyLimit, std::move(*head));
    }
    acceptBody(core_.options.maxBodyBytes);
}

// The route's limit may need a session's answer: it is asked on a worker, and the body waits in the socket.
void HttpConnection::decideBodyLimit(BodyLimit limitOf, HttpRequest head) {
    core_.workers.post([core = core_.shared_from_this(), weakSelf = weak_from_this(),
                        limitOf = std::move(limitOf), head = std::move(head)] {
        std::size_t limit = 0;
        invokeLogged("HTTP body limit", [&] { limit = limitOf(head); });
        core->gate->ifOpen([&] {
            if (auto self = weakSelf.lock())
                net::post(self->executor_, [self, limit] { self->acceptBody(limit); });
        });
    });
}

void HttpConnection::acceptBody(std::size_t limit) {
    if (limit == 0 && !parser_->is_done()) return answerWithoutBody();
    if (const auto length = parser_->content_length(); length && *length > limit)
        return failRead(bhttp::error::body_limit);
    parser_->body_limit(limit);
    const auto& header = parser_->get();
    if (!beast::iequals(header[bhttp::field::expect], "100-continue")) return readBody();
    // The client waits for this before it sends the body.
    continue_ = {bhttp::status::continue_, header.version()};
    bhttp::async_write(stream_, continue_,
                       [self = shared_from_this()](beast::error_code writeError, std::size_t) {
                           if (writeError) return self->closeConnection();
                           self->readBody();
                       });
}

// A route that takes no body for this request still answers it (its own "not here"); the body stays unread,
// so the connection closes after the answer.
void HttpConnection::answerWithoutBody() {
    request_ = parser_->get();
    request_.keep_alive(false);
    stream_.expires_never();
    dispatchToWorkers();
}

void HttpConnection::readBody() {
    stream_.expires_after(kTransferTimeout);
    bhttp::async_read(stream_, buffer_, *parser_,
                      beast::bind_front_handler(&HttpConnection::onRequest, shared_from_this()));
}

void HttpConnection::onRequest(beast::error_code error, std::size_t) {
    if (error) return failRead(error);
    stream_.expires_never();  // the worker may take its time
    request_ = parser_->release();
    dispatchToWorkers();
}

void HttpConnection::failRead(beast::error_code error) {
    const bool malformed = error.category() == bhttp::make_error_code(bhttp::error::bad_target).category() &&
                           error != bhttp::error::end_of_stream && error != bhttp::error::partial_message;
    if (error == bhttp::error::body_limit)
        write(toOutgoing(plainResponse(413, "Payload Too Large"), 11, false));
    else if (malformed)
        write(toOutgoing(plainResponse(400, "Bad Request"), 11, false));
    else
        closeConnection();
}

void HttpConnection::dispatchToWorkers() {
    auto request = toHttpRequest(request_, remoteAddress_);
    if (!request) return write(toOutgoing(plainResponse(400, "Bad Request"), request_.version(), false));
    core_.workers.post([core = core_.shared_from_this(), weakSelf = weak_from_this(),
                        request = std::move(*request), upgradeRequested = websocket::is_upgrade(request_),
                        version = request_.version(), keepAlive = request_.keep_alive()]() mutable {
        auto outcome = core->handle(std::move(request), upgradeRequested, version, keepAlive);
        core->gate->ifOpen([&] {
            auto self = weakSelf.lock();
            if (!self) return;
            net::post(self->executor_, [self, outcome = std::move(outcome)]() mutable {
                if (auto* reply = std::get_if<Reply>(&outcome))
                    self->write(std::move(reply->response));
                else
                    self->upgrade(std::move(std::get<Upgrade>(outcome).request));
            });
        });
    });
}

void HttpConnection::write(OutgoingResponse response) {
    response_ = std::move(response);
    stream_.expires_after(kTransferTimeout);
    std::visit(
        [this](auto& message) {
            bhttp::async_write(
                stream_, message,
                beast::bind_front_handler(&HttpConnection::onWrite, shared_from_this(), message.need_eof()));
        },
        response_);
}

void HttpConnection::onWrite(bool closeAfter, beast::error_code error, std::size_t) {
    response_ = StringResponse{};  // closes a streamed file
    if (error || closeAfter) return closeConnection();
    readHeader();
}

void HttpConnection::upgrade(HttpRequest request) {
    upgraded_ = true;
    auto session = std::make_shared<WebSocketSession>(std::move(stream_), std::move(request_), core_,
                                                      remoteAddress_, std::move(addressSlot_));
    core_.connections.remove(this);
    session->start(std::move(request));
}

void HttpConnection::closeConnection() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    core_.connections.remove(this);
}

std::variant<Reply, Upgrade> ServerCore::handle(HttpRequest request, bool upgradeRequested, unsigned version,
                                                bool keepAlive) const {
    try {
        HttpResponse response;
        if (commandHook && commandHook(request, response))
            return Reply{toOutgoing(std::move(response), version, keepAlive)};
        if (upgradeRequested && webSocketAccept && request.path == webSocketPath) {
            if (originAllowed(request)) return Upgrade{std::move(request)};
            return Reply{toOutgoing(plainResponse(403, "Forbidden"), version, false)};
        }
        return Reply{toOutgoing(route(request), version, keepAlive)};
    } catch (const std::exception& error) {
        spdlog::error("HTTP {} {} failed: {}", request.method, loggablePath(request.path),
                      error.what());  // no query: it may hold a password
    } catch (...) {
        spdlog::error("HTTP {} {} failed with a non-standard exception", request.method,
                      loggablePath(request.path));
    }
    return Reply{toOutgoing(plainResponse(500, "Internal Server Error"), version, false)};
}

HttpResponse ServerCore::route(const HttpRequest& request) const {
    const Route* found = findRoute(request.path);
    if (!found) return plainResponse(404, "Not Found");
    HttpResponse response;
    found->handler(request, response);
    return response;
}

const ServerCore::Route* ServerCore::findRoute(std::string_view path) const {
    const Route* best = nullptr;
    std::size_t bestLength = 0;
    for (const auto& [prefix, entry] : routes) {
        const bool matches = prefix == "/" ? path == "/" : path.starts_with(prefix);
        if (matches && prefix.size() >= bestLength) {
            best = &entry;
            bestLength = prefix.size();
        }
    }
    return best;
}

}  // namespace

struct HttpServer::Impl {
    Impl(Options options, WorkerPool& workers)
        : core(std::make_shared<ServerCore>(std::move(options), workers)),
          io(static_cast<int>(core->options.ioThreads)) {}

    void start();
    void stop();
    void accept();
    void onAccept(beast::error_code error, tcp::socket socket);
    void runIo();
    void requireConfiguring() const {
        if (state != State::configuring) throw std::logic_error("HttpServer: configure it before start()");
    }

    enum class State { configuring, running, stopped };

    std::shared_ptr<ServerCore> core;  // declared first: connections (and the io_context) go before it
    net::io_context io;
    tcp::acceptor acceptor{net::make_strand(io)};
    net::steady_timer acceptRetry{acceptor.get_executor()};
    std::vector<std::thread> ioThreads;
    std::uint16_t boundPort = 0;
    std::mutex lifecycle;
    State state = State::configuring;
};

void HttpServer::Impl::start() {
    std::lock_guard lock(lifecycle);
    requireConfiguring();
    const auto& options = core->options;
    try {
        const tcp::endpoint endpoint{net::ip::make_address(options.address), options.port};
        acceptor.open(endpoint.protocol());
        acceptor.set_option(net::socket_base::reuse_address(true));
        acceptor.bind(endpoint);
        acceptor.listen(net::socket_base::max_listen_connections);
        boundPort = acceptor.local_endpoint().port();
    } catch (const boost::system::system_error& error) {
        beast::error_code ignored;
        acceptor.close(ignored);
        throw std::runtime_error("HTTP server cannot listen on " + options.address + ":" +
                                 std::to_string(options.port) + ": " + error.code().message());
    }
    accept();
    for (std::size_t i = 0; i < options.ioThreads; ++i) ioThreads.emplace_back([this] { runIo(); });
    state = State::running;
    spdlog::info("HTTP server listening on {}:{}", options.address, boundPort);
}

void HttpServer::Impl::accept() {
    acceptor.async_accept(net::make_strand(io), [this](beast::error_code error, tcp::socket socket) {
        onAccept(error, std::move(socket));
    });
}

void HttpServer::Impl::onAccept(beast::error_code error, tcp::socket socket) {
    if (!acceptor.is_open()) return;
    if (error) {
        // Out of descriptors and the like: wait a moment instead of spinning.
        spdlog::warn("HTTP accept failed: {}", error.message());
        acceptRetry.expires_after(kAcceptRetryDelay);
        acceptRetry.async_wait([this](beast::error_code waitError) {
            if (!waitError && acceptor.is_open()) accept();
        });
        return;
    }
    beast::error_code ignored;
    std::string address = HttpConnection::remoteAddressOf(socket);
    auto slot = core->addressSlots->take(address);
    if (!slot) {
        socket.close(ignored);  // this client holds its share of descriptors already
        return accept();
    }
    socket.set_option(tcp::no_delay(true), ignored);  // small WebSocket frames must not wait for delayed ACKs
    auto connection =
        std::make_shared<HttpConnection>(std::move(socket), std::move(address), std::move(slot), *core);
    if (core->connections.add(connection)) connection->start();
    accept();
}

void HttpServer::Impl::runIo() {
    for (;;) {
        try {
            io.run();
            return;
        } catch (const std::exception& error) {
            spdlog::error("HTTP I/O thread: {}", error.what());
        }
    }
}

// The io_context runs out of work, and its threads return, once the listener and every socket are closed.
void HttpServer::Impl::stop() {
    std::lock_guard lock(lifecycle);
    if (state != State::running) {
        state = State::stopped;
        return;
    }
    core->gate->close();
    net::post(acceptor.get_executor(), [this] {
        beast::error_code ignored;
        acceptor.close(ignored);
        acceptRetry.cancel();
        core->connections.abortAll();
    });
    for (auto& thread : ioThreads) thread.join();
    ioThreads.clear();
    core->connections.clear();
    state = State::stopped;
    spdlog::info("HTTP server on port {} stopped", boundPort);
}

std::string HttpRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (beast::iequals(key, name)) return value;
    return {};
}

std::string HttpRequest::queryParam(std::string_view name) const {
    for (const auto& [key, value] : query)
        if (key == name) return value;
    return {};
}

WebSocketPeer::~WebSocketPeer() = default;

HttpServer::HttpServer(Options options, WorkerPool& workers) {
    if (options.ioThreads == 0) throw std::invalid_argument("HttpServer needs at least one I/O thread");
    impl_ = std::make_unique<Impl>(std::move(options), workers);
    route(std::string(kFilesPrefix), [root = impl_->core->options.filesDir](const HttpRequest& request,
                                                                            HttpResponse& response) {
        if (request.method != "GET") {
            response = plainResponse(405, "Method Not Allowed");
            response.headers.emplace_back("Allow", "GET");
            return;
        }
        serveStaticFile(root, std::string_view(request.path).substr(kFilesPrefix.size()), request, response);
    });
}

HttpServer::~HttpServer() {
    impl_->stop();
}

void HttpServer::setCommandHook(CommandHook hook) {
    impl_->requireConfiguring();
    impl_->core->commandHook = std::move(hook);
}

void HttpServer::route(std::string pathPrefix, HttpHandler handler, BodyLimit bodyLimit) {
    impl_->requireConfiguring();
    impl_->core->routes.insert_or_assign(std::move(pathPrefix),
                                         ServerCore::Route{std::move(handler), std::move(bodyLimit)});
}

void HttpServer::setWebSocket(std::string path, WebSocketAccept accept) {
    impl_->requireConfiguring();
    impl_->core->webSocketPath = std::move(path);
    impl_->core->webSocketAccept = std::move(accept);
}

void HttpServer::start() {
    impl_->start();
}

void HttpServer::stop() {
    impl_->stop();
}

std::uint16_t HttpServer::port() const {
    return impl_->boundPort;
}

}  // namespace corvane::framework::http
