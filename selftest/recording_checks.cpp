/*
 * Turns the samples of a recorded track into a handful of measurements, then judges them against
 * fixed limits. Measuring reads nothing but the track; judging takes those measurements together
 * with counters gathered while recording and reports through autotestCheck. Extra info lines go
 * into the state only when the frame count is off or the limiter worked, to give the numbers
 * behind the failed check.
 */
#include "selftest/recording_checks.h"

#include "analysis/track.h"
#include "app/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace zol {

namespace {

constexpr double kShortestRecording = 16.5;  // seconds, excluded
constexpr double kLongestRecording = 19.5;   // seconds, excluded
constexpr double kQuietestLevel = -45.0;     // dBFS, excluded
constexpr float kHighestPeak = 0.9661f;      // included

} // namespace

RecordingMeasure measureRecording(const Track& track) {
    RecordingMeasure m;
    double sum = 0.0;
    float peak = 0.0f;
    for (float v : track.samples) {
        sum += double(v) * double(v);
        peak = std::max(peak, std::fabs(v));
    }
    const size_t count = track.samples.size();
    // An empty track would divide by zero here; its sum of 0 serves as the mean, and for one
    // sample the sum already is the mean.
    const double mean = count >= 2 ? sum / double(count) : sum;
    // The tiny addend keeps log10 away from zero: silence gives 10 × log10(1e-20) = -200.
    m.levelDb = 10.0 * std::log10(mean + 1e-20);
    m.peak = peak;
    m.frames = track.frameCount;
    m.rate = double(track.sampleRate);
    m.seconds = track.sampleRate ? double(track.frameCount) / double(track.sampleRate) : 0.0;
    return m;
}


void checkRecording(AutotestState& state, const RecordingMeasure& m, uint64_t droppedValues, int32_t limiterHits,
                    const RecordedSpan& span) {
    autotestCheck(state, m.seconds > kShortestRecording && m.seconds < kLongestRecording,
                  "duración de la grabación " + formatTime(m.seconds, true));
    autotestCheck(state, m.levelDb > kQuietestLevel,
                  "nivel RMS de la grabación " + std::to_string(static_cast<long long>(m.levelDb)) + " dBFS");
    char peak[64];
    std::snprintf(peak, sizeof peak, "%f", double(m.peak));
    // The limiter keeps the file below its ceiling whatever the mix does: a master driven into it
    // is saturated all the same.
    autotestCheck(state, m.peak <= kHighestPeak && limiterHits == 0, std::string("sin saturación (pico ") + peak + ")");
    // What the master gave, in the file's frames.
    const double expected =
        span.engineRate > 0.0 ? double(span.tappedFrames) * m.rate / span.engineRate : double(span.tappedFrames);
    // Expected frames are scaled to the file's rate first: 840000 tapped at 48000 Hz should give
    // 771750 in a 44100 Hz file. The one-frame tolerance absorbs the rounding.
    const bool wholeSpan = std::fabs(double(m.frames) - expected) <= 1.0;
    autotestCheck(state, droppedValues == 0 && wholeSpan, "sin muestras perdidas");
    if (!wholeSpan)
        state.lines.push_back("  [info] la grabación tiene " + std::to_string(m.frames) + " fotogramas; el master dio " +
                              std::to_string(static_cast<long long>(std::llround(expected))));
    if (limiterHits > 0)
        state.lines.push_back("  [info] el limitador del master recortó " + std::to_string(limiterHits) +
                              " bloques de la grabación");
}

} // namespace zol
