// The movement recorder: what the hands do with the MACRO and the XY pad during 1, 2 or 4 bars
// of a playing deck, replayed in a loop locked to that deck's beat (indexed by beat position, so
// it follows the tempo). The App's deckBeatPosition, updateMotionRecorder and drawMotionRecorder
// are defined in motion_recorder.cpp. UI thread only.
#pragma once

#include <cstdint>
#include <vector>

namespace zol {

constexpr int32_t kMotionFramesPerBeat = 32;
constexpr int32_t kMotionBeatsPerBar = 4;
constexpr double kMotionNoBeat = -1e9;
constexpr double kMotionHandHoldSeconds = 0.5;  // a hand on the MACRO wins this long

enum MotionState : int32_t {
    MotionIdle = 0,
    MotionWaiting = 1,
    MotionRecording = 2,
    MotionStopped = 3,
    MotionPlaying = 4,
};

struct MotionFrame {
    float macro = 0.0f;
    float x = 0.5f;
    float y = 0.5f;
    float xyActive = 0.0f;  // 0 or 1
};

struct MotionRecorder {
    std::vector<MotionFrame> frames;  // bars × 128
    int32_t state = MotionIdle;
    int32_t bars = 2;                 // 1, 2 or 4
    int32_t deck = 0;                 // deck followed
    double startBeat = 0.0;           // bar line where the recording started
    double lastBeat = kMotionNoBeat;  // beat position of the previous step
    int32_t filled = -1;              // last frame written while recording
    bool usedXy = false;              // some frame had the pad touched
    bool pressedXy = false;           // the replay holds the pad
    float savedMacro = 0.0f;          // MACRO when the recording started
    float lastReplayMacro = -1.0f;    // MACRO after the previous replay step; negative = none
    double userMacroTime = -10.0;     // App::now of the last MACRO change by someone else

    // Back to the initial state (BORRAR).
    void reset() { *this = MotionRecorder{}; }
};

} // namespace zol
