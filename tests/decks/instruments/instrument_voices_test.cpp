// Drum and bass voice synthesis: the kick's pitch sweep and decay times, the same pitches and
// times at 44.1 and 48 kHz, the hat choke, the clap's bursts and end, the mute, and a bass line
// that stays finite for a minute at full resonance and drive.
#include <gtest/gtest.h>

#include "audio/instruments/instrument_bass.h"
#include "audio/instruments/instrument_drums.h"
#include "audio/instruments/instrument_section.h"
#include "decks/instrument_patterns.h"
#include "instrument_test_util.h"

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace zol {
namespace {

// Unit levels with no mutes leave each voice unscaled.
const float kLevels[kDrumVoiceCount] = {1, 1, 1, 1, 1, 1, 1, 1};
const bool kNoMutes[kDrumVoiceCount] = {};

// Renders one voice alone for `frames` frames in blocks of 256; returns the left channel.
std::vector<float> renderVoice(DrumVoiceBank& bank, long frames, const bool* mutes = kNoMutes) {
    std::vector<float> left(size_t(frames), 0.0f), right(size_t(frames), 0.0f);
    // Tests rely on the block size, because a voice's end is checked once per call. The last block
    // takes what remains, so 500 frames are rendered as 256 and then 244.
    for (long at = 0; at < frames; at += 256) {
        const int n = int(std::min<long>(256, frames - at));
        renderDrums(bank, left.data() + at, right.data() + at, n, kLevels, mutes);
    }
    return left;
}

TEST(DrumVoices, KickSweepsFromFourAndAHalfTimesItsBaseDownToIt) {
    for (double rate : {44100.0, 48000.0}) {
        for (float tune : {0.0f, 1.0f}) {
            DrumVoiceBank bank;
            initDrumVoices(bank, rate);
            triggerDrum(bank, DrumKick, 1.0f, tune, 1.0f);
            const double base = 38.0 + 34.0 * tune;
            float l = 0, r = 0;
            renderDrums(bank, &l, &r, 1, kLevels, kNoMutes);
            // Phase counts cycles and starts at zero on a trigger, so after one frame phase times
            // rate is the frequency in Hz: 171 at tune 0 (base 38) and 324 at tune 1 (base 72).
            EXPECT_NEAR(bank.voices[DrumKick].phase * rate, 4.5 * base, 1e-9) << rate;
            // After 0.5 s the pitch envelope has fallen far below 0.001: the base frequency.
            std::vector<float> ll(size_t(rate * 0.5)), rr(ll.size());
            renderDrums(bank, ll.data(), rr.data(), int(ll.size()), kLevels, kNoMutes);
            const double p0 = bank.voices[DrumKick].phase;
            renderDrums(bank, &l, &r, 1, kLevels, kNoMutes);
            double step = bank.voices[DrumKick].phase - p0;
            // The phase wraps at 1, so a step across the wrap comes out negative. Going from
            // 0.9996 to 0.0004 gives -0.9992, and adding a cycle restores 0.0008, which is 38.4 Hz
            // at 48 kHz.
            if (step < 0) step += 1.0;
            EXPECT_NEAR(step * rate, base, 0.01) << rate << " tune " << tune;
        }
    }
}

TEST(DrumVoices, DecayTimesAreTheSameAtBothRates) {
    struct Case {
        int voice;
        float decay;
        double seconds;  // time to fall by 60 dB
    };
    const Case cases[] = {{DrumKick, 0.0f, 0.15},     {DrumKick, 1.0f, 1.05},     {DrumClosedHat, 0.0f, 0.03},
                          {DrumOpenHat, 1.0f, 0.88},  {DrumCymbal, 1.0f, 2.9},    {DrumTom, 0.5f, 0.5},
                          {DrumRim, 0.0f, 0.025}};
    for (double rate : {44100.0, 48000.0}) {
        for (const Case& c : cases) {
            DrumVoiceBank bank;
            initDrumVoices(bank, rate);
            triggerDrum(bank, c.voice, 1.0f, 0.5f, c.decay);
            // The same time is a different frame count at each rate: 0.03 s is 1323 frames at 44.1
            // kHz and 1440 at 48 kHz. A coefficient not derived from the rate would fail at one of
            // them.
            const long frames = long(std::lround(c.seconds * rate));
            std::vector<float> l(static_cast<size_t>(frames)), r(static_cast<size_t>(frames));
            renderDrums(bank, l.data(), r.data(), int(frames), kLevels, kNoMutes);
            // A fall of 60 dB is a factor of 0.001. The tolerance is 2 % of that level, which
            // allows an error of only about 0.3 % in the decay time.
            EXPECT_NEAR(bank.voices[size_t(c.voice)].env, 0.001f, 0.00002f) << c.voice << " at " << rate;
        }
    }
}

TEST(DrumVoices, KickEndsWhenBothEnvelopesAreGone) {
    DrumVoiceBank bank;
    initDrumVoices(bank, 48000.0);
    triggerDrum(bank, DrumKick, 1.0f, 0.5f, 0.0f);
    // 0.15 s to -60 dB, so -80 dB after 0.2 s (9600 frames); the end is tested after each call.
    renderVoice(bank, 9472);
    EXPECT_TRUE(bank.voices[DrumKick].active);
    renderVoice(bank, 256);
    EXPECT_FALSE(bank.voices[DrumKick].active);
}

TEST(DrumVoices, MutedVoiceIsSilentButEndsOnTime) {
    DrumVoiceBank bank, muted;
    initDrumVoices(bank, 48000.0);
    initDrumVoices(muted, 48000.0);
    bool mutes[kDrumVoiceCount] = {};
    mutes[DrumSnare] = true;
    triggerDrum(bank, DrumSnare, 1.0f, 0.5f, 0.5f);
    // Both banks get the same seeds and the same hit, so the mute is the only difference between
    // them.
    triggerDrum(muted, DrumSnare, 1.0f, 0.5f, 0.5f);
    long loud = 0, mutedLen = 0;
    for (long at = 0; at < 48000 * 2; at += 256) {
        const std::vector<float> a = renderVoice(bank, 256);
        const std::vector<float> b = renderVoice(muted, 256, mutes);
        for (float x : b) ASSERT_EQ(x, 0.0f);
        // Holds the start of the last block after which the voice was still active, so the two
        // lengths are compared to a resolution of 256 frames.
        if (bank.voices[DrumSnare].active) loud = at;
        if (muted.voices[DrumSnare].active) mutedLen = at;
        (void)a;
    }
    EXPECT_EQ(loud, mutedLen);
    // Rules out a trivial match in which both voices ended within the first block.
    EXPECT_GT(loud, 0);
}

TEST(DrumVoices, ClosedHatChokesTheOpenHat) {
    DrumVoiceBank bank;
    initDrumVoices(bank, 48000.0);
    triggerDrum(bank, DrumOpenHat, 1.0f, 0.5f, 1.0f);
    renderVoice(bank, 4800);
    const float before = bank.voices[DrumOpenHat].env;
    triggerDrum(bank, DrumClosedHat, 1.0f, 0.5f, 0.5f);
    // The choke acts inside the trigger call itself: nothing is rendered between the two readings.
    // After 0.1 s the open hat is still at about 0.46, so it drops to about 0.009.
    EXPECT_FLOAT_EQ(bank.voices[DrumOpenHat].env, before * 0.02f);
    // A closed hat with no open hat sounding changes nothing else.
    DrumVoiceBank quiet;
    initDrumVoices(quiet, 48000.0);
    triggerDrum(quiet, DrumClosedHat, 1.0f, 0.5f, 0.5f);
    EXPECT_FALSE(quiet.voices[DrumOpenHat].active);
    EXPECT_EQ(quiet.voices[DrumOpenHat].env, 0.0f);
}

TEST(DrumVoices, ClapBurstsAndItsEnd) {
    DrumVoiceBank bank;
    initDrumVoices(bank, 48000.0);
    triggerDrum(bank, DrumClap, 1.0f, 0.5f, 1.0f);
    // Ten frames into the second burst (10.5 ms) the envelope has risen again.
    renderVoice(bank, 500);
    // Frame 500 is just before 10.5 ms, which falls at frame 504; the next ten frames cross it.
    const float beforeSecond = bank.voices[DrumClap].env;
    renderVoice(bank, 10);
    EXPECT_GT(bank.voices[DrumClap].env, beforeSecond + 0.7f);
    // Decay 1: K = 0.38 s, the end comes at the first test after 1.2 K + 0.03 = 0.486 s.
    long frames = 510;
    // The 510 frames already rendered count towards the length. Blocks then end at 510 + 256n, and
    // the first past 23328 (0.486 s) is 23550, within the one-block allowance. The cap ends the
    // loop if the voice never stops, and the upper bound then fails.
    while (bank.voices[DrumClap].active && frames < 48000) {
        renderVoice(bank, 256);
        frames += 256;
    }
    EXPECT_GT(frames, long(0.486 * 48000));
    EXPECT_LE(frames, long(0.486 * 48000) + 256);
    EXPECT_EQ(bank.voices[DrumClap].env, 0.0f);
}

TEST(DrumVoices, NoiseSeedsFollowTheGoldenRatio) {
    DrumVoiceBank bank;
    initDrumVoices(bank, 48000.0);
    // The product is formed in 64 bits and cut to the low 32: voice 1 gives 0x13C6EF372, kept as
    // 0x3C6EF372. Counting from one keeps voice 0 from a zero seed.
    for (int v = 0; v < kDrumVoiceCount; ++v)
        EXPECT_EQ(bank.voices[size_t(v)].noiseState, uint32_t((uint64_t(v) + 1) * 0x9E3779B9ull));
    const uint32_t seed = bank.voices[DrumKick].noiseState;
    triggerDrum(bank, DrumKick, 1.0f, 0.5f, 0.5f);
    EXPECT_EQ(bank.voices[DrumKick].noiseState, seed);  // kept across triggers
}

TEST(BassVoice, GlideSnapsOnceCloseAndAccentRisesHigher) {
    BassVoice v;
    resetBassVoice(v, 48000.0);
    BassKnobs knobs;
    knobs.accent = 1.0f;
    bassNoteOn(v, 55.0, true, false);
    std::vector<float> out(48000);
    renderBass(v, out.data(), 4800, knobs);
    EXPECT_NEAR(v.amp, 1.3f, 0.001f);
    bassNoteOn(v, 110.0, false, true);  // slide while the gate is on: only the target moves
    // The slide passes no accent, yet the held note keeps the one it started with.
    EXPECT_TRUE(v.accent);
    renderBass(v, out.data(), int(0.035 * 48000), knobs);
    // One time constant, 0.035 s, leaves 1/e of the 55 Hz gap, about 20.2 Hz, so the pitch is near
    // 89.8 Hz.
    EXPECT_NEAR(v.freq, 110.0 - 55.0 * std::exp(-1.0), 0.05);  // one time constant
    renderBass(v, out.data(), 48000, knobs);
    // Exact equality is intended. After this further second a pure exponential would still be a
    // tiny fraction of a hertz away, so only a snap to the target gives 110 exactly.
    EXPECT_EQ(v.freq, 110.0);
    EXPECT_EQ(v.glide, 0.0);
    bassNoteOn(v, 55.0, false, false);
    renderBass(v, out.data(), 4800, knobs);
    // A new note without slide replaces the accent, so the level settles at 0.72 instead of 1.3.
    EXPECT_NEAR(v.amp, 0.72f, 0.001f);
}

TEST(BassVoice, StaysFiniteForAMinuteAtFullResonanceAndDrive) {
    for (int wave : {0, 1}) {
        InstrumentSection s;
        s.setSampleRate(48000.0);
        loadBassPreset(s, 0, 0);
        // The extremes are stored after the preset is loaded, so they are the values in force.
        s.bassResonance.store(1.0f);
        s.bassDrive.store(1.0f);
        s.bassCutoff.store(1.0f);
        s.bassEnvMod.store(1.0f);
        s.bassAccent.store(1.0f);
        s.bassWave.store(wave);
        s.bassVolume.store(1.0f);
        s.busVolume.store(1.0f);
        s.clockSource.store(ClockOwnTempo);
        s.ownBpm.store(140.0f);
        s.bassOn.store(true);
        insttest::DeckFeed feed;
        float l[256], r[256];
        float peak = 0.0f;
        // 11250 blocks of 256 frames make exactly one minute at 48 kHz.
        for (int b = 0; b < 60 * 48000 / 256; ++b) {
            s.render(l, r, 256, feed.next(256));
            for (int i = 0; i < 256; ++i) {
                ASSERT_TRUE(std::isfinite(l[i])) << b;
                peak = std::max(peak, std::fabs(l[i]));
            }
        }
        // The lower bound keeps a silent line from passing as a finite one.
        EXPECT_GT(peak, 0.1f);
        // 1.3 is the accented level seen in the glide test. The limit comes to 1.04, so peaks
        // slightly above full scale are accepted.
        EXPECT_LE(peak, 1.3f * 0.8f + 1e-4f);
    }
}

TEST(BassVoice, RecoversFromANonFiniteFilter) {
    BassVoice v;
    resetBassVoice(v, 48000.0);
    bassNoteOn(v, 55.0, false, false);
    // A NaN in a recursive filter feeds back into every later sample unless the state is reset.
    v.stage[2] = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> out(512);
    BassKnobs knobs;
    renderBass(v, out.data(), 512, knobs);
    // The first sample is checked too, so the recovery has to happen before anything is written
    // out.
    for (float x : out) EXPECT_TRUE(std::isfinite(x));
    EXPECT_TRUE(std::isfinite(v.feedback));
}

TEST(DrumVoices, NamesAndIds) {
    EXPECT_STREQ(drumVoiceName(0), "Bombo");
    EXPECT_STREQ(drumVoiceName(3), "Charles cerrado");
    EXPECT_STREQ(drumVoiceId(4), "charlesa");
    EXPECT_STREQ(drumVoiceId(7), "platillo");
    // 8 is one past the last voice and -1 one before the first; both must give the placeholder
    // instead of reading outside the table.
    EXPECT_STREQ(drumVoiceName(8), "?");
    EXPECT_STREQ(drumVoiceId(-1), "?");
    EXPECT_STREQ(clockSourceLabel(0), "El plato que manda (el que más suena)");
}

} // namespace
} // namespace zol
