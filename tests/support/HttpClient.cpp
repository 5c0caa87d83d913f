/*
 * Makes one HTTP request through libcurl's easy interface and gathers the reply. Two callbacks
 * fill the HttpReply: one appends body bytes, the other splits each header line into a lower-cased
 * name and a trimmed value. HttpReply::header then returns the first match. The request headers go
 * through a curl_slist owned by a unique_ptr, so it is freed after the transfer. The status is
 * read only when the transfer itself succeeded.
 */
#include "support/HttpClient.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace corvane::test {

namespace {

std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// libcurl calls this once per header line, the status line included. Lines without a colon are
// skipped, so "HTTP/1.1 200 OK" adds nothing, while "Content-Type: text/html\r\n" becomes
// ("content-type", "text/html"). Leading spaces and trailing CR/LF are cut from the value.
std::size_t appendHeader(char* data, std::size_t size, std::size_t count, void* out) {
    const std::string line(data, size * count);
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        value.erase(value.find_last_not_of("\r\n") + 1);
        static_cast<HeaderList*>(out)->emplace_back(std::move(name), std::move(value));
    }
    return size * count;
}

}  // namespace

// Linear search in arrival order, so a repeated header yields its first value.
std::string HttpReply::header(const std::string& lowerCaseName) const {
    for (const auto& [name, value] : headers) {
        if (name == lowerCaseName) return value;
    }
    return {};
}

HttpReply httpExchange(const std::string& method, const std::string& url, const std::string& body,
                       const HeaderList& headers) {
    HttpReply reply;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> list(nullptr, curl_slist_free_all);
    // curl_slist_append returns the new head of the list, so ownership is released for the call
    // and taken back on the result.
    for (const auto& [name, value] : headers)
        list.reset(curl_slist_append(list.release(), (name + ": " + value).c_str()));
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, method.c_str());
    // A POST always gets a body with an explicit size, even when the body is empty, so curl sends
    // a zero length. The size is passed because body.data() is given without relying on a
    // terminating NUL.
    if (!body.empty() || method == "POST") {
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, appendHeader);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &reply.headers);
    // A refused connection or the 20-second timeout leaves status at 0, and whatever body arrived
    // is kept.
    if (curl_easy_perform(curl.get()) == CURLE_OK)
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &reply.status);
    return reply;
}

}  // namespace corvane::test
