// Key detection: all 24 keys from generated chord progressions and bass lines, clean and under
// drums, both algorithms, the tuning variables, silence and the refusals.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "analysis/key_detect.h"
#include "tests/analysis/detect/music_gen.h"

namespace zol {
namespace {

const char* const kVars[] = {"ZOL_KEY_ALGO", "ZOL_KEY_PROFILE", "ZOL_KEY_HARM", "ZOL_KEY_FLO",
                             "ZOL_KEY_MODE"};

// Clears the key variables around each test and puts the profile set back to its start value.
class KeyDetect : public testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override {
        clear();
        ::setenv("ZOL_KEY_PROFILE", "1", 1);
        const std::vector<float> s = tone(440.0, 5.0);
        detectKey(s.data(), s.size() / 2, 44100, nullptr);
        ::unsetenv("ZOL_KEY_PROFILE");
    }
    static void clear() {
        for (const char* v : kVars) ::unsetenv(v);
    }
    static std::vector<float> tone(double hz, double seconds, uint32_t rate = 44100) {
        std::vector<float> s(static_cast<size_t>(seconds * rate) * 2);
        for (size_t i = 0; i < s.size() / 2; ++i) {
            double v = 0.0;
            for (int h = 1; h <= 4; ++h) v += std::sin(2 * M_PI * hz * h * i / rate) / h;
            s[2 * i] = s[2 * i + 1] = static_cast<float>(0.3 * v);
        }
        return s;
    }
    static std::vector<float> song(int key, bool drums, double seconds = 40.0) {
        testgen::Song s;
        s.key = key;
        s.bpm = 100.0 + 3.0 * key;
        s.seconds = seconds;
        s.firstDownbeat = 0.2;
        s.kick = s.snare = s.hats = drums;
        s.seed = 500u + key;
        return testgen::renderSong(s);
    }
    static KeyEstimate detect(const std::vector<float>& s, uint32_t rate = 44100,
                              const std::atomic<uint8_t>* cancel = nullptr) {
        return detectKey(s.data(), s.size() / 2, rate, cancel);
    }
};

TEST_F(KeyDetect, AllTwentyFourKeysCleanAndUnderDrums) {
    int clean = 0, drummed = 0, simpleClean = 0;
    for (int key = 0; key < 24; ++key) {
        const std::vector<float> a = song(key, false);
        const std::vector<float> b = song(key, true);
        const KeyEstimate ka = detect(a), kb = detect(b);
        ::setenv("ZOL_KEY_ALGO", "simple", 1);
        const KeyEstimate ks = detect(a);
        ::unsetenv("ZOL_KEY_ALGO");
        clean += ka.key == key;
        drummed += kb.key == key;
        simpleClean += ks.key == key;
        std::printf("  key %2d: clean %2d (%.3f) with drums %2d (%.3f) simple %2d (%.3f)\n", key,
                    ka.key, ka.strength, kb.key, kb.strength, ks.key, ks.strength);
        EXPECT_EQ(ka.key, key);
        EXPECT_GT(ka.strength, 0.5f);
    }
    std::printf("keys right: clean %d/24, with drums %d/24, simple algorithm clean %d/24\n", clean,
                drummed, simpleClean);
    EXPECT_EQ(clean, 24);
    EXPECT_GE(drummed, 22);
    EXPECT_GE(simpleClean, 20);
}

TEST_F(KeyDetect, MinorLoopOverItsSixthAndSeventhStaysMinor) {
    // With peaks counted by their power and no lean toward minor in near ties, G minor and
    // G# minor were read as the major keys on their sixth (E flat, E).
    for (int key = 12; key < 24; ++key) {
        testgen::Song s;
        s.key = key;
        s.minorLoop = true;
        s.bpm = 100.0 + 3.0 * key;
        s.seconds = 30.0;
        s.firstDownbeat = 0.2;
        s.seed = 500u + key;
        const std::vector<float> x = testgen::renderSong(s);
        EXPECT_EQ(detect(x).key, key) << "minor key " << key - 12;
    }
}

TEST_F(KeyDetect, TonicPedalUnderTheRelativeMajorsChordsNamesTheMinorKey) {
    // i VI III VII holds exactly the chords of the relative major (its vi IV I V), so the chord
    // notes alone lean to the major key; the bass resting on the tonic says which note is home.
    // Bass notes from C2 to D2 have their first two partials below the chroma's lowest
    // frequency: without the bass band, C, C# and D minor came out as E flat, E and F major.
    const std::vector<testgen::LoopChord> loop = {{0, true}, {8, false}, {3, false}, {10, false}};
    for (int key = 12; key < 24; ++key) {
        testgen::Song s;
        s.key = key;
        s.bpm = 100.0 + 3.0 * (key - 12);
        s.seconds = 30.0;
        s.firstDownbeat = 0.2;
        s.seed = 700u + key;
        const std::vector<float> x = testgen::renderChordLoop(s, loop, true);
        EXPECT_EQ(detect(x).key, key) << "minor key " << key - 12;
    }
}

// A loop of one chord per bar whose arrangement changes every eight bars (drums in, drums out),
// cut out of the song half a bar after bar 4 as an excerpt of a longer track: its phrases start
// three and a half bars in. Returns the excerpt and sets firstDownbeat to its first full bar.
std::vector<float> sectionedExcerpt(int key, const std::vector<testgen::LoopChord>& loop, uint32_t seed,
                                    double& firstDownbeat, double& bpm) {
    testgen::Song s;
    s.key = key;
    s.bpm = bpm = 118.0 + 2.0 * (key % 12);
    s.seconds = 96.0;
    s.firstDownbeat = 0.0;
    s.seed = seed;
    const std::vector<float> drums = testgen::renderChordLoop(s, loop, false);
    s.kick = s.snare = s.hats = false;
    const std::vector<float> bare = testgen::renderChordLoop(s, loop, false);
    const double bar = 240.0 / s.bpm;
    const size_t start = static_cast<size_t>(4.5 * bar * s.sampleRate);
    std::vector<float> out;
    for (size_t f = start; f < drums.size() / 2; ++f) {
        const bool drumsIn = static_cast<long>(std::floor(f / (bar * s.sampleRate) / 8.0)) % 2 == 1;
        const std::vector<float>& src = drumsIn ? drums : bare;
        out.push_back(src[2 * f]);
        out.push_back(src[2 * f + 1]);
    }
    firstDownbeat = 0.5 * bar;
    return out;
}

TEST_F(KeyDetect, PhraseStartsNameTheHomeOfARelativePair) {
    // i VI III VII holds the chords of the relative major's vi IV I V, and I V vi IV those of the
    // relative minor's III VII i VI: the same notes and the same roots, one bar each. Only where
    // the phrases start tells which chord is home, and the excerpt does not start on one.
    const std::vector<testgen::LoopChord> minorLoop = {{0, true}, {8, false}, {3, false}, {10, false}};
    const std::vector<testgen::LoopChord> majorLoop = {{0, false}, {7, false}, {9, true}, {5, false}};
    int withGrid = 0, without = 0;
    for (int key = 0; key < 24; ++key) {
        double first = 0.0, bpm = 0.0;
        const std::vector<float> x =
            sectionedExcerpt(key, key >= 12 ? minorLoop : majorLoop, 1100u + key, first, bpm);
        const KeyEstimate plain = detect(x);
        const KeyEstimate grid = detectKey(x.data(), x.size() / 2, 44100, nullptr, bpm, first);
        withGrid += grid.key == key;
        without += plain.key == key;
        if (grid.key != key) std::printf("  key %d read as %d with the grid\n", key, grid.key);
    }
    std::printf("relative pairs right: %d/24 with the bar grid, %d/24 without\n", withGrid, without);
    // Measured: 21 with the grid, 12 without.
    EXPECT_GE(withGrid, 20);
    EXPECT_GE(withGrid - without, 6);
}

TEST_F(KeyDetect, QuietHarmonyUnderLoudOpenHats) {
    // The local maxima of cymbal and snare noise are no notes; counted as peaks they outnumbered
    // the partials of a harmony 30 dB under the drums, and 6 of these 24 keys came out wrong.
    int right = 0;
    for (int key = 0; key < 24; ++key) {
        testgen::Song s;
        s.key = key;
        s.bpm = 100.0 + 3.0 * (key % 12);
        s.seconds = 30.0;
        s.firstDownbeat = 0.2;
        s.seed = 900u + key;
        s.drumLevel = 1.0f;
        s.harmonyLevel = 0.03f;
        s.openHats = true;
        const KeyEstimate k = detect(testgen::renderSong(s));
        right += k.key == key;
        if (k.key != key) std::printf("  key %d read as %d (%.3f)\n", key, k.key, k.strength);
    }
    std::printf("keys right under loud open hats: %d/24\n", right);
    EXPECT_GE(right, 23);
}

TEST_F(KeyDetect, NoiseAndBareTonesGiveAKeyOrNoneNeverGarbage) {
    // White noise, one sine in the chroma's range, and one below it (in the bass band only).
    struct Input {
        const char* name;
        std::vector<float> samples;
    };
    std::vector<Input> inputs;
    std::vector<float> noise(44100 * 2 * 10);
    uint32_t state = 12345u;
    for (float& v : noise) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        v = 0.5f * static_cast<float>(static_cast<int32_t>(state) * (1.0 / 2147483648.0));
    }
    inputs.push_back({"noise", noise});
    for (double hz : {440.0, 60.0}) {
        std::vector<float> sine(44100 * 2 * 10);
        for (size_t i = 0; i < sine.size() / 2; ++i)
            sine[2 * i] = sine[2 * i + 1] = static_cast<float>(0.5 * std::sin(2 * M_PI * hz * i / 44100.0));
        inputs.push_back({hz > 100.0 ? "sine 440 Hz" : "sine 60 Hz", sine});
    }
    for (const char* algo : {"", "simple"}) {
        if (*algo) ::setenv("ZOL_KEY_ALGO", algo, 1);
        for (const Input& in : inputs) {
            const KeyEstimate k = detect(in.samples);
            EXPECT_GE(k.key, -1) << in.name << " " << algo;
            EXPECT_LE(k.key, 23) << in.name << " " << algo;
            EXPECT_TRUE(std::isfinite(k.strength)) << in.name << " " << algo;
            EXPECT_GE(k.strength, 0.0f) << in.name << " " << algo;
            EXPECT_LE(k.strength, 1.0f) << in.name << " " << algo;
            if (k.key < 0) {
                EXPECT_EQ(k.strength, 0.0f) << in.name << " " << algo;
            }
        }
    }
}

TEST_F(KeyDetect, SilenceHasNoKey) {
    const std::vector<float> silence(44100 * 2 * 30, 0.0f);
    for (const char* algo : {"", "simple"}) {
        if (*algo) ::setenv("ZOL_KEY_ALGO", algo, 1);
        const KeyEstimate k = detect(silence);
        EXPECT_EQ(k.key, -1) << algo;
        EXPECT_EQ(k.strength, 0.0f);
    }
}

TEST_F(KeyDetect, Refusals) {
    const std::vector<float> three = tone(440.0, 3.0);
    EXPECT_EQ(detect(three).key, -1);
    EXPECT_EQ(detectKey(nullptr, 441000, 44100, nullptr).key, -1);
    const std::vector<float> s = tone(440.0, 6.0);
    std::atomic<uint8_t> cancel{1};
    const KeyEstimate k = detect(s, 44100, &cancel);
    EXPECT_EQ(k.key, -1);
    EXPECT_EQ(k.strength, 0.0f);
    ::setenv("ZOL_KEY_ALGO", "simple", 1);
    EXPECT_EQ(detect(s, 44100, &cancel).key, -1);
}

TEST_F(KeyDetect, ShortTracksAtTheEdges) {
    // 4 s at 8000 Hz (32000 samples, d = 1) and 4 s at 44100 Hz are both analysed.
    const std::vector<float> a = song(9, false, 4.0);
    EXPECT_GE(detect(a).key, 0);
    testgen::Song low;
    low.key = 9;
    low.seconds = 4.0;
    low.sampleRate = 8000;
    const std::vector<float> b = testgen::renderSong(low);
    EXPECT_GE(detect(b, 8000).key, 0);
    ::setenv("ZOL_KEY_ALGO", "simple", 1);
    EXPECT_GE(detect(song(9, false, 5.0)).key, 0);
}

TEST_F(KeyDetect, AlgorithmChoiceIsExact) {
    const std::vector<float> s = song(16, true, 30.0);
    const KeyEstimate base = detect(s);
    ::setenv("ZOL_KEY_ALGO", "Simple", 1);  // not the word exactly: default algorithm
    const KeyEstimate capital = detect(s);
    EXPECT_EQ(capital.key, base.key);
    EXPECT_EQ(capital.strength, base.strength);
    ::setenv("ZOL_KEY_ALGO", "simple", 1);
    const KeyEstimate simple = detect(s);
    EXPECT_NE(simple.strength, base.strength);
}

TEST_F(KeyDetect, ProfileVariable) {
    const std::vector<float> s = tone(261.63, 5.0);
    struct Case {
        const char* value;
        int set;
    } cases[] = {{"7", 2}, {"-3", 0}, {"abc", 0}, {"2x", 2}, {"1", 1}, {" 0", 0}};
    for (const Case& c : cases) {
        ::setenv("ZOL_KEY_PROFILE", c.value, 1);
        detect(s);
        EXPECT_EQ(keyProfileSet(), c.set) << c.value;
    }
    // Unset: the set in use stays where the last call left it.
    ::setenv("ZOL_KEY_PROFILE", "2", 1);
    detect(s);
    ::unsetenv("ZOL_KEY_PROFILE");
    detect(s);
    EXPECT_EQ(keyProfileSet(), 2);
    // A refused call (too short) applies nothing.
    ::setenv("ZOL_KEY_PROFILE", "0", 1);
    const std::vector<float> shortOne = tone(261.63, 2.0);
    detect(shortOne);
    EXPECT_EQ(keyProfileSet(), 2);
}

TEST_F(KeyDetect, EveryProfileSetFindsCleanKeys) {
    for (const char* set : {"0", "1", "2"}) {
        ::setenv("ZOL_KEY_PROFILE", set, 1);
        for (int key : {0, 7, 14, 21}) {
            const KeyEstimate k = detect(song(key, false, 25.0));
            EXPECT_EQ(k.key, key) << "profile set " << set;
        }
    }
}

TEST_F(KeyDetect, HarmonicsAreClamped) {
    const std::vector<float> s = song(3, true, 20.0);
    auto with = [&](const char* v) {
        ::setenv("ZOL_KEY_HARM", v, 1);
        return detect(s);
    };
    const KeyEstimate zero = with("0"), one = with("1"), twenty = with("20"), eight = with("8");
    EXPECT_EQ(zero.strength, one.strength);
    EXPECT_EQ(twenty.strength, eight.strength);
    ::unsetenv("ZOL_KEY_HARM");
    const KeyEstimate four = detect(s);
    EXPECT_EQ(with("4").strength, four.strength);
    EXPECT_NE(one.strength, four.strength);
}

TEST_F(KeyDetect, LowestFrequencyVariable) {
    const std::vector<float> s = song(11, false, 20.0);
    const KeyEstimate base = detect(s);
    ::setenv("ZOL_KEY_FLO", "150", 1);
    EXPECT_EQ(detect(s).strength, base.strength);
    ::setenv("ZOL_KEY_FLO", "150.0abc", 1);
    EXPECT_EQ(detect(s).strength, base.strength);
    ::setenv("ZOL_KEY_FLO", "400", 1);
    const KeyEstimate high = detect(s);
    EXPECT_NE(high.strength, base.strength);
    ::setenv("ZOL_KEY_FLO", "inf", 1);  // no leading number: 0 Hz, the search starts at bin 2
    EXPECT_GE(detect(s).key, 0);
}

TEST_F(KeyDetect, SimpleModeFlags) {
    const std::vector<float> s = song(19, false, 20.0);
    ::setenv("ZOL_KEY_ALGO", "simple", 1);
    const KeyEstimate def = detect(s);
    ::setenv("ZOL_KEY_MODE", "52", 1);
    EXPECT_EQ(detect(s).strength, def.strength);
    EXPECT_EQ(def.key, 19);
    for (const char* mode : {"0", "1", "3", "8", "32", "64", "116", "180", "255"}) {
        ::setenv("ZOL_KEY_MODE", mode, 1);
        const KeyEstimate k = detect(s);
        std::printf("  simple mode %s: key %d (%.3f)\n", mode, k.key, k.strength);
        EXPECT_GE(k.key, 0) << mode;
    }
    ::setenv("ZOL_KEY_MODE", "116", 1);  // 52 plus the tuning pass
    EXPECT_EQ(detect(s).key, 19);
}

TEST_F(KeyDetect, DetunedMaterialStillFindsItsKey) {
    // A chord progression a third of a semitone sharp: the tuning step of the 36-bin chroma
    // takes it back.
    testgen::Song s;
    s.key = 2;
    s.seconds = 30.0;
    s.sampleRate = 44100;
    std::vector<float> x = testgen::renderSong(s);
    // Resample by reading faster: 2^(1/36) higher.
    const double ratio = std::pow(2.0, 1.0 / 36.0);
    std::vector<float> y(static_cast<size_t>(x.size() / ratio) & ~size_t(1));
    for (size_t i = 0; i < y.size() / 2; ++i) {
        const double pos = i * ratio;
        const size_t j = static_cast<size_t>(pos);
        const double f = pos - j;
        if (2 * j + 3 >= x.size()) break;
        y[2 * i] = y[2 * i + 1] = static_cast<float>((1 - f) * x[2 * j] + f * x[2 * j + 2]);
    }
    EXPECT_EQ(detect(y).key, 2);
}

TEST_F(KeyDetect, IdenticalFromTwoThreads) {
    const std::vector<float> s = song(20, true, 30.0);
    KeyEstimate a, b;
    std::thread t1([&] { a = detect(s); });
    std::thread t2([&] { b = detect(s); });
    t1.join();
    t2.join();
    EXPECT_EQ(a.key, b.key);
    EXPECT_EQ(a.strength, b.strength);
    EXPECT_EQ(a.key, 20);
}

// Minor and major keys on the same tonic, voiced by bright synths whose partials fall slowly:
// the fifth partial of every note is a major third two octaves up, and the bass's lands right
// in the chords' octave. The minor third the chords play must still name a minor key.
TEST_F(KeyDetect, BrightTimbresKeepMinorAndMajorOnOneTonicApart) {
    struct Timbre {
        const char* name;
        int chordPartials, bassPartials;
        double rolloff, bassGain;
    };
    const Timbre timbres[] = {{"plain", 6, 4, 1.0, 1.0},
                              {"bright", 16, 12, 0.5, 1.0},
                              {"harsh", 24, 16, 0.25, 1.0},
                              {"bright bass", 6, 16, 0.5, 2.5},
                              {"harsh bass", 6, 24, 0.25, 3.0}};
    int wrong = 0, total = 0;
    for (const Timbre& t : timbres) {
        for (int tonic = 0; tonic < 12; ++tonic) {
            for (bool minor : {true, false}) {
                const int key = tonic + (minor ? 12 : 0);
                testgen::Song s;
                s.key = key;
                s.bpm = 96.0 + 2.0 * tonic;
                s.seconds = 30.0;
                s.firstDownbeat = 0.2;
                s.chordPartials = t.chordPartials;
                s.bassPartials = t.bassPartials;
                s.partialRolloff = t.rolloff;
                s.bassGain = t.bassGain;
                s.seed = 900u + static_cast<uint32_t>(key);
                const std::vector<float> x = testgen::renderSong(s);
                const int got = detectKey(x.data(), x.size() / 2, 44100, nullptr).key;
                if (got != key) std::printf("%s timbre: key %d read as %d\n", t.name, key, got);
                EXPECT_EQ(got, key) << t.name << " key " << key;
                wrong += got != key;
                ++total;
            }
        }
    }
    std::printf("bright timbres: %d of %d keys wrong\n", wrong, total);
}

TEST(KeyProfileCorrelation, PearsonAndFlatInputs) {
    std::array<double, 12> a{}, b{}, flat{};
    for (int i = 0; i < 12; ++i) {
        a[i] = i;
        b[i] = 3.0 * i + 1.0;
        flat[i] = 2.0;
    }
    EXPECT_NEAR(keyProfileCorrelation(a, b), 1.0, 1e-12);
    std::array<double, 12> neg = a;
    for (double& v : neg) v = -v;
    EXPECT_NEAR(keyProfileCorrelation(a, neg), -1.0, 1e-12);
    EXPECT_EQ(keyProfileCorrelation(a, flat), 0.0);
    EXPECT_EQ(keyProfileCorrelation(flat, flat), 0.0);
}

} // namespace
} // namespace zol
