#pragma once

#include <string>

namespace corvane::test {

struct HttpAnswer {
    long status = 0;
    std::string body;
};

// A plain HTTP request through libcurl; status 0 when nothing answered.
HttpAnswer httpRequest(const std::string& method, const std::string& url, const std::string& body = {});
inline HttpAnswer httpGet(const std::string& url) {
    return httpRequest("GET", url);
}

}  // namespace corvane::test
