// The self test's state record, its check operation, the result line, the report file and the
// exit code. The record is the App member App::autotest; the steps that fill it live beside this
// file (autotest_frame.cpp, playback_steps.cpp). UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zol {

// Step ids of the self test. Ids without a step of their own run the result.
enum AutotestStep : int32_t {
    kAutotestStart = 0,          // header, audio line, loads
    kAutotestLoaded = 1,         // both tracks on their decks: play, sync, record
    kAutotestPlaying = 2,        // frames, positions, signal, load, sync
    kAutotestSyncRoles = 40,     // SYNC on both decks: A stays the MASTER
    kAutotestMasterPitch = 41,   // the MASTER's pitch moves, B follows
    kAutotestHandOver = 42,      // A paused: B becomes the MASTER
    kAutotestRealign = 43,       // A plays again in phase with B
    kAutotestLoop = 3,           // four-beat loop
    kAutotestHotCue = 4,         // hot cue 1, then the file that is not audio
    kAutotestBadFile = 5,        // the bad file refused, recording stopped
    kAutotestRecording = 6,      // the recording decoded and measured
    kAutotestRecordingLoad = 7,  // the recording on deck A
    kAutotestDevices = 8,        // every output device in turn
    kAutotestDrop = 9,           // track A dropped on deck B's panel
    kAutotestNextGroup = 10,     // first step of the MIDI group (built later)
    kAutotestResult = 99,
};

struct AutotestState {
    bool running = false;        // started; stays set until the program ends
    bool finished = false;       // the report was written: the main loop ends
    int32_t failures = 0;        // failed checks; the exit code
    int32_t step = kAutotestStart;
    double stepStart = 0.0;      // App::now when the current step began
    std::wstring trackA, trackB, reportPath;
    std::wstring incompatiblePath;       // the fake MP3 of step 4
    std::vector<std::string> lines;      // report lines, UTF-8, in order
    uint64_t framesAtRecordStart = 0;    // AudioEngine::framesRendered when the recording started
    double tempoAtHandOver = 0.0;        // deck B's tempo before the MASTER role moves to it
};

// Appends "OK    " + text or "FALLO " + text; a failure only counts, it never stops the test.
void autotestCheck(AutotestState& state, bool ok, const std::string& text);

// "RESULTADO: todo correcto", or "RESULTADO: <n> fallo(s)".
std::string autotestResultLine(int32_t failures);

// The report's bytes: the UTF-8 byte-order mark, then every line followed by CR LF.
std::string autotestReportText(const std::vector<std::string>& lines);

// Writes the report through a temporary file. On failure the state gets one more failure and the
// returned Spanish message (for stderr) is not empty.
std::string writeAutotestReport(AutotestState& state);

// The process exit code of a self-test run: the preset test's result when it ran and gave 0 or
// more (presetResult < 0 when it did not run), else the failures; always 0..255.
int autotestExitCode(int32_t presetResult, int32_t failures);

// Status and load mirrors into the report while the test runs.
std::string autotestStatusLine(const std::string& text, bool warning);
std::string autotestLoadLine(int deck, const std::string& title, double bpm);

} // namespace zol
