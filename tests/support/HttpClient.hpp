#pragma once

#include <string>
#include <utility>
#include <vector>

namespace corvane::test {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpReply {
    long status = 0;  // 0 when nothing answered
    std::string body;
    HeaderList headers;  // names in lower case, in order

    std::string header(const std::string& lowerCaseName) const;  // the first; "" when absent
};

// One HTTP request through libcurl with the given request headers; redirects are not followed.
HttpReply httpExchange(const std::string& method, const std::string& url, const std::string& body = {},
                       const HeaderList& headers = {});

}  // namespace corvane::test
