// The measurements of the self test's recording (length, level, peak, lost samples) and their
// checks, apart from the App so that their limits can be tried on made-up tracks. UI thread.
#pragma once

#include "selftest/autotest_state.h"

#include <cstdint>

namespace zol {

struct Track;

struct RecordingMeasure {
    uint64_t frames = 0;
    double rate = 0.0;      // the file's sample rate
    double seconds = 0.0;   // frames ÷ rate; 0 when the rate is 0
    double levelDb = 0.0;   // mean square of every sample in dB full scale (-200 for silence)
    float peak = 0.0f;      // largest magnitude of any sample
};

// The master the recording was made of: the frames the engine's recording tap offered between
// the start and the stop (AudioEngine::recordTapFrames), at the engine's rate.
struct RecordedSpan {
    uint64_t tappedFrames = 0;
    double engineRate = 0.0;
};

RecordingMeasure measureRecording(const Track& track);

// The four checks of a decoded recording: its length (16.5 to 19.5 s, both excluded), its level
// (above -45 dBFS), no clipping (peak up to 0.9661, and the master limiter never pulled the mix
// down while it was recorded: limiterHits blocks) and no samples lost: the recorder counted no
// drop, and the file holds every frame the master offered it (one frame either way for a rate that
// differs).
void checkRecording(AutotestState& state, const RecordingMeasure& m, uint64_t droppedValues, int32_t limiterHits,
                    const RecordedSpan& span);

} // namespace zol
