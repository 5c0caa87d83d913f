#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/Config.hpp"

namespace corvane::notifications {

// One push to the devices of a rule's users.
struct PushMessage {
    std::vector<std::string> tokens;
    std::string title;
    std::string body;
    std::string idDashboard;
};

// The legacy interface's request body, members in the order the service's clients expect.
std::string legacyPushBody(const PushMessage& message, const std::string& imageUrl);

// The HTTP v1 request body for one device.
std::string v1PushBody(const PushMessage& message, const std::string& token, const std::string& imageUrl);

struct HttpAnswer {
    long status = 0;
    std::string body;
};

// A request that got no answer (connection, TLS, time-out).
class HttpTransportError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// POSTs the body over HTTP or HTTPS (TLS 1.2 or newer, the peer verified against caFile or the system's
// store) and reads the whole answer. Throws HttpTransportError when no answer came within the time-out.
HttpAnswer postHttp(const std::string& url, const std::vector<std::string>& headers, const std::string& body,
                    const std::string& caFile, int timeoutSeconds);

// Sends the push through the configured interface. Throws std::runtime_error with the service's status and
// answer when it refused a request, HttpTransportError when one got no answer.
void deliverPush(const PushMessage& message, const server::NotificationSettings& settings);

// The OAuth2 access token for the v1 interface, from a JWT signed with the service account's key; kept until
// shortly before it expires.
std::string serviceAccountAccessToken(const server::NotificationSettings& settings);

}  // namespace corvane::notifications
