// One running Mixxx controller mapping: its parsed preset, a private QuickJS-ng interpreter with
// the host's natives and the interface script, the script input path, connections, timers,
// lights and the scratch filter. Owned by the ControllerHost, which hands it the MIDI messages
// of its port and calls runTimers once per frame. UI thread only; nothing here locks.
//
// Every entry into the interpreter is guarded: a time budget set by the outermost entry (the
// interrupt handler ends the script once it is spent), a nesting limit and a cap on pending
// jobs. Exceptions become lines of the controller's own log.
#pragma once

#include "controllers/control_namespace.h"
#include "controllers/controller_preset.h"

#include <quickjs.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace zol {

class ControllerHost;

// Steady clock in seconds.
double scriptNow();
// CPU time of the calling thread in seconds.
double threadCpuSeconds();

// The option transform of a 7-bit value; `current` is the control's value in MIDI units.
double applyMidiOptions(uint32_t options, double current, double value);

// A native of `__zol`: name, function and declared arity (table order matters).
struct ScriptNative {
    const char* name;
    JSCFunction* function;
    int arity;
};
extern const ScriptNative scriptNatives[32];

// Number and text conversions shared by the natives.
double jsNumber(JSContext* ctx, JSValueConst value);
std::string jsArgString(JSContext* ctx, JSValueConst value);

int jsInterruptHandler(JSRuntime* runtime, void* controller);

struct ScriptConnection {
    int32_t id = 0;
    std::string group;
    std::string key;
    JSValue callback = JS_UNDEFINED;
    bool connected = true;
};

struct ScriptTimer {
    int32_t id = 0;
    double interval = 0.0;
    double due = 0.0;
    JSValue callback = JS_UNDEFINED;
    bool oneShot = false;
    bool active = true;
    int32_t fired = 0;  // calls so far
};

struct WatchedControl {
    std::string group;
    std::string key;
    double last = 0.0;
};

struct ControlNotification {
    std::string key;  // control key
    double value = 0.0;
};

struct SoftTakeoverState {
    bool enabled = false;
    bool ignoreNext = false;
    bool first = true;
    double last = 0.0;
    double lastTime = -1e9;
};

struct PendingHalf {
    size_t control = 0;
    uint8_t value = 0;
};

struct ScratchState {
    bool enabled = false;
    bool rampingDown = false;
    double secondsPerTick = 0.0;
    double pendingTicks = 0.0;
    double positionError = 0.0;
    double speed = 0.0;
    double alpha = 0.125;
    double beta = 0.00390625;
    double rampTarget = 0.0;
};

struct ScriptInputHandler {
    int32_t id = 0;
    uint16_t key = 0;
    JSValue callback = JS_UNDEFINED;
    bool active = true;
};

// A script binding's key read as a member path from the global object: identifiers, ".name",
// "[decimal or 0x-hex]" and "['text']" / "[\"text\"]". Each member is kept as its property name
// (an index as its decimal text). `valid` is false for any other form of key.
struct BindingPath {
    bool valid = false;
    std::vector<std::string> members;
    // The members as atoms of the controller's interpreter, made on the first walk (a binding
    // is walked on every message of its control); freed with the interpreter.
    std::vector<JSAtom> atoms;
};

// Parses a binding key; also used for the prefixes, which must be one plain identifier.
BindingPath parseBindingPath(const std::string& key);
bool isPlainIdentifier(const std::string& text);

class ScriptController {
public:
    // Budgets and limits of the guarded entries.
    static constexpr double kLoadBudget = 3.0;
    static constexpr double kInitBudget = 5.0;
    // A shutdown runs once, as the controller closes, and commonly sends every light off with
    // pauses between the messages (one mapping of the collection busy-waits there as long as in
    // its init): it gets the init's budget, still a bound on a script that never ends.
    static constexpr double kShutdownBudget = kInitBudget;
    // The init and shutdown budgets count the thread's CPU time: these one-off entries may
    // legitimately run for seconds, and a busy machine must not cut a mapping that a quiet one
    // runs. Every other entry counts steady-clock time, which is what the interface waits.
    static constexpr double kCallBudget = 0.5;
    static constexpr int32_t kMaxCallDepth = 32;
    static constexpr int kMaxPendingJobs = 200;
    static constexpr size_t kMemoryLimit = 100663296;
    static constexpr size_t kStackLimit = 1048576;
    static constexpr size_t kMaxLogLineBytes = 400;
    static constexpr size_t kMaxLogLines = 300;
    static constexpr size_t kLogLinesDropped = 100;
    static constexpr size_t kMaxRecordedMessages = 20000;
    static constexpr size_t kMaxRecordedBytes = size_t(4) << 20;
    static constexpr int kMaxTimeoutsInARow = 3;
    static constexpr int kMaxHandlerCalls = 256;
    // The script work of one frame (inputs, timers, connections; CPU time of the thread): the
    // budget, the debt beyond it that slows the timers, and the debt that stops the mapping.
    static constexpr double kFrameBudget = 0.008;
    static constexpr double kFrameDebtToSlow = 0.1;
    static constexpr double kFrameDebtToStop = 1.2;
    static constexpr int32_t kTimerSlowdown = 4;
    // Timers the budget keeps waiting: overdue by this long, they are slowed, then stopped.
    static constexpr double kTimerLateToSlow = 1.0;
    static constexpr double kTimerLateToStop = 5.0;
    // The interpreter's own collector waits until the heap has grown by half since the last
    // collection; on a large components mapping (3 MB) that is one 5 to 10 ms pause every few
    // seconds of playing. The controller keeps the next collection closer to the heap it kept:
    // an eighth of it, at least kCollectorSlackMin bytes, so each pause stays short.
    static constexpr size_t kCollectorSlackMin = size_t(256) << 10;

    explicit ScriptController(ControllerHost* host);
    ~ScriptController();
    ScriptController(const ScriptController&) = delete;
    ScriptController& operator=(const ScriptController&) = delete;

    // ---- Runtime (script_controller.cpp)
    bool load(const std::string& mappingFile, const std::string& portName, int32_t port);
    void callFunction(JSValueConst function, int argc, JSValueConst* argv, const std::string& name,
                      double budgetSeconds, JSValueConst self = JS_UNDEFINED);
    bool evalSource(const std::string& text, const std::string& fileName, double budgetSeconds);
    std::string exceptionText();
    bool hasFunction(const std::string& name);
    // Levels: 0 plain, 1 "Aviso: ", 2 "Error: ", 3 "Error del script: " (2 and 3 count as errors).
    void log(int level, const std::string& text);
    // An exception's line: the script's own (level 3) when it was raised in one of the mapping's
    // script files, else level 2 (raised by a native or the interface).
    void logException(const std::string& text);
    bool stackIsOwnScript(const std::string& stack) const;
    void shutdown();
    void closeRuntime();
    // True while the interpreter exists.
    bool running() const { return context != nullptr; }

    // ---- Input path (script_input.cpp)
    void handleShortMessage(uint8_t status, uint8_t data1, uint8_t data2);
    void handleSysex(const std::vector<uint8_t>& bytes);
    void applyControl(const std::string& group, const std::string& key, const ControlCurve& curve,
                      uint8_t status, double value);
    void callHandler(const PresetControl& control, uint8_t channel, uint8_t data1, uint8_t data2, uint8_t status);
    bool softTakeoverBlocks(SoftTakeoverState& state, const std::string& group, const std::string& key,
                            double parameter);
    void setFromScript(const std::string& group, const std::string& key, double value, bool isParameter);
    void sendOutput(int32_t status, int32_t data1, int32_t data2);
    void recordSent(std::vector<uint8_t> bytes);
    void sendSysexBytes(std::vector<uint8_t> bytes);
    // Title, artist and key index of deck 0 or 1 when it has a track (the host answers).
    bool playerInfo(int deck, std::string& title, std::string& artist, int32_t& key) const;

    // ---- Connections, timers and notifications (script_connections.cpp)
    void registerConnection(const std::string& group, const std::string& key);
    void fireConnections(const std::string& group, const std::string& key, double value);
    void deliverNotifications();
    void runTimers(double now, double dt);
    // Re-arms the collector's threshold after the interpreter collected (once per frame and
    // after loading); collectorThreshold is the value last set.
    void keepCollectionsShort();
    void armCollector(size_t keptBytes);

    // ---- Scratch emulation (script_scratch.cpp)
    void scratchEnable(int deck, double intervalsPerRev, double rpm, double alpha, double beta, bool ramp);
    void scratchTick(int deck, double interval);
    void scratchDisable(int deck, bool ramp);
    void scratchStep(double dt);
    void endScratching();

    ControllerHost* host = nullptr;
    ControllerPreset preset;
    std::string portName;
    int32_t port = -1;
    JSRuntime* runtime = nullptr;
    JSContext* context = nullptr;
    bool loaded = false;
    bool ready = false;
    int32_t errorCount = 0;
    int32_t shortSent = 0;
    int32_t sysexSent = 0;
    int32_t lightsOn = 0;
    std::vector<std::string> logLines;
    std::vector<std::vector<uint8_t>> sentRecord;
    double deadline = 0.0;
    int32_t callDepth = 0;
    std::vector<ScriptConnection> connections;
    int32_t nextConnectionId = 1;
    std::vector<ScriptTimer> timers;
    int32_t nextTimerId = 1;
    std::map<std::string, WatchedControl> watched;
    std::vector<ControlNotification> notifications;
    std::vector<int32_t> lastOutput;
    std::multimap<uint16_t, size_t> controlIndex;
    std::unordered_map<std::string, SoftTakeoverState> softTakeover;
    std::vector<PendingHalf> pendingHalves;
    ScratchState scratch[9];
    std::unordered_map<std::string, BindingPath> handlerWrappers;  // parsed binding keys
    std::vector<ScriptInputHandler> inputHandlers;
    int32_t nextHandlerId = 1;
    std::unordered_map<std::string, double> pressTimes;
    std::vector<std::string> prefixes;
    std::map<std::string, int32_t> unmappedUses;
    bool runawayWarned = false;
    bool handlerFloodWarned = false;  // the per-message cap on input handler calls was reached
    std::set<std::string> warnedFunctions;
    std::set<std::string> ownScripts;  // the script files the mapping loaded (by file name)
    std::string lastStack;             // the stack of the exception exceptionText last took

    // Guard bookkeeping: whether the interrupt handler cut the running outermost entry, how
    // many outermost entries in a row were cut, and whether the mapping was stopped for it.
    bool interrupted = false;
    int32_t timeoutsInARow = 0;
    bool stopRequested = false;
    bool stoppedForTimeouts = false;
    bool stoppedForFrames = false;  // stopped for taking too much of frame after frame
    bool frameStopRequested = false;
    double frameWork = 0.0;      // CPU seconds the entries of this frame took so far
    double frameDebt = 0.0;      // seconds beyond the frame budget not yet paid back
    double entryCpuStart = 0.0;
    int32_t timerSlowdown = 1;   // factor on the timers' intervals once slowed
    double timerLateness = 0.0;  // this frame: how long the most overdue timer left waiting is late
    // Once per frame, after the timers: the frame's work against its budget.
    void endFrame();
    size_t sentRecordBytes = 0;
    size_t collectorThreshold = 0;
    // Test hook: the clock of timers, soft takeover and deadlines (scriptNow when null).
    double (*clock)() = nullptr;
    // The mapping test's simulated clock: when set, timers, presses and soft takeover read it
    // (it only moves when the test moves it); the budgets' deadlines keep the real clock.
    const double* simulatedTime = nullptr;
    // When set and raised, every running entry is cut at once (the mapping test's SIGTERM).
    const std::atomic<bool>* abortFlag = nullptr;

    // The mapping test's work clock: when set, every budget (the entries' deadlines and the frame's
    // work) counts the interpreter's own operations instead of a clock, kSecondsPerPoll for each
    // of its interrupt polls (one every 10000 counted steps: about what a fast machine runs in
    // that time), so that a run gives the same result on a loaded machine as on an idle one. A
    // script that waits on the wall clock in a loop (some pause between their messages) spends a
    // few thousand polls a second: the init's budget leaves such pauses many seconds of room.
    bool countedWork = false;
    static constexpr double kSecondsPerPoll = 1e-4;
    uint64_t interruptPolls = 0;  // the interrupt handler's calls inside guarded entries
    // Seconds of work so far: the counted polls, else the thread's CPU time.
    double workSeconds() const;

    double now() const { return simulatedTime ? *simulatedTime : clock ? clock() : scriptNow(); }
    // The clock of the running guarded entry's deadline (the test clock when one is set).
    double guardNow() const;
    bool guardOnCpu = false;  // set while the init or shutdown entries run

private:
    void enterGuard(double budgetSeconds);
    void leaveGuard();
    void runPendingJobs();
    void sendInitialOutputs();
    void stopIfRequested();
    // Walks a binding key from the global object: true with the function and the object it was
    // read from (both owned by the caller) when the key names a function now.
    bool resolveBinding(const std::string& name, JSValue& function, JSValue& self);
};

} // namespace zol
