// The movement recorder on a simulated beat clock: the deck's published position is set by the
// test, so every step sees exactly the beat it is given.
#include "rack/motion_recorder.h"
#include "audio/fx/active_effects.h"
#include "tests/rack/rack_test_app.h"

#include <gtest/gtest.h>

namespace zol {
namespace {

using racktest::RackAppTest;

constexpr double kBpm = 120.0;
constexpr double kRate = 44100.0;

class MotionRecorderTest : public RackAppTest {
protected:
    void SetUp() override {
        RackAppTest::SetUp();
        loaded(0, kBpm);
        loaded(1, kBpm);
        for (int d = 0; d < 2; ++d) {
            app->engine.controls[size_t(d)].bpm.exchange(kBpm);
            app->engine.controls[size_t(d)].firstBeat.exchange(0.0);
        }
    }
    void play(int deck, bool on = true) { app->engine.status[size_t(deck)].playing.exchange(on); }
    void beat(int deck, double b) {
        app->engine.status[size_t(deck)].position.exchange(b * 60.0 / kBpm * kRate);
    }
    // One recorder step at beat b of deck 0, with the App clock at t.
    void step(double b, double t = -1.0) {
        beat(0, b);
        if (t >= 0.0) app->now = t;
        app->updateMotionRecorder();
    }
    MotionRecorder& m() { return app->motion; }
};

TEST_F(MotionRecorderTest, BeatPositionNeedsAPlayingDeckWithATempo) {
    double b = 0.0;
    EXPECT_FALSE(app->deckBeatPosition(0, b));  // not playing
    play(0);
    beat(0, 6.5);
    ASSERT_TRUE(app->deckBeatPosition(0, b));
    EXPECT_NEAR(b, 6.5, 1e-9);
    app->engine.controls[0].firstBeat.exchange(0.25);  // half a beat later
    ASSERT_TRUE(app->deckBeatPosition(0, b));
    EXPECT_NEAR(b, 6.0, 1e-9);
    app->engine.controls[0].bpm.exchange(0.0);
    EXPECT_FALSE(app->deckBeatPosition(0, b));
    EXPECT_FALSE(app->deckBeatPosition(2, b));
    EXPECT_FALSE(app->deckBeatPosition(-1, b));
}

TEST_F(MotionRecorderTest, RecordsFromTheNextBarThenReplaysByItself) {
    play(0);
    beat(0, 1.5);
    app->motionRecordButton();  // GRABAR mid-bar
    ASSERT_EQ(m().state, MotionWaiting);
    EXPECT_EQ(m().deck, 0);
    rack().macro.exchange(0.1f);
    for (double b = 1.5; b < 4.0; b += 0.1) step(b);
    EXPECT_EQ(m().state, MotionWaiting);  // nothing recorded before the bar line
    EXPECT_TRUE(m().frames.empty());

    step(4.05);
    ASSERT_EQ(m().state, MotionRecording);
    EXPECT_EQ(m().startBeat, 4.0);
    ASSERT_EQ(m().frames.size(), 256u);  // 2 bars
    EXPECT_EQ(m().savedMacro, 0.1f);

    // The macro rises over the two bars; the pad is touched in the second.
    for (double b = 4.1; b < 12.0; b += 0.1) {
        rack().macro.exchange(float((b - 4.0) / 8.0));
        rack().xyActive.exchange(b >= 8.0);
        rack().xyX.exchange(0.2f);
        step(b);
    }
    EXPECT_EQ(m().state, MotionRecording);
    rack().xyActive.exchange(false);
    step(12.02);
    ASSERT_EQ(m().state, MotionPlaying);
    EXPECT_EQ(m().filled, 255);
    EXPECT_TRUE(m().usedXy);
    EXPECT_LT(m().frames[10].macro, m().frames[200].macro);

    // Replay at the next bars follows the recording (one frame ahead).
    app->now = 50.0;
    rack().macro.exchange(0.9f);
    step(12.05);  // first replay step: nobody's hand yet
    step(14.0);
    EXPECT_EQ(rack().macro.load(), m().frames[size_t(2.25 * 32)].macro);  // a quarter beat ahead
    EXPECT_FALSE(rack().xyActive.load());
    step(16.5);
    EXPECT_TRUE(rack().xyActive.load());
    EXPECT_EQ(rack().xyX.load(), 0.2f);
    EXPECT_TRUE(m().pressedXy);

    // While it replays, the list shows it, and clearing everything stops it first.
    const auto items = app->listActiveFx(-1);
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0].kind, ActiveFxMovement);
    app->clearAllFx(-1);
    EXPECT_EQ(m().state, MotionStopped);
    EXPECT_FALSE(rack().xyActive.load());
    EXPECT_EQ(rack().macro.load(), 0.0f);
    step(17.0);
    EXPECT_EQ(rack().macro.load(), 0.0f);  // a stopped recorder moves nothing
}

TEST_F(MotionRecorderTest, ASeekWhileRecordingWaitsForTheNextBarAgain) {
    play(0);
    beat(0, 3.9);
    app->motionRecordButton();
    step(3.9);
    step(4.02);
    ASSERT_EQ(m().state, MotionRecording);
    step(5.0);
    step(4.6);  // back by less than half a beat: still recording
    EXPECT_EQ(m().state, MotionRecording);
    step(7.0);  // forward by more than two beats
    EXPECT_EQ(m().state, MotionWaiting);
    step(7.5);
    step(8.03);
    EXPECT_EQ(m().state, MotionRecording);
    EXPECT_EQ(m().startBeat, 8.0);
    step(8.5);
    step(7.9);  // back by more than half a beat
    EXPECT_EQ(m().state, MotionWaiting);
}

TEST_F(MotionRecorderTest, AHandOnTheMacroWinsForHalfASecond) {
    play(0);
    m().bars = 1;
    m().frames.assign(128, MotionFrame{0.25f, 0.5f, 0.5f, 0.0f});
    m().state = MotionPlaying;
    m().startBeat = 0.0;
    m().lastBeat = 0.0;
    step(0.1, 1.0);
    EXPECT_EQ(rack().macro.load(), 0.25f);
    rack().macro.exchange(0.8f);  // the hand
    step(0.2, 1.1);
    EXPECT_EQ(rack().macro.load(), 0.8f);
    step(0.3, 1.55);
    EXPECT_EQ(rack().macro.load(), 0.8f);
    step(0.4, 1.65);
    EXPECT_EQ(rack().macro.load(), 0.25f);  // 0.55 s after the last change
    EXPECT_FALSE(rack().xyActive.load());   // recorded without the pad: never touched
}

TEST_F(MotionRecorderTest, TheHigherFadersDeckIsFollowedAndALostDeckIsReplaced) {
    double b = 0.0;
    app->status.text.clear();
    app->motionRecordButton();  // no deck plays
    EXPECT_EQ(m().state, MotionIdle);
    EXPECT_TRUE(app->status.warning);
    EXPECT_NE(app->status.text.find("tiene que sonar un plato"), std::string::npos);

    play(0);
    play(1);
    beat(0, 1.0);
    beat(1, 1.0);
    app->engine.controls[0].fader.exchange(0.4f);
    app->engine.controls[1].fader.exchange(0.9f);
    app->motionRecordButton();
    EXPECT_EQ(m().deck, 1);
    app->motionRecordButton();  // ESPERA: cancels (nothing held)
    EXPECT_EQ(m().state, MotionIdle);
    app->engine.controls[1].fader.exchange(0.4f);
    app->motionRecordButton();
    EXPECT_EQ(m().deck, 0);  // equal faders: deck A

    // Deck A stops while recording: deck B is followed and the wait starts again.
    step(3.9);
    step(4.01);
    ASSERT_EQ(m().state, MotionRecording);
    play(0, false);
    beat(1, 6.0);
    app->updateMotionRecorder();
    EXPECT_EQ(m().deck, 1);
    EXPECT_EQ(m().state, MotionWaiting);
    ASSERT_TRUE(app->deckBeatPosition(1, b));
}

TEST_F(MotionRecorderTest, ClearingDuringReplayRestoresTheMacro) {
    play(0);
    m().bars = 1;
    m().frames.assign(128, MotionFrame{0.6f, 0.3f, 0.3f, 1.0f});
    m().usedXy = true;
    m().savedMacro = 0.1f;
    m().state = MotionPlaying;
    step(0.5, 1.0);
    EXPECT_TRUE(rack().xyActive.load());
    app->motionClear();
    EXPECT_EQ(rack().macro.load(), 0.1f);
    EXPECT_FALSE(rack().xyActive.load());
    EXPECT_EQ(m().state, MotionIdle);
    EXPECT_TRUE(m().frames.empty());
    EXPECT_EQ(m().lastBeat, kMotionNoBeat);
}

} // namespace
} // namespace zol
