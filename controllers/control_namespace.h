// The vocabulary of the emulated mapping control namespace: how a group text such as
// "[Channel1]" is classified, the curve of every control between its value, its normalised
// parameter (0..1) and a MIDI value, which keys are push buttons, how hot-cue keys split, and the
// "group,key" text that keys every per-control table. UI thread only (the group cache is
// process-wide and unguarded).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zol {

// What a group text addresses.
enum class GroupKind : int32_t {
    Deck = 1,              // [ChannelN]
    Mixer = 2,             // [Master], [Main], [Mixer]
    App = 3,               // [App]
    Library = 4,           // [Library]
    Playlist = 5,          // [Playlist]
    EqualizerRack = 6,     // [EqualizerRack1_[ChannelN]_Effect1]
    QuickEffectRack = 7,   // [QuickEffectRack1_[ChannelN]] and its _Effect1] form
    EffectUnit = 8,        // [EffectRack1_EffectUnitN]
    EffectUnitEffect = 9,  // [EffectRack1_EffectUnitN_EffectM]
    AutoDj = 10,           // [AutoDJ]
    Recording = 11,        // [Recording]
    Skin = 12,             // [Skin]
    Other = 13,            // everything else (stems, samplers, [Flanger], ...)
};

// A parsed group text.
struct ControlGroup {
    GroupKind kind = GroupKind::Other;
    int32_t deck = -1;    // 0-based deck the group addresses; -1 none
    int32_t unit = 0;     // N of [EffectRack1_EffectUnitN...] as written; 0 otherwise
    int32_t effect = 0;   // M of ..._EffectM] (EffectUnitEffect); 1 for a QuickEffectRack "]_Effect" form
};

enum class CurveKind : int32_t {
    Raw = 0,         // value = parameter; MIDI / 127
    Linear = 1,      // linear between min and max; MIDI centred (64 -> 0.5)
    AudioTaper = 2,  // decibel curve; MIDI centred
    Push = 3,        // push button (acts on press)
    Toggle = 4,      // on/off switch (inverted on press by the input path)
    Kill = 5,        // EQ kill (inverted on press, cleared on a late release)
    Relative = 6,    // encoders and selectors, MIDI passed through
};

// Kind, range, default and taper of one control.
struct ControlCurve {
    CurveKind kind = CurveKind::Raw;
    double min = 0.0;
    double max = 1.0;
    double defaultValue = 0.0;  // engine.getDefaultValue and engine.reset
    double minDb = -20.0;       // AudioTaper: gain at the bottom of the lower segment
    double maxDb = 0.0;         // AudioTaper: gain at parameter 1
    double neutral = 1.0;       // AudioTaper: parameter at which the value is 1 (0 dB)

    double toParameter(double value) const;
    double fromParameter(double parameter) const;
    double fromMidi(double midi) const;  // MIDI value (0..127) -> parameter
    double toMidi(double value) const;   // value -> MIDI value
};

// Whether a key is a push button: one of the trigger suffixes, prefixes or names.
bool isTriggerControl(std::string_view key);

// One of the 27 on/off switch names ("play", "pfl", "keylock", ...).
bool isToggleName(std::string_view key);

// One of the names commonly touched by mappings that need no equivalent.
bool isIgnoredControlName(std::string_view key);

// A hot-cue key split as hotcue_<number>_<rest>; ok is false when the key is not one.
struct HotcueKey {
    bool ok = false;
    int32_t number = 0;     // saturating, locale-free; 0 when no digits lead the text
    std::string_view rest;  // a view into the key passed in; empty for hotcue_<N>
};
HotcueKey parseHotcueKey(std::string_view key);

// The control text key: group + "," + key.
std::string controlKey(std::string_view group, std::string_view key);

// Leading decimal number of a text (optional sign, digits, optional fraction), read without the
// locale; 0 when none. Saturates instead of overflowing; never NaN.
double leadingNumber(std::string_view text);
// The same, truncated towards zero and clamped into the int32 range.
int32_t leadingInt(std::string_view text);

// Hash and equality that let a map keyed by "group,key" texts be searched with the two parts,
// so a look-up builds no string.
struct ControlKeyView {
    std::string_view group;
    std::string_view key;
};
struct ControlKeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const;
    size_t operator()(const std::string& text) const { return (*this)(std::string_view(text)); }
    size_t operator()(const ControlKeyView& k) const;
};
struct ControlKeyEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return a == b; }
    bool operator()(const ControlKeyView& a, std::string_view b) const;
    bool operator()(std::string_view a, const ControlKeyView& b) const { return (*this)(b, a); }
};
template <typename V>
using ControlValueMap = std::unordered_map<std::string, V, ControlKeyHash, ControlKeyEqual>;

// Group texts parsed so far, by exact text; grows to at most kGroupCacheLimit entries.
struct GroupTextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
struct GroupTextEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};
using GroupCache = std::unordered_map<std::string, ControlGroup, GroupTextHash, GroupTextEqual>;
constexpr size_t kGroupCacheLimit = 4096;
GroupCache& groupCache();

// The classification itself, without the cache.
ControlGroup classifyGroup(std::string_view group);

// RGB of hot cues 1..8.
extern const uint32_t hotcueColors[8];

} // namespace zol
