// The shared analysis foundation: the ~100 frames-per-second onset envelopes of a track, the
// tempo probe (one DFT coefficient of an envelope) and the envelope look-ups built on them.
// Used by tempo detection, beat phase and key detection. No state between calls: safe on the
// loader thread, the library's analysis thread and re-analysis tasks at the same time.
#pragma once

#include <atomic>
#include <complex>
#include <cstdint>
#include <vector>

namespace zol {

// Every per-frame vector has analysisFrames entries (bandLevels five per frame); the first entry
// of onset, lowOnset, lowFlux and highFlux is 0. Frame f is centred at timeOffset + f / frameRate.
struct OnsetEnvelopes {
    std::vector<float> onset;       // full-band spectral flux, local mean removed
    std::vector<float> lowOnset;    // flux up to ~160 Hz, local mean removed
    std::vector<float> lowFlux;     // flux up to ~160 Hz as measured
    std::vector<float> highFlux;    // flux from 1500 Hz up as measured
    std::vector<float> bandLevels;  // ln energy in <150, 150-400, 400-1000, 1000-2500, >2500 Hz
    double frameRate = 100.0;
    double timeOffset = 0.0;
    uint64_t analysisFrames = 0;
};

// The mono signal every analysis works on: the first 480 s, decimated to about 11 kHz.
struct DecimatedMono {
    std::vector<float> samples;
    uint32_t factor = 1;  // d: source frames per decimated sample
    double rate = 0.0;    // sampleRate / d
};

// Longest stretch of a track that any analysis looks at, in seconds.
constexpr double kAnalysisSeconds = 480.0;

// Tempos outside this span (or not finite) are refused by every analysis: they come from
// damaged settings or databases, and the beat walks would otherwise run for hours.
constexpr double kMinAnalysisBpm = 1.0;
constexpr double kMaxAnalysisBpm = 1000.0;

inline bool analysableTempo(double bpm) { return bpm >= kMinAnalysisBpm && bpm <= kMaxAnalysisBpm; }

// Fills out from interleaved stereo; false (out untouched) for null samples or rate below 8000.
bool decimateForAnalysis(const float* samples, uint64_t frameCount, uint32_t sampleRate,
                         DecimatedMono& out);

// The level a track's analysis reads as its own: the magnitude that the loudest 0.1 % of the
// mono samples reach (read from every 32nd sample); 0 for an empty signal. Scales exactly with
// the signal.
float analysisLevel(const std::vector<float>& mono);

// The factor that brings a track of that level to the one level every analysis works at; the
// gain is largest, and constant, for tracks at -60 dBFS and below.
float levelGain(float level);

// Built at one level whatever the track's own (levelGain of its analysisLevel), so the same
// music gives the same envelopes at any level down to -60 dBFS.
// False (env left as it was) when samples are null, the rate is below 8000 Hz, the track is
// shorter than 4 s, or cancel (may be null) was seen set.
bool buildOnsetEnvelopes(const float* samples, uint64_t frameCount, uint32_t sampleRate,
                         const std::atomic<uint8_t>* cancel, OnsetEnvelopes& env);

// DFT of a per-frame vector at bpm / 60 Hz; 0 for an empty vector.
std::complex<double> envelopeDft(const std::vector<float>& x, double bpm, double frameRate);

// Largest of the three values around time t (seconds); 0 near or past either end.
float envelopePeakAt(const std::vector<float>& x, double frameRate, double timeOffset, double t);

// max(0, x - mean over +-0.5 s).
std::vector<float> subtractLocalMean(const std::vector<float>& x, double frameRate);

// Rises of the log levels from 150 to 2500 Hz (bands 1-3 of bandLevels), summed, one per frame:
// the body and crack of kicks and snares, claps and chord stabs; the bass line and the sub of
// kicks lie below, hats above. Frame 0 is 0; all zero when bandLevels is short.
std::vector<float> bodyOnsets(const OnsetEnvelopes& env);

// True while ZOL_BPM_DEBUG is set (and not empty); read anew at every call, so the tempo and
// phase analyses print their reasoning to stderr only while the variable is there.
bool bpmDebugEnabled();

} // namespace zol
