#include "framework/Channel.hpp"

#include <mutex>
#include <unordered_map>
#include <utility>

#include "framework/SessionRegistry.hpp"
#include "framework/UrlQuery.hpp"

namespace corvane::framework {

namespace {

// Sent to a socket whose session was taken over: the page starts a session of its own.
const std::string kRestart = Json{
    {"seq", 0},
    {"reset", true},
    {"ops", {{{"op", "end"}, {"message", ""}, {"timeout", true}}}},
    {"js", Json::array()}}.dump();

// Out of band: the session's queue is busy with the very statement this message asks to stop.
const std::string kInterrupt = R"({"t":"interrupt"})";

std::string textMember(const Json& message, const char* key) {
    auto it = message.find(key);
    return it != message.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Session::Sink sinkFor(std::shared_ptr<http::WebSocketPeer> peer) {
    return [peer = std::move(peer)](std::string message) { peer->send(std::move(message)); };
}

}  // namespace

// One WebSocket connection; its callbacks run one at a time on an I/O thread.
struct Channel::Link {
    std::shared_ptr<http::WebSocketPeer> peer;
    std::string remoteAddress;
    std::string userAgent;
    std::shared_ptr<Session> session;  // set by the hello
};

// The socket each session is connected to.
struct Channel::Peers {
    std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<http::WebSocketPeer>> bySession;

    void attach(const Session& session, const std::shared_ptr<http::WebSocketPeer>& peer) {
        std::shared_ptr<http::WebSocketPeer> previous;
        {
            std::lock_guard lock(mutex);
            previous = std::exchange(bySession[session.id()], peer);
        }
        if (previous && previous != peer) {
            previous->send(kRestart);
            previous->close();
        }
        if (session.ended()) ended(session);  // it ended before it was attached
    }

    // The socket closed: the session waits for the browser to come back, unless another socket took it.
    void detach(Session& session, const http::WebSocketPeer& peer) {
        {
            std::lock_guard lock(mutex);
            auto it = bySession.find(session.id());
            if (it == bySession.end() || it->second.get() != &peer) return;
            bySession.erase(it);
        }
        session.disconnect();
    }

    void ended(const Session& session) {
        std::shared_ptr<http::WebSocketPeer> peer;
        {
            std::lock_guard lock(mutex);
            auto it = bySession.find(session.id());
            if (it == bySession.end()) return;
            peer = std::move(it->second);
            bySession.erase(it);
        }
        peer->close();  // after the end message, already queued
    }
};

Channel::Channel(SessionRegistry& sessions) : sessions_(sessions), peers_(std::make_shared<Peers>()) {
    sessions_.setEndObserver([peers = std::weak_ptr<Peers>(peers_)](Session& session) {
        if (auto live = peers.lock()) live->ended(session);
    });
}

void Channel::install(http::HttpServer& server, std::string path) {
    server.setWebSocket(std::move(path),
                        [this](std::shared_ptr<http::WebSocketPeer> peer, const auto& upgrade) {
                            return accept(std::move(peer), upgrade);
                        });
}

http::WebSocketCallbacks Channel::accept(std::shared_ptr<http::WebSocketPeer> peer,
                                         const http::HttpRequest& upgrade) {
    auto link = std::make_shared<Link>();
    link->peer = std::move(peer);
    link->remoteAddress = upgrade.remoteAddress;
    link->userAgent = upgrade.header("User-Agent");
    return {.onMessage =
                [this, link](std::string text) {
                    if (link->session && text == kInterrupt)
                        link->session->interrupt();
                    else if (link->session)
                        link->session->receive(std::move(text));
                    else
                        hello(*link, text);
                },
            .onClose =
                [peers = peers_, link] {
                    if (link->session) peers->detach(*link->session, *link->peer);
                },
            .backlog = [link] { return link->session ? link->session->backlog() : std::size_t{0}; }};
}

// The start URL may carry a password: it is decoded into the session and never logged.
void Channel::hello(Link& link, const std::string& text) {
    const Json message = parseUntrusted(text);
    if (!message.is_object() || textMember(message, "t") != "hello") return link.peer->close();
    std::shared_ptr<Session> session = sessions_.find(textMember(message, "sid"));
    if (session) {
        peers_->attach(*session, link.peer);
        session->connect(sinkFor(link.peer));
    } else {
        SessionInfo info;
        info.remoteAddress = link.remoteAddress;
        info.userAgent = link.userAgent.empty() ? textMember(message, "ua") : link.userAgent;
        info.phone = isPhone(info.userAgent);
        info.startParams = decodeQuery(textMember(message, "url"));
        session = sessions_.create(std::move(info), sinkFor(link.peer));
        // Too many sessions nobody logged into: the page retries, slower each time, as after any drop.
        if (!session) return link.peer->close();
        peers_->attach(*session, link.peer);
    }
    link.session = std::move(session);
}

bool Channel::isPhone(std::string_view userAgent) {
    for (std::string_view marker : {"Mobi", "Android", "iPhone", "iPad"}) {
        if (userAgent.find(marker) != std::string_view::npos) return true;
    }
    return false;
}

}  // namespace corvane::framework
