/*
 * Measures how far a follower has drifted from the deck it follows, then sets its pitch and either
 * a small correction or a new position. updateSync() takes the drift from syncPhase(), subtracts
 * the offset the user nudged to and chooses between holding, nudging and seeking. alignPhase()
 * uses the same measure for a single move and clears that offset. Both work on the deck's
 * SyncRecord, whose jump counts and flags let the next call tell a fresh event from steady drift.
 */
#include "audio/deck/deck_sync.h"

#include <algorithm>
#include <cmath>

#include "analysis/track.h"
#include "audio/deck/deck_player.h"

namespace zol {

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;
constexpr double kBendEpsilon = 0.000001;
constexpr double kInPhase = 0.02;
constexpr double kReAlign = 0.03;
constexpr double kCoarse = 0.12;
constexpr double kSilentError = 0.001;
constexpr double kCoarseNudge = 0.02;
constexpr double kFineNudge = 0.006;

// The finite test comes first because std::clamp would hand NaN back. The result lies in 0.25..4,
// so callers can divide by it: 0 becomes 0.25, infinity becomes 1.
double clampedRatio(double ratio) {
    if (!std::isfinite(ratio)) return 1.0;
    return std::clamp(ratio, 0.25, 4.0);
}

bool validDeck(int d) { return d >= 0 && d < kDeckCount; }

// Moves q forward by whole periods until it is not negative.
double forwardIntoTrack(double q, double period) {
    // Whole periods leave the phase unchanged: q = -100 with a period of 24000 needs one step and
    // gives 23900.
    if (q < 0.0 && period > 0.0) q += period * std::ceil(-q / period);
    return q;
}

}  // namespace

bool syncPhase(const DeckControlsPair& controls, const DeckPlayerPair& players, int a, int b,
               double ratio, double& phase, double& period) {
    if (!validDeck(a) || !validDeck(b)) return false;
    const Track* ta = players[a].track;
    const Track* tb = players[b].track;
    if (!ta || !tb) return false;
    const double bpmA = controls[a].bpm.load(kRelaxed);
    const double bpmB = controls[b].bpm.load(kRelaxed);
    // The negated test refuses NaN along with zero and negative tempos.
    if (!(bpmA > 0.0) || !(bpmB > 0.0)) return false;
    const double rateA = static_cast<double>(ta->sampleRate);
    const double rateB = static_cast<double>(tb->sampleRate);
    const double beatA = 60.0 / bpmA * rateA;
    const double beatB = 60.0 / bpmB * rateB;
    if (!(beatA > 0.0) || !(beatB > 0.0) || !std::isfinite(beatA) || !std::isfinite(beatB)) return false;
    const double r = clampedRatio(ratio);
    const bool linked = controls[a].syncTarget.load(kRelaxed) == b ||
                        controls[b].syncTarget.load(kRelaxed) == a;
    // Bars count only when one deck follows the other; otherwise the phase is per beat even with
    // barSync on.
    const bool bars = (controls[a].barSync.load(kRelaxed) || controls[b].barSync.load(kRelaxed)) && linked;
    const double group = bars ? 4.0 : 1.0;
    // At 120 BPM and 48000 Hz a beat is 24000 frames, so r = 2 gives a period of 12000, or 48000
    // with bars.
    period = beatA / r * group;
    const double periodB = beatB * group;
    const double p = (players[a].position - controls[a].firstBeat.load(kRelaxed) * rateA) / period -
                     (players[b].position - controls[b].firstBeat.load(kRelaxed) * rateB) / periodB;
    if (!std::isfinite(p)) return false;
    // Wraps to the nearest whole period: p = 3.75 gives -0.25, so deck a is a quarter period
    // behind. Positive means ahead.
    phase = p - std::floor(p + 0.5);
    return true;
}

void updateSync(DeckControlsPair& controls, DeckStatusPair& status, DeckPlayerPair& players,
                SyncRecordPair& records) {
    for (int d = 0; d < kDeckCount; ++d) {
        DeckPlayer& own = players[d];
        SyncRecord& record = records[d];
        // Cleared first so that no early continue below leaves the previous call's nudge running.
        own.syncNudge = 0.0;
        const int t = controls[d].syncTarget.load(kRelaxed);
        if (!validDeck(t) || t == d) {
            record.target = -1;
            status[d].inPhase.store(false, kRelaxed);
            continue;
        }
        DeckPlayer& followed = players[t];
        const double bpmOwn = controls[d].bpm.load(kRelaxed);
        const double bpmTarget = controls[t].bpm.load(kRelaxed);
        if (!own.track || !followed.track || !(bpmOwn > 0.0) || !(bpmTarget > 0.0)) continue;

        if (record.target != t) {
            record.target = t;
            record.phaseOffset = 0.0;
            record.nudging = record.ownSpecial = record.targetSpecial = false;
            // Starting from the present counts keeps jumps made before the link from passing as
            // events.
            record.targetJumps = followed.jumpCount;
            record.ownJumps = own.jumpCount;
        }

        // Tempo follow, with or without the phase lock.
        const double r = clampedRatio(controls[d].syncRatio.load(kRelaxed));
        const double pitchTarget = controls[t].pitch.load(kRelaxed);
        // Own 100 BPM against 120 BPM at pitch 0 and r = 1 gives 0.2. This comes before the phase
        // measure, so tempo still follows when syncPhase() fails.
        double pitch = (1.0 + pitchTarget) * bpmTarget / (bpmOwn * r) - 1.0;
        if (!std::isfinite(pitch)) pitch = 0.0;
        controls[d].pitch.store(static_cast<float>(std::clamp(pitch, -0.5, 0.5)), kRelaxed);

        double phase = 0.0, period = 0.0;
        if (!syncPhase(controls, players, d, t, r, phase, period)) continue;

        // The old values are set aside before the refresh because the event test needs both.
        // Refreshing ahead of the nudge check uses up a jump made during a nudge, so it causes no
        // seek afterwards.
        const uint32_t oldTargetJumps = record.targetJumps;
        const uint32_t oldOwnJumps = record.ownJumps;
        const bool oldOwnSpecial = record.ownSpecial;
        const bool oldTargetSpecial = record.targetSpecial;
        const bool ownSpecial = own.isInSpecialMotion(controls[d]);
        const bool targetSpecial = followed.isInSpecialMotion(controls[t]);
        record.targetJumps = followed.jumpCount;
        record.ownJumps = own.jumpCount;
        record.ownSpecial = ownSpecial;
        record.targetSpecial = targetSpecial;

        const double bendOwn = controls[d].bend.load(kRelaxed);
        const double bendTarget = controls[t].bend.load(kRelaxed);
        const bool bothNormal = own.playing && followed.playing && !ownSpecial && !targetSpecial;
        bool nudged = false, normal = false;
        if (std::fabs(bendOwn) > kBendEpsilon) {
            nudged = true;
            normal = bothNormal;
        } else if (followed.playing) {
            nudged = std::fabs(bendTarget) > kBendEpsilon;
            normal = bothNormal;
        }

        const double shifted = phase - record.phaseOffset;
        // The difference needs wrapping again: phase -0.45 less offset 0.45 is -0.9, which is
        // really 0.1.
        const double e = shifted - std::floor(shifted + 0.5);
        status[d].phaseError.store(static_cast<float>(e), kRelaxed);

        if (!controls[d].phaseSync.load(kRelaxed)) {
            record.phaseOffset = 0.0;
            record.nudging = false;
            status[d].inPhase.store(std::fabs(e) < kInPhase, kRelaxed);
            continue;
        }
        if (nudged) {
            record.nudging = true;
            status[d].inPhase.store(false, kRelaxed);
            continue;
        }
        if (record.nudging) {
            // The alignment the user nudged to holds from now on.
            record.nudging = false;
            // The raw phase is stored, not e, because the next call subtracts it from a raw phase.
            record.phaseOffset = phase;
            continue;
        }
        if (!normal) {
            status[d].inPhase.store(std::fabs(e) < kInPhase, kRelaxed);
            continue;
        }

        // With barSync e is a fraction of a bar, so four times e is the error in beats, the unit
        // of the thresholds below.
        const double x = controls[d].barSync.load(kRelaxed) ? 4.0 * e : e;
        const bool event = record.targetJumps != oldTargetJumps || record.ownJumps != oldOwnJumps ||
                           (oldOwnSpecial && !ownSpecial) || (oldTargetSpecial && !targetSpecial);
        // The error in seconds at the followed deck's current tempo, negated so that a follower
        // ahead slows down. The 0.1 floor keeps the divisor above zero at pitch -1.
        const double c = -x * 60.0 / (bpmTarget * std::max(1.0 + pitchTarget, 0.1));
        if (event && std::fabs(x) > kReAlign) {
            // Being ahead moves the position back: e = 0.25 with a period of 24000 goes 6000
            // frames back.
            own.seek(forwardIntoTrack(own.position - e * period, period));
            continue;
        }
        double nudge;
        if (!event && std::fabs(x) > kCoarse) {
            // Drift without an event is never closed by a seek. At 120 BPM, x = 0.2 gives c =
            // -0.1, limited to -0.02; x = 0.05 takes the fine branch and gets -0.006.
            nudge = std::clamp(c, -kCoarseNudge, kCoarseNudge);
        } else if (std::fabs(x) < kSilentError) {
            nudge = 0.0;
        } else {
            nudge = std::clamp(c, -kFineNudge, kFineNudge);
        }
        own.syncNudge = std::isfinite(nudge) ? nudge : 0.0;
        status[d].inPhase.store(std::fabs(x) < kInPhase, kRelaxed);
    }
}

void alignPhase(DeckControlsPair& controls, DeckPlayerPair& players, SyncRecordPair& records,
                int deck, int target, double value) {
    if (!validDeck(deck) || !validDeck(target) || target == deck) return;
    DeckPlayer& own = players[deck];
    const DeckPlayer& followed = players[target];
    const double ratio = value > 0.0 ? value : controls[deck].syncRatio.load(kRelaxed);
    // A playing deck is not moved to match a stopped one, but the record below is still reset.
    if (!(own.playing && !followed.playing)) {
        double phase = 0.0, period = 0.0;
        if (syncPhase(controls, players, deck, target, ratio, phase, period) && own.track) {
            own.seek(forwardIntoTrack(own.position - phase * period, period));
        }
    }
    SyncRecord& record = records[deck];
    record.phaseOffset = 0.0;
    record.nudging = false;
    // Read after the seek, so a count it raised is not taken for a new event by updateSync().
    record.ownJumps = own.jumpCount;
    record.targetJumps = followed.jumpCount;
}

}  // namespace zol
