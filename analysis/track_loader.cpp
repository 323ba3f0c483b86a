/*
 * Runs track loads for two decks on one background thread. request queues a job, and run takes the
 * jobs in order and passes each to loadOne, which decodes the file, builds the waveform, settles
 * the grid and then finds the key; takeResult hands finished results back. The mutex guards both
 * queues, while per-deck atomics carry cancel, progress and loading between threads. request and
 * the destructor raise a cancel flag, and run clears it under the mutex when that deck's next job
 * starts.
 */
#include "analysis/track_loader.h"

#include "analysis/key_detect.h"
#include "analysis/track_decoder.h"
#include "analysis/waveform.h"
#include "library/tags.h"

#include <new>
#include <utility>

namespace zol {

TrackLoader::TrackLoader() {
    for (int d = 0; d < 2; ++d) {
        cancel[d].store(0);
        progress[d].store(0.0f);
        loading[d].store(0);
    }
    // Started last and in the body: thread is declared before the mutex, the queues and the
    // atomics, so launching it from the initialiser list would let run use members not yet
    // constructed.
    thread = std::thread(&TrackLoader::run, this);
}

TrackLoader::~TrackLoader() {
    {
        // Under the mutex, so the wake-up cannot fall between the thread's test of `stop` and
        // its wait.
        std::lock_guard<std::mutex> lock(mutex);
        // run tests stop before it clears a cancel flag, both under this mutex, so the flags
        // raised here stay raised.
        stop.exchange(1);
        cancel[1].exchange(1);
        cancel[0].exchange(1);
        wake.notify_all();
    }
    if (thread.joinable()) thread.join();
}

int32_t TrackLoader::request(LoadRequest req) {
    std::lock_guard<std::mutex> lock(mutex);
    const int32_t seq = nextSeq++;
    req.seq = seq;
    const int32_t d = req.deck & 1;
    // Keeps at most one waiting request per deck. With A as 1 and B as 2 waiting, a new request
    // for A leaves 2, 3: it joins at the back.
    for (auto it = requests.begin(); it != requests.end();) {
        if ((it->deck & 1) == d) it = requests.erase(it);
        else ++it;
    }
    // loading also covers a request that was only waiting; the flag raised then is cleared when
    // run picks up the new one.
    if (loading[d].load()) cancel[d].exchange(1);
    loading[d].exchange(1);
    progress[d].exchange(0.0f);
    requests.push_back(std::move(req));
    wake.notify_all();
    return seq;
}

bool TrackLoader::takeResult(LoadResult& out) {
    std::lock_guard<std::mutex> lock(mutex);
    if (results.empty()) return false;
    out = std::move(results.front());
    results.pop_front();
    return true;
}

void TrackLoader::run() {
    for (;;) {
        LoadRequest req;
        int32_t d = 0;
        {
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait(lock, [this] { return stop.load() != 0 || !requests.empty(); });
            if (stop.load()) return;
            req = std::move(requests.front());
            requests.pop_front();
            d = req.deck & 1;
            cancel[d].exchange(0);
        }

        LoadResult result;
        try {
            // Runs without the mutex, so request and takeResult need not wait for a decode.
            result = loadOne(req, d);
        } catch (const std::bad_alloc&) {
            // The analysis stages allocate too; running out of memory there fails this one load
            // instead of ending the loader thread (and the program) with it.
            result = LoadResult{};
            result.deck = d;
            result.seq = req.seq;
            result.error = kDecodeNoMemoryText;
        }

        std::lock_guard<std::mutex> lock(mutex);
        bool superseded = false;
        for (const LoadRequest& waiting : requests) {
            if ((waiting.deck & 1) == d) {
                superseded = true;
                break;
            }
        }
        if (superseded) continue;  // the result (and its track) goes; the deck stays loading
        // Both steps share one lock: a caller that sees loading drop to 0 and then calls
        // takeResult waits for the mutex and finds the result queued.
        loading[d].exchange(0);
        results.push_back(std::move(result));
    }
}

LoadResult TrackLoader::loadOne(LoadRequest& req, int32_t d) {
    LoadResult result;
    result.deck = d;
    result.seq = req.seq;

    std::string error;
    TrackPtr track = decodeTrackFile(req.path, error, &progress[d], &cancel[d]);
    if (!track) {
        result.error = std::move(error);
        return result;
    }

    track->title = std::move(req.title);
    track->artist = std::move(req.artist);
    track->bpm = req.bpm;
    track->firstBeat = req.firstBeat;
    track->gridKnown = req.gridKnown;
    track->duration = req.duration;
    track->cue = req.cue;
    track->hotCues = req.hotCues;
    track->key = req.key;
    track->keyKnown = req.keyKnown;
    track->gridSource = req.gridSource;
    track->keySource = req.keySource;
    track->importedCueMask = req.importedCueMask;
    track->hotCueLabels = std::move(req.hotCueLabels);

    computeWaveformOverview(track->samples.data(), track->frameCount, track->sampleRate, track->waveform,
                            track->waveformScale);
    track->duration = track->sampleRate ? static_cast<double>(track->frameCount) / track->sampleRate : 0.0;

    GridSettleOptions options;
    options.minBpm = req.minBpm;
    options.maxBpm = req.maxBpm;
    options.useVdjGrid = req.useVdjGrid != 0;
    // Must precede the key step, which passes the track's bpm and firstBeat to detectKey, with 0.0
    // as bpm while the grid is unknown.
    if (settleGrid(*track, req.path, options, gridLookup, &cancel[d])) result.analysisChanged = 1;

    if (track->keyKnown == 0 && cancel[d].load() == 0) {
        const TrackTags tags = readTags(req.path);
        if (tags.key >= 0) {
            track->key = tags.key;
            track->keyKnown = 1;
            track->keySource = KeyFromTag;
            result.analysisChanged = 1;
        } else {
            const KeyEstimate estimate =
                detectKey(track->samples.data(), track->frameCount, track->sampleRate, &cancel[d],
                          track->gridKnown ? track->bpm : 0.0, track->firstBeat);
            // The estimate of a cancelled detection is dropped, so keyKnown stays 0.
            if (cancel[d].load() == 0) {
                track->key = estimate.key;
                track->keyKnown = 1;
                track->keySource = KeyAnalysed;
                result.analysisChanged = 1;
            }
        }
    }

    if (cancel[d].load() != 0) {
        result.error = kDecodeCancelledText;
        return result;  // the track is released here
    }
    result.track = std::move(track);
    return result;
}

} // namespace zol
