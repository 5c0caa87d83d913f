#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "framework/Session.hpp"
#include "framework/http/HttpServer.hpp"

namespace corvane::framework {

class SessionRegistry;

// The browser's side of a session: the WebSocket at /ws. The first message of a connection is the hello;
// it starts a new session or resumes the one it names (an unknown or ended id starts a new one, and the
// browser, seeing another "sid" in the reset batch, restarts; past the registry's anonymous caps the socket
// is closed instead). Every later message goes to the session's
// queue. A dropped socket leaves the session waiting for the browser to come back until its timeout (an
// anonymous one: its grace); a session that ends closes its socket after the end message.
//
// The HTTP server must stop before the channel and the registry go.
//
// One socket per session: a hello that resumes a session still connected elsewhere (a duplicated tab)
// takes it over, and the older socket is told to restart with a session of its own.
class Channel {
  public:
    explicit Channel(SessionRegistry& sessions);
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    void install(http::HttpServer& server, std::string path = "/ws");
    http::WebSocketCallbacks accept(std::shared_ptr<http::WebSocketPeer> peer,
                                    const http::HttpRequest& upgrade);

    // "Mobi", "Android", "iPhone" or "iPad" in the user agent.
    static bool isPhone(std::string_view userAgent);

  private:
    struct Link;
    struct Peers;
    void hello(Link& link, const std::string& text);

    SessionRegistry& sessions_;
    // Shared with the registry's end hook, which may outlive the channel.
    std::shared_ptr<Peers> peers_;
};

}  // namespace corvane::framework
