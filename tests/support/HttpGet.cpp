/*
 * Sends a minimal libcurl request that keeps only the status and the body. No request headers are
 * set, and a body is attached only when it is non-empty, so an empty POST goes out without one.
 * The status stays 0 when the transfer fails.
 */
#include "support/HttpGet.hpp"

#include <curl/curl.h>

#include <memory>

namespace corvane::test {

HttpAnswer httpRequest(const std::string& method, const std::string& url, const std::string& body) {
    HttpAnswer answer;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, method.c_str());
    // Without POSTFIELDSIZE, curl measures the body with strlen, so the body ends at its first NUL
    // byte.
    if (!body.empty()) curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer.body);
    curl_easy_setopt(
        curl.get(), CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
            static_cast<std::string*>(out)->append(data, size * count);
            return size * count;
        });
    if (curl_easy_perform(curl.get()) == CURLE_OK)
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &answer.status);
    return answer;
}

}  // namespace corvane::test
