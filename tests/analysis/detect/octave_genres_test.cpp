// Grooves of the styles whose tempo is easily read at half or double its value: hip-hop and trap
// with off-beat hats, drum & bass, half-time. Each is rendered across its style's tempos in
// the default range (70-180, where both octaves of most of them fit) and must read its own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/tempo_detect.h"
#include "tests/analysis/detect/music_gen.h"

namespace zol {
namespace {

using testgen::BassNote;
using testgen::Drum;
using testgen::GrooveHit;

struct Style {
    std::string name;
    std::vector<double> tempos;
    std::vector<GrooveHit> hits;
    std::vector<BassNote> bass;
};

std::vector<GrooveHit> hatsAt(std::initializer_list<double> beats, Drum drum, float level) {
    std::vector<GrooveHit> out;
    for (double b : beats) out.push_back({b, drum, level});
    return out;
}

std::vector<GrooveHit> join(std::vector<GrooveHit> a, const std::vector<GrooveHit>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<Style> styles() {
    std::vector<Style> out;
    // Boom-bap: kicks on 1 and around 3, the snare on 2 and 4, hats only between the beats.
    out.push_back({"hip-hop, off-beat hats",
                   {72.0, 80.0, 87.0, 92.0, 95.0},
                   join({{0.0, Drum::Kick, 0.8f}, {1.5, Drum::Kick, 0.6f}, {2.5, Drum::Kick, 0.7f},
                         {1.0, Drum::Snare, 0.7f}, {3.0, Drum::Snare, 0.7f}},
                        hatsAt({0.5, 1.5, 2.5, 3.5}, Drum::ClosedHat, 0.6f)),
                   {{0.0, 1.0, 0}, {2.5, 1.0, 0}}});
    // The same with hats on every eighth, the off-beat ones open.
    out.push_back({"hip-hop, open off-beat hats",
                   {84.0, 87.0, 90.0},
                   join(join({{0.0, Drum::Kick, 0.8f}, {2.5, Drum::Kick, 0.7f}, {1.0, Drum::Snare, 0.7f},
                              {3.0, Drum::Snare, 0.7f}},
                             hatsAt({0.0, 1.0, 2.0, 3.0}, Drum::ClosedHat, 0.4f)),
                        hatsAt({0.5, 1.5, 2.5, 3.5}, Drum::OpenHat, 0.7f)),
                   {{0.0, 0.75, 0}, {0.75, 0.5, 7}, {2.5, 1.0, 0}}});
    // Kicks on every beat under off-beat hats and a backbeat, as in much of G-funk and trap soul.
    out.push_back({"hip-hop, kick on every beat",
                   {85.0, 87.0, 90.0},
                   join({{0.0, Drum::Kick, 0.8f}, {1.0, Drum::Kick, 0.6f}, {2.0, Drum::Kick, 0.7f},
                         {3.0, Drum::Kick, 0.6f}, {1.0, Drum::Snare, 0.6f}, {3.0, Drum::Snare, 0.6f}},
                        hatsAt({0.5, 1.5, 2.5, 3.5}, Drum::ClosedHat, 0.7f)),
                   {{0.0, 1.0, 0}, {2.0, 1.0, 0}}});
    // Trap: a long sub under kicks on 1, the a of 1 and the and of 3, the clap on 2 and 4,
    // hats on the sixteenths.
    out.push_back({"trap",
                   {70.0, 75.0, 78.0},
                   join({{0.0, Drum::Kick, 0.8f}, {0.75, Drum::Kick, 0.6f}, {2.5, Drum::Kick, 0.7f},
                         {1.0, Drum::Snare, 0.8f}, {3.0, Drum::Snare, 0.8f}},
                        hatsAt({0.0, 0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0, 2.25, 2.5, 2.75, 3.0,
                                3.25, 3.5, 3.75},
                               Drum::ClosedHat, 0.35f)),
                   {{0.0, 2.0, 0}, {2.5, 1.5, 0}}});
    // Drum & bass: the two-step, kick on 1 and the and of 3, snares on 2 and 4, eighth hats.
    out.push_back({"drum & bass",
                   {170.0, 172.0, 174.0, 175.0},
                   join({{0.0, Drum::Kick, 0.8f}, {2.5, Drum::Kick, 0.7f}, {1.0, Drum::Snare, 0.8f},
                         {3.0, Drum::Snare, 0.8f}, {1.75, Drum::Snare, 0.2f}},
                        hatsAt({0.0, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5}, Drum::ClosedHat, 0.4f)),
                   {{0.0, 1.5, 0}, {2.5, 1.5, 0}}});
    // Half-time: the snare and clap on 3 only, kicks on 1 and the and of 3, eighth hats.
    out.push_back({"half-time",
                   {136.0, 140.0, 145.0},
                   join({{0.0, Drum::Kick, 0.8f}, {2.5, Drum::Kick, 0.7f}, {2.0, Drum::Snare, 0.9f}},
                        hatsAt({0.0, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5}, Drum::ClosedHat, 0.4f)),
                   {{0.0, 2.0, 0}, {2.5, 1.5, 0}}});
    return out;
}

TEST(OctaveGenres, EachStyleReadsItsOwnTempo) {
    int wrong = 0, total = 0;
    for (const Style& style : styles()) {
        int i = 0;
        for (double bpm : style.tempos) {
            testgen::Groove g;
            g.bpm = bpm;
            g.seconds = 60.0;
            g.firstDownbeat = 0.13 + 0.29 * i;
            g.key = (5 + 7 * i) % 24;
            g.introBars = i % 2 == 0 ? 0 : 2;
            g.hits = style.hits;
            g.bass = style.bass;
            g.seed = 300u + static_cast<uint32_t>(bpm);
            const std::vector<float> s = testgen::renderGroove(g);
            const BeatInfo info = detectTempo(s.data(), s.size() / 2, g.sampleRate, 70.0, 180.0, nullptr);
            const bool ok = std::fabs(info.bpm - bpm) <= 0.05;
            std::printf("%-28s %6.1f -> %8.3f%s\n", style.name.c_str(), bpm, info.bpm,
                        ok ? "" : "  WRONG");
            EXPECT_NEAR(info.bpm, bpm, 0.05) << style.name;
            wrong += !ok;
            ++total;
            ++i;
        }
    }
    std::printf("octave cases: %d of %d wrong\n", wrong, total);
}

} // namespace
} // namespace zol
