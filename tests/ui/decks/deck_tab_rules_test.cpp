// The plain rules of the deck tabs, the jog and the next-track suggestions: hot-cue labels, the
// typed tempo's range, transposition steps, the effect button's tap-or-hold timing, the beat
// length an effect choice brings, the amount text, cue-name cuts, the jog's angle arithmetic and
// the suggestion scores with their order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "analysis/key_notation.h"
#include "ui/decks/deck_tab_rules.h"
#include "ui/decks/jog_rules.h"
#include "ui/decks/zoom_waveform_rules.h"
#include "ui/decks/next_track_rules.h"

namespace zol {
namespace {

constexpr float kPi = 3.14159265358979f;

TEST(DeckTabRules, HotCueLabelShowsNameOrTimeOnlyInTheTallLayout) {
    const double rate = 44100;
    EXPECT_EQ(ui::hotCueTabLabel(2, true, true, 65 * rate, rate, ""), "3  ·  1:05##hcp2");
    EXPECT_EQ(ui::hotCueTabLabel(2, false, true, 65 * rate, rate, ""), "3##hcp2");
    EXPECT_EQ(ui::hotCueTabLabel(0, true, true, 10 * rate, rate, "Drop"), "1  ·  Drop##hcp0");
    EXPECT_EQ(ui::hotCueTabLabel(7, true, true, -1.0, rate, "Drop"), "8##hcp7");  // unset
    EXPECT_EQ(ui::hotCueTabLabel(4, true, false, 10 * rate, rate, ""), "5##hcp4");  // no track
}

TEST(DeckTabRules, TypedTempoRangeIncludesBothEndsAndRefusesTheRest) {
    struct Case {
        double bpm;
        bool accepted;
    };
    const Case cases[] = {{300.0, true}, {30.0, true}, {128.0, true}, {300.01, false}, {29.99, false},
                          {std::numeric_limits<double>::infinity(), false},
                          {std::numeric_limits<double>::quiet_NaN(), false}, {-120.0, false}};
    for (const Case& c : cases) EXPECT_EQ(ui::typedBpmAccepted(c.bpm), c.accepted) << c.bpm;
    EXPECT_FALSE(ui::typedBpmAccepted(std::strtod("1e999", nullptr)));
}

TEST(DeckTabRules, KeyShiftStopsAtSixEitherWay) {
    float s = 0.0f;
    for (int i = 0; i < 9; ++i) s = ui::keyShiftStep(s, +1);
    EXPECT_EQ(s, 6.0f);
    for (int i = 0; i < 20; ++i) s = ui::keyShiftStep(s, -1);
    EXPECT_EQ(s, -6.0f);
    EXPECT_EQ(ui::keyShiftStep(11.0f, +1), 6.0f);  // a wider shift from elsewhere: +1 stops at 6
    EXPECT_EQ(ui::keyShiftStep(11.0f, -1), 10.0f);
}

TEST(DeckTabRules, EffectButtonIsTapOrHold) {
    struct Case {
        bool onAtPress;
        double heldFor;
        bool onAfter;
    };
    const Case cases[] = {{false, 0.3, true}, {false, 0.4, false}, {true, 0.1, false}, {true, 2.0, false}};
    for (const Case& c : cases) {
        double pressTime = -1.0;
        bool whileOff = false;
        const bool pressed = ui::fxButtonPress(10.0, 5, c.onAtPress, pressTime, whileOff);
        EXPECT_TRUE(pressed);  // pressing always sounds the effect while held
        EXPECT_EQ(pressTime, 10.0);
        EXPECT_EQ(ui::fxButtonRelease(10.0 + c.heldFor, pressed, pressTime, whileOff), c.onAfter)
            << c.onAtPress << " " << c.heldFor;
        EXPECT_EQ(pressTime, -1.0);
        // A second release without a press changes nothing.
        EXPECT_EQ(ui::fxButtonRelease(20.0, c.onAfter, pressTime, whileOff), c.onAfter);
    }
    double pressTime = -1.0;
    bool whileOff = false;
    EXPECT_FALSE(ui::fxButtonPress(1.0, 0, false, pressTime, whileOff));  // no effect chosen
    EXPECT_EQ(pressTime, -1.0);
}

TEST(DeckTabRules, EffectChoiceBringsItsBeatLength) {
    EXPECT_STREQ(ui::kFxBeatLengths[size_t(ui::fxBeatIndexForChoice(20, 3))].label, "4");  // Slicer
    EXPECT_STREQ(ui::kFxBeatLengths[size_t(ui::fxBeatIndexForChoice(10, 3))].label, "4");  // Riser
    EXPECT_STREQ(ui::kFxBeatLengths[size_t(ui::fxBeatIndexForChoice(17, 3))].label, "1/4");  // Trémolo
    EXPECT_EQ(ui::fxBeatIndexForChoice(16, 2), 2);  // Chorus keeps the current one
    EXPECT_EQ(ui::fxBeatIndexForChoice(1, 6), 6);
}

TEST(DeckTabRules, AmountTextDoublesEveryPercentSign) {
    EXPECT_EQ(ui::fxAmountFormat(1, 0.5f), "Cantidad %.2f");
    EXPECT_EQ(ui::fxAmountFormat(19, 0.5f), "Cantidad 50 %%");  // Freeze
    EXPECT_EQ(ui::fxAmountFormat(11, 0.25f), "Cantidad 25 %%");  // Spiral below 1
    for (int t = 10; t <= 20; ++t) {
        const std::string f = ui::fxAmountFormat(t, 1.0f);
        // Every '%' comes in pairs: the slider prints the text literally.
        for (size_t i = 0; i < f.size(); ++i) {
            if (f[i] != '%') continue;
            ASSERT_LT(i + 1, f.size()) << t << " " << f;
            EXPECT_EQ(f[i + 1], '%') << t << " " << f;
            ++i;
        }
    }
}

TEST(DeckTabRules, StemMixAlteredByMutesAndEffectsNotVolumes) {
    EXPECT_FALSE(ui::stemMixAltered({false, false, false, false}, {0, 0, 0, 0}));
    EXPECT_TRUE(ui::stemMixAltered({false, false, false, false}, {0, 0.02f, 0, 0}));
    EXPECT_FALSE(ui::stemMixAltered({false, false, false, false}, {0.01f, 0, 0, 0}));
    EXPECT_TRUE(ui::stemMixAltered({false, false, true, false}, {0, 0, 0, 0}));
}

TEST(DeckTabRules, LoopLengthLitWithinTwoFrames) {
    const double f = 44100 * 60.0 / 120.0;
    EXPECT_TRUE(ui::loopLengthLit(true, f, 1000, 1000 + 4 * f + 1.5, 4));
    EXPECT_FALSE(ui::loopLengthLit(true, f, 1000, 1000 + 4 * f + 2.5, 4));
    EXPECT_FALSE(ui::loopLengthLit(false, f, 1000, 1000 + 4 * f, 4));
    EXPECT_FALSE(ui::loopLengthLit(true, 0.0, 1000, 1000, 0));
}

TEST(DeckTabRules, FirstDownbeatAndBarStart) {
    EXPECT_DOUBLE_EQ(ui::firstDownbeatFrames(44100, 2.5, 120), 44100 * 0.5);  // bar of 2 s
    EXPECT_DOUBLE_EQ(ui::firstDownbeatFrames(44100, -0.3, 120), 0.0);
    EXPECT_NEAR(ui::barStartFirstBeat(9.25, 120), 1.25, 1e-12);
}

TEST(DeckTabRules, CueNameCutNeverSplitsACharacter) {
    // 25 two-byte characters: 50 bytes; the cut at 40 falls between characters.
    std::string name;
    for (int i = 0; i < 25; ++i) name += "ñ";
    EXPECT_EQ(ui::cutCueName(name, 40).size(), 40u);
    // With one ASCII letter first the 40th byte is a lead byte: that character goes.
    const std::string shifted = "a" + name;
    const std::string cut = ui::cutCueName(shifted, 40);
    EXPECT_EQ(cut.size(), 39u);
    EXPECT_EQ(cut, shifted.substr(0, 39));
    // Three- and four-byte characters.
    std::string euro;
    for (int i = 0; i < 17; ++i) euro += "€";  // 51 bytes
    EXPECT_EQ(ui::cutCueName(euro, 40).size(), 39u);
    EXPECT_EQ(ui::cutCueName("Intro", 40), "Intro");
}

TEST(JogRules, AngleStepAcrossTheSeamIsSmall) {
    const float step = ui::wrapAngleStep(-kPi + 0.05f - (kPi - 0.05f));  // from +π-0.05 to -π+0.05
    EXPECT_NEAR(step, 0.1f, 1e-4);
    EXPECT_NEAR(ui::wrapAngleStep(kPi - 0.05f - (-kPi + 0.05f)), -0.1f, 1e-4);
    EXPECT_NEAR(ui::wrapAngleStep(0.3f), 0.3f, 1e-6);
}

TEST(JogRules, ScratchRateFromTheFramesStep) {
    const float dt = 1.0f / 60.0f;
    EXPECT_EQ(ui::jogScratchRate(0.0f, 1.0f, dt), 0.0f);  // a still mouse: the deck stands still
    // A quarter turn per second at 1.8 s per turn plays at 0.45 × normal.
    EXPECT_NEAR(ui::jogScratchRate(kPi / 2 * dt, 1.0f, dt), 0.45f, 1e-4);
    EXPECT_EQ(ui::jogScratchRate(kPi, 1.0f, dt), 8.0f);
    EXPECT_EQ(ui::jogScratchRate(-kPi, 1.0f, dt), -8.0f);
    EXPECT_EQ(ui::jogScratchRate(0.5f, 1.0f, 0.0f), 0.0f);
    EXPECT_EQ(ui::jogScratchRate(0.5f, 1.0f, -1.0f), 0.0f);
}

TEST(JogRules, OneNudgeTurnAddsFourHundredthsTimesSensitivity) {
    float sum = 0.0f;
    for (int i = 0; i < 36; ++i) sum += ui::jogNudgeStep(2 * kPi / 36, 1.5f);
    EXPECT_NEAR(sum, 0.04f * 1.5f, 1e-5);
    EXPECT_TRUE(ui::jogPressScratches(false, 100.0f, 100.0f));  // a stopped deck's ring scratches
    EXPECT_TRUE(ui::jogPressScratches(true, 72.0f, 100.0f));
    EXPECT_FALSE(ui::jogPressScratches(true, 72.5f, 100.0f));
}

int32_t key(const char* camelot) {
    const int n = std::atoi(camelot);
    return keyFromCamelot(n, camelot[std::strlen(camelot) - 1] == 'B');
}

TEST(NextTrackRules, ScoresOfThePartsCases) {
    const int32_t k8A = key("8A");
    EXPECT_EQ(recommendationScore(126.0, k8A, true, 126.0, k8A), 100);   // same key and tempo, genre
    EXPECT_EQ(recommendationScore(126.0, k8A, false, 126.0, k8A), 96);   // without a genre
    EXPECT_EQ(recommendationScore(170.0, k8A, true, 128.0, k8A), -1);    // 1.328: not folded, too far
    EXPECT_EQ(recommendationScore(64.0, k8A, true, 128.0, k8A), 100);    // folds to 1.0
    EXPECT_GE(recommendationScore(106.4, -1, true, 100.0, -1), 0);       // 6.4 % in
    EXPECT_EQ(recommendationScore(106.6, -1, true, 100.0, -1), -1);      // 6.6 % out
    EXPECT_EQ(recommendationScore(126.0, key("9B"), true, 126.0, k8A), -1);  // other mode and number
    EXPECT_EQ(recommendationScore(126.0, key("8B"), true, 126.0, k8A), int32_t(std::round(25 + 0.68 * 88 + 7)));
    EXPECT_EQ(recommendationScore(126.0, key("9A"), true, 126.0, k8A), int32_t(std::round(25 + 0.68 * 92 + 7)));
    EXPECT_EQ(recommendationScore(126.0, key("10A"), true, 126.0, k8A), int32_t(std::round(25 + 0.68 * 75 + 7)));
    EXPECT_EQ(recommendationScore(126.0, key("3A"), true, 126.0, k8A), int32_t(std::round(25 + 0.68 * 75 + 7)));
    EXPECT_EQ(recommendationScore(126.0, key("11A"), true, 126.0, k8A), -1);
    // A deck without a key gives every tempo match 34 key points.
    EXPECT_EQ(recommendationScore(126.0, k8A, false, 126.0, -1), 25 + 34 + 3);
}

TEST(NextTrackRules, DecksTracksMissingFilesAndUnanalysedTracksAreNeverListed) {
    std::vector<LibraryTrack> tracks(6);
    for (size_t i = 0; i < tracks.size(); ++i) {
        tracks[i].path = L"/m/" + std::to_wstring(i) + L".mp3";
        tracks[i].bpm = 126.0;
    }
    tracks[1].missing = true;
    tracks[2].bpm = 0.0;
    std::vector<RecommendationRow> rows;
    collectRecommendations(tracks, 126.0, -1, L"/m/3.mp3", L"/m/4.mp3", rows);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].track, &tracks[0]);
    EXPECT_EQ(rows[1].track, &tracks[5]);
}

TEST(NextTrackRules, SortPutsTheBestFirst) {
    std::vector<LibraryTrack> tracks(9);
    const int32_t k8A = key("8A");
    const char* keys[9] = {"8A", "9A", "8B", "10A", "7A", "8A", "3A", "8B", "9A"};
    for (size_t i = 0; i < 9; ++i) {
        tracks[i].path = L"/m/" + std::to_wstring(i);
        tracks[i].bpm = 120.0 + double(i) * 0.5;
        tracks[i].key = key(keys[i]);
        tracks[i].genre = i % 2 ? "House" : "";
    }
    std::vector<RecommendationRow> rows;
    collectRecommendations(tracks, 122.0, k8A, L"", L"", rows);
    ASSERT_EQ(rows.size(), 9u);
    sortRecommendations(rows.data(), rows.data() + rows.size());
    for (size_t i = 1; i < rows.size(); ++i) EXPECT_GE(rows[i - 1].score, rows[i].score);
    EXPECT_EQ(std::min(rows.size(), kShownRecommendations), 8u);
}

}  // namespace
}  // namespace zol
