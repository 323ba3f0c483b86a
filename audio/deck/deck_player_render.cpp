// Deck player: rendering of one block. Audio-thread code: no allocation, no locks; every buffer
// is sized in prepare().
#include <algorithm>
#include <cmath>

#include "analysis/track.h"
#include "audio/deck/deck_fx.h"
#include "audio/deck/deck_player.h"

namespace zol {

namespace {

// A value from the UI (or a file, MIDI, a script) that is not finite reads as its neutral value.
float finiteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

} // namespace

// Call this before the first render and again when the output rate changes. The order matters: the
// stretcher must be initialised before its latency is read, since the position ring is sized from
// that latency. deckIndex must already be set, because both noise seeds derive from it. A rate
// that is zero, negative or not finite becomes 48000, so later divisions by outputRate are sound.
void DeckPlayer::prepare(double sampleRate) {
    outputRate = sampleRate > 0.0 && std::isfinite(sampleRate) ? sampleRate : 48000.0;
    keyLockUnit.init(outputRate);
    keyLockLatency = std::max(0, keyLockUnit.latency);
    // The ring remembers which track position each stretcher input frame came from. It is sized
    // once here because readKeyLockInput writes to it on the audio thread.
    keyLockHistory.assign(size_t(keyLockLatency) + 1024, 0.0);
    keyLockHistoryCount = 0;
    keyLockHistorySlot = 0;
    keyLockEngaged = false;
    keyLockReprime = true;
    keyLockPriming = false;
    renderClock = 0;
    deckEq.prepare(outputRate);
    stemSplitter.prepare(outputRate);
    colourFilter.prepare(outputRate, 0x2545F491u + 0x9E3779B9u * uint32_t(deckIndex));
    effectUnit.prepare(outputRate);
    // Adding one keeps the seed of deck 0 from being zero.
    effectSlot.init(outputRate, 0x9E3779B9u * uint32_t(deckIndex + 1));
    clearProcessingState();
}

// The effect units are left alone here, so their tails can ring on; clearAfterFault resets those
// as well.
void DeckPlayer::clearProcessingState() {
    deckEq.clear();
    colourFilter.clear();
}

void DeckPlayer::clearAfterFault() {
    clearProcessingState();
    stemSplitter.fastEnvelope = stemSplitter.slowEnvelope = 0.0f;
    effectSlot.reset();
    if (effectUnit.type != 0) {
        // Switching the unit to no effect clears its lines.
        float zl = 0.0f, zr = 0.0f;
        effectUnit.process(&zl, &zr, 1, 0, false, 0.0f, 1.0f, 120.0);
    }
    // With these flags the deck plays direct from the next block, and render starts a fresh
    // re-seed as soon as key lock is wanted while playing.
    keyLockEngaged = false;
    keyLockReprime = true;
    keyLockPriming = false;
}

// Reads the track at a fractional frame. Inside the track it fits a cubic through four neighbours,
// at the edges it interpolates linearly, and outside it gives silence. For x = 10.25, i is 10, t
// is 0.25 and the cubic uses frames 9 to 12.
void DeckPlayer::readInterpolated(double x, float& left, float& right) const {
    left = right = 0.0f;
    if (!track || !std::isfinite(x)) return;
    // A damaged track may hold fewer samples than its frame count claims: read only what exists.
    const int64_t n = int64_t(std::min<uint64_t>(track->frameCount, track->samples.size() / 2));
    if (n <= 0) return;
    const double fl = std::floor(x);
    // The range is tested on the double before the cast, so a huge x never reaches the integer
    // conversion. Frame -1 is let through so that sound rises from silence into frame 0.
    if (fl < -1.0 || fl >= double(n)) return;
    const int64_t i = int64_t(fl);
    const float t = float(x - fl);
    const float* s = track->samples.data();
    // The cubic needs one frame before i and two after it. With n = 100 it serves i from 1 to 97;
    // frames 0, 98 and 99 take the linear branch. At t = 0 it yields s0 and at t = 1 it yields s1,
    // so neighbouring segments join without a step.
    if (i >= 1 && i + 2 < n) {
        for (int ch = 0; ch < 2; ++ch) {
            const float sm = s[(i - 1) * 2 + ch], s0 = s[i * 2 + ch];
            const float s1 = s[(i + 1) * 2 + ch], s2 = s[(i + 2) * 2 + ch];
            const float c1 = (s1 - sm) * 0.5f;
            const float c2 = sm - 2.5f * s0 + 2.0f * s1 - s2 * 0.5f;
            const float c3 = (s2 - sm) * 0.5f + 1.5f * (s0 - s1);
            const float v = ((c3 * t + c2) * t + c1) * t + s0;
            (ch == 0 ? left : right) = v;
        }
    } else if (i >= 0) {
        for (int ch = 0; ch < 2; ++ch) {
            const float a = s[i * 2 + ch];
            // After the last frame the partner sample is zero, so the track ramps to silence over
            // its final frame.
            const float b = i + 1 < n ? s[(i + 1) * 2 + ch] : 0.0f;
            (ch == 0 ? left : right) = a + (b - a) * t;
        }
    } else {  // i == -1
        left = s[0] * t;
        right = s[1] * t;
    }
}

// Moves a position by one step and wraps it at the end of the loop, keeping the overshoot: in a
// loop from 1000 to 1500, 1499.5 plus 1 becomes 1000.5. Backward steps never wrap. render repeats
// this arithmetic for the play position because it must also start a tail there.
void DeckPlayer::advanceWrapped(double& pos, double increment) const {
    pos += increment;
    if (loopActive && increment > 0.0 && loopEnd > loopStart && pos >= loopEnd)
        pos = loopStart + std::fmod(pos - loopStart, loopEnd - loopStart);
}

// Starts a re-seed; render then feeds it block by block. The division rounds up, so 1001 input
// frames of work at speed 4 give 251 output frames.
void DeckPlayer::primeKeyLock(double increment, float factor) {
    // The re-seed takes this many output frames of direct play; its first read is placed where
    // the deck will be then, so the stretched sound takes over in step with the position.
    const int64_t frames = (keyLockUnit.primeWork(factor) + kKeyLockPrimeSpeed - 1) / kKeyLockPrimeSpeed;
    double x = position;
    // Stepping frame by frame applies loop wraps just as direct play will, so the predicted
    // position lands in the right pass of the loop.
    for (int64_t k = 0; k < frames; ++k) advanceWrapped(x, increment);
    keyLockReadPosition = x;
    // Input indices count from the first read of this seed, so the count and the slot must restart
    // together.
    keyLockHistoryCount = 0;
    keyLockHistorySlot = 0;
    keyLockUnit.beginReset(factor);
    keyLockPriming = true;
    keyLockPrimeElapsed = 0;
    keyLockPrimeFrames = frames;
    // Not engaged keeps the blocks direct while the seed runs, and clearing the re-prime flag
    // stops render from starting it again on the next block.
    keyLockEngaged = false;
    keyLockReprime = false;
}

// Supplies the stretcher with track audio at its own read position, which runs ahead of the play
// position, and logs where each frame came from for keyLockPositionAt. render sets
// keyLockReadIncrement before it makes any stretcher call in the block.
void DeckPlayer::readKeyLockInput(float* left, float* right, int frames) {
    const size_t size = keyLockHistory.size();
    for (int k = 0; k < frames; ++k) {
        readInterpolated(keyLockReadPosition, left[k], right[k]);
        if (size > 0) {
            keyLockHistory[keyLockHistorySlot] = keyLockReadPosition;
            if (++keyLockHistorySlot == size) keyLockHistorySlot = 0;
        }
        // This count is the absolute index of the next input frame and keeps growing, while the
        // slot wraps round the ring.
        ++keyLockHistoryCount;
        advanceWrapped(keyLockReadPosition, keyLockReadIncrement);
    }
}

// Turns a stretcher input index back into a track position through the ring, interpolating between
// two logged reads. With nothing logged yet it returns the current position, so the deck stays
// where it is.
double DeckPlayer::keyLockPositionAt(double inputIndex) const {
    const int64_t size = int64_t(keyLockHistory.size());
    if (size == 0 || keyLockHistoryCount <= 0) return position;
    // Written as a negated comparison so that NaN also becomes index 0.
    if (!(inputIndex >= 0.0)) inputIndex = 0.0;
    int64_t i = int64_t(inputIndex);
    double frac = inputIndex - double(i);
    if (i >= keyLockHistoryCount) {
        i = keyLockHistoryCount - 1;
        frac = 0.0;
    }
    // Older entries have been overwritten, so the index is held at the oldest survivor. With 5000
    // reads and a ring of 3000, that is input 2000.
    if (i < keyLockHistoryCount - size) i = keyLockHistoryCount - size;
    // Input i sits (count - i) writes behind the next one, at most the ring's size.
    int64_t slot = int64_t(keyLockHistorySlot) - (keyLockHistoryCount - i);
    // With the next write at slot 3 and an input 5 writes back, the slot is -2, which wraps to the
    // second entry from the end.
    if (slot < 0) slot += size;
    const double h0 = keyLockHistory[size_t(slot)];
    // The newest read has no successor to interpolate towards.
    if (i + 1 >= keyLockHistoryCount || frac <= 0.0) return h0;
    const double h1 = keyLockHistory[size_t(slot + 1 == size ? 0 : slot + 1)];
    // Across a loop wrap the two reads are far apart: no interpolating between them.
    if (h1 < h0 || h1 - h0 > 4.0 * std::fabs(keyLockReadIncrement) + 1.0) return h0;
    return h0 + (h1 - h0) * frac;
}

// Tells whether a hop point falls inside the next block of this length. A point exactly at the
// block's end belongs to the following block, where m is 0, so it is not reported twice. The
// stagger between decks holds only while their renderClock values agree.
bool DeckPlayer::keyLockHopDue(int frames) const {
    // Deck 1's hop point sits half a hop period after deck 0's.
    constexpr uint64_t period = uint64_t(KeyLock::kHopPeriod);
    const uint64_t phase = uint64_t(deckIndex & 1) * (period / 2);
    const uint64_t m = (renderClock + phase) % period;
    return m == 0 || m + uint64_t(frames) > period;
}

// Each field is stored on its own with relaxed order, so a reader may see some fields from this
// block and others from the one before.
void DeckPlayer::publishStatus(DeckStatus& st) const {
    constexpr auto rx = std::memory_order_relaxed;
    st.position.store(position, rx);
    st.playing.store(playing, rx);
    st.loaded.store(track != nullptr, rx);
    st.cuePoint.store(cuePoint, rx);
    for (int i = 0; i < kDeckHotCueCount; ++i) st.hotCues[size_t(i)].store(hotCues[size_t(i)], rx);
    st.loopActive.store(loopActive, rx);
    st.loopStart.store(loopStart, rx);
    st.loopEnd.store(loopEnd, rx);
    st.rollActive.store(rollActive, rx);
    st.ghostShown.store(slipActive || rollActive, rx);
    // A roll's shadow takes precedence over the slip position. With neither active the value is
    // left over from earlier, and ghostShown tells the reader to ignore it.
    st.ghostPosition.store(rollActive ? rollShadowPosition : slipPosition, rx);
}

namespace {

// How the block's sound is made: from direct track reads, from the stretcher, or from a crossfade
// between the two that lasts exactly one block. Both fades need both sources rendered.
enum BlockKind { BlockDirect, BlockStretched, BlockFadeIn, BlockFadeOut };

} // namespace

// Renders one block, overwriting both outputs. The transport is settled first for the whole block,
// then moved frame by frame, with gains and tails collected in the scratch arrays. Only then is
// the sound mixed and sent through trim, stems, EQ, colour filter and effect. The status is
// published last, so it shows the state after the block.
void DeckPlayer::render(float* outLeft, float* outRight, int n, DeckControls& controls,
                        DeckStatus& status) {
    constexpr auto rx = std::memory_order_relaxed;
    // The scratch arrays hold kEngineBlock frames. A longer request is cut to that length and the
    // rest of the caller's buffer stays untouched, so the caller has to split larger blocks.
    n = std::clamp(n, 0, kEngineBlock);
    if (n == 0) return;
    // 1.
    const double beatAtStart = beatPosition(controls);

    // Parameters: one read per block; non-finite values read as neutral.
    const float pitch = finiteOr(controls.pitch.load(rx), 0.0f);
    const float bend = finiteOr(controls.bend.load(rx), 0.0f);
    const float scratchRate = std::clamp(finiteOr(controls.scratchRate.load(rx), 0.0f), -8.0f, 8.0f);
    const bool reverse = controls.reverse.load(rx);
    const bool slip = controls.slip.load(rx);
    const bool keyLock = controls.keyLock.load(rx);
    const float keyShift = std::clamp(finiteOr(controls.keyShift.load(rx), 0.0f), -12.0f, 12.0f);
    // 3.
    const bool scratching = controls.jogTouched.load(rx) && controls.vinylMode.load(rx);

    if (!track) {
        // 2. Silence, but the chain below keeps running so effect tails ring out.
        std::fill(outLeft, outLeft + n, 0.0f);
        std::fill(outRight, outRight + n, 0.0f);
    } else {
        const double f = frameCountF();
        const double ratio = double(track->sampleRate) / outputRate;

        // 4. A change of direction is a discontinuity of its own.
        if (reverse != reverseSeen) {
            // The tail has to start before anything moves the position, so that it continues the
            // sound being left. A silent deck has nothing to fade.
            if (playGain > 0.0f) startTail();
            keyLockReprime = true;
            reverseSeen = reverse;
        }
        // 5. Slip tracking.
        if (slip && !rollActive) {
            // Each of these takes the deck off its normal course. While one holds, slipPosition
            // runs on unheard, and when the last one ends the deck jumps there. Rolls are excluded
            // because they keep a shadow of their own.
            const bool away = scratching || reverse || loopActive || brakeMode != 0;
            if (away && !slipActive) {
                slipActive = true;
                slipPosition = position;
                // During a brake, the play state to return to is the one saved when the brake
                // began.
                slipSavedPlaying = brakeMode != 0 ? brakeSavedPlaying : playing;
            } else if (!away && slipActive) {
                slipActive = false;
                seek(slipPosition);
                playing = slipSavedPlaying;
            }
        } else if (!slip) {
            // Turning slip off while away drops the shadow without a jump, so the deck carries on
            // from where it is.
            slipActive = false;
        }
        // 6. Scratch start.
        if (scratching && !scratchSeen) scratchSpeed = playing ? 1.0f + pitch : 0.0f;
        scratchSeen = scratching;

        // 7. Speed.
        double t = 1.0 + double(pitch) + double(bend) + (std::isfinite(syncNudge) ? syncNudge : 0.0);
        // Keeps the deck moving forward at a twentieth of normal speed at least; the negated test
        // catches NaN too.
        if (!(t >= 0.05)) t = 0.05;
        // Track frames per output frame. A 44100 Hz track on a 48000 Hz output at pitch +0.1 gives
        // 0.91875 * 1.1 = 1.010625.
        const double o = ratio * t;
        // Smoothing coefficient of a one-pole glide with an 8 ms time constant, used for the
        // scratch speed.
        const float k = float(1.0 - std::exp(-1.0 / (0.008 * outputRate)));
        const float fadeStep = float(1.0 / (kFadeInSeconds * outputRate));

        // 8. Key lock: wanted only in plain forward play. The stretcher reads the track at
        // factor times the deck's speed and stretches the time back by the same factor.
        float factor = std::pow(2.0f, keyShift / 12.0f);
        // Cancels the pitch change that the speed causes. At t = 1.1 the factor is about 0.909, so
        // the read increment returns to the plain rate ratio and the original pitch is kept. The
        // floor of 0.25 bounds the factor at very low speeds.
        if (keyLock) factor /= float(std::max(t, 0.25));
        factor = KeyLock::sanitisedFactor(factor);
        keyLockReadIncrement = o * double(factor);
        const bool wanted = !reverse && !scratching && brakeMode == 0 &&
                            (keyLock || std::fabs(keyShift) > 0.01f);
        // Taken before a finished re-seed can engage below, so that the block in which the
        // stretcher takes over is recognised and faded in.
        const bool engagedAtStart = keyLockEngaged;
        // A half-finished seed is useless once the deck leaves plain forward play, since its reads
        // were placed for steady motion.
        if (!wanted) keyLockPriming = false;
        // Until the key lock's look-ahead table of this rate is there, the deck plays direct.
        if (wanted && playing && keyLockReprime && keyLockUnit.available()) primeKeyLock(o, factor);
        // Blocks rarely end on the planned point. With 251 frames planned and blocks of 256, the
        // check passes at 256 elapsed frames and 5 are skipped.
        if (keyLockPriming && keyLockUnit.ready() && keyLockPrimeElapsed >= keyLockPrimeFrames) {
            // A re-seed that finished after its planned point drops what the deck played since.
            keyLockUnit.skip(*this, int(keyLockPrimeElapsed - keyLockPrimeFrames));
            keyLockPriming = false;
            keyLockEngaged = true;
        }
        BlockKind kind = BlockDirect;
        // A pending re-prime means the stretcher holds sound from the wrong place, so the block
        // goes direct even though the unit is still engaged.
        if (keyLockEngaged && !keyLockReprime) {
            if (!wanted) kind = BlockFadeOut;
            else kind = engagedAtStart ? BlockStretched : BlockFadeIn;
        }
        const bool viaStretcher = kind != BlockDirect;
        if (viaStretcher)
            keyLockUnit.process(*this, outLeft, outRight, scratchInputIndex.data(), n, factor,
                                keyLockHopDue(n));

        // 9. Per output frame.
        for (int i = 0; i < n; ++i) {
            // 9.1
            const bool advancing = playing || scratching;
            if (advancing) {
                // The gain only ramps upward. At 48000 Hz it takes 192 frames to reach 1; stopping
                // is handled by the tail, which lets the gain fall to zero at once.
                playGain = std::min(1.0f, playGain + fadeStep);
            } else if (playGain > 0.0f) {
                startTail();
                playGain = 0.0f;
            }
            // 9.2
            double increment;
            if (scratching) {
                // The speed glides towards the jog's rate instead of jumping. The result may be
                // negative, which plays backward, and pitch and bend have no part in it.
                scratchSpeed += (scratchRate - scratchSpeed) * k;
                increment = double(scratchSpeed) * ratio;
            } else if (brakeMode != 0) {
                // Both motions slow down linearly to rest. A spin-back starts at four times normal
                // speed backward, so halfway through it runs at twice. A brake starts at the
                // current speed. Scratching is tested first, so it suspends the countdown.
                const double base = brakeMode == 1 ? -4.0 * ratio : o;
                increment = brakeTotal > 0.0 ? base * brakeRemaining / brakeTotal : 0.0;
                brakeRemaining -= 1.0;
                if (brakeRemaining <= 0.0) {
                    // Cleared before the slip return so that the deck no longer counts as braking.
                    // With slip active it resumes at the shadow position; otherwise it stops.
                    brakeMode = 0;
                    if (slipActive) {
                        slipActive = false;
                        seek(slipPosition);
                        playing = slipSavedPlaying;
                    } else {
                        playing = false;
                    }
                }
            } else {
                increment = reverse ? -o : o;
            }
            // 9.3 Shadows.
            if (rollActive && rollSavedPlaying) {
                // The shadow moves as the deck would have without the roll, including the loop
                // that was active before it, and stops at the track's end.
                double x = rollShadowPosition + o;
                if (rollSavedLoopActive && rollSavedLoopEnd > rollSavedLoopStart &&
                    x >= rollSavedLoopEnd)
                    x = rollSavedLoopStart + std::fmod(x - rollSavedLoopStart,
                                                       rollSavedLoopEnd - rollSavedLoopStart);
                rollShadowPosition = std::min(x, f);
            }
            // The slip shadow advances at the normal forward speed and takes no account of loops.
            if (slipActive && slipSavedPlaying) slipPosition = std::min(slipPosition + o, f);

            // 9.4 Tail.
            float r = 0.0f, tl = 0.0f, tr = 0.0f;
            if (tailCount > 0) {
                float sl, sr;
                readInterpolated(tailPosition, sl, sr);
                // Falls from 1 on the first tail frame to 1/192 on the last. The mix weights the
                // new sound by 1 - r, so the two weights add up to 1.
                r = float(tailCount) / float(kDeclickFrames);
                tl = sl * tailGain * r;
                tr = sr * tailGain * r;
                --tailCount;
                tailPosition += tailIncrement;
            }
            scratchTailRamp[size_t(i)] = r;
            scratchTailLeft[size_t(i)] = tl;
            scratchTailRight[size_t(i)] = tr;
            scratchGain[size_t(i)] = playGain;

            float dl = 0.0f, dr = 0.0f;
            // A deck at zero gain neither reads the track nor moves its position.
            if (playGain > 0.0f) {
                // 9.6
                if (kind != BlockStretched) {
                    // A fully stretched block takes its sound from the stretcher, so the direct
                    // read is skipped; the fades need it.
                    readInterpolated(position, dl, dr);
                    dl *= playGain;
                    dr *= playGain;
                }
                // 9.7
                lastIncrement = increment;
                if (viaStretcher) {
                    // 9.8 The stretcher reads ahead; the play position is the input whose sound
                    // is leaving it now.
                    position = keyLockPositionAt(scratchInputIndex[size_t(i)]);
                } else {
                    // 9.9
                    position += increment;
                    if (loopActive && increment > 0.0 && loopEnd > loopStart && position >= loopEnd) {
                        // The tail goes on from the position past the loop's end, so the music
                        // after the loop fades out under the loop's start. Stretched blocks skip
                        // this, as their reads were already wrapped in readKeyLockInput.
                        tailCount = kDeclickFrames;
                        tailGain = playGain;
                        tailPosition = position;
                        tailIncrement = increment;
                        position = loopStart + std::fmod(position - loopStart, loopEnd - loopStart);
                    }
                }
                // 9.10
                if (position >= f && increment > 0.0) {
                    position = f;
                    // Only a playing deck reports the end; scratching a stopped deck to the end
                    // just holds it there.
                    if (playing) {
                        playing = false;
                        cueHeld = false;
                        status.endReached.store(true, rx);
                    }
                }
                // Moving backward holds at frame 0 without stopping the deck.
                if (position < 0.0) position = 0.0;
            } else if (viaStretcher || keyLockPriming) {
                keyLockReprime = true;  // 9.5: the stretcher must be refilled once sound resumes
            }
            scratchDirectLeft[size_t(i)] = dl;
            scratchDirectRight[size_t(i)] = dr;
        }

        // 10. Output of the block: the new sound fades in while the tail fades out.
        if (keyLockPriming && !keyLockReprime) {
            // Runs after the frame loop, which may have asked for a new re-prime. A block of 256
            // output frames lets the seed work through up to 1024 input frames.
            keyLockUnit.prime(*this, int(kKeyLockPrimeSpeed) * n);
            keyLockPrimeElapsed += n;
        }
        if (viaStretcher) {
            for (int i = 0; i < n; ++i) {
                const size_t u = size_t(i);
                // The stretcher's output carries no play gain yet, while the direct samples were
                // scaled in the frame loop.
                float sl = outLeft[i] * scratchGain[u], sr = outRight[i] * scratchGain[u];
                // Reaches exactly 1 on the last frame, so the next block continues from a single
                // source without a step.
                const float w = float(i + 1) / float(n);
                if (kind == BlockFadeIn) {
                    sl = scratchDirectLeft[u] + (sl - scratchDirectLeft[u]) * w;
                    sr = scratchDirectRight[u] + (sr - scratchDirectRight[u]) * w;
                } else if (kind == BlockFadeOut) {
                    sl = sl + (scratchDirectLeft[u] - sl) * w;
                    sr = sr + (scratchDirectRight[u] - sr) * w;
                }
                const float r = scratchTailRamp[u];
                outLeft[i] = (1.0f - r) * sl + scratchTailLeft[u];
                outRight[i] = (1.0f - r) * sr + scratchTailRight[u];
            }
        } else {
            for (int i = 0; i < n; ++i) {
                const size_t u = size_t(i);
                const float r = scratchTailRamp[u];
                outLeft[i] = (1.0f - r) * scratchDirectLeft[u] + scratchTailLeft[u];
                outRight[i] = (1.0f - r) * scratchDirectRight[u] + scratchTailRight[u];
            }
        }
        if (!wanted) {
            // Done after the mix, so the fade-out block still had the stretcher's sound. A later
            // return to key lock then begins with a fresh seed.
            keyLockEngaged = false;
            keyLockReprime = true;
        }
    }
    // Advances without a track as well, since keyLockHopDue relies on the clocks of the decks
    // staying equal.
    renderClock += uint64_t(n);

    // 11. Trim.
    {
        const float db = std::clamp(finiteOr(controls.gainDb.load(rx), 0.0f), -24.0f, 12.0f);
        const float g = std::pow(10.0f, db / 20.0f);
        const float from = trimGain;
        for (int i = 0; i < n; ++i) {
            // Ramps from the previous block's gain to the new one, so a moved trim control causes
            // no step. A setting of 6 dB is a gain of about 2.
            const float gi = from + (g - from) * float(i + 1) / float(n);
            outLeft[i] *= gi;
            outRight[i] *= gi;
        }
        trimGain = g;
    }

    // 12. Stem splitter.
    {
        float volumes[kStemParts], amounts[kStemParts], levels[kStemParts] = {};
        for (int k = 0; k < kStemParts; ++k) {
            const float v = std::clamp(finiteOr(controls.stemVolume[size_t(k)].load(rx), 1.0f), 0.0f, 1.5f);
            // Mute is just a volume of zero, so a muted stem still runs through the splitter.
            volumes[k] = controls.stemMute[size_t(k)].load(rx) ? 0.0f : v;
            amounts[k] = std::clamp(finiteOr(controls.stemFx[size_t(k)].load(rx), 0.0f), 0.0f, 1.0f);
        }
        stemSplitter.process(outLeft, outRight, n, volumes, amounts, levels);
        for (int k = 0; k < kStemParts; ++k)
            status.stemLevel[size_t(k)].store(std::isfinite(levels[k]) ? levels[k] : 0.0f, rx);
    }
    // 13. EQ.
    deckEq.processBlock(outLeft, outRight, n,
                        std::clamp(finiteOr(controls.eqLow.load(rx), 0.5f), 0.0f, 1.0f),
                        std::clamp(finiteOr(controls.eqMid.load(rx), 0.5f), 0.0f, 1.0f),
                        std::clamp(finiteOr(controls.eqHigh.load(rx), 0.5f), 0.0f, 1.0f));
    // 14. Colour filter.
    colourFilter.process(outLeft, outRight, n, std::clamp(controls.colorFxKind.load(rx), 0, 3),
                         std::clamp(finiteOr(controls.filter.load(rx), 0.0f), -1.0f, 1.0f));

    // 15. Deck effect.
    const int32_t fxType = controls.fxType.load(rx);
    // An unknown effect type leaves the sound as it is.
    if (fxType >= 0 && fxType <= 20) {
        const double bpmRaw = controls.bpm.load(rx);
        const double bpm = std::isfinite(bpmRaw) ? bpmRaw : 0.0;
        double tempo = (1.0 + double(pitch)) * bpm;
        if (!(tempo > 0.0)) tempo = 120.0;
        const double beatNow = beatPosition(controls);
        double spanStart, spanEnd;
        // If the deck moved, the effect follows the track's beats. If it stood still or has no
        // usable beat position, a free-running clock takes over, so effects keep moving on a
        // stopped deck.
        if (beatNow != beatAtStart && std::isfinite(beatNow) && std::isfinite(beatAtStart)) {
            spanStart = beatAtStart;
            spanEnd = beatNow;
        } else {
            spanStart = fxBeatClock;
            // At 120 beats per minute and 48000 Hz, a block of 256 frames adds about 0.0107 beats.
            fxBeatClock += double(n) * tempo / 60.0 / outputRate;
            if (fxBeatClock > 1000000.0) fxBeatClock = std::fmod(fxBeatClock, 64.0);
            spanEnd = fxBeatClock;
        }
        float beats = finiteOr(controls.fxBeats.load(rx), 1.0f);
        if (!(beats > 0.0f)) beats = 1.0f;
        processDeckEffect(effectUnit, effectSlot, outLeft, outRight, n, fxType,
                          controls.fxOn.load(rx), finiteOr(controls.fxAmount.load(rx), 0.5f), beats,
                          double(pitch), bpm, spanStart, spanEnd);
    }

    // Guard: a block that went non-finite is muted and the chain's memories cleared, so a NaN
    // never sticks in a filter.
    bool finite = true;
    float pl = 0.0f, pr = 0.0f;
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(outLeft[i]) || !std::isfinite(outRight[i])) {
            finite = false;
            break;
        }
        pl = std::max(pl, std::fabs(outLeft[i]));
        pr = std::max(pr, std::fabs(outRight[i]));
    }
    // One bad sample mutes the whole block, finite frames included. The peaks gathered before the
    // break are dropped too, so the meter matches the silence.
    if (!finite) {
        std::fill(outLeft, outLeft + n, 0.0f);
        std::fill(outRight, outRight + n, 0.0f);
        clearAfterFault();
        ++faultCount;
        pl = pr = 0.0f;
    }
    // 16. Peak meter.
    raiseMeter(status.peakL, pl);
    raiseMeter(status.peakR, pr);
    // 17.
    publishStatus(status);
}

} // namespace zol
