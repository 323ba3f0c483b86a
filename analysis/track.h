// A decoded audio file held in memory with everything known about it while it sits on a deck.
// Created on the loader (or another worker) thread, then shared read-only: once published,
// samples, frameCount and sampleRate never change, so the audio thread reads them without locks.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zol {

// One cell of the waveform overview: 128 frames summarised in five bytes.
struct WaveformCell {
    uint8_t peak = 0;
    uint8_t rms = 0;
    uint8_t low = 0;
    uint8_t mid = 0;
    uint8_t high = 0;
};

// Where tempo and grid came from (stored as-is in the library database).
enum GridSource : int32_t {
    GridNone = 0,
    GridAnalysedEarlier = 1,   // checked against a fresh detection when loaded
    GridTempoTrusted = 2,      // anchor searched again
    GridUser = 3,              // set by the user or given explicitly; never replaced
    GridVdjImported = 4,       // checked against the audio and MP3 decoder offsets
    GridTempoTrustedMark7 = 5, // anchor searched again, then marked GridImportChecked
    GridDetected = 6,
    GridImportChecked = 7,
    GridVdjTakenOver = 8,
};

// Where the key came from.
enum KeySource : int32_t {
    KeyNone = 0,
    KeyAnalysedEarlier = 1,
    KeyAnalysed = 2,
    KeyFromTag = 3,
    KeyVdjImported = 4,
    KeyByHand = 5,
};

struct Track {
    std::wstring path;
    std::string title;
    std::string artist;
    uint32_t sampleRate = 44100;
    uint64_t frameCount = 0;
    std::vector<float> samples;          // interleaved stereo, never NaN/Inf after decoding
    std::vector<WaveformCell> waveform;  // one cell per 128 frames
    float waveformScale = 0.0f;          // largest absolute sample value
    double bpm = 0.0;
    double firstBeat = 0.0;
    uint8_t gridKnown = 0;
    double duration = 0.0;
    double cue = 0.0;
    std::array<double, 8> hotCues{-1.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0};
    int32_t key = -1;
    uint8_t keyKnown = 0;
    int32_t gridSource = GridNone;
    int32_t keySource = KeyNone;
    uint8_t importedCueMask = 0;
    std::array<std::string, 8> hotCueLabels;
};

using TrackPtr = std::shared_ptr<Track>;

// Tempo analysis result: confidence is 1.0 when the tempo was given rather than detected.
struct BeatInfo {
    double bpm = 0.0;
    double firstBeat = 0.0;
    float confidence = 0.0f;
};

} // namespace zol
