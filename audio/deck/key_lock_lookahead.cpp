#include "audio/deck/key_lock_lookahead.h"

#include "audio/deck/key_lock.h"
#include "platform/file_io.h"

#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace zol::keylock_lookahead {

namespace {

// More rates than a run ever meets (each device reopen at a new rate adds one at most).
constexpr size_t kSlots = 32;

struct Request {
    double rate = 0.0;
    std::string signature;
};

// Publication and the background worker. The slots are written once each, under the mutex, and
// read without it; everything else is guarded by the mutex and never touched by the audio thread.
struct Registry {
    std::array<std::atomic<const KeyLockLookahead*>, kSlots> slots{};
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<bool> background{false};
    std::wstring cacheFile;
    std::deque<Request> queue;
    bool busy = false;
    bool held = false;
    bool stopping = false;
    std::thread worker;

    // Ends the worker: a measurement under way is finished (it cannot be cut short), nothing
    // queued is started, and the thread is joined.
    void stop() {
        std::thread ending;
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
            ending = std::move(worker);
        }
        changed.notify_all();
        if (ending.joinable()) ending.join();
        std::lock_guard<std::mutex> lock(mutex);
        queue.clear();
        busy = false;
        changed.notify_all();
    }

    // The tables stay: a key lock destroyed after this may still point at one.
    ~Registry() { stop(); }
};

Registry& registry() {
    static Registry r;
    return r;
}

bool queued(const Registry& r, double rate) {
    for (const Request& q : r.queue)
        if (q.rate == rate) return true;
    return false;
}

// Caller holds the mutex. The first table of a rate wins; a full registry hands out an
// unpublished copy, which is never freed either.
const KeyLockLookahead* publishLocked(Registry& r, const KeyLockLookahead& table) {
    for (auto& slot : r.slots) {
        const KeyLockLookahead* t = slot.load(std::memory_order_acquire);
        if (t && t->rate == table.rate) return t;
        if (!t) {
            const auto* made = new KeyLockLookahead(table);
            slot.store(made, std::memory_order_release);
            return made;
        }
    }
    return new KeyLockLookahead(table);
}

bool sameSignatureAndRate(const CachedTable& c, double rate, const std::string& signature) {
    return c.table.rate == rate && c.signature == signature;
}

// Caller holds the mutex.
// The cache holds a few lines per sample rate; a longer file is not the cache.
constexpr size_t kCacheFileLimit = size_t(1) << 20;

bool publishFromCache(Registry& r, double rate, const std::string& signature) {
    std::string text;
    if (r.cacheFile.empty() || !platform::readWholeFile(r.cacheFile, text, nullptr, kCacheFileLimit)) return false;
    for (CachedTable& c : parseCache(text)) {
        if (!sameSignatureAndRate(c, rate, signature)) continue;
        c.table.latency = KeyLock::latencyFor(c.table);
        publishLocked(r, c.table);
        return true;
    }
    return false;
}

// Caller holds the mutex. Lines of other rates or stretchers stay in the file.
void writeCache(Registry& r, const CachedTable& made) {
    if (r.cacheFile.empty()) return;
    std::string text;
    std::vector<CachedTable> kept;
    if (platform::readWholeFile(r.cacheFile, text, nullptr, kCacheFileLimit)) {
        for (CachedTable& c : parseCache(text))
            if (c.table.rate != made.table.rate) kept.push_back(std::move(c));
    }
    kept.push_back(made);
    platform::writeFileAtomically(r.cacheFile, formatCache(kept));
}

void workerLoop() {
    Registry& r = registry();
    std::unique_lock<std::mutex> lock(r.mutex);
    for (;;) {
        // The queue stays as it is until this thread has ended, so the request taken here is
        // still its front when the measurement is done.
        r.changed.wait(lock, [&] { return r.stopping || (!r.queue.empty() && !r.held); });
        if (r.stopping) return;
        const Request q = r.queue.front();
        r.busy = true;
        lock.unlock();
        CachedTable made{q.signature, KeyLock::measureLookahead(q.rate)};
        lock.lock();
        publishLocked(r, made.table);
        writeCache(r, made);
        r.queue.pop_front();
        r.busy = false;
        r.changed.notify_all();
    }
}

bool readDouble(const std::string& token, double& value) {
    const char* first = token.data();
    const char* last = first + token.size();
    const auto [end, ec] = std::from_chars(first, last, value);
    return ec == std::errc() && end == last && std::isfinite(value);
}

void appendDouble(std::string& out, double v) {
    char buf[32];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    if (ec == std::errc()) out.append(buf, end);
}

} // namespace

const KeyLockLookahead* find(double rate) {
    for (const auto& slot : registry().slots) {
        const KeyLockLookahead* t = slot.load(std::memory_order_acquire);
        if (!t) return nullptr;
        if (t->rate == rate) return t;
    }
    return nullptr;
}

const KeyLockLookahead& measureNow(double rate) {
    if (const KeyLockLookahead* t = find(rate)) return *t;
    const KeyLockLookahead made = KeyLock::measureLookahead(rate);
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return *publishLocked(r, made);
}

void measureInBackground(const std::wstring& cacheFile) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.cacheFile = cacheFile;
    r.background.store(true);
}

void measureOnTheSpot() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.cacheFile.clear();
    r.background.store(false);
}

bool measuringInBackground() { return registry().background.load(); }

void request(double rate, const std::string& signature) {
    if (find(rate)) return;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (find(rate) || queued(r, rate) || r.stopping) return;
    if (publishFromCache(r, rate, signature)) return;
    r.queue.push_back({rate, signature});
    if (!r.worker.joinable()) r.worker = std::thread(workerLoop);
    r.changed.notify_all();
}

void waitUntilIdle() {
    Registry& r = registry();
    std::unique_lock<std::mutex> lock(r.mutex);
    r.changed.wait(lock, [&] { return r.stopping || (r.queue.empty() && !r.busy); });
}

void stopBackground() { registry().stop(); }

void holdBackgroundForTest(bool hold) {
    Registry& r = registry();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        r.held = hold;
    }
    r.changed.notify_all();
}

std::string formatCache(const std::vector<CachedTable>& tables) {
    std::string out;
    for (const CachedTable& c : tables) {
        out += c.signature;
        out += ' ';
        appendDouble(out, c.table.rate);
        for (double p : c.table.points) {
            out += ' ';
            appendDouble(out, p);
        }
        out += '\n';
    }
    return out;
}

std::vector<CachedTable> parseCache(const std::string& text) {
    std::vector<CachedTable> tables;
    size_t lineStart = 0;
    while (lineStart < text.size()) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos) lineEnd = text.size();
        std::vector<std::string> tokens;
        size_t i = lineStart;
        while (i < lineEnd) {
            while (i < lineEnd && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r')) ++i;
            const size_t start = i;
            while (i < lineEnd && text[i] != ' ' && text[i] != '\t' && text[i] != '\r') ++i;
            if (i > start) tokens.emplace_back(text, start, i - start);
        }
        lineStart = lineEnd + 1;
        // The signature, the rate and one value per point, nothing more.
        if (tokens.size() != size_t(2 + KeyLockLookahead::kPoints)) continue;
        CachedTable c;
        c.signature = tokens[0];
        bool good = readDouble(tokens[1], c.table.rate) && c.table.rate > 0.0;
        for (int k = 0; good && k < KeyLockLookahead::kPoints; ++k)
            good = readDouble(tokens[size_t(2 + k)], c.table.points[k]) && c.table.points[k] >= 0.0;
        bool repeated = false;
        for (const CachedTable& t : tables) repeated = repeated || t.table.rate == c.table.rate;
        if (good && !repeated) tables.push_back(std::move(c));
    }
    return tables;
}

} // namespace zol::keylock_lookahead
