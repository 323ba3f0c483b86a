// The auto-set's generation over a synthetic library: pool, profile order, first track, greedy
// choice with its penalties and ties, energy, targets and the set's name. No drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "mixlab/auto_set.h"
#include "mixlab/lab_state.h"
#include "mixlab/transition_rating.h"

namespace zol {
namespace {

constexpr int32_t Am = 21;

struct Lib {
    std::vector<LibraryTrack> tracks;
    LibraryTrack& add(const std::wstring& path, double bpm, int32_t key = Am, const std::string& genre = "House",
                      const std::string& artist = "", int32_t rating = 0) {
        LibraryTrack t;
        t.path = path;
        t.title = std::string(path.begin(), path.end());
        t.bpm = bpm;
        t.key = key;
        t.genre = genre;
        t.artist = artist;
        t.rating = rating;
        t.duration = 300;
        tracks.push_back(t);
        return tracks.back();
    }
};

TEST(AutoSet, EnergyOfATrack) {
    LibraryTrack t;
    t.rating = 4;
    EXPECT_DOUBLE_EQ(trackEnergy(t), 8.0);
    t.rating = 6;  // more stars than the scale holds still tops out at 10
    EXPECT_DOUBLE_EQ(trackEnergy(t), 10.0);
    t.rating = 0;
    t.bpm = 128;
    EXPECT_NEAR(trackEnergy(t), 6.86, 1e-9);
    t.bpm = 60;
    EXPECT_DOUBLE_EQ(trackEnergy(t), 2.0);
    t.bpm = 200;
    EXPECT_DOUBLE_EQ(trackEnergy(t), 9.5);
    t.bpm = 0;
    EXPECT_DOUBLE_EQ(trackEnergy(t), 6.42);
}

TEST(AutoSet, TargetsInSinglePrecision) {
    EXPECT_EQ(energyTarget(WarmUp, 1.0f / 14.0f), 4.5f + 4.8f * (1.0f / 14.0f));
    EXPECT_EQ(energyTarget(Closing, 1.0f), 8.8f - 4.3f);
    EXPECT_EQ(energyTarget(PeakTime, 0.5f), 8.0f + 1.5f * std::sin(3.14159f * 0.5f));
    EXPECT_EQ(energyTarget(RollerCoaster, 0.2f), 6.5f + 2.5f * std::sin(2.5f * 3.14159f * 0.2f));
    EXPECT_EQ(energyTarget(Free, 0.3f), 0.0f);
}

TEST(AutoSet, WarmUpStartsSlowestAndFollowsTheSecondTarget) {
    Lib lib;
    lib.add(L"/m/fast.wav", 126);
    // Both follow-ups get the tempo-ramp bonus; energy 6 (3 stars) is further from the second
    // target 4.5 + 4.8/14 ≈ 4.84 than energy 4 (2 stars), so the later track wins.
    lib.add(L"/m/e6.wav", 121, Am, "House", "", 3);
    lib.add(L"/m/slow.wav", 120);
    lib.add(L"/m/e4.wav", 121, Am, "House", "", 2);
    const AutoSetResult r = generateAutoSet(lib.tracks, kAllStyles, WarmUp, 15, L"");
    ASSERT_TRUE(r.generated);
    ASSERT_EQ(r.paths.size(), 4u);
    EXPECT_EQ(r.paths[0], L"/m/slow.wav");
    EXPECT_EQ(r.paths[1], L"/m/e4.wav");
    EXPECT_EQ(r.name, "Set Armónico");
}

TEST(AutoSet, FreeStartsFromTheReferenceOnlyWhenItIsInThePool) {
    Lib lib;
    lib.add(L"/m/a.wav", 124, Am, "Techno");
    lib.add(L"/m/b.wav", 124, Am, "House");
    lib.add(L"/m/c.wav", 124, Am, "Techno");
    EXPECT_EQ(generateAutoSet(lib.tracks, "Techno", Free, 6, L"/m/c.wav").paths.front(), L"/m/c.wav");
    // The reference is a House track: the Techno set starts from its first pool track.
    const AutoSetResult r = generateAutoSet(lib.tracks, "techno", Free, 6, L"/m/b.wav");
    EXPECT_EQ(r.paths, (std::vector<std::wstring>{L"/m/a.wav", L"/m/c.wav"}));
    EXPECT_EQ(r.name, "Set techno");
}

TEST(AutoSet, EqualScoresKeepTheEarlierTrackAndTheArtistPenaltyIsExact) {
    Lib lib;
    lib.add(L"/m/start.wav", 124, Am, "House", "Ana");
    lib.add(L"/m/same.wav", 124, Am, "House", "Ana");     // −22 after "Ana"
    lib.add(L"/m/lower.wav", 124, Am, "House", "ana");    // case differs: no penalty
    lib.add(L"/m/accent.wav", 124, Am, "House", "Aná");   // accent differs: no penalty
    const AutoSetResult r = generateAutoSet(lib.tracks, kAllStyles, Free, 6, L"");
    // After "Ana": "lower" and "accent" tie and the earlier wins; after "ana" nothing is penalised
    // and "same" comes before "accent".
    EXPECT_EQ(r.paths, (std::vector<std::wstring>{L"/m/start.wav", L"/m/lower.wav", L"/m/same.wav", L"/m/accent.wav"}));
}

TEST(AutoSet, PoolRulesAndLength) {
    Lib lib;
    lib.add(L"/m/notempo.wav", 0);
    lib.add(L"/m/missing.wav", 124).missing = true;
    for (int i = 0; i < 10; ++i) lib.add(L"/m/t" + std::to_wstring(i) + L".wav", 120 + i);
    AutoSetResult r = generateAutoSet(lib.tracks, kAllStyles, Closing, 6, L"");
    ASSERT_EQ(r.paths.size(), 6u);
    EXPECT_EQ(r.paths.front(), L"/m/t9.wav");  // Closing starts from the fastest
    for (const std::wstring& p : r.paths) EXPECT_TRUE(p != L"/m/notempo.wav" && p != L"/m/missing.wav");
    // Fewer usable tracks than asked for: all of them.
    EXPECT_EQ(generateAutoSet(lib.tracks, kAllStyles, PeakTime, 40, L"").paths.size(), 10u);
    // No track of the style has a tempo: nothing is generated.
    lib.tracks[0].genre = "Ambient";
    r = generateAutoSet(lib.tracks, "Ambient", Free, 6, L"");
    EXPECT_FALSE(r.generated);
    EXPECT_TRUE(r.paths.empty());
}

TEST(AutoSet, NameIsCutOnACharacterBoundary) {
    EXPECT_EQ(autoSetName(kAllStyles), "Set Armónico");
    EXPECT_EQ(autoSetName("Deep House"), "Set Deep House");
    // "Set " + 61 × "ñ" is 126 bytes; one more two-byte character would end at byte 128.
    std::string style;
    for (int i = 0; i < 70; ++i) style += "ñ";
    const std::string name = autoSetName(style);
    EXPECT_LE(name.size(), 127u);
    EXPECT_EQ(name.size(), 126u);
    EXPECT_EQ(name.substr(name.size() - 2), "ñ");
}

TEST(AutoSet, SpreadOverFramesGivesTheSameSet) {
    Lib lib;
    for (int i = 0; i < 50; ++i)
        lib.add(L"/m/s" + std::to_wstring(i) + L".wav", 116 + (i * 5) % 17, (i * 7) % 24, i % 2 ? "House" : "Techno",
                "A" + std::to_string(i % 4), i % 5);
    for (int32_t profile : {Free, WarmUp, PeakTime, RollerCoaster, Closing}) {
        const AutoSetResult whole = generateAutoSet(lib.tracks, kAllStyles, profile, 30, L"");
        for (size_t budget : {size_t(1), size_t(7), size_t(49), size_t(1000)}) {
            AutoSetJob job;
            ASSERT_TRUE(job.begin(lib.tracks, kAllStyles, profile, 30, L""));
            lib.tracks[0].title = "cambia entre pasos";  // the job keeps what it took at the start
            int steps = 0;
            while (!job.step(budget)) ++steps;
            if (budget == 1) EXPECT_GT(steps, 100);
            const AutoSetResult r = job.take();
            EXPECT_TRUE(r.generated);
            EXPECT_EQ(r.paths, whole.paths) << profile << " " << budget;
            EXPECT_EQ(r.name, whole.name);
        }
    }
}

TEST(AutoSet, GreedyChoiceMatchesTheRatingOfEveryStep) {
    // A larger library: every chosen follow-up has the highest score among what was left.
    Lib lib;
    const int32_t keys[] = {21, 16, 0, 7, 9, 2, 14, 19};
    for (int i = 0; i < 60; ++i)
        lib.add(L"/m/g" + std::to_wstring(i) + L".wav", 118 + (i * 7) % 15, keys[i % 8], i % 3 ? "House" : "Techno",
                "Art" + std::to_string(i % 5), i % 6);
    const AutoSetResult r = generateAutoSet(lib.tracks, kAllStyles, RollerCoaster, 20, L"");
    ASSERT_EQ(r.paths.size(), 20u);
    auto find = [&](const std::wstring& p) -> const LibraryTrack& {
        for (const LibraryTrack& t : lib.tracks)
            if (t.path == p) return t;
        throw std::runtime_error("missing");
    };
    for (size_t n = 1; n < r.paths.size(); ++n) {
        const LibraryTrack& last = find(r.paths[n - 1]);
        const double target = energyTarget(RollerCoaster, float(n) / 19.0f);
        auto score = [&](const LibraryTrack& c) {
            int32_t ks;
            std::string rel;
            double d, pp;
            double s = rateTransition(last, c, true, ks, rel, d, pp);
            if (!last.artist.empty() && last.artist == c.artist) s -= 22;
            return s - 5.5 * std::fabs(trackEnergy(c) - target);
        };
        const double chosen = score(find(r.paths[n]));
        for (const LibraryTrack& c : lib.tracks) {
            if (std::find(r.paths.begin(), r.paths.begin() + std::ptrdiff_t(n + 1), c.path) != r.paths.begin() + std::ptrdiff_t(n + 1))
                continue;
            EXPECT_LE(score(c), chosen);
        }
    }
}

} // namespace
} // namespace zol
