// The on-screen jog driven with the mouse through the real main window: a stopped deck's ring
// scratches, the centre scratches at the mouse's angular speed (0 when the mouse stands still),
// a playing deck's ring nudges into the MIDI dispatch's bend, and a hidden window lets go.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/ui/decks/deck_view_test_app.h"

namespace zol::decktest {

namespace {

constexpr float kPi = 3.14159265358979f;

class Jog : public DeckViewTest {
protected:
    ImVec2 centre(int deck) const {
        const ui::DeckLayout L = deckLayout(deck);
        return ImVec2(L.right - L.jogR, L.top + L.jogR);
    }
    float radius(int deck) const { return deckLayout(deck).jogR; }
    ImVec2 at(int deck, float fraction, float angle) const {
        const ImVec2 c = centre(deck);
        const float r = fraction * radius(deck);
        return ImVec2(c.x + r * std::cos(angle), c.y + r * std::sin(angle));
    }
    // The angle Dear ImGui sees for a pointer at p (it keeps whole pixels).
    float seenAngle(int deck, ImVec2 p) const {
        const ImVec2 c = centre(deck);
        return std::atan2(std::floor(p.y) - c.y, std::floor(p.x) - c.x);
    }
    float expectedRate(int deck, ImVec2 from, ImVec2 to) const {
        float d = seenAngle(deck, to) - seenAngle(deck, from);
        if (d > kPi) d -= 2 * kPi;
        if (d < -kPi) d += 2 * kPi;
        return std::clamp(d / (2 * kPi) * 1.8f * 60.0f, -8.0f, 8.0f);
    }
    void moveTo(ImVec2 p) {
        h->mouseMove(p);
        uiFrame();
    }
};

}  // namespace

TEST_F(Jog, StoppedDeckRingScratchesAndReleaseLetsGo) {
    loaded(0, 120.0);
    uiFrame();
    press(at(0, 0.9f, 0.0f));
    DeckState& s = app->decks[0];
    EXPECT_TRUE(s.held);
    EXPECT_TRUE(s.jogHeld);
    EXPECT_TRUE(app->engine.controls[0].jogTouched.load());
    release();
    EXPECT_FALSE(s.held);
    EXPECT_FALSE(s.jogHeld);
    EXPECT_FALSE(app->engine.controls[0].jogTouched.load());
    EXPECT_EQ(app->engine.controls[0].scratchRate.load(), 0.0f);
}

TEST_F(Jog, CentreScratchFollowsTheMouseAndAStillMouseStopsTheDeck) {
    loaded(0, 120.0);
    app->engine.status[0].playing.store(true);
    uiFrame();
    press(at(0, 0.5f, 0.0f));
    ASSERT_TRUE(app->decks[0].held);
    // A tenth of a turn in one 1/60 s frame: 6 turns a second, clamped to 8 × normal speed.
    moveTo(at(0, 0.5f, 2 * kPi / 10));
    EXPECT_EQ(app->engine.controls[0].scratchRate.load(), 8.0f);
    // A 1/200 turn in one frame: 0.3 turns a second × 1.8 = about 0.54 (whole pixels aside).
    const ImVec2 p1 = at(0, 0.5f, 2 * kPi / 10), p2 = at(0, 0.5f, 2 * kPi / 10 + 2 * kPi / 200);
    moveTo(p2);
    EXPECT_NEAR(app->engine.controls[0].scratchRate.load(), expectedRate(0, p1, p2), 1e-3);
    EXPECT_NEAR(app->engine.controls[0].scratchRate.load(), 0.54f, 0.15f);
    uiFrame();  // the mouse stands still
    EXPECT_EQ(app->engine.controls[0].scratchRate.load(), 0.0f);
    // Across the left side, where the angle jumps from +π to -π: a small step, not a full turn.
    const ImVec2 q1 = at(0, 0.5f, kPi - 0.02f), q2 = at(0, 0.5f, kPi + 0.02f);
    moveTo(q1);
    moveTo(q2);
    const float seam = app->engine.controls[0].scratchRate.load();
    EXPECT_NEAR(seam, expectedRate(0, q1, q2), 1e-3);
    EXPECT_GT(seam, 0.0f);
    EXPECT_LT(seam, 2.0f);
    release();
    EXPECT_FALSE(app->decks[0].held);
}

TEST_F(Jog, PlayingDeckRingNudgesIntoTheBend) {
    loaded(0, 120.0);
    app->settings.mouseScratchSensitivity = 2.0f;
    app->engine.status[0].playing.store(true);
    uiFrame();
    press(at(0, 0.9f, -kPi / 2));
    DeckState& s = app->decks[0];
    EXPECT_TRUE(s.jogHeld);
    EXPECT_FALSE(s.held);
    EXPECT_FALSE(app->engine.controls[0].jogTouched.load());
    // A quarter turn clockwise in ten steps.
    for (int i = 1; i <= 10; ++i) moveTo(at(0, 0.9f, -kPi / 2 + float(i) * (kPi / 2) / 10));
    EXPECT_NEAR(s.jogTicks, 0.25f * 0.04f * 2.0f, 1e-4);
    uiFrame();
    EXPECT_GT(app->engine.controls[0].bend.load(), 0.0f);  // the MIDI dispatch's jog model bends
    release();
    EXPECT_FALSE(s.jogHeld);
}

TEST_F(Jog, HiddenWindowEndsTheNudge) {
    loaded(0, 120.0);
    app->engine.status[0].playing.store(true);
    uiFrame();
    press(at(0, 0.9f, 0.0f));
    ASSERT_TRUE(app->decks[0].jogHeld);
    app->updateHidden();
    EXPECT_FALSE(app->decks[0].jogHeld);
    release();
    uiFrames(2);
    EXPECT_FALSE(app->decks[0].jogHeld);
}

TEST_F(Jog, EmptyDeckIgnoresTheMouse) {
    uiFrame();
    press(at(0, 0.5f, 0.0f));
    EXPECT_FALSE(app->decks[0].held);
    EXPECT_FALSE(app->decks[0].jogHeld);
    release();
}

}  // namespace zol::decktest
