// The self test's measurements of what the decks played: the pitch of one signal against another,
// the lag between two decks' beats, and the engine's deck tap they read.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/audio_engine.h"
#include "analysis/track.h"
#include "selftest/output_checks.h"

namespace zol {
namespace {

// A held A minor chord over a kick on every beat, seconds long; first delays the beats.
std::vector<float> groove(double rate, double seconds, double pitch, double bpm, double first) {
    std::vector<float> out(size_t(rate * seconds));
    const double beat = 60.0 / bpm;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / rate;
        double v = 0.0;
        for (double hz : {220.0, 261.63, 329.63}) v += 0.15 * std::sin(2.0 * M_PI * hz * pitch * t);
        const double since = std::fmod(t - first + 10.0 * beat, beat);
        v += 0.6 * std::exp(-since * 30.0) * std::sin(2.0 * M_PI * 55.0 * since);
        out[i] = float(v);
    }
    return out;
}

// A produced-sounding bar pattern beat by beat from beat startBeat: a short kick with a click on
// every beat, a clap on two and four, off-beat hats, and a sub-bass louder than the kick on one,
// the "and" of two, three and the "and" of four, swelling through each of its notes. The lowest
// band's onsets follow that bass; only the beats are the same in every stretch of it. first
// delays everything.
std::vector<float> producedSong(double rate, double seconds, double bpm, double startBeat, double first, double bassHz) {
    std::vector<float> out(size_t(rate * seconds));
    const double beat = 60.0 / bpm;
    const double bassStarts[] = {0.0, 1.5, 2.5, 3.5, 4.0};
    uint32_t noise = 12345;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / rate - first;
        const double b = startBeat + t / beat;       // beats into the song
        const double inBeat = (b - std::floor(b)) * beat;
        const double inBar = std::fmod(std::fmod(b, 4.0) + 4.0, 4.0);
        noise = noise * 1664525u + 1013904223u;
        const double white = double(noise >> 8) / double(1 << 24) * 2.0 - 1.0;
        double v = 0.35 * std::exp(-inBeat * 25.0) * std::sin(2.0 * M_PI * 60.0 * inBeat);
        v += 0.15 * std::exp(-inBeat * 400.0) * white;                                         // click
        const double bar = std::floor(inBar);
        if (int(bar) % 2 == 1) v += 0.2 * std::exp(-inBeat * 30.0) * white;                   // clap
        const double offBeat = std::fmod(inBeat + beat / 2.0, beat);
        v += 0.05 * std::exp(-offBeat * 60.0) * white;                                         // hat
        for (int k = 0; k < 4; ++k)
            if (inBar >= bassStarts[k] && inBar < bassStarts[k + 1]) {
                const double into = (inBar - bassStarts[k]) * beat, length = (bassStarts[k + 1] - bassStarts[k]) * beat;
                v += 0.6 * std::min(1.0, 0.3 + into / length) * std::sin(2.0 * M_PI * bassHz * t);
            }
        for (double hz : {220.0, 261.63, 329.63}) v += 0.05 * std::sin(2.0 * M_PI * hz * t);
        out[i] = t < 0.0 ? 0.0f : float(v);
    }
    return out;
}

TEST(AutotestOutput, LagOnProducedSongsFollowsTheBeatNotTheBass) {
    const double bpm = 124.0, beat = 60.0 / bpm;
    struct Case {
        double startA, startB;   // beats into the song each deck plays from
        double bassA, bassB;     // Hz: the same song twice, or two songs
        double lateSeconds;
        double want;
    };
    std::vector<Case> cases;
    // The same song against itself and two songs, in phase at every place in the bar (the bass
    // line lies differently under the beats there), then 0.05 beat late, early, and half a beat.
    for (double startB : {0.0, 1.0, 2.0, 3.0, 6.0, 9.0}) {
        cases.push_back({17.0, startB, 41.2, 41.2, 0.0, 0.0});
        cases.push_back({17.0, startB, 41.2, 55.0, 0.0, 0.0});
        cases.push_back({17.0, startB, 41.2, 55.0, 0.05 * beat, 0.05});
        cases.push_back({16.0, startB, 55.0, 41.2, -0.05 * beat, -0.05});
    }
    cases.push_back({17.0, 2.0, 41.2, 41.2, 0.5 * beat, 0.5});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.startA << " / " << c.startB << ", " << c.bassA << " / " << c.bassB
                                        << " Hz, late " << c.lateSeconds);
        const std::vector<float> a = producedSong(44100, 2.0, bpm, c.startA, c.lateSeconds, c.bassA);
        const std::vector<float> b = producedSong(44100, 2.0, bpm, c.startB, 0.0, c.bassB);
        const double lag = onsetLagBeats(a, b, 44100, bpm);
        if (c.want == 0.5) EXPECT_NEAR(std::fabs(lag), 0.5, 0.02);
        else EXPECT_NEAR(lag, c.want, 0.012);
    }
}

TEST(AutotestOutput, PitchOfPlayedAgainstTrack) {
    struct Case {
        double playedRate, pitch, want;
    };
    // Key lock kept (0), key lock lost at +6 % (the pitch follows the tempo), a small drift, and
    // a deck resampled from 44.1 to 48 kHz that still sounds at its own pitch.
    for (const Case& c : {Case{44100, 1.0, 0.0}, Case{44100, 1.06, 6.0}, Case{44100, 0.997, -0.3},
                          Case{48000, 1.0, 0.0}}) {
        SCOPED_TRACE(c.pitch);
        const std::vector<float> track = groove(44100, 2.0, 1.0, 125.0, 0.0);
        const std::vector<float> played = groove(c.playedRate, 1.6, c.pitch, 125.0 * 1.06, 0.01);
        EXPECT_NEAR(pitchShiftPercent(played, c.playedRate, track, 44100), c.want, 0.1);
    }
    EXPECT_TRUE(std::isnan(pitchShiftPercent(std::vector<float>(44100, 0.0f), 44100, groove(44100, 2, 1, 125, 0), 44100)));
    EXPECT_TRUE(std::isnan(pitchShiftPercent(std::vector<float>(100, 0.1f), 44100, groove(44100, 2, 1, 125, 0), 44100)));
}

TEST(AutotestOutput, LagOfOneDeckBehindTheOther) {
    struct Case {
        double delaySeconds, want;
    };
    const double bpm = 125.0, beat = 60.0 / bpm;
    // In phase, 10 ms late (0.021 beats: inside the 0.03 the test allows), 0.05 beat late (outside
    // it), a quarter beat early, half a beat late.
    for (const Case& c : {Case{0.0, 0.0}, Case{0.010, 0.0208}, Case{0.05 * beat, 0.05}, Case{-beat / 4, -0.25},
                          Case{beat / 2, 0.5}}) {
        SCOPED_TRACE(c.delaySeconds);
        // The two seconds of both decks the SYNC step listens to.
        const std::vector<float> b = groove(44100, 2.0, 1.0, bpm, 0.1);
        const std::vector<float> a = groove(44100, 2.0, 1.03, bpm, 0.1 + c.delaySeconds);
        const double lag = onsetLagBeats(a, b, 44100, bpm);
        // The folds have 64 bins a beat, refined by a parabola: a hundredth of a beat either way.
        if (c.want == 0.5) EXPECT_NEAR(std::fabs(lag), 0.5, 0.01);
        else EXPECT_NEAR(lag, c.want, 0.01);
        EXPECT_EQ(std::fabs(lag) < 0.03, std::fabs(c.want) < 0.03);
    }
    const std::vector<float> silence(2 * 44100, 0.0f);
    EXPECT_TRUE(std::isnan(onsetLagBeats(silence, groove(44100, 2, 1, bpm, 0), 44100, bpm)));
    // Shorter than two beats: too little to fold.
    EXPECT_TRUE(std::isnan(onsetLagBeats(groove(44100, 0.9, 1, bpm, 0), groove(44100, 0.9, 1, bpm, 0), 44100, bpm)));
    EXPECT_TRUE(std::isnan(onsetLagBeats(groove(44100, 1, 1, bpm, 0), groove(44100, 1, 1, bpm, 0), 44100, 0.0)));
}

// The key-lock measure through the engine's own stretcher: deck B at +6 % with key lock keeps the
// pitch of its track within 0.5 %, at several places of two kinds of material; without key lock
// it moves by the whole 6 %.
TEST(AutotestOutput, KeyLockPitchThroughTheStretcherWithinHalfAPerCent) {
    const double rate = 44100.0;
    struct Material {
        const char* name;
        std::vector<float> mono;
    };
    const std::vector<Material> materials = {
        {"chord over a kick", groove(rate, 40.0, 1.0, 125.0, 0.0)},
        {"produced song", producedSong(rate, 40.0, 124.0, 0.0, 0.0, 41.2)},
    };
    for (const Material& m : materials) {
        auto track = std::make_shared<Track>();
        track->sampleRate = uint32_t(rate);
        track->frameCount = m.mono.size();
        track->samples.resize(2 * m.mono.size());
        for (size_t i = 0; i < m.mono.size(); ++i) track->samples[2 * i] = track->samples[2 * i + 1] = m.mono[i];
        track->duration = double(track->frameCount) / rate;
        for (bool keyLock : {true, false})
            for (double start : {5.0, 12.3, 20.0, 27.7}) {
                SCOPED_TRACE(testing::Message() << m.name << (keyLock ? ", key lock" : ", no key lock") << " from " << start);
                AudioEngine engine;
                engine.setSampleRate(rate);
                AudioCommand load;
                load.code = CmdLoad;
                load.deck = 1;
                load.object = track.get();
                load.seq = 1;
                engine.commands.push(load);
                AudioCommand seek;
                seek.code = CmdSeek;
                seek.deck = 1;
                seek.value = start * rate;
                engine.commands.push(seek);
                AudioCommand play;
                play.code = CmdPlay;
                play.deck = 1;
                engine.commands.push(play);
                engine.controls[1].keyLock = keyLock;
                engine.controls[1].pitch = 0.06f;
                std::vector<float> out(512 * 2);
                startDeckTap(engine);
                for (int k = 0; k < int(2.0 * rate / 512); ++k) engine.process(out.data(), 512, 2);
                const double end = engine.status[1].position.load() / rate;
                const std::vector<float> played = takeDeckTap(engine).b;
                const double shift = keyLockPitchShift(played, rate, *track, end, 0.06);
                if (keyLock) EXPECT_LE(std::fabs(shift), 0.5);
                else EXPECT_NEAR(shift, 6.0, 0.3);
            }
    }
}

// A loop as heard: the produced song's first stretch of some beats repeated, read back as the
// number of beats after which the sound repeats, against four asked.
TEST(AutotestOutput, LoopLengthAsHeard) {
    const double rate = 44100.0, bpm = 128.0, beat = 60.0 / bpm;
    const std::vector<float> song = producedSong(rate, 4.0, bpm, 0.0, 0.0, 41.2);
    const auto looped = [&](double beats, double seconds) {
        const size_t period = size_t(std::llround(beats * beat * rate));
        std::vector<float> out(size_t(seconds * rate));
        const size_t from = size_t(0.7 * period);  // the deck was inside the loop when it began
        for (size_t i = 0; i < out.size(); ++i) out[i] = song[(from + i) % period];
        return out;
    };
    struct Case {
        double beats, want;
        bool matches;
    };
    // Four beats, four beats and a hundredth (outside the 0.01 the check allows), three beats
    // (the lag is not within reach and nothing matches well).
    for (const Case& c : {Case{4.0, 4.0, true}, Case{4.03, 4.03, true}, Case{3.0, 0.0, false}}) {
        SCOPED_TRACE(c.beats);
        double match = 0.0;
        const double heard = heardLoopBeats(looped(c.beats, 2.5), rate, bpm, 4.0, match);
        if (c.matches) {
            EXPECT_NEAR(heard, c.want, 0.002);
            EXPECT_GT(match, 0.99);
        } else {
            EXPECT_LT(match, 0.98) << heard;
        }
    }
    double match = 1.0;
    EXPECT_TRUE(std::isnan(heardLoopBeats(looped(4.0, 1.0), rate, bpm, 4.0, match)));  // shorter than a turn
    EXPECT_TRUE(std::isnan(heardLoopBeats(std::vector<float>(size_t(3 * rate), 0.0f), rate, bpm, 4.0, match)));
}

TEST(AutotestOutput, DeckTapKeepsWhatTheEngineRenderedWhileOn) {
    AudioEngine engine;
    engine.setSampleRate(44100.0);
    std::vector<float> out(512 * 2);
    engine.process(out.data(), 512, 2);  // before the tap: not kept
    startDeckTap(engine);
    engine.process(out.data(), 512, 2);
    engine.process(out.data(), 256, 2);
    const DeckTapCapture heard = takeDeckTap(engine);
    EXPECT_EQ(heard.a.size(), 768u);
    EXPECT_EQ(heard.b.size(), 768u);
    engine.process(out.data(), 512, 2);  // switched off again
    EXPECT_TRUE(takeDeckTap(engine).a.empty());
    EXPECT_EQ(lastSeconds(std::vector<float>(100, 1.0f), 10.0, 2.0).size(), 20u);
    EXPECT_EQ(lastSeconds(std::vector<float>(10, 1.0f), 10.0, 2.0).size(), 10u);
}

} // namespace
} // namespace zol
