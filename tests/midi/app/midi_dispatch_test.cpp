// The per-frame MIDI dispatch on a whole App: the fake MIDI back-end with the built-in WeGO
// bindings, messages injected through MidiManager::pushEvent, the real engine run offline.
#include "audio/command_ring.h"
#include "audio/audio_engine.h"
#include "decks/deck_commands.h"
#include "midi/jog_model.h"
#include "midi/midi_actions.h"
#include "midi/midi_mapping_file.h"
#include "platform/midi_fake.h"
#include "tests/decks/deck_test_app.h"
#include "tests/midi/midi_test_util.h"
#include "ui/windows/status_bar.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <cmath>
#include <thread>

namespace zol {
namespace {

int32_t act(const char* id) { return midiActionIndex(id); }

class MidiDispatch : public decktest::DeckAppTest {
protected:
    std::shared_ptr<platform::FakeMidi> fake = std::make_shared<platform::FakeMidi>();
    std::vector<AudioCommand> sent;

    void SetUp() override {
        DeckAppTest::SetUp();
        fake->inputs.push_back({"DDJ-WeGO", platform::kMidiTechPort, false});
        fake->outputs.push_back({"DDJ-WeGO", platform::kMidiTechPort, false});
        app->midi.backend = platform::makeFakeMidiBackend(fake);
        app->midi.bindings = weGoPresetBindings();
        app->midi.openDevices();
        app->nextMidiScan = 1e9;  // port checks only where a test asks for them
    }

    void bind(const char* id, int32_t deck, uint8_t type, uint8_t channel, uint8_t data1, bool hiRes = false) {
        MidiBinding b;
        b.action = act(id);
        b.deck = deck;
        b.type = type;
        b.channel = channel;
        b.data1 = data1;
        b.hiRes = hiRes;
        app->midi.bindings.push_back(b);
    }

    void note(uint8_t channel, uint8_t number, bool on) {
        app->midi.pushEvent(test::shortEvent(0, uint8_t(0x90 | channel), number, on ? 127 : 0));
    }
    void control(uint8_t channel, uint8_t number, uint8_t value) {
        app->midi.pushEvent(test::shortEvent(0, uint8_t(0xB0 | channel), number, value));
    }
    // A 14-bit pair: MSB on `number`, LSB on number + 32.
    void control14(uint8_t channel, uint8_t number, double v) {
        const int n = int(std::lround(v * 16383.0));
        control(channel, number, uint8_t(n >> 7));
        control(channel, uint8_t(number + 32), uint8_t(n & 127));
    }

    // One frame's MIDI step; the commands it posted are collected, not played.
    void midiFrame(double seconds = 1.0 / 60.0) {
        app->now += seconds;
        app->frameStep = float(seconds);
        app->pollMidi();
        AudioCommand c;
        while (app->engine.commands.take(c)) sent.push_back(c);
    }
    // One frame's MIDI step followed by a device period that carries its commands out.
    void playedFrame(double seconds = 1.0 / 60.0) {
        app->now += seconds;
        app->frameStep = float(seconds);
        app->pollMidi();
        audioPeriod();
    }
    std::vector<AudioCommand> ofCode(int code) const {
        std::vector<AudioCommand> out;
        for (const AudioCommand& c : sent)
            if (c.code == code) out.push_back(c);
        return out;
    }
    void startPlaying(int deck) {
        app->togglePlay(deck);
        audioPeriod();
        ASSERT_TRUE(playing(deck));
    }
    std::string statusLeft() const {
        ui::StatusTone tone;
        return ui::statusLeftText(app->statusBarInput(), tone);
    }
    // Messages the fake output received, as (status, data1, data2).
    std::vector<std::array<int, 3>> sentMessages() const {
        std::vector<std::array<int, 3>> out;
        for (const platform::FakeMidiSent& s : fake->sent)
            if (s.bytes.size() == 3) out.push_back({s.bytes[0], s.bytes[1], s.bytes[2]});
        return out;
    }
    // The velocity last sent for a note on channel `ch`; -1 when none was sent.
    int lastVelocity(uint8_t ch, uint8_t number) const {
        int v = -1;
        for (const auto& m : sentMessages())
            if (m[0] == (0x90 | ch) && m[1] == number) v = m[2];
        return v;
    }
};

TEST_F(MidiDispatch, PlayHotCuesWithAndWithoutShiftAndCue) {
    loaded(0, 120.0);
    note(0, 0x0B, true);
    note(0, 0x0B, false);
    playedFrame();
    EXPECT_TRUE(playing(0));

    note(0, 0x2E, true);   // hot cue 1
    note(0, 0x2E, false);
    note(6, 0x4F, true);   // SHIFT held
    note(0, 0x2F, true);   // hot cue 2 with SHIFT
    note(6, 0x4F, false);
    note(0, 0x0C, true);   // cue press and release
    note(0, 0x0C, false);
    midiFrame();
    ASSERT_EQ(ofCode(CmdHotCue).size(), 1u);
    EXPECT_EQ(ofCode(CmdHotCue)[0].arg, 0);
    ASSERT_EQ(ofCode(CmdDeleteHotCue).size(), 1u);
    EXPECT_EQ(ofCode(CmdDeleteHotCue)[0].arg, 1);
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[2].code, CmdCuePress);
    EXPECT_EQ(sent[3].code, CmdCueRelease);
    EXPECT_FALSE(app->midi.shiftHeld);
}

TEST_F(MidiDispatch, UpdateRunsTheDispatchEveryFrame) {
    loaded(1, 120.0);
    note(1, 0x0B, true);
    app->update();
    AudioCommand c;
    bool play = false;
    while (app->engine.commands.take(c)) play = play || (c.code == CmdPlayPause && c.deck == 1);
    EXPECT_TRUE(play);
    EXPECT_EQ(app->midiActivity[size_t(midiSlotIndex(act("play"), 1))], app->now);
}

TEST_F(MidiDispatch, SoftTakeoverHoldsBackCatchesAndLetsGo) {
    DeckControls& c = app->engine.controls[0];
    app->status.text.clear();
    c.fader.store(0.5f);
    control(0, 0x13, 114);  // 0.898: far from 0.5
    midiFrame();
    EXPECT_EQ(c.fader.load(), 0.5f);
    EXPECT_EQ(statusLeft(), ui::kStatusTakeoverHint);
    midiFrame(1.4);
    EXPECT_EQ(statusLeft(), ui::kStatusTakeoverHint);
    midiFrame(0.2);
    EXPECT_NE(statusLeft(), ui::kStatusTakeoverHint);

    control(0, 0x13, 67);   // 0.528: close enough to catch
    midiFrame();
    EXPECT_NEAR(c.fader.load(), 67 / 127.0, 1e-6);
    control(0, 0x13, 20);   // caught: follows at once
    midiFrame();
    EXPECT_NEAR(c.fader.load(), 20 / 127.0, 1e-6);

    // A screen move of more than 0.02 lets go: the next value is tested again.
    c.fader.store(0.6f);
    control(0, 0x13, 24);
    midiFrame();
    EXPECT_EQ(c.fader.load(), 0.6f);
    // A jump across the parameter's value between two messages catches it.
    DeckControls& b = app->engine.controls[1];
    b.fader.store(0.5f);
    control(1, 0x13, 89);   // 0.70: held back
    midiFrame();
    EXPECT_EQ(b.fader.load(), 0.5f);
    control(1, 0x13, 38);   // 0.30: crossed 0.5 since the previous message
    midiFrame();
    EXPECT_NEAR(b.fader.load(), 38 / 127.0, 1e-6);

    // With the setting off the first value applies.
    app->midi.softTakeover = false;
    b.eqHigh.store(0.5f);
    control(1, 0x07, 114);
    midiFrame();
    EXPECT_NEAR(b.eqHigh.load(), 114 / 127.0, 1e-6);
}

TEST_F(MidiDispatch, AbsoluteControlsWriteTheirScaledValues) {
    app->midi.softTakeover = false;
    bind("filter", 0, kMidiTypeControl, 2, 0x01, true);
    bind("stemvocalvol", 0, kMidiTypeControl, 2, 0x02);
    bind("stemdrumsfx", 1, kMidiTypeControl, 2, 0x03);
    bind("crossfader", 0, kMidiTypeControl, 2, 0x04);
    DeckControls& a = app->engine.controls[0];
    struct Case {
        const char* what;
        std::function<void()> send;
        std::function<float()> read;
        float expected;
    };
    const std::vector<Case> cases = {
        {"filter 0.51 in the dead zone", [&] { control14(2, 0x01, 0.51); }, [&] { return a.filter.load(); }, 0.0f},
        {"filter 0.75", [&] { control14(2, 0x01, 0.75); }, [&] { return a.filter.load(); }, 0.5f},
        {"gain 0.75", [&] { control14(6, 0x17, 0.75); }, [&] { return a.gainDb.load(); }, 6.0f},
        {"stem voice volume 1", [&] { control(2, 0x02, 127); }, [&] { return a.stemVolume[0].load(); }, 1.5f},
        {"stem drums fx 1 on B", [&] { control(2, 0x03, 127); },
         [&] { return app->engine.controls[1].stemFx[1].load(); }, 1.0f},
        {"crossfader 0", [&] { control(2, 0x04, 0); }, [&] { return app->engine.crossfader.load(); }, 0.0f},
        {"eq low 1", [&] { control(0, 0x0F, 127); }, [&] { return a.eqLow.load(); }, 1.0f},
    };
    for (const Case& k : cases) {
        k.send();
        midiFrame();
        EXPECT_NEAR(k.read(), k.expected, 1e-3) << k.what;
    }
    // Stem levels skip soft takeover even with it on.
    app->midi.softTakeover = true;
    a.stemVolume[0].store(0.2f);
    control(2, 0x02, 127);
    midiFrame();
    EXPECT_EQ(a.stemVolume[0].load(), 1.5f);
}

TEST_F(MidiDispatch, PitchFaderRangeInversionSyncAndPickupAfterLoad) {
    loaded(0, 120.0);
    loaded(1, 120.0);
    app->settings.pitchRangeA = 8.0f;
    app->settings.pitchRangeB = 8.0f;
    app->midi.softTakeover = false;
    DeckState& s = app->decks[0];
    control(0, 0x00, 0);
    midiFrame();
    EXPECT_NEAR(s.pitch, 0.08f, 1e-6);
    EXPECT_NEAR(app->engine.controls[0].pitch.load(), 0.08f, 1e-6);
    control(0, 0x00, 127);
    midiFrame();
    EXPECT_NEAR(s.pitch, -0.08f, 1e-6);
    app->settings.pitchInvertUi = true;
    control(0, 0x00, 0);
    midiFrame();
    EXPECT_NEAR(s.pitch, -0.08f, 1e-6);
    control(0, 0x00, 127);
    midiFrame();
    EXPECT_NEAR(s.pitch, 0.08f, 1e-6);
    app->settings.pitchInvertUi = false;

    // A follower loses SYNC when its fader moves.
    app->setSync(1, true);
    ASSERT_TRUE(app->decks[1].sync);
    ASSERT_EQ(app->engine.controls[1].syncTarget.load(), 0);
    control(1, 0x00, 64);
    midiFrame();
    EXPECT_FALSE(app->decks[1].sync);
    EXPECT_EQ(app->engine.controls[1].syncTarget.load(), -1);

    // After a load the fader moves nothing until it reaches or crosses the deck's pitch.
    app->midi.softTakeover = true;
    app->settings.pitchOnLoadMode = 1;  // a new track starts at 0 %
    control(0, 0x00, 0);   // the fader at the top: +8 %, caught (picked while the setting was off)
    midiFrame();
    ASSERT_NEAR(s.pitch, 0.08f, 1e-6);
    loaded(0, 120.0, L"/nonexistent/c.wav");
    ASSERT_NEAR(s.pitch, 0.0f, 1e-6);
    control(0, 0x00, 4);   // still near the top, far above 0 %
    midiFrame();
    EXPECT_EQ(s.pitch, 0.0f);
    control(0, 0x00, 127); // down to -8 %: it crossed 0 % on the way
    midiFrame();
    EXPECT_NEAR(s.pitch, -0.08f, 1e-6);
    EXPECT_FALSE(s.pitchLoadNotice);
}

TEST_F(MidiDispatch, JogSeeksAPausedDeckWithinTheTrack) {
    loaded(0, 120.0);
    control(0, 0x21, 65);  // one tick forward at position 0
    midiFrame();
    ASSERT_EQ(ofCode(CmdSeek).size(), 1u);
    EXPECT_NEAR(ofCode(CmdSeek)[0].value, 110.25, 1e-9);
    control(0, 0x21, 54);  // ten ticks back near the start
    midiFrame();
    ASSERT_EQ(ofCode(CmdSeek).size(), 2u);
    EXPECT_EQ(ofCode(CmdSeek)[1].value, 0.0);
    // Without a track jog, scratch and seek do nothing; the touch is still recorded.
    control(1, 0x21, 70);
    control(1, 0x22, 70);
    note(1, 0x36, true);
    midiFrame();
    EXPECT_EQ(ofCode(CmdSeek).size(), 2u);
    EXPECT_TRUE(app->decks[1].jogTouched);
    EXPECT_FALSE(app->engine.controls[1].jogTouched.load());
}

TEST_F(MidiDispatch, BendStaysWithinItsLimitsUnderAFloodOfTicks) {
    loaded(0, 120.0);
    startPlaying(0);
    DeckState& s = app->decks[0];
    float largest = 0.0f;
    for (int frameNo = 0; frameNo < 30; ++frameNo) {
        for (size_t i = 0; i < kMidiQueueLimit; ++i) control(0, 0x21, 127);  // +63 ticks each
        s.buttonBend = 0.04f;
        s.scriptTempRate = 0.1f;
        s.scriptWheel = 3.0f;
        midiFrame(frameNo % 2 ? 0.0001 : 0.05);
        EXPECT_LE(std::fabs(s.jogBend), kJogBendLimit);
        EXPECT_LE(std::fabs(app->engine.controls[0].bend.load()), kTotalBendLimit);
        largest = std::max(largest, app->engine.controls[0].bend.load());
    }
    EXPECT_FLOAT_EQ(largest, kTotalBendLimit);
    EXPECT_GT(s.jogBend, 0.1f);
    // Released: the jog share settles back to exactly zero and the bend to the nudge.
    s.scriptTempRate = 0.0f;
    s.scriptWheel = 0.0f;
    for (int i = 0; i < 200; ++i) midiFrame();
    EXPECT_EQ(s.jogBend, 0.0f);
    EXPECT_FLOAT_EQ(app->engine.controls[0].bend.load(), 0.04f);
    // A MIDI bend button release ends the nudge.
    bind("bendup", 0, kMidiTypeNote, 3, 0x10);
    note(3, 0x10, true);
    note(3, 0x10, false);
    midiFrame();
    EXPECT_EQ(app->engine.controls[0].bend.load(), 0.0f);
}

TEST_F(MidiDispatch, TouchScratchTurnsTicksIntoScratchSpeed) {
    loaded(0, 120.0);
    note(0, 0x36, true);
    midiFrame();
    EXPECT_TRUE(app->engine.controls[0].jogTouched.load());
    control(0, 0x22, 68);  // +4 ticks in a 10 ms frame: 4 × 2.5 ms / 10 ms = 1× speed
    midiFrame(0.01);
    EXPECT_NEAR(app->engine.controls[0].scratchRate.load(), 1.0f, 1e-4);
    EXPECT_EQ(app->decks[0].scratchTicks, 0);
    midiFrame(0.01);
    EXPECT_EQ(app->engine.controls[0].scratchRate.load(), 0.0f);
    note(0, 0x36, false);
    midiFrame();
    EXPECT_FALSE(app->engine.controls[0].jogTouched.load());
}

TEST_F(MidiDispatch, DeckButtonsKeyRollsAndStems) {
    loaded(0, 120.0);
    DeckControls& c = app->engine.controls[0];
    auto button = [&](const char* id, bool pressed) {
        app->dispatchMidiCommand(MidiCommand{act(id), 0, pressed, 0.0f, 0});
    };
    c.keyShift.store(12.0f);
    button("keyup", true);
    EXPECT_EQ(c.keyShift.load(), 12.0f);
    EXPECT_TRUE(c.keyLock.load());
    button("keydown", true);
    EXPECT_EQ(c.keyShift.load(), 11.0f);
    button("keyreset", true);
    EXPECT_EQ(c.keyShift.load(), 0.0f);
    EXPECT_TRUE(c.keyLock.load());

    button("rollquarter", true);
    button("rollquarter", false);
    button("rollone", false);
    button("stemdrumsmute", true);
    button("stemdrumsmute", false);  // release: no second toggle
    button("fxon", true);
    button("quantize", true);
    midiFrame();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].code, CmdLoopRoll);
    EXPECT_EQ(sent[0].value, 0.25);
    EXPECT_EQ(sent[1].code, CmdRollEnd);
    EXPECT_EQ(sent[1].value, 0.25);
    EXPECT_EQ(sent[2].code, CmdRollEnd);
    EXPECT_EQ(sent[2].value, 1.0);
    EXPECT_TRUE(c.stemMute[1].load());
    EXPECT_TRUE(c.fxOn.load());
    EXPECT_FALSE(c.quantize.load());

    // reloop: off while a loop runs, back on otherwise.
    sent.clear();
    button("reloop", true);
    app->engine.status[0].loopActive.store(true);
    button("reloop", true);
    midiFrame();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].code, CmdReloop);
    EXPECT_EQ(sent[1].code, CmdLoopOff);
}

TEST_F(MidiDispatch, BrowseLoadPicksAFreeDeckOrWarns) {
    app->status.text.clear();
    note(6, 0x41, true);
    midiFrame();
    EXPECT_EQ(app->status.text, "Selecciona una pista en la biblioteca para cargarla.");
    EXPECT_TRUE(app->status.warning);

    loaded(0, 120.0);
    loaded(1, 120.0);
    app->selectedPath = L"/nonexistent/elegida.wav";
    // The loader answers every request (here with a read error) for the deck it was meant for.
    auto requestedDeck = [&]() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until) {
            {
                std::lock_guard<std::mutex> lock(app->trackLoader.mutex);
                if (!app->trackLoader.results.empty()) {
                    const int deck = app->trackLoader.results.front().deck;
                    app->trackLoader.results.clear();
                    return deck;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return -1;
    };
    note(6, 0x41, true);
    midiFrame();
    EXPECT_EQ(requestedDeck(), 0);
    startPlaying(0);
    note(6, 0x41, true);
    midiFrame();
    EXPECT_EQ(requestedDeck(), 1);
    startPlaying(1);
    note(6, 0x41, true);
    midiFrame();
    EXPECT_EQ(app->status.text, "Los dos platos están sonando.");
    EXPECT_TRUE(app->status.warning);
}

TEST_F(MidiDispatch, BrowseMovesTheSelectionTenfoldWithShift) {
    control(6, 0x40, 67);  // an empty table: nothing to move
    midiFrame();
    EXPECT_EQ(app->currentRow, -1);
    for (int i = 0; i < 50; ++i) app->trackRows.push_back(TrackRow{-1, -1, L"/m/" + std::to_wstring(i) + L".wav", ""});
    app->currentRow = 0;
    control(6, 0x40, 67);   // +3
    midiFrame();
    EXPECT_EQ(app->currentRow, 3);
    note(6, 0x4F, true);
    control(6, 0x40, 67);   // +3 with SHIFT: 30 rows
    note(6, 0x4F, false);
    control(6, 0x40, 63);   // -1 without
    midiFrame();
    EXPECT_EQ(app->currentRow, 32);
    EXPECT_EQ(app->selectedPath, L"/m/32.wav");
    note(6, 0x4F, true);
    control(6, 0x40, 70);   // +60: clamped to the last row
    midiFrame();
    EXPECT_EQ(app->currentRow, 49);
}

TEST_F(MidiDispatch, AFullCommandRingDropsTheCommandWithItsWarning) {
    loaded(0, 120.0);
    AudioCommand filler;
    while (app->engine.commands.push(filler)) {
    }
    app->status.text.clear();
    note(0, 0x14, true);  // loop 4
    note(0, 0x14, false);
    midiFrame();          // drains the ring after the step
    EXPECT_EQ(app->status.text, kRingFullText);
    EXPECT_TRUE(app->status.warning);
    EXPECT_TRUE(ofCode(CmdBeatLoop).empty());
    midiFrame();
    EXPECT_TRUE(ofCode(CmdBeatLoop).empty()) << "a dropped command is not tried again";
}

TEST_F(MidiDispatch, DeckLedsSendOnlyChangesAndTheCueBlinks) {
    loaded(0, 120.0);
    app->now = 10.0;  // first half of a second: the paused cue is lit
    midiFrame(0.1);
    EXPECT_EQ(lastVelocity(0, 0x0B), 0);    // play dark
    EXPECT_EQ(lastVelocity(0, 0x0C), 127);  // cue of a paused deck with a track
    EXPECT_EQ(lastVelocity(1, 0x0C), 0);    // deck B has no track
    const size_t settled = fake->sent.size();
    midiFrame(0.1);
    EXPECT_EQ(fake->sent.size(), settled) << "nothing changed, nothing sent";
    midiFrame(0.4);  // 10.6: second half
    EXPECT_EQ(lastVelocity(0, 0x0C), 0);
    EXPECT_EQ(fake->sent.size(), settled + 1);

    startPlaying(0);
    app->engine.status[0].hotCues[2].store(44100.0);
    app->engine.status[0].loopActive.store(true);
    midiFrame();
    EXPECT_EQ(lastVelocity(0, 0x0B), 127);
    EXPECT_EQ(lastVelocity(0, 0x0C), 0);
    EXPECT_EQ(lastVelocity(0, 0x30), 127);  // hot cue 3
    EXPECT_EQ(lastVelocity(0, 0x2E), 0);
    EXPECT_EQ(lastVelocity(0, 0x14), 127);  // loop 4
}

TEST_F(MidiDispatch, LightTestLightsEveryButtonThenTheStatesReturn) {
    app->now = 20.0;
    midiFrame();
    const size_t before = fake->sent.size();
    app->lightTestUntil = app->now + 1.5;
    midiFrame();
    std::set<std::pair<int, int>> lit;
    for (size_t i = before; i < fake->sent.size(); ++i) {
        const auto& b = fake->sent[i].bytes;
        ASSERT_EQ(b.size(), 3u);
        EXPECT_EQ(b[2], 127) << "only lit buttons during the light test";
        lit.insert({b[0], b[1]});
    }
    std::set<std::pair<int, int>> buttons;
    for (const MidiBinding& b : app->midi.bindings)
        if (b.type == kMidiTypeNote && !b.shift && midiActions()[size_t(b.action)].kind == MidiActionKind::Button)
            buttons.insert({0x90 | b.channel, b.data1});
    EXPECT_EQ(lit, buttons);
    const size_t during = fake->sent.size();
    midiFrame(1.0);
    EXPECT_EQ(fake->sent.size(), during);
    midiFrame(0.6);  // over: the deck states come back
    EXPECT_EQ(lastVelocity(0, 0x0B), 0);
    EXPECT_EQ(lastVelocity(6, 0x41), 0);
}

TEST_F(MidiDispatch, AScriptedPortGetsNoNativeLeds) {
    loaded(0, 120.0);
    app->midi.setScriptedPort(0, true);
    app->lightTestUntil = app->now + 1.0;
    midiFrame();
    midiFrame(2.0);
    EXPECT_TRUE(fake->sent.empty());
}

TEST_F(MidiDispatch, PortCheckNoticesANewPortWithinTwoSecondsAndNothingElse) {
    app->nextMidiScan = 0.0;
    app->midi.ledCache[0x7F7F] = 1;  // gone after any reopening
    for (int i = 0; i < 300; ++i) midiFrame(0.05);
    EXPECT_EQ(app->midi.ledCache.count(0x7F7F), 1u) << "an unchanged port list reopens nothing";

    fake->inputs.push_back({"Mando nuevo", platform::kMidiTechPort, false});
    const double added = app->now;
    while (app->midi.portNames.size() < 2 && app->now - added < 5.0) midiFrame(0.05);
    ASSERT_EQ(app->midi.portNames.size(), 2u);
    EXPECT_LE(app->now - added, 2.0 + 1e-9);
    EXPECT_EQ(app->midi.portNames[1], "Mando nuevo");
}

TEST_F(MidiDispatch, ActivityStampsOutOfRangeActionsAndTheRackCallable) {
    app->now = 3.0;
    app->dispatchMidiCommand(MidiCommand{-1, 0, true, 0.0f, 0});
    app->dispatchMidiCommand(MidiCommand{kMidiActionCount, 1, true, 0.0f, 0});
    for (double t : app->midiActivity) EXPECT_EQ(t, 0.0);
    // Actions of the rack range leave their stamp.
    app->dispatchMidiCommand(MidiCommand{act("rackpad3"), 1, true, 0.0f, 0});
    EXPECT_EQ(app->midiActivity[size_t(midiSlotIndex(act("rackpad3"), 1))], 3.0);
    // A value that is not a number moves nothing.
    app->midi.softTakeover = false;
    app->dispatchMidiCommand(MidiCommand{act("volume"), 0, false, std::nanf(""), 0});
    EXPECT_EQ(app->engine.controls[0].fader.load(), 0.8f);

    // The rack's callable: soft takeover on the command's slot, the setter only when it passes.
    app->midi.softTakeover = true;
    const RackSoftTakeover rule = app->rackSoftTakeover();
    std::vector<float> set;
    auto setter = [&](float v) { set.push_back(v); };
    const MidiCommand far{act("rackmacro"), 0, false, 0.9f, 0};
    rule(far, 0.5f, setter);
    EXPECT_TRUE(set.empty());
    EXPECT_EQ(app->softTakeoverBlockedAt, 3.0);
    rule(MidiCommand{act("rackmacro"), 0, false, 0.52f, 0}, 0.5f, setter);
    ASSERT_EQ(set.size(), 1u);
    EXPECT_FLOAT_EQ(set[0], 0.52f);
    EXPECT_TRUE(app->softTakeover[size_t(midiSlotIndex(act("rackmacro"), 0))].picked);
}

// A taught controller reaches the rack as well: its MACRO through soft takeover, and the
// deck's clear button switches that deck's effects off.
TEST_F(MidiDispatch, RackActionsReachTheRack) {
    bind("rackmacro", 0, kMidiTypeControl, 4, 0x05);
    bind("quitarefectosplato", 1, kMidiTypeNote, 4, 0x06);
    app->audioEngine().bus.rack.macro.store(0.5f);
    control(4, 0x05, 127);  // far from 0.5: held back
    midiFrame();
    EXPECT_FLOAT_EQ(app->audioEngine().bus.rack.macro.load(), 0.5f);
    control(4, 0x05, 66);  // 0.52: caught
    midiFrame();
    EXPECT_NEAR(app->audioEngine().bus.rack.macro.load(), 66.0f / 127.0f, 1e-4);

    app->engine.controls[1].filter.store(0.5f);
    app->engine.controls[0].filter.store(0.5f);
    note(4, 0x06, true);
    note(4, 0x06, false);
    midiFrame();
    EXPECT_EQ(app->engine.controls[1].filter.load(), 0.0f);
    EXPECT_EQ(app->engine.controls[0].filter.load(), 0.5f);
}

} // namespace
} // namespace zol
