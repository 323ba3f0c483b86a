// The controller host: owner of the script-driven controllers and of the emulated mapping
// control namespace. It picks the Mixxx mapping of every MIDI input port, runs one
// ScriptController per such port (plus the ZOL_MANDO_PRUEBA device and the self test's test
// controller), hands them the frame's MIDI and runs their timers. Scripts, the mapped MIDI input
// and the mapping self test read controls with get and write them with set; both answer from
// and act on the App's decks, engine, mixer, effects and library. UI thread only.
#pragma once

#include "controllers/control_namespace.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zol {

class App;
class ScriptController;

// One row of the controller window and the status bar: a MIDI input port (or a controller
// without port) and the mapping running on it.
struct ControllerPortStatus {
    std::string portName;
    std::string mappingFile;         // empty when no controller runs on the port
    std::string mappingName;
    std::string mappingAuthor;
    std::string mappingDescription;
    std::string choice;              // "auto", "ninguno" or a mapping file; "auto" without port
    int32_t port = -1;               // -1 for a controller without port
    bool running = false;            // the controller's init functions ran and it is not shut down
    bool hasOutput = false;          // true for a controller without port
    int32_t errorCount = 0;
    std::vector<std::string> log;
};

// A value a control reads back for a moment after it was written.
struct HeldValue {
    double value = 0.0;
    double expiry = 0.0;  // App::now after which the entry is dropped
};

class ControllerHost {
public:
    explicit ControllerHost(App* app);
    // Shuts down and deletes the test controller, then every listed controller.
    ~ControllerHost();
    ControllerHost(const ControllerHost&) = delete;
    ControllerHost& operator=(const ControllerHost&) = delete;

    // ---- Controllers on the ports (controller_list.cpp)
    // Closes every listed controller and opens them again from the current ports and mapping
    // choices; with `announce` each recognised controller is reported on the status line.
    void openControllers(bool announce);
    // Shuts down every listed controller, then deletes them; the test controller stays.
    void closeAll();
    // The frame's work: MIDI to the controller of its port, the timers, the ramps.
    void tick();
    // One row per MIDI input port, then one per listed controller without port.
    std::vector<ControllerPortStatus> portStatus() const;
    // The mapping file "auto" picks for a port name; empty when none matches well enough.
    static std::string autoPresetFor(const std::string& portName);
    // The self test's controller "Prueba" on port -1 (replacing an earlier one), whatever its
    // load gave; closeTestController shuts it down and deletes it.
    ScriptController* loadTestController(const std::string& mappingFile);
    void closeTestController();
    // A message as if received, to a controller whose scripts started; else nothing.
    void injectMidi(ScriptController* controller, int status, int data1, int data2);
    // What a controller without port sent (empty for null), and clearing that record.
    std::vector<std::vector<uint8_t>> sentMessages(const ScriptController* controller) const;
    void clearSentMessages(ScriptController* controller);
    // Title, artist and key index of deck 0 or 1 when it holds a track.
    bool playerInfo(int deck, std::string& title, std::string& artist, int32_t& key) const;

    // ---- Groups, descriptors and the value stores (control_namespace.cpp, controller_host.cpp)
    // Classifies a group text (memoised by exact text in groupCache). Never fails.
    static ControlGroup parseGroup(std::string_view group);
    // Kind, range and default of a control; every pair gets one (at worst Raw 0..1, default 0).
    static ControlCurve describeControl(std::string_view group, std::string_view key);
    // Whether getValue finds an equivalent.
    bool isKnownControl(std::string_view group, std::string_view key) const;
    // Controls mappings commonly touch that need no equivalent (not counted as missing).
    bool isIgnoredControl(std::string_view group, std::string_view key) const;
    // Whether the namespace knows the name at all: it has an equivalent, needs none, or one of
    // the descriptor rules names it. A pair that is none of these is unknown (a misspelling).
    bool isNamedControl(std::string_view group, std::string_view key) const;
    // The control reads `value` for the next kHoldSeconds (or until the live value matches).
    void holdValue(std::string_view group, std::string_view key, double value);

    // ---- Reading (controller_read.cpp)
    // The live value of a control with an equivalent; false (out untouched) without one.
    bool getValue(std::string_view group, std::string_view key, double& out) const;
    // What a script sees: the held value, the live value, the stored value or the default.
    double get(std::string_view group, std::string_view key);

    // ---- Writing (controller_write_deck.cpp, controller_write_other.cpp)
    // The general write: non-finite values are dropped; a control without equivalent is stored.
    void set(std::string_view group, std::string_view key, double value);
    // Performs a write; false when the control has no equivalent.
    bool setValue(std::string_view group, std::string_view key, double value);
    // Helpers of the deck writes.
    void setPlaying(int deck, bool play);
    void seekSeconds(int deck, double seconds);
    // Sets the deck's tempo when 30 <= bpm <= 300 (grid to the engine, analysis to the library).
    void applyBpm(int deck, double bpm);
    // An EQ band (0 low, 1 mid, 2 high) from a control value; a killed band keeps it for its release.
    void setEqBand(int deck, int band, double value);
    // A band's kill: a press saves the band and silences it, a release gives it back.
    void setKill(int deck, int band, bool press);
    // Once per frame: "back"/"fwd" and paused "wheel" seeks, and tracks waiting to start.
    void updateRamps(double dt);

    static constexpr double kHoldSeconds = 0.6;
    static constexpr size_t kStoredValueLimit = 65536;
    static constexpr size_t kDescribedLimit = 16384;  // pairs describeControl remembers

    static constexpr float kFirstStep = 0.016f;
    static constexpr float kMaxStep = 0.1f;
    static constexpr size_t kMaxTestDeviceChars = 255;

    App* app = nullptr;
    // In opening order: at most one per input port, then the ZOL_MANDO_PRUEBA device (port -1).
    std::vector<std::unique_ptr<ScriptController>> controllers;
    std::unique_ptr<ScriptController> testController;
    ControlValueMap<HeldValue> heldValues;
    ControlValueMap<double> storedValues;  // controls without equivalent, as last written
    double lastTick = 0.0;                 // steady-clock seconds of the previous tick; 0 before
    float lastStep = 0.0f;                 // the dt the last tick used
    // Test hook: the tick's clock in seconds (the steady clock when null).
    double (*clock)() = nullptr;
    // Per deck: "rate" was read since the last write of one script call or input message, so
    // the next "rate" write is a move from the current value (no pick-up), not a fader position.
    mutable std::array<bool, 2> rateReadInCall{};
    void beginControllerCall() const { rateReadInCall.fill(false); }
    // A script read a control (engine.getValue or getParameter): marks the reads of "rate".
    void noteScriptRead(std::string_view group, std::string_view key) const;

private:
    bool getDeck(const ControlGroup& g, std::string_view key, double& out) const;
    bool getMixer(std::string_view key, double& out) const;
    bool getAppGroup(std::string_view key, double& out) const;
    bool getEqualizerRack(const ControlGroup& g, std::string_view key, double& out) const;
    bool getQuickEffectRack(const ControlGroup& g, std::string_view key, double& out) const;
    bool getEffectUnit(const ControlGroup& g, std::string_view key, double& out) const;
    bool getEffectUnitEffect(const ControlGroup& g, std::string_view key, double& out) const;
    bool getOther(std::string_view group, std::string_view key, double& out) const;

    bool setDeck(const ControlGroup& g, std::string_view key, double value);
    bool setOther(std::string_view group, std::string_view key, double value);

    double lastHoldPrune = 0.0;
};

} // namespace zol
