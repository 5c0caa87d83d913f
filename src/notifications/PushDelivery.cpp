/*
 * Sends push notifications over HTTP through libcurl. deliverPush picks the interface. The legacy
 * one posts a single body with every device token and the server key. The v1 one posts one body
 * per token, with a bearer token from serviceAccountAccessToken. That token comes from
 * requestAccessToken, which signs a JWT with the service account's RSA key and exchanges it at the
 * account's token_uri. One process-wide cache, guarded by its mutex, keeps the token until shortly
 * before it expires. postHttp carries every request and keeps at most kAnswerLimit bytes of each
 * answer.
 */
#include "notifications/PushDelivery.hpp"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "framework/Base64.hpp"

namespace corvane::notifications {

namespace {

using ordered_json = nlohmann::ordered_json;

constexpr const char* kMessagingScope = "https://www.googleapis.com/auth/firebase.messaging";
// The lifetime written into the JWT's exp claim, and the one assumed when the token answer carries
// no expires_in.
constexpr std::chrono::seconds kTokenLifetime{3600};
// The cached token is renewed this long before it expires: a grant of 3600 s is renewed after 3480
// s.
constexpr std::chrono::seconds kTokenRenewalMargin{120};
constexpr std::size_t kAnswerLimit = 64 * 1024;  // what is kept of a service's answer

std::string dumped(const ordered_json& json) {
    // Writes compact output with non-ASCII as UTF-8, and replaces invalid UTF-8 with U+FFFD
    // instead of throwing.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::size_t keepAnswer(char* data, std::size_t size, std::size_t count, void* user) {
    auto& answer = *static_cast<std::string*>(user);
    const std::size_t n = size * count;
    // Appends only the room left under the limit but reports every byte as taken, because a
    // smaller return makes libcurl abort the transfer. With 65000 bytes kept, a 1000-byte chunk
    // adds 536.
    answer.append(data, std::min(n, kAnswerLimit - std::min(kAnswerLimit, answer.size())));
    return n;
}

// Base64url without padding, the form the JWT parts take.
std::string base64Url(std::string_view bytes) {
    std::string out = framework::base64Encode(bytes);
    while (!out.empty() && out.back() == '=') out.pop_back();
    for (char& c : out) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    return out;
}

std::string signRs256(const std::string& privateKeyPem, const std::string& data) {
    const std::unique_ptr<BIO, int (*)(BIO*)> bio(
        BIO_new_mem_buf(privateKeyPem.data(), static_cast<int>(privateKeyPem.size())), BIO_free);
    const std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(
        bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr, EVP_PKEY_free);
    if (!key) throw std::runtime_error("Chave da conta de serviço ilegível");
    const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::size_t length = 0;
    // The first EVP_DigestSign, with no output buffer, only reports the largest signature length.
    // The second writes the signature and sets its real length, which the resize keeps.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(data.data()),
                       data.size()) != 1) {
        throw std::runtime_error("Falha ao assinar o token da conta de serviço");
    }
    std::string signature(length, '\0');
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1) {
        throw std::runtime_error("Falha ao assinar o token da conta de serviço");
    }
    signature.resize(length);
    return signature;
}

// Holds one token for the whole process, tagged with the key file it came from; lock serialises
// lookups and renewals.
struct CachedToken {
    std::mutex lock;
    std::string keyFile;
    std::string token;
    std::chrono::steady_clock::time_point renewAt;
};

CachedToken& cachedToken() {
    // A function-local static, initialised once and thread-safely on first use.
    static CachedToken cache;
    return cache;
}

std::string requestAccessToken(const server::NotificationSettings& settings, std::chrono::seconds& lifetime) {
    std::ifstream file(settings.pushServiceAccountFile);
    if (!file)
        throw std::runtime_error("Conta de serviço não encontrada: " + settings.pushServiceAccountFile);
    // Malformed JSON or a missing token_uri, client_email or private_key member throws from
    // nlohmann.
    const auto account = nlohmann::json::parse(file);
    const std::string tokenUri = account.at("token_uri").get<std::string>();
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const ordered_json header = {{"alg", "RS256"}, {"typ", "JWT"}};
    const ordered_json claims = {{"iss", account.at("client_email")},
                                 {"scope", kMessagingScope},
                                 {"aud", tokenUri},
                                 {"iat", now},
                                 {"exp", now + kTokenLifetime.count()}};
    // The signed input is the two encoded parts joined by a dot; its signature becomes the third
    // part.
    const std::string unsigned_ = base64Url(header.dump()) + "." + base64Url(claims.dump());
    const std::string jwt =
        unsigned_ + "." + base64Url(signRs256(account.at("private_key").get<std::string>(), unsigned_));
    // The grant type is sent URL-encoded; the JWT needs no encoding, since base64url characters
    // and dots are safe in a form body.
    const HttpAnswer answer =
        postHttp(tokenUri, {"Content-Type: application/x-www-form-urlencoded"},
                 "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Ajwt-bearer&assertion=" + jwt,
                 settings.caFile, settings.pushTimeoutSeconds);
    if (answer.status / 100 != 2) {
        throw std::runtime_error("Token da conta de serviço recusado: HTTP " + std::to_string(answer.status) +
                                 " " + answer.body);
    }
    const auto granted = nlohmann::json::parse(answer.body);
    lifetime = std::chrono::seconds(granted.value("expires_in", kTokenLifetime.count()));
    return granted.at("access_token").get<std::string>();
}

void requireAccepted(const HttpAnswer& answer) {
    // Any 2xx status counts as accepted, 204 included.
    if (answer.status / 100 == 2) return;
    throw std::runtime_error("Erro ao enviar push: HTTP " + std::to_string(answer.status) + " " +
                             answer.body);
}

}  // namespace

std::string legacyPushBody(const PushMessage& message, const std::string& imageUrl) {
    ordered_json body;
    body["registration_ids"] = message.tokens;
    body["priority"] = "high";
    // image is sent even when the configured URL is empty.
    body["notification"] = {
        {"title", message.title}, {"body", message.body}, {"sound", "default"}, {"image", imageUrl}};
    body["data"] = {{"iddashboard", message.idDashboard}};
    return dumped(body);
}

std::string v1PushBody(const PushMessage& message, const std::string& token, const std::string& imageUrl) {
    ordered_json body;
    body["message"]["token"] = token;
    body["message"]["notification"] = {{"title", message.title}, {"body", message.body}, {"image", imageUrl}};
    body["message"]["data"] = {{"iddashboard", message.idDashboard}};
    body["message"]["android"] = {{"priority", "high"}, {"notification", {{"sound", "default"}}}};
    body["message"]["apns"]["payload"]["aps"]["sound"] = "default";
    return dumped(body);
}

HttpAnswer postHttp(const std::string& url, const std::vector<std::string>& headers, const std::string& body,
                    const std::string& caFile, int timeoutSeconds) {
    // The static makes curl_global_init run once per process, on the first call.
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)initialised;
    const std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) throw HttpTransportError("curl_easy_init falhou");
    curl_slist* list = nullptr;
    for (const auto& header : headers) list = curl_slist_append(list, header.c_str());
    const std::unique_ptr<curl_slist, void (*)(curl_slist*)> headerList(list, curl_slist_free_all);
    HttpAnswer answer;
    char detail[CURL_ERROR_SIZE] = "";

    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // Only http and https are allowed, and TLS 1.2 is the lowest version accepted.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    // Without caFile, libcurl uses its default CA store.
    if (!caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headerList.get());
    // libcurl reads the body in place, so it must outlive curl_easy_perform, which holds for a
    // parameter. The explicit size lets the body contain any bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, keepAnswer);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer.body);
    // The limit covers the whole transfer; in libcurl, 0 means no limit.
    curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(timeoutSeconds));
    // Keeps libcurl from using signals for time-outs, which matters when requests run on several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
    const CURLcode code = curl_easy_perform(c);
    // Only transport failures throw here; every HTTP status, error ones included, is returned for
    // the caller to judge.
    if (code != CURLE_OK) throw HttpTransportError(detail[0] ? detail : curl_easy_strerror(code));
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
    return answer;
}

std::string serviceAccountAccessToken(const server::NotificationSettings& settings) {
    auto& cache = cachedToken();
    std::lock_guard guard(cache.lock);
    const auto now = std::chrono::steady_clock::now();
    // A hit needs the same key file, a token and a time before renewAt; steady_clock keeps
    // wall-clock changes from moving that time.
    if (cache.keyFile == settings.pushServiceAccountFile && !cache.token.empty() && now < cache.renewAt) {
        return cache.token;
    }
    std::chrono::seconds lifetime{0};
    // The lock stays held during the HTTP request, so concurrent callers wait for one renewal
    // instead of each requesting a token. If the request throws, the cache keeps its old values
    // and the next call tries again.
    cache.token = requestAccessToken(settings, lifetime);
    cache.keyFile = settings.pushServiceAccountFile;
    // Floored at zero: a lifetime of 100 s gives renewAt = now, so the next call renews at once.
    cache.renewAt = now + std::max(std::chrono::seconds(0), lifetime - kTokenRenewalMargin);
    return cache.token;
}

void deliverPush(const PushMessage& message, const server::NotificationSettings& settings) {
    if (!settings.pushHttpV1) {
        requireAccepted(postHttp(
            settings.pushEndpoint,
            {"Content-Type: application/json", "Authorization: key=" + settings.pushServerKey},
            legacyPushBody(message, settings.pushImageUrl), settings.caFile, settings.pushTimeoutSeconds));
        return;
    }
    const std::string bearer = "Authorization: Bearer " + serviceAccountAccessToken(settings);
    // Requests go out in order, and the first one refused or unanswered throws, leaving the
    // remaining tokens unsent. An empty token list sends nothing but still fetches the token.
    for (const auto& token : message.tokens) {
        requireAccepted(postHttp(settings.pushEndpoint, {"Content-Type: application/json", bearer},
                                 v1PushBody(message, token, settings.pushImageUrl), settings.caFile,
                                 settings.pushTimeoutSeconds));
    }
}

}  // namespace corvane::notifications
