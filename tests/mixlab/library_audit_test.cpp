// The library audit over a synthetic library: duplicate pairs by folded artist and title, and
// the health diagnoses in their order.
#include <gtest/gtest.h>

#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "mixlab/lab_state.h"
#include "mixlab/library_audit.h"

namespace zol {
namespace {

// The defaults give a track that passes every health check, so a test that sets only path, artist
// and title gets no warnings, and each health case changes just what it needs.
LibraryTrack song(const std::wstring& path, const std::string& artist, const std::string& title, double bpm = 124,
                  int32_t key = 5, double duration = 200) {
    LibraryTrack t;
    t.path = path;
    t.artist = artist;
    t.title = title;
    t.bpm = bpm;
    t.key = key;
    t.duration = duration;
    return t;
}

class LibraryAuditTest : public ::testing::Test {
protected:
    // The audit writes its results to the global mixLab, so each test starts from a fresh state
    // and sees no lists left by another.
    void SetUp() override { mixLab = initMixLabState(); }
};

TEST_F(LibraryAuditTest, DuplicatePairsByFoldedArtistAndTitle) {
    std::vector<LibraryTrack> lib = {
        song(L"/m/1.mp3", "Ana", "Canción"),
        song(L"/m/2.mp3", "ANA", "CANCION"),  // accents and case differ: a pair with 1
        song(L"/m/3.mp3", "Ana", "cancion"),  // third copy: a second pair, A is still 1
        song(L"/m/4.mp3", "", ""),            // folds to one blank: never paired
        song(L"/m/5.mp3", "", ""),
        song(L"/m/6.mp3", "AB", ""),          // "ab " is 3 bytes
        song(L"/m/7.mp3", "ab", ""),
        song(L"/m/8.mp3", "Abc", ""),         // "abc " is 4 bytes: still too short
        song(L"/m/9.mp3", "abc", ""),
    };
    // A one-second difference does not stop the pair, and it lets the checks below tell durationA
    // from durationB.
    lib[1].duration = 201;
    // Same text as track 1, so it would make a third pair if missing files were not left out.
    LibraryTrack gone = song(L"/m/10.mp3", "Ana", "Canción");
    gone.missing = true;
    lib.push_back(gone);
    auditLibrary(lib);
    ASSERT_EQ(mixLab.duplicates.size(), 2u);
    EXPECT_EQ(mixLab.duplicates[0].pathA, L"/m/1.mp3");
    EXPECT_EQ(mixLab.duplicates[0].pathB, L"/m/2.mp3");
    // The title and artist shown for a pair come from its second track, with their original case
    // and not the folded form.
    EXPECT_EQ(mixLab.duplicates[0].title, "CANCION");
    EXPECT_EQ(mixLab.duplicates[0].artist, "ANA");
    EXPECT_EQ(mixLab.duplicates[0].durationA, 200);
    EXPECT_EQ(mixLab.duplicates[0].durationB, 201);
    EXPECT_EQ(mixLab.duplicates[1].pathA, L"/m/1.mp3");
    EXPECT_EQ(mixLab.duplicates[1].pathB, L"/m/3.mp3");
    EXPECT_TRUE(mixLab.warnings.empty());
    EXPECT_TRUE(mixLab.auditDone);
}

TEST_F(LibraryAuditTest, TheSamePathTwiceIsNoPair) {
    // The folded text matches and is long enough to pair, so only the equal paths keep these two
    // apart.
    auditLibrary({song(L"/m/1.mp3", "Ana", "Tema uno"), song(L"/m/1.mp3", "Ana", "Tema uno")});
    EXPECT_TRUE(mixLab.duplicates.empty());
}

TEST_F(LibraryAuditTest, DuplicateListStopsAt200ButHealthGoesOn) {
    std::vector<LibraryTrack> lib;
    // 260 equal tracks offer 259 pairs with the first one, more than the list takes.
    for (int i = 0; i < 260; ++i) {
        LibraryTrack t = song(L"/m/" + std::to_wstring(i) + L".mp3", "Mismo", "Tema", 124, 5, 200);
        // Track 250 comes after the pair that fills the list, so its warning appears only if the
        // health checks run on past the cap.
        if (i == 250) t.key = -1;
        lib.push_back(t);
    }
    auditLibrary(lib);
    EXPECT_EQ(mixLab.duplicates.size(), kAuditDuplicateCap);
    // Copies are paired with the first track of their group, not with the one just before them.
    for (const auto& d : mixLab.duplicates) EXPECT_EQ(d.pathA, L"/m/0.mp3");
    ASSERT_EQ(mixLab.warnings.size(), 1u);
    EXPECT_EQ(mixLab.warnings[0].path, L"/m/250.mp3");
}

TEST_F(LibraryAuditTest, HealthKindsInTheirOrder) {
    struct Case {
        double bpm, duration;
        int32_t key;
        int32_t kind;  // -1 none
    };
    // Each track gets at most one warning, and the first matching diagnosis wins: low tempo, high
    // tempo, short length, then missing tempo or key. The first row fits three of them and is
    // reported as kind 1. A tempo of 0 does not count as low, which is why rows three and four get
    // kinds 3 and 0.
    const Case cases[] = {
        {60, 30, -1, 1},    // low tempo wins over short and over no key
        {200, 30, 5, 2},    // reported once, as kind 2
        {0, 30, 5, 3},      // short clip without tempo
        {0, 180, 5, 0},     // no tempo
        {124, 180, -1, 0},  // no key
        {68, 180, 5, -1},   // limits are not warnings
        {185, 180, 5, -1},
        {124, 45, 5, -1},
        {std::numeric_limits<double>::quiet_NaN(), 180, 5, 0},  // a NaN tempo is no tempo
    };
    std::vector<LibraryTrack> lib;
    for (size_t i = 0; i < std::size(cases); ++i)
        lib.push_back(song(L"/m/" + std::to_wstring(i), "A" + std::to_string(i), "Tema", cases[i].bpm, cases[i].key,
                           cases[i].duration));
    // Without tempo or key and only 10 s long, this track would be flagged if it were not missing.
    LibraryTrack gone = song(L"/m/gone", "Nadie", "Tema", 0, -1, 10);
    gone.missing = true;
    lib.push_back(gone);
    auditLibrary(lib);
    std::vector<std::wstring> flagged;
    for (const AuditWarning& w : mixLab.warnings) flagged.push_back(w.path);
    size_t next = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        // A healthy case leaves next where it is, so a warning wrongly raised for it would show up
        // as a path mismatch at the next flagged case.
        if (cases[i].kind < 0) continue;
        ASSERT_LT(next, mixLab.warnings.size());
        const AuditWarning& w = mixLab.warnings[next++];
        EXPECT_EQ(w.path, L"/m/" + std::to_wstring(i));
        EXPECT_EQ(w.kind, cases[i].kind) << i;
        EXPECT_EQ(w.title, "Tema");
    }
    // Six of the nine cases are flagged, and nothing may follow them, the missing track included.
    EXPECT_EQ(next, mixLab.warnings.size());
    // The first four cases are all flagged, so warnings 0 to 3 line up with them and show one text
    // of each kind.
    EXPECT_EQ(mixLab.warnings[0].problem, "BPM bajo (<68): ¿mitad de tempo (×2)?");
    EXPECT_EQ(mixLab.warnings[1].problem, "BPM muy alto (>185): ¿doble tempo (÷2)?");
    EXPECT_EQ(mixLab.warnings[2].problem, "Pista muy corta (<45 s: jingle/efecto)");
    EXPECT_EQ(mixLab.warnings[3].problem, "Sin BPM o sin tonalidad analizada");
    EXPECT_EQ(mixLab.warnings[1].bpm, 200);
    EXPECT_EQ(mixLab.warnings[1].duration, 30);
}

TEST_F(LibraryAuditTest, EmptyLibraryReplacesOldLists) {
    // Stale entries are put in first, because the audit has to replace the lists and not append to
    // them.
    mixLab.duplicates.resize(3);
    mixLab.warnings.resize(2);
    auditLibrary({});
    EXPECT_TRUE(mixLab.duplicates.empty());
    EXPECT_TRUE(mixLab.warnings.empty());
    // An audit of nothing still counts as done.
    EXPECT_TRUE(mixLab.auditDone);
}

} // namespace
} // namespace zol
