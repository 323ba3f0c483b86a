// The deck track loader: one background thread that decodes, summarises and analyses the files
// requested for decks A and B, one job at a time; a newer request for a deck supersedes what that
// deck was waiting for or loading. The UI thread calls request() and takeResult() and reads
// `loading` and `progress`; everything else runs on the loader thread.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "analysis/grid_settle.h"
#include "analysis/track.h"

namespace zol {

// What the caller already knows about the file. Large (eleven strings): moved, never copied.
struct LoadRequest {
    LoadRequest() = default;
    LoadRequest(LoadRequest&&) = default;
    LoadRequest& operator=(LoadRequest&&) = default;
    LoadRequest(const LoadRequest&) = delete;
    LoadRequest& operator=(const LoadRequest&) = delete;

    int32_t deck = 0;  // 0 = A, 1 = B; only the lowest bit is used
    int32_t seq = 0;   // written by TrackLoader::request
    std::wstring path;
    double bpm = 0.0;
    double firstBeat = 0.0;
    uint8_t gridKnown = 0;
    double duration = 0.0;  // recomputed by the loader
    double cue = 0.0;
    std::array<double, 8> hotCues{-1.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0};
    int32_t key = -1;
    uint8_t keyKnown = 0;
    int32_t gridSource = GridNone;
    int32_t keySource = KeyNone;
    uint8_t importedCueMask = 0;
    std::array<std::string, 8> hotCueLabels;
    std::string title;
    std::string artist;
    double minBpm = 70.0;   // the setting "minBpm"
    double maxBpm = 180.0;  // the setting "maxBpm"
    uint8_t useVdjGrid = 1; // the setting "useVdjGrid"
};

struct LoadResult {
    int32_t deck = 0;
    int32_t seq = 0;
    TrackPtr track;          // empty on failure or cancellation
    std::string error;       // empty on success; a decoding message or "Cancelado."
    uint8_t analysisChanged = 0;  // tempo, grid or key found or corrected: store it back
};

class TrackLoader {
public:
    TrackLoader();   // starts the thread
    ~TrackLoader();  // stops it promptly (see the .cpp) and discards what is pending
    TrackLoader(const TrackLoader&) = delete;
    TrackLoader& operator=(const TrackLoader&) = delete;

    // Queues a load for request.deck & 1, replacing any request still waiting for that deck and
    // cancelling a running job for it. Returns the sequence number given to the request.
    int32_t request(LoadRequest request);

    // Moves the oldest finished result into `out`; false when none is waiting.
    bool takeResult(LoadResult& out);

    // Grid look-up by path, assigned once by App::init before the first request; loader thread.
    GridLookup gridLookup;

    std::thread thread;
    std::mutex mutex;               // guards requests, results and nextSeq
    std::condition_variable wake;
    std::deque<LoadRequest> requests;
    std::deque<LoadResult> results;
    std::atomic<uint8_t> stop{0};
    std::array<std::atomic<uint8_t>, 2> cancel{};   // per deck: the running job should stop
    std::array<std::atomic<float>, 2> progress{};   // per deck: decoding progress 0..1
    std::array<std::atomic<uint8_t>, 2> loading{};  // per deck: a request is waiting or running
    int32_t nextSeq = 1;

private:
    void run();
    LoadResult loadOne(LoadRequest& request, int32_t deck);
};

} // namespace zol
