// The general write, and writing mixer, [App], library, playlist, equalizer, quick-effect,
// effect-unit, [AutoDJ], [Recording] and [Skin] controls. Each effect unit drives its deck's
// single effect; the quick effect is the deck's filter knob. Every group kind writes from a table
// of rows, one per line of keys written alike (control_write_table.h).
#include "controllers/controller_host.h"
#include "controllers/control_write_table.h"
#include "controllers/text_match.h"

#include "app/app.h"
#include "decks/deck_rules.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

namespace zol {

namespace {

// Used for the plain loads in this file; the exchange calls pass no order and so take the default.
constexpr auto rx = std::memory_order_relaxed;
constexpr int32_t kEffectTypes = 20;       // deck effects 1..20; 0 none
// Measured on the -1..1 scale of the filter, so knob positions between 0.49 and 0.51 count as
// centre.
constexpr double kQuickEffectDeadZone = 0.02;

// The static is built on the first call and kept, so the curve is described once. The headphone
// level goes through this curve as well, so changing the description of the [Master] gain moves
// both.
const ControlCurve& mixerGainCurve() {
    static const ControlCurve c = ControllerHost::describeControl("[Master]", "gain");
    return c;
}

// A step count from a script value: rounded, within a range no browser list exceeds.
int roundedSteps(double v) { return int(std::clamp(std::round(v), -1e6, 1e6)); }

// Both steppers stay within 1..20 and wrap, so stepping never lands on 0, none. Next: 5 gives 6,
// 20 gives 20 % 20 + 1 = 1, and 0 gives 1. Previous: 1 gives (-1 + 20) % 20 + 1 = 20. Adding
// kEffectTypes before the second remainder is needed because % keeps the sign of a negative left
// side.
int32_t nextEffect(int32_t t) { return ((t % kEffectTypes) + kEffectTypes) % kEffectTypes + 1; }
int32_t previousEffect(int32_t t) { return (((t - 2) % kEffectTypes) + kEffectTypes) % kEffectTypes + 1; }

// A value truncated to an effect type; false outside 0..20 (checked before any conversion).
bool effectTypeOf(double v, int32_t& type) {
    // NaN and the infinities must go first, since converting them to int32_t is undefined. The
    // range test then sees the truncated value, so 20.9 is accepted as 20 and 21.0 is refused. On
    // false, type is left as the caller set it.
    if (!std::isfinite(v)) return false;
    const double t = std::trunc(v);
    if (t < 0.0 || t > double(kEffectTypes)) return false;
    type = int32_t(t);
    return true;
}

// Changes the type only; whether the effect is on stays as it was. Starting from none, a step
// forward selects type 1.
void stepEffect(DeckControls& dc, bool next) {
    const int32_t t = dc.fxType.load(rx);
    dc.fxType.exchange(next ? nextEffect(t) : previousEffect(t));
}

void switchEffect(DeckControls& dc, bool on) {
    // An effect switched on with none chosen gets type 1, set before the on flag so that the flag
    // does not go up over an empty effect. Switching off keeps the type, so the next switch on
    // brings back the same effect.
    if (on && dc.fxType.load(rx) == 0) dc.fxType.exchange(1);
    dc.fxOn.exchange(on);
}

// ---- Mixer, [App], [Library], [Playlist], [AutoDJ], [Recording], [Skin]

// What the writers of a group of the whole program act on.
struct AppWrite {
    App& app;
    EngineControls& e;
    double v;
    // NaN compares false and so counts as a release.
    bool press;  // v > 0
};

AppWrite appWrite(App& app, double v) { return AppWrite{app, app.engine, v, v > 0.0}; }

using AppRow = WriteRow<AppWrite>;
using AppRule = WriteRule<AppWrite>;

// For keys the group has but that a write does not change: the row matches and the value is
// dropped. knownShape does the same for rules, whose handlers also answer whether the key was
// taken.
constexpr void known(const AppWrite&, std::string_view) {}
constexpr bool knownShape(const AppWrite&, std::string_view) { return true; }

// -1..1 as the engine's 0..1.
float balance(double v) { return float(std::clamp((v + 1.0) / 2.0, 0.0, 1.0)); }

// Size and direction both come from the key name: crossfader_up_small ends in _small and contains
// _up, so it adds 0.005. Steps are on the engine's 0..1 scale, where 0.05 equals 0.1 on the
// script's -1..1 scale. The clamp holds the fader at its ends, so 0.98 stepped up gives 1.0.
void crossfaderStep(const AppWrite& w, std::string_view k) {
    if (!w.press) return;
    const float step = endsWith(k, "_small") ? 0.005f : 0.05f;
    const float x = w.e.crossfader.load(rx) + (contains(k, "_up") ? step : -step);
    w.e.crossfader.exchange(std::clamp(x, 0.0f, 1.0f));
}

// Script values are converted on the way in: the crossfader and head mix through balance, the
// gains through the curve. The _set_default rows store engine values directly, so 0.5 here is the
// centre that a script writes as 0. They act on a press only, so the release of a button does not
// reset again.
constexpr AppRow kMixerRows[] = {
    {"crossfader", [](const AppWrite& w, std::string_view) { w.e.crossfader.exchange(balance(w.v)); }},
    {"crossfader_up, crossfader_down, crossfader_up_small, crossfader_down_small", crossfaderStep},
    {"crossfader_set_default", [](const AppWrite& w, std::string_view) { if (w.press) w.e.crossfader.exchange(0.5f); }},
    {"headMix", [](const AppWrite& w, std::string_view) { w.e.headphoneMix.exchange(balance(w.v)); }},
    {"gain, volume",
     [](const AppWrite& w, std::string_view) { w.e.masterVolume.exchange(float(mixerGainCurve().toParameter(w.v))); }},
    {"headGain, headVolume",
     [](const AppWrite& w, std::string_view) {
         // The same curve as the master gain, so equal script values give equal engine levels.
         w.e.headphoneVolume.exchange(float(mixerGainCurve().toParameter(w.v)));
     }},
    {"maximize_library", [](const AppWrite& w, std::string_view) { w.app.mainView = w.press ? 2 : 0; }},
    {"gain_set_default", [](const AppWrite& w, std::string_view) { if (w.press) w.e.masterVolume.exchange(0.8f); }},
    {"headGain_set_default",
     [](const AppWrite& w, std::string_view) { if (w.press) w.e.headphoneVolume.exchange(0.7f); }},
    {"headMix_set_default", [](const AppWrite& w, std::string_view) { if (w.press) w.e.headphoneMix.exchange(0.5f); }},
    {"num_decks, num_samplers, enabled, headEnabled, samplerate", known},
};
// The build stops if a key is listed twice in the table, whether in one row or across two.
static_assert(keysAreUnique(kMixerRows));

// The master meters are read only.
constexpr AppRule kMixerRules[] = {
    {"num_decks",
     [](std::string_view k) {
         // Tested by prefix in both spellings, so a meter key with any suffix is covered without a
         // row of its own.
         return startsWith(k, "vu_meter") || startsWith(k, "VuMeter") || startsWith(k, "peak_indicator") ||
                startsWith(k, "PeakIndicator");
     },
     knownShape},
};

// [App] is read only.
constexpr AppRow kAppRows[] = {
    {"num_decks, num_samplers, num_preview_decks, num_microphones, num_auxiliaries, samplerate", known},
};
static_assert(keysAreUnique(kAppRows));

constexpr AppRule kAppRules[] = {
    {"", [](std::string_view k) { return startsWith(k, "indicator_") || startsWith(k, "gui_tick"); }, knownShape},
};

// loadSelectedTrack(-1) takes deck A unless it plays, else deck B, else reports both playing.
void loadIntoFirstStoppedDeck(const AppWrite& w, std::string_view) {
    if (w.press) w.app.loadSelectedTrack(-1, false);
}

// Puts the selected track at the top or the bottom of the playlist named Automix. Nothing happens
// on a release, without a selected track or without that playlist. A track already in the list is
// added once more, as no search for duplicates is made.
void addToAutomixList(const AppWrite& w, std::string_view k) {
    if (!w.press) return;
    const std::wstring path = w.app.selectedTrackPath();
    if (path.empty()) return;
    const int list = w.app.playlistIndex("Automix");
    // Held from the range check to the end, since the reference to the paths is only good while
    // the playlists vector stays unchanged. The index was looked up before the lock, so it is
    // checked against the size again here.
    std::lock_guard<std::recursive_mutex> lock(w.app.library.mutex);
    if (list < 0 || size_t(list) >= w.app.library.playlists.size()) return;
    std::vector<std::wstring>& paths = w.app.library.playlists[size_t(list)].paths;
    // Both tables that use this handler list just the two AutoDj keys, so any key other than
    // AutoDjAddTop means the bottom.
    if (k == "AutoDjAddTop") paths.insert(paths.begin(), path);
    else paths.push_back(path);
    w.app.library.markListsChanged();
}

// Tests the value and not the press, because an encoder sends negative values to go back: -1 moves
// up one entry, 2.6 rounds to 3 down.
void moveSelection(const AppWrite& w, std::string_view) {
    if (w.v != 0.0) w.app.moveBrowserSelection(roundedSteps(w.v));
}
void selectionUp(const AppWrite& w, std::string_view) {
    if (w.press) w.app.moveBrowserSelection(-1);
}
void selectionDown(const AppWrite& w, std::string_view) {
    if (w.press) w.app.moveBrowserSelection(1);
}

// Move and Scroll keys act alike, as there is one browser selection to move. The focus and
// sideways keys are accepted without effect.
constexpr AppRow kLibraryRows[] = {
    {"MoveVertical, ScrollVertical", moveSelection},
    {"MoveUp, ScrollUp", selectionUp},
    {"MoveDown, ScrollDown", selectionDown},
    {"GoToItem", loadIntoFirstStoppedDeck},
    {"AutoDjAddBottom, AutoDjAddTop", addToAutomixList},
    {"MoveFocusForward, MoveFocusBackward, MoveFocus, MoveLeft, MoveRight, MoveHorizontal", known},
};
static_assert(keysAreUnique(kLibraryRows));

// Shares its track handlers with the library table, so a change to one of them changes both
// groups.
constexpr AppRow kPlaylistRows[] = {
    {"SelectNextTrack", selectionDown},
    {"SelectPrevTrack", selectionUp},
    {"SelectTrackKnob", moveSelection},
    {"LoadSelectedIntoFirstStopped", loadIntoFirstStoppedDeck},
    {"SelectNextPlaylist", [](const AppWrite& w, std::string_view) { if (w.press) w.app.selectPlaylistStep(1); }},
    {"SelectPrevPlaylist", [](const AppWrite& w, std::string_view) { if (w.press) w.app.selectPlaylistStep(-1); }},
    {"SelectPlaylist",
     [](const AppWrite& w, std::string_view) { if (w.v != 0.0) w.app.selectPlaylistStep(roundedSteps(w.v)); }},
    {"ToggleSelectedSidebarItem", known},
    {"AutoDjAddBottom, AutoDjAddTop", addToAutomixList},
};
static_assert(keysAreUnique(kPlaylistRows));

// setAutomix is called only when the state would change, so a script repeating the same value does
// not start or stop it again.
constexpr AppRow kAutoDjRows[] = {
    {"enabled",
     [](const AppWrite& w, std::string_view) { if (w.press != w.app.automix.on) w.app.setAutomix(w.press); }},
};

// Acts on the press alone; otherwise the release of the same button would toggle straight back. A
// running recording can be stopped even during a mapping test, as the test blocks the start only.
void toggleRecording(const AppWrite& w, std::string_view) {
    if (!w.press) return;
    if (w.app.recorder.running()) w.app.stopRecording();
    else if (!w.app.mappingTestRunning) w.app.startRecording();  // the mapping test records nothing
}

constexpr AppRow kRecordingRows[] = {
    {"toggle_recording", toggleRecording},
    {"status", known},
};
static_assert(keysAreUnique(kRecordingRows));

// The same switch of mainView as maximize_library in the mixer table, so the two must stay in
// step.
constexpr AppRow kSkinRows[] = {
    {"show_maximized_library", [](const AppWrite& w, std::string_view) { w.app.mainView = w.press ? 2 : 0; }},
};

// ---- Racks and effect units of deck 0 or 1

struct RackWrite {
    App& app;
    ControllerHost& host;
    int d;
    DeckControls& dc;
    double v;
    bool press;  // v > 0
};

RackWrite rackWrite(ControllerHost& host, int d, double v) {
    // Indexes the controls with d unchecked, so callers must pass a deck that validDeck has
    // accepted. The dc reference saves the handlers from indexing again.
    return RackWrite{*host.app, host, d, host.app->engine.controls[size_t(d)], v, v > 0.0};
}

using RackRow = WriteRow<RackWrite>;
using RackRule = WriteRule<RackWrite>;

constexpr void rackKnown(const RackWrite&, std::string_view) {}

// The digit in the key picks the band, counted from 0: it sits at index 9 in parameter1 and at
// index 16 in button_parameter1, so parameter3 gives '3' - '1' = 2. The indexing is in range
// because these handlers run only for the keys listed in their rows.
constexpr RackRow kEqualizerRackRows[] = {
    {"parameter1, parameter2, parameter3",
     [](const RackWrite& w, std::string_view k) { w.host.setEqBand(w.d, k[9] - '1', w.v); }},
    {"button_parameter1, button_parameter2, button_parameter3",
     [](const RackWrite& w, std::string_view k) { w.host.setKill(w.d, k[16] - '1', w.press); }},
    {"enabled, loaded, num_parameters, num_button_parameters", rackKnown},
};
static_assert(keysAreUnique(kEqualizerRackRows));

// The filter knob from 0..1, centred on 0.5 with a small dead zone.
void quickEffectKnob(const RackWrite& w, std::string_view) {
    // Maps 0..1 onto -1..1: 0.75 gives 0.5, and 0.505 gives 0.01, which falls in the dead zone and
    // becomes 0. Without that zone, a knob resting slightly off its centre would leave the filter
    // working.
    double f = std::clamp(2.0 * w.v - 1.0, -1.0, 1.0);
    if (std::fabs(f) < kQuickEffectDeadZone) f = 0.0;
    w.dc.filter.exchange(float(f));
}

// Both forms of the quick effect group.
constexpr RackRow kQuickEffectRackRows[] = {
    {"super1", quickEffectKnob},
    {"super1_set_default", [](const RackWrite& w, std::string_view) { if (w.press) w.dc.filter.exchange(0.0f); }},
    {"enabled", [](const RackWrite& w, std::string_view) { if (!w.press) w.dc.filter.exchange(0.0f); }},
};
static_assert(keysAreUnique(kQuickEffectRackRows));

// The _Effect1] form only.
constexpr RackRow kQuickEffectRows[] = {
    {"meta, parameter1", quickEffectKnob},
    {"loaded, num_parameters, num_button_parameters", rackKnown},
};
static_assert(keysAreUnique(kQuickEffectRows));

// Tries the keys shared by both forms first, then, for the effect form only, the extra ones. A key
// such as meta is therefore refused on the plain group.
bool writeQuickEffect(const RackWrite& w, bool effectForm, std::string_view k) {
    return writeToTable(indexOf<kQuickEffectRackRows>(), w, k) ||
           (effectForm && writeToTable(indexOf<kQuickEffectRows>(), w, k));
}

void effectOn(const RackWrite& w, std::string_view) { switchEffect(w.dc, w.press); }
void effectAmount(const RackWrite& w, std::string_view) { w.dc.fxAmount.exchange(float(std::clamp(w.v, 0.0, 1.0))); }
void nextEffectOnPress(const RackWrite& w, std::string_view) {
    if (w.press) stepEffect(w.dc, true);
}
void previousEffectOnPress(const RackWrite& w, std::string_view) {
    if (w.press) stepEffect(w.dc, false);
}
// A selector steps forward on a positive value and back on a negative one.
void effectSelector(const RackWrite& w, std::string_view) {
    // Zero does nothing. NaN fails both comparisons, so it has a test of its own and steps back.
    if (w.v > 0.0) stepEffect(w.dc, true);
    else if (w.v < 0.0 || std::isnan(w.v)) stepEffect(w.dc, false);
}
// A value outside the range leaves the current effect alone. Loading 0 selects none but does not
// touch the on flag, unlike clear.
void loadEffect(const RackWrite& w, std::string_view) {
    int32_t type = 0;
    if (effectTypeOf(w.v, type)) w.dc.fxType.exchange(type);
}
// Switches off before removing the type, the reverse of the order in switchEffect, so the effect
// is not left on with type 0 between the two writes.
void clearEffect(const RackWrite& w, std::string_view) {
    if (!w.press) return;
    w.dc.fxOn.exchange(false);
    w.dc.fxType.exchange(0);
}

constexpr RackRow kEffectUnitRows[] = {
    {"enabled", effectOn},
    {"mix, super1", effectAmount},
    {"next_chain, next_chain_preset", nextEffectOnPress},
    {"prev_chain, prev_chain_preset", previousEffectOnPress},
    {"chain_preset_selector", effectSelector},
    {"loaded_chain_preset", loadEffect},
    {"clear", clearEffect},
    {"num_effectslots", rackKnown},
};
static_assert(keysAreUnique(kEffectUnitRows));

// group_[ChannelM]_enable: the effect of deck M - 1 on or off; only decks 1 and 2 have one.
bool routeUnit(const RackWrite& w, std::string_view k) {
    // The prefix "group_[Channel" is 14 characters long, so the number starts at index 14; the
    // rule's shape test has made sure of the prefix. For group_[Channel2]_enable this reads 2 and
    // switches controls[1]. The deck comes from the key alone: the unit named in the group plays
    // no part.
    const int32_t m = leadingInt(k.substr(14));
    if (m != 1 && m != 2) return false;
    switchEffect(w.app.engine.controls[size_t(m - 1)], w.press);
    return true;
}

constexpr RackRule kEffectUnitRules[] = {
    {"num_effectslots", [](std::string_view k) { return startsWith(k, "group_[Channel") && endsWith(k, "]_enable"); },
     routeUnit},
};

// The keys of the effect inside a unit. They run the same handlers as the unit's own rows, since
// both stand for the deck's one effect: meta here and mix there set the same amount.
constexpr RackRow kEffectUnitEffectRows[] = {
    {"enabled", effectOn},
    {"meta, parameter1", effectAmount},
    {"next_effect", nextEffectOnPress},
    {"prev_effect", previousEffectOnPress},
    {"effect_selector", effectSelector},
    {"loaded_effect", loadEffect},
    {"clear", clearEffect},
    {"loaded, num_parameters, num_button_parameters", rackKnown},
};
static_assert(keysAreUnique(kEffectUnitEffectRows));

} // namespace

// Collects the deck rows first, then those of the three tables here that are paired with rules. A
// further table that gets rules needs its own line here.
std::vector<std::string> unreachableWriteRows() {
    std::vector<std::string> out = unreachableDeckWriteRows();
    unreachableRows("mixer", kMixerRows, kMixerRules, out);
    unreachableRows("app", kAppRows, kAppRules, out);
    unreachableRows("effect unit", kEffectUnitRows, kEffectUnitRules, out);
    return out;
}

// Picks the table by the kind of group and returns false when the group or key is not taken. In
// the deck-bound cases validDeck must stay to the left of &&, because rackWrite indexes the deck
// controls as soon as it is called.
bool ControllerHost::setValue(std::string_view group, std::string_view key, double value) {
    const ControlGroup g = parseGroup(group);
    switch (g.kind) {
    case GroupKind::Deck:
        return validDeck(g.deck) && setDeck(g, key, value);
    case GroupKind::Mixer:
        return writeToTable(indexOf<kMixerRows>(), appWrite(*app, value), key, kMixerRules);
    case GroupKind::App:
        return writeToTable(indexOf<kAppRows>(), appWrite(*app, value), key, kAppRules);
    case GroupKind::Library:
        return writeToTable(indexOf<kLibraryRows>(), appWrite(*app, value), key);
    case GroupKind::Playlist:
        return writeToTable(indexOf<kPlaylistRows>(), appWrite(*app, value), key);
    case GroupKind::EqualizerRack:
        return validDeck(g.deck) && writeToTable(indexOf<kEqualizerRackRows>(), rackWrite(*this, g.deck, value), key);
    case GroupKind::QuickEffectRack:
        // An effect number of 1 marks the longer form of the group, which adds the keys of
        // kQuickEffectRows.
        return validDeck(g.deck) && writeQuickEffect(rackWrite(*this, g.deck, value), g.effect == 1, key);
    case GroupKind::EffectUnit:
        return validDeck(g.deck) &&
               writeToTable(indexOf<kEffectUnitRows>(), rackWrite(*this, g.deck, value), key, kEffectUnitRules);
    case GroupKind::EffectUnitEffect:
        // A unit has a single effect, so any other effect number is refused before the table is
        // looked at.
        return validDeck(g.deck) && g.effect == 1 &&
               writeToTable(indexOf<kEffectUnitEffectRows>(), rackWrite(*this, g.deck, value), key);
    case GroupKind::AutoDj:
        return writeToTable(indexOf<kAutoDjRows>(), appWrite(*app, value), key);
    case GroupKind::Recording:
        return writeToTable(indexOf<kRecordingRows>(), appWrite(*app, value), key);
    case GroupKind::Skin:
        return writeToTable(indexOf<kSkinRows>(), appWrite(*app, value), key);
    case GroupKind::Other:
        // Passes the group text on, since the parsed kind says no more than that it is none of the
        // above.
        return setOther(group, key, value);
    }
    return false;
}

// Takes a single control, lfoDepth of [Flanger], and refuses the rest. It belongs to no deck, so
// the amount goes to each deck whose current effect is type 2; decks with another effect keep
// theirs. The value is clamped first, so 1.5 is stored as 1.0.
bool ControllerHost::setOther(std::string_view group, std::string_view k, double v) {
    if (group != "[Flanger]" || k != "lfoDepth") return false;
    const float amount = float(std::clamp(v, 0.0, 1.0));
    for (DeckControls& dc : app->engine.controls)
        if (dc.fxType.load(rx) == 2) dc.fxAmount.exchange(amount);
    // True even if no deck had that effect: the control is known, and the value is not kept for a
    // deck that selects type 2 later.
    return true;
}

} // namespace zol
