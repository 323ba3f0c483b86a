// Writing deck controls: [ChannelN] keys turned into the deck operations, engine commands and
// DeckControls fields, and the per-frame ramps some of them leave behind. "Press" is a value
// above 0, "release" 0 or below; script positions are frames x 2.
//
// The deck group writes from a table of rows, one per line of keys written alike, in the order
// the keys are decided; the keys told by their shape (hot cues, numbered loops and jumps, ratings)
// follow as rules, each naming the row it stands before (control_write_table.h).
#include "controllers/controller_host.h"
#include "audio/engine_controls.h"
#include "controllers/control_write_table.h"
#include "controllers/text_match.h"

#include "app/app.h"
#include "app/pitch_direction.h"
#include "decks/deck_rules.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>

namespace zol {

namespace {

// Turns a write to a deck's control key into engine commands, app calls or changed control fields.
// setDeck packs the deck's state, controls, engine status and the value into one DeckWrite, then
// looks the key up in a row table and a short list of pattern rules. The chosen writer tests press
// and loaded itself and sends positions to the audio engine as commands. Some writers only leave
// state behind, such as a seek direction or a wheel speed, and updateRamps turns that into seeks
// once per frame. Engine status is read with relaxed loads, so a writer sees a recent value, not
// one ordered with the command it has just sent.
constexpr auto rx = std::memory_order_relaxed;
// Beat lengths from 1/32 of a beat to 512 beats; loopBeats clamps loop and jump sizes to this
// range.
constexpr double kMinLoopBeats = 0.03125;
constexpr double kMaxLoopBeats = 512.0;
// Tempo limits in BPM for applyBpm, which refuses a value outside them instead of clamping it.
constexpr double kMinTempo = 30.0;
constexpr double kMaxTempo = 300.0;
constexpr int kPitchFaderSlot = 56;          // native action 28, slot 56 + deck
// Both thresholds are fractions of the fader's full travel, on the 0..1 scale that setRate works
// in. A picked-up fader lets go once the pitch has moved more than 0.025 from where the fader last
// put it, and takes hold again within 0.045.
constexpr float kRateTakeoverRelease = 0.025f;
constexpr float kRateTakeoverPickup = 0.045f;

const std::string_view kDeckGroups[2] = {"[Channel1]", "[Channel2]"};

// The curve is looked up on the first call and kept in a function static. Deck 2 uses the curve
// described for [Channel1] as well.
const ControlCurve& deckVolumeCurve() {
    static const ControlCurve c = ControllerHost::describeControl("[Channel1]", "volume");
    return c;
}
// One curve serves the three bands of both decks; setEqBand converts with it whichever band is
// written.
const ControlCurve& eqCurve() {
    static const ControlCurve c = ControllerHost::describeControl("[Channel1]", "filterLow");
    return c;
}

// A band other than 0 or 1 falls to the high field, so callers must pass 0..2.
std::atomic<float>& eqField(DeckControls& dc, int band) { return band == 0 ? dc.eqLow : band == 1 ? dc.eqMid : dc.eqHigh; }

// The number after a prefix, an "r" right after it skipped (beatloop_r4, beatlooproll_r2).
double numberAfter(std::string_view key, size_t prefix, bool skipR) {
    // The prefix must not be longer than the key, or substr throws. Callers pass the length of a
    // prefix that a rule has already matched, so a changed key prefix needs its number changed
    // too.
    std::string_view t = key.substr(prefix);
    if (skipR && !t.empty() && t[0] == 'r') t.remove_prefix(1);
    return leadingNumber(t);
}

// Stem keys: 0..3 for stem_<name><named> or stem_<n><numbered>, else -1.
int stemIndex(std::string_view key, std::string_view named, std::string_view numbered) {
    static constexpr std::string_view names[4] = {"vocal", "drums", "bass", "inst"};
    if (!startsWith(key, "stem_")) return -1;
    for (int i = 0; i < 4; ++i) {
        const std::string_view n = names[i];
        // The length test comes first, so the two substr calls stay inside the key and nothing may
        // trail the suffix. For stem_vocal_toggle that is 5 + 5 + 7 = 17 characters.
        if (key.size() == 5 + n.size() + named.size() && key.substr(5, n.size()) == n &&
            key.substr(5 + n.size()) == named)
            return i;
        // Numbered keys count from 1, so stem_3_mute gives index 2. The size test before key[5]
        // keeps that read in bounds.
        if (key.size() == 6 + numbered.size() && key[5] == char('1' + i) && key.substr(6) == numbered) return i;
    }
    return -1;
}

float pitchRangePercent(const App& app, int d) { return pitchRangeOf(app.settings, d); }

void moveFirstBeat(ControllerHost& h, int d, double firstBeat) {
    DeckState& s = h.app->decks[size_t(d)];
    // A non-finite anchor is dropped before it can reach the grid or the library.
    if (!std::isfinite(firstBeat)) return;
    s.analysis.anchor = firstBeat;
    s.analysis.analysisVersion = 3;
    // The new anchor is published for the deck first, then stored with the track's analysis; a
    // deck without a path keeps the change only in its own state.
    h.app->publishDeckGrid(d);
    if (!s.path.empty()) h.app->library.setAnalysis(s.path, s.analysis);
}

void setPitchClamped(ControllerHost& h, int d, double pitch, PitchWrite write = PitchWrite::Place) {
    // The range is held in percent while pitch is a fraction. With a range of 8, r is 0.08, and a
    // requested pitch of 0.1 is written as 0.08.
    const double r = double(pitchRangePercent(*h.app, d)) / 100.0;
    const float p = float(std::clamp(pitch, -r, r));
    h.app->setDeckPitch(d, p, write);
}

// The pitch fader with its own soft takeover on the native pitch fader's slot.
void setRate(ControllerHost& h, int d, double v) {
    DeckState& s = h.app->decks[size_t(d)];
    const double r = double(pitchRangePercent(*h.app, d)) / 100.0;
    // Inverting the pitch direction flips the sign of v here, so everything below works on the
    // already oriented value. With a positive sign, v = 0.5 gives f = 0.75, and on an 8 percent
    // range a pitch of 0.04.
    const double dir = pitchDirectionSign(h.app->settings.pitchInvertUi, h.app->midi.pitchInvert) * v;
    const float f = float(std::clamp((dir + 1.0) / 2.0, 0.0, 1.0));
    SoftTakeoverSlot& slot = h.app->softTakeover[size_t(kPitchFaderSlot + d)];
    // A value derived from the current rate (an encoder's step) is a move, never a fader to
    // pick up: it applies at once and leaves the fader's slot to notice the jump.
    const bool relative = h.rateReadInCall[size_t(d)];
    // The mark is used up by this write, so a later write without a fresh read of the rate counts
    // as a fader position again.
    h.rateReadInCall[size_t(d)] = false;
    if (h.app->midi.softTakeover && !relative) {
        // The current pitch on the fader's 0..1 scale; the floor of 0.01 keeps a zero range from
        // dividing by zero.
        const float c = float(std::clamp((double(s.pitch) / std::max(r, 0.01) + 1.0) / 2.0, 0.0, 1.0));
        // If something other than this fader has moved the pitch since its last write, the fader
        // loses its hold and has to meet the pitch again.
        if (slot.picked && std::fabs(c - slot.last) > kRateTakeoverRelease) slot.picked = false;
        if (slot.picked) {
            slot.hasPrev = true;
            slot.prev = f;
        } else {
            // The fader takes hold when it reaches or crosses the current pitch, or comes close to
            // it. With c = 0.50, a move from 0.40 to 0.60 gives -0.1 x 0.1, which is negative, so
            // it is picked up; a move from 0.20 to 0.30 gives a positive product and is still 0.20
            // away, so it is refused.
            slot.picked = (slot.hasPrev && (slot.prev - c) * (f - c) <= 0.0f) || std::fabs(f - c) < kRateTakeoverPickup;
            // The position is remembered even when the write is refused, because the next write
            // needs it to notice a crossing.
            slot.hasPrev = true;
            slot.prev = f;
            if (!slot.picked) {
                // A refused write leaves the pitch as it is and only records when it was blocked.
                h.app->softTakeoverBlockedAt = h.app->now;
                return;
            }
        }
    }
    // Runs with soft takeover switched off too, so the slot already matches the fader if takeover
    // is switched on later. A relative write skips it, which leaves slot.last behind the new pitch
    // and makes the next fader write see the gap.
    if (!relative) {
        slot.picked = true;
        slot.last = f;
    }
    const float p = float(std::clamp(dir, -1.0, 1.0) * r);
    h.app->setDeckPitch(d, p, PitchWrite::Move);
    s.pitchLoadNotice = false;
}

// What the writers of a group bound to deck 0 or 1 act on.
struct DeckWrite {
    // The members are references into the host and app, so a DeckWrite lives only for the one
    // write it is built for. press and loaded are taken when it is built and do not follow later
    // changes.
    ControllerHost& host;
    App& app;
    int d;
    DeckState& s;
    DeckControls& dc;
    const DeckStatus& st;
    double v;
    bool press;   // v > 0
    bool loaded;  // the deck holds a track
    std::string_view group;
};

// d indexes the decks, the engine arrays and kDeckGroups without a check, so it must be 0 or 1.
DeckWrite deckWrite(ControllerHost& host, int d, double v) {
    App& app = *host.app;
    return DeckWrite{host,
                     app,
                     d,
                     app.decks[size_t(d)],
                     app.engine.controls[size_t(d)],
                     app.engine.status[size_t(d)],
                     v,
                     v > 0.0,
                     app.decks[size_t(d)].track != nullptr,
                     kDeckGroups[d]};
}

using DeckRow = WriteRow<DeckWrite>;
using DeckRule = WriteRule<DeckWrite>;

// Status keys get a writer that does nothing, so a script writing one changes nothing while the
// key still has its row in the table.
constexpr void readOnly(const DeckWrite&, std::string_view) {}

// A loop or jump length in beats, within what the engine takes.
double loopBeats(double beats) { return std::clamp(beats, kMinLoopBeats, kMaxLoopBeats); }

// ---- Transport and cue

void playStutter(const DeckWrite& w, std::string_view) {
    if (w.press && w.loaded) {
        // The seek goes out even when the deck is already playing; setPlaying then returns early,
        // so repeated presses restart the sound from the cue point.
        w.app.sendAudioCommand(w.d, CmdSeek, w.st.cuePoint.load(rx), 0);
        w.host.setPlaying(w.d, true);
    }
}

void cueButton(const DeckWrite& w, std::string_view) {
    if (!w.loaded) return;
    // cueHeld turns a stream of values into one press and one release: a repeated press, or a
    // release with no press before it, does not reach the app.
    if (w.press && !w.s.cueHeld) {
        w.s.cueHeld = true;
        w.app.cueButton(w.d, true);
    } else if (!w.press && w.s.cueHeld) {
        w.s.cueHeld = false;
        w.app.cueButton(w.d, false);
    }
}

// A cue key's press with a track.
bool cuePress(const DeckWrite& w) { return w.press && w.loaded; }
void seekToCue(const DeckWrite& w) { w.app.sendAudioCommand(w.d, CmdSeek, w.st.cuePoint.load(rx), 0); }

// "back" (-1) and "fwd" (+1): held, the deck winds that way; a release ends only its own ramp.
void seekRamp(const DeckWrite& w, int32_t dir) {
    // No track is needed to set the direction; updateRamps does the moving and zeroes it on a deck
    // that holds none.
    if (w.press) w.s.seekRamp = dir;
    else if (w.s.seekRamp == dir) w.s.seekRamp = 0;
}

// ---- Hot cues, by the rest after hotcue_<N>_ (N in 1..8, the deck loaded)

struct HotcueWrite {
    const DeckWrite& w;
    int n;
    double position;  // frames; < 0 when not set
};
using HotcueRow = WriteRow<HotcueWrite>;

void holdHotcue(const HotcueWrite& h, double value) {
    // Script keys number hot cues from 1, so n is used as it stands here, while the engine and app
    // calls take n - 1.
    const std::string base = "hotcue_" + std::to_string(h.n);
    h.w.host.holdValue(h.w.group, base + "_enabled", value);
    h.w.host.holdValue(h.w.group, base + "_status", value);
}

void hotcueActivate(const HotcueWrite& h, std::string_view) {
    if (!h.w.press) return;
    // position was read before the app call, so it still tells whether this press is about to set
    // an empty cue. Only then are the two keys raised; a press on a set cue leaves them alone.
    if (h.position < 0.0) holdHotcue(h, 1.0);
    h.w.app.hotCue(h.w.d, h.n - 1);
}

void hotcueSet(const HotcueWrite& h, std::string_view) {
    if (!h.w.press) return;
    // Takes the engine's current position and does so whether or not the cue is set, so an
    // existing cue is moved.
    h.w.app.sendAudioCommand(h.w.d, CmdSetHotCueValue, h.w.st.position.load(rx), h.n - 1);
    holdHotcue(h, 1.0);
}

void hotcueClear(const HotcueWrite& h, std::string_view) {
    if (!h.w.press) return;
    h.w.app.clearHotCue(h.w.d, h.n - 1);
    // The label is kept apart from the position, so it is cleared here as well; otherwise a new
    // cue in this slot would show the old name.
    h.w.s.analysis.cueNames[size_t(h.n - 1)].clear();
    holdHotcue(h, 0.0);
}

// A press on a set hot cue.
bool hotcueGotoPress(const HotcueWrite& h) { return h.w.press && h.position >= 0.0; }
void seekToHotcue(const HotcueWrite& h) { h.w.app.sendAudioCommand(h.w.d, CmdSeek, h.position, 0); }

void hotcuePosition(const HotcueWrite& h, std::string_view) {
    // Not gated on press, because 0 is a valid position: the start of the track. Script units are
    // halved into frames, so 88200 sets frame 44100, and a negative value clears the cue.
    if (h.w.v >= 0.0) h.w.app.sendAudioCommand(h.w.d, CmdSetHotCueValue, h.w.v / 2.0, h.n - 1);
    else h.w.app.clearHotCue(h.w.d, h.n - 1);
}

constexpr HotcueRow kHotcueRows[] = {
    {"activate, activatecue, activateloop, cueloop", hotcueActivate},
    {"set, setcue, setloop", hotcueSet},
    {"clear", hotcueClear},
    {"goto", [](const HotcueWrite& h, std::string_view) { if (hotcueGotoPress(h)) seekToHotcue(h); }},
    {"gotoandplay, gotoandloop",
     [](const HotcueWrite& h, std::string_view) {
         if (!hotcueGotoPress(h)) return;
         seekToHotcue(h);
         h.w.host.setPlaying(h.w.d, true);
     }},
    {"gotoandstop",
     [](const HotcueWrite& h, std::string_view) {
         // Same guard as the play form, with the order turned round: the deck is paused first and
         // then placed on the cue.
         if (!hotcueGotoPress(h)) return;
         h.w.host.setPlaying(h.w.d, false);
         seekToHotcue(h);
     }},
    {"position", hotcuePosition},
    {"enabled, status, color, type", [](const HotcueWrite&, std::string_view) {}},
};
// A key listed twice would leave one of its rows without effect, so it stops the build instead.
static_assert(keysAreUnique(kHotcueRows));

// The keys of a hot cue outside 1..8, which are known and do nothing.
constexpr HotcueRow kHotcueOutsideRows[] = {
    {"activate, set, clear, goto, gotoandplay, gotoandstop, enabled, status, position, color",
     [](const HotcueWrite&, std::string_view) {}},
};
static_assert(keysAreUnique(kHotcueOutsideRows));

bool writeHotcue(const DeckWrite& w, std::string_view k) {
    const HotcueKey hk = parseHotcueKey(k);
    const int n = hk.number;
    // This test must come before the hotCues read below, which indexes with n - 1. Outside 1..8
    // the result only says whether the key is a known one.
    if (n < 1 || n > 8) return indexOf<kHotcueOutsideRows>().find(hk.rest) != nullptr;
    // With no track the write is accepted and dropped, whatever follows the number.
    if (!w.loaded) return true;
    const HotcueWrite h{w, n, w.st.hotCues[size_t(n - 1)].load(rx)};
    return writeToTable(indexOf<kHotcueRows>(), h, hk.rest);
}

// ---- Loops and beat jumps

void reloopToggle(const DeckWrite& w, std::string_view) {
    if (!w.press || !w.loaded) return;
    // The state comes from host.get, and the new one is held right after the call, so a second
    // press can act on what the first one asked for.
    if (w.host.get(w.group, "loop_enabled") > 0.0) {
        w.app.loopExit(w.d);
        w.host.holdValue(w.group, "loop_enabled", 0.0);
    } else {
        w.app.reloop(w.d);
        w.host.holdValue(w.group, "loop_enabled", 1.0);
    }
}

void reloopAndStop(const DeckWrite& w, std::string_view) {
    if (!w.press || !w.loaded) return;
    w.app.reloop(w.d);
    w.host.holdValue(w.group, "loop_enabled", 1.0);
    w.host.setPlaying(w.d, false);
}

void loopEnabled(const DeckWrite& w, std::string_view) {
    // Acts only when the requested state differs from the current one, so repeating the same value
    // does not trigger another reloop or exit.
    if (!w.loaded || w.press == (w.host.get(w.group, "loop_enabled") > 0.0)) return;
    if (w.press) w.app.reloop(w.d);
    else w.app.loopExit(w.d);
    w.host.holdValue(w.group, "loop_enabled", w.press ? 1.0 : 0.0);
}

// loop_halve (0.5), loop_double (2): the beat-loop size, and an active loop with it.
void scaleLoop(const DeckWrite& w, double factor) {
    if (!w.press) return;
    const bool loopActive = w.loaded && w.st.loopActive.load(rx);
    // The stored size changes even with no track or no running loop, ready for the next beat loop.
    // At the limits it stays put: doubling 512 gives 512.
    w.s.beatLoopSize = loopBeats(w.s.beatLoopSize * factor);
    if (loopActive && factor < 1.0) w.app.halveLoop(w.d);
    else if (loopActive) w.app.doubleLoop(w.d);
}

void loopPointGoto(const DeckWrite& w, std::string_view k) {
    if (!w.press) return;
    const double p = (k == "loop_in_goto" ? w.st.loopStart : w.st.loopEnd).load(rx);
    // A negative loop point is skipped, so no seek is sent for it.
    if (p >= 0.0) w.app.sendAudioCommand(w.d, CmdSeek, p, 0);
}

void loopScale(const DeckWrite& w, std::string_view) {
    if (!w.press || !w.loaded || !w.st.loopActive.load(rx)) return;
    // One write is at most one doubling or halving: 4 doubles the loop once, and values between
    // 0.5 and 2 leave it alone.
    if (w.v >= 2.0) w.app.doubleLoop(w.d);
    else if (w.v <= 0.5) w.app.halveLoop(w.d);
}

// loop_move, beatjump: a move of v beats.
void moveBy(const DeckWrite& w, std::string_view) {
    // The sign carries the direction, so press is not tested: -4 moves four beats back. Only 0, as
    // sent by a button's release, is ignored.
    if (w.loaded && w.v != 0.0) w.app.sendAudioCommand(w.d, CmdMove, w.v, 0);
}

bool loopMoveBy(const DeckWrite& w, std::string_view k) {
    // 10 is the length of "loop_move_". loop_move_4_backward gives 4 here and a move of -4 below;
    // without that ending the move goes forward.
    const double x = numberAfter(k, 10, false);
    if (w.press && w.loaded && x > 0.0) w.app.sendAudioCommand(w.d, CmdMove, endsWith(k, "_backward") ? -x : x, 0);
    return true;
}


void jumpSizeStep(const DeckWrite& w, std::string_view k) {
    // Changes only the stored size, so no track is needed: 4 becomes 8 or 2, within the loop
    // limits.
    if (w.press) w.s.beatJumpSize = loopBeats(w.s.beatJumpSize * (k == "beatjump_size_double" ? 2.0 : 0.5));
}

bool beatloopRollOf(const DeckWrite& w, std::string_view k) {
    const double x = numberAfter(k, 13, true);
    // The release is passed on too, with press false, since a roll has to be ended as well as
    // started.
    if (w.loaded && x > 0.0) w.app.loopRoll(w.d, loopBeats(x), w.press);
    return true;
}

// beatloop_<X>, beatloop_<X>_activate, beatloop_<X>_toggle; beatloop_<X>_enabled is read only.
bool beatloopOf(const DeckWrite& w, std::string_view k) {
    if (endsWith(k, "_enabled")) return true;
    const double x = numberAfter(k, 9, true);
    // Written as a negated test so that a NaN is refused along with 0. Returning false leaves a
    // key such as beatloop_foo unhandled.
    if (!(x > 0.0)) return false;
    if (w.press && w.loaded) {
        // The number part up to the next "_", as beatloop_<X>_enabled spells it.
        const std::string_view tail = k.substr(9);
        // For beatloop_4_toggle the tail is 4_toggle, the underscore is at 1 and numberText is 4.
        // A bare beatloop_4 has no underscore and counts as the toggle form too.
        const size_t us = tail.find('_');
        const std::string_view numberText = us == std::string_view::npos ? tail : tail.substr(0, us);
        const bool toggleForm = endsWith(k, "_toggle") || us == std::string_view::npos;
        // Leaves the loop only if the running one has this very size; with another size active,
        // the press replaces it. The _activate form skips this and sets the loop each time.
        if (toggleForm && w.st.loopActive.load(rx) &&
            w.host.get(w.group, "beatloop_" + std::string(numberText) + "_enabled") > 0.0) {
            w.app.loopExit(w.d);
        } else {
            // The size is stored as well, so a later beatloop_activate or loop_halve goes on from
            // it.
            w.s.beatLoopSize = loopBeats(x);
            w.app.beatLoop(w.d, w.s.beatLoopSize);
        }
    }
    return true;
}

bool beatjumpOf(const DeckWrite& w, std::string_view k) {
    // Keys such as beatjump_forward and beatjump_size have rows that are decided before this rule;
    // what arrives here needs a number after the prefix.
    const double x = numberAfter(k, 9, false);
    if (!(x > 0.0)) return false;
    if (w.press && w.loaded) w.app.sendAudioCommand(w.d, CmdMove, endsWith(k, "_backward") ? -x : x, 0);
    return true;
}

// ---- Sync, rate, pitch and key

void beatsync(const DeckWrite& w, std::string_view k) {
    const int o = 1 - w.d;
    const DeckState& other = w.app.decks[size_t(o)];
    // Both tempos must be known: this deck's BPM is a divisor below, and the other deck supplies
    // the target.
    if (!(w.press && w.loaded && other.track && w.s.analysis.bpm > 0.0 && other.analysis.bpm > 0.0)) return;
    // Plain beatsync passes both key tests and sets tempo first, then phase; the two suffixed keys
    // each skip the other half.
    if (k != "beatsync_phase") {
        // With the other deck at an effective 126, a ratio of 1 and this track at 120, the pitch
        // becomes 126 / 120 - 1 = 0.05. setPitchClamped still holds it to the deck's range, so a
        // distant tempo is only approached.
        const double target = w.app.engine.effectiveBpm(o) / w.app.tempoRatio(w.d, o);
        if (std::isfinite(target)) setPitchClamped(w.host, w.d, target / w.s.analysis.bpm - 1.0);
    }
    if (k != "beatsync_tempo") w.app.sendAudioCommand(w.d, CmdPhaseAlign, 0.0, o);
}

void rateRange(const DeckWrite& w, std::string_view) {
    if (!w.press) return;
    // The script gives a fraction and the setting is in percent: 0.08 becomes 8. The result is
    // kept between 2 and 100.
    const float range = float(std::clamp(w.v * 100.0, 2.0, 100.0));
    pitchRangeOf(w.app.settings, w.d) = range;
}

void ratePermStep(const DeckWrite& w, std::string_view k) {
    if (!w.press) return;
    // Pitch is a fraction, so a step is one percentage point, or a tenth of one for the _small
    // keys; the change is permanent.
    const double step = endsWith(k, "_small") ? 0.001 : 0.01;
    setPitchClamped(w.host, w.d, double(w.s.pitch) + (contains(k.substr(10), "up") ? step : -step), PitchWrite::Move);
}

void rateTempStep(const DeckWrite& w, std::string_view k) {
    const float step = endsWith(k, "_small") ? 0.01f : 0.04f;
    // The offset lasts while the key is held. A release sets it to 0 whichever of the four keys it
    // came from.
    w.s.scriptTempRate = w.press ? (contains(k.substr(10), "up") ? step : -step) : 0.0f;
}

void stemToggle(const DeckWrite& w, std::string_view k) {
    if (!w.press) return;
    // stemIndex must know each key in this writer's row: its -1 would turn into a huge array index
    // here. Add a spelling in both places together.
    std::atomic<bool>& m = w.dc.stemMute[size_t(stemIndex(k, "_toggle", "_mute"))];
    m.exchange(!m.load(rx));
}

void stemVolume(const DeckWrite& w, std::string_view k) {
    // The script's 0..1 covers a gain of 0 to 1.5, so 0.5 gives 0.75. A value of 0 is a level, not
    // a release, so press is not tested.
    w.dc.stemVolume[size_t(stemIndex(k, "_vol", "_volume"))].exchange(float(std::clamp(w.v * 1.5, 0.0, 1.5)));
}

void keyStep(const DeckWrite& w, std::string_view k) {
    if (!w.press) return;
    const float step = endsWith(k, "_small") ? 0.1f : 1.0f;
    const float next = w.dc.keyShift.load(rx) + (startsWith(k, "pitch_up") ? step : -step);
    // Steps stop at -6 and 6, the same limits the direct pitch keys clamp to.
    w.dc.keyShift.exchange(std::clamp(next, -6.0f, 6.0f));
}

// ---- Browser, jog, EQ, effect and grid

void nextOrPreviousTrack(const DeckWrite& w, std::string_view k) {
    if (!w.press) return;
    // The browser selection is shared by both decks, and the load that follows takes whatever the
    // move selected.
    w.app.moveBrowserSelection(k == "NextTrack" ? 1 : -1);
    w.app.loadSelectedTrack(w.d, false);
}

void jog(const DeckWrite& w, std::string_view) {
    if (!w.loaded || w.v == 0.0) return;
    // A playing deck is nudged: the movement is added up, scaled by the user's jog sensitivity. A
    // stopped deck is moved directly by 0.02 s per unit, so -3 steps back 0.06 s.
    if (w.st.playing.load(rx)) w.s.jogBendAccum += float(w.v * 0.00015 * double(w.app.midi.jogBendSens));
    else w.host.seekSeconds(w.d, w.app.deckPosition(w.d) + 0.02 * w.v);
}

void scratchEnable(const DeckWrite& w, std::string_view) {
    if (!w.loaded || w.press == w.dc.jogTouched.load(rx)) return;
    w.dc.jogTouched.exchange(w.press);
    // Clears the speed left by the last scratch2 write, so it cannot carry over into the next
    // touch.
    if (!w.press) w.dc.scratchRate.exchange(0.0f);
}

// The letter after "filter" picks the band, which works for both the filterLow and filterLowKill
// spellings.
int bandOf(std::string_view k) { return k[6] == 'L' ? 0 : k[6] == 'M' ? 1 : 2; }

void flanger(const DeckWrite& w, std::string_view) {
    if (w.press) {
        // Gives the deck an effect only if none is chosen; an effect type already set is kept and
        // simply switched on.
        if (w.dc.fxType.load(rx) == 0) w.dc.fxType.exchange(2);
        w.dc.fxOn.exchange(true);
    } else {
        w.dc.fxOn.exchange(false);
    }
}

void gridToPosition(const DeckWrite& w, std::string_view) {
    if (!(w.press && w.loaded && w.s.analysis.bpm > 0.0)) return;
    const double beat = 60.0 / w.s.analysis.bpm;
    const double pos = w.app.deckPosition(w.d);
    // Finds the whole number of beats from the anchor to the play position, so the nearest beat
    // lands there and the grid shifts by half a beat at most. At 120 BPM with the anchor at 0.10 s
    // and the deck at 3.20 s, 6.2 rounds to 6 and the new anchor is 0.20 s.
    const double n = std::round((pos - w.s.analysis.anchor) / beat);
    moveFirstBeat(w.host, w.d, pos - n * beat);
}

// beats_set_<factor>: the tempo times that factor.
double tempoFactor(std::string_view k) {
    const std::string_view f = k.substr(10);
    // threehalves has no test of its own and takes the final 1.5, as would a new word added to the
    // row without a case here.
    return f == "double" ? 2.0 : f == "halve" ? 0.5 : f == "twothirds" ? 2.0 / 3.0 : f == "threefourths" ? 0.75
         : f == "fourthirds" ? 4.0 / 3.0 : 1.5;
}

// stars_<one..five, up, down>: the rating of the deck's track in the library.
bool rateTrack(const DeckWrite& w, std::string_view k) {
    // Returns true even when there is nothing to rate, so a stars_ key counts as handled with no
    // track or on release.
    if (!(w.press && w.loaded && !w.s.path.empty())) return true;
    int32_t r = 0;
    {
        // The library entry is only looked at under the lock, and the rating is copied out; the
        // pointer is not used once the lock is gone.
        std::lock_guard<std::recursive_mutex> lock(w.app.library.mutex);
        if (const LibraryTrack* lt = w.app.library.find(w.s.path)) r = lt->rating;
    }
    const std::string_view word = k.substr(6);
    // Starting from the current rating means an unrecognised word writes the same value back. A
    // track the library does not hold counts as 0, so "up" gives 1.
    int32_t rating = r;
    if (word == "one") rating = 1;
    else if (word == "two") rating = 2;
    else if (word == "three") rating = 3;
    else if (word == "four") rating = 4;
    else if (word == "five") rating = 5;
    else if (word == "up") rating = std::min(r + 1, 5);
    else if (word == "down") rating = std::max(r - 1, 0);
    w.app.library.setRating(w.s.path, rating);
    return true;
}

// Keys sharing a row share a writer, which receives the key to tell them apart. Some keys also
// serve as anchors for kDeckRules, so moving or renaming such a row shifts where a rule is tried.
constexpr DeckRow kDeckRows[] = {
    {"play", [](const DeckWrite& w, std::string_view) { w.host.setPlaying(w.d, w.press); }},
    {"play_indicator, play_latched, track_loaded, track_samples, track_samplerate, duration, file_bpm, local_bpm, "
     "rateEngine, end_of_track, beat_active, beat_distance, cue_indicator, rate_dir, stem_count, track_color, "
     "visual_bpm, sync_mode, file_key",
     readOnly},
    {"stop", [](const DeckWrite& w, std::string_view) { if (w.press) w.host.setPlaying(w.d, false); }},
    {"play_stutter", playStutter},
    {"cue_default, cue_cdj, cue_play, cue_simple, cue_preview", cueButton},
    {"cue_gotoandplay",
     [](const DeckWrite& w, std::string_view) {
         if (!cuePress(w)) return;
         seekToCue(w);
         w.host.setPlaying(w.d, true);
     }},
    {"cue_gotoandstop",
     [](const DeckWrite& w, std::string_view) {
         if (!cuePress(w)) return;
         w.host.setPlaying(w.d, false);
         seekToCue(w);
     }},
    {"cue_goto", [](const DeckWrite& w, std::string_view) { if (cuePress(w)) seekToCue(w); }},
    {"cue_set",
     [](const DeckWrite& w, std::string_view) { if (cuePress(w)) w.app.sendAudioCommand(w.d, CmdSetCue, 0.0, 0); }},
    {"cue_clear",
     [](const DeckWrite& w, std::string_view) {
         // Clearing puts the cue point back at frame 0, the start of the track.
         if (cuePress(w)) w.app.sendAudioCommand(w.d, CmdSetCueValue, 0.0, 0);
     }},
    {"cue_point",
     [](const DeckWrite& w, std::string_view) {
         // Tests for v >= 0 instead of a press, because 0 is a valid cue position; the halving
         // turns script units into frames.
         if (w.loaded && w.v >= 0.0) w.app.sendAudioCommand(w.d, CmdSetCueValue, w.v / 2.0, 0);
     }},
    {"start", [](const DeckWrite& w, std::string_view) { if (w.press) w.host.seekSeconds(w.d, 0.0); }},
    {"start_play",
     [](const DeckWrite& w, std::string_view) {
         // No loaded test is needed: seekSeconds and setPlaying each return on a deck without a
         // track.
         if (!w.press) return;
         w.host.seekSeconds(w.d, 0.0);
         w.host.setPlaying(w.d, true);
     }},
    {"start_stop",
     [](const DeckWrite& w, std::string_view) {
         if (!w.press) return;
         w.host.setPlaying(w.d, false);
         w.host.seekSeconds(w.d, 0.0);
     }},
    {"end",
     [](const DeckWrite& w, std::string_view) {
         // Stops 0.05 s short of the end; on a track shorter than that, seekSeconds clamps the
         // negative target to 0.
         if (w.press) w.host.seekSeconds(w.d, w.app.deckDuration(w.d) - 0.05);
     }},
    {"back", [](const DeckWrite& w, std::string_view) { seekRamp(w, -1); }},
    {"fwd", [](const DeckWrite& w, std::string_view) { seekRamp(w, 1); }},
    {"playposition",
     [](const DeckWrite& w, std::string_view) {
         // The value is a fraction of the track: 0.25 of a 240 s track seeks to 60 s.
         w.host.seekSeconds(w.d, w.app.deckDuration(w.d) * std::clamp(w.v, 0.0, 1.0));
     }},
    // Loops and beat jumps.
    {"loop_in", [](const DeckWrite& w, std::string_view) { if (w.press && w.loaded) w.app.loopIn(w.d); }},
    {"loop_out", [](const DeckWrite& w, std::string_view) { if (w.press && w.loaded) w.app.loopOut(w.d); }},
    {"reloop_exit, reloop_toggle", reloopToggle},
    {"reloop_andstop", reloopAndStop},
    {"loop_enabled", loopEnabled},
    {"loop_remove",
     [](const DeckWrite& w, std::string_view) {
         if (w.press && w.loaded && w.st.loopActive.load(rx)) w.app.loopExit(w.d);
     }},
    {"loop_halve", [](const DeckWrite& w, std::string_view) { scaleLoop(w, 0.5); }},
    {"loop_double", [](const DeckWrite& w, std::string_view) { scaleLoop(w, 2.0); }},
    {"loop_in_goto, loop_out_goto", loopPointGoto},
    {"loop_scale", loopScale},
    {"loop_move", moveBy},
    {"beatloop_size", [](const DeckWrite& w, std::string_view) { if (w.press) w.s.beatLoopSize = loopBeats(w.v); }},
    {"beatjump_size", [](const DeckWrite& w, std::string_view) { if (w.press) w.s.beatJumpSize = loopBeats(w.v); }},
    {"beatjump_size_double, beatjump_size_halve", jumpSizeStep},
    {"beatloop_activate",
     [](const DeckWrite& w, std::string_view) { if (w.press && w.loaded) w.app.beatLoop(w.d, w.s.beatLoopSize); }},
    {"beatloop",
     [](const DeckWrite& w, std::string_view) {
         if (w.press && w.loaded && w.v > 0.0) w.app.beatLoop(w.d, std::min(w.v, kMaxLoopBeats));
     }},
    {"beatlooproll_activate",
     [](const DeckWrite& w, std::string_view) {
         // The release goes through as well, with length 0 and press false, to end the roll.
         if (w.loaded) w.app.loopRoll(w.d, w.press ? w.s.beatLoopSize : 0.0, w.press);
     }},
    {"beatjump_forward, beatjump_backward",
     [](const DeckWrite& w, std::string_view k) {
         if (w.press && w.loaded)
             w.app.sendAudioCommand(w.d, CmdMove, k == "beatjump_forward" ? w.s.beatJumpSize : -w.s.beatJumpSize, 0);
     }},
    {"beatjump", moveBy},
    // Sync, rate, pitch and key.
    {"sync_enabled",
     [](const DeckWrite& w, std::string_view) { if (w.press != w.s.sync) w.app.setSync(w.d, w.press); }},
    {"sync_leader, sync_master", [](const DeckWrite& w, std::string_view) { if (w.press) w.app.setMaster(w.d); }},
    {"beatsync, beatsync_tempo, beatsync_phase", beatsync},
    {"rate", [](const DeckWrite& w, std::string_view) { setRate(w.host, w.d, w.v); }},
    {"rateRange", rateRange},
    {"rate_perm_up, rate_perm_down, rate_perm_up_small, rate_perm_down_small", ratePermStep},
    {"rate_temp_up, rate_temp_down, rate_temp_up_small, rate_temp_down_small", rateTempStep},
    {"rate_set_default, rate_set_zero",
     [](const DeckWrite& w, std::string_view) { if (w.press) w.app.setDeckPitch(w.d, 0.0f); }},
    {"bpm",
     [](const DeckWrite& w, std::string_view) {
         // Writes the pitch, not the track's tempo: asking for 126 on a 120 BPM track gives 0.05,
         // then limited by the pitch range.
         if (w.press && w.s.analysis.bpm > 0.0) setPitchClamped(w.host, w.d, w.v / w.s.analysis.bpm - 1.0);
     }},
    {"keylock", [](const DeckWrite& w, std::string_view) { w.app.setKeyLock(w.d, w.press); }},
    {"stem_vocal_toggle, stem_1_mute, stem_drums_toggle, stem_2_mute, stem_bass_toggle, stem_3_mute, "
     "stem_inst_toggle, stem_4_mute",
     stemToggle},
    {"stem_vocal_vol, stem_1_volume, stem_drums_vol, stem_2_volume, stem_bass_vol, stem_3_volume, stem_inst_vol, "
     "stem_4_volume",
     stemVolume},
    {"pitch, pitch_adjust",
     [](const DeckWrite& w, std::string_view) { w.dc.keyShift.exchange(float(std::clamp(w.v, -6.0, 6.0))); }},
    {"pitch_up, pitch_down, pitch_up_small, pitch_down_small", keyStep},
    {"reset_key, pitch_set_zero, pitch_adjust_set_default, pitch_set_default",
     [](const DeckWrite& w, std::string_view) { if (w.press) w.dc.keyShift.exchange(0.0f); }},
    {"sync_key", [](const DeckWrite& w, std::string_view) { if (w.press && w.loaded) w.app.matchKey(w.d); }},
    // Channel fader, gain and switches.
    {"volume",
     [](const DeckWrite& w, std::string_view) { w.dc.fader.exchange(float(deckVolumeCurve().toParameter(w.v))); }},
    {"volume_set_default, volume_set_one",
     [](const DeckWrite& w, std::string_view) { if (w.press) w.dc.fader.exchange(1.0f); }},
    {"volume_set_zero", [](const DeckWrite& w, std::string_view) { if (w.press) w.dc.fader.exchange(0.0f); }},
    {"pregain",
     [](const DeckWrite& w, std::string_view) {
         // A linear gain becomes decibels: 1 gives 0 dB and 2 about 6 dB. The floor of 0.0001
         // keeps zero and negative values out of the logarithm; it gives -80, which the clamp
         // raises to -12.
         w.dc.gainDb.exchange(float(std::clamp(20.0 * std::log10(std::max(w.v, 0.0001)), -12.0, 12.0)));
     }},
    {"pregain_set_default, pregain_set_one",
     [](const DeckWrite& w, std::string_view) { if (w.press) w.dc.gainDb.exchange(0.0f); }},
    {"pfl", [](const DeckWrite& w, std::string_view) { w.app.setHeadphoneCue(w.d, w.press); }},
    {"quantize", [](const DeckWrite& w, std::string_view) { w.dc.quantize.exchange(w.press); }},
    {"slip_enabled", [](const DeckWrite& w, std::string_view) { w.dc.slip.exchange(w.press); }},
    {"reverse", [](const DeckWrite& w, std::string_view) { w.dc.reverse.exchange(w.press); }},
    {"reverseroll",
     [](const DeckWrite& w, std::string_view) {
         w.dc.reverse.exchange(w.press);
         w.dc.slip.exchange(w.press);
     }},
    // Browser, jog, EQ, effect and grid.
    {"LoadSelectedTrack",
     [](const DeckWrite& w, std::string_view) { if (w.press) w.app.loadSelectedTrack(w.d, false); }},
    {"NextTrack, PrevTrack", nextOrPreviousTrack},
    {"LoadSelectedTrackAndPlay",
     [](const DeckWrite& w, std::string_view) { if (w.press) w.app.loadSelectedTrack(w.d, true); }},
    {"eject", [](const DeckWrite& w, std::string_view) { if (w.press && w.loaded) w.app.ejectDeck(w.d); }},
    {"jog", jog},
    {"wheel", [](const DeckWrite& w, std::string_view) { w.s.scriptWheel = float(std::clamp(w.v, -3.0, 3.0)); }},
    {"scratch2_enable", scratchEnable},
    {"scratch2",
     [](const DeckWrite& w, std::string_view) { w.dc.scratchRate.exchange(float(std::clamp(w.v, -8.0, 8.0))); }},
    {"filterLow, filterMid, filterHigh",
     [](const DeckWrite& w, std::string_view k) { w.host.setEqBand(w.d, bandOf(k), w.v); }},
    {"filterLowKill, filterMidKill, filterHighKill",
     [](const DeckWrite& w, std::string_view k) { w.host.setKill(w.d, bandOf(k), w.press); }},
    {"flanger", flanger},
    {"bpm_tap, tempo_tap", [](const DeckWrite& w, std::string_view) { if (w.press && w.loaded) w.app.tapTempo(w.d); }},
    {"beats_translate_curpos", gridToPosition},
    {"beats_translate_earlier, beats_translate_later",
     [](const DeckWrite& w, std::string_view k) {
         if (w.press && w.loaded)
             moveFirstBeat(w.host, w.d, w.s.analysis.anchor + (k == "beats_translate_earlier" ? -0.01 : 0.01));
     }},
    {"beats_adjust_faster, beats_adjust_slower",
     [](const DeckWrite& w, std::string_view k) {
         // On a track with no tempo the sum falls outside applyBpm's range, so nothing is written.
         if (w.press) w.host.applyBpm(w.d, w.s.analysis.bpm + (k == "beats_adjust_faster" ? 0.01 : -0.01));
     }},
    {"beats_set_double, beats_set_halve, beats_set_twothirds, beats_set_threefourths, beats_set_fourthirds, "
     "beats_set_threehalves",
     [](const DeckWrite& w, std::string_view k) {
         // A result outside 30..300 BPM is refused as a whole: doubling 174 gives 348, and the
         // tempo stays at 174.
         if (w.press) w.host.applyBpm(w.d, w.s.analysis.bpm * tempoFactor(k));
     }},
    {"__brake",
     [](const DeckWrite& w, std::string_view) { if (w.loaded) w.app.sendAudioCommand(w.d, CmdBrake, 1.0, 0); }},
    {"__spinback",
     [](const DeckWrite& w, std::string_view) { if (w.loaded) w.app.sendAudioCommand(w.d, CmdSpinBack, 1.0, 0); }},
    {"key, visual_key", readOnly},
};
static_assert(keysAreUnique(kDeckRows));

// The prefixes here also match keys that have rows, such as beatloop_size and beatjump_size. Those
// rows stand ahead of the rule's place and win; moving a rule earlier would hand their keys to the
// number parser.
constexpr DeckRule kDeckRules[] = {
    {"loop_in", [](std::string_view k) { return parseHotcueKey(k).ok; }, writeHotcue},
    {"beatloop_size", [](std::string_view k) { return startsWith(k, "loop_move_"); }, loopMoveBy},
    {"beatjump_forward", [](std::string_view k) { return startsWith(k, "beatlooproll_"); }, beatloopRollOf},
    {"beatjump_forward", [](std::string_view k) { return startsWith(k, "beatloop_"); }, beatloopOf},
    {"sync_enabled", [](std::string_view k) { return startsWith(k, "beatjump_"); }, beatjumpOf},
    {"", [](std::string_view k) { return startsWith(k, "stars_"); }, rateTrack},
};

} // namespace

// The tables are private to this source file, so this is how outside code gets the rows compared
// with the rules.
std::vector<std::string> unreachableDeckWriteRows() {
    std::vector<std::string> out;
    unreachableRows("deck", kDeckRows, kDeckRules, out);
    return out;
}

// ---- Helpers of the deck writes

void ControllerHost::setPlaying(int d, bool play) {
    if (!validDeck(d) || !app->decks[size_t(d)].track) return;
    const bool enginePlaying = app->engine.status[size_t(d)].playing.load(rx);
    if (play) {
        // Asks the script-side value, not the engine, so a play already requested and held is not
        // sent again before the engine has caught up.
        if (get(kDeckGroups[d], "play") != 0.0) return;
        // The script side can read stopped while the engine still runs; a toggle is kept for the
        // case where the engine is not playing.
        if (enginePlaying) app->playDeck(d);
        else app->togglePlay(d);
        holdValue(kDeckGroups[d], "play", 1.0);
    } else {
        // Returns only when both sides agree the deck is stopped, so a deck still running in the
        // engine gets its pause.
        if (get(kDeckGroups[d], "play") == 0.0 && !enginePlaying) return;
        app->pauseDeck(d);
        holdValue(kDeckGroups[d], "play", 0.0);
    }
}

void ControllerHost::seekSeconds(int d, double seconds) {
    if (!validDeck(d) || !std::isfinite(seconds)) return;
    const Track* t = app->decks[size_t(d)].track.get();
    // A zero sample rate cannot turn seconds into frames. At 44100, 2 s becomes frame 88200.
    if (!t || t->sampleRate == 0) return;
    // A script's target stays on the track, whatever it asked for.
    const double frames = std::clamp(seconds * double(t->sampleRate), 0.0, double(t->frameCount));
    app->sendAudioCommand(d, CmdSeek, frames, 0);
}

void ControllerHost::applyBpm(int d, double bpm) {
    // The range test is negated so that NaN is refused too.
    if (!validDeck(d) || !(bpm >= kMinTempo && bpm <= kMaxTempo)) return;
    DeckState& s = app->decks[size_t(d)];
    if (!s.track) return;
    // The tempo goes the same way as an anchor move: deck state, published grid, then the library
    // if the track has a path.
    s.analysis.bpm = bpm;
    s.analysis.analysisVersion = 3;
    app->publishDeckGrid(d);
    if (!s.path.empty()) app->library.setAnalysis(s.path, s.analysis);
}

void ControllerHost::setEqBand(int d, int band, double value) {
    const float p = float(eqCurve().toParameter(value));
    DeckState& s = app->decks[size_t(d)];
    // While the band is killed the new level is only stored, so moving the knob does not bring the
    // sound back; setKill applies it on release.
    if (s.killed[size_t(band)]) s.eqBeforeKill[size_t(band)] = p;
    else eqField(app->engine.controls[size_t(d)], band).exchange(p);
}

void ControllerHost::setKill(int d, int band, bool press) {
    DeckState& s = app->decks[size_t(d)];
    std::atomic<float>& field = eqField(app->engine.controls[size_t(d)], band);
    const size_t b = size_t(band);
    // The killed flag makes a repeated press harmless: without it, the second press would save the
    // 0 written by the first and the old level would be lost.
    if (press && !s.killed[b]) {
        s.eqBeforeKill[b] = field.load(rx);
        field.exchange(0.0f);
        s.killed[b] = true;
    } else if (!press && s.killed[b]) {
        field.exchange(s.eqBeforeKill[b]);
        s.killed[b] = false;
    }
}

// ---- Deck controls

bool ControllerHost::setDeck(const ControlGroup& g, std::string_view k, double v) {
    // g.deck is used as an index without a check, so the group must already be bound to deck 0 or
    // 1.
    return writeToTable(indexOf<kDeckRows>(), deckWrite(*this, g.deck, v), k, kDeckRules);
}

// ---- Per-frame ramps

void ControllerHost::updateRamps(double dt) {
    // A bad or negative frame time counts as no time passed, so the ramps cannot jump or send a
    // NaN position.
    if (!std::isfinite(dt) || dt < 0.0) dt = 0.0;
    for (int d = 0; d < 2; ++d) {
        DeckState& s = app->decks[size_t(d)];
        const DeckStatus& st = app->engine.status[size_t(d)];
        const Track* t = s.track.get();
        if (!t) {
            // A held direction is dropped with the track, so it does not start winding the next
            // one loaded.
            s.seekRamp = 0;
            continue;
        }
        const double rate = double(t->sampleRate);
        const double length = double(t->frameCount);
        const bool playing = st.playing.load(rx);
        if (s.seekRamp != 0) {
            // Winds at four times normal speed whatever the frame rate: at 44100 Hz and a frame of
            // 1/60 s, that is 2940 frames per update. The clamp below stops it at either end of
            // the track.
            const double to = st.position.load(rx) + double(s.seekRamp) * 4.0 * dt * rate;
            app->sendAudioCommand(d, CmdSeek, std::clamp(to, 0.0, length), 0);
        }
        if (s.scriptWheel != 0.0f && !playing) {
            // The wheel moves a stopped deck 0.4 s of track per second for each unit, so its limit
            // of 3 gives 1.2 s per second.
            const double to = st.position.load(rx) + double(s.scriptWheel) * 0.4 * dt * rate;
            app->sendAudioCommand(d, CmdSeek, std::clamp(to, 0.0, length), 0);
        }
        // The waiting path must match the loaded track, so loading something else does not start
        // it. Clearing it after the toggle makes the request good for one start; otherwise the
        // deck would start again after a pause.
        if (!s.playWhenLoaded.empty() && s.playWhenLoaded == t->path && !playing) {
            app->togglePlay(d);
            s.playWhenLoaded.clear();
        }
    }
}

} // namespace zol
