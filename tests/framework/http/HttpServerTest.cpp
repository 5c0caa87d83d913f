/*
 * Drives an HttpServer on a loopback port with Boost.Beast clients to test static files, routing,
 * request decoding, limits, shutdown and WebSockets. Each test builds the server through
 * HttpServerTest::server, registers handlers, and calls start to learn the port. It then talks to
 * the server through send or get for whole HTTP exchanges, rawExchange for hand-written bytes, or
 * WebSocketClient. Every client runs on its own io_context in the calling thread via runClient,
 * with stream timeouts of kPatience so a silent server fails a test instead of hanging it. Signal
 * passes events between handler threads and the test.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "framework/WorkerPool.hpp"
#include "framework/http/Gzip.hpp"
#include "framework/http/HttpServer.hpp"
#include "framework/http/StaticFiles.hpp"
#include "support/Gunzip.hpp"

namespace corvane::framework::http {
namespace {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace websocket = boost::beast::websocket;
namespace net = boost::asio;
namespace fs = std::filesystem;
using tcp = net::ip::tcp;
using Response = bhttp::response<bhttp::string_body>;
using Headers = std::vector<std::pair<std::string, std::string>>;

// This single bound serves every client deadline and every Signal wait.
constexpr auto kPatience = std::chrono::seconds(10);

// A one-shot event a test fires; waiting gives up after kPatience, so a fault fails instead of hanging.
class Signal {
  public:
    // Firing on destruction wakes any thread still waiting on the signal.
    ~Signal() { fire(); }
    void fire() {
        // exchange lets only the first fire set the promise, since a second set_value would throw.
        if (!fired_.exchange(true)) promise_.set_value();
    }
    bool wait() const { return future_.wait_for(kPatience) == std::future_status::ready; }

  private:
    std::atomic<bool> fired_{false};
    std::promise<void> promise_;
    // Declared after promise_, so the promise exists when this initializer takes its future; it is
    // shared so several waiters can use it.
    std::shared_future<void> future_ = promise_.get_future().share();
};

// Runs one client coroutine on the caller's thread; the client's stream timeouts end it if the server is
// silent. Stops as soon as the coroutine is done: a WebSocket stream's idle timer would keep io.run() going.
template <class T>
T runClient(net::io_context& io, net::awaitable<T> client) {
    auto result = net::co_spawn(io, std::move(client), net::use_future);
    // restart clears the stopped state a previous run left behind, so one io_context can serve
    // several clients in turn.
    io.restart();
    // run_one runs one handler at a time, and the loop ends as soon as the coroutine's future is
    // ready or no work is left.
    while (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready && io.run_one() > 0) {
    }
    // get rethrows whatever the coroutine threw, such as a timeout or a read error.
    return result.get();
}

tcp::endpoint local(std::uint16_t port) {
    return {net::ip::address_v4::loopback(), port};
}

net::awaitable<Response> exchange(std::uint16_t port, bhttp::request<bhttp::string_body> request) {
    beast::tcp_stream stream(co_await net::this_coro::executor);
    // Set once, this deadline covers connect, write and read together.
    stream.expires_after(kPatience);
    co_await stream.async_connect(local(port), net::use_awaitable);
    co_await bhttp::async_write(stream, request, net::use_awaitable);
    beast::flat_buffer buffer;
    Response response;
    co_await bhttp::async_read(stream, buffer, response, net::use_awaitable);
    co_return response;
}

Response send(std::uint16_t port, bhttp::verb method, const std::string& target, const Headers& headers = {},
              std::string body = {}) {
    // 11 is HTTP/1.1 in Beast's version numbering.
    bhttp::request<bhttp::string_body> request{method, target, 11};
    request.set(bhttp::field::host, "127.0.0.1:" + std::to_string(port));
    for (const auto& [name, value] : headers) request.set(name, value);
    request.body() = std::move(body);
    // prepare_payload sets the length headers from the body.
    request.prepare_payload();
    // A fresh io_context for each request keeps the exchanges independent.
    net::io_context io;
    return runClient(io, exchange(port, std::move(request)));
}

Response get(std::uint16_t port, const std::string& target, const Headers& headers = {}) {
    return send(port, bhttp::verb::get, target, headers);
}

Headers upgradeHeaders(std::string origin = {}) {
    Headers headers = {{"Connection", "Upgrade"},
                       {"Upgrade", "websocket"},
                       {"Sec-WebSocket-Version", "13"},
                       {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}};
    // With no origin the header is left out, which the origin test shows is accepted.
    if (!origin.empty()) headers.emplace_back("Origin", std::move(origin));
    return headers;
}

// Everything the server writes in answer to `bytes`, up to its closing the connection.
net::awaitable<std::string> rawExchange(std::uint16_t port, std::string bytes) {
    beast::tcp_stream stream(co_await net::this_coro::executor);
    stream.expires_after(kPatience);
    co_await stream.async_connect(local(port), net::use_awaitable);
    co_await net::async_write(stream, net::buffer(bytes), net::use_awaitable);
    std::string reply;
    beast::error_code error;
    // The error is captured instead of thrown: end of stream is the expected finish, and anything
    // else is rethrown below.
    co_await net::async_read(stream, net::dynamic_buffer(reply),
                             net::redirect_error(net::use_awaitable, error));
    if (error != net::error::eof) throw boost::system::system_error(error);
    co_return reply;
}

class WebSocketClient {
  public:
    // Each call runs one coroutine to its end on io_, so the client works step by step from the
    // calling thread.
    explicit WebSocketClient(std::uint16_t port) { runClient(io_, connect(port)); }

    void send(std::string text) { runClient(io_, write(std::move(text))); }
    // The next message; nullopt when the server closed the connection with a close frame.
    std::optional<std::string> receive() { return runClient(io_, read()); }
    void close() { runClient(io_, closeNormally()); }

  private:
    net::awaitable<void> connect(std::uint16_t port) {
        auto& stream = beast::get_lowest_layer(ws_);
        stream.expires_after(kPatience);
        co_await stream.async_connect(local(port), net::use_awaitable);
        // The TCP timer is switched off once connected; the websocket stream's option then sets
        // handshake and idle timeouts of kPatience, without keep-alive pings.
        stream.expires_never();
        ws_.set_option(websocket::stream_base::timeout{kPatience, kPatience, false});
        co_await ws_.async_handshake("127.0.0.1:" + std::to_string(port), "/ws", net::use_awaitable);
    }
    net::awaitable<void> write(std::string text) {
        co_await ws_.async_write(net::buffer(text), net::use_awaitable);
    }
    net::awaitable<std::optional<std::string>> read() {
        beast::flat_buffer buffer;
        beast::error_code error;
        co_await ws_.async_read(buffer, net::redirect_error(net::use_awaitable, error));
        // closed means the server sent a close frame; any other error, such as a dropped
        // connection, throws.
        if (error == websocket::error::closed) co_return std::nullopt;
        if (error) throw boost::system::system_error(error);
        co_return beast::buffers_to_string(buffer.data());
    }
    net::awaitable<void> closeNormally() {
        co_await ws_.async_close(websocket::close_code::normal, net::use_awaitable);
    }

    net::io_context io_;
    websocket::stream<beast::tcp_stream> ws_{io_};
};

class HttpServerTest : public ::testing::Test {
  protected:
    HttpServerTest() {
        std::string pattern = (fs::temp_directory_path() / "corvane-http-XXXXXX").string();
        // mkdtemp replaces XXXXXX in place, so each fixture gets a folder of its own.
        root_ = mkdtemp(pattern.data());
        files_ = root_ / "files";
        fs::create_directories(files_);
    }
    ~HttpServerTest() override {
        // The server goes first, then the workers that may still be running its handlers, then the
        // files.
        server_.reset();
        workers_.stop();
        fs::remove_all(root_);
    }

    HttpServer& server(HttpServer::Options options = {}) {
        // Whatever a test passes, the server listens on loopback and serves the fixture's files
        // folder.
        options.address = "127.0.0.1";
        options.filesDir = files_;
        server_ = std::make_unique<HttpServer>(options, workers_);
        return *server_;
    }
    std::uint16_t start() {
        server_->start();
        // port is read after start, which is when the server is listening.
        return server_->port();
    }
    void writeFile(const fs::path& path, const std::string& content) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }
    // The file and its compressed copy, as the build leaves them.
    void writeCompressed(const fs::path& path, const std::string& content) {
        writeFile(path, content);
        writeFile(path.string() + ".gz", gzip(content));
        // The copy gets its source's timestamp; the staleness test shows that a copy older than
        // its file is not served.
        fs::last_write_time(path.string() + ".gz", fs::last_write_time(path));
    }

    // One pool serves every server a test makes, including the second server in the port test.
    WorkerPool workers_{8};
    fs::path root_;
    fs::path files_;
    std::unique_ptr<HttpServer> server_;
};

TEST_F(HttpServerTest, StaticFilesCarryTheirContentTypeAndCachingHeaders) {
    // Extensions match regardless of case (LOGO.PNG), and unknown or missing extensions fall back
    // to application/octet-stream.
    const std::pair<std::string, std::string> cases[] = {
        {"index.html", "text/html; charset=utf-8"},
        {"js/app.js", "application/javascript; charset=utf-8"},
        {"css/site.css", "text/css; charset=utf-8"},
        {"fonts/icons.woff", "application/font"},
        {"fonts/icons.woff2", "application/font"},
        {"fonts/icons.ttf", "application/font"},
        {"Images/LOGO.PNG", "image/png"},
        {"export.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"data.bin", "application/octet-stream"},
        {"README", "application/octet-stream"},
    };
    for (const auto& [name, type] : cases) writeFile(files_ / name, "content of " + name);
    server();
    const auto port = start();

    for (const auto& [name, type] : cases) {
        SCOPED_TRACE(name);
        const auto response = get(port, "/files/" + name);
        EXPECT_EQ(response.result_int(), 200);
        EXPECT_EQ(response[bhttp::field::content_type], type);
        EXPECT_EQ(response.body(), "content of " + name);
        // Plain URLs get a one-hour public cache.
        EXPECT_EQ(response[bhttp::field::cache_control], "public, max-age=3600");
        EXPECT_FALSE(response[bhttp::field::etag].empty());
        EXPECT_FALSE(response[bhttp::field::last_modified].empty());
    }
}

TEST_F(HttpServerTest, MatchingEntityTagGivesNotModifiedUntilTheFileChanges) {
    writeFile(files_ / "app.js", "first");
    server();
    const auto port = start();
    const std::string tag(get(port, "/files/app.js")[bhttp::field::etag]);
    ASSERT_FALSE(tag.empty());

    // A weak form, a list that contains the tag, and * all match; an unrelated tag does not.
    const std::pair<std::string, unsigned> cases[] = {
        {tag, 304}, {"W/" + tag, 304}, {"\"other\", " + tag, 304}, {"*", 304}, {"\"other\"", 200},
    };
    for (const auto& [ifNoneMatch, status] : cases) {
        SCOPED_TRACE(ifNoneMatch);
        const auto response = get(port, "/files/app.js", {{"If-None-Match", ifNoneMatch}});
        EXPECT_EQ(response.result_int(), status);
        // A 304 has an empty body but still carries the tag.
        EXPECT_EQ(response.body().empty(), status == 304);
        EXPECT_EQ(response[bhttp::field::etag], tag);
    }

    // New content gives a new tag, so the old tag gets a full 200.
    writeFile(files_ / "app.js", "second version");
    const auto changed = get(port, "/files/app.js", {{"If-None-Match", tag}});
    EXPECT_EQ(changed.result_int(), 200);
    EXPECT_EQ(changed.body(), "second version");
}

// A script as users write them: accents, symbols, and long enough to compress.
std::string sampleScript() {
    std::string script = "// Relatório de vendas — ação, preço ( % $ & ' \" < > )\n";
    for (int i = 0; i < 300; ++i) script += "console.log('linha " + std::to_string(i) + ": São Paulo');\n";
    return script;
}

TEST_F(HttpServerTest, CompressedCopyGoesToClientsThatAcceptGzipAndTheFileToTheOthers) {
    const std::string script = sampleScript();
    writeCompressed(files_ / "js" / "app.js", script);
    server();
    const auto port = start();

    // Names match regardless of case, and x-gzip and * count; a q of zero in any spelling refuses,
    // an explicit gzip;q=0 wins over a later *, malformed q values and look-alike names refuse,
    // and 2000 empty list items before gzip are still read.
    const std::pair<std::string, bool> cases[] = {
        {"gzip, deflate, br", true},
        {"GZIP", true},
        {"x-gzip", true},
        {"*", true},
        {"br;q=1.0, *;q=0.5", true},
        {"deflate, gzip;q=0.001", true},
        {std::string(2000, ',') + "gzip", true},
        {"", false},
        {"identity", false},
        {"br, deflate", false},
        {"gzip;q=0", false},
        {"gzip; q=0.000", false},
        {"*;q=0", false},
        {"gzip;q=0, *", false},
        {"gzip;q=nonsense", false},
        {"gzipped, gzip-ish", false},
    };
    // Indexed by the bool, tags[0] holds the plain response's tag and tags[1] the gzip one's.
    std::string tags[2];
    for (const auto& [acceptEncoding, compressed] : cases) {
        SCOPED_TRACE("Accept-Encoding: " + acceptEncoding);
        const auto response = get(port, "/files/js/app.js", {{"Accept-Encoding", acceptEncoding}});
        EXPECT_EQ(response.result_int(), 200);
        EXPECT_EQ(response[bhttp::field::content_type], "application/javascript; charset=utf-8");
        EXPECT_EQ(response[bhttp::field::vary], "Accept-Encoding");
        EXPECT_EQ(response[bhttp::field::content_encoding], compressed ? "gzip" : "");
        EXPECT_EQ(compressed ? test::gunzip(response.body()).value_or("<not gzip>") : response.body(),
                  script);
        if (compressed) {
            // The repetitive script compresses to under a quarter of its size.
            EXPECT_LT(response.body().size(), script.size() / 4);
        }
        tags[compressed] = std::string(response[bhttp::field::etag]);
    }
    ASSERT_NE(tags[0], tags[1]) << "each encoding has a tag of its own";

    // A tag answers for its own encoding only.
    const Headers gzipTag = {{"Accept-Encoding", "gzip"}, {"If-None-Match", tags[1]}};
    const auto notModified = get(port, "/files/js/app.js", gzipTag);
    EXPECT_EQ(notModified.result_int(), 304);
    EXPECT_EQ(notModified[bhttp::field::vary], "Accept-Encoding");
    // Without Accept-Encoding the gzip tag does not match, so the whole plain file comes back.
    const auto otherEncoding = get(port, "/files/js/app.js", {{"If-None-Match", tags[1]}});
    EXPECT_EQ(otherEncoding.result_int(), 200);
    EXPECT_EQ(otherEncoding.body(), script);
}

TEST_F(HttpServerTest, StaleMissingOrEscapingCompressedCopiesAreNotSent) {
    const std::string script = sampleScript();
    writeCompressed(files_ / "stale.js", "an old version of the script");
    // The copy is made one second older than its file, and the file is then rewritten, so the copy
    // no longer matches it.
    fs::last_write_time(files_ / "stale.js.gz",
                        fs::last_write_time(files_ / "stale.js") - std::chrono::seconds(1));
    writeFile(files_ / "stale.js", script);
    writeFile(files_ / "plain.js", script);
    writeFile(root_ / "outside.js.gz", gzip("outside the files folder"));
    writeFile(files_ / "escaping.js", script);
    // This .gz is a symlink leading out of the files folder, given a matching timestamp so that
    // only its location rules it out.
    fs::create_symlink(root_ / "outside.js.gz", files_ / "escaping.js.gz");
    fs::last_write_time(root_ / "outside.js.gz", fs::last_write_time(files_ / "escaping.js"));
    server();
    const auto port = start();

    for (const std::string name : {"stale.js", "plain.js", "escaping.js"}) {
        SCOPED_TRACE(name);
        const auto response = get(port, "/files/" + name, {{"Accept-Encoding", "gzip"}});
        EXPECT_EQ(response.result_int(), 200);
        EXPECT_EQ(response[bhttp::field::content_encoding], "");
        // With no usable copy, not even a Vary header is sent.
        EXPECT_EQ(response[bhttp::field::vary], "");
        EXPECT_EQ(response.body(), script);
    }
}

TEST_F(HttpServerTest, OnlyTheCurrentContentVersionIsCachedForGood) {
    const fs::path file = files_ / "js" / "app.js";
    writeCompressed(file, "first");
    // contentVersion gives 16 hex characters for an existing file and an empty string for a
    // missing one.
    const std::string first = contentVersion(file);
    EXPECT_TRUE(std::regex_match(first, std::regex("[0-9a-f]{16}"))) << first;
    server();
    const auto port = start();
    const auto caching = [&](const std::string& target) {
        const auto response = get(port, target, {{"Accept-Encoding", "gzip"}});
        EXPECT_EQ(response.result_int(), 200) << target;
        return std::string(response[bhttp::field::cache_control]);
    };
    const std::string pinned = "public, max-age=31536000, immutable";
    const std::string revalidated = "public, max-age=3600";
    // Only a v equal to the file's current version gets the year-long immutable cache; an empty v,
    // another value, or extra bytes after it fall back to one hour.
    EXPECT_EQ(caching("/files/js/app.js?v=" + first), pinned);
    EXPECT_EQ(caching("/files/js/app.js"), revalidated);
    EXPECT_EQ(caching("/files/js/app.js?v="), revalidated);
    EXPECT_EQ(caching("/files/js/app.js?v=0123456789abcdef"), revalidated);
    EXPECT_EQ(caching("/files/js/app.js?v=" + first + "%00"), revalidated);

    // Same size, new content: the old version's URL is no longer pinned to anything.
    writeCompressed(file, "other");
    const std::string second = contentVersion(file);
    EXPECT_NE(second, first);
    EXPECT_EQ(caching("/files/js/app.js?v=" + first), revalidated);
    EXPECT_EQ(caching("/files/js/app.js?v=" + second), pinned);
    EXPECT_EQ(contentVersion(files_ / "missing.js"), "");
}

TEST_F(HttpServerTest, LargeFilesAreStreamedWhole) {
    std::string content;
    // Numbers are appended until the text reaches at least 3 MiB (3 << 20 bytes).
    for (int i = 0; content.size() < (3u << 20); ++i) content += std::to_string(i) + ',';
    writeFile(files_ / "big.pdf", content);
    server();
    const auto port = start();

    const auto response = get(port, "/files/big.pdf");
    EXPECT_EQ(response.result_int(), 200);
    EXPECT_EQ(response[bhttp::field::content_type], "application/pdf");
    // Comparing inside EXPECT_TRUE keeps a failure from printing two multi-megabyte strings.
    EXPECT_TRUE(response.body() == content);
}

TEST_F(HttpServerTest, PathsOutsideTheFilesFolderAreNotFound) {
    writeFile(root_ / "secret.txt", "secret");
    writeFile(files_ / "a.txt", "public");
    writeFile(files_ / "sub" / "b.txt", "public too");
    fs::create_directory_symlink(root_, files_ / "escape");
    fs::create_symlink(root_ / "secret.txt", files_ / "secret-link.txt");
    server();
    const auto port = start();

    // Raw and percent-encoded dot segments, encoded slashes, absolute paths, symlinks leading out,
    // an embedded NUL, directories and a missing file must all give 404.
    const char* targets[] = {
        "/files/../secret.txt",
        "/files/%2e%2e/secret.txt",
        "/files/..%2fsecret.txt",
        "/files/%2E%2E%2Fsecret.txt",
        "/files/sub/../../secret.txt",
        "/files/sub/..%2F..%2Fsecret.txt",
        "/files//etc/passwd",
        "/files/%2Fetc%2Fpasswd",
        "/files/escape/secret.txt",
        "/files/secret-link.txt",
        "/files/a.txt%00.png",
        "/files/",
        "/files/sub",
        "/files/missing.txt",
    };
    for (const char* target : targets) {
        SCOPED_TRACE(target);
        const auto response = get(port, target);
        EXPECT_EQ(response.result_int(), 404);
        // No answer may carry the outside file's text.
        EXPECT_EQ(response.body().find("secret"), std::string::npos);
    }
    // ".." that stays inside is fine
    EXPECT_EQ(get(port, "/files/sub/../a.txt").body(), "public");
}

TEST_F(HttpServerTest, CommandHookSeesEveryRequestFirstAndDecliningFallsThrough) {
    std::mutex seenMutex;
    std::vector<std::string> seen;
    server().setCommandHook([&](const HttpRequest& request, HttpResponse& response) {
        // Handlers may run on worker threads, so the list of seen paths is guarded.
        std::lock_guard lock(seenMutex);
        seen.push_back(request.path);
        response.headers.emplace_back("X-Hook", "seen");  // must not leak into a declined request
        if (request.path != "/cmd") return false;
        response.contentType = "application/json";
        response.body = R"({"ok":true})";
        return true;
    });
    server_->route("/api/", [](const HttpRequest&, HttpResponse& response) { response.body = "route"; });
    server_->setWebSocket("/ws", [](auto, const HttpRequest&) { return WebSocketCallbacks{}; });
    writeFile(files_ / "a.txt", "static");
    const auto port = start();

    struct Case {
        std::string target;
        unsigned status;
        std::string body;
    };
    const Case cases[] = {
        {"/cmd", 200, R"({"ok":true})"},
        {"/api/x", 200, "route"},
        {"/files/a.txt", 200, "static"},
        {"/nowhere", 404, "Not Found"},
    };
    for (const auto& [target, status, body] : cases) {
        SCOPED_TRACE(target);
        const auto response = get(port, target);
        EXPECT_EQ(response.result_int(), status);
        EXPECT_EQ(response.body(), body);
        // The hook's header reaches only the request it accepted; a declined request loses it.
        EXPECT_EQ(response.count("X-Hook"), target == "/cmd" ? 1u : 0u);
    }
    // The upgrade on /ws also passes through the hook and still succeeds.
    EXPECT_EQ(get(port, "/ws", upgradeHeaders()).result_int(), 101);

    std::lock_guard lock(seenMutex);
    // The hook saw every request in order, including those then served by a route, a file, the 404
    // and the upgrade.
    EXPECT_EQ(seen, (std::vector<std::string>{"/cmd", "/api/x", "/files/a.txt", "/nowhere", "/ws"}));
}

TEST_F(HttpServerTest, LongestPrefixWinsAndRootMatchesOnlyItself) {
    server();
    for (std::string prefix : {"/", "/a", "/a/b"})
        server_->route(prefix,
                       [prefix](const HttpRequest&, HttpResponse& response) { response.body = prefix; });
    server_->route("/boom",
                   [](const HttpRequest&, HttpResponse&) { throw std::runtime_error("handler failed"); });
    const auto port = start();

    // /abc matches /a because prefixes compare as text, not by path segment; /b finds nothing
    // because / matches only the bare root, whatever the query.
    const std::pair<std::string, std::string> cases[] = {
        {"/", "/"}, {"/?x=1", "/"}, {"/a", "/a"}, {"/abc", "/a"}, {"/a/b/c", "/a/b"}, {"/b", "Not Found"},
    };
    for (const auto& [target, body] : cases) EXPECT_EQ(get(port, target).body(), body) << target;
    // An exception thrown by a handler becomes a 500 answer.
    EXPECT_EQ(get(port, "/boom").result_int(), 500);
}

TEST_F(HttpServerTest, HandlerSeesTheDecodedRequest) {
    server().route("/echo", [](const HttpRequest& request, HttpResponse& response) {
        response.contentType = "text/plain";
        response.headers.emplace_back("X-Echo", "1");
        response.body = request.method + "|" + request.path + "|" + request.queryParam("y") + "|" +
                        request.queryParam("missing") + "|" + request.header("x-test") + "|" + request.body +
                        "|" + request.remoteAddress;
    });
    const auto port = start();

    // %C3%A9 decodes to é; in the query + is a space and %26 is an &, the first y wins over the
    // second, and z has no value.
    const auto response = send(port, bhttp::verb::post, "/echo/%C3%A9t%C3%A9?y=a+b%26c&y=second&z",
                               {{"X-Test", "v"}}, "payload");
    // A missing parameter gives an empty string, and x-test finds X-Test regardless of case.
    EXPECT_EQ(response.body(), "POST|/echo/été|a b&c||v|payload|127.0.0.1");
    EXPECT_EQ(response[bhttp::field::content_type], "text/plain");
    EXPECT_EQ(response["X-Echo"], "1");
}

TEST_F(HttpServerTest, BlockedHandlerDoesNotHoldUpOtherRequests) {
    Signal entered, released;
    HttpServer::Options options;
    options.ioThreads = 1;  // a handler on the I/O thread would block everything
    server(options).route("/slow", [&](const HttpRequest&, HttpResponse& response) {
        entered.fire();
        released.wait();
        response.body = "slow";
    });
    writeFile(files_ / "a.txt", "static");
    const auto port = start();

    auto slow = std::async(std::launch::async, [&] { return get(port, "/slow").body(); });
    // The second request goes out only once the slow handler is known to be running.
    ASSERT_TRUE(entered.wait());
    EXPECT_EQ(get(port, "/files/a.txt").body(), "static");  // answered while /slow still waits
    released.fire();
    EXPECT_EQ(slow.get(), "slow");
}

TEST_F(HttpServerTest, OversizedBodiesAndMalformedRequestsAreRefused) {
    HttpServer::Options options;
    options.maxBodyBytes = 1024;
    server(options).route("/size", [](const HttpRequest& request, HttpResponse& response) {
        response.body = std::to_string(request.body.size());
    });
    const auto port = start();
    // A body of exactly maxBodyBytes is accepted.
    EXPECT_EQ(send(port, bhttp::verb::post, "/size", {}, std::string(1024, 'x')).body(), "1024");

    // A declared length one byte over the limit gets 413 before any body is sent; a line with no
    // version, a non-numeric length and a target without a leading slash get 400.
    const std::pair<std::string, std::string> cases[] = {
        {"POST /size HTTP/1.1\r\nHost: x\r\nContent-Length: 1025\r\n\r\n", "HTTP/1.1 413"},
        {"GARBAGE\r\n\r\n", "HTTP/1.1 400"},
        {"GET /size HTTP/1.1\r\nHost: x\r\nContent-Length: many\r\n\r\n", "HTTP/1.1 400"},
        {"GET size HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 400"},
    };
    for (const auto& [request, statusLine] : cases) {
        net::io_context io;
        EXPECT_TRUE(runClient(io, rawExchange(port, request)).starts_with(statusLine)) << request;
    }
}

TEST_F(HttpServerTest, StartFailsClearlyWhenThePortIsTaken) {
    server();
    const auto port = start();
    HttpServer::Options options;
    options.address = "127.0.0.1";
    options.port = port;
    HttpServer second(options, workers_);
    try {
        second.start();
        FAIL() << "a second server started on port " << port;
    } catch (const std::runtime_error& error) {
        // The error must name the port it failed to take.
        EXPECT_NE(std::string(error.what()).find(std::to_string(port)), std::string::npos) << error.what();
    }
}

TEST_F(HttpServerTest, StopClosesOpenConnectionsWhileAHandlerIsBusy) {
    Signal entered, released, webSocketClosed;
    server().route("/slow", [&](const HttpRequest&, HttpResponse& response) {
        entered.fire();
        released.wait();
        response.body = "too late";
    });
    server_->setWebSocket("/ws", [&](auto, const HttpRequest&) {
        return WebSocketCallbacks{.onMessage = {}, .onClose = [&] { webSocketClosed.fire(); }};
    });
    const auto port = start();
    net::io_context io;
    // This connection never sends a request, yet stop must close it too.
    beast::tcp_stream idle(io);
    idle.connect(local(port));
    WebSocketClient webSocket(port);
    // The request runs on another thread so the server can be stopped while its handler waits.
    auto slow = std::async(std::launch::async, [&] { return get(port, "/slow"); });
    ASSERT_TRUE(entered.wait());

    server_->stop();

    EXPECT_TRUE(webSocketClosed.wait());
    // The client sees a broken stream rather than a close frame, so receive throws instead of
    // returning nullopt.
    EXPECT_ANY_THROW(webSocket.receive());
    EXPECT_ANY_THROW(slow.get());
    char byte;
    beast::error_code error;
    idle.socket().read_some(net::buffer(&byte, 1), error);
    // stop closed the idle connection, so the read ends with end of stream.
    EXPECT_EQ(error, net::error::eof);
    // Releasing the handler lets it return instead of waiting out kPatience.
    released.fire();
    workers_.stop();  // the handler finishes after its server is gone
}

using WebSocketTest = HttpServerTest;

TEST_F(WebSocketTest, EchoesAndReportsTheClientLeaving) {
    Signal closed;
    std::string upgradeAddress, peerAddress;
    server().setWebSocket("/ws", [&](std::shared_ptr<WebSocketPeer> peer, const HttpRequest& upgrade) {
        upgradeAddress = upgrade.remoteAddress;
        peerAddress = peer->remoteAddress();
        // The peer is captured by the message callback, which echoes each message back on it.
        return WebSocketCallbacks{.onMessage = [peer](std::string text) { peer->send(std::move(text)); },
                                  .onClose = [&] { closed.fire(); }};
    });
    const auto port = start();

    WebSocketClient client(port);
    client.send("olá");
    EXPECT_EQ(client.receive(), "olá");
    client.close();

    // onClose runs once the client has closed normally.
    EXPECT_TRUE(closed.wait());
    EXPECT_EQ(upgradeAddress, "127.0.0.1");
    EXPECT_EQ(peerAddress, "127.0.0.1");
}

TEST_F(WebSocketTest, ServerCloseComesAfterTheMessagesSentBeforeIt) {
    server().setWebSocket("/ws", [](std::shared_ptr<WebSocketPeer> peer, const HttpRequest&) {
        return WebSocketCallbacks{.onMessage =
                                      [peer](std::string) {
                                          peer->send("one");
                                          peer->send("two");
                                          // Messages sent before close are delivered first, and
                                          // the send after close never arrives.
                                          peer->close();
                                          peer->send("after close");
                                      },
                                  .onClose = {}};
    });
    const auto port = start();

    WebSocketClient client(port);
    client.send("go");
    EXPECT_EQ(client.receive(), "one");
    EXPECT_EQ(client.receive(), "two");
    EXPECT_EQ(client.receive(), std::nullopt);
}

TEST_F(WebSocketTest, SendsFromManyThreadsArriveCompleteAndInOrderPerThread) {
    constexpr int kThreads = 4, kPerThread = 250;
    std::promise<std::shared_ptr<WebSocketPeer>> accepted;
    server().setWebSocket("/ws", [&](std::shared_ptr<WebSocketPeer> peer, const HttpRequest&) {
        // The peer handed out here is used from the test's own threads below.
        accepted.set_value(std::move(peer));
        return WebSocketCallbacks{};
    });
    const auto port = start();
    WebSocketClient client(port);
    auto peerFuture = accepted.get_future();
    ASSERT_EQ(peerFuture.wait_for(kPatience), std::future_status::ready);
    const auto peer = peerFuture.get();

    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t)
        senders.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) peer->send(std::to_string(t) + ":" + std::to_string(i));
        });
    for (auto& sender : senders) sender.join();

    std::vector<int> next(kThreads, 0);
    // 4 × 250 = 1000 messages; threads may interleave, but each thread's numbers must arrive as 0,
    // 1, 2 and so on without gaps.
    for (int received = 0; received < kThreads * kPerThread; ++received) {
        const auto message = client.receive();
        ASSERT_TRUE(message);
        const auto colon = message->find(':');
        const int thread = std::stoi(message->substr(0, colon));
        // next[t] is the number expected from thread t, so a missing, repeated or garbled message
        // fails here.
        ASSERT_EQ(std::stoi(message->substr(colon + 1)), next.at(thread)) << "from thread " << thread;
        ++next[thread];
    }
    EXPECT_EQ(next, std::vector<int>(kThreads, kPerThread));
}

TEST_F(WebSocketTest, UpgradeNeedsItsPathAndAnOriginMatchingTheHost) {
    server().setWebSocket("/ws", [](auto, const HttpRequest&) { return WebSocketCallbacks{}; });
    const auto port = start();
    const std::string self = "http://127.0.0.1:" + std::to_string(port);

    const std::pair<std::string, unsigned> cases[] = {
        {"", 101}, {self, 101}, {"http://127.0.0.1:1", 403}, {"http://evil.example", 403}, {"null", 403},
    };
    for (const auto& [origin, status] : cases)
        EXPECT_EQ(get(port, "/ws", upgradeHeaders(origin)).result_int(), status) << origin;
    // An upgrade to a path with no WebSocket handler gets 404.
    EXPECT_EQ(get(port, "/other", upgradeHeaders()).result_int(), 404);
}

}  // namespace
}  // namespace corvane::framework::http
