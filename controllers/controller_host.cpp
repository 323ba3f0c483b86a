// The controller host's namespace core: group parsing through the cache, the descriptor rules,
// the two value stores and the general read and write.
#include "controllers/controller_host.h"

#include "app/app.h"
#include "controllers/control_read_table.h"
#include "controllers/script_controller.h"
#include "controllers/text_match.h"

#include <cmath>

namespace zol {

namespace {

// Answers reads and writes of controls named by a group and a key. get asks getValue for a live
// value first, then looks in storedValues, then uses the default of the control's curve; set
// offers the value to setValue and stores it only when that declines. The curve comes from
// describeControl, which tries the ordered rows of kCurveRows and then generalRule, and remembers
// the answer. holdValue lets a value cover the live one for a short time, and get removes that
// cover. The maps are used without locks, so calls belong on the UI thread.
constexpr ControlCurve curve(CurveKind kind, double min, double max, double def) {
    ControlCurve c;
    c.kind = kind;
    c.min = min;
    c.max = max;
    c.defaultValue = def;
    return c;
}
// The range starts at 0 and the default is a gain of 1, which lies at parameter `neutral`. With
// 0.5, as for pregain, the default sits in the middle of the travel; with 1.0, as for the deck
// volume, at the top.
constexpr ControlCurve taper(double max, double minDb, double maxDb, double neutral) {
    ControlCurve c = curve(CurveKind::AudioTaper, 0.0, max, 1.0);
    c.minDb = minDb;
    c.maxDb = maxDb;
    c.neutral = neutral;
    return c;
}
constexpr ControlCurve linear(double min, double max, double def) { return curve(CurveKind::Linear, min, max, def); }
constexpr ControlCurve raw(double def) { return curve(CurveKind::Raw, 0.0, 1.0, def); }
constexpr ControlCurve relative() { return curve(CurveKind::Relative, -1e9, 1e9, 0.0); }
constexpr ControlCurve kill() { return curve(CurveKind::Kill, 0, 1, 0); }

// The maxima are the linear gains of the decibel limits given in the rows, so each pair must
// change together: 20 * log10(4) is about 12.04, 10^(12/20) about 3.98 and 10^(14/20) about 5.01.
constexpr double kEqMax = 4.0;
constexpr double kEqMaxDb = 12.041199826559248;
constexpr double kPregainMax = 3.9810717055349722;
constexpr double kMixerGainMax = 5.011872336272722;

// One line of the descriptor rules: keys of one group kind and their curve. The keys are listed
// (separated by ", ") or, for a line with `matches`, told by their shape.
struct CurveRow {
    GroupKind group;
    std::string_view keys;
    ControlCurve curve;
    // When set, covers ignores `keys`, which pattern rows leave empty. listedOnce cannot see such
    // rows, so an overlap between a pattern and another row is settled by row order alone.
    bool (*matches)(std::string_view key) = nullptr;
};

bool isDeckMeter(std::string_view k) {
    return k == "vu_meter" || k == "vu_meter_left" || k == "vu_meter_right" || startsWith(k, "VuMeter");
}
// These must be caught by a row: generalRule would make hotcue_1_position a push button with
// default 0, whereas the row gives a raw value with default -1.
bool isDeckPosition(std::string_view k) {
    return (startsWith(k, "hotcue_") && (endsWith(k, "_position") || endsWith(k, "_color"))) || k == "cue_point" ||
           k == "loop_start_position" || k == "loop_end_position";
}

// In the order they are tried: the first line of the group's kind that covers the key decides.
constexpr CurveRow kCurveRows[] = {
    {GroupKind::Deck, "rate", linear(-1, 1, 0)},
    {GroupKind::Deck, "volume", taper(1.0, -20.0, 0.0, 1.0)},
    {GroupKind::Deck, "pregain", taper(kPregainMax, -12.0, 12.0, 0.5)},
    {GroupKind::Deck, "filterLow, filterMid, filterHigh", taper(kEqMax, -12.0, kEqMaxDb, 0.5)},
    {GroupKind::Deck, "rateRange", linear(0.01, 4, 0.08)},
    {GroupKind::Deck, "pitch", linear(-6, 6, 0)},
    {GroupKind::Deck, "pitch_adjust", linear(-3, 3, 0)},
    {GroupKind::Deck, "playposition", linear(-0.14, 1.14, 0)},
    {GroupKind::Deck, "bpm", linear(0, 300, 0)},
    {GroupKind::Deck, "rateSearch", linear(-300, 300, 0)},
    {GroupKind::Deck, "", linear(0, 1, 0), isDeckMeter},
    {GroupKind::Deck, "beatloop_size, beatjump_size", raw(4.0)},
    {GroupKind::Deck, "orientation", raw(1.0)},  // default by deck, in kindRule
    {GroupKind::Deck, "rate_dir", raw(1.0)},
    {GroupKind::Deck, "loop_move, beatjump", relative()},
    {GroupKind::Deck, "", kill(), [](std::string_view k) { return endsWith(k, "Kill"); }},
    {GroupKind::Deck, "", raw(-1.0), isDeckPosition},
    {GroupKind::Mixer, "gain, volume, headGain, headVolume, booth_gain", taper(kMixerGainMax, -14.0, 14.0, 0.5)},
    {GroupKind::Mixer, "balance, crossfader", linear(-1, 1, 0)},
    {GroupKind::Mixer, "headMix", linear(-1, 1, -1)},
    {GroupKind::Mixer, "duckStrength", linear(0, 1, 0.5)},
    {GroupKind::Mixer, "", linear(0, 1, 0),
     [](std::string_view k) { return startsWith(k, "vu_meter") || startsWith(k, "VuMeter"); }},
    {GroupKind::Mixer, "num_decks", raw(2.0)},
    {GroupKind::App, "num_decks", raw(2.0)},
    {GroupKind::Mixer, "num_samplers", raw(4.0)},
    {GroupKind::App, "num_samplers", raw(4.0)},
    {GroupKind::App, "num_microphones, num_auxiliaries, num_preview_decks", raw(1.0)},
    {GroupKind::App, "samplerate", raw(48000.0)},
    {GroupKind::Library,
     "MoveVertical, MoveHorizontal, ScrollVertical, ScrollHorizontal, Move, Scroll, MoveFocus, font_size_knob",
     relative()},
    {GroupKind::Playlist, "SelectTrackKnob, SelectPlaylist", relative()},
    {GroupKind::EqualizerRack, "", taper(kEqMax, -12.0, kEqMaxDb, 0.5),
     [](std::string_view k) { return (k.size() == 9 || k.size() == 10) && startsWith(k, "parameter"); }},
    {GroupKind::EqualizerRack, "", kill(),
     [](std::string_view k) { return startsWith(k, "button_parameter") && k.find('_', 16) == std::string_view::npos; }},
    {GroupKind::QuickEffectRack, "", linear(0, 1, 0.5),
     [](std::string_view k) { return k == "super1" || k == "meta" || startsWith(k, "parameter"); }},
    {GroupKind::QuickEffectRack, "chain_preset_selector", relative()},
    {GroupKind::EffectUnit, "chain_preset_selector", relative()},
    {GroupKind::EffectUnit, "super1", linear(0, 1, 0)},
    {GroupKind::EffectUnit, "mix", linear(0, 1, 1)},
    {GroupKind::EffectUnit, "focused_effect", relative()},
    {GroupKind::EffectUnitEffect, "", linear(0, 1, 0.5),
     [](std::string_view k) { return k == "meta" || (startsWith(k, "parameter") && k.find('_') == std::string_view::npos); }},
    {GroupKind::EffectUnitEffect, "effect_selector", relative()},
};

// No key is listed twice for one group kind.
constexpr bool listedOnce() {
    // Compares each pair of rows of the same kind once, through the address order. It runs at
    // compile time, so a key repeated in a later row, which could never be reached, stops the
    // build.
    bool once = true;
    for (const CurveRow& a : kCurveRows)
        for (const CurveRow& b : kCurveRows)
            if (&a < &b && a.group == b.group)
                forEachKey(a.keys, [&](std::string_view ka) {
                    forEachKey(b.keys, [&](std::string_view kb) { once = once && ka != kb; });
                });
    return once;
}
static_assert(listedOnce());

bool covers(const CurveRow& row, std::string_view k) {
    if (row.matches) return row.matches(k);
    // forEachKey has no early exit, so the result is accumulated over the whole list. Keys are
    // compared as whole texts: "rate" does not cover "rateRange".
    bool found = false;
    forEachKey(row.keys, [&](std::string_view key) { found = found || key == k; });
    return found;
}

// The line of the group's kind that covers the pair; false when none settles it.
bool kindRule(const ControlGroup& g, std::string_view k, ControlCurve& c) {
    for (const CurveRow& row : kCurveRows) {
        if (row.group != g.kind || !covers(row, k)) continue;
        c = row.curve;
        // The one default that depends on the deck, replacing the row's 1: deck 0 gets 0, deck 1
        // gets 2 and every other deck keeps 1.
        if (g.kind == GroupKind::Deck && k == "orientation") c.defaultValue = g.deck == 0 ? 0.0 : g.deck == 1 ? 2.0 : 1.0;
        return true;
    }
    return false;
}

// The general rule for every pair no row settles.
ControlCurve generalRule(const ControlGroup& g, std::string_view k) {
    // Tested before the trigger names, so a name found in both sets becomes a toggle. "enabled"
    // starts at 1 on the equalizer and quick effect racks and at 0 elsewhere.
    if (isToggleName(k)) {
        const bool rackEnabled =
            k == "enabled" && (g.kind == GroupKind::EqualizerRack || g.kind == GroupKind::QuickEffectRack);
        return curve(CurveKind::Toggle, 0, 1, rackEnabled ? 1.0 : 0.0);
    }
    // The shortest prefix tested below, "group_", has six characters, so a shorter key can only be
    // a trigger or a plain raw value.
    if (k.size() < 6) return curve(isTriggerControl(k) ? CurveKind::Push : CurveKind::Raw, 0, 1, 0);
    // Comes before the trigger test so that keys such as group_[Channel1]_enable are switches
    // whatever that test says of their ending.
    if (startsWith(k, "group_") && endsWith(k, "_enable")) return curve(CurveKind::Toggle, 0, 1, 0);
    if (isTriggerControl(k)) return curve(CurveKind::Push, 0, 1, 0);
    if (startsWith(k, "hotcue_") ||
        (k.size() >= 9 && (startsWith(k, "beatloop_") || startsWith(k, "beatjump_"))) ||
        (k.size() >= 10 && startsWith(k, "loop_move_"))) {
        // These endings report a state and stay raw, so hotcue_3_status is raw while another
        // hotcue_3_ key that gets this far is a push button.
        const bool state = endsWith(k, "_enabled") || endsWith(k, "_status") || endsWith(k, "_type");
        return curve(state ? CurveKind::Raw : CurveKind::Push, 0, 1, 0);
    }
    return curve(CurveKind::Raw, 0, 1, 0);
}

} // namespace

// The pointer is kept and later read for the current time without a null check, so the owner must
// exist and outlive the host.
ControllerHost::ControllerHost(App* owner) : app(owner) {}

ControlGroup ControllerHost::parseGroup(std::string_view group) {
    GroupCache& cache = groupCache();
    if (auto it = cache.find(group); it != cache.end()) return it->second;
    const ControlGroup g = classifyGroup(group);
    // A full cache evicts nothing: new texts are simply classified again on each call. The result
    // is returned by value, so later growth of the map cannot disturb a caller.
    if (cache.size() < kGroupCacheLimit) cache.emplace(std::string(group), g);
    return g;
}

ControlCurve ControllerHost::describeControl(std::string_view group, std::string_view key) {
    // The rules depend on the texts alone, and scripts ask about the same few hundred pairs
    // on every message and frame: each pair is described once.
    static ControlValueMap<ControlCurve> described;
    // The group text is part of the cache key, so values that differ by deck, such as the
    // orientation default, are remembered separately.
    if (auto it = described.find(ControlKeyView{group, key}); it != described.end()) return it->second;
    const ControlGroup g = parseGroup(group);
    ControlCurve c;
    if (!kindRule(g, key, c)) c = generalRule(g, key);
    // Past the limit a new pair is still described correctly, only worked out again each time.
    if (described.size() < kDescribedLimit) described.emplace(controlKey(group, key), c);
    return c;
}

// Known means that getValue can answer now; the value itself is dropped. Stored and held values do
// not count.
bool ControllerHost::isKnownControl(std::string_view group, std::string_view key) const {
    double v = 0.0;
    return getValue(group, key, v);
}

// A wider test than isIgnoredControl: it also accepts names that a curve row or a recognisable
// pattern covers, even when nothing here can read them.
bool ControllerHost::isNamedControl(std::string_view group, std::string_view key) const {
    if (isIgnoredControl(group, key)) return true;
    // Names of the other program's namespace that have no equivalent and no descriptor here.
    for (std::string_view n : {"visual_playposition", "audio_latency_overload", "audio_latency_usage",
                               "audio_latency_overload_count", "super1", "mix"})
        if (key == n) return true;
    // The bpm row belongs to the deck kind only, so the clock's keys are named here by their exact
    // group text.
    if (group == "[InternalClock]" && (key == "bpm" || key == "sync_leader" || key == "sync_enabled")) return true;
    if (startsWith(key, "parameter") &&
        (endsWith(key, "_loaded") || endsWith(key, "_link_type") || endsWith(key, "_link_inverse")))
        return true;
    // Calls the two rule steps directly, since describeControl would not tell whether a row
    // settled the pair or the general rule did.
    const ControlGroup g = parseGroup(group);
    ControlCurve c;
    if (kindRule(g, key, c)) return true;
    c = generalRule(g, key);
    // Raw is also the catch-all answer for unknown names, so it proves nothing alone. A key like
    // hotcue_1_status is raw too and is recognised by its prefix instead.
    return c.kind != CurveKind::Raw || startsWith(key, "hotcue_") || startsWith(key, "beatloop_") ||
           startsWith(key, "beatjump_") || startsWith(key, "loop_move_");
}

// Also true for every pair getValue can answer, so a true result does not mean that the control
// lacks an equivalent.
bool ControllerHost::isIgnoredControl(std::string_view group, std::string_view key) const {
    if (isKnownControl(group, key)) return true;
    if (isIgnoredControlName(key)) return true;
    const ControlGroup g = parseGroup(group);
    if (g.kind == GroupKind::Skin && startsWith(key, "show_")) return true;
    if (g.kind == GroupKind::EffectUnit && startsWith(key, "group_[")) return true;
    // No group kind stands for stems, so they are told by the text, wherever it occurs in the
    // group name.
    if (group.find("_Stem") != std::string_view::npos) return true;
    if (g.kind == GroupKind::QuickEffectRack &&
        (key == "next_chain_preset" || key == "prev_chain_preset" || key == "loaded_chain_preset"))
        return true;
    return false;
}

// Makes get return `value` in place of the live one until the live value equals it or the hold
// runs out. Holding the same pair again replaces the value and restarts the time.
void ControllerHost::holdValue(std::string_view group, std::string_view key, double value) {
    const double expiry = app->now + kHoldSeconds;
    if (auto it = heldValues.find(ControlKeyView{group, key}); it != heldValues.end()) {
        it->second = HeldValue{value, expiry};
        return;
    }
    // Entries are normally dropped by the read that finds them matched or expired; one that is
    // never read again is pruned here, at most once per hold period.
    if (app->now - lastHoldPrune > kHoldSeconds) {
        // Limits the sweep over all entries to one per hold period, however many new pairs are
        // held. Updates of an existing entry return earlier and never sweep.
        lastHoldPrune = app->now;
        std::erase_if(heldValues, [&](const auto& e) { return app->now > e.second.expiry; });
    }
    heldValues.emplace(controlKey(group, key), HeldValue{value, expiry});
}

// Not a plain read: it erases a hold that has ended. Holds are looked at only when a live value
// exists, so one placed on a pair without a live value has no effect on the result.
double ControllerHost::get(std::string_view group, std::string_view key) {
    double live = 0.0;
    if (getValue(group, key, live)) {
        if (heldValues.empty()) return live;
        auto it = heldValues.find(ControlKeyView{group, key});
        if (it == heldValues.end()) return live;
        // With 0.8 held and 0.5 live, callers see 0.8 until the live value is exactly 0.8 or the
        // expiry has passed. Erasing then lets later live changes show at once.
        if (it->second.value == live || app->now > it->second.expiry) {
            heldValues.erase(it);
            return live;
        }
        return it->second.value;
    }
    // Reached only without a live value. If a pair can be read live but setValue declines the
    // write, the stored number stays hidden behind the live one.
    if (!storedValues.empty()) {
        auto it = storedValues.find(ControlKeyView{group, key});
        if (it != storedValues.end()) return it->second;
    }
    return describeControl(group, key).defaultValue;
}

void ControllerHost::set(std::string_view group, std::string_view key, double value) {
    // NaN and infinities are dropped before either path, so they reach neither setValue nor the
    // store, and the previous value stands.
    if (!std::isfinite(value)) return;
    // A write that setValue accepts is not copied, so storedValues holds only pairs it declined.
    if (setValue(group, key, value)) return;
    // Looked up before the limit is tested, so names already stored can still be changed when the
    // store is full.
    if (auto it = storedValues.find(ControlKeyView{group, key}); it != storedValues.end()) {
        it->second = value;
        return;
    }
    // A script inventing ever new names must not grow memory without bound: past the limit a
    // new name keeps reading its default.
    if (storedValues.size() >= kStoredValueLimit) return;
    storedValues.emplace(controlKey(group, key), value);
}

} // namespace zol
