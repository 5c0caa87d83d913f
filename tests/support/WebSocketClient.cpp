/*
 * Makes a blocking WebSocket client out of Beast's asynchronous calls: Impl owns an io_context and
 * the stream, each public method builds one coroutine, and Impl::run drives the io_context on the
 * calling thread until that coroutine finishes, rethrowing its exception. The constructor connects
 * and completes the handshake before send, receive or close can work on the same stream.
 */
#include "support/WebSocketClient.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <future>

namespace corvane::test {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// Bounds the TCP connect and, through the stream's timeout option, the handshake and idle waits,
// so a server that stops answering makes the pending call throw.
constexpr auto kPatience = std::chrono::seconds(10);

}  // namespace

struct WebSocketClient::Impl {
    net::io_context io;
    websocket::stream<beast::tcp_stream> ws{io};

    // Runs one coroutine to its end on the caller's thread. Stops as soon as it is done: the stream's idle
    // timer would keep io.run() going.
    template <class T>
    T run(net::awaitable<T> step) {
        auto result = net::co_spawn(io, std::move(step), net::use_future);
        // A previous run_one that ran out of work leaves the context stopped; without restart
        // every later call would return at once.
        io.restart();
        while (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready && io.run_one() > 0) {
        }
        return result.get();
    }

    net::awaitable<void> connect(std::uint16_t port, HeaderList headers, std::string path) {
        auto& stream = beast::get_lowest_layer(ws);
        stream.expires_after(kPatience);
        co_await stream.async_connect({net::ip::address_v4::loopback(), port}, net::use_awaitable);
        // The TCP deadline is lifted here because the WebSocket timeout option set next governs
        // the stream from the handshake on.
        stream.expires_never();
        ws.set_option(websocket::stream_base::timeout{kPatience, kPatience, false});
        // The headers are copied into the decorator, which adds them to the upgrade request when
        // the handshake is sent.
        ws.set_option(websocket::stream_base::decorator([headers](websocket::request_type& request) {
            for (const auto& [name, value] : headers) request.set(name, value);
        }));
        co_await ws.async_handshake("127.0.0.1:" + std::to_string(port), path, net::use_awaitable);
    }
    net::awaitable<void> write(std::string text) {
        co_await ws.async_write(net::buffer(text), net::use_awaitable);
    }
    net::awaitable<std::optional<std::string>> read() {
        beast::flat_buffer buffer;
        beast::error_code error;
        co_await ws.async_read(buffer, net::redirect_error(net::use_awaitable, error));
        // A close frame from the server ends the read with this error, which is reported as
        // nullopt; any other error throws.
        if (error == websocket::error::closed) co_return std::nullopt;
        if (error) throw boost::system::system_error(error);
        co_return beast::buffers_to_string(buffer.data());
    }
    net::awaitable<void> closeNormally() {
        beast::error_code ignored;
        co_await ws.async_close(websocket::close_code::normal,
                                net::redirect_error(net::use_awaitable, ignored));
    }
};

WebSocketClient::WebSocketClient(std::uint16_t port, const HeaderList& headers, const std::string& path)
    : impl_(std::make_unique<Impl>()) {
    impl_->run(impl_->connect(port, headers, path));
}

WebSocketClient::~WebSocketClient() = default;

void WebSocketClient::send(const std::string& text) {
    impl_->run(impl_->write(text));
}

std::optional<std::string> WebSocketClient::receive() {
    return impl_->run(impl_->read());
}

void WebSocketClient::close() {
    impl_->run(impl_->closeNormally());
}

}  // namespace corvane::test
