// The self test's state record, its check operation, the result line, the report file and the
// exit code. The record is the App member App::autotest; the steps that fill it live beside this
// file (autotest_frame.cpp, playback_steps.cpp). UI thread only.
#pragma once

#include "app/scheduler.h"
#include "midi/midi_bindings.h"
#include "stems/stem_songs.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zol {

class ScriptController;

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
    kAutotestDropCheck = 10,     // the drop loaded track A on deck B; WeGO preset in place
    kAutotestSoftTakeover = 11,  // a far controller value leaves the fader alone
    kAutotestPickUp = 12,        // the controller picks the fader up
    kAutotestFourteenBit = 13,   // 14-bit fader value, PLAY
    kAutotestJogTouch = 14,      // touching the jog scratches
    kAutotestJogRelease = 15,    // releasing it ends the scratch; user's bindings back
    kAutotestKeyLock = 16,       // deck B at +6 % with key lock
    kAutotestAutomixStart = 17,  // Automix starts track A
    kAutotestAutomixBlend = 18,  // the transition to track B
    kAutotestScheduler = 19,     // a scheduler event plays deck A
    kAutotestBrowser = 30,       // folder listing, Sidelist, favourite, suggestions
    kAutotestControllers = 60,   // simulated controllers (skipped without a controller host)
    kAutotestControllerScript = 61,  // the simulated controllers' script, one record after another
    kAutotestRack = 70,          // "Subida techno" preset on the mix; the macro to 1
    kAutotestRackMacro = 71,     // macro and station checks; EFECTOS OFF through a MIDI note
    kAutotestRackFxOff = 72,     // EFECTOS OFF, the clear-all checks, rack JSON, loop recording
    kAutotestLoopReady = 73,     // the one-bar loop measured and exported
    kAutotestLoopPlay = 74,      // the loop plays; deck A changes its track
    kAutotestLoopKept = 75,      // the loop still sounds; rack back; drums and bass on
    kAutotestInstruments = 76,   // drums and bass follow deck A; instruments JSON; pad 1
    kAutotestPad = 77,           // pad 1 sounds; instruments back; movement recorder armed
    kAutotestMotionRecord = 78,  // the macro ramp recorded over one bar
    kAutotestMotionReplay = 79,  // the replayed macro in tempo
    kAutotestMotionDone = 80,    // recorder idle, macro back, deck A paused
    kAutotestStemOpen = 20,      // newest separated song opened
    kAutotestStemPlay = 21,      // the stem player plays it
    kAutotestStemPeak = 22,      // it sounds and moves; instrumental exported to deck B
    kAutotestStemInstrumental = 23,  // the instrumental on deck B; voice to deck A
    kAutotestStemVoice = 24,     // the voice on deck A; decks ejected
    kAutotestResult = 99,
};

// The MIDI controller settings the DDJ-WeGO steps change and put back.
struct MidiControllerSettings {
    float jogBendSens = 1.0f;
    float jogScratchSens = 1.0f;
    float jogSeekSens = 1.0f;
    bool touchScratch = true;
    bool softTakeover = true;
    bool leds = true;
    bool pitchInvert = false;
};

// One record of the simulated controllers' script: the mapping it runs on, the action (messages
// injected into that mapping's test controller), how long after the action the condition is
// read, and the check text. An empty action or condition does nothing; a record without a
// condition records no check.
struct ControllerTestStep {
    std::string mapping;               // file name in the controller collection
    double wait = 0.0;                 // seconds
    std::function<void()> action;
    std::function<bool()> condition;
    std::string text;
};

// A fault the end-to-end tests plant in a run (ZOL_TEST_AUTOTEST_FAULT) to see the check that
// watches for it fail; none in every other run.
enum class AutotestFault : int32_t {
    None = 0,
    KeyLockOff,     // "keylock-off": deck B runs at +6 % without key lock, its pitch follows
    DeckAHalfBeat,  // "deck-a-half-beat": deck A's grid half a beat off, so it sounds off the beat
    ThreeBeatLoop,  // "loop-3-beats": the loop step asks for three beats
    MasterClips,    // "master-clips": master and channel trims so hot that the limiter works
};

// The fault named by ZOL_TEST_AUTOTEST_FAULT; None when it is unset or names nothing known.
AutotestFault autotestFaultFromEnvironment();

// The step id given by ZOL_TEST_AUTOTEST_STOP_AT, at which a test run goes straight to the
// result (the groups before it are all that run); -1 when it is unset or not a number.
int32_t autotestStopFromEnvironment();

struct AutotestState {
    AutotestFault fault = AutotestFault::None;
    int32_t stopAt = -1;         // step id that ends a test run early; -1 = none
    bool running = false;        // started; stays set until the program ends
    bool finished = false;       // the report was written: the main loop ends
    int32_t failures = 0;        // failed checks; the exit code
    int32_t step = kAutotestStart;
    double stepStart = 0.0;      // App::now when the current step began
    std::wstring trackA, trackB, reportPath;
    std::wstring incompatiblePath;       // the fake MP3 of step 4
    std::vector<std::string> lines;      // report lines, UTF-8, in order
    uint64_t framesAtRecordStart = 0;    // AudioEngine::framesRendered when the recording started
    uint64_t tapFramesAtRecordStart = 0; // AudioEngine::recordTapFrames before the recording started
    uint64_t tapFramesAtRecordStop = 0;  // and after it stopped
    bool recordingByTest = false;        // the test's recording runs: stopped once it holds its length
    // The sound clock of the steps: AudioEngine::framesRendered when the step framesStep began.
    // A step that means a length of sound waits for that many rendered frames, not for the App
    // clock, so a slow machine plays and records the same stretch.
    int32_t framesStep = -1;
    uint64_t stepStartFrames = 0;
    // Frames the current step has been looked at in, and the rendered frames at the first look:
    // what the step before injected is dispatched in the first, and heard once the engine has
    // rendered after it.
    int32_t stepLooks = 0;
    uint64_t framesAtFirstLook = 0;
    int32_t limiterHitsAtRecordStart = 0;  // AudioEngine::limiterHits then
    double tempoAtHandOver = 0.0;        // deck B's tempo before the MASTER role moves to it

    // MIDI, key lock, automix and scheduler steps.
    std::vector<MidiBinding> savedBindings;      // the user's bindings while the WeGO preset is in
    MidiControllerSettings savedMidiSettings;
    bool midiSaved = false;                      // savedBindings hold the user's bindings
    double refPosition = 0.0;                    // seconds where deck B started under key lock;
                                                 // frames of deck A before the controller's jog turn
    std::vector<std::wstring> savedAutomixPaths; // "Automix" before the test filled it
    double transitionSeenAt = -1.0;              // App::now when the automix transition was seen
    double transitionDoneAt = -1.0;              // App::now when it had ended
    bool nextTrackChecked = false;
    std::vector<SchedulerEvent> savedSchedulerEvents;
    bool schedulerEventAdded = false;            // step 19 has put its event in the list
    bool schedulerFileExisted = false;           // "programador.json" before the event
    std::string schedulerFileBytes;              // and its bytes, put back after it
    std::function<int32_t()> secondClock;        // local second 0..59; empty = the wall clock

    // Simulated controllers (controller_steps.cpp).
    std::vector<ControllerTestStep> controllerSteps;
    uint64_t controllerStepIndex = 0;            // next record of controllerSteps
    double controllerActionAt = -1.0;            // App::now when its action ran; -1 before
    bool controllerFollowed = false;             // a frame after the action's frame has run
    uint64_t controllerRenderMark = 0;           // AudioEngine::framesRendered in that frame
    ScriptController* testController = nullptr;  // the host's test controller, null when closed
    std::string currentMapping;                  // mapping file loaded as the test controller
    float savedFader = 0.8f;                     // deck A's fader before the controller steps
    float pflBefore = 0.0f;                      // 1 when deck A's headphone cue was on before PFL
    // The jog-rim injector: while App::now < nudgeUntil, B0 <nudgeCc> 41 at nudgeRate messages a
    // second into the test controller, and the largest |bend| of deck A seen meanwhile.
    double nudgeUntil = -1.0;                    // not positive = off
    double nudgeRate = 0.0;                      // messages per second
    double nudgeAccumulator = 0.0;               // messages owed
    uint8_t nudgeCc = 33;
    float maxNudge = 0.0f;
    float pitchBeforeNudge = 0.0f;               // deck A's pitch when the rim started turning

    // Rack, loop station, instrument and movement steps.
    std::string savedRackJson;                   // App::rackToJson before the rack steps
    std::string savedInstrumentsJson;            // App::instrumentsToJson before the instrument steps
    float savedMacro = 0.0f;                     // the rack macro before the movement steps
    std::array<uint32_t, 8> drumHitsAtStart{};   // drum voice hit counters when the drums started
    std::wstring loopExportPath;                 // loop WAV written by the rack steps, deleted after

    // Stem steps.
    StemSong stemSong;                           // the song opened in step 20
    std::wstring instrumentalPath;               // exported in step 22, deleted in step 24
};

// Appends "OK    " + text or "FALLO " + text; a failure only counts, it never stops the test.
void autotestCheck(AutotestState& state, bool ok, const std::string& text);

// Appends one record to the simulated controllers' script.
void addControllerTestStep(AutotestState& state, std::string mapping, double wait, std::function<void()> action,
                           std::function<bool()> condition, std::string text);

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
