// Rack MIDI control on the headless App with the scripted MIDI back-end: soft takeover, toggles,
// the loop station, the instruments, pads, the XY pad's engagement and release, and the lights.
#include "rack/rack_midi.h"
#include "audio/audio_engine.h"
#include "tests/rack/rack_test_app.h"

#include "decks/one_shots.h"

#include <gtest/gtest.h>

#include <vector>

namespace zol {
namespace {

using racktest::RackAppTest;

// Every test feeds hand-built MidiCommand values straight to rackMidi, so no mapping or MIDI port
// takes part on the way in. The bindings that some tests add serve the way out: they give an
// action a note whose light can be read back.
class RackMidiTest : public RackAppTest {
protected:
    // The simplest rule: the value always lands.
    RackSoftTakeover direct = [](const MidiCommand& c, float, const std::function<void(float)>& set) { set(c.value); };

    void press(int32_t action, bool down = true) {
        MidiCommand c;
        c.action = action;
        c.pressed = down;
        app->rackMidi(c, direct);
    }
    void click(int32_t action) {
        press(action, true);
        press(action, false);
    }
    // The rule decides whether the value is stored, by calling set or leaving it alone. Rules that
    // always accept hide that step, so the soft takeover test passes its own.
    void move(int32_t action, float value, const RackSoftTakeover& rule) {
        MidiCommand c;
        c.action = action;
        c.value = value;
        app->rackMidi(c, rule);
    }
    void move(int32_t action, float value) { move(action, value, direct); }
};

TEST_F(RackMidiTest, AbsoluteControlsGoThroughTheSoftTakeoverRule) {
    // A pickup rule: the value lands only near the parameter's current value.
    std::vector<float> seen;
    // The current value is recorded before the decision, so a refused message leaves its trace
    // too.
    const RackSoftTakeover pickup = [&](const MidiCommand& c, float current, const std::function<void(float)>& set) {
        seen.push_back(current);
        if (std::fabs(current - c.value) < 0.1f) set(c.value);
    };
    rack().macro.exchange(0.5f);
    move(52, 0.9f, pickup);
    EXPECT_EQ(rack().macro.load(), 0.5f);  // far from the knob: not taken over
    // The distance is now 0.05, under the 0.1 limit; the move before it was 0.4 away.
    move(52, 0.55f, pickup);
    EXPECT_EQ(rack().macro.load(), 0.55f);
    move(52, 0.6f, pickup);
    EXPECT_EQ(rack().macro.load(), 0.6f);
    // The third entry is 0.55, the value the second move stored, so the rule is handed the live
    // parameter and not one remembered from the first message.
    EXPECT_EQ(seen, (std::vector<float>{0.5f, 0.5f, 0.55f}));

    struct Case {
        int32_t action;
        std::atomic<float>* field;
    };
    RackParams& p = rack();
    // Runs of consecutive actions map to consecutive indices, and the rows take the ends of each
    // run: 61 to 64 are the amounts of slots 0 to 3, 65 to 68 their mixes, 71 to 73 the three
    // isolator gains.
    const Case cases[] = {{61, &p.slots[0].amount}, {64, &p.slots[3].amount}, {65, &p.slots[0].mix},
                          {68, &p.slots[3].mix},    {69, &p.returnLevel},     {71, &p.isoGain[0]},
                          {73, &p.isoGain[2]},      {82, &p.loopVolume}};
    for (const Case& c : cases) {
        move(c.action, 0.125f);
        EXPECT_EQ(c.field->load(), 0.125f) << c.action;
    }
    move(72, 0.5f);
    EXPECT_EQ(p.isoGain[1].load(), 0.5f);
    // Other actions do nothing.
    move(3, 1.0f);
    move(105, 1.0f);
    // The macro still holds 0.6 from the last pickup move.
    EXPECT_EQ(p.macro.load(), 0.6f);
}

// click sends a press and a release. If the release toggled as well, the flag would flip twice and
// end where it began, so a single click that leaves a change covers both halves.
TEST_F(RackMidiTest, ButtonsToggleOnTheirPressOnly) {
    RackParams& p = rack();
    click(58);
    EXPECT_TRUE(p.slots[1].on.load());
    EXPECT_FALSE(p.slots[0].on.load());
    press(58, false);  // a note-off alone does nothing
    EXPECT_TRUE(p.slots[1].on.load());
    click(58);
    EXPECT_FALSE(p.slots[1].on.load());
    click(51);
    EXPECT_TRUE(p.fxOff.load());
    click(56);
    EXPECT_TRUE(p.xyHold.load());
    click(70);
    EXPECT_TRUE(p.isoOn.load());
    click(75);
    EXPECT_TRUE(p.isoKill[1].load());
    EXPECT_FALSE(p.isoKill[0].load());
}

TEST_F(RackMidiTest, LoopButtonsPostTheLoopStationCommand) {
    rack().loopBars.exchange(4);
    EXPECT_FALSE(app->audioEngine().bus.looper.ready.load());
    // No audio period runs between the click and the check, so the looper has to be made ready
    // inside the rackMidi call itself.
    click(77);
    EXPECT_TRUE(app->audioEngine().bus.looper.ready.load());
    AudioCommand c;
    ASSERT_TRUE(app->engine.commands.take(c));
    EXPECT_EQ(c.code, CmdLooper);
    EXPECT_EQ(c.arg, LooperRecord);
    // The bar count travels with the record command as its value; the other operations below carry
    // 0.
    EXPECT_EQ(c.value, 4.0);
    EXPECT_FALSE(app->engine.commands.take(c));  // the release posts nothing

    const std::pair<int32_t, int32_t> others[] = {{78, LooperPlayStop}, {79, LooperOverdub}, {80, LooperUndo},
                                                  {81, LooperClear}};
    for (const auto& [action, op] : others) {
        click(action);
        ASSERT_TRUE(app->engine.commands.take(c));
        EXPECT_EQ(c.arg, op);
        EXPECT_EQ(c.value, 0.0);
    }
}

TEST_F(RackMidiTest, RecordOnAFullRingStillAllocatesTheCaptureBuffer) {
    AudioCommand filler;
    filler.code = CmdPlay;
    while (app->engine.commands.push(filler)) {}
    click(77);
    EXPECT_TRUE(app->audioEngine().bus.looper.ready.load());
    // A count still at capacity shows that the record command found no room, while the flag above
    // was raised regardless.
    EXPECT_EQ(app->engine.commands.pending(), CommandRing::kCapacity);
}

TEST_F(RackMidiTest, InstrumentsPresetsAndClearing) {
    InstrumentSection& inst = app->instruments();
    click(85);
    click(86);
    EXPECT_TRUE(inst.drumsOn.load());
    EXPECT_TRUE(inst.bassOn.load());
    inst.drumPattern.exchange(6);
    click(87);
    // Pattern 7 is the last one: the next click wraps to 0.
    EXPECT_EQ(inst.drumPattern.load(), 7);
    click(87);
    EXPECT_EQ(inst.drumPattern.load(), 0);

    app->addBuiltinRackPresets();
    click(84);  // previous with no current preset: the last
    EXPECT_EQ(app->rackPresetName, "Cortes al pad");
    // Next from the last preset wraps to the first, so this relies on the click on 84 before it.
    click(83);
    EXPECT_EQ(app->rackPresetName, "Vacío");

    rack().slots[0].type.exchange(3);
    rack().slots[0].on.exchange(true);
    app->engine.controls[1].filter.exchange(0.5f);
    click(104);
    EXPECT_FALSE(rack().slots[0].on.load());
    EXPECT_EQ(app->engine.controls[1].filter.load(), 0.0f);
}

TEST_F(RackMidiTest, APadWithoutASampleStaysSilentAndDark) {
    bindNote(92, 40);  // pad 5
    bindNote(88, 41);  // pad 1
    app->fillDefaultPads();
    // Pad 5 is index 4. It is emptied after the defaults are filled in, since filling them later
    // could give it a sound again.
    app->setPadSample(4, nullptr, "", L"", -1);
    frame();
    const uint64_t before = app->engine.commands.pending();
    press(92);
    EXPECT_EQ(app->engine.commands.pending(), before);
    press(92, false);
    EXPECT_EQ(app->engine.commands.pending(), before);
    audioPeriod();
    app->sendRackLeds();
    // led gives -1 when nothing was sent, so 0 means a dark light was really sent out.
    EXPECT_EQ(led(40), 0);

    // Pad 1 holds a built-in sound: press and release reach the engine, and it lights.
    press(88);
    AudioCommand c;
    ASSERT_TRUE(app->engine.commands.take(c));
    EXPECT_EQ(c.code, CmdPad);
    EXPECT_EQ(c.arg, 0);
    EXPECT_EQ(c.value, 1.0);
    // Taking the command to inspect it removed it from the ring. It goes back so that the audio
    // period can receive the press before the lights are read.
    app->engine.commands.push(c);
    audioPeriod();
    app->sendRackLeds();
    EXPECT_EQ(led(41), 127);
    press(88, false);
    ASSERT_TRUE(app->engine.commands.take(c));
    EXPECT_EQ(c.value, 0.0);
}

TEST_F(RackMidiTest, APadReleaseTheFullRingRefusedIsSentAgain) {
    app->setPadSample(0, renderOneShot(OneShotHorn, kOneShotRate), "Bocina", L"", OneShotHorn);
    frame();
    press(88);
    // The press leaves the ring here, before the filler takes all the room.
    audioPeriod();
    AudioCommand filler;
    while (app->engine.commands.push(filler)) {
    }
    press(88, false);
    // The held flag stays set as the record that a release is still owed.
    EXPECT_TRUE(app->padHeld[0]);
    AudioCommand c;
    // Emptying the ring makes room and discards the filler, so the next command taken can be none
    // other than the one releaseHeldPads posts.
    while (app->engine.commands.take(c)) {
    }
    app->releaseHeldPads();
    EXPECT_FALSE(app->padHeld[0]);
    ASSERT_TRUE(app->engine.commands.take(c));
    EXPECT_EQ(c.code, CmdPad);
    EXPECT_EQ(c.arg, 0);
    EXPECT_EQ(c.value, double(PadOpRelease));
}

TEST_F(RackMidiTest, TheXyPadEngagesFromMidiAndLetsGoAfterTheLastValue) {
    RackParams& p = rack();
    app->now = 10.0;
    move(53, 0.3f);
    EXPECT_EQ(p.xyX.load(), 0.3f);
    EXPECT_TRUE(p.xyActive.load());
    EXPECT_TRUE(app->xyMidiActive);
    app->now = 10.5;
    move(54, 0.9f);  // each value renews the hold
    EXPECT_EQ(p.xyY.load(), 0.9f);
    // The hold runs from the value at 10.5 and ends at 11.3. Counted from the first value at 10.0
    // it would have ended at 10.8, so being active here proves the renewal.
    app->now = 11.29;
    app->updateRack();
    EXPECT_TRUE(p.xyActive.load());  // just under 0.8 s: still held
    app->now = 11.31;
    app->updateRack();
    EXPECT_FALSE(p.xyActive.load());
    EXPECT_FALSE(app->xyMidiActive);

    // While the touch button is held, time does not matter.
    press(55);
    EXPECT_TRUE(p.xyActive.load());
    app->now = 30.0;
    app->updateRack();
    EXPECT_TRUE(p.xyActive.load());
    press(55, false);
    // The release acts at once, without waiting for updateRack or the 0.8 s.
    EXPECT_FALSE(p.xyActive.load());

    // While the mouse drags, MIDI moves the point but never engages or releases.
    app->xyMouseHeld = true;
    p.xyActive.exchange(false);
    move(53, 0.7f);
    EXPECT_EQ(p.xyX.load(), 0.7f);
    EXPECT_FALSE(p.xyActive.load());
    p.xyActive.exchange(true);  // the mouse holds it
    press(55);
    press(55, false);
    EXPECT_TRUE(p.xyActive.load());
    // The flag is forced on with its hold long expired, which would normally end the touch in
    // updateRack; the mouse has to win.
    app->xyMidiActive = true;
    app->now = 60.0;
    app->updateRack();
    EXPECT_TRUE(p.xyActive.load());
}

TEST_F(RackMidiTest, LoopLightsBlinkWhileWaitingAndPlayIsDarkWhileRecording) {
    bindNote(77, 50);
    bindNote(78, 51);
    bindNote(79, 52);
    struct Case {
        int32_t state;
        double at;
        int record, play, dub;
    };
    // State 1 blinks the record light and state 2 keeps it steady. State 4 blinks play, state 5
    // shows it lit, state 6 lights play and overdub together, and state 3 leaves all three dark.
    const Case cases[] = {
        {1, 0.10, 127, 0, 0}, {1, 0.30, 0, 0, 0},   {2, 0.10, 127, 0, 0}, {2, 0.30, 127, 0, 0},
        {4, 0.10, 0, 127, 0}, {4, 0.40, 0, 0, 0},   {5, 0.30, 0, 127, 0}, {6, 0.30, 0, 127, 127},
        {3, 0.10, 0, 0, 0},
    };
    for (const Case& c : cases) {
        rack().looperState.exchange(c.state);
        app->now = 100.0 + c.at;
        app->sendRackLeds();
        EXPECT_EQ(led(50), c.record) << c.state << " " << c.at;
        EXPECT_EQ(led(51), c.play) << c.state << " " << c.at;
        EXPECT_EQ(led(52), c.dub) << c.state << " " << c.at;
    }
}

TEST_F(RackMidiTest, LightsFollowTheRackAndTheEngagedEffects) {
    bindNote(51, 60);
    bindNote(58, 61);
    bindNote(104, 62);
    bindNote(85, 63);
    app->sendRackLeds();
    EXPECT_EQ(led(60), 0);
    EXPECT_EQ(led(61), 0);
    EXPECT_EQ(led(62), 0);
    rack().fxOff.exchange(true);
    // The slot's own on flag is never touched here: the light follows the engaged flag.
    rack().slotEngaged[1].exchange(true);
    app->engine.controls[0].filter.exchange(-0.5f);
    app->instruments().drumRunningShown.exchange(true);
    app->sendRackLeds();
    EXPECT_EQ(led(60), 127);
    EXPECT_EQ(led(61), 127);
    EXPECT_EQ(led(62), 127);
    EXPECT_EQ(led(63), 127);
    // Running stays set as well, so waiting takes precedence and turns the steady light into a
    // blinking one.
    app->instruments().drumWaitingShown.exchange(true);
    app->now = 0.3;
    app->sendRackLeds();
    EXPECT_EQ(led(63), 0);  // blinking, in its dark half
}

TEST_F(RackMidiTest, ControlLabels) {
    // The first argument is the MIDI status nibble, 11 for a control change and 9 for a note.
    // Channels count from 0 inside and from 1 in the text, so 0 reads as canal 1 and 9 as canal
    // 10.
    EXPECT_EQ(midiCommandLabel(11, 0, 7, true), "CC 7, canal 1 (SHIFT)");
    EXPECT_EQ(midiCommandLabel(9, 9, 36, false), "nota 36, canal 10");
}

} // namespace
} // namespace zol
