// Tempo detection on generated drum patterns and music, its refusals, determinism across threads,
// cancellation and the ZOL_BPM_DEBUG lines.
#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "analysis/onset_envelopes.h"
#include "analysis/tempo_detect.h"
#include "tests/analysis/detect/music_gen.h"

namespace zol {
namespace {

BeatInfo detect(const std::vector<float>& s, uint32_t rate, double lo = 70.0, double hi = 180.0,
                const std::atomic<uint8_t>* cancel = nullptr) {
    return detectTempo(s.data(), s.size() / 2, rate, lo, hi, cancel);
}

// Difference of two grid anchors modulo one bar, in [-bar/2, bar/2].
double barError(double got, double want, double bar) {
    double d = std::fmod(got - want, bar);
    if (d > bar / 2) d -= bar;
    if (d < -bar / 2) d += bar;
    return d;
}

// A steady click track: short 2 kHz bursts with an instant attack.
std::vector<float> clicks(double bpm, double seconds, uint32_t rate, double first) {
    std::vector<float> out(static_cast<size_t>(seconds * rate) * 2, 0.0f);
    const double beat = 60.0 / bpm;
    for (double t = first; t < seconds; t += beat) {
        const size_t start = static_cast<size_t>(std::llround(t * rate));
        for (size_t k = 0; k < static_cast<size_t>(0.005 * rate) && start + k < out.size() / 2; ++k) {
            const float v = static_cast<float>(0.8 * std::exp(-static_cast<double>(k) / (0.001 * rate)) *
                                               std::sin(2.0 * M_PI * 2000.0 * k / rate));
            out[2 * (start + k)] += v;
            out[2 * (start + k) + 1] += v;
        }
    }
    return out;
}

// Runs fn and returns what it wrote to stderr.
template <typename Fn>
std::string captureStderr(Fn fn) {
    testing::internal::CaptureStderr();
    fn();
    return testing::internal::GetCapturedStderr();
}

int countLines(const std::string& text, const std::string& prefix) {
    int n = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        if (text.compare(pos, prefix.size(), prefix) == 0) ++n;
        pos = end + 1;
    }
    return n;
}

TEST(TempoDetect, RefusesUnusableInput) {
    const auto three = clicks(120, 3.0, 44100, 0.1);
    EXPECT_EQ(detect(three, 44100).bpm, 0.0);
    const auto low = clicks(120, 10.0, 7999, 0.1);
    const BeatInfo lowRate = detect(low, 7999);
    EXPECT_EQ(lowRate.bpm, 0.0);
    EXPECT_EQ(lowRate.firstBeat, 0.0);
    EXPECT_EQ(lowRate.confidence, 0.0f);
    EXPECT_EQ(detectTempo(nullptr, 441000, 44100, 70, 180, nullptr).bpm, 0.0);
    const std::vector<float> silence(44100 * 2 * 20, 0.0f);
    const BeatInfo quiet = detect(silence, 44100);
    EXPECT_EQ(quiet.bpm, 0.0);
    EXPECT_EQ(quiet.confidence, 0.0f);
    const auto ok = clicks(120, 20.0, 44100, 0.1);
    EXPECT_EQ(detect(ok, 44100, 130.0, 120.0).bpm, 0.0);  // empty range
    // Ranges from damaged settings: refused rather than scanned for ever.
    EXPECT_EQ(detect(ok, 44100, 70.0, INFINITY).bpm, 0.0);
    EXPECT_EQ(detect(ok, 44100, NAN, 180.0).bpm, 0.0);
    EXPECT_EQ(detect(ok, 44100, 0.0, 180.0).bpm, 0.0);
    EXPECT_EQ(detect(ok, 44100, 70.0, 5000.0).bpm, 0.0);
    EXPECT_GT(detect(ok, 44100).bpm, 0.0);
}

// Signals without a beat, 30 s each: exact digital silence, dither of one 16-bit step, pink
// noise at -20 dBFS RMS, full-scale white noise and a held A minor chord.
std::vector<float> beatlessInput(const std::string& kind, uint32_t rate) {
    const size_t frames = size_t(rate) * 30;
    std::vector<float> out(frames * 2, 0.0f);
    uint32_t state = 12345;
    auto uniform = [&] {  // -0.5 .. 0.5
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state) / 4294967296.0 - 0.5;
    };
    double b[7] = {};
    std::vector<double> mono(frames, 0.0);
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        if (kind == "lsb") {
            const double u = uniform();
            mono[i] = (u < -1.0 / 6 ? -1.0 : u > 1.0 / 6 ? 1.0 : 0.0) / 32768.0;
        } else if (kind == "white") {
            mono[i] = 2.0 * uniform();
        } else if (kind == "pink") {
            const double w = 3.4 * uniform();
            b[0] = 0.99886 * b[0] + w * 0.0555179;
            b[1] = 0.99332 * b[1] + w * 0.0750759;
            b[2] = 0.96900 * b[2] + w * 0.1538520;
            b[3] = 0.86650 * b[3] + w * 0.3104856;
            b[4] = 0.55000 * b[4] + w * 0.5329522;
            b[5] = -0.7616 * b[5] - w * 0.0168980;
            mono[i] = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362;
            b[6] = w * 0.115926;
        } else if (kind == "chord") {
            for (double hz : {220.0, 261.63, 329.63}) mono[i] += 0.1 * std::sin(2.0 * M_PI * hz * t);
        }
    }
    if (kind == "pink") {
        double sum = 0.0;
        for (double v : mono) sum += v * v;
        const double gain = 0.1 / std::sqrt(sum / static_cast<double>(frames));
        for (double& v : mono) v *= gain;
    }
    for (size_t i = 0; i < frames; ++i) out[2 * i] = out[2 * i + 1] = static_cast<float>(mono[i]);
    return out;
}

// Without onsets there is no beat to report: no tempo, no downbeat, no confidence for SYNC to
// act on. A click track without accents has a beat all the same.
TEST(TempoDetect, UnmusicalInputHasNoTempo) {
    const uint32_t rate = 44100;
    for (const char* kind : {"silence", "lsb", "pink", "white", "chord"}) {
        SCOPED_TRACE(kind);
        const BeatInfo info = detect(beatlessInput(kind, rate), rate);
        EXPECT_EQ(info.bpm, 0.0);
        EXPECT_EQ(info.firstBeat, 0.0);
        EXPECT_EQ(info.confidence, 0.0f);
    }
    const BeatInfo plain = detect(clicks(97.0, 30.0, rate, 0.2), rate);
    EXPECT_NEAR(plain.bpm, 97.0, 0.05);
    EXPECT_GE(plain.firstBeat, 0.0);
    EXPECT_LT(plain.firstBeat, 240.0 / plain.bpm);
}

TEST(TempoDetect, CancelFlagAlreadySetGivesZeros) {
    const auto s = clicks(120, 20.0, 44100, 0.1);
    std::atomic<uint8_t> cancel{1};
    const BeatInfo info = detect(s, 44100, 70, 180, &cancel);
    EXPECT_EQ(info.bpm, 0.0);
    EXPECT_EQ(info.firstBeat, 0.0);
}

TEST(TempoDetect, ClickTrackAt128IsExact) {
    const auto s = clicks(128, 180.0, 44100, 0.25);
    const BeatInfo info = detect(s, 44100);
    EXPECT_EQ(info.bpm, 128.0);
    // Every click is alike, so only the beat (not the bar) is defined.
    EXPECT_NEAR(barError(info.firstBeat, 0.25, 60.0 / 128), 0.0, 0.003);
    EXPECT_LT(info.firstBeat, 240.0 / 128);
    EXPECT_GT(info.confidence, 1.0f);
}

TEST(TempoDetect, RefinementsNeverLeaveTheRange) {
    struct Case {
        double clickBpm, minBpm, maxBpm;
    };
    // A one-step scan, and clicks just above the top of the range: the refinements measure the
    // clicks' own tempo but report nothing outside the range they were asked for.
    for (const Case& c : {Case{121.0, 120.0, 120.0}, Case{119.0, 120.0, 120.0}, Case{180.3, 70.0, 180.0}}) {
        SCOPED_TRACE(c.clickBpm);
        const BeatInfo info = detect(clicks(c.clickBpm, 60.0, 44100, 0.3), 44100, c.minBpm, c.maxBpm);
        EXPECT_GE(info.bpm, c.minBpm);
        EXPECT_LE(info.bpm, c.maxBpm);
        EXPECT_NEAR(info.bpm, std::clamp(c.clickBpm, c.minBpm, c.maxBpm), 0.35);
    }
}

TEST(TempoDetect, OnlyTheFirst480SecondsCount) {
    testgen::Song song;
    song.bpm = 125.0;
    song.seconds = 490.0;
    song.key = 7;
    song.sampleRate = 22050;
    std::vector<float> a = testgen::renderSong(song);
    std::vector<float> b = a;
    // Replace everything after 480 s by a click track at another tempo.
    const auto other = clicks(97.0, 10.0, 22050, 0.0);
    for (size_t i = 480 * 22050 * 2, j = 0; i < b.size() && j < other.size(); ++i, ++j) b[i] = other[j];
    const BeatInfo ia = detect(a, 22050), ib = detect(b, 22050);
    EXPECT_EQ(ia.bpm, ib.bpm);
    EXPECT_EQ(ia.firstBeat, ib.firstBeat);
    EXPECT_EQ(ia.confidence, ib.confidence);
    EXPECT_NEAR(ia.bpm, 125.0, 0.05);
}

TEST(TempoDetect, IdenticalResultsFromTwoThreads) {
    testgen::Song song;
    song.bpm = 131.0;
    song.key = 4;
    song.swing = 0.1;
    const std::vector<float> s = testgen::renderSong(song);
    BeatInfo r1, r2;
    std::thread t1([&] { r1 = detect(s, 44100); });
    std::thread t2([&] { r2 = detect(s, 44100); });
    t1.join();
    t2.join();
    const BeatInfo r3 = detect(s, 44100);
    EXPECT_EQ(r1.bpm, r2.bpm);
    EXPECT_EQ(r1.firstBeat, r2.firstBeat);
    EXPECT_EQ(r1.confidence, r2.confidence);
    EXPECT_EQ(r1.bpm, r3.bpm);
    EXPECT_EQ(r1.firstBeat, r3.firstBeat);
}

TEST(TempoDetect, CancelFromAnotherThreadStops) {
    testgen::Song song;
    song.seconds = 400.0;
    const std::vector<float> s = testgen::renderSong(song);
    std::atomic<uint8_t> cancel{0};
    BeatInfo info{1.0, 1.0, 1.0f};
    std::thread worker([&] { info = detect(s, 44100, 70, 180, &cancel); });
    cancel.store(1);
    worker.join();
    // Either the flag was seen (zeros) or the whole analysis finished first; never half a result.
    if (info.bpm != 0.0) {
        EXPECT_NEAR(info.bpm, 120.0, 0.05);
    } else {
        EXPECT_EQ(info.firstBeat, 0.0);
    }
}

TEST(TempoDetect, DebugLinesWhenAsked) {
    testgen::Song song;
    song.bpm = 88.0;
    song.swing = 0.15;
    song.key = 4;
    song.seconds = 40.0;
    const std::vector<float> s = testgen::renderSong(song);
    ::unsetenv("ZOL_BPM_DEBUG");
    const std::string none = captureStderr([&] { detect(s, 44100); });
    EXPECT_EQ(none.find("cand "), std::string::npos);
    ::setenv("ZOL_BPM_DEBUG", "1", 1);
    const std::string text = captureStderr([&] { detect(s, 44100); });
    ::unsetenv("ZOL_BPM_DEBUG");
    const int cand = countLines(text, "cand ");
    EXPECT_GE(cand, 1);
    EXPECT_LE(cand, 14);
    EXPECT_EQ(countLines(text, "tresillo: "), cand);  // each candidate's subdivision in threes
    EXPECT_EQ(countLines(text, "doble: agudos pulso "), 1);  // 88 < 100 and 176 <= 180
    // The bar is placed once: the tempo kept is the one whose beat phase was already found.
    EXPECT_EQ(countLines(text, "compás: bombo "), 1);
    EXPECT_EQ(countLines(text, "fase: "), 1);
    EXPECT_NE(text.find("-35:"), std::string::npos);
    EXPECT_NE(text.find("+35:"), std::string::npos);
    // With the range topped at 170 the double-tempo test does not run.
    ::setenv("ZOL_BPM_DEBUG", "1", 1);
    const std::string capped = captureStderr([&] { detect(s, 44100, 70, 170); });
    ::unsetenv("ZOL_BPM_DEBUG");
    EXPECT_EQ(countLines(capped, "doble:"), 0);
}

TEST(TempoDetect, DoubledTempoKeepsTheDownbeatInsideOneBar) {
    // Hats only between the beats over kicks on them: the half of a fast tempo, which the
    // double-tempo test turns into the fast one.
    testgen::Song song;
    song.bpm = 86.0;
    song.offbeatHatsOnly = true;
    song.snare = false;
    song.key = -1;
    song.firstDownbeat = 2.6;  // beyond one bar at 172 (1.395 s)
    song.seconds = 60.0;
    const std::vector<float> s = testgen::renderSong(song);
    const BeatInfo info = detect(s, 44100);
    std::printf("half-time pattern at 86: detected %.3f, first beat %.4f s\n", info.bpm, info.firstBeat);
    ASSERT_NEAR(info.bpm, 172.0, 0.05);
    EXPECT_GE(info.firstBeat, 0.0);
    EXPECT_LT(info.firstBeat, 4.0 * 60.0 / info.bpm);
    EXPECT_NEAR(barError(info.firstBeat, song.firstDownbeat, 120.0 / 86.0), 0.0, 0.01);
    // With the range capped at 170 the tempo stays at 86.
    EXPECT_NEAR(detect(s, 44100, 70, 170).bpm, 86.0, 0.05);
}

// Grooves whose scan peak lies an octave away from the beat: the bar pattern decides.
TEST(TempoDetect, TwoStepDrumAndBassIsReadAtItsOwnTempo) {
    // Kick on 1 and after 3, snares on 2 and 4: read at half its tempo the snares would fall on
    // every beat, which no slow groove does.
    for (double bpm : {170.0, 172.0, 174.0, 176.0}) {
        testgen::Song song;
        song.bpm = bpm;
        song.twoStep = true;
        song.key = 16;
        song.firstDownbeat = 0.3;
        song.seconds = 60.0;
        const std::vector<float> s = testgen::renderSong(song);
        const BeatInfo info = detect(s, 44100);
        std::printf("two-step groove at %.0f: detected %.3f\n", bpm, info.bpm);
        EXPECT_NEAR(info.bpm, bpm, 0.05) << bpm;
        // Capped below the groove's tempo the slow reading is the only one left.
        EXPECT_NEAR(detect(s, 44100, 70, bpm - 2.0).bpm, bpm / 2.0, 0.05) << bpm;
    }
}

// A slow groove with loud open hats between the beats, closed hats and kicks on them and a
// backbeat snare: the hats alone look like the off-beats of the double tempo, but the snare
// alternating between the beats says the slow tempo is the beat.
// Kicks on the beat and hats between them divide each beat in two; two thirds of the tempo
// would have every beat divided in three, a rhythm the groove never plays.
TEST(TempoDetect, StraightGrooveIsNotReadInThrees) {
    for (int key : {4, 9, 14}) {
        const double bpm = 176.0;
        testgen::Song song;
        song.bpm = bpm;
        song.snare = false;
        song.offbeatHatsOnly = true;
        song.key = key;
        song.firstDownbeat = 0.2;
        song.seconds = 70.0;
        const BeatInfo info = detect(testgen::renderSong(song), 44100);
        std::printf("straight groove in key %d: detected %.3f\n", key, info.bpm);
        EXPECT_NEAR(info.bpm, bpm, 0.05) << key;
    }
}

TEST(TempoDetect, SlowGrooveWithOffBeatHatsKeepsItsTempo) {
    for (double bpm : {84.0, 90.0}) {
        testgen::Song song;
        song.bpm = bpm;
        song.openHats = true;
        song.key = 21;
        song.firstDownbeat = 0.35;
        song.seconds = 60.0;
        const std::vector<float> s = testgen::renderSong(song);
        const BeatInfo info = detect(s, 44100);
        std::printf("slow groove with open hats at %.0f: detected %.3f\n", bpm, info.bpm);
        EXPECT_NEAR(info.bpm, bpm, 0.05) << bpm;
    }
}

TEST(TempoDetect, SteadyGrooveIsReadToTheHundredth) {
    for (double bpm : {124.0, 123.0, 137.0}) {
        testgen::Song song;
        song.bpm = bpm;
        song.key = 14;
        song.openHats = true;
        song.introBars = 2;
        song.firstDownbeat = 0.45;
        song.seconds = 90.0;
        const std::vector<float> s = testgen::renderSong(song);
        const BeatInfo info = detect(s, 44100);
        std::printf("steady groove at %.0f: detected %.3f\n", bpm, info.bpm);
        EXPECT_NEAR(info.bpm, bpm, 0.05) << bpm;
    }
}

// A breakdown changes which notes carry the beat: kicks and snares on it before, only the
// off-beat hats and the chords during it. Whatever a section plays, the grid runs on.
TEST(TempoDetect, BreakdownDoesNotBendTheTempo) {
    for (double bpm : {124.0, 128.5, 137.0}) {
        testgen::Song full;
        full.bpm = bpm;
        full.key = 9;
        full.firstDownbeat = 0.3;
        full.seconds = 90.0;
        testgen::Song breakdown = full;
        breakdown.kick = false;
        breakdown.snare = false;
        breakdown.offbeatHatsOnly = true;
        breakdown.bass = false;
        std::vector<float> s = testgen::renderSong(full);
        const std::vector<float> b = testgen::renderSong(breakdown);
        // After the first 27 seconds the kicks and snares stop for good: a long breakdown and
        // outro on the same grid.
        for (size_t i = 3 * (s.size() / 10); i < s.size(); ++i) s[i] = b[i];
        const BeatInfo info = detect(s, 44100);
        std::printf("groove with a breakdown at %.1f: detected %.3f\n", bpm, info.bpm);
        EXPECT_NEAR(info.bpm, bpm, 0.05) << bpm;
    }
}

struct Case {
    double bpm;
    double swing;
    int intro;
    int key;
    double first;
    uint32_t rate;
};

// The accuracy suite: tempos across 70-180 bpm, with and without swing and intros, with harmony
// in several keys. Prints every figure, then asserts the bounds the detector meets.
TEST(TempoDetect, AccuracyOnGeneratedMusic) {
    std::vector<Case> cases;
    const double tempos[] = {72, 76.5, 80, 84, 88, 90, 94, 97.5, 100, 104, 108, 112, 115.5, 118,
                             120, 122, 124, 125, 126, 127.5, 128, 130, 132, 134, 136, 138, 140,
                             142.5, 145, 148, 150, 155, 160, 165, 170, 172, 174, 175};
    int i = 0;
    for (double bpm : tempos) {
        const double swing = (i % 3 == 1) ? 0.15 : 0.0;
        const int intro = (i % 4 == 2) ? 4 : 0;
        const int key = (i * 7) % 24;
        const double first = 0.05 + 0.37 * (i % 5);
        const uint32_t rate = (i % 6 == 5) ? 48000 : 44100;
        cases.push_back({bpm, swing, intro, key, first, rate});
        ++i;
    }
    int within = 0, octave = 0, unambiguous = 0, unambiguousOctave = 0, downbeatOk = 0, exactBar = 0;
    double worstBpm = 0.0, worstDown = 0.0;
    for (const Case& c : cases) {
        testgen::Song song;
        song.bpm = c.bpm;
        song.swing = c.swing;
        song.introBars = c.intro;
        song.key = c.key;
        song.firstDownbeat = c.first;
        song.sampleRate = c.rate;
        song.seconds = 75.0;
        song.seed = 77u + static_cast<uint32_t>(c.bpm * 10);
        const std::vector<float> s = testgen::renderSong(song);
        const BeatInfo info = detect(s, c.rate);
        const double err = info.bpm - c.bpm;
        const bool good = std::fabs(err) <= 0.05;
        const bool isOctave = !good && (std::fabs(info.bpm - 2 * c.bpm) <= 0.1 ||
                                        std::fabs(info.bpm - c.bpm / 2) <= 0.05);
        // Four on the floor below 90 bpm reads as the double just as well; the top of the
        // range is not unambiguous either once the half lies inside it.
        const bool clear = c.bpm >= 90.0 && c.bpm <= 170.0;
        within += good;
        octave += isOctave;
        unambiguous += clear;
        unambiguousOctave += clear && !good;
        double down = 0.0;
        if (good) {
            const double bar = 240.0 / c.bpm;
            down = barError(info.firstBeat, std::fmod(c.first, bar), bar);
            downbeatOk += std::fabs(down) <= 0.010;
            exactBar += std::fabs(down) <= 0.010;
            worstDown = std::max(worstDown, std::fabs(down));
            worstBpm = std::max(worstBpm, std::fabs(err));
        }
        std::printf("  %7.2f bpm swing %.2f intro %d key %2d %5u Hz -> %8.3f (%+.3f) first %.4f "
                    "(%+.1f ms)%s\n",
                    c.bpm, c.swing, c.intro, c.key, c.rate, info.bpm, err, info.firstBeat,
                    down * 1000.0, good ? "" : (isOctave ? "  octave" : "  WRONG"));
    }
    std::printf("tempo within 0.05 bpm: %d/%zu, octave errors %d (%d among the %d unambiguous); "
                "downbeat within 10 ms modulo the bar: %d/%d; worst tempo error %.3f, worst "
                "downbeat %.1f ms\n",
                within, cases.size(), octave, unambiguousOctave, unambiguous, downbeatOk, within,
                worstBpm, worstDown * 1000.0);
    EXPECT_GE(within, static_cast<int>(cases.size() * 0.85));
    EXPECT_EQ(unambiguousOctave, 0);
    EXPECT_GE(downbeatOk, within - 1);
    EXPECT_EQ(within + octave, static_cast<int>(cases.size()));  // nothing else goes wrong
    (void)exactBar;
}

TEST(TempoDetect, FractionalTemposAndPlainDrums) {
    // Drum patterns without harmony, and tempos between whole values.
    const double tempos[] = {99.5, 110.25, 123.4, 137.8, 151.33};
    for (double bpm : tempos) {
        testgen::Song song;
        song.bpm = bpm;
        song.key = -1;
        song.seconds = 120.0;
        song.firstDownbeat = 0.8;
        const std::vector<float> s = testgen::renderSong(song);
        const BeatInfo info = detect(s, 44100);
        // Drums alone change nothing from bar to bar, so only the beat is asserted; the bar
        // position is printed.
        const double onBeat = barError(info.firstBeat, 0.8, 60.0 / bpm);
        const double onBar = barError(info.firstBeat, 0.8, 240.0 / bpm);
        std::printf("  plain drums %.2f -> %.3f, beat %+.1f ms, bar %+.1f ms\n", bpm, info.bpm,
                    onBeat * 1000.0, onBar * 1000.0);
        EXPECT_NEAR(info.bpm, bpm, 0.05) << bpm;
        EXPECT_NEAR(onBeat, 0.0, 0.010) << bpm;
    }
}

TEST(TempoEnvelopes, ShapesAndRefusals) {
    const auto s = clicks(120, 10.0, 44100, 0.1);
    OnsetEnvelopes env;
    ASSERT_TRUE(buildOnsetEnvelopes(s.data(), s.size() / 2, 44100, nullptr, env));
    EXPECT_NEAR(env.frameRate, 11025.0 / 110.0, 1e-9);
    EXPECT_NEAR(env.timeOffset, 128.0 / 11025.0, 1e-12);
    EXPECT_EQ(env.analysisFrames, (441000 / 4 - 256) / 110);
    EXPECT_EQ(env.onset.size(), env.analysisFrames);
    EXPECT_EQ(env.bandLevels.size(), 5 * env.analysisFrames);
    EXPECT_EQ(env.onset[0], 0.0f);
    EXPECT_EQ(env.highFlux[0], 0.0f);
    // 48 kHz: d = 4, 12000 Hz, hop 120, exactly 100 frames per second.
    const auto s48 = clicks(120, 10.0, 48000, 0.1);
    OnsetEnvelopes e48;
    ASSERT_TRUE(buildOnsetEnvelopes(s48.data(), s48.size() / 2, 48000, nullptr, e48));
    EXPECT_DOUBLE_EQ(e48.frameRate, 100.0);
    // Refusals leave the record as it was.
    OnsetEnvelopes untouched;
    untouched.frameRate = 42.0;
    EXPECT_FALSE(buildOnsetEnvelopes(s.data(), 3 * 44100, 44100, nullptr, untouched));
    std::atomic<uint8_t> cancel{1};
    EXPECT_FALSE(buildOnsetEnvelopes(s.data(), s.size() / 2, 44100, &cancel, untouched));
    EXPECT_EQ(untouched.frameRate, 42.0);
    EXPECT_TRUE(untouched.onset.empty());
}

TEST(TempoEnvelopes, ProbeAndPeakLookUp) {
    EXPECT_EQ(envelopeDft({}, 120, 100), std::complex<double>(0, 0));
    // An impulse every 50 frames at 100 frames per second is 120 bpm, phase 0 at frame 0.
    std::vector<float> x(5000, 0.0f);
    for (size_t i = 0; i < x.size(); i += 50) x[i] = 1.0f;
    const std::complex<double> z = envelopeDft(x, 120.0, 100.0);
    EXPECT_NEAR(std::abs(z), 100.0, 1e-6);
    EXPECT_NEAR(std::arg(z), 0.0, 1e-6);
    EXPECT_LT(std::abs(envelopeDft(x, 97.0, 100.0)), 10.0);

    std::vector<float> y = {0, 1, 5, 2, 0, 0};
    EXPECT_EQ(envelopePeakAt(y, 10.0, 0.0, 0.2), 5.0f);
    EXPECT_EQ(envelopePeakAt(y, 10.0, 0.0, 0.0), 0.0f);   // i < 1
    EXPECT_EQ(envelopePeakAt(y, 10.0, 0.0, 0.5), 0.0f);   // i + 1 past the end
    EXPECT_EQ(envelopePeakAt(y, 10.0, 0.1, 0.4), 5.0f);   // time offset shifts the index

    std::vector<float> flat(300, 2.0f);
    for (float v : subtractLocalMean(flat, 100.0)) EXPECT_EQ(v, 0.0f);
    std::vector<float> spike(300, 0.0f);
    spike[150] = 101.0f;
    const std::vector<float> m = subtractLocalMean(spike, 100.0);
    EXPECT_NEAR(m[150], 100.0f, 1e-4);  // 101 minus a mean of 1 over 101 frames
    EXPECT_EQ(m[10], 0.0f);
}

TEST(TempoEnvelopes, RefineTempoLeavesShortTracksAlone) {
    OnsetEnvelopes env;
    env.frameRate = 100.0;
    env.onset.assign(3000, 0.0f);  // below three 12-second windows
    EXPECT_EQ(refineTempo(100.0, env, 123.0), 123.0);
    // A pulse train at 120.2 bpm seen from 120: the drift correction finds the difference.
    env.onset.assign(20000, 0.0f);
    const double period = 6000.0 / 120.2;
    for (double f = 10.0; f < 20000; f += period) env.onset[static_cast<size_t>(std::llround(f))] = 1.0f;
    EXPECT_NEAR(refineTempo(100.0, env, 120.0), 120.2, 0.02);
    // A correction of 0.5 bpm or more is not believed.
    EXPECT_EQ(refineTempo(100.0, env, 119.5), 119.5);
}

} // namespace
} // namespace zol
