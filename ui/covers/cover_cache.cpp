/*
 * Serves cover textures by track path without making the UI thread wait for a file or a decoder. A
 * first request records a loading entry and queues the path; the worker finds and decodes the
 * picture and queues a result; update(), called once per frame, turns results into textures and
 * trims the cache. The two queues, the stop flag and the generation are shared under one mutex,
 * while entries, the frame counter and the texture count belong to the UI thread alone. Results
 * that a clear() or forget() has overtaken are recognised by generation or by a missing entry and
 * dropped.
 */
#include "ui/covers/cover_cache.h"

#include "library/cover_art.h"
#include "library/cover_files.h"
#include "platform/image_decode.h"
#include "platform/thread_priority.h"
#include "ui/widgets/logo.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace zol::ui {

namespace {

// Process-wide, so the entry function may install them before the cache exists.
CoverTextureCallbacks gCallbacks;

constexpr size_t kMinDecodableBytes = 16;

} // namespace

// The sources are set before the worker starts and only read afterwards, so they need no lock.
struct CoverCache::Impl {
    CoverSources sources;
    std::unordered_map<std::wstring, CoverEntry> entries;  // UI thread only

    // Guards requests, results, stop and generation. The worker holds it only to take a path or
    // hand over a result, never while decoding.
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::wstring> requests;
    std::deque<DecodedCover> results;
    std::thread worker;
    bool stop = false;
    // Raised by clear(). The worker stamps each job with the value it saw, and update() drops
    // results whose stamp differs.
    uint64_t generation = 0;

    uint64_t frame = 0;         // UI thread only
    uint64_t textureCount = 0;  // UI thread only

    void run();
    // Leaves e.state as it is, so the caller must set a new state or erase the entry. Without a
    // release callback the count stays too, but the entry still loses its texture id.
    void releaseTexture(CoverEntry& e) {
        if (e.state == 1 && e.texture != ImTextureID_Invalid && gCallbacks.release) {
            gCallbacks.release(e.texture);
            if (textureCount > 0) --textureCount;
        }
        e.texture = ImTextureID_Invalid;
    }
};

CoverSources libraryCoverSources() {
    CoverSources s;
    s.findArt = [](const std::wstring& path, std::string* source) { return findCoverArt(path, source); };
    s.findLocal = [](const std::wstring& path, std::string* source) { return findLocalCover(path, source); };
    return s;
}

bool decodeCoverImage(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& pixels) {
    if (bytes.size() < kMinDecodableBytes) return false;
    return platform::decodeCoverSquare(bytes.data(), bytes.size(), pixels);
}

void CoverCache::Impl::run() {
    platform::lowerCurrentThreadPriority(platform::ThreadPriority::BelowNormal);
    while (true) {
        DecodedCover out;
        {
            std::unique_lock<std::mutex> lock(mutex);
            // Stop is tested before the queue, so a shutdown abandons waiting paths instead of
            // working through them.
            wake.wait(lock, [this] { return stop || !requests.empty(); });
            if (stop) return;
            // The newest request first: the covers on screen now before those scrolled past.
            out.path = std::move(requests.back());
            requests.pop_back();
            // Taken together with the path: if clear() raises the generation from 4 to 5 during
            // the decode, the result still says 4 and is dropped.
            out.generation = generation;
        }
        std::vector<uint8_t> bytes = sources.findArt ? sources.findArt(out.path, &out.source) : std::vector<uint8_t>{};
        // Format and size are kept even when decoding fails. update() uses the size to tell a path
        // with no picture at all from one whose picture could not be decoded.
        out.detail = bytes.empty() ? std::string() : imageFormatName(bytes);
        out.byteSize = bytes.size();
        if (!bytes.empty()) {
            out.decoded = decodeCoverImage(bytes, out.pixels);
            if (!out.decoded && sources.findLocal) {
                // An undecodable tag picture with a good image beside the track: show that one.
                std::string localSource;
                std::vector<uint8_t> local = sources.findLocal(out.path, &localSource);
                std::vector<uint8_t> px;
                // The fields are replaced only if the local image decodes. Otherwise the result
                // goes on describing the first picture, the one that failed.
                if (!local.empty() && decodeCoverImage(local, px)) {
                    out.decoded = true;
                    out.pixels = std::move(px);
                    out.source = localSource;
                    out.detail = imageFormatName(local);
                    out.byteSize = local.size();
                }
            }
        }
        if (!out.decoded) out.pixels.clear();
        std::lock_guard<std::mutex> lock(mutex);
        results.push_back(std::move(out));
    }
}

CoverCache& CoverCache::instance() {
    static CoverCache cache(libraryCoverSources());
    return cache;
}

void CoverCache::setTextureCallbacks(CoverTextureCallbacks callbacks) { gCallbacks = callbacks; }
CoverTextureCallbacks CoverCache::textureCallbacks() { return gCallbacks; }

CoverCache::CoverCache(CoverSources sources) : impl_(std::make_unique<Impl>()) {
    // Must precede the thread start below, because run() reads the sources without a lock.
    impl_->sources = std::move(sources);
    impl_->worker = std::thread([this] { impl_->run(); });
}

CoverCache::~CoverCache() { shutdown(); }

// May be called repeatedly, since a joined thread is no longer joinable. The flag is set under the
// mutex so that the worker cannot miss the wake-up between testing its condition and going to
// sleep.
void CoverCache::shutdown() {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->stop = true;
    }
    impl_->wake.notify_all();
    if (impl_->worker.joinable()) impl_->worker.join();
}

ImTextureID CoverCache::texture(const std::wstring& path) {
    if (path.empty() || gCallbacks.create == nullptr) return ImTextureID_Invalid;
    Impl& m = *impl_;
    // A known path is never queued again, whatever its state, so a missing or failed cover is not
    // looked up on every frame. It gets another try once its entry has been swept, forgotten or
    // cleared.
    if (auto it = m.entries.find(path); it != m.entries.end()) {
        it->second.lastUsedFrame = m.frame;
        return it->second.state == 1 ? it->second.texture : ImTextureID_Invalid;
    }
    CoverEntry e;
    e.lastUsedFrame = m.frame;
    m.entries.emplace(path, std::move(e));
    std::wstring dropped;
    {
        std::lock_guard<std::mutex> lock(m.mutex);
        m.requests.push_back(path);
        // The worker takes from the back, so the front holds the oldest wish. The 97th waiting
        // path pushes that one out, and its entry must go too or it would show as loading for
        // good.
        if (m.requests.size() > kMaxRequests) {
            dropped = std::move(m.requests.front());
            m.requests.pop_front();
        }
    }
    // Asked again the next time a view shows it.
    if (!dropped.empty()) m.entries.erase(dropped);
    m.wake.notify_one();
    return ImTextureID_Invalid;
}

// An unknown path is requested on the way and reported as loading. Reading a known one does not
// renew its last-used frame, so polling here alone does not protect it from eviction.
CoverInfo CoverCache::info(const std::wstring& path) {
    CoverInfo out;
    if (auto it = impl_->entries.find(path); it != impl_->entries.end()) {
        out.status = it->second.state + 1;
        out.source = it->second.source;
        out.detail = it->second.detail;
        out.byteSize = it->second.byteSize;
        return out;
    }
    texture(path);
    return out;
}

void CoverCache::forget(const std::wstring& path) {
    Impl& m = *impl_;
    auto it = m.entries.find(path);
    if (it == m.entries.end()) return;
    m.releaseTexture(it->second);
    m.entries.erase(it);
    // A finished result may already be waiting. It gets a generation that clear() does not reach
    // by counting, so it cannot fill an entry made anew for the same path.
    std::lock_guard<std::mutex> lock(m.mutex);
    for (DecodedCover& r : m.results)
        if (r.path == path) r.generation = std::numeric_limits<uint64_t>::max();
}

void CoverCache::clear() {
    Impl& m = *impl_;
    {
        std::lock_guard<std::mutex> lock(m.mutex);
        // Raising the generation and emptying both queues under one lock leaves only the job in
        // the worker's hands, and its stamp is now out of date.
        ++m.generation;
        m.requests.clear();
        m.results.clear();
    }
    if (gCallbacks.release)
        for (auto& [path, e] : m.entries)
            if (e.state == 1 && e.texture != ImTextureID_Invalid) gCallbacks.release(e.texture);
    m.entries.clear();
    m.textureCount = 0;
}

// Advances the frame, takes finished results, applies them, then trims entries and textures.
// Trimming comes last so that it counts the textures just made.
void CoverCache::update() {
    Impl& m = *impl_;
    // 1.
    ++m.frame;
    // 2.
    std::vector<DecodedCover> batch;
    uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(m.mutex);
        generation = m.generation;
        // At most 12 results are taken per call, which spreads texture creation over frames: 30
        // waiting results need three calls.
        while (!m.results.empty() && batch.size() < kResultsPerUpdate) {
            batch.push_back(std::move(m.results.front()));
            m.results.pop_front();
        }
    }
    // 3.
    for (DecodedCover& r : batch) {
        if (r.generation != generation) continue;
        auto it = m.entries.find(r.path);
        if (it == m.entries.end()) continue;
        CoverEntry& e = it->second;
        e.source = std::move(r.source);
        e.detail = std::move(r.detail);
        e.byteSize = r.byteSize;
        // A path forgotten while its decode ran and shown again at once may still hold a texture.
        m.releaseTexture(e);
        if (r.decoded && gCallbacks.create) {
            const ImTextureID id = gCallbacks.create(r.pixels.data(), platform::kCoverSide, platform::kCoverSide);
            if (id != ImTextureID_Invalid) {
                e.state = 1;
                e.texture = id;
                ++m.textureCount;
            } else {
                e.state = 3;
            }
        } else {
            // Zero bytes means no picture was found (2); bytes without a usable image mean failure
            // (3).
            e.state = e.byteSize == 0 ? 2 : 3;
        }
    }
    // 4. Sweep of long-unused answers without a texture.
    if (m.entries.size() > kSweepAbove) {
        for (auto it = m.entries.begin(); it != m.entries.end();) {
            const CoverEntry& e = it->second;
            // Loading entries are spared because their result still has to find them. The
            // subtraction cannot wrap, as lastUsedFrame is copied from a counter that only grows.
            if ((e.state == 2 || e.state == 3) && m.frame - e.lastUsedFrame > kSweepIdleFrames)
                it = m.entries.erase(it);
            else
                ++it;
        }
    }
    // 5. Texture eviction, least recently used first.
    if (m.textureCount > kEvictAbove && gCallbacks.release) {
        std::vector<std::pair<uint64_t, const std::wstring*>> candidates;
        for (const auto& [path, e] : m.entries)
            if (e.state == 1 && m.frame - e.lastUsedFrame > kEvictIdleFrames) candidates.emplace_back(e.lastUsedFrame, &path);
        // Equal ages are ordered by path, so the choice does not depend on the hash map's order.
        std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
            if (a.first != b.first) return a.first < b.first;
            return *a.second < *b.second;
        });
        std::vector<std::wstring> evict;
        // With 261 textures this picks up to 61 victims and stops at 200, or earlier if fewer have
        // been idle for more than 90 frames. Paths are copied because the candidates point at map
        // keys that the next loop destroys.
        for (size_t i = 0; i < candidates.size() && m.textureCount - evict.size() > kEvictTo; ++i)
            evict.push_back(*candidates[i].second);
        for (const std::wstring& p : evict) {
            auto it = m.entries.find(p);
            m.releaseTexture(it->second);
            m.entries.erase(it);
        }
    }
}

// The pointer stays valid until that entry is erased, which update(), forget() and clear() can all
// do, and texture() too when its queue overflows.
const CoverEntry* CoverCache::entry(const std::wstring& path) const {
    auto it = impl_->entries.find(path);
    return it == impl_->entries.end() ? nullptr : &it->second;
}
size_t CoverCache::entryCount() const { return impl_->entries.size(); }
uint64_t CoverCache::textureCount() const { return impl_->textureCount; }
uint64_t CoverCache::frame() const { return impl_->frame; }
std::vector<std::wstring> CoverCache::queuedPaths() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return {impl_->requests.begin(), impl_->requests.end()};
}
size_t CoverCache::waitingResults() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->results.size();
}

void drawCover(ImDrawList* dl, const std::wstring& path, ImVec2 pMin, ImVec2 pMax, float rounding, const char* title) {
    // Asking on every draw queues the first look-up and also keeps a visible cover from counting
    // as idle.
    const ImTextureID tex = CoverCache::instance().texture(path);
    if (tex != ImTextureID_Invalid) {
        dl->AddImageRounded(tex, pMin, pMax, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, rounding, 0);
        return;
    }
    drawCoverPlaceholder(dl, pMin, pMax, title, rounding);
}

} // namespace zol::ui
