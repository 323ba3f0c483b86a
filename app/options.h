// Command-line options of the program (they exist for automation) and the per-frame automation
// steps they drive. Parsed once by the entry function; everything here runs on the UI thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zol {

struct CommandLineOptions {
    bool nullAudio = false;
    std::wstring autotestTrackA, autotestTrackB, autotestReport;
    bool autotestGiven = false;
    std::wstring screenshotPath;
    std::wstring loadPathA, loadPathB;
    bool openControllerWindow = false;
    bool stemPage = false;
    bool libraryPage = false;
    std::wstring browseTarget, favouriteFolder, listFile, selectPath;
    int32_t theme = -1;
    std::wstring dumpPath;
    double startPositionA = -1.0, startPositionB = -1.0;
    bool play = false, sync = false, noWaves = false, collapse = false;
    std::wstring presetTestReport;
    bool presetTestGiven = false;
    std::wstring rackPreset;
    int32_t rackLeft = 0, rackRight = 1;
    float rackMacro = 0.0f;
    bool rackGiven = false;
    int32_t rackLoopBars = 0;
    bool rackXy = false, rackInstruments = false;
    int32_t fxDeckA = -1, fxDeckB = 0;
    int32_t fxColorKind = 0;
    float fxColorAmount = 0.0f;
    int32_t fxDeckTab = 5;
};

// Parses the arguments after the program name. Options are matched exactly; an option whose
// values are not all present, and every unknown argument, is skipped without a message; a later
// occurrence overwrites an earlier one. Numbers that are not numbers read as 0.
CommandLineOptions parseOptions(const std::vector<std::wstring>& args);

// The C library's reading of a number with trailing text ignored ("12abc" is 12, "abc" is 0).
int32_t optionInt(const std::wstring& text);
double optionDouble(const std::wstring& text);

// ---------------------------------------------------------------------------------------------
// Frame-counted automation after each drawn frame.

struct AutomationState {
    int64_t frame = 0;           // frames drawn so far (the first drawn frame is 1)
    int64_t loadStartFrame = -1; // frame at which the --load start options ran; -1 before
    int32_t idleFrames = 0;      // consecutive frames without a deck load in progress
    double shotDelaySeconds = 0; // ZOL_SHOT_SECONDS
    int64_t shotMinFrames = 0;   // ZOL_SHOT_FRAMES: the plain screenshot waits for this many frames too
    bool shotAwaits = false;        // ZOL_SHOT_AFTER or ZOL_SHOT_STATUS given: every screenshot waits for it
    int64_t shotAwaitedFrame = -1;  // the frame that first saw what it waits for; -1 before
};

// What the world looks like to the automation this frame.
struct AutomationInputs {
    bool anyDeckLoading = false;      // the track loader is still loading either deck
    bool bothDecksHaveTracks = false; // both decks hold an acknowledged track
    double secondsSinceStart = 0.0;   // since the start-up actions ran
    bool shotAwaitedThere = false;    // what the screenshot waits for has been seen (asked while awaited)
};

// What the main loop has to do now, in this order.
struct AutomationActions {
    bool dumpState = false;
    bool applyStartOptions = false;   // --pos/--play/--sync, then rack, instruments, fx demo
    bool takeScreenshot = false;
    bool quit = false;
};

// Frames and limits of the automation.
constexpr int64_t kScreenshotFrame = 120;
constexpr int64_t kDumpMinFrame = 120;
constexpr int32_t kDumpIdleFrames = 30;
constexpr int64_t kDumpMaxFrame = 1800;
constexpr int64_t kLoadShotDelayFrames = 30;
constexpr int64_t kLoadFlowMaxFrame = 3600;
constexpr int64_t kShotAwaitedFrames = 30;

// Runs after the frame counter was raised for the frame just drawn.
AutomationActions automationAfterFrame(const CommandLineOptions& options, AutomationState& state,
                                       const AutomationInputs& inputs);

// ZOL_SHOT_SECONDS: at most 32 characters read as seconds; 0 when unset.
double screenshotDelayFromEnvironment();
// ZOL_SHOT_FRAMES as a frame count (0 when unset or not a positive number).
int64_t screenshotFramesFromEnvironment();
// What a screenshot may wait for, however slow the machine (and kShotAwaitedFrames frames more,
// besides ZOL_SHOT_SECONDS and ZOL_SHOT_FRAMES): ZOL_SHOT_AFTER names a file whose appearance a
// run driven from outside (clicks) makes once its driver is done; ZOL_SHOT_STATUS is the start
// of a status line message. Both empty when unset; with both given, both must have been seen.
std::wstring screenshotAfterFileFromEnvironment();
std::string screenshotStatusFromEnvironment();

// Process exit codes that count failures are clamped to 0..255, so 256 failures never read as 0.
int clampExitCode(long long code);

} // namespace zol
