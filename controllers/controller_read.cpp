// Reading controls: the live value of every control that has an equivalent, answered from the
// deck records, the engine's published values, the mixer, the deck effects and the recorder.
// Positions are reported in samples of an interleaved stereo stream (frames x 2).
//
// Each group kind answers from a table of rows, one per line of keys read alike, in the order the
// keys are decided; the keys told by their shape (hot cues, numbered beat loops, push buttons)
// follow as rules, each naming the row it stands before (control_read_table.h).
#include "controllers/controller_host.h"
#include "audio/engine_controls.h"
#include "controllers/control_read_table.h"
#include "controllers/text_match.h"

#include "app/app.h"
#include "app/pitch_direction.h"
#include "analysis/key_notation.h"
#include "decks/deck_rules.h"

#include <algorithm>
#include <cmath>

namespace zol {

namespace {

// Each load stands alone: relaxed order gives no snapshot across several values, so two loads such
// as loop start and loop end may stem from different moments.
constexpr auto rx = std::memory_order_relaxed;

// log10(1 + 32767 x) / log10(32768): 0 -> 0, 1 -> 1.
double meter(double x) { return std::log10(1.0 + 32767.0 * std::max(x, 0.0)) / 4.515449934959718; }

constexpr double b(bool v) { return v ? 1.0 : 0.0; }

// Decks 3 and 4 of a four-deck mapping: the program has two decks, so these groups only answer
// the shape of their racks (as decks 1 and 2 have them); everything else reads as stored.
bool isFoldedDeck(int32_t deck) { return deck == 2 || deck == 3; }

// Answers the keys that describe a rack, with the counts given by the caller. Any other key
// returns false and leaves out untouched.
bool rackShape(std::string_view k, double parameters, double buttons, double& out) {
    if (k == "enabled" || k == "loaded") out = 1.0;
    else if (k == "num_parameters") out = parameters;
    else if (k == "num_button_parameters") out = buttons;
    else return false;
    return true;
}

// Looked up once, on first use, then shared by both decks; the curve of [Channel1] stands for
// either one.
const ControlCurve& deckVolumeCurve() {
    static const ControlCurve c = ControllerHost::describeControl("[Channel1]", "volume");
    return c;
}
// One curve serves the three bands, and the equalizer rack reads through it as well, so filterLow
// and parameter1 give the same number for a deck.
const ControlCurve& eqCurve() {
    static const ControlCurve c = ControllerHost::describeControl("[Channel1]", "filterLow");
    return c;
}
const ControlCurve& mixerGainCurve() {
    static const ControlCurve c = ControllerHost::describeControl("[Master]", "gain");
    return c;
}

float eqBand(const DeckControls& dc, int band) {
    return (band == 0 ? dc.eqLow : band == 1 ? dc.eqMid : dc.eqHigh).load(rx);
}

// The meter of a pair of levels as a key names its side: ending "left" or "L" the left one,
// ending "right" or "R" the right one, else the louder.
double sideMeter(double left, double right, std::string_view k) {
    // The endings are case sensitive: VuMeterL and vu_meter_left give the left side, while VuMeter
    // and vu_meter end in a small r and give the louder of the two.
    if (endsWith(k, "left") || endsWith(k, "L")) return meter(left);
    if (endsWith(k, "right") || endsWith(k, "R")) return meter(right);
    return meter(std::max(left, right));
}

// The band a key names: "filterLow" / "filterLowKill" and so on.
int bandOf(std::string_view k) { return k[6] == 'L' ? 0 : k[6] == 'M' ? 1 : 2; }

// What the readers of a group bound to deck 0 or 1 see.
struct DeckRead {
    // Several members are references into the App and the caller's group, so a DeckRead must not
    // outlive the one read it is built for.
    const App& app;
    const ControlGroup& g;
    int d;
    const DeckState& s;
    const DeckControls& dc;
    const DeckStatus& st;
    const Track* t;
    double rate;  // the track's sample rate; 48000 without a track
    bool playing;
};

// Needs g.deck to be 0 or 1, as it indexes the deck, control and status arrays with no check of
// its own; callers ask addressesDeck first.
DeckRead deckRead(const App& app, const ControlGroup& g) {
    const size_t d = size_t(g.deck);
    const Track* t = app.decks[d].track.get();
    return DeckRead{app,
                    g,
                    g.deck,
                    app.decks[d],
                    app.engine.controls[d],
                    app.engine.status[d],
                    t,
                    t && t->sampleRate > 0 ? double(t->sampleRate) : 48000.0,
                    app.engine.status[d].playing.load(rx)};
}

using DeckRow = ReadRow<DeckRead>;
using DeckRule = ReadRule<DeckRead>;
using AppRow = ReadRow<App>;
using AppRule = ReadRule<App>;

// ---- Deck groups

double pitchRange(const DeckRead& r, std::string_view = {}) {
    // The setting is in percent: 8 becomes 0.08, the unit in which the deck's pitch is kept.
    return double(pitchRangeOf(r.app.settings, r.d)) / 100.0;
}

// Read back in the direction it is written, so a script's step from the current value moves
// the pitch that way.
double rateFader(const DeckRead& r, std::string_view) {
    const double range = pitchRange(r);
    const double sign = pitchDirectionSign(r.app.settings.pitchInvertUi, r.app.midi.pitchInvert);
    // With a range of 0.08, a pitch of 0.04 reads 0.5, or -0.5 when the sign is negative. A pitch
    // of 0.1 lies beyond that range and is held at the end. A range of 0 gives 0 instead of a
    // division by zero.
    return range > 0.0 ? std::clamp(sign * double(r.s.pitch) / range, -1.0, 1.0) : 0.0;
}

double cueIndicator(const DeckRead& r, std::string_view) {
    if (!r.t || r.playing) return 0.0;
    // The tolerance is 0.02 s in frames: 960 at 48000 Hz.
    if (std::fabs(r.st.position.load(rx) - r.st.cuePoint.load(rx)) < 0.02 * r.rate) return 1.0;
    // Paused away from the cue point, the light is on in the first half of each second of
    // App::now, so the decks blink together.
    return b(r.app.now - std::floor(r.app.now) < 0.5);
}

double loopPoint(const DeckRead& r, std::string_view k) {
    const double p = (k == "loop_start_position" ? r.st.loopStart : r.st.loopEnd).load(rx);
    // Frames become samples by doubling. A negative point means not set and gives exactly -1, not
    // twice its value.
    return p >= 0.0 ? p * 2.0 : -1.0;
}

// Where the play position stands between two beats, 0..1; 0 without track or tempo.
double beatPhase(const DeckRead& r, std::string_view = {}) {
    const double beat = r.app.beatSeconds(r.d);
    double phase = 0.0;
    if (r.t && beat > 0.0) {
        // fmod keeps the sign of its first argument, so a position before the anchor comes out
        // negative. With a beat of 0.5 s, the anchor at 0.1 and the position at 0, it gives -0.2,
        // and the added 1 makes that 0.8.
        phase = std::fmod(r.app.deckPosition(r.d) - r.s.analysis.anchor, beat) / beat;
        if (phase < 0.0) phase += 1.0;
        // Adding 1 to a tiny negative phase can round to exactly 1, and a NaN fails both
        // comparisons; either one becomes 0, so the result stays below 1.
        if (!(phase >= 0.0 && phase < 1.0)) phase = 0.0;
    }
    return phase;
}

double beatActive(const DeckRead& r, std::string_view) {
    const double beat = r.app.beatSeconds(r.d);
    const double phase = beatPhase(r);
    // The light is on from 0.95 of one beat until 0.2 of the next, a quarter of its length: with a
    // beat of 0.5 s, from 25 ms before the beat to 100 ms after it. Track and tempo are tested
    // again because beatPhase returns 0 without them, which would look like standing on a beat.
    return b(r.t && beat > 0.0 && r.playing && (phase < 0.2 || phase > 0.95));
}

// stem_<name>_enabled or stem_<1..4>_enabled: 1 unless that stem is muted.
double stemEnabled(const DeckRead& r, std::string_view k) {
    // The character after "stem_" decides. stem_drums_enabled and stem_2_enabled both give index
    // 1; the name that starts with i falls through to 3. Keys reach this through their table row,
    // so the position exists.
    const char c = k[5];
    const int stem = c >= '1' && c <= '4' ? c - '1' : c == 'v' ? 0 : c == 'd' ? 1 : c == 'b' ? 2 : 3;
    return b(!r.dc.stemMute[size_t(stem)].load(rx));
}

double deckMeter(const DeckRead& r, std::string_view k) { return sideMeter(r.s.meterLevels[0], r.s.meterLevels[1], k); }
// The engine holds the band as a parameter; the curve turns it into the control's own scale.
double eqValue(const DeckRead& r, int band) { return eqCurve().fromParameter(eqBand(r.dc, band)); }
double deckPlaying(const DeckRead& r, std::string_view) { return b(r.playing); }
double syncLeader(const DeckRead& r, std::string_view) { return b(r.s.sync && r.app.masterDeck == r.d); }
// A constant reader still makes its keys known. Without a row such a key would have no equivalent,
// and get would go on to the stored value or the default.
constexpr double zero(const DeckRead&, std::string_view) { return 0.0; }
constexpr double one(const DeckRead&, std::string_view) { return 1.0; }
constexpr double minusOne(const DeckRead&, std::string_view) { return -1.0; }

// The rules in kDeckRules name the rows they stand before by key: loop_enabled, bpm and beatjump.
// Those keys have to stay here, and moving their rows moves the point at which the rules are
// tried.
constexpr DeckRow kDeckRows[] = {
    {"play, play_latched, play_indicator", deckPlaying},
    {"track_loaded, loaded", [](const DeckRead& r, std::string_view) { return b(r.t != nullptr); }},
    {"track_samples", [](const DeckRead& r, std::string_view) { return r.t ? double(r.t->frameCount) * 2.0 : 0.0; }},
    {"track_samplerate", [](const DeckRead& r, std::string_view) { return r.t ? double(r.t->sampleRate) : 0.0; }},
    {"duration", [](const DeckRead& r, std::string_view) { return r.app.deckDuration(r.d); }},
    {"playposition",
     [](const DeckRead& r, std::string_view) {
         // Progress as a share of the length: 90 s into 180 s reads 0.5. A duration of zero gives
         // 0 instead of a division by zero.
         const double dur = r.app.deckDuration(r.d);
         return dur > 0.0 ? r.app.deckPosition(r.d) / dur : 0.0;
     }},
    {"cue_point", [](const DeckRead& r, std::string_view) { return r.t ? r.st.cuePoint.load(rx) * 2.0 : -1.0; }},
    {"cue_indicator", cueIndicator},
    {"cue_default, cue_cdj, cue_play, cue_preview, cue_simple",
     [](const DeckRead& r, std::string_view) { return b(r.s.cueHeld); }},
    {"hotcue_focus", minusOne},
    {"loop_enabled", [](const DeckRead& r, std::string_view) { return b(r.st.loopActive.load(rx)); }},
    {"loop_start_position, loop_end_position", loopPoint},
    {"beatloop_size", [](const DeckRead& r, std::string_view) { return r.s.beatLoopSize; }},
    {"beatjump_size", [](const DeckRead& r, std::string_view) { return r.s.beatJumpSize; }},
    {"bpm, visual_bpm", [](const DeckRead& r, std::string_view) { return r.app.engine.effectiveBpm(r.d); }},
    {"file_bpm, local_bpm", [](const DeckRead& r, std::string_view) { return r.s.analysis.bpm; }},
    {"rate", rateFader},
    {"rateRange", pitchRange},
    {"rate_dir", one},
    {"rateEngine", [](const DeckRead& r, std::string_view) { return r.playing ? 1.0 + double(r.s.pitch) : 0.0; }},
    {"keylock", [](const DeckRead& r, std::string_view) { return b(r.dc.keyLock.load(rx)); }},
    {"stem_vocal_enabled, stem_1_enabled, stem_drums_enabled, stem_2_enabled, "
     "stem_bass_enabled, stem_3_enabled, stem_inst_enabled, stem_4_enabled",
     stemEnabled},
    {"pitch, pitch_adjust", [](const DeckRead& r, std::string_view) { return double(r.dc.keyShift.load(rx)); }},
    {"key, visual_key, file_key",
     [](const DeckRead& r, std::string_view) {
         // Key indexes start at 0, so one is added and 0 is left to mean no key: index 0 reads 1.
         return validKey(r.s.analysis.key) ? double(r.s.analysis.key + 1) : 0.0;
     }},
    {"volume", [](const DeckRead& r, std::string_view) { return deckVolumeCurve().fromParameter(r.dc.fader.load(rx)); }},
    {"pregain", [](const DeckRead& r, std::string_view) { return std::pow(10.0, double(r.dc.gainDb.load(rx)) / 20.0); }},
    {"pfl", [](const DeckRead& r, std::string_view) { return b(r.dc.pfl.load(rx)); }},
    {"quantize", [](const DeckRead& r, std::string_view) { return b(r.dc.quantize.load(rx)); }},
    {"slip_enabled", [](const DeckRead& r, std::string_view) { return b(r.dc.slip.load(rx)); }},
    {"reverse", [](const DeckRead& r, std::string_view) { return b(r.dc.reverse.load(rx)); }},
    {"sync_enabled", [](const DeckRead& r, std::string_view) { return b(r.s.sync); }},
    {"sync_leader, sync_master", syncLeader},
    {"sync_mode",
     [](const DeckRead& r, std::string_view) { return !r.s.sync ? 0.0 : r.app.masterDeck == r.d ? 2.0 : 1.0; }},
    {"end_of_track", [](const DeckRead& r, std::string_view) { return b(r.app.isNearTrackEnd(r.d)); }},
    {"scratch2_enable", [](const DeckRead& r, std::string_view) { return b(r.dc.jogTouched.load(rx)); }},
    {"scratch2", [](const DeckRead& r, std::string_view) { return double(r.dc.scratchRate.load(rx)); }},
    {"vu_meter, VuMeter", deckMeter},
    {"vu_meter_left, VuMeterL", deckMeter},
    {"vu_meter_right, VuMeterR", deckMeter},
    {"peak_indicator, PeakIndicator, peak_indicator_left, PeakIndicatorL, peak_indicator_right, PeakIndicatorR",
     [](const DeckRead& r, std::string_view) { return b(std::max(r.s.meterLevels[0], r.s.meterLevels[1]) >= 0.99f); }},
    {"beat_active", beatActive},
    {"beat_distance", beatPhase},
    {"filterLow, filterMid, filterHigh", [](const DeckRead& r, std::string_view k) { return eqValue(r, bandOf(k)); }},
    {"filterLowKill, filterMidKill, filterHighKill",
     [](const DeckRead& r, std::string_view k) { return b(r.s.killed[size_t(bandOf(k))]); }},
    {"flanger",
     [](const DeckRead& r, std::string_view) { return b(r.dc.fxOn.load(rx) && r.dc.fxType.load(rx) == 2); }},
    {"stem_count", zero},
    {"track_color", minusOne},
    {"jog, wheel", zero},
    {"beatjump, loop_scale, beatloop, NextTrack, PrevTrack", zero},
};
static_assert(keysAreUnique(kDeckRows));

// Hot cue keys by the rest after hotcue_<N>_.
struct HotcueRead {
    double position;  // frames; -1 when not set (or N outside 1..8)
    int number;
};
using HotcueRow = ReadRow<HotcueRead>;

double hotcueSet(const HotcueRead& h, std::string_view) { return b(h.position >= 0.0); }

constexpr HotcueRow kHotcueRows[] = {
    {"enabled, status", hotcueSet},
    {"position", [](const HotcueRead& h, std::string_view) { return h.position >= 0.0 ? h.position * 2.0 : -1.0; }},
    {"color",
     [](const HotcueRead& h, std::string_view) {
         // The color table is indexed from 0, and the test on position keeps numbers outside 1..8
         // away from it.
         return h.position >= 0.0 ? double(hotcueColors[h.number - 1]) : -1.0;
     }},
    {"type", hotcueSet},
    {"activate, set, clear, goto, gotoandplay, gotoandstop, activatecue, setcue, gotoandloop",
     [](const HotcueRead&, std::string_view) { return 0.0; }},
};
static_assert(keysAreUnique(kHotcueRows));

// Splits the key into number and rest, fetches the position once and lets kHotcueRows answer the
// rest. hotcue_3_position for a cue at frame 48000 reads 96000; an unset cue reads -1 there and 0
// for enabled. A rest with no row gives false.
bool readHotcue(const DeckRead& r, std::string_view k, double& out) {
    const HotcueKey hk = parseHotcueKey(k);
    const int n = hk.number;
    const HotcueRead h{n >= 1 && n <= 8 ? r.st.hotCues[size_t(n - 1)].load(rx) : -1.0, n};
    return readFromTable(indexOf<kHotcueRows>(), h, hk.rest, out);
}

// beatloop_<X>_enabled: 1 when a loop runs whose length is X beats (within 2 frames).
bool readBeatloopEnabled(const DeckRead& r, std::string_view k, double& out) {
    // Skips the 9 characters of "beatloop_". For beatloop_4_enabled with a beat of 0.5 s at 48000
    // Hz the loop must be 4 x 0.5 x 48000 = 96000 frames long, give or take less than 2, which
    // absorbs rounding of its ends.
    const double x = leadingNumber(k.substr(9));
    const double beat = r.app.beatSeconds(r.d);
    out = 0.0;
    if (r.st.loopActive.load(rx) && beat > 0.0 && x > 0.0) {
        const double len = r.st.loopEnd.load(rx) - r.st.loopStart.load(rx);
        out = b(std::fabs(len - x * beat * r.rate) < 2.0);
    }
    return true;
}

// "back" and "fwd" light while held; every other push key reads 0.
bool readPush(const DeckRead& r, std::string_view k, double& out) {
    // seekRamp holds the direction, -1 for back and 1 for fwd, so at most one of the two lights.
    out = k == "back" ? b(r.s.seekRamp == -1) : k == "fwd" ? b(r.s.seekRamp == 1) : 0.0;
    return true;
}

bool readZero(const DeckRead&, std::string_view, double& out) {
    out = 0.0;
    return true;
}

// Order matters where shapes overlap. beatloop_4_enabled also fits the last rule, but the rule
// before the bpm row takes it first; beatjump_size fits the prefix beatjump_, but its own row
// comes before the beatjump row and so keeps reading the size.
constexpr DeckRule kDeckRules[] = {
    {"loop_enabled", [](std::string_view k) { return parseHotcueKey(k).ok; }, readHotcue},
    {"bpm", [](std::string_view k) { return startsWith(k, "beatloop_") && endsWith(k, "_enabled"); },
     readBeatloopEnabled},
    {"beatjump", isTriggerControl, readPush},
    {"beatjump",
     [](std::string_view k) {
         return startsWith(k, "beatloop_") || startsWith(k, "beatjump_") || startsWith(k, "beatlooproll_") ||
                startsWith(k, "loop_move");
     },
     readZero},
};

// ---- Mixer, [App], [Library], [Playlist], [AutoDJ], [Recording], [Skin]

double libraryShown(const App& a, std::string_view) { return b(a.mainView == 2); }
constexpr double appZero(const App&, std::string_view) { return 0.0; }
constexpr double appOne(const App&, std::string_view) { return 1.0; }
constexpr double twoDecks(const App&, std::string_view) { return 2.0; }
constexpr double fourSamplers(const App&, std::string_view) { return 4.0; }
constexpr double outputRate(const App&, std::string_view) { return 48000.0; }

// headMix and crossfader are kept as 0..1 and reported as -1..1: 0.25 reads -0.5 and the middle,
// 0.5, reads 0.
constexpr AppRow kMixerRows[] = {
    {"headMix", [](const App& a, std::string_view) { return double(a.engine.headphoneMix.load(rx)) * 2.0 - 1.0; }},
    {"crossfader", [](const App& a, std::string_view) { return double(a.engine.crossfader.load(rx)) * 2.0 - 1.0; }},
    {"gain, volume",
     [](const App& a, std::string_view) { return mixerGainCurve().fromParameter(a.engine.masterVolume.load(rx)); }},
    {"headGain, headVolume",
     [](const App& a, std::string_view) { return mixerGainCurve().fromParameter(a.engine.headphoneVolume.load(rx)); }},
    {"num_decks", twoDecks},
    {"num_samplers", fourSamplers},
    {"maximize_library", libraryShown},
    {"enabled, headEnabled", appOne},
    {"samplerate", outputRate},
    {"crossfader_up, crossfader_down, crossfader_up_small, crossfader_down_small, crossfader_set_default, "
     "gain_set_default, headGain_set_default, headMix_set_default",
     appZero},
};
static_assert(keysAreUnique(kMixerRows));

constexpr AppRule kMixerRules[] = {
    {"num_decks", [](std::string_view k) { return startsWith(k, "vu_meter") || startsWith(k, "VuMeter"); },
     [](const App& a, std::string_view k, double& out) {
         out = sideMeter(a.masterLevel[0], a.masterLevel[1], k);
         return true;
     }},
    {"num_decks",
     [](std::string_view k) { return (k.size() > 13 && startsWith(k, "peak_indicator")) || startsWith(k, "PeakIndicator"); },
     [](const App& a, std::string_view, double& out) {
         // A clip keeps the lamp lit until this time; the key is not looked at, so left and right
         // light together.
         out = b(a.now < a.clipLampUntil);
         return true;
     }},
};

// The two indicators differ in period: the first is on for 0.25 s of every 0.5 s, the second for
// 0.5 s of every second, both counted from App::now.
constexpr AppRow kAppRows[] = {
    {"num_decks", twoDecks},
    {"samplerate", outputRate},
    {"num_samplers", fourSamplers},
    {"num_microphones, num_auxiliaries, num_preview_decks", appOne},
    {"indicator_250ms", [](const App& a, std::string_view) { return b(std::fmod(a.now, 0.5) < 0.25); }},
    {"indicator_500ms", [](const App& a, std::string_view) { return b(a.now - std::floor(a.now) < 0.5); }},
    {"gui_tick_50ms_period_s, gui_tick_full_period_s", [](const App& a, std::string_view) { return a.now; }},
};
static_assert(keysAreUnique(kAppRows));

// These keys trigger an action and hold no state, so a read gives 0.
constexpr AppRow kLibraryRows[] = {
    {"MoveUp, MoveDown, ScrollUp, ScrollDown, GoToItem, MoveVertical, ScrollVertical, MoveFocusForward, "
     "MoveFocusBackward, MoveFocus, MoveLeft, MoveRight, MoveHorizontal, AutoDjAddBottom, AutoDjAddTop",
     appZero},
};
static_assert(keysAreUnique(kLibraryRows));

constexpr AppRow kPlaylistRows[] = {
    {"SelectNextTrack, SelectPrevTrack, SelectTrackKnob, LoadSelectedIntoFirstStopped, SelectNextPlaylist, "
     "SelectPrevPlaylist, SelectPlaylist, ToggleSelectedSidebarItem, AutoDjAddBottom, AutoDjAddTop",
     appZero},
};
static_assert(keysAreUnique(kPlaylistRows));

constexpr AppRow kAutoDjRows[] = {
    {"enabled", [](const App& a, std::string_view) { return b(a.automix.on); }},
};

constexpr AppRow kRecordingRows[] = {
    {"status", [](const App& a, std::string_view) { return a.recorder.running() ? 2.0 : 0.0; }},
    {"toggle_recording", appZero},
};

constexpr AppRow kSkinRows[] = {
    {"show_maximized_library", libraryShown},
};

// ---- Racks and effect units of deck 0 or 1

double rackFilter(const DeckRead& r, std::string_view) { return (double(r.dc.filter.load(rx)) + 1.0) * 0.5; }
constexpr double three(const DeckRead&, std::string_view) { return 3.0; }

// The digits are read by position: index 9 follows "parameter" and index 16 follows
// "button_parameter", so '1' gives band 0. A key added to either row must keep that length before
// its digit.
constexpr DeckRow kEqualizerRackRows[] = {
    {"parameter1, parameter2, parameter3", [](const DeckRead& r, std::string_view k) { return eqValue(r, k[9] - '1'); }},
    {"button_parameter1, button_parameter2, button_parameter3",
     [](const DeckRead& r, std::string_view k) { return b(r.s.killed[size_t(k[16] - '1')]); }},
    {"enabled, loaded", one},
    {"num_parameters, num_button_parameters", three},
};
static_assert(keysAreUnique(kEqualizerRackRows));

// Both forms of the quick effect group.
constexpr DeckRow kQuickEffectRackRows[] = {
    {"super1", rackFilter},
    {"enabled", one},
    {"next_chain, prev_chain, super1_set_default, chain_preset_selector", zero},
};
static_assert(keysAreUnique(kQuickEffectRackRows));

// The _Effect1] form only.
constexpr DeckRow kQuickEffectRows[] = {
    {"meta, parameter1", rackFilter},
    {"loaded, num_parameters", one},
    {"num_button_parameters", zero},
};
static_assert(keysAreUnique(kQuickEffectRows));

// A unit shows the single effect of the deck its group is bound to. fxType doubles as the chain
// preset number, and fxAmount answers both mix and super1.
constexpr DeckRow kEffectUnitRows[] = {
    {"enabled", [](const DeckRead& r, std::string_view) { return b(r.dc.fxOn.load(rx)); }},
    {"mix, super1", [](const DeckRead& r, std::string_view) { return double(r.dc.fxAmount.load(rx)); }},
    {"loaded_chain_preset", [](const DeckRead& r, std::string_view) { return double(r.dc.fxType.load(rx)); }},
    {"num_effectslots", three},
    {"next_chain, prev_chain, next_chain_preset, prev_chain_preset, chain_preset_selector, clear", zero},
};
static_assert(keysAreUnique(kEffectUnitRows));

// group_[ChannelM]_enable: the effect of deck M - 1 is on; only decks 1 and 2 have one.
bool readUnitRouting(const DeckRead& r, std::string_view k, double& out) {
    // "group_[Channel" has 14 characters, so group_[Channel2]_enable gives 2 and reads deck index
    // 1. The unit that was asked plays no part in the answer.
    const int32_t m = leadingInt(k.substr(14));
    if (m != 1 && m != 2) return false;
    out = b(r.app.engine.controls[size_t(m - 1)].fxOn.load(rx));
    return true;
}

constexpr DeckRule kEffectUnitRules[] = {
    {"loaded_chain_preset",
     [](std::string_view k) { return k.size() > 13 && startsWith(k, "group_[Channel") && endsWith(k, "]_enable"); },
     readUnitRouting},
};

// Only the first effect of a unit is the deck's effect; the others read empty.
constexpr DeckRow kEffectUnitEffectRows[] = {
    {"meta, parameter1",
     [](const DeckRead& r, std::string_view) { return r.g.effect == 1 ? double(r.dc.fxAmount.load(rx)) : 0.5; }},
    {"loaded", [](const DeckRead& r, std::string_view) { return b(r.g.effect == 1 && r.dc.fxType.load(rx) != 0); }},
    {"enabled", [](const DeckRead& r, std::string_view) { return b(r.g.effect == 1 && r.dc.fxOn.load(rx)); }},
    {"loaded_effect",
     [](const DeckRead& r, std::string_view) { return r.g.effect == 1 ? double(r.dc.fxType.load(rx)) : 0.0; }},
    {"num_parameters", [](const DeckRead& r, std::string_view) { return b(r.g.effect == 1); }},
    {"num_button_parameters, effect_selector, next_effect, prev_effect, clear", zero},
};
static_assert(keysAreUnique(kEffectUnitEffectRows));

// Asked before deckRead and before indexing rateReadInCall, because a group may name a deck that
// has no entry in those arrays.
bool addressesDeck(const ControlGroup& g) { return validDeck(g.deck); }

} // namespace

// Checks the three tables that have rules, since there an earlier rule can claim the keys of a
// later row. The names found are gathered over the three; an empty list means no such row was
// found.
std::vector<std::string> unreachableReadRows() {
    std::vector<std::string> out;
    unreachableRows("deck", kDeckRows, kDeckRules, out);
    unreachableRows("mixer", kMixerRows, kMixerRules, out);
    unreachableRows("effect unit", kEffectUnitRows, kEffectUnitRules, out);
    return out;
}

bool ControllerHost::getValue(std::string_view group, std::string_view key, double& out) const {
    const ControlGroup g = parseGroup(group);
    switch (g.kind) {
    case GroupKind::Deck:
        // The test must come first, as getDeck indexes by deck. Groups of decks 3 and 4 stop here
        // and read as stored.
        return addressesDeck(g) && getDeck(g, key, out);
    case GroupKind::Mixer:
        return getMixer(key, out);
    case GroupKind::App:
        return getAppGroup(key, out);
    case GroupKind::Library:
        return readFromTable(indexOf<kLibraryRows>(), *app, key, out);
    case GroupKind::Playlist:
        return readFromTable(indexOf<kPlaylistRows>(), *app, key, out);
    case GroupKind::EqualizerRack:
        return getEqualizerRack(g, key, out);
    case GroupKind::QuickEffectRack:
        return getQuickEffectRack(g, key, out);
    case GroupKind::EffectUnit:
        return getEffectUnit(g, key, out);
    case GroupKind::EffectUnitEffect:
        return getEffectUnitEffect(g, key, out);
    case GroupKind::AutoDj:
        return readFromTable(indexOf<kAutoDjRows>(), *app, key, out);
    case GroupKind::Recording:
        return readFromTable(indexOf<kRecordingRows>(), *app, key, out);
    case GroupKind::Skin:
        return readFromTable(indexOf<kSkinRows>(), *app, key, out);
    case GroupKind::Other:
        return getOther(group, key, out);
    }
    return false;
}

void ControllerHost::noteScriptRead(std::string_view group, std::string_view key) const {
    if (key != "rate") return;
    const ControlGroup g = parseGroup(group);
    // The mark can be set from a const method because the array is mutable; beginControllerCall
    // clears it for the next call. The deck test keeps the index within its two entries.
    if (g.kind == GroupKind::Deck && addressesDeck(g)) rateReadInCall[size_t(g.deck)] = true;
}

bool ControllerHost::getDeck(const ControlGroup& g, std::string_view k, double& out) const {
    return readFromTable(indexOf<kDeckRows>(), deckRead(*app, g), k, out, kDeckRules);
}

bool ControllerHost::getMixer(std::string_view k, double& out) const {
    return readFromTable(indexOf<kMixerRows>(), *app, k, out, kMixerRules);
}

bool ControllerHost::getAppGroup(std::string_view k, double& out) const {
    return readFromTable(indexOf<kAppRows>(), *app, k, out);
}

bool ControllerHost::getEqualizerRack(const ControlGroup& g, std::string_view k, double& out) const {
    if (isFoldedDeck(g.deck)) return rackShape(k, 3.0, 3.0, out);
    if (!addressesDeck(g)) return false;
    return readFromTable(indexOf<kEqualizerRackRows>(), deckRead(*app, g), k, out);
}

bool ControllerHost::getQuickEffectRack(const ControlGroup& g, std::string_view k, double& out) const {
    if (isFoldedDeck(g.deck)) {
        // The form with _Effect1] has one parameter and no button; the form without it answers
        // enabled and nothing else.
        if (g.effect == 1) return rackShape(k, 1.0, 0.0, out);
        if (k != "enabled") return false;
        out = 1.0;
        return true;
    }
    if (!addressesDeck(g)) return false;
    const DeckRead r = deckRead(*app, g);
    // Keys common to both forms come first; the second table is tried for effect 1 alone, so
    // loaded or parameter1 on the other form has no equivalent.
    return readFromTable(indexOf<kQuickEffectRackRows>(), r, k, out) ||
           (g.effect == 1 && readFromTable(indexOf<kQuickEffectRows>(), r, k, out));
}

bool ControllerHost::getEffectUnit(const ControlGroup& g, std::string_view k, double& out) const {
    if (!addressesDeck(g)) return false;
    return readFromTable(indexOf<kEffectUnitRows>(), deckRead(*app, g), k, out, kEffectUnitRules);
}

bool ControllerHost::getEffectUnitEffect(const ControlGroup& g, std::string_view k, double& out) const {
    if (!addressesDeck(g)) return false;
    // deckRead takes the group along, and the rows use its effect number to tell the first effect
    // from the others.
    return readFromTable(indexOf<kEffectUnitEffectRows>(), deckRead(*app, g), k, out);
}

bool ControllerHost::getOther(std::string_view group, std::string_view k, double& out) const {
    // Reads the effect amount of deck index 0, whichever effect type is chosen there.
    if (group == "[Flanger]" && k == "lfoDepth") {
        out = app->engine.controls[0].fxAmount.load(rx);
        return true;
    }
    return false;
}

} // namespace zol
