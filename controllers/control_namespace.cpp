// Group classification, control curves, the name lists and the control text key.
#include "controllers/control_namespace.h"
#include "controllers/text_match.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace zol {

namespace {

// The comparison is exact and covers the whole name, so capitals count and "play" does not match
// "play_stutter".
template <size_t N>
bool inList(const std::array<std::string_view, N>& list, std::string_view key) {
    for (std::string_view n : list)
        if (n == key) return true;
    return false;
}

// Keep the array size in step with the entries. A surplus slot would hold an empty text, and an
// empty text is a suffix of every key.
constexpr std::array<std::string_view, 28> kTriggerSuffixes = {
    "_activate", "_set",         "_clear",         "_goto",       "_gotoandplay",  "_gotoandstop", "_gotoandloop",
    "_forward",  "_backward",    "_up",            "_down",       "_up_small",     "_down_small",  "_set_default",
    "_set_zero", "_set_one",     "_set_minus_one", "_toggle",     "_double",       "_halve",       "_activatecue",
    "_activateloop", "_setcue",  "_setloop",       "_cueloop",    "_curpos",       "_earlier",     "_later"};

// Each entry claims every key that begins with it, so a short one reaches far: "Move" also takes
// "MoveFocus", and "sort_" takes "sort_column". Check the toggle and ignored lists before adding
// one.
constexpr std::array<std::string_view, 30> kTriggerPrefixes = {
    "cue_",        "beats_",       "beatsync",          "rate_temp",        "rate_perm",         "LoadSelected",
    "LoadTrack",   "Select",       "Move",              "GoTo",             "next_",             "prev_",
    "stars_",      "sort_",        "reloop",            "loop_in",          "loop_out",          "loop_remove",
    "beatloop_activate", "beatlooproll", "beatjump_forward", "beatjump_backward", "intro_",     "outro_",
    "crossfader_up", "crossfader_down", "AutoDj",       "shift_cues",       "waveform_zoom_",    "hotcue_focus_color"};

constexpr std::array<std::string_view, 37> kTriggerNames = {
    "start",          "end",           "stop",           "back",          "fwd",
    "eject",          "start_play",    "start_stop",     "play_stutter",  "reverse",
    "reverseroll",    "bpm_tap",       "tempo_tap",      "sync_key",      "reset_key",
    "pitch_up",       "pitch_down",    "toggle_recording", "fade_now",    "skip_next",
    "add_random_track", "shuffle_playlist", "clear",     "ToggleSelectedSidebarItem", "LoadSelectedIntoFirstStopped",
    "chain_selector", "loop_double",   "loop_halve",     "loop_in_goto",  "loop_out_goto",
    "reloop_exit",    "reloop_toggle", "reloop_andstop", "bpmlock",       "update_replaygain_from_pregain",
    "beats_undo_adjustment", "hotcue_focus"};

constexpr std::array<std::string_view, 27> kToggleNames = {
    "play",          "pfl",           "keylock",         "quantize",         "slip_enabled",    "sync_enabled",
    "sync_leader",   "sync_master",   "repeat",          "mute",             "passthrough",     "vinylcontrol_enabled",
    "enabled",       "show_maximized_library", "maximize_library", "show_samplers", "show_effectrack", "show_mixer",
    "show_parameters", "show_focus",  "talkover",        "headSplit",        "filter",          "flanger",
    "talkoverDucking", "AutoHotcueColors", "ShowDurationRemaining"};

// The lists overlap on purpose of lookup: "repeat" is also a toggle name and "chain_selector" also
// a trigger name. A key may therefore pass several of the tests below, and the order in which a
// caller asks them decides the outcome.
constexpr std::array<std::string_view, 53> kIgnoredNames = {
    "show_focus",        "focused_effect",     "show_parameters",    "controller_input_active", "chain_selector",
    "mix_mode",          "show",               "waveform_zoom",      "waveform_zoom_up",        "waveform_zoom_down",
    "waveform_zoom_set_default", "sort_column_toggle", "sort_column", "orientation",           "passthrough",
    "vinylcontrol_enabled", "vinylcontrol_mode", "vinylcontrol_cueing", "vinylcontrol_status", "repeat",
    "mute",              "headSplit",          "balance",            "talkoverDucking",         "booth_gain",
    "duckStrength",      "show_samplers",      "show_mixer",         "show_effectrack",         "maximize_library",
    "parameter2",        "parameter3",         "parameter4",         "button_parameter1",       "button_parameter2",
    "button_parameter3", "button_parameter4",  "ShowDurationRemaining", "touch_shift",          "AutoHotcueColors",
    "xFaderCurve",       "xFaderCalibration",  "xFaderMode",         "xFaderReverse",           "lfoPeriod",
    "lfoDelay",          "num_parameters",     "MoveFocus",          "MoveFocusForward",        "MoveFocusBackward",
    "font_size_knob",    "slip_enabled",       "hotcue_focus"};

constexpr uint64_t kFnvOffset = 1469598103934665603ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;

// Folds the bytes of s into the running hash h and returns the new state. Feeding a text in
// pieces, with each result passed on as the next h, gives the same hash as feeding it whole; the
// hash of a split control key depends on this.
uint64_t fnv(uint64_t h, std::string_view s) {
    // Reading the bytes as unsigned keeps those above 127 from being sign-extended, which would
    // flip the upper bits of h in the XOR.
    for (unsigned char c : s) {
        h ^= c;
        h *= kFnvPrime;
    }
    return h;
}

} // namespace

const uint32_t hotcueColors[8] = {0x2BE3C0, 0x4691FF, 0x9B6EFF, 0xFF5AAA, 0xFF5C58, 0xFFA64D, 0xFAD750, 0x6EDC6E};

// ---- Numbers inside texts

double leadingNumber(std::string_view text) {
    // Reads optional blanks, a sign, digits and a fraction, then stops at the first character that
    // does not fit, so "-2.5dB" gives -2.5. Exponents are not read: "1e5" gives 1. The decimal
    // mark is a point whatever the locale.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    double value = 0.0;
    bool any = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        any = true;
        // Past 1e300 the value only saturates; it never reaches infinity.
        if (value < 1e300) value = value * 10.0 + double(text[i] - '0');
    }
    if (i < text.size() && text[i] == '.') {
        double scale = 0.1;
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            any = true;
            // Digits too small to matter are still consumed but no longer added, which keeps the
            // scale from shrinking into denormal numbers on very long fractions.
            if (scale > 1e-300) {
                value += double(text[i] - '0') * scale;
                scale *= 0.1;
            }
        }
    }
    // An empty text, a lone sign or a lone point has no digit and gives 0, so a caller cannot tell
    // these from a written zero.
    if (!any) return 0.0;
    return negative ? -value : value;
}

int32_t leadingInt(std::string_view text) {
    const double v = leadingNumber(text);
    constexpr double lo = double(std::numeric_limits<int32_t>::min());
    constexpr double hi = double(std::numeric_limits<int32_t>::max());
    // The clamp must come before the cast, because converting a double outside the int32 range is
    // undefined. "99999999999" gives 2147483647, and "-2.9" is cut towards zero to -2.
    return int32_t(std::trunc(std::clamp(v, lo, hi)));
}

// ---- Name lists

bool isTriggerControl(std::string_view key) {
    // One match in any of the three lists is enough: "hotcue_3_activate" passes by its suffix,
    // "beatsync_phase" by its prefix and "eject" by its full name.
    for (std::string_view s : kTriggerSuffixes)
        if (endsWith(key, s)) return true;
    for (std::string_view p : kTriggerPrefixes)
        if (startsWith(key, p)) return true;
    return inList(kTriggerNames, key);
}

bool isToggleName(std::string_view key) { return inList(kToggleNames, key); }

bool isIgnoredControlName(std::string_view key) { return inList(kIgnoredNames, key); }

// Splits "hotcue_3_activate" into number 3 and rest "activate"; "hotcue_12" gives number 12 and
// leaves rest at its default. The ok flag only says that the shape fits: "hotcue_focus" also sets
// it, with number 0, so the number needs its own range check.
HotcueKey parseHotcueKey(std::string_view key) {
    HotcueKey r;
    if (key.size() <= 6 || !startsWith(key, "hotcue_")) return r;
    const std::string_view tail = key.substr(7);
    // Rejects "hotcue_" and "hotcue__x". Past this point an underscore found in the tail has at
    // least one character before it.
    if (tail.empty() || tail[0] == '_') return r;
    const size_t us = tail.find('_');
    if (us == std::string_view::npos) {
        r.number = leadingInt(tail);
    } else {
        r.number = leadingInt(tail.substr(0, us));
        r.rest = tail.substr(us + 1);
    }
    r.ok = true;
    return r;
}

// ---- Control text keys

std::string controlKey(std::string_view group, std::string_view key) {
    std::string s;
    // Room for both parts and the comma is taken up front, so the appends do not reallocate.
    s.reserve(group.size() + 1 + key.size());
    s.append(group);
    s.push_back(',');
    s.append(key);
    return s;
}

size_t ControlKeyHash::operator()(std::string_view text) const { return size_t(fnv(kFnvOffset, text)); }

// Hashes group, comma and key in turn, which must give the same value as hashing the text from
// controlKey. This lets a lookup by two views find a stored text key without building a string; a
// change to the separator has to be made here, in controlKey and in ControlKeyEqual together.
size_t ControlKeyHash::operator()(const ControlKeyView& k) const {
    uint64_t h = fnv(kFnvOffset, k.group);
    // The same step that fnv takes for one byte, written out for the comma.
    h ^= uint64_t(',');
    h *= kFnvPrime;
    return size_t(fnv(h, k.key));
}

bool ControlKeyEqual::operator()(const ControlKeyView& a, std::string_view b) const {
    // The length test has to stay first: once it holds, b is long enough for the index and both
    // substr calls. For "[Main]" and "gain" the text must have 6 + 1 + 4 = 11 characters.
    return b.size() == a.group.size() + 1 + a.key.size() && b.substr(0, a.group.size()) == a.group &&
           b[a.group.size()] == ',' && b.substr(a.group.size() + 1) == a.key;
}

// ---- Groups

GroupCache& groupCache() {
    // Built on the first call, with the language guarding that construction against concurrent
    // callers. Later use of the returned reference gets no lock here.
    static GroupCache cache;
    return cache;
}

// Deck index from the 1-based number in a group text, without overflow at the int32 ends.
static int32_t deckFromNumber(std::string_view digits) {
    // A text without digits reads as 0 and gives deck -1, while "1]" gives deck 0.
    const int64_t n = int64_t(leadingInt(digits)) - 1;
    // Only the lower end can leave the int32 range after the subtraction, so one bound is enough.
    return int32_t(std::max<int64_t>(n, std::numeric_limits<int32_t>::min()));
}

// Sorts by length first, so the short fixed names cost few comparisons, then tries the prefixes
// that carry numbers. Text that matches nothing comes back as a default ControlGroup.
ControlGroup classifyGroup(std::string_view t) {
    ControlGroup g;
    const size_t n = t.size();
    if (n == 6) {
        if (t == "[Main]") g.kind = GroupKind::Mixer;
        else if (t == "[Skin]") g.kind = GroupKind::Skin;
        if (g.kind != GroupKind::Other) return g;
    } else if (n == 7) {
        if (t == "[Mixer]") {
            g.kind = GroupKind::Mixer;
            return g;
        }
    } else if (n == 5) {
        if (t == "[App]") {
            g.kind = GroupKind::App;
            return g;
        }
    }
    if (n >= 8) {
        if (startsWith(t, "[Channel")) {
            g.deck = deckFromNumber(t.substr(8));
            // A stem group such as "[Channel2_Stem1]" is classed as Other but still carries deck
            // 1, so check the kind before using the deck.
            g.kind = contains(t, "_Stem") ? GroupKind::Other : GroupKind::Deck;
            return g;
        }
        if (n == 8 && t == "[Master]") g.kind = GroupKind::Mixer;
        else if (n == 8 && t == "[AutoDJ]") g.kind = GroupKind::AutoDj;
        else if (n == 9 && t == "[Library]") g.kind = GroupKind::Library;
        else if (n == 10 && t == "[Playlist]") g.kind = GroupKind::Playlist;
        else if (n == 11 && t == "[Recording]") g.kind = GroupKind::Recording;
        if (g.kind != GroupKind::Other) return g;
        constexpr std::string_view eq = "[EqualizerRack1_[Channel";
        if (n >= eq.size() && startsWith(t, eq)) {
            g.deck = deckFromNumber(t.substr(eq.size()));
            g.kind = contains(t, "]_Effect1]") ? GroupKind::EqualizerRack : GroupKind::Other;
            return g;
        }
    }
    constexpr std::string_view qe = "[QuickEffectRack1_[Channel";
    if (startsWith(t, qe)) {
        g.deck = deckFromNumber(t.substr(qe.size()));
        // This is a flag for whether an effect part is present; its number is not read, so
        // "_Effect3" gives 1 as well.
        g.effect = contains(t, "]_Effect") ? 1 : 0;
        g.kind = contains(t, "_Stem") ? GroupKind::Other : GroupKind::QuickEffectRack;
        return g;
    }
    constexpr std::string_view eu = "[EffectRack1_EffectUnit";
    if (startsWith(t, eu)) {
        // "[EffectRack1_EffectUnit2_Effect3]" gives unit 2, deck 1 and effect 3. Units alternate
        // between two decks: 1 and 3 go to deck 0, 2 and 4 to deck 1.
        g.unit = leadingInt(t.substr(eu.size()));
        g.deck = int32_t((int64_t(g.unit) - 1) % 2);  // truncating: unit 0 gives -1
        // The search starts at 23, the length of the prefix, because "_EffectUnit" inside the
        // prefix would itself match "_Effect".
        const size_t at = t.find("_Effect", 23);
        if (at != std::string_view::npos) {
            g.effect = leadingInt(t.substr(at + 7));
            g.kind = GroupKind::EffectUnitEffect;
        } else {
            g.kind = GroupKind::EffectUnit;
        }
        return g;
    }
    g = ControlGroup{};
    return g;
}

// ---- Curves

double ControlCurve::toParameter(double x) const {
    switch (kind) {
    case CurveKind::Linear:
        // Equal ends would divide by zero below.
        if (max == min) return 0.0;
        // The ends are sorted for the clamp only, so a reversed range works: with min 1 and max
        // -1, x = 0.5 gives (0.5 - 1) / -2 = 0.25.
        return (std::clamp(x, std::min(min, max), std::max(min, max)) - min) / (max - min);
    case CurveKind::AudioTaper: {
        // Written as a negated test so that NaN gives 0 too.
        if (!(x > 0.0)) return 0.0;
        if (x < 1.0) {
            // With minDb at 0 the formula below would divide by zero, so the lower part becomes a
            // straight line; fromParameter has the matching case.
            if (minDb == 0.0) return neutral * x;
            const double r = std::pow(10.0, minDb / 20.0);
            // Blending in r makes the curve start at exactly 0 for x = 0 and reach neutral at x =
            // 1. With minDb -20 and neutral 0.5, x = 0.5 gives r = 0.1, y = 0.55 or about -5.2 dB,
            // and a parameter of about 0.37.
            const double y = (1.0 - x) * r + x;
            return neutral * (minDb - 20.0 * std::log10(std::max(y, 1e-9))) / minDb;
        }
        if (x == 1.0) return neutral;
        // Above unity the parameter grows evenly in decibels from neutral: with maxDb 12 and
        // neutral 0.5, x = 2 is about 6 dB and gives about 0.75.
        if (x < max) return maxDb == 0.0 ? 1.0 : neutral + (1.0 - neutral) * 20.0 * std::log10(x) / maxDb;
        return 1.0;
    }
    case CurveKind::Push:
    case CurveKind::Toggle:
    case CurveKind::Kill:
        return x > 0.0 ? 1.0 : 0.0;
    case CurveKind::Raw:
    case CurveKind::Relative:
        return x;
    }
    return x;
}

double ControlCurve::fromParameter(double p) const {
    // Inverts toParameter branch by branch, so a change to one curve has to be made in both.
    // Inputs outside the range are not recovered, and the switch kinds return only 0 or 1.
    switch (kind) {
    case CurveKind::Linear:
        return min + (max - min) * std::clamp(p, 0.0, 1.0);
    case CurveKind::AudioTaper: {
        if (!(p > 0.0)) return 0.0;
        if (p < neutral) {
            if (minDb == 0.0) return p / neutral;
            const double r = std::pow(10.0, minDb / 20.0);
            // Takes the decibel value back to y, then removes the r that toParameter blended in:
            // 0.37 from the example there becomes y = 0.55, and (0.55 - 0.1) / 0.9 = 0.5.
            return (std::pow(10.0, (minDb - p * minDb / neutral) / 20.0) - r) / (1.0 - r);
        }
        if (p == neutral) return 1.0;
        // Here p is above neutral, so p < 1 also means neutral < 1 and the divisor is positive.
        // From 1 upwards the gain stays at maxDb.
        const double g = p < 1.0 ? maxDb * (p - neutral) / (1.0 - neutral) : maxDb;
        return std::pow(10.0, g / 20.0);
    }
    case CurveKind::Push:
    case CurveKind::Toggle:
    case CurveKind::Kill:
        return p > 0.0 ? 1.0 : 0.0;
    case CurveKind::Raw:
    case CurveKind::Relative:
        return p;
    }
    return p;
}

// Gives a parameter, not a control value, except that Relative passes m through unchanged.
double ControlCurve::fromMidi(double m) const {
    switch (kind) {
    case CurveKind::Relative:
        return m;
    case CurveKind::Linear:
    case CurveKind::AudioTaper:
        // Two slopes put the centre of a knob exactly in the middle while keeping both ends: 0
        // gives 0, 64 gives 0.5 and 127 gives 126 / 126 = 1. A plain division by 127 would put 64
        // slightly above 0.5.
        return m > 64.0 ? (m - 1.0) / 126.0 : m / 128.0;
    default:
        return m / 127.0;
    }
}

// Takes a control value and runs toParameter itself, so it undoes fromMidi followed by
// fromParameter, not fromMidi alone. The result is not rounded.
double ControlCurve::toMidi(double x) const {
    switch (kind) {
    case CurveKind::Relative:
        return x;
    case CurveKind::Linear:
    case CurveKind::AudioTaper: {
        const double p = toParameter(x);
        // Both slopes meet at 64 for p = 0.5, and p = 1 gives 127.
        return p > 0.5 ? 1.0 + 126.0 * p : 128.0 * p;
    }
    default:
        return toParameter(x) * 127.0;
    }
}

} // namespace zol
