// The lab's key score, transition affinity, transition points, section markers and the two
// candidate orders, on plain library records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "analysis/key_notation.h"
#include "mixlab/candidate_order.h"
#include "mixlab/lab_state.h"
#include "mixlab/transition_rating.h"

namespace zol {
namespace {

// Major keys by semitone from C; minor keys 12 + semitone.
constexpr int32_t C = 0, Db = 1, D = 2, Eb = 3, E = 4, Fs = 6, G = 7, Bb = 10, B = 11;
constexpr int32_t Am = 21, Dm = 14, Em = 16;

LibraryTrack track(int32_t key, double bpm, const std::string& genre = "") {
    LibraryTrack t;
    t.key = key;
    t.bpm = bpm;
    t.genre = genre;
    return t;
}

TEST(KeyRelationScore, TableOfSteps) {
    struct Case {
        int32_t a, b, score;
        const char* label;
    };
    const Case cases[] = {
        {5, 24, 50, "Sin tonalidad"},
        {-1, 3, 50, "Sin tonalidad"},
        {C, C, 100, "Misma clave (=)"},
        {C, G, 92, "Vecina dominante (+1)"},
        {G, C, 92, "Vecina subdominante (-1)"},
        {C, D, 72, "Subida de energía (+2)"},
        {C, Bb, 62, "Bajada (-2)"},
        {C, Db, 68, "Subida semitono (+7)"},
        {C, B, 52, "Bajada semitono (-7)"},
        {C, Eb, 15, "Choque armónico"},
        {C, Fs, 15, "Choque armónico"},
        {Am, C, 88, "Relativa Mayor/Menor"},
        {C, Am, 88, "Relativa Mayor/Menor"},
        {Am, G, 70, "Cambio diagonal"},
        {C, Dm, 70, "Cambio diagonal"},
        {C, Em, 15, "Choque armónico"},
    };
    for (const Case& c : cases) {
        const KeyRelationScore r = rateKeyRelation(c.a, c.b);
        EXPECT_EQ(r.score, c.score) << c.a << " -> " << c.b;
        EXPECT_EQ(r.label, c.label) << c.a << " -> " << c.b;
    }
}

struct Rated {
    int32_t affinity, keyScore;
    std::string relation;
    double diff, pitch;
};

Rated rate(const LibraryTrack& a, const LibraryTrack& b, bool halfDouble = true) {
    Rated r{};
    r.relation = "old";
    r.affinity = rateTransition(a, b, halfDouble, r.keyScore, r.relation, r.diff, r.pitch);
    return r;
}

TEST(TransitionRating, NeighbourKeysCloseTempoSameStyleFolded) {
    const Rated r = rate(track(Am, 128, "Tech House"), track(Em, 125, "tech house"));
    EXPECT_EQ(r.keyScore, 92);
    EXPECT_EQ(r.relation, "Vecina dominante (+1)");
    EXPECT_DOUBLE_EQ(r.diff, 2.34375);
    EXPECT_NEAR(r.pitch, 2.4, 1e-9);
    EXPECT_EQ(r.affinity, 87);
}

TEST(TransitionRating, HalfTempoCountsDoubleOnlyWhenAllowed) {
    const LibraryTrack a = track(C, 128, "House"), b = track(C, 64, "House");
    const Rated with = rate(a, b, true);
    EXPECT_DOUBLE_EQ(with.diff, 0.0);
    EXPECT_DOUBLE_EQ(with.pitch, 0.0);
    EXPECT_EQ(with.affinity, 97);  // 65 + 25 - 3 + 10
    const Rated without = rate(a, b, false);
    EXPECT_DOUBLE_EQ(without.diff, 50.0);
    EXPECT_DOUBLE_EQ(without.pitch, 100.0);
    EXPECT_EQ(without.affinity, 75);
}

TEST(TransitionRating, TempoFactorPicksTheNearestCounting) {
    // 90 after 120: straight (25 %) is nearer than double (50 %) or half (62.5 %).
    Rated r = rate(track(C, 120), track(C, 90));
    EXPECT_NEAR(r.diff, 25.0, 1e-9);
    EXPECT_NEAR(r.pitch, 100.0 * (120.0 / 90.0 - 1.0), 1e-9);
    EXPECT_EQ(r.affinity, 70);  // 65 + 0 tempo points at 25 % + 5; no -3 counted straight
    // 58 after 120: counted double (116).
    r = rate(track(C, 120), track(C, 58));
    EXPECT_NEAR(r.diff, 100.0 * (116.0 / 120.0 - 1.0) * -1.0, 1e-9);
    EXPECT_NEAR(r.pitch, 100.0 * (120.0 / 116.0 - 1.0), 1e-9);
    // 240 after 120: counted half, exact, minus 3.
    r = rate(track(C, 120, "x"), track(C, 240, "x"));
    EXPECT_DOUBLE_EQ(r.diff, 0.0);
    EXPECT_DOUBLE_EQ(r.pitch, 0.0);
    EXPECT_EQ(r.affinity, 97);
    // Far from every counting the points are 0 and the -3 still applies: 65 + 0 - 3 + 5 = 67.
    r = rate(track(C, 100), track(C, 260));
    EXPECT_GT(r.diff, 8.0);
    EXPECT_EQ(r.affinity, 67);
}

TEST(TransitionRating, MissingTemposKeysAndStyles) {
    LibraryTrack a = track(C, 0, "Techno"), b = track(C, 0, "TECHNO");
    a.tagBpm = 124;
    b.tagBpm = 126;
    Rated r = rate(a, b);
    EXPECT_NEAR(r.diff, 100.0 * (126.0 / 124.0 - 1.0), 1e-9);  // ≈ 1.61 %
    EXPECT_NEAR(r.diff, 1.61, 0.01);
    EXPECT_EQ(r.affinity, 95);
    // B without any tempo and without a style.
    r = rate(track(C, 128, "Techno"), track(C, 0));
    EXPECT_EQ(r.diff, 0.0);
    EXPECT_EQ(r.pitch, 0.0);
    EXPECT_EQ(r.affinity, 82);  // 65 + 12 + 5
    // A without a key, no tempos, no styles: 49.5 rounds to 50.
    r = rate(track(-1, 0), track(C, 0));
    EXPECT_EQ(r.keyScore, 50);
    EXPECT_EQ(r.relation, "Sin tonalidad");
    EXPECT_EQ(r.affinity, 50);
    // Different styles give 4; styles that fold to the same empty text count as equal.
    EXPECT_EQ(rate(track(C, 0, "House"), track(C, 0, "Techno")).affinity, 81);  // 77 + 4
    EXPECT_EQ(rate(track(C, 0, "\xCC\x81"), track(C, 0, "\xCC\x80")).affinity, 87);
}

TEST(TransitionRating, NonFiniteTemposCountAsNoTempo) {
    const double values[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()};
    for (double v : values) {
        LibraryTrack a = track(C, v), b = track(C, 128);
        a.tagBpm = v;
        const Rated r = rate(a, b);
        EXPECT_EQ(r.diff, 0.0);
        EXPECT_EQ(r.pitch, 0.0);
        EXPECT_EQ(r.affinity, 82);
        EXPECT_TRUE(std::isfinite(r.diff) && std::isfinite(r.pitch));
    }
}

TEST(TransitionPoints, ExitFromHotCuesByNumberAndEntryFromTheGrid) {
    LibraryTrack a = track(C, 128);
    a.duration = 300;
    a.hotCues = {10, 100, 200, 250, -1, -1, -1, -1};
    LibraryTrack b = track(C, 128);
    b.anchor = 0.4;
    suggestTransitionPoints(a, b, 16);
    EXPECT_DOUBLE_EQ(mixLab.exitSec, 250.0);  // window 150 .. 291.5
    EXPECT_DOUBLE_EQ(mixLab.entrySec, 0.4);
    a.hotCues[6] = 160;  // hot cue 7 wins over the later hot cue 3 and 4
    a.hotCues[3] = 295;
    suggestTransitionPoints(a, b, 16);
    EXPECT_DOUBLE_EQ(mixLab.exitSec, 160.0);
    a.hotCues = {-1, -1, -1, -1, -1, -1, -1, -1};
    b.hotCues[0] = 12;
    suggestTransitionPoints(a, b, 16);
    EXPECT_DOUBLE_EQ(mixLab.exitSec, 285.0);  // 300 - 7.5 - 7.5
    EXPECT_DOUBLE_EQ(mixLab.entrySec, 12.0);

    LibraryTrack shortA = track(C, 0);
    shortA.duration = 20;
    LibraryTrack late = track(C, 0);
    late.anchor = -2;
    late.hotCues[0] = 50;  // not below 45 s
    suggestTransitionPoints(shortA, late, 32);
    EXPECT_NEAR(mixLab.exitSec, 217.14, 0.01);
    EXPECT_DOUBLE_EQ(mixLab.entrySec, 0.0);
}

TEST(SectionMarkers, EightMarkersOnTheBarGrid) {
    LibraryTrack t = track(C, 125);
    t.duration = 300;
    t.anchor = 0.2;
    ASSERT_TRUE(defaultSectionMarkers(t));
    const double want[8] = {11.72, 42.44, 78.92, 119.24, 161.48, 203.72, 234.44, 263.24};
    const char* names[8] = {"Intro", "Subida", "Drop 1", "Break", "Drop 2", "Sección", "Drop 3", "Outro"};
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(t.hotCues[size_t(i)], want[i], 1e-9) << i;
        EXPECT_EQ(t.cueNames[size_t(i)], names[i]);
    }
    EXPECT_NEAR(t.cue, 11.72, 1e-9);  // cue was unset

    LibraryTrack four = track(C, 125);
    four.duration = 300;
    four.hotCues = {1, 2, 3, 4, -1, -1, -1, -1};
    four.cue = 7;
    const LibraryTrack before = four;
    EXPECT_FALSE(defaultSectionMarkers(four));
    EXPECT_EQ(four.hotCues, before.hotCues);
    EXPECT_EQ(four.cueNames, before.cueNames);
    EXPECT_EQ(four.cue, 7);

    // Without a tempo, anchored late: targets before the anchor snap to it.
    LibraryTrack late = track(C, 0);
    late.duration = 60;
    late.anchor = 50;
    late.cue = 3;
    late.hotCues[0] = 1;  // fewer than four set: all eight replaced
    ASSERT_TRUE(defaultSectionMarkers(late));
    EXPECT_DOUBLE_EQ(late.hotCues[0], 50.0);
    EXPECT_NEAR(late.hotCues[7], 51.905, 0.001);
    EXPECT_EQ(late.cue, 3);  // a set cue stays

    // A 5 s clip: laid over 240 s and capped at 239.5 s.
    LibraryTrack clip = track(C, 0);
    clip.duration = 5;
    ASSERT_TRUE(defaultSectionMarkers(clip));
    EXPECT_NEAR(clip.hotCues[7], 211.43, 0.01);
    for (double c : clip.hotCues) EXPECT_LE(c, 239.5);
    LibraryTrack clipHighTempo = track(C, 0);
    clipHighTempo.duration = 5;
    clipHighTempo.anchor = 250.0;  // every marker would fall past the cap
    ASSERT_TRUE(defaultSectionMarkers(clipHighTempo));
    EXPECT_DOUBLE_EQ(clipHighTempo.hotCues[7], 239.5);
}

MixCandidate row(const std::wstring& path, int32_t score, double diff) {
    MixCandidate c;
    c.path = path;
    c.score = score;
    c.bpmDiffPct = diff;
    return c;
}

TEST(CandidateOrder, PinnedFirstThenScoreThenTempoGap) {
    auto sorted = [](std::vector<MixCandidate> rows, const std::wstring& a, const std::wstring& b) {
        std::sort(rows.begin(), rows.end(),
                  [&](const MixCandidate& x, const MixCandidate& y) { return candidateLess(a, b, x, y); });
        std::vector<std::wstring> out;
        for (const auto& r : rows) out.push_back(r.path);
        return out;
    };
    const std::vector<MixCandidate> rows = {row(L"/m/80", 80, 1), row(L"/m/deck", 40, 0), row(L"/m/90", 90, 2)};
    EXPECT_EQ(sorted(rows, L"/m/deck", L""), (std::vector<std::wstring>{L"/m/deck", L"/m/90", L"/m/80"}));
    EXPECT_EQ(sorted(rows, L"", L"/m/deck"), (std::vector<std::wstring>{L"/m/deck", L"/m/90", L"/m/80"}));
    // Letter case matters; empty decks never pin (not even an empty path).
    EXPECT_EQ(sorted(rows, L"/M/DECK", L""), (std::vector<std::wstring>{L"/m/90", L"/m/80", L"/m/deck"}));
    const std::vector<MixCandidate> ties = {row(L"", 70, 0), row(L"/m/a", 85, 1.5), row(L"/m/b", 85, 0.4)};
    EXPECT_EQ(sorted(ties, L"", L""), (std::vector<std::wstring>{L"/m/b", L"/m/a", L""}));
    // Two pinned rows order between themselves by score.
    const std::vector<MixCandidate> two = {row(L"/m/x", 99, 0), row(L"/m/a", 10, 0), row(L"/m/b", 20, 0)};
    EXPECT_EQ(sorted(two, L"/m/a", L"/m/b"), (std::vector<std::wstring>{L"/m/b", L"/m/a", L"/m/x"}));
}

TEST(CandidateOrder, TempoSortsOfThePool) {
    std::vector<LibraryTrack> pool = {track(C, 128), track(C, 0), track(C, 122), track(C, 140)};
    std::vector<const LibraryTrack*> ptrs;
    for (const auto& t : pool) ptrs.push_back(&t);
    auto tempos = [&] {
        std::vector<double> out;
        for (const auto* t : ptrs) out.push_back(t->bpm);
        return out;
    };
    sortByBpmAscending(ptrs.data(), ptrs.data() + ptrs.size());
    EXPECT_EQ(tempos(), (std::vector<double>{0, 122, 128, 140}));
    sortByBpmDescending(ptrs.data(), ptrs.data() + ptrs.size());
    EXPECT_EQ(tempos(), (std::vector<double>{140, 128, 122, 0}));
}

} // namespace
} // namespace zol
