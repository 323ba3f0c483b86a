/*
 * Checks the musical key through the App: the key a deck sounds in, how a key learnt by the
 * library reaches loaded decks, keys set by hand, and the key filter's status text. The library
 * record and the deck's copy of the analysis are separate, and most tests change one and look at
 * the other. App::update() carries key changes across in its one-second step, while setManualKey()
 * writes both at once.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>

#include "analysis/key_notation.h"
#include "library/library.h"
#include "tests/decks/deck_test_app.h"

namespace zol {
namespace {

using decktest::DeckAppTest;

// Major keys are 0 to 11 and minor keys 12 to 23, counted in semitones from C, so Am is 12 + 9 =
// 21. -1 stands for no key.
constexpr int32_t C = 0, Db = 1, B = 11, Cm = 12, Gm = 19, Am = 21, Bm = 23;

class KeyViewsTest : public DeckAppTest {
protected:
    // A library record with a full analysis, as the library holds it after an analysis.
    void addToLibrary(const std::wstring& path, int32_t key, bool keyAnalyzed, int32_t source = 1) {
        // Held from building the record to marking the change. The mutex is recursive, so a
        // library call that locks it again on this thread does not deadlock.
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        LibraryTrack t;
        t.path = path;
        t.title = "Tema";
        t.fileName = "tema.wav";
        t.bpm = 126.5;
        t.anchor = 0.25;
        t.analyzed = true;
        t.analysisVersion = 6;
        t.duration = 200.0;
        t.cue = 1.5;
        // -1 marks an empty slot. The filled slots are uneven on purpose of the later checks:
        // values at indices 1 and 7 show whether positions survive a save.
        t.hotCues = {2.0, 10.5, -1, -1, -1, -1, -1, 180.0};
        t.key = key;
        t.keyAnalyzed = keyAnalyzed;
        t.keySource = source;
        t.refreshSearchText();
        app->library.upsertTrack(std::move(t));
        app->library.markChanged();
    }
    void secondStep(int seconds) {
        // Sets the offset outright instead of adding to it, so a second step in one test needs a
        // larger number. It lets the timed work fall due without sleeping.
        app->clockShiftForTest = std::chrono::seconds(seconds);
        app->update();
    }
    void setControls(int deck, float pitch, bool keyLock, float shift) {
        app->setDeckPitch(deck, pitch);
        // Written straight into the engine's atomics, whereas pitch goes through the App's setter.
        app->engine.controls[size_t(deck)].keyLock.store(keyLock);
        app->engine.controls[size_t(deck)].keyShift.store(shift);
    }
};

TEST_F(KeyViewsTest, DeckKeyIsTheKeyTheDeckSoundsIn) {
    // Without key lock the rows follow 12 * log2(1 + pitch), rounded: 0.06 is about 1.01, so C
    // becomes Db; 0.029 is about 0.49 and stays C; -0.03 is about -0.53 and gives B. With lock,
    // pitch drops out and the shift counts, halves rounding away from zero. Moves wrap within
    // major or minor: Bm up one is Cm. At -0.8 the plain formula would give about -28 semitones,
    // yet the key must stay put.
    struct Case {
        int32_t key;
        float pitch;
        bool lock;
        float shift;
        int32_t expected;
    } cases[] = {
        {C, 0.06f, false, 0, Db},   {C, 0.029f, false, 0, C},  {C, -0.03f, false, 0, B},
        {C, 0.06f, true, -0.5f, B}, {C, -0.2f, true, 0.5f, Db}, {Am, 0.0f, true, -2, Gm},
        {Cm, 0.0f, true, -1, Bm},   {Bm, 0.0f, true, 1, Cm},    {C, -0.5f, false, 0, C},
        {C, -0.8f, false, 0, C},    {Am, -0.8f, false, 0, Am},
    };
    for (const Case& c : cases) {
        loaded(0, 128.0, L"/nonexistent/a.wav", c.key);
        ASSERT_TRUE(app->decks[0].track);
        // Confirms that the load delivered the key, so a mismatch below can only come from the
        // pitch, lock or shift.
        ASSERT_EQ(app->decks[0].analysis.key, c.key);
        setControls(0, c.pitch, c.lock, c.shift);
        EXPECT_EQ(app->deckKey(0), c.expected) << c.key << " pitch " << c.pitch << " lock " << c.lock << " shift " << c.shift;
    }
}

TEST_F(KeyViewsTest, NoTrackNoKeyAndBadNumbersReadAsNoMove) {
    app->decks[1].analysis.key = C;  // left over, no track
    EXPECT_EQ(app->deckKey(1), -1);
    loaded(0, 128.0, L"/nonexistent/a.wav", C);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Stored directly, past setDeckPitch(). Both controls get NaN, so the result does not hang on
    // which of them the key lock selects.
    app->engine.controls[0].pitch.store(nan);
    app->engine.controls[0].keyShift.store(nan);
    EXPECT_EQ(app->deckKey(0), C);
    // 24 is the first index past Bm; it must read as no key.
    app->decks[0].analysis.key = 24;
    EXPECT_EQ(app->deckKey(0), -1);
}

TEST_F(KeyViewsTest, KeySourceNames) {
    EXPECT_STREQ(App::keySourceName(1), "detectada por DJ Brumo Quintes");
    EXPECT_STREQ(App::keySourceName(2), "detectada por DJ Brumo Quintes");
    EXPECT_STREQ(App::keySourceName(3), "de la etiqueta del archivo");
    EXPECT_STREQ(App::keySourceName(4), "de VirtualDJ");
    EXPECT_STREQ(App::keySourceName(5), "puesta a mano");
    // Unknown sources give an empty string, not a null pointer, so callers can print the result as
    // it is.
    for (int s : {0, -1, 6, 1000}) EXPECT_STREQ(App::keySourceName(s), "") << s;
}

TEST_F(KeyViewsTest, LearntKeyReachesTheDeckInOneSecondStep) {
    const std::wstring pa = L"/nonexistent/a.wav", pb = L"/nonexistent/b.wav";
    addToLibrary(pa, -1, false);
    addToLibrary(pb, -1, false);
    loaded(0, 126.5, pa, -1);
    loaded(1, 126.5, pb, -1);
    // Lets the decks settle on the keyless records first, so that the change below is what the
    // later step picks up.
    app->update();
    // The library learns A's key; B's record changes its key field without it being analysed.
    {
        TrackAnalysis a;
        ASSERT_TRUE(app->library.getAnalysis(pa, a));
        a.key = Am;
        a.keyAnalyzed = true;
        a.keySource = 4;
        app->library.setAnalysis(pa, a);
        ASSERT_TRUE(app->library.getAnalysis(pb, a));
        a.key = C;
        // A key whose keyAnalyzed flag is off does not count as learnt, so deck 1 must still have
        // none after the step.
        a.keyAnalyzed = false;
        app->library.setAnalysis(pb, a);
    }
    const double bpmBefore = app->decks[0].analysis.bpm;
    secondStep(2);
    EXPECT_EQ(app->decks[0].analysis.key, Am);
    EXPECT_EQ(app->decks[0].analysis.keySource, 4);
    EXPECT_TRUE(app->decks[0].analysis.keyAnalyzed);
    // Only the key fields are carried over; a changed tempo would disturb a deck that is playing.
    EXPECT_EQ(app->decks[0].analysis.bpm, bpmBefore);
    EXPECT_EQ(app->deckKey(0), Am);
    EXPECT_EQ(app->decks[1].analysis.key, -1);
    EXPECT_EQ(app->deckKey(1), -1);
}

TEST_F(KeyViewsTest, RefreshLeavesATrackOutsideTheLibraryAlone) {
    loaded(0, 128.0, L"/nonexistent/solo.wav", C);
    app->refreshDeckKey(0);
    EXPECT_EQ(app->decks[0].analysis.key, C);
    app->refreshDeckKey(5);  // no such deck: nothing
}

TEST_F(KeyViewsTest, ManualKeyIsStoredSavedAndCopiedOntoBothDecks) {
    const std::wstring p = L"/nonexistent/tema.wav";
    addToLibrary(p, C, true, 1);
    // Loads that bring no new analysis, so the record keeps its cues.
    deliver(0, decktest::makeTrack(p, 126.5, 20.0, 44100, C), false);
    deliver(1, decktest::makeTrack(p, 126.5, 20.0, 44100, C), false);
    frame();
    ASSERT_TRUE(app->decks[0].track && app->decks[1].track);
    app->setManualKey(p, Am);
    EXPECT_FALSE(app->status.warning);
    EXPECT_EQ(app->status.text, "Tonalidad puesta a mano: 8A · La menor. Ni los análisis ni VirtualDJ la cambiarán.");
    // Both decks hold the same path, so one call has to update both copies; source 5 is the one
    // named as set by hand.
    for (int d = 0; d < 2; ++d) {
        EXPECT_EQ(app->decks[size_t(d)].analysis.key, Am);
        EXPECT_EQ(app->decks[size_t(d)].analysis.keySource, 5);
        EXPECT_TRUE(app->decks[size_t(d)].analysis.keyAnalyzed);
    }
    app->library.save();
    // A second Library read from disk shows that the key was really saved, not just changed in
    // memory.
    Library reread;
    reread.load();
    TrackAnalysis a;
    ASSERT_TRUE(reread.getAnalysis(p, a));
    EXPECT_EQ(a.key, Am);
    EXPECT_TRUE(a.keyAnalyzed);
    EXPECT_EQ(a.keySource, 5);
    // From here on, the fields that setting a key must leave as they were, down to the empty cue
    // slot.
    EXPECT_DOUBLE_EQ(a.bpm, 126.5);
    EXPECT_DOUBLE_EQ(a.anchor, 0.25);
    EXPECT_DOUBLE_EQ(a.cue, 1.5);
    EXPECT_DOUBLE_EQ(a.hotCues[1], 10.5);
    EXPECT_DOUBLE_EQ(a.hotCues[7], 180.0);
    EXPECT_EQ(a.hotCues[2], -1.0);
    EXPECT_EQ(a.analysisVersion, 6);
}

TEST_F(KeyViewsTest, ManualKeyRefusesUnknownPathsAndKeys) {
    const std::wstring p = L"/nonexistent/fuera.wav";
    loaded(0, 128.0, p, C);
    // The track is loaded on a deck but has no library record to store the key in, so the call is
    // refused and the deck keeps C.
    app->setManualKey(p, Am);
    EXPECT_TRUE(app->status.warning);
    EXPECT_EQ(app->status.text, "Esa pista no está en la colección.");
    EXPECT_EQ(app->decks[0].analysis.key, C);

    const std::wstring q = L"/nonexistent/tema.wav";
    addToLibrary(q, C, true, 3);
    // -1 and 24 lie just outside the valid range of 0 to 23.
    for (int32_t bad : {-1, 24, 1000}) {
        // Cleared on each pass, so text left from an earlier refusal cannot satisfy the check
        // below.
        app->status.text.clear();
        app->setManualKey(q, bad);
        EXPECT_TRUE(app->status.warning);
        EXPECT_FALSE(app->status.text.empty());
        TrackAnalysis a;
        ASSERT_TRUE(app->library.getAnalysis(q, a));
        EXPECT_EQ(a.key, C);
        EXPECT_EQ(a.keySource, 3);
    }
}

TEST_F(KeyViewsTest, KeyFilterMessage) {
    app->settings.keyNotation = 1;  // Camelot
    app->setKeyFilter(0);
    EXPECT_EQ(app->keyFilter, 0);
    EXPECT_FALSE(app->status.warning);
    EXPECT_EQ(app->status.text, "Lista filtrada: solo las pistas que encajan con 8B (Do Mayor).");
    // A marker text: taking the filter off with -1 must post nothing over it.
    app->status.text = "otra cosa";
    app->setKeyFilter(-1);
    EXPECT_EQ(app->keyFilter, -1);
    EXPECT_EQ(app->status.text, "otra cosa");
    app->setKeyFilter(0);
    app->status.text.clear();
    app->setKeyFilter(0);  // set again: posted again
    EXPECT_EQ(app->status.text, "Lista filtrada: solo las pistas que encajan con 8B (Do Mayor).");
}

} // namespace
} // namespace zol
