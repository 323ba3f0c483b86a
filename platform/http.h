// HTTP GET for the online cover search, over libcurl: one client per worker thread, https only
// with peer and host verification, plain http only to the loopback hosts the configuration
// names (tests run their own server). Proxy settings come from the environment. A client is
// used by one thread at a time; the abort flag may be set from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zol::platform {

struct HttpClientConfig {
    std::string userAgent = "DJBrumoQuintes/0.11.3";
    long connectTimeoutMs = 12000;      // name resolution and connection together
    long lowSpeedBytesPerSecond = 1;    // below this for lowSpeedSeconds the transfer ends
    long lowSpeedSeconds = 10;
    long maxRedirects = 3;
    std::vector<std::string> plainHttpHosts;  // loopback hosts reachable without TLS
    const std::atomic<bool>* abort = nullptr; // ends a running transfer when set
};

class HttpClient {
public:
    explicit HttpClient(HttpClientConfig config);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    bool valid() const;
    // Status code; 0 when nothing answered (or the scheme or host is refused, or TLS failed);
    // -1 when the body would exceed `limit` (checked while it arrives). The body is emptied first,
    // and again on 0 and -1.
    int get(const std::string& url, std::vector<uint8_t>& body, size_t limit);
    // True when the last get() never sent a request because its address was refused.
    bool lastRefused() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Scheme and host of an address, lower-cased; false when it has no "scheme://host".
bool splitUrl(const std::string& url, std::string& scheme, std::string& host);
bool isLoopbackHost(const std::string& host);

// Sets up the HTTP and TLS libraries once (also done by the first client). A caller that must
// stop its transfers before those libraries clean up at exit calls this first and registers
// its own exit step after it, so that step runs before theirs.
void httpGlobalInit();

} // namespace zol::platform

namespace zol {

// The cover search's GET: as HttpClient::get, 0 without a client.
int httpGet(platform::HttpClient* client, const std::string& url, std::vector<uint8_t>& body, size_t limit);

// Every byte except ASCII letters, digits and - . _ ~ as %XX (upper-case hex); a blank is %20.
std::string urlEncode(const std::string& text);

} // namespace zol
