#include "platform/background_writer.h"

#include "platform/file_io.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace zol::platform {

namespace {

class Writer {
public:
    ~Writer() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        if (thread.joinable()) thread.join();
    }

    void queue(const std::wstring& path, std::function<std::string()> build) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            pending[path] = std::move(build);
            ++queued;
            if (!thread.joinable()) thread = std::thread([this] { run(); });
        }
        wake.notify_all();
    }

    void flush() {
        std::unique_lock<std::mutex> lock(mutex);
        const uint64_t target = queued;
        done.wait(lock, [&] { return finished >= target || !thread.joinable(); });
    }

    bool failed(const std::wstring& path) {
        std::lock_guard<std::mutex> lock(mutex);
        const auto it = lastFailed.find(path);
        return it != lastFailed.end() && it->second;
    }

private:
    void run() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return stopping || !pending.empty(); });
            if (pending.empty()) return;  // stopping, and everything queued is written
            auto job = pending.extract(pending.begin());
            // Writes replaced while queued count as finished together with the one that won.
            const uint64_t covered = queued;
            lock.unlock();
            const std::wstring& path = job.key();
            std::string bytes = job.mapped()();
            bool ok = true;
            auto& last = lastWritten[path];  // only this thread touches lastWritten
            if (!last.has) {
                // The first write of a run: the file on disk may already say the same.
                std::string disk;
                if (readWholeFile(path, disk, nullptr, bytes.size())) last = {true, std::move(disk)};  // longer: not the same
            }
            if (!last.has || last.bytes != bytes) {
                ok = writeFileAtomically(path, bytes);
                if (ok) last = {true, std::move(bytes)};
                else last = {};
            }
            lock.lock();
            lastFailed[path] = !ok;
            if (pending.empty()) finished = covered;
            done.notify_all();
        }
    }

    struct Written {
        bool has = false;
        std::string bytes;
    };

    std::mutex mutex;
    std::condition_variable wake, done;
    std::map<std::wstring, std::function<std::string()>> pending;
    std::map<std::wstring, Written> lastWritten;
    std::map<std::wstring, bool> lastFailed;
    uint64_t queued = 0, finished = 0;
    bool stopping = false;
    std::thread thread;
};

Writer& writer() {
    // Destroyed at process exit, after main returns: whatever is still queued gets written.
    static Writer w;
    return w;
}

} // namespace

void writeFileInBackground(const std::wstring& path, std::string bytes) {
    auto shared = std::make_shared<std::string>(std::move(bytes));
    writer().queue(path, [shared] { return std::move(*shared); });
}

void writeFileInBackground(const std::wstring& path, std::function<std::string()> build) {
    writer().queue(path, std::move(build));
}

void flushBackgroundWrites() { writer().flush(); }

bool lastBackgroundWriteFailed(const std::wstring& path) { return writer().failed(path); }

} // namespace zol::platform
