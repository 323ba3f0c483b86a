// The mix of one engine sub-block: decks, crossfader and faders, master gain and limiter, meters,
// recording tap, test tone, headphone mix and routing onto the device channels.
// Audio-thread code: no allocation, no locks, no I/O.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "audio/audio_engine.h"

namespace zol {

namespace {

constexpr double kHalfPi = std::numbers::pi / 2.0;
// Radians per second; renderTestTone divides it by the sample rate to get the phase step of one
// frame, about 0.0576 at 48000.
constexpr double kToneStep = 2764.601535159018;    // 2π·440
// Frequency of the second partial relative to the first, about 1.26, so both are read from the one
// phase in tonePhase.
constexpr double kToneRatio = 3483.209438741147 / 2764.601535159018;
constexpr double kToneWrap = 6283.185307179586;

// NaN and both infinities become 0, so a bad control value mutes instead of spreading NaN through
// the mix; std::clamp alone would let NaN through.
float clamp01(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }

} // namespace

// Turns the crossfader position into one gain per deck: x = 0 is deck A alone, x = 1 deck B alone.
// A curve value without its own case gets the cosine curve.
void crossfaderGains(float x, int32_t curve, float& gainA, float& gainB) {
    x = clamp01(x);
    switch (curve) {
    case CurveFull:
        // Both decks are at full level in the centre and one fades over its half of the travel: x
        // = 0.25 gives A = min(1, 1.5) = 1 and B = 0.5.
        gainA = std::min(1.0f, 2.0f * (1.0f - x));
        gainB = std::min(1.0f, 2.0f * x);
        break;
    case CurveCut:
        // The fade takes up the outer 5% of the travel at either end: x = 0.02 gives B = 0.4 with
        // A still at 1, and from 0.05 to 0.95 both are at 1.
        gainA = std::min(1.0f, (1.0f - x) / 0.05f);
        gainB = std::min(1.0f, x / 0.05f);
        break;
    default:
        // Constant power: the squares of the two gains add up to 1, so x = 0.5 gives about 0.707
        // each.
        gainA = float(std::cos(double(x) * kHalfPi));
        gainB = float(std::sin(double(x) * kHalfPi));
        break;
    }
}

// Adds a stereo signal to one frame of c channels. p from 0 up is a stereo pair, 4 is a mono sum
// on the first channel and 5 a mono sum on the second. It adds instead of storing, so two signals
// can share a channel, and the caller must clear the frame first.
void placePair(float* frame, int c, int p, float l, float r) {
    if (c <= 0) return;
    if (p == 4) {
        frame[0] += (l + r) * 0.5f;
    } else if (p == 5) {
        // A one-channel frame has no second channel, so the mono sum goes to the first.
        frame[c >= 2 ? 1 : 0] += (l + r) * 0.5f;
    } else if (2 * p + 2 <= c) {
        // The pair fits the frame: p = 1 with c = 4 writes channels 2 and 3.
        frame[2 * p] += l;
        frame[2 * p + 1] += r;
    } else if (c >= 2) {
        // A pair beyond the device's channels falls back to the first two, so p = 1 with c = 2 is
        // still heard.
        frame[0] += l;
        frame[1] += r;
    } else {
        frame[0] += (l + r) * 0.5f;
    }
}

// Interleaves n frames and offers them to a ring in one write. It uses the shared work buffer, so
// n must not exceed kEngineBlock and the buffer must not be holding anything still needed.
void AudioEngine::writeRing(AudioRing& ring, const float* l, const float* r, int n,
                            bool countFrames) {
    for (int i = 0; i < n; ++i) {
        interleaved[size_t(2 * i)] = l[i];
        interleaved[size_t(2 * i + 1)] = r[i];
    }
    if (!ring.write(interleaved.data(), uint64_t(2 * n))) {
        // The two counters have different units: a refused block of 256 frames adds 256 to
        // cueDropped but 512 samples to recordDropped.
        std::atomic<uint64_t>& dropped = countFrames ? cueDropped : recordDropped;
        dropped.fetch_add(uint64_t(countFrames ? n : 2 * n), std::memory_order_relaxed);
    }
}

// Renders one sub-block of n frames, with n from 1 to kEngineBlock: the work buffers hold no more,
// and the ramps and RMS divide by n. The steps depend on their order, since later ones read the
// buffers and gains that earlier ones leave.
void AudioEngine::renderBlock(float* output, int n, int channels) {
    constexpr auto rx = std::memory_order_relaxed;

    // 1. Tempo follow and phase lock.
    updateSync(controls, status, players, syncRecords);

    // 2-4. Decks and the tempo record.
    for (int d = 0; d < kDeckCount; ++d)
        blockTempo.decks[size_t(d)].beatStart = players[size_t(d)].beatPosition(controls[size_t(d)]);
    // Rendering moves the decks on, so beatStart had to be read before this loop; beatEnd is read
    // after it.
    for (int d = 0; d < kDeckCount; ++d)
        players[size_t(d)].render(deckLeft[size_t(d)].data(), deckRight[size_t(d)].data(), n,
                                  controls[size_t(d)], status[size_t(d)]);
    // Loudness used to choose the tempo master. This block's gains aren't known yet, so it takes
    // the previous block's. The added 0.001 keeps a playing deck with its fader down above a
    // stopped one, which gets exactly 0.
    float level[kDeckCount];
    for (int d = 0; d < kDeckCount; ++d) {
        BlockTempoDeck& bt = blockTempo.decks[size_t(d)];
        const DeckPlayer& p = players[size_t(d)];
        bt.beatEnd = p.beatPosition(controls[size_t(d)]);
        const double bpm = controls[size_t(d)].bpm.load(rx);
        bt.hasTempo = p.track != nullptr && bpm > 0.0 && std::isfinite(bpm);
        bt.bpm = bt.hasTempo ? effectiveBpm(d) : 0.0;
        if (!std::isfinite(bt.bpm)) bt.bpm = 0.0;
        bt.playing = p.playing;
        level[d] = (bt.playing && bt.hasTempo)
                       ? prevFaderGain[size_t(d)] * prevXfadeGain[size_t(d)] + 0.001f
                       : 0.0f;
    }
    {
        // The louder deck leads, with a margin of 0.0001 against flicker: 0.641 against 1.001
        // picks the second. If neither plays with a tempo, the first deck that has one leads, or
        // -1 if none does. On a tie between playing decks, deck 0's syncTarget decides.
        const float a = level[0], b = level[1];
        int32_t m;
        if (b > a + 0.0001f) m = 1;
        else if (a > b + 0.0001f) m = 0;
        else if (a == 0.0f && b == 0.0f)
            m = blockTempo.decks[0].hasTempo ? 0 : (blockTempo.decks[1].hasTempo ? 1 : -1);
        else m = controls[0].syncTarget.load(rx) == 1 ? 1 : 0;
        blockTempo.tempoMaster = m;
    }

    // 5-6. The rack on each deck; a deck changed in place shows its sound after the rack.
    bus.beginBlock(blockTempo, n);
    for (int d = 0; d < kDeckCount; ++d) {
        float* l = deckLeft[size_t(d)].data();
        float* r = deckRight[size_t(d)].data();
        bus.processChannelTimed(d, l, r, n);
        // Captured after the rack, so a loop taken from a deck includes the rack's effects.
        bus.captureForLooper(d, l, r, n);
        if (bus.changesChannel(d)) {
            float pl = 0.0f, pr = 0.0f;
            for (int i = 0; i < n; ++i) {
                pl = std::max(pl, std::fabs(l[i]));
                pr = std::max(pr, std::fabs(r[i]));
            }
            raiseMeter(status[size_t(d)].peakL, pl);
            raiseMeter(status[size_t(d)].peakR, pr);
        }
    }

    // Carries one mono channel per deck, deck 0 on the left and deck 1 on the right, taken after
    // the rack but before faders and crossfader.
    if (deckTapOn.load(std::memory_order_acquire)) {
        for (int i = 0; i < n; ++i) {
            interleaved[size_t(2 * i)] = 0.5f * (deckLeft[0][size_t(i)] + deckRight[0][size_t(i)]);
            interleaved[size_t(2 * i + 1)] = 0.5f * (deckLeft[1][size_t(i)] + deckRight[1][size_t(i)]);
        }
        // A full ring keeps what it holds, and the end it was taken at with it.
        if (deckTap.freeSpace() >= uint64_t(2 * n)) {
            deckTapEndB.store(status[1].position.load(rx), std::memory_order_relaxed);
            deckTap.write(interleaved.data(), uint64_t(2 * n));
        }
    }

    // 7-8. Crossfader and master gain.
    float xg[kDeckCount];
    crossfaderGains(crossfader.load(rx), crossfaderCurve.load(rx), xg[0], xg[1]);
    // Squaring gives finer control at low levels: a volume of 0.5 becomes a gain of 0.25.
    const float mv = clamp01(masterVolume.load(rx));
    const float masterGain = mv * mv;

    // 9. Buses.
    std::fill_n(masterLeft.begin(), n, 0.0f);
    std::fill_n(masterRight.begin(), n, 0.0f);
    std::fill_n(cueLeft.begin(), n, 0.0f);
    std::fill_n(cueRight.begin(), n, 0.0f);
    // Must follow the clearing of the buses, which would wipe out anything mixed in earlier.
    renderStems(n);

    // 10. Decks into the master, ramped from the previous block's gains.
    bool cueActive = stemPlayerCue.load(rx);
    float faderSq[kDeckCount];
    for (int d = 0; d < kDeckCount; ++d) {
        const float fd = clamp01(controls[size_t(d)].fader.load(rx));
        faderSq[d] = fd * fd;
        // The gain moves in a straight line from the last block's product to this one and reaches
        // target on the last frame: from 0 to 1 over 4 frames gives 0.25, 0.5, 0.75, 1. The next
        // block starts there, so a fader move makes no step.
        const float target = xg[d] * faderSq[d];
        const float prev = prevFaderGain[size_t(d)] * prevXfadeGain[size_t(d)];
        const float* l = deckLeft[size_t(d)].data();
        const float* r = deckRight[size_t(d)].data();
        for (int i = 0; i < n; ++i) {
            const float g = prev + float(i + 1) * (target - prev) / float(n);
            masterLeft[size_t(i)] += l[i] * g;
            masterRight[size_t(i)] += r[i] * g;
        }
        // Cueing takes the deck before fader and crossfader, so it can be heard while its fader is
        // down.
        if (controls[size_t(d)].pfl.load(rx)) {
            cueActive = true;
            for (int i = 0; i < n; ++i) {
                cueLeft[size_t(i)] += l[i];
                cueRight[size_t(i)] += r[i];
            }
        }
        // The send gets both ends of the ramp, so its level can follow the fader as the master
        // does.
        bus.addToSend(d, l, r, n, prev, target);
        prevFaderGain[size_t(d)] = faderSq[d];
    }
    // 11.
    prevXfadeGain = {xg[0], xg[1]};

    // 12. Instruments, the rack on the mix, send returns and the loop station.
    bus.mixInstruments(masterLeft.data(), masterRight.data(), cueLeft.data(), cueRight.data(), n);
    // Runs after the instruments are mixed in, so the rack on the mix covers them as well as the
    // decks.
    bus.processChannelTimed(RackMix, masterLeft.data(), masterRight.data(), n);
    // The mix already carries its fader gains, so the send ramp is a constant 1.
    bus.addToSend(RackMix, masterLeft.data(), masterRight.data(), n, 1.0f, 1.0f);
    bus.captureForLooper(RackMix, masterLeft.data(), masterRight.data(), n);
    // Comes after both decks and the mix have added to the sends; an earlier call would miss their
    // sound for this block.
    bus.processSendsAndLooper(masterLeft.data(), masterRight.data(), cueLeft.data(), cueRight.data(), n);

    // 13. Master gain.
    float prePeak = 0.0f;
    {
        const float from = prevMasterGain;
        for (int i = 0; i < n; ++i) {
            const float g = from + float(i + 1) * (masterGain - from) / float(n);
            masterLeft[size_t(i)] *= g;
            masterRight[size_t(i)] *= g;
            // Measured after the master gain and before the limiter, so it shows how far the mix
            // goes over the ceiling.
            prePeak = std::max(prePeak, std::max(std::fabs(masterLeft[size_t(i)]),
                                                 std::fabs(masterRight[size_t(i)])));
        }
        prevMasterGain = masterGain;
    }
    raiseMeter(preLimiterPeak, prePeak);

    // 14. Limiter.
    const float lowest = masterLimiter.process(masterLeft.data(), masterRight.data(), n);
    if (lowest < limiterMinGain.load(rx)) limiterMinGain.store(lowest, rx);
    // Counts blocks in which the limiter worked, not samples: one block adds at most 1.
    if (lowest < kLimiterHitGain) limiterHits.fetch_add(1, rx);

    // 15. Meters.
    {
        float pl = 0.0f, pr = 0.0f;
        double sl = 0.0, sr = 0.0;
        for (int i = 0; i < n; ++i) {
            const float l = masterLeft[size_t(i)], r = masterRight[size_t(i)];
            pl = std::max(pl, std::fabs(l));
            pr = std::max(pr, std::fabs(r));
            sl += double(l) * l;
            sr += double(r) * r;
        }
        raiseMeter(masterPeakL, pl);
        raiseMeter(masterPeakR, pr);
        // RMS is replaced with this block's value, while the peaks above go through raiseMeter.
        masterRmsL.store(float(std::sqrt(sl / n)), rx);
        masterRmsR.store(float(std::sqrt(sr / n)), rx);
    }

    // 16. Recording tap: the limited master, without the test tone.
    if (recordEnabled.load(std::memory_order_acquire)) {
        // Counts the frames offered to the ring, including those that writeRing then has to drop.
        recordTapFrames.fetch_add(uint64_t(n), rx);
        writeRing(recordRing, masterLeft.data(), masterRight.data(), n, false);
    }

    // 17. Test tone.
    renderTestTone(n, cueActive);

    // 18. Headphones.
    const int mode = outputMode.load(rx);
    // Overwrites the finished master with deck 0 and fills the phones with deck 1, each at its own
    // fader and the master gain, without the crossfader. Meters and recording are done by now, so
    // they still describe the ordinary mix.
    if (mode == OutputDecksSeparated) {
        for (int i = 0; i < n; ++i) {
            const float ga = faderSq[0] * masterGain, gb = faderSq[1] * masterGain;
            masterLeft[size_t(i)] = deckLeft[0][size_t(i)] * ga;
            masterRight[size_t(i)] = deckRight[0][size_t(i)] * ga;
            phonesLeft[size_t(i)] = deckLeft[1][size_t(i)] * gb;
            phonesRight[size_t(i)] = deckRight[1][size_t(i)] * gb;
        }
    } else if (mode >= OutputSameDeviceHeadphones && mode <= OutputSplitCable) {
        mixHeadphones(n, mode);
    }
    // The phones buffers are filled in these modes alone; in the others they hold old samples that
    // routing doesn't use.
    if (mode >= OutputSameDeviceHeadphones && mode <= OutputDecksSeparated)
        headphoneLimiter.process(phonesLeft.data(), phonesRight.data(), n);

    // 19. Routing.
    routeToDevice(output, n, channels, mode, cueActive);

    // 20. Second device.
    if (mode == OutputSecondDevice || mode == OutputDecksSeparated)
        writeRing(cueRing, phonesLeft.data(), phonesRight.data(), n, true);
}

// Target 1 plays on the master and 2 on the cue bus. With another value nothing is heard, but the
// countdown still runs.
void AudioEngine::renderTestTone(int n, bool& cueActive) {
    constexpr auto rx = std::memory_order_relaxed;
    const int32_t remaining = testToneFrames.load(rx);
    if (remaining <= 0) return;
    const int32_t target = testToneTarget.load(rx);
    // The floor of 8000 avoids a division by zero when no rate is set.
    const double step = kToneStep / std::max(sampleRate, 8000.0);
    float* l = target == 2 ? cueLeft.data() : masterLeft.data();
    float* r = target == 2 ? cueRight.data() : masterRight.data();
    const bool audible = target == 1 || target == 2;
    for (int i = 0; i < n; ++i) {
        // The two sines peak at 1.7 together, so the tone stays below 0.374.
        const float s = float((std::sin(tonePhase) + 0.7 * std::sin(tonePhase * kToneRatio)) * 0.22);
        if (audible) {
            l[i] += s;
            r[i] += s;
        }
        tonePhase += step;
        if (tonePhase > kToneWrap) tonePhase -= kToneWrap;
    }
    // Makes routeToDevice treat the tone like a cued deck, so it's also heard where the headphones
    // share the speakers' channels.
    if (target == 2) cueActive = true;
    // Only the UI thread starts the tone; a compare-exchange keeps a restart made meanwhile.
    int32_t expected = remaining;
    // The tone fills whole blocks: with 100 frames left and n = 256 it sounds for all 256, then
    // the count stops at 0.
    testToneFrames.compare_exchange_strong(expected, std::max(0, remaining - n), rx);
}

void AudioEngine::mixHeadphones(int n, int mode) {
    constexpr auto rx = std::memory_order_relaxed;
    (void)mode;
    // 0 is cue alone and 1 master alone. A mix of 0.25 at volume 0.5 gives 0.0625 of the master
    // and 0.1875 of the cue.
    const float m = clamp01(headphoneMix.load(rx));
    const float v = clamp01(headphoneVolume.load(rx));
    const float v2 = v * v;
    for (int i = 0; i < n; ++i) {
        phonesLeft[size_t(i)] = (masterLeft[size_t(i)] * m + cueLeft[size_t(i)] * (1.0f - m)) * v2;
        phonesRight[size_t(i)] = (masterRight[size_t(i)] * m + cueRight[size_t(i)] * (1.0f - m)) * v2;
    }
}

// Writes the master and phones buffers into the device's interleaved buffer, c channels per frame,
// as the output mode demands.
void AudioEngine::routeToDevice(float* out, int n, int c, int mode, bool cueActive) {
    constexpr auto rx = std::memory_order_relaxed;
    const int sp = std::clamp(speakerPair.load(rx), 0, 5);
    const int hp = std::clamp(headphonePair.load(rx), 0, 5);
    // On a device with no channels of its own for headphones, the headphone mix replaces the
    // master while something is cued. deviceChannels is the hardware's count, which can be lower
    // than the c channels rendered here.
    const bool phonesOnSpeakers = mode == OutputSameDeviceHeadphones &&
                                  deviceChannels.load(rx) <= 3 && sp <= 0 && hp == 1 && cueActive;
    for (int i = 0; i < n; ++i) {
        float* frame = out + size_t(i) * size_t(c);
        // Needed because placePair adds and the device hands over its buffer without silencing it.
        std::fill(frame, frame + c, 0.0f);
        const float ml = masterLeft[size_t(i)], mr = masterRight[size_t(i)];
        const float hl = phonesLeft[size_t(i)], hr = phonesRight[size_t(i)];
        switch (mode) {
        case OutputSameDeviceHeadphones:
            if (phonesOnSpeakers) {
                frame[0] += hl;
                if (c >= 2) frame[1] += hr;
                else frame[0] = (hl + hr) * 0.5f;
            } else {
                placePair(frame, c, sp, ml, mr);
            }
            // With fewer than four channels placePair would fall back to the first pair and put
            // the headphone mix on top of the speakers.
            if (c >= 4) placePair(frame, c, hp, hl, hr);
            break;
        case OutputSplitCable:
            if (c >= 2) {
                // One stereo plug serves both: the master in mono on the right channel, the
                // headphone mix in mono on the left.
                frame[1] += (ml + mr) * 0.5f;
                frame[0] += (hl + hr) * 0.5f;
            } else {
                placePair(frame, c, sp, ml, mr);
            }
            break;
        case OutputDecksSeparated:
            placePair(frame, c, sp, ml, mr);
            if (c >= 4) placePair(frame, c, hp, hl, hr);
            break;
        default:  // speakers only, second device
            placePair(frame, c, sp, ml, mr);
            break;
        }
    }
}

} // namespace zol
