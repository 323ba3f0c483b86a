// The controller host: owner of the emulated mapping control namespace. Scripts, the mapped MIDI
// input and the mapping self test read controls with get and write them with set; both answer
// from and act on the App's decks, engine, mixer, effects and library. UI thread only.
#pragma once

#include "controllers/control_namespace.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zol {

class App;

// A value a control reads back for a moment after it was written.
struct HeldValue {
    double value = 0.0;
    double expiry = 0.0;  // App::now after which the entry is dropped
};

class ControllerHost {
public:
    explicit ControllerHost(App* app);
    ControllerHost(const ControllerHost&) = delete;
    ControllerHost& operator=(const ControllerHost&) = delete;

    // ---- Groups, descriptors and the value stores (control_namespace.cpp, controller_host.cpp)
    // Classifies a group text (memoised by exact text in groupCache). Never fails.
    static ControlGroup parseGroup(std::string_view group);
    // Kind, range and default of a control; every pair gets one (at worst Raw 0..1, default 0).
    static ControlCurve describeControl(std::string_view group, std::string_view key);
    // Whether getValue finds an equivalent.
    bool isKnownControl(std::string_view group, std::string_view key) const;
    // Controls mappings commonly touch that need no equivalent (not counted as missing).
    bool isIgnoredControl(std::string_view group, std::string_view key) const;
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
    // Once per frame: "back"/"fwd" and paused "wheel" seeks, and tracks waiting to start.
    void updateRamps(double dt);

    static constexpr double kHoldSeconds = 0.6;
    static constexpr size_t kStoredValueLimit = 65536;

    App* app = nullptr;
    ControlValueMap<HeldValue> heldValues;
    ControlValueMap<double> storedValues;  // controls without equivalent, as last written

private:
    bool getDeck(const ControlGroup& g, std::string_view key, double& out) const;
    bool getDeckHotcue(int deck, const HotcueKey& hk, double& out) const;
    bool getMixer(std::string_view key, double& out) const;
    bool getAppGroup(std::string_view key, double& out) const;
    bool getEqualizerRack(const ControlGroup& g, std::string_view key, double& out) const;
    bool getQuickEffectRack(const ControlGroup& g, std::string_view key, double& out) const;
    bool getEffectUnit(const ControlGroup& g, std::string_view key, double& out) const;
    bool getEffectUnitEffect(const ControlGroup& g, std::string_view key, double& out) const;
    bool getOther(std::string_view group, std::string_view key, double& out) const;

    bool setDeck(const ControlGroup& g, std::string_view key, double value);
    bool setDeckHotcue(int deck, const HotcueKey& hk, double value);
    bool setDeckLoops(int deck, std::string_view key, double value, bool& handled);
    bool setDeckTempo(int deck, std::string_view key, double value, bool& handled);
    bool setDeckMixing(int deck, std::string_view key, double value, bool& handled);
    void setRate(int deck, double value);
    void setEqBand(int deck, int band, double value);
    void setKill(int deck, int band, bool press);
    void setPitchClamped(int deck, double pitch);
    void moveFirstBeat(int deck, double firstBeat);
    bool setMixer(std::string_view key, double value);
    bool setLibrary(std::string_view key, double value);
    bool setPlaylist(std::string_view key, double value);
    bool setEqualizerRack(const ControlGroup& g, std::string_view key, double value);
    bool setQuickEffectRack(const ControlGroup& g, std::string_view key, double value);
    bool setEffectUnit(const ControlGroup& g, std::string_view key, double value);
    bool setEffectUnitEffect(const ControlGroup& g, std::string_view key, double value);
    bool setOther(std::string_view group, std::string_view key, double value);
    void addToAutomixList(bool top);
    void loadIntoFirstStoppedDeck();

    double lastHoldPrune = 0.0;
};

} // namespace zol
