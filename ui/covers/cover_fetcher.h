// The online cover search: a worker thread (below-normal priority) asks the iTunes and Deezer
// search services by artist and title, scores their candidates, downloads the best picture and
// stores it where the library's cover look-up reads first, never in the audio. It keeps a
// search cache ("busquedas.json" in the data folder's "caratulas") so the whole-collection
// search does not ask again. Public calls are thread-safe; the UI thread is the only caller.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zol::ui {

struct CoverRequest {
    std::wstring path;
    std::string artist;  // UTF-8, may be empty
    std::string title;
    bool force = false;  // asked for by the user
};

// status: 0 none, 1 queued, 2 running, 3 found and stored, 4 not found, 5 no connection,
// 6 the track already had a cover.
struct CoverResult {
    std::wstring path;
    int32_t status = 4;
    bool forced = false;
    std::string message;  // "iTunes", "Deezer", or the reason
};

// One remembered search: code 1 already had a cover, 2 found and stored, 3 not found; time in
// seconds since 1970 (UTC).
struct SearchCacheEntry {
    int32_t code = 0;
    int64_t time = 0;
};

struct CoverFetcherConfig {
    // Service base addresses (scheme and host, optionally a port), read once per fetcher.
    std::string itunesBase = "https://itunes.apple.com";
    std::string deezerBase = "https://api.deezer.com";
    // The search cache file; empty = "busquedas.json" in the data folder's "caratulas".
    std::wstring cacheFile;
    // Existing pictures (the library's findCoverArt) and where a download is stored
    // (coverCachePath); tests give their own.
    std::function<std::vector<uint8_t>(const std::wstring& path)> findExisting;
    std::function<std::wstring(const std::wstring& path)> storePath;
    // Seconds since 1970 for the search cache.
    std::function<int64_t()> wallSeconds;
    // Least time between two requests to the search services.
    int64_t spacingNs = 1300000000;
};

// Defaults, with ZOL_COVER_ITUNES_URL and ZOL_COVER_DEEZER_URL replacing the two addresses.
CoverFetcherConfig coverFetcherConfigFromEnvironment();

class CoverFetcher {
public:
    static constexpr size_t kMaxRequests = 600;
    static constexpr size_t kAnswerLimit = 2097152;
    static constexpr size_t kPictureLimit = 8388608;
    static constexpr int64_t kNotFoundMemorySeconds = 2591999;

    // The program's one fetcher, created on first use with the environment's configuration.
    static CoverFetcher& instance();

    explicit CoverFetcher(CoverFetcherConfig config);
    ~CoverFetcher();
    CoverFetcher(const CoverFetcher&) = delete;
    CoverFetcher& operator=(const CoverFetcher&) = delete;

    void request(const std::wstring& path, const std::string& artist, const std::string& title, bool force);
    int32_t status(const std::wstring& path) const;
    int pendingCount() const;
    void cancelPending();
    void clearOffline();
    std::vector<CoverResult> takeResults();
    bool searchedRecently(const std::wstring& path);
    void saveSearchCache();
    // Stops the worker, aborting a running transfer, and waits for it. Idempotent.
    void shutdown();

    // The key a path is remembered by: '/' as '\', every code unit lower-cased.
    static std::wstring searchKey(const std::wstring& path);
    // Tests: the cache file in use.
    std::wstring cacheFilePath() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace zol::ui
