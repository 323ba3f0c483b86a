#include "platform/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

namespace zol::platform {

namespace {

std::once_flag gCurlInit;

struct Transfer {
    std::vector<uint8_t>* body = nullptr;
    size_t limit = 0;
    bool overLimit = false;
    const std::atomic<bool>* abort = nullptr;
};

size_t writeBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (t->body->size() + n > t->limit) {
        t->overLimit = true;
        return 0;  // ends the transfer
    }
    t->body->insert(t->body->end(), reinterpret_cast<uint8_t*>(data), reinterpret_cast<uint8_t*>(data) + n);
    return n;
}

int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    return (t->abort && t->abort->load()) ? 1 : 0;
}

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

} // namespace

bool splitUrl(const std::string& url, std::string& scheme, std::string& host) {
    const size_t sep = url.find("://");
    if (sep == std::string::npos || sep == 0) return false;
    scheme = lower(url.substr(0, sep));
    size_t start = sep + 3;
    size_t end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (const size_t at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
    if (!authority.empty() && authority[0] == '[') {
        const size_t close = authority.find(']');
        if (close == std::string::npos) return false;
        host = lower(authority.substr(1, close - 1));
    } else {
        host = lower(authority.substr(0, authority.find(':')));
    }
    return !host.empty();
}

bool isLoopbackHost(const std::string& host) {
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

struct HttpClient::Impl {
    HttpClientConfig config;
    CURL* curl = nullptr;
    bool refused = false;
};

void httpGlobalInit() {
    std::call_once(gCurlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpClient::HttpClient(HttpClientConfig config) : impl_(std::make_unique<Impl>()) {
    httpGlobalInit();
    impl_->config = std::move(config);
    impl_->curl = curl_easy_init();
}

HttpClient::~HttpClient() {
    if (impl_->curl) curl_easy_cleanup(impl_->curl);
}

bool HttpClient::valid() const { return impl_->curl != nullptr; }
bool HttpClient::lastRefused() const { return impl_->refused; }

int HttpClient::get(const std::string& url, std::vector<uint8_t>& body, size_t limit) {
    body.clear();
    Impl& m = *impl_;
    m.refused = false;
    if (!m.curl) return 0;
    std::string scheme, host;
    if (!splitUrl(url, scheme, host)) {
        m.refused = true;
        return 0;
    }
    const auto& plain = m.config.plainHttpHosts;
    const bool plainAllowed =
        scheme == "http" && isLoopbackHost(host) && std::find(plain.begin(), plain.end(), host) != plain.end();
    if (scheme != "https" && !plainAllowed) {
        m.refused = true;
        return 0;
    }
    CURL* c = m.curl;
    curl_easy_reset(c);
    Transfer t;
    t.body = &body;
    t.limit = limit;
    t.abort = m.config.abort;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, plainAllowed ? "http,https" : "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, plainAllowed ? "http,https" : "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, m.config.maxRedirects);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, m.config.userAgent.c_str());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, m.config.connectTimeoutMs);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, m.config.lowSpeedBytesPerSecond);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, m.config.lowSpeedSeconds);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &writeBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    // Proxy: libcurl reads http_proxy, https_proxy and no_proxy from the environment itself; a
    // loopback host is always reached directly.
    if (isLoopbackHost(host)) curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    const CURLcode rc = curl_easy_perform(c);
    if (t.overLimit) {
        body.clear();
        return -1;
    }
    long code = 0;
    if (rc != CURLE_OK || curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK || code <= 0) {
        body.clear();
        return 0;
    }
    return int(code);
}

} // namespace zol::platform

namespace zol {

int httpGet(platform::HttpClient* client, const std::string& url, std::vector<uint8_t>& body, size_t limit) {
    body.clear();
    if (client == nullptr) return 0;
    return client->get(url, body, limit);
}

std::string urlEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~';
        if (plain) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

} // namespace zol
