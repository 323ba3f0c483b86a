// Deck player: command handling and the position helpers shared with the renderer.
#include "audio/deck/deck_player.h"

#include <algorithm>
#include <cmath>

#include "analysis/track.h"

namespace zol {

namespace {

// The unsigned cast turns a negative index into a huge one, so one comparison rejects both sides.
bool validHotCueIndex(int32_t arg) { return uint32_t(arg) < uint32_t(kDeckHotCueCount); }

} // namespace

double DeckPlayer::frameCountF() const { return track ? double(track->frameCount) : 0.0; }

// One beat in track frames: 120 bpm at 44100 Hz gives 22050. Returns 0 when there is no track or
// no usable tempo; callers test for that before they divide.
double DeckPlayer::beatLengthFrames(const DeckControls& controls) const {
    if (!track) return 0.0;
    const double bpm = controls.bpm.load(std::memory_order_relaxed);
    if (!(bpm > 0.0) || !std::isfinite(bpm)) return 0.0;
    const double l = 60.0 / bpm * double(track->sampleRate);
    return (l > 0.0 && std::isfinite(l)) ? l : 0.0;
}

// Falls back to half a second, a beat at 120 bpm, so loops and moves work on a track without a
// tempo. Snapping uses beatLengthFrames() instead and is skipped there.
double DeckPlayer::loopBeatLength(const DeckControls& controls) const {
    const double l = beatLengthFrames(controls);
    if (l > 0.0) return l;
    return 0.5 * double(track ? track->sampleRate : 0);
}

// Reads the track without a check. Callers first make sure the beat length is above 0, which
// implies a track.
static double firstBeatFrames(const Track* track, const DeckControls& controls) {
    const double fb = controls.firstBeat.load(std::memory_order_relaxed);
    return std::isfinite(fb) ? fb * double(track->sampleRate) : 0.0;
}

double DeckPlayer::beatPosition(const DeckControls& controls) const {
    const double l = beatLengthFrames(controls);
    if (!(l > 0.0)) return 0.0;
    return (position - firstBeatFrames(track, controls)) / l;
}

// Snaps to the nearest beat. With a beat of 22050 and the first beat at 1000, 30000 lies 1.3 beats
// in and becomes 23050. A result before the track start moves one beat later. The track end is not
// checked here, so callers limit the result where it matters.
double DeckPlayer::quantize(double x, const DeckControls& controls) const {
    if (!controls.quantize.load(std::memory_order_relaxed)) return x;
    const double l = beatLengthFrames(controls);
    if (!(l > 0.0)) return x;
    const double b = firstBeatFrames(track, controls);
    double q = std::round((x - b) / l) * l + b;  // std::round: halves away from zero
    if (q < 0.0) q += l;
    return q;
}

bool DeckPlayer::isInSpecialMotion(const DeckControls& controls) const {
    return rollActive || brakeMode != 0 || slipActive || cueHeld ||
           controls.reverse.load(std::memory_order_relaxed) ||
           (controls.jogTouched.load(std::memory_order_relaxed) &&
            controls.vinylMode.load(std::memory_order_relaxed));
}

// Records where and how fast the deck was playing, so it has to run before position changes.
void DeckPlayer::startTail() {
    // Two jumps between rendered frames (loop out right after a move, say): the place left by the
    // first never sounded, so the tail keeps fading the sound that was really heard.
    if (tailCount == kDeclickFrames) return;
    tailCount = kDeclickFrames;
    tailGain = playGain;
    tailPosition = position;
    tailIncrement = lastIncrement;
}

void DeckPlayer::seek(double x) {
    const double f = frameCountF();
    // The negated test also sends NaN to the start. The exact end stays a valid position, which
    // the play commands look for.
    if (!(x >= 0.0)) x = 0.0;
    if (x > f) x = f;
    // A silent deck has nothing to fade out.
    if (playGain > 0.0f) startTail();
    ++jumpCount;
    keyLockReprime = true;
    position = x;
}

// Call it after changing the loop bounds, since key lock may have read ahead through the old ones.
void DeckPlayer::keyLockRefresh() {
    // A re-seed under way read ahead with the loop as it was: it starts over (the deck plays
    // direct meanwhile, so nothing jumps).
    if (keyLockPriming) keyLockReprime = true;
    if (!keyLockEngaged) return;
    if (playGain > 0.0f) startTail();
    keyLockReprime = true;
}

// Gives back the loop from before the roll but leaves position and playing as they are. The
// command that follows acts from where the roll is now; CmdRollEnd is the one that returns to the
// shadow position.
void DeckPlayer::endSpecialMotions() {
    if (rollActive) {
        loopActive = rollSavedLoopActive;
        loopStart = rollSavedLoopStart;
        loopEnd = rollSavedLoopEnd;
        rollActive = false;
        if (keyLockEngaged) {
            if (playGain > 0.0f) startTail();
            keyLockReprime = true;
        }
        if (keyLockPriming) keyLockReprime = true;
    }
    slipActive = false;
    brakeMode = 0;
}

// Gives the deck a new track, or none for nullptr, stopped at its stored cue. A running tail is
// dropped because its position belongs to the old track.
void DeckPlayer::resetTransport(const Track* newTrack, DeckControls& controls) {
    position = 0.0;
    playing = false;
    cueHeld = false;
    playGain = 0.0f;
    tailCount = 0;
    loopActive = false;
    track = newTrack;
    loopStart = loopEnd = -1.0;
    // −1 marks an empty hot cue, and a negative loopStart means no loop-in point is set.
    hotCues.fill(-1.0);
    ++jumpCount;
    slipActive = false;
    rollActive = false;
    brakeMode = 0;
    controls.reverse.exchange(false);
    controls.jogTouched.exchange(false);
    controls.scratchRate.exchange(0.0f);
    reverseSeen = false;
    scratchSeen = false;
    cuePoint = 0.0;
    if (track) {
        const double rate = double(track->sampleRate);
        const double f = frameCountF();
        double c = track->cue * rate;
        if (!(c >= 0.0)) c = 0.0;  // a damaged stored cue must not park the deck outside the track
        if (c > f) c = f;
        cuePoint = c;
        for (int i = 0; i < kDeckHotCueCount; ++i) {
            const double h = track->hotCues[size_t(i)];
            // Seconds to frames, limited to the track end; negative or non-finite values count as
            // empty.
            hotCues[size_t(i)] = (h >= 0.0 && std::isfinite(h)) ? std::min(h * rate, f) : -1.0;
        }
        position = cuePoint;
    }
    clearProcessingState();
    keyLockEngaged = false;
    keyLockReprime = true;
    keyLockPriming = false;
}

void DeckPlayer::handleCommand(const AudioCommand& cmd, DeckControls& controls,
                               DeckStatus& status) {
    // Handled ahead of the track check below, since a load has to work on an empty deck.
    if (cmd.code == CmdLoad || cmd.code == CmdUnload) {
        resetTransport(cmd.code == CmdLoad ? cmd.object : nullptr, controls);
        status.endReached.exchange(false);
        // Stored last and with release order, so a thread that reads this number with acquire also
        // sees the reset done.
        status.loadSeqAck.store(uint32_t(cmd.seq), std::memory_order_release);
        return;
    }
    if (!track) return;
    const double f = frameCountF();
    // These commands take over the transport, so a roll, brake or slip ends first. Loop edits and
    // cue storage leave such motions running.
    switch (cmd.code) {
    case CmdPlayPause: case CmdPlay: case CmdPause: case CmdCuePress: case CmdSeek:
    case CmdHotCue: case CmdMove:
        endSpecialMotions();
        break;
    default:
        break;
    }
    const double v = cmd.value;
    switch (cmd.code) {
    case CmdPlayPause:
        // A held cue also has playing set. Pressing play then turns the preview into normal play
        // instead of pausing it.
        if (playing && !cueHeld) {
            playing = false;
            cueHeld = false;
        } else {
            // At the track end there is nothing left to play, so the deck starts again from the
            // cue.
            if (position >= f) seek(cuePoint);
            playing = true;
            cueHeld = false;
        }
        break;
    case CmdPlay:
        if (position >= f) seek(cuePoint);
        playing = true;
        cueHeld = false;
        break;
    case CmdPause:
        playing = false;
        cueHeld = false;
        break;
    case CmdCuePress:
        // A repeated press during the preview changes nothing.
        if (playing && cueHeld) break;
        // Three cases: a playing deck stops and returns to the cue; a stopped deck within one
        // frame of the cue plays while held; a deck stopped elsewhere stores a new cue there and
        // moves onto it if quantize shifted it.
        if (playing) {
            playing = false;
            seek(cuePoint);
        } else if (std::fabs(position - cuePoint) < 1.0) {
            playing = true;
            cueHeld = true;
        } else {
            cuePoint = quantize(position, controls);
            if (cuePoint != position) seek(cuePoint);
        }
        break;
    case CmdCueRelease:
        // Play pressed during the preview has cleared cueHeld, so letting go of the cue no longer
        // stops the deck.
        if (cueHeld) {
            playing = false;
            cueHeld = false;
            seek(cuePoint);
        }
        break;
    case CmdSeek:
        seek(v);
        status.endReached.exchange(false);
        break;
    case CmdSetCue:
        cuePoint = quantize(position, controls);
        break;
    case CmdHotCue: {
        if (!validHotCueIndex(cmd.arg)) break;
        double& h = hotCues[size_t(cmd.arg)];
        // An empty hot cue stores the current place; a filled one jumps there and starts the deck.
        if (h < 0.0) {
            h = quantize(position, controls);
        } else {
            seek(std::min(h, f));
            playing = true;
            cueHeld = false;
        }
        break;
    }
    case CmdDeleteHotCue:
        if (validHotCueIndex(cmd.arg)) hotCues[size_t(cmd.arg)] = -1.0;
        break;
    case CmdLoopIn:
        loopStart = quantize(position, controls);
        loopActive = false;
        // Drops the old end, so the loop commands that need both bounds wait for a new loop-out or
        // beat loop.
        loopEnd = -1.0;
        break;
    case CmdLoopOut: {
        if (loopStart < 0.0 || position <= loopStart + 64.0) break;
        const double q = quantize(position, controls);
        // Snapping may pull the end onto or before the start; the unsnapped position is used then,
        // already known to be more than 64 frames in.
        loopEnd = q > loopStart + 64.0 ? q : position;
        loopActive = true;
        // If the end snapped to a place behind the playhead, the overshoot wraps into the loop:
        // start 1000, end 23050 and position 24000 continue at 1950.
        if (position >= loopEnd) seek(loopStart + std::fmod(position - loopStart, loopEnd - loopStart));
        keyLockRefresh();
        break;
    }
    case CmdBeatLoop: {
        // A length that is not a positive finite number of beats would make a zero or NaN loop.
        if (!(v > 0.0) || !std::isfinite(v)) break;
        const double l = loopBeatLength(controls);
        const double len = v * l;
        if (!(len > 0.0) || !std::isfinite(len)) break;
        // The same length pressed again switches the loop off, with one frame of tolerance for
        // rounding.
        if (loopActive && std::fabs((loopEnd - loopStart) - len) < 1.0) {
            loopActive = false;
            break;
        }
        double s = position;
        const double bl = beatLengthFrames(controls);
        if (controls.quantize.load(std::memory_order_relaxed) && bl > 0.0) {
            const double b = firstBeatFrames(track, controls);
            // Loops of a beat or more start on a beat, shorter ones on a grid of their own length.
            // floor() puts the start at or before the playhead, and the small offset stops a
            // rounding error on a grid line from losing a whole step.
            const double u = v >= 1.0 ? bl : len;
            s = std::floor((position - b) / u + 0.000001) * u + b;
            if (s < 0.0) s = 0.0;
        }
        loopStart = s;
        loopEnd = std::min(s + len, f);
        // At the track end there may be no room left for a loop.
        loopActive = loopEnd > s + 1.0;
        if (position >= loopEnd) seek(s + std::fmod(position - s, len));
        keyLockRefresh();
        break;
    }
    case CmdLoopHalve:
        // More than 128 frames are needed, so the halved loop stays longer than 64.
        if (!(loopStart >= 0.0 && loopEnd > loopStart + 128.0)) break;
        loopEnd = loopStart + (loopEnd - loopStart) * 0.5;
        if (loopActive && position >= loopEnd)
            seek(loopStart + std::fmod(position - loopStart, loopEnd - loopStart));
        keyLockRefresh();
        break;
    case CmdLoopDouble:
        if (!(loopStart >= 0.0 && loopEnd > loopStart)) break;
        loopEnd = std::min(loopStart + 2.0 * (loopEnd - loopStart), f);
        keyLockRefresh();
        break;
    case CmdLoopOff:
        loopActive = false;
        keyLockRefresh();
        break;
    case CmdReloop:
        if (!(loopStart >= 0.0 && loopEnd > loopStart)) break;
        loopActive = true;
        seek(loopStart);
        playing = true;
        cueHeld = false;
        break;
    case CmdMove: {
        const double d = v * loopBeatLength(controls);
        // Checked before anything changes, so a bad value leaves the loop and the position
        // untouched.
        if (!std::isfinite(d)) break;  // a NaN or overflowing shift would poison the loop bounds
        if (loopActive) {
            loopStart += d;
            loopEnd += d;
        }
        seek(position + d);
        break;
    }
    case CmdSetCueValue:
        if (!std::isfinite(v)) break;
        cuePoint = std::clamp(v, 0.0, f);
        break;
    case CmdLoopRoll: {
        // Rolls do not nest, since a second one would overwrite the saved loop. The range test
        // also turns NaN away.
        if (rollActive || brakeMode != 0 || !(v > 0.0 && v <= 8.0)) break;
        const double l = loopBeatLength(controls);
        const double len = v * l;
        if (!(len > 0.0)) break;
        double s = position;
        const double bl = beatLengthFrames(controls);
        if (controls.quantize.load(std::memory_order_relaxed) && bl > 0.0) {
            const double b = firstBeatFrames(track, controls);
            const double u = std::min(len, l);
            s = std::floor((position - b) / u) * u + b;
            if (s < 0.0) s = 0.0;
        }
        // Too close to the track end to repeat; refused before any state is saved or changed.
        if (f - s < 64.0) break;
        rollSavedLoopActive = loopActive;
        rollSavedLoopStart = loopStart;
        rollSavedLoopEnd = loopEnd;
        // A roll begun during slip takes over the slip's hidden position and play state, so ending
        // the roll returns to the slip's timeline and not to the place it was playing.
        if (slipActive) {
            rollSavedPlaying = slipSavedPlaying;
            rollShadowPosition = slipPosition;
            slipActive = false;
        } else {
            rollSavedPlaying = playing;
            rollShadowPosition = position;
        }
        loopStart = s;
        loopEnd = std::min(s + len, f);
        loopActive = true;
        rollActive = true;
        playing = true;
        seek(s);
        keyLockRefresh();
        break;
    }
    case CmdRollEnd: {
        if (!rollActive) break;
        rollActive = false;
        loopActive = rollSavedLoopActive;
        loopStart = rollSavedLoopStart;
        loopEnd = rollSavedLoopEnd;
        // Restores the loop and play state first, then jumps to the shadow position.
        playing = rollSavedPlaying;
        const bool tailStarts = playGain > 0.0f;
        seek(rollShadowPosition);
        // With key lock the old place is already inside the stretcher; the tail reads the new one.
        if (keyLockEngaged && tailStarts) tailPosition = position;
        break;
    }
    case CmdSpinBack:
    case CmdBrake: {
        // The roll has its own saved state to return to, so it has to end first.
        if (rollActive) break;
        brakeMode = cmd.code == CmdSpinBack ? 1 : 2;
        double secs = std::isfinite(v) ? std::clamp(v, 0.15, 4.0) : 0.15;
        // Counted in output frames, so the duration does not depend on the track's sample rate: 1
        // s at 48 kHz is 48000. Values outside 0.15 to 4 s are limited, and a non-finite one gives
        // 0.15 s.
        const double len = secs * outputRate;
        brakeRemaining = brakeTotal = len;
        brakeSavedPlaying = playing;
        playing = true;
        startTail();
        break;
    }
    case CmdSetHotCueValue: {
        if (!validHotCueIndex(cmd.arg) || !std::isfinite(v)) break;
        // Clamped after snapping, because the nearest beat can lie past the track end.
        hotCues[size_t(cmd.arg)] = std::clamp(quantize(v, controls), 0.0, f);
        break;
    }
    default:
        break;  // 19, 21-24, 30, 31 and unknown codes are not the player's
    }
}

} // namespace zol
