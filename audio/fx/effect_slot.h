// One rack effect slot: runs one effect type (FxType 0..24) on a stereo block, switches types
// without clicks, fades in and out with its on switch, smooths amount and mix, mixes dry and wet
// in insert or send mode and keeps echoes and reverbs ringing after switch-off until their tail
// dies. Used by the four slots of the FX station and by each deck for the deck effects 10..20.
// init() allocates and runs at set-up (device stopped); every other function is AUDIO-THREAD
// code: no allocation, no locks, no I/O. Engine blocks hold at most kEffectBlock frames (a longer
// one is processed in parts).
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/deck/dj_filter.h"
#include "audio/fx/pitch_shifter.h"
#include "audio/fx/reverb_network.h"
#include "audio/fx/svf_filter.h"
#include "audio/dsp_util.h"

namespace zol {

constexpr int kEffectBlock = 256;

// What one render of a block knows besides the slot's own state.
struct FxBlock {
    int frames = 0;
    float amountStart = 0.5f;  // smoothed amount before and after this block's smoothing step
    float amountEnd = 0.5f;
    float beats = 1.0f;        // length of the chosen division in beats
    double bpm = 0.0;          // tempo of the source; not positive when unknown
    double beatStart = 0.0;    // beat position at the first frame and after the last one
    double beatEnd = 0.0;
    double secondsPerBeat = 0.5;  // 60 / bpm when bpm > 1, else 0.5

    // Amount of frame i (1..frames): a linear ramp across the block.
    float amountAt(int i) const {
        return amountStart + (amountEnd - amountStart) * static_cast<float>(i) / static_cast<float>(frames);
    }
    // Beat position of frame i (1..frames).
    double beatAt(int i) const {
        return beatStart + (beatEnd - beatStart) * static_cast<double>(i) / static_cast<double>(frames);
    }
};

// Reads a power-of-two line at a fractional position (linear interpolation, masked index).
inline float readLine(const float* line, int64_t mask, double position) {
    double fl = std::floor(position);
    int64_t k = static_cast<int64_t>(fl);
    float f = static_cast<float>(position - fl);
    float a = line[k & mask];
    float b = line[(k + 1) & mask];
    return a + (b - a) * f;
}

struct EffectSlot {
    // ---- frame ----
    double sampleRate = 48000.0;
    int32_t type = 0;          // FxType currently sounding
    float onLevel = 0.0f;      // follows the on switch, 15 ms for a full change
    float typeLevel = 1.0f;    // falls to 0 (10 ms) when the requested type changes
    float amount = 0.5f;       // smoothed
    float mix = 0.5f;          // smoothed
    int32_t tailRemaining = 0; // frames a tail may still ring
    int32_t silentFrames = 0;  // frames in a row with the wet below kTailSilence
    float wetIn[2][kEffectBlock] = {};
    float wet[2][kEffectBlock] = {};
    float onLevels[kEffectBlock] = {};
    float typeLevels[kEffectBlock] = {};
    double beatStart = 0.0;
    double beatEnd = 0.0;
    uint32_t noiseSeed = 1;
    uint32_t noiseState = 1;
    uint32_t faultCount = 0;   // blocks whose effect output was not finite (muted, slot reset)

    // ---- effect state, shared by all types (only one sounds at a time) ----
    DjFilter djFilter;                         // 1
    ReverbNetwork reverb;                      // 4, 11, 17

    std::vector<float> shortLine[2];           // 5
    int64_t shortMask = 0;
    int64_t shortWrite = 0;
    double shortPhase = 0.0;
    double shortRate = 48000.0;

    double lfoPhase = 0.0;                     // 6, 7
    double lfoRate = 48000.0;
    float gateGain = 1.0f;
    float allPass[2][4] = {};

    std::vector<float> longLine[2];            // 2, 3, 10, 11, 13, 15, 18, 20, 23, 24
    int64_t longMask = 0;
    int64_t longWrite = 0;
    double longDelay = 0.0;                    // smoothed delay in frames; 0 = not set yet

    float echoColour[2] = {};                  // 2, 10
    float delayHighPass[2] = {};               // 3
    float distortionLowPass[2] = {};           // 9
    float longReverbHighPass[2] = {};          // 11

    double oscAngle[2] = {};                   // 10, 18: wow and flutter

    float crushHold[2] = {};                   // 12
    float crushCounter = 0.0f;

    bool repeating = false;                    // 13
    int64_t repeatStart = 0;
    int64_t repeatLength = 0;
    int64_t repeatPosition = 0;
    int32_t repeatCount = 0;

    SvfState svf[6];                           // 14, 15, 17, 18, 19

    StereoRing ring;                           // 15, 17: pitch-shifter line (8192 frames)

    std::vector<float> shimmerLine[2];         // 17: 1024 frames each
    int64_t shimmerCounter = 0;

    double riserProgress = 0.0;                // 14

    float sharedGain = 1.0f;                   // 16, 19, 21
    float pan = 0.0f;                          // 22

    double chorusAngle = 0.0;                  // 20

    float crackleEnvelope = 0.0f;              // 18
    float crackleAmplitude = 0.0f;
    float levelIn = 0.0f;                      // 19
    float levelOut = 0.0f;

    int64_t recordedFrames = 0;                // 23, 24
    bool captured = false;
    int32_t capturedLength = 0;
    double smoothedLength = 0.0;
    double readPhase = 0.0;
    double phaseOffset = 0.0;
    std::vector<float> capture[2];
    int32_t captureSize = 0;                   // int(2.75 × rate) + 8

    // ---- interface ----
    // Sizes every line for the rate, stores the seed (0 becomes 1), clears type and on-level,
    // then reset(). Allocates: set-up only.
    void init(double rate, uint32_t seed);
    // Silences every effect state. Type, levels and the smoothed amount and mix stay.
    void reset();
    // Processes the block in place (insert mode). `type` 0..24, `beats` the division length in
    // beats, `bpm` the driving tempo (any value), `beatStartPos`/`beatEndPos` the beat span.
    void processInsert(float* left, float* right, int frames, int requestedType, bool on, float amountArg,
                       float mixArg, float beats, double bpm, double beatStartPos, double beatEndPos);
    // The same slot in a send chain: echoes and reverbs read the send and add into the return;
    // every other type processes the send buffers in place.
    void processSend(float* sendLeft, float* sendRight, float* returnLeft, float* returnRight, int frames,
                     int requestedType, bool on, float amountArg, float mixArg, float beats, double bpm,
                     double beatStartPos, double beatEndPos);
    // True while the slot still makes sound of its own (fading or ringing a tail).
    bool sounding() const { return onLevel > kLevelEpsilon || tailRemaining > 0; }

    // ---- steps, public for the effect families and for tests ----
    // Renders `wet` from `wetIn` with the current type.
    void process(const FxBlock& block);
    // Noise value in -1..1 from the slot's xorshift generator.
    float noise() { return static_cast<float>(xorshiftSigned(noiseState)); }

    static constexpr float kLevelEpsilon = 0.0001f;
    static constexpr float kTailSilence = 0.00001f;

private:
    struct BlockSetup {
        int frames = 0;
        bool run = false;
        bool switchPending = false;
        int requested = 0;
        float mixStart = 0.5f;
        float mixEnd = 0.5f;
        FxBlock fx;
    };
    BlockSetup begin(int frames, int requestedType, bool on, float amountArg, float mixArg, float beats,
                     double bpm, double beatStartPos, double beatEndPos);
    void insertChunk(float* left, float* right, int frames, int requestedType, bool on, float amountArg,
                     float mixArg, float beats, double bpm, double beatStartPos, double beatEndPos);
    void sendChunk(float* sendLeft, float* sendRight, float* returnLeft, float* returnRight, int frames,
                   int requestedType, bool on, float amountArg, float mixArg, float beats, double bpm,
                   double beatStartPos, double beatEndPos);
    bool updateLevels(int frames, int requestedType, bool on);
    void render(const BlockSetup& setup);
    void trackTail(int frames);
    void finish(const BlockSetup& setup);
};

}  // namespace zol
