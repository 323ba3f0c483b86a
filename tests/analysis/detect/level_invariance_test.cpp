// The same music at any level from 0 to -48 dBFS peak: the same tempo, the same first downbeat,
// the same grid for a known tempo; signals without a beat have none at any level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/beat_phase.h"
#include "analysis/onset_envelopes.h"
#include "analysis/tempo_detect.h"
#include "tests/analysis/detect/music_gen.h"

namespace zol {
namespace {

constexpr uint32_t kRate = 44100;
const double kLevelsDb[] = {0.0, -12.0, -24.0, -30.0, -36.0, -42.0, -48.0};

// s scaled so that its largest sample sits at db dBFS.
std::vector<float> atPeak(const std::vector<float>& s, double db) {
    float peak = 0.0f;
    for (float v : s) peak = std::max(peak, std::fabs(v));
    std::vector<float> out(s.size());
    if (!(peak > 0.0f)) return out;
    const double gain = std::pow(10.0, db / 20.0) / peak;
    for (size_t i = 0; i < s.size(); ++i) out[i] = static_cast<float>(s[i] * gain);
    return out;
}

BeatInfo detect(const std::vector<float>& s) {
    return detectTempo(s.data(), s.size() / 2, kRate, 70.0, 180.0, nullptr);
}

struct Material {
    const char* name;
    std::vector<float> samples;
};

std::vector<Material> music() {
    std::vector<Material> out;
    testgen::Song loop;  // the clean loop of the report: four on the floor at 124
    loop.bpm = 124.0;
    loop.key = 21;
    loop.firstDownbeat = 0.31;
    loop.seconds = 40.0;
    out.push_back({"loop at 124", testgen::renderSong(loop)});
    testgen::Song song;  // swing, a drumless intro, chords and bass
    song.bpm = 97.5;
    song.swing = 0.15;
    song.introBars = 4;
    song.key = 7;
    song.firstDownbeat = 1.12;
    song.seconds = 60.0;
    out.push_back({"swung song at 97.5", testgen::renderSong(song)});
    testgen::Song dnb;  // a two-step at 174, quiet drums under loud chords
    dnb.bpm = 174.0;
    dnb.twoStep = true;
    dnb.key = 16;
    dnb.drumLevel = 0.4f;
    dnb.harmonyLevel = 0.5f;
    dnb.firstDownbeat = 0.2;
    dnb.seconds = 50.0;
    out.push_back({"two-step at 174", testgen::renderSong(dnb)});
    return out;
}

TEST(LevelInvariance, MusicKeepsItsTempoAndFirstBeatAtEveryLevel) {
    for (const Material& m : music()) {
        SCOPED_TRACE(m.name);
        const BeatInfo loud = detect(atPeak(m.samples, 0.0));
        ASSERT_GT(loud.bpm, 0.0);
        for (double db : kLevelsDb) {
            const std::vector<float> s = atPeak(m.samples, db);
            const BeatInfo info = detect(s);
            std::printf("%s at %+.0f dB: %.3f bpm, first beat %.4f s\n", m.name, db, info.bpm,
                        info.firstBeat);
            EXPECT_NEAR(info.bpm, loud.bpm, 0.0005) << db;
            EXPECT_NEAR(info.firstBeat, loud.firstBeat, 0.001) << db;
            // A tempo that is known already gets the same grid too.
            const BeatInfo known = beatInfoForTempo(s.data(), s.size() / 2, kRate, loud.bpm, nullptr);
            const BeatInfo knownLoud =
                beatInfoForTempo(m.samples.data(), m.samples.size() / 2, kRate, loud.bpm, nullptr);
            EXPECT_NEAR(known.firstBeat, knownLoud.firstBeat, 0.001) << db;
        }
    }
}

// The search for the attacks around each beat has no level of its own either: the same drums
// far below any real track's level move a grid that is 12 ms late by the same amount.
TEST(LevelInvariance, AttackSearchMovesTheGridAlikeAtAnyLevel) {
    testgen::Song song;
    song.bpm = 120.0;
    song.key = -1;
    song.firstDownbeat = 0.5;
    song.seconds = 30.0;
    const std::vector<float> loud = atPeak(testgen::renderSong(song), 0.0);
    const double late = song.firstDownbeat + 0.012;
    const double moved = refineBeatPhase(loud.data(), loud.size() / 2, kRate, song.bpm, late);
    ASSERT_NE(moved, late);
    EXPECT_NEAR(moved, song.firstDownbeat, 0.003);
    for (double db : {-48.0, -80.0, -110.0}) {
        const std::vector<float> quiet = atPeak(loud, db);
        EXPECT_DOUBLE_EQ(refineBeatPhase(quiet.data(), quiet.size() / 2, kRate, song.bpm, late), moved) << db;
    }
}

// The level every analysis reads scales with the signal, so its gain cancels the level exactly,
// down to -60 dBFS; below that the gain stops growing.
TEST(LevelInvariance, AnalysisLevelScalesWithTheSignal) {
    std::vector<float> mono(20000);
    for (size_t i = 0; i < mono.size(); ++i) mono[i] = static_cast<float>(0.8 * std::sin(0.01 * i * i));
    const float level = analysisLevel(mono);
    EXPECT_GT(level, 0.7f);
    EXPECT_LE(level, 0.8f);
    for (double db : {-6.0, -24.0, -48.0}) {
        const float g = static_cast<float>(std::pow(10.0, db / 20.0));
        std::vector<float> quiet(mono.size());
        for (size_t i = 0; i < mono.size(); ++i) quiet[i] = mono[i] * g;
        const float q = analysisLevel(quiet);
        EXPECT_NEAR(q / level, g, 1e-5 * g) << db;
        EXPECT_NEAR(levelGain(q) * q, levelGain(level) * level, 1e-6) << db;
    }
    EXPECT_EQ(analysisLevel({}), 0.0f);
    // Silence and a hiss at -90 dBFS get the gain of -60 dBFS, not an endless one.
    EXPECT_EQ(levelGain(0.0f), levelGain(0.001f));
    EXPECT_EQ(levelGain(0.00003f), levelGain(0.001f));
    EXPECT_TRUE(std::isfinite(levelGain(0.0f)));
    EXPECT_GT(levelGain(0.002f), levelGain(0.004f));
}

// Beatless signals at every level: exact silence, dither of one 16-bit step (itself at -90 dBFS
// and lifted as high as it will go), pink and white noise, a held chord, a slow swell of noise.
std::vector<float> beatless(const std::string& kind) {
    const size_t frames = size_t(kRate) * 30;
    std::vector<float> out(frames * 2, 0.0f);
    uint32_t state = 4242;
    auto uniform = [&] {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state) / 4294967296.0 - 0.5;
    };
    double b0 = 0.0, b1 = 0.0, b2 = 0.0;
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        double v = 0.0;
        if (kind == "lsb") {
            const double u = uniform();
            v = (u < -1.0 / 6 ? -1.0 : u > 1.0 / 6 ? 1.0 : 0.0) / 32768.0;
        } else if (kind == "white") {
            v = 2.0 * uniform();
        } else if (kind == "pink") {
            const double w = uniform();
            b0 = 0.99765 * b0 + w * 0.0990460;
            b1 = 0.96300 * b1 + w * 0.2965164;
            b2 = 0.57000 * b2 + w * 1.0526913;
            v = 0.3 * (b0 + b1 + b2 + w * 0.1848);
        } else if (kind == "chord") {
            for (double hz : {220.0, 261.63, 329.63}) v += 0.1 * std::sin(2.0 * M_PI * hz * t);
        } else if (kind == "swell") {
            v = uniform() * (0.5 + 0.5 * std::sin(2.0 * M_PI * t / 7.0));
        }
        out[2 * i] = out[2 * i + 1] = static_cast<float>(v);
    }
    return out;
}

TEST(LevelInvariance, BeatlessSignalsHaveNoTempoAtAnyLevel) {
    for (const char* kind : {"silence", "lsb", "pink", "white", "chord", "swell"}) {
        const std::vector<float> raw = beatless(kind);
        for (double db : kLevelsDb) {
            SCOPED_TRACE(std::string(kind) + " at " + std::to_string(db) + " dB");
            // The dither stays at its own level as well: a whole track of it.
            const std::vector<float> s = std::string(kind) == "lsb" && db == 0.0 ? raw : atPeak(raw, db);
            const BeatInfo info = detect(s);
            EXPECT_EQ(info.bpm, 0.0);
            EXPECT_EQ(info.firstBeat, 0.0);
            EXPECT_EQ(info.confidence, 0.0f);
        }
    }
}

} // namespace
} // namespace zol
