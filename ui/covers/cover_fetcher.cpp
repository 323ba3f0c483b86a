/*
 * Searches two web services for the cover of a track that has none and stores the chosen picture
 * on disk. request() queues a path, one worker thread runs the search step by step, and the UI
 * collects outcomes through status() and takeResults(). Finished searches are remembered in a JSON
 * file, so that searchedRecently() can spare the services a repeat; saveSearchCache() writes it.
 * One mutex guards queue, statuses, results and search memory, and it is not held during network
 * or picture file work. Two atomic flags let other threads end a search early: cancel between
 * steps, stopping inside a transfer.
 */
#include "ui/covers/cover_fetcher.h"

#include "app/data_dir.h"
#include "app/paths.h"
#include "app/text.h"
#include "library/cover_art.h"
#include "platform/file_io.h"
#include "platform/http.h"
#include "platform/known_folders.h"
#include "platform/thread_priority.h"
#include "platform/utf8.h"

#include <cstdlib>
#include "ui/covers/cover_match.h"

#include "platform/json_read.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace zol::ui {

namespace {

// A view into the body, not a copy: it is valid only until the buffer is filled again.
std::string_view bodyText(const std::vector<uint8_t>& body) {
    return {reinterpret_cast<const char*>(body.data()), body.size()};
}

constexpr const char* kNoWords = "sin artista ni título";
constexpr const char* kNoMatch = "sin resultados parecidos";
constexpr const char* kNoService = "sin conexión con el servicio";

// Used for spacing requests, where a change of the system clock must not shorten or stretch the
// wait.
int64_t monotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Used for the times kept in the search file, which must still mean something in a later run.
int64_t systemSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Host of a configured base address when it is plain http to a loopback host.
void addPlainHost(const std::string& base, std::vector<std::string>& hosts) {
    // An https address or a remote host adds nothing, so plain http stays limited to a service on
    // this machine.
    std::string scheme, host;
    if (platform::splitUrl(base, scheme, host) && scheme == "http" && platform::isLoopbackHost(host))
        hosts.push_back(host);
}

// A string member read with the answer's defaults: missing reads as empty; another type throws.
std::string stringMember(const nlohmann::json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return {};
    // The exception ends the reading of the whole answer in search(), not just of this candidate.
    if (!it->is_string()) throw std::runtime_error("tipo");
    return it->get<std::string>();
}

// Missing and null members read as a shared empty value, so callers can loop or look further
// without a test. The static objects make it possible to return a reference in that case too.
const nlohmann::json& arrayOrObjectMember(const nlohmann::json& obj, const char* key, bool array) {
    static const nlohmann::json emptyArray = nlohmann::json::array();
    static const nlohmann::json emptyObject = nlohmann::json::object();
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return array ? emptyArray : emptyObject;
    if (array ? !it->is_array() : !it->is_object()) throw std::runtime_error("tipo");
    return *it;
}

// Keeps the best candidate across both services, since the same object is passed through the two
// answers in turn.
struct Scoring {
    std::string cleanTitle;
    std::string artist;
    double titleMin = 0.65;
    double artistMin = 0.5;
    double best = 0.0;
    std::string picture;
    std::string message;

    // Candidate in; true when it became the best.
    bool consider(const std::string& pic, const std::string& title, const std::string& candArtist, const char* service) {
        if (pic.empty()) return false;
        const double t = similarity(cleanTitle, title);
        double score = 0.0;
        if (!artist.empty()) {
            const double a = similarity(artist, candArtist);
            if (t < titleMin || a < artistMin) return false;
            // A title similarity of 0.9 and an artist similarity of 0.8 give 0.54 + 0.32 = 0.86,
            // enough to skip the second service.
            score = 0.6 * t + 0.4 * a;
        } else {
            if (t < titleMin) return false;
            // With no artist to compare, a fixed 0.24 stands in for that part. A title similarity
            // of 1.0 then gives 0.84, still below the 0.85 that would spare the second service.
            score = 0.6 * t + 0.24;
        }
        // On a tie the earlier candidate stays, so the first service and the upper places in its
        // list have precedence.
        if (score <= best) return false;
        best = score;
        picture = pic;
        message = service;
        return true;
    }
};

} // namespace

CoverFetcherConfig coverFetcherConfigFromEnvironment() {
    CoverFetcherConfig c;
    // A variable that is set but empty leaves the default address in place.
    if (auto v = platform::environmentValue("ZOL_COVER_ITUNES_URL"); v && !v->empty()) c.itunesBase = *v;
    if (auto v = platform::environmentValue("ZOL_COVER_DEEZER_URL"); v && !v->empty()) c.deezerBase = *v;
    return c;
}

// The config is fixed before the worker starts and is read without a lock. The search cache and
// its three flags are guarded by the mutex below, just like the queue.
struct CoverFetcher::Impl {
    CoverFetcherConfig config;
    std::unordered_map<std::wstring, SearchCacheEntry> searchCache;
    bool cacheLoaded = false;
    bool cacheDirty = false;
    bool cacheDamaged = false;  // the file was not read whole: kept as ".bak" before a save

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<CoverRequest> requests;
    std::unordered_map<std::wstring, int32_t> statuses;
    std::vector<CoverResult> results;
    std::thread worker;
    bool stop = false;
    // Atomic because search() tests it without the mutex. It stops further steps but does not
    // break off a running transfer; that is what the next flag is for.
    std::atomic<bool> cancel{false};
    std::atomic<bool> stopping{false};  // aborts a running transfer
    // Zero means no search request has been sent yet, so the first one does not wait.
    int64_t lastSearchAt = 0;
    int running = 0;

    void run();
    void search(const CoverRequest& req, CoverResult& res, platform::HttpClient*& client,
                std::unique_ptr<platform::HttpClient>& owner);
    void loadCacheLocked();
    std::wstring cacheFile() const {
        return config.cacheFile.empty() ? joinPath(joinPath(dataDir(), L"caratulas"), L"busquedas.json")
                                        : config.cacheFile;
    }
    // Waits out the spacing before a search request; false when the worker is told to stop.
    bool waitSpacing() {
        std::unique_lock<std::mutex> lock(mutex);
        while (!stop) {
            const int64_t now = monotonicNs();
            const int64_t due = lastSearchAt == 0 ? now : lastSearchAt + config.spacingNs;
            if (now >= due) {
                // The slot is claimed before the request goes out, so the spacing runs from start
                // to start and not from the end of a slow answer.
                lastSearchAt = now;
                return true;
            }
            // The wait releases the mutex and may end early, for example when a new request
            // arrives. The loop then works out the remaining time again, while a shutdown makes it
            // return false.
            wake.wait_for(lock, std::chrono::nanoseconds(due - now));
        }
        return false;
    }
};

// Maps spellings of one path to one key: C:/Music/A.mp3 and C:\music\a.mp3 share a search record.
// The statuses, in contrast, are kept under the path exactly as given.
std::wstring CoverFetcher::searchKey(const std::wstring& path) {
    std::wstring k = path;
    for (wchar_t& c : k)
        if (c == L'/') c = L'\\';
    return toLowerWide(k);
}

// One line per looked-up album; a longer file is not the cache.
constexpr size_t kCoverCacheFileLimit = size_t(16) << 20;

// The caller must hold the mutex. The file is read at most once, on first need.
void CoverFetcher::Impl::loadCacheLocked() {
    if (cacheLoaded) return;
    // Set before reading, so a missing or damaged file is not tried again on each call.
    cacheLoaded = true;
    std::string text;
    if (!platform::readWholeFile(cacheFile(), text, nullptr, kCoverCacheFileLimit)) return;
    const nlohmann::json root = platform::parseJson(text);
    if (root.is_discarded() || !root.is_object()) {
        cacheDamaged = true;
        return;
    }
    try {
        for (auto it = root.begin(); it != root.end(); ++it) {
            const nlohmann::json& v = it.value();
            // An entry of another shape is skipped, but a pair holding something other than
            // numbers ends the load as damaged. Entries read up to that point stay in use.
            if (!v.is_array() || v.size() != 2) continue;
            if (!v[0].is_number() || !v[1].is_number()) throw std::runtime_error("tipo");
            SearchCacheEntry e;
            e.code = int32_t(v[0].get<double>());
            e.time = int64_t(v[1].get<double>());
            searchCache[utf8ToWide(it.key())] = e;
        }
    } catch (...) {
        cacheDamaged = true;
    }
}

// Takes one request at a time, searches without the lock, then publishes status, memory and result
// together. The HTTP client lives on this thread's stack and serves all its searches.
void CoverFetcher::Impl::run() {
    platform::lowerCurrentThreadPriority(platform::ThreadPriority::BelowNormal);
    std::unique_ptr<platform::HttpClient> owner;
    platform::HttpClient* client = nullptr;
    while (true) {
        CoverRequest req;
        {
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait(lock, [this] { return stop || !requests.empty(); });
            if (stop) return;  // the client closes with `owner`
            req = std::move(requests.front());
            requests.pop_front();
            // Status and running count change under the lock that removed the request, so
            // pendingCount() does not drop to zero while the job changes hands.
            statuses[req.path] = 2;
            ++running;
        }
        CoverResult res;
        res.path = req.path;
        // Not found is the starting assumption: the early returns in search() that set no status
        // end up as 4.
        res.status = 4;
        res.forced = req.force;
        search(req, res, client, owner);
        // 11. Publish.
        std::lock_guard<std::mutex> lock(mutex);
        --running;
        statuses[res.path] = res.status;
        // Status 5, a failed connection or file write, is not remembered, so a later run can try
        // again. A cancelled search is left out as well, because its outcome says nothing about
        // the track.
        if (!cancel.load() && (res.status == 3 || res.status == 4 || res.status == 6)) {
            // The file has to be loaded before the new entry goes in; a later load would overwrite
            // it with the older record of the same key.
            loadCacheLocked();
            SearchCacheEntry e;
            // The file has its own codes: 3 (stored) becomes 2, 4 (not found) becomes 3, and 6
            // (already had a cover) becomes 1.
            e.code = res.status == 3 ? 2 : (res.status == 4 ? 3 : 1);
            e.time = config.wallSeconds ? config.wallSeconds() : systemSeconds();
            searchCache[CoverFetcher::searchKey(res.path)] = e;
            cacheDirty = true;
        }
        // Comes last because the result is moved away, and its path and status are still needed
        // above.
        results.push_back(std::move(res));
    }
}

// Fills in the status: 3 stored, 4 nothing suitable, 5 connection or disk trouble, 6 a cover was
// already there. The cheap checks run first, so no request is spent on a track that has a cover or
// no usable words.
void CoverFetcher::Impl::search(const CoverRequest& req, CoverResult& res, platform::HttpClient*& client,
                                std::unique_ptr<platform::HttpClient>& owner) {
    // 2. A cover of its own.
    const std::vector<uint8_t> existing = config.findExisting ? config.findExisting(req.path) : std::vector<uint8_t>{};
    if (!existing.empty()) {
        res.status = 6;
        return;
    }
    // 3. The client, once.
    if (!owner) {
        platform::HttpClientConfig hc;
        // Lets shutdown() break off a transfer in progress. The flag outlives the client, since
        // the worker is joined before Impl is destroyed.
        hc.abort = &stopping;
        addPlainHost(config.itunesBase, hc.plainHttpHosts);
        addPlainHost(config.deezerBase, hc.plainHttpHosts);
        owner = std::make_unique<platform::HttpClient>(hc);
        // The owner is kept even when it is not valid, so the setup is not repeated for each
        // request.
        client = owner->valid() ? owner.get() : nullptr;
    }
    // 4-5.
    Scoring sc;
    sc.cleanTitle = cleanTitleForSearch(req.title);
    sc.artist = req.artist;
    const std::string query = req.artist.empty() ? sc.cleanTitle : req.artist + " " + sc.cleanTitle;
    // Tests the normalised text, because a query of characters that normalisation removes would be
    // non-empty and still ask for nothing. The track ends as not found, with the reason as
    // message.
    if (normalizeForMatch(query).empty()) {
        res.message = kNoWords;
        return;
    }
    // 6.
    if (req.force) {
        // A search the user insists on accepts weaker matches. A title at 0.55 with an artist at
        // 0.4 passes only here, scoring 0.33 + 0.16 = 0.49.
        sc.titleMin = 0.5;
        sc.artistMin = 0.34;
    }
    // Separates services that answered without a match from services that could not be reached,
    // which decides between status 4 and 5 below.
    bool anyAnswer = false;
    std::vector<uint8_t> body;
    // 7. First service.
    if (!waitSpacing()) return;
    int code = httpGet(client, config.itunesBase + "/search?media=music&entity=song&limit=12&term=" + urlEncode(query),
                       body, kAnswerLimit);
    if (code != 0) anyAnswer = true;
    if (code == 200) {
        try {
            const nlohmann::json root = platform::parseJson(bodyText(body));
            if (!root.is_object()) throw std::runtime_error("tipo");
            for (const nlohmann::json& c : arrayOrObjectMember(root, "results", true)) {
                if (!c.is_object()) throw std::runtime_error("tipo");
                const std::string pic = largerArtwork(stringMember(c, "artworkUrl100"));
                if (pic.empty()) continue;
                sc.consider(pic, stringMember(c, "trackName"), stringMember(c, "artistName"), "iTunes");
            }
        } catch (...) {
            sc.best = 0.0;  // the second service is asked; its candidates replace what was taken here
        }
    }
    // 8-9. Second service.
    if (sc.best < 0.85 && !cancel.load()) {
        if (!waitSpacing()) return;
        std::string advanced = "track:\"" + sc.cleanTitle + "\"";
        // The artist term is put in front only when there is one; an empty quoted artist would be
        // part of the search otherwise.
        if (!req.artist.empty()) advanced = "artist:\"" + req.artist + "\" " + advanced;
        code = httpGet(client, config.deezerBase + "/search?limit=12&q=" + urlEncode(advanced), body, kAnswerLimit);
        if (code != 0) anyAnswer = true;
        if (code == 200) {
            try {
                const nlohmann::json root = platform::parseJson(bodyText(body));
                if (!root.is_object()) throw std::runtime_error("tipo");
                for (const nlohmann::json& c : arrayOrObjectMember(root, "data", true)) {
                    if (!c.is_object()) throw std::runtime_error("tipo");
                    const nlohmann::json& album = arrayOrObjectMember(c, "album", false);
                    std::string pic = stringMember(album, "cover_xl");
                    // The largest size is preferred, with the next one as fallback; a candidate
                    // without either is passed over.
                    if (pic.empty()) pic = stringMember(album, "cover_big");
                    if (pic.empty()) continue;
                    const nlohmann::json& artist = arrayOrObjectMember(c, "artist", false);
                    sc.consider(pic, stringMember(c, "title"), stringMember(artist, "name"), "Deezer");
                }
            } catch (...) {
            }
        }
    }
    if (sc.picture.empty() && sc.message.empty() && anyAnswer) sc.message = kNoMatch;
    res.message = sc.message;
    // 10. Outcome.
    if (sc.picture.empty()) {
        // No message means that neither service answered. Status 5 lets clearOffline() open the
        // track for another try, while an answered search without a match stays at 4.
        if (sc.message.empty()) {
            res.status = 5;
            res.message = kNoService;
        }
        return;
    }
    if (cancel.load()) return;  // chosen, but nothing is downloaded
    code = httpGet(client, sc.picture, body, kPictureLimit);
    if (code == 0) {
        // An address of another scheme (or plain http elsewhere) is refused without a request.
        if (client && client->lastRefused()) return;
        res.status = 5;
        return;
    }
    if (code != 200) return;
    const std::string format = imageFormatName(body);
    // A 200 answer may still carry an error page or a tiny dummy, so only a recognised JPEG or PNG
    // of more than 512 bytes is stored.
    if (body.size() <= 512 || (format != "JPEG" && format != "PNG")) return;
    const std::wstring target = config.storePath ? config.storePath(req.path) : coverCachePath(req.path);
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(platform::utf32ToUtf8(parentPath(target))), ec);
    // The picture is written beside its target and renamed at the end, so a reader does not meet a
    // half-written cover under the final name.
    const std::string tmpName = platform::utf32ToUtf8(target + L".tmp");
    std::FILE* f = std::fopen(tmpName.c_str(), "wb");
    if (!f) {
        res.status = 5;
        return;
    }
    const size_t written = std::fwrite(body.data(), 1, body.size(), f);
    // Buffered data may reach the disk only on closing, so a full disk can show up here even
    // though every write succeeded.
    const bool closed = std::fclose(f) == 0;
    if (written != body.size() || !closed) {
        std::remove(tmpName.c_str());
        res.status = 5;
        return;
    }
    if (!platform::renameFile(target + L".tmp", target)) {
        std::remove(tmpName.c_str());
        res.status = 5;
        return;
    }
    res.status = 3;
}

CoverFetcher& CoverFetcher::instance() {
    // Never destroyed. The program's shutdown stops its worker; where nothing did (a test's
    // exit), the exit step below does, and since it is registered after the HTTP and TLS
    // libraries' own, it runs before they clean up under a running transfer.
    static CoverFetcher* fetcher = [] {
        // Has to come before the fetcher is made, whose worker may soon create an HTTP client.
        platform::httpGlobalInit();
        auto* f = new CoverFetcher(coverFetcherConfigFromEnvironment());
        std::atexit([] { CoverFetcher::instance().shutdown(); });
        return f;
    }();
    return *fetcher;
}

CoverFetcher::CoverFetcher(CoverFetcherConfig config) : impl_(std::make_unique<Impl>()) {
    impl_->config = std::move(config);
    // Started last, when the config is in place, because the worker reads it without a lock.
    impl_->worker = std::thread([this] { impl_->run(); });
}

CoverFetcher::~CoverFetcher() { shutdown(); }

// Drops the queue, breaks off a running transfer and waits for the worker. Calling it again does
// no harm, as the thread is then no longer joinable.
void CoverFetcher::shutdown() {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->stop = true;
        impl_->requests.clear();
        impl_->cancel.store(true);
        impl_->stopping.store(true);
    }
    impl_->wake.notify_all();
    if (impl_->worker.joinable()) impl_->worker.join();
}

// A path is accepted when it is unknown or reset (0); while queued (1) or running (2) it is
// ignored even with force, so one path is not searched twice at once.
void CoverFetcher::request(const std::wstring& path, const std::string& artist, const std::string& title, bool force) {
    if (path.empty()) return;
    Impl& m = *impl_;
    {
        std::lock_guard<std::mutex> lock(m.mutex);
        if (m.stop) return;
        auto it = m.statuses.find(path);
        const int32_t st = it == m.statuses.end() ? 0 : it->second;
        if (st == 1 || st == 2) return;
        // A finished path, including one that failed with 5, is searched again only by force or
        // after clearOffline() has reset it.
        if (st >= 3 && !force) return;
        if (m.requests.size() >= kMaxRequests) return;
        // A new request lifts an earlier cancelPending(), otherwise its own search would stop
        // halfway.
        m.cancel.store(false);
        m.statuses[path] = 1;
        CoverRequest r{path, artist, title, force};
        // Forced requests jump the queue, since somebody is waiting for that one track.
        if (force)
            m.requests.push_front(std::move(r));
        else
            m.requests.push_back(std::move(r));
    }
    m.wake.notify_one();
}

int32_t CoverFetcher::status(const std::wstring& path) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    auto it = impl_->statuses.find(path);
    return it == impl_->statuses.end() ? 0 : it->second;
}

int CoverFetcher::pendingCount() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return int(impl_->requests.size()) + impl_->running;
}

// Queued paths return to 0 and can be requested again later. The search already running ends at
// its next test of the flag, and while the flag stands its outcome is not remembered.
void CoverFetcher::cancelPending() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    for (const CoverRequest& r : impl_->requests) impl_->statuses[r.path] = 0;
    impl_->requests.clear();
    impl_->cancel.store(true);
}

void CoverFetcher::clearOffline() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    for (auto& [path, st] : impl_->statuses)
        if (st == 5) st = 0;
    impl_->cancel.store(false);
}

// Swapping empties the shared list and hands it over in one step, so each result is delivered
// once.
std::vector<CoverResult> CoverFetcher::takeResults() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    std::vector<CoverResult> out;
    out.swap(impl_->results);
    return out;
}

// A track that got or already had a cover (2 or 1) counts as searched without a time limit. Not
// found (3) expires, because the services may have gained the album since; an unknown code counts
// as not searched.
bool CoverFetcher::searchedRecently(const std::wstring& path) {
    Impl& m = *impl_;
    std::lock_guard<std::mutex> lock(m.mutex);
    m.loadCacheLocked();
    auto it = m.searchCache.find(searchKey(path));
    if (it == m.searchCache.end()) return false;
    if (it->second.code == 3) {
        const int64_t now = m.config.wallSeconds ? m.config.wallSeconds() : systemSeconds();
        return now - it->second.time <= kNotFoundMemorySeconds;
    }
    return it->second.code == 1 || it->second.code == 2;
}

// Builds the text under the lock and writes the file after releasing it, so the worker is not held
// up by the disk.
void CoverFetcher::saveSearchCache() {
    Impl& m = *impl_;
    std::string text;
    bool keepDamaged = false;
    {
        std::lock_guard<std::mutex> lock(m.mutex);
        if (!m.cacheDirty) return;
        // Cleared while still locked, so an entry added during the file write sets it again and is
        // caught by the next save.
        m.cacheDirty = false;
        // Byte order of the UTF-8 names: std::map over std::string compares bytes.
        std::map<std::string, SearchCacheEntry> sorted;
        for (const auto& [key, e] : m.searchCache) sorted[wideToUtf8(key)] = e;
        nlohmann::ordered_json root = nlohmann::ordered_json::object();
        for (const auto& [name, e] : sorted) root[name] = {e.code, e.time};
        // Invalid UTF-8 in a path is replaced instead of making dump() throw, so one odd file name
        // cannot prevent the save.
        text = root.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        keepDamaged = m.cacheDamaged;
        m.cacheDamaged = false;
    }
    const std::wstring file = m.cacheFile();
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(platform::utf32ToUtf8(parentPath(file))), ec);
    // The copy must be made before the write below replaces the unreadable original, which may
    // hold entries that the load did not reach.
    if (keepDamaged) {
        platform::keepCopyBeside(file, L".bak");
    }
    platform::writeFileAtomically(file, text);
}

std::wstring CoverFetcher::cacheFilePath() const { return impl_->cacheFile(); }

} // namespace zol::ui
