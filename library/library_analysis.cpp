// The background analysis worker (tempo and key of tracks that lack them, lowest priority, one
// track at a time) and the tag check (genre and rating read once, tag keys over detected keys).
// Results are stored read-modify-write so edits made meanwhile survive.
#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_set>

#include "analysis/key_detect.h"
#include "analysis/tempo_detect.h"
#include "analysis/track_decoder.h"
#include "library/library.h"
#include "library/tags.h"
#include "platform/thread_priority.h"

namespace zol {

void Library::queueAnalysis(double lo, double hi) {
    std::lock_guard<std::mutex> alk(analysisMutex);
    minBpm = lo;
    maxBpm = hi;
    analysisCancel = 0;
    {
        std::lock_guard<std::recursive_mutex> lk(mutex);
        // This runs on the UI thread under both locks, so the duplicate test is one hash look-up
        // per track, never a walk of the queue: queueing tens of thousands of tracks must not
        // stall a frame. Records have distinct paths, so only what was queued before can repeat.
        std::unordered_set<std::wstring_view> queued;
        queued.reserve(analysisQueue.size());
        for (const std::wstring& p : analysisQueue) queued.insert(p);
        for (const LibraryTrack& t : tracks) {
            if (t.missing || (t.analyzed && t.keyAnalyzed)) continue;
            if (!queued.empty() && queued.count(t.path)) continue;
            analysisQueue.push_back(t.path);
        }
    }
    analysisPending = int32_t(analysisQueue.size());
    analysisCv.notify_all();
}

void Library::analysisThread() {
    platform::lowerCurrentThreadPriority(platform::ThreadPriority::Lowest);
    for (;;) {
        std::wstring path;
        double lo, hi;
        {
            std::unique_lock<std::mutex> lk(analysisMutex);
            analysisCv.wait(lk, [&] { return stopping.load() || !analysisQueue.empty(); });
            if (stopping) break;
            path = std::move(analysisQueue.front());
            analysisQueue.pop_front();
            lo = minBpm;
            hi = maxBpm;
            analysisCancel = 0;
            analysisBusy = true;
        }
        std::string error;
        TrackPtr track = decodeTrackFile(path, error, nullptr, &analysisCancel);
        TrackAnalysis a;
        const bool inLibrary = getAnalysis(path, a);
        if (!track) {
            // A file that cannot be opened may sit on a drive that is away for now: it stays
            // queued for a later run. One that opens but cannot be decoded never will decode.
            if (!analysisCancel && inLibrary && error != kDecodeNotFoundText) {
                a.analyzed = true;
                a.keyAnalyzed = true;
                setAnalysis(path, a);
            }
        } else if (inLibrary && !(a.analyzed && a.keyAnalyzed)) {
            BeatInfo beat;
            int32_t key = -1;
            const bool needTempo = !a.analyzed, needKey = !a.keyAnalyzed;
            if (needTempo)
                beat = detectTempo(track->samples.data(), track->frameCount, track->sampleRate, lo, hi, &analysisCancel);
            if (needKey && !analysisCancel) {
                // The bar grid helps the key find where phrases start: the fresh one, or the
                // one the library already holds.
                const double gridBpm = needTempo ? beat.bpm : (a.analyzed ? a.bpm : 0.0);
                const double gridFirst = needTempo ? beat.firstBeat : a.anchor;
                key = detectKey(track->samples.data(), track->frameCount, track->sampleRate, &analysisCancel,
                                gridBpm, gridFirst).key;
            }
            if (!analysisCancel) {
                TrackAnalysis now;
                if (getAnalysis(path, now)) {
                    if (!now.analyzed) {
                        now.analyzed = true;
                        now.analysisVersion = 6;
                        now.bpm = std::isfinite(beat.bpm) ? beat.bpm : 0.0;
                        now.anchor = std::isfinite(beat.firstBeat) ? beat.firstBeat : 0.0;
                        now.cueMark = 0; // the grid is new
                    }
                    if (!now.keyAnalyzed) {
                        now.key = key;
                        now.keyAnalyzed = true;
                        now.keySource = 2;
                    }
                    now.duration = track->sampleRate ? double(track->frameCount) / double(track->sampleRate) : 0.0;
                    setAnalysis(path, now);
                }
            }
        }
        int32_t p = analysisPending.load();
        while (p > 0 && !analysisPending.compare_exchange_weak(p, p - 1)) {}
        track.reset();
        analysisBusy = false;
    }
}

void Library::checkTagKeys(bool includeDetected) {
    if (tagCheckWorker.joinable()) {
        if (tagCheckRemaining > 0) return;
        tagCheckWorker.join();
    }
    std::vector<std::wstring> list;
    {
        std::lock_guard<std::recursive_mutex> lk(mutex);
        for (const LibraryTrack& t : tracks) {
            if (t.missing) continue;
            bool keyCheck = t.keyAnalyzed && (t.keySource == 1 || (includeDetected && t.keySource == 2));
            if (!t.tagsRead || keyCheck) list.push_back(t.path);
        }
    }
    if (list.empty()) return;
    tagCheckRemaining = int32_t(list.size());
    tagCheckWorker = std::thread(&Library::tagCheckThread, this, std::move(list));
}

void Library::tagCheckThread(std::vector<std::wstring> paths) {
    platform::lowerCurrentThreadPriority(platform::ThreadPriority::Lowest);
    for (const std::wstring& path : paths) {
        if (stopping) break;
        TrackTags tags = readTags(path);
        std::lock_guard<std::recursive_mutex> lk(mutex);
        if (LibraryTrack* t = find(path)) {
            if (!t->tagsRead) {
                if (t->genre.empty()) t->genre = tags.genre;
                if (t->rating == 0) t->rating = std::clamp(tags.rating, 0, 5);
                t->tagsRead = true;
                t->refreshSearchText();
                markChanged(path);
            }
            if (t->keyAnalyzed && (t->keySource == 1 || t->keySource == 2)) {
                if (tags.key < 0 || !useTagKeys) {
                    if (t->keySource == 1) {
                        t->keySource = 2;
                        markChanged(path);
                    }
                } else {
                    t->key = tags.key;
                    t->keySource = 3;
                    markChanged(path);
                }
            }
        }
        tagCheckRemaining.fetch_sub(1);
    }
    tagCheckRemaining = 0;
}

} // namespace zol
