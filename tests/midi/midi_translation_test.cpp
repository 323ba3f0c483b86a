// Translation of received messages through bindings: one table of message sequences and the
// commands they must give, then learning, editing, conflicts, the monitor and the LEDs.
#include "midi/midi_actions.h"
#include "midi/midi_manager.h"
#include "tests/midi/midi_test_util.h"

#include <gtest/gtest.h>

namespace zol {
namespace {

using test::FakeMidiRig;
using test::shortEvent;

// Feeds hand-made messages to a MidiManager and checks the commands, raw script events, learnt
// bindings, monitor entries and LED bytes that result. Message tests set the bindings, push events
// and call takeCommands() before looking at any other state, since that call is where queued
// messages have been worked through. The MSB memory, the SHIFT state and the armed learn action
// live in the manager between messages, so the order of pushes matters and a test starts with its
// own rig. LED tests skip the event queue and read what the fake output received.
constexpr uint8_t N = kMidiTypeNote;
constexpr uint8_t C = kMidiTypeControl;

// The defaults give a normal-layer, centre-64, non-inverted binding. hiRes is left alone because
// the manager sets it itself once an LSB partner arrives.
MidiBinding bind(const char* id, int32_t deck, uint8_t type, uint8_t channel, uint8_t data1, bool shift = false,
                 int32_t relMode = 0, bool invert = false) {
    MidiBinding b;
    b.action = midiActionIndex(id);
    b.deck = deck;
    b.type = type;
    b.channel = channel;
    b.data1 = data1;
    b.shift = shift;
    b.relMode = relMode;
    b.invert = invert;
    return b;
}

// Each of the three builders fills one payload field (pressed, value or delta) and leaves the
// others at zero, so a comparison also catches a command that carries a stray second payload.
MidiCommand button(const char* id, int32_t deck, bool pressed) { return {midiActionIndex(id), deck, pressed, 0.0f, 0}; }
MidiCommand absolute(const char* id, int32_t deck, float v) { return {midiActionIndex(id), deck, false, v, 0}; }
MidiCommand relative(const char* id, int32_t deck, int32_t d) { return {midiActionIndex(id), deck, false, 0.0f, d}; }

struct Msg {
    uint8_t status, data1, data2;
    // Rows that give three numbers land on port 0, which is also the port the script rows hand to
    // the script.
    int32_t port = 0;
};

struct TranslationCase {
    const char* name;
    // Order counts: bindings that match the same message must fire in this order.
    std::vector<MidiBinding> bindings;
    std::vector<Msg> messages;
    std::vector<MidiCommand> expected;
    // The manager-wide setting, apart from a binding's own invert. It turns only the pitch action,
    // and both together cancel: CC value 127 gives 1.0 again.
    bool pitchInvert = false;
    // -1 leaves every port native. Since this is the last field, a script row has to spell out
    // pitchInvert as well.
    int32_t scriptPort = -1;
};

// Expected numbers worked out: with centre 64, data 63 is 63 - 64 = -1; in two's complement, 127
// is 127 - 128 = -1 and 64 is already -64. For a 14-bit pair, MSB 100 alone gives 100/127, and LSB
// 64 then refines it to (100 * 128 + 64) / 16383 = 12864/16383, about 0.785. The divisor is the
// full scale, 127 * 128 + 127.
const std::vector<TranslationCase>& cases() {
    // Being a function-local static, the table is built on the first call, so bind() does not look
    // up action names during static initialisation. In the SHIFT rows, the press of SHIFT is
    // looked up in the normal layer, but its release comes while SHIFT still counts as held; it
    // must reach both the layer's binding and the shift action, or SHIFT would stay stuck.
    static const std::vector<TranslationCase> table = {
        {"note button: velocity 100 presses, velocity 0 and note-off release",
         {bind("play", 1, N, 1, 0x0B)},
         {{0x91, 0x0B, 100}, {0x91, 0x0B, 0}, {0x81, 0x0B, 64}},
         {button("play", 1, true), button("play", 1, false), button("play", 1, false)}},
        {"control-change button: 64 presses, 63 releases",
         {bind("cue", 0, C, 0, 0x10)},
         {{0xB0, 0x10, 64}, {0xB0, 0x10, 63}},
         {button("cue", 0, true), button("cue", 0, false)}},
        {"relative, centre 64: 65, 63, 64",
         {bind("jog", 0, C, 0, 0x21)},
         {{0xB0, 0x21, 65}, {0xB0, 0x21, 63}, {0xB0, 0x21, 64}},
         {relative("jog", 0, 1), relative("jog", 0, -1), relative("jog", 0, 0)}},
        {"relative, two's complement: 1, 127, 64",
         {bind("browse", 0, C, 6, 0x40, false, 1)},
         {{0xB6, 0x40, 1}, {0xB6, 0x40, 127}, {0xB6, 0x40, 64}},
         {relative("browse", 0, 1), relative("browse", 0, -1), relative("browse", 0, -64)}},
        {"14-bit pair: CC 7 then CC 39",
         {bind("volume", 0, C, 0, 7)},
         {{0xB0, 7, 100}, {0xB0, 39, 64}},
         {absolute("volume", 0, 100.0f / 127.0f), absolute("volume", 0, (100.0f * 128.0f + 64.0f) / 16383.0f)}},
        {"14-bit pair: CC 39 before any CC 7",
         {bind("volume", 0, C, 0, 7)},
         {{0xB0, 39, 64}},
         {absolute("volume", 0, 64.0f / 16383.0f)}},
        {"14-bit pair only on the same channel",
         {bind("volume", 0, C, 0, 7)},
         {{0xB1, 39, 64}},
         {}},
        {"a binding on CC 39 itself makes it an ordinary control",
         {bind("volume", 0, C, 0, 7), bind("filter", 0, C, 0, 39)},
         {{0xB0, 7, 100}, {0xB0, 39, 64}},
         {absolute("volume", 0, 100.0f / 127.0f), absolute("filter", 0, 64.0f / 127.0f)}},
        {"a button on the MSB does not pair",
         {bind("cue", 0, C, 0, 7)},
         {{0xB0, 39, 127}},
         {}},
        {"inverted absolute control",
         {bind("volume", 0, C, 0, 7, false, 0, true)},
         {{0xB0, 7, 127}, {0xB0, 7, 0}},
         {absolute("volume", 0, 0.0f), absolute("volume", 0, 1.0f)}},
        {"pitch invert setting turns the pitch action round",
         {bind("pitch", 0, C, 0, 0), bind("volume", 0, C, 0, 1)},
         {{0xB0, 0, 127}, {0xB0, 1, 127}},
         {absolute("pitch", 0, 0.0f), absolute("volume", 0, 1.0f)},
         true},
        {"pitch invert setting with an inverted pitch binding cancels out",
         {bind("pitch", 0, C, 0, 0, false, 0, true)},
         {{0xB0, 0, 127}, {0xB0, 32, 0}},
         {absolute("pitch", 0, 1.0f), absolute("pitch", 0, 127.0f * 128.0f / 16383.0f)},
         true},
        {"SHIFT layer: only the layer's binding fires while SHIFT is held",
         {bind("shift", 0, N, 6, 0x4F), bind("play", 0, N, 0, 0x0B), bind("cue", 0, N, 0, 0x0B, true)},
         {{0x90, 0x0B, 127}, {0x96, 0x4F, 127}, {0x90, 0x0B, 127}, {0x96, 0x4F, 0}, {0x90, 0x0B, 127}},
         {button("play", 0, true), button("shift", 0, true), button("cue", 0, true), button("shift", 0, false),
          button("play", 0, true)}},
        {"SHIFT layer binding without SHIFT held does nothing",
         {bind("cue", 0, N, 0, 0x0C, true)},
         {{0x90, 0x0C, 127}},
         {}},
        {"the SHIFT button's own release reaches the dispatch even where its layer has a binding",
         {bind("sync", 0, N, 6, 0x4F, true), bind("shift", 0, N, 6, 0x4F)},
         {{0x96, 0x4F, 127}, {0x96, 0x4F, 0}},
         {button("shift", 0, true), button("sync", 0, false), button("shift", 0, false)}},
        {"SHIFT-layer LSB is skipped without SHIFT",
         {bind("volume", 0, C, 0, 7, true)},
         {{0xB0, 39, 64}},
         {}},
        {"script port: rackpad1 is claimed, play is the script's",
         {bind("rackpad1", 0, N, 0, 0x30), bind("play", 0, N, 0, 0x0B)},
         {{0x90, 0x30, 127}, {0x90, 0x0B, 127}, {0x80, 0x30, 0}},
         {button("rackpad1", 0, true), button("rackpad1", 0, false)},
         false,
         0},
        {"script port: a claimed control pairs through CC n+32",
         {bind("rackmacro", 0, C, 0, 0x10)},
         {{0xB0, 0x10, 100}, {0xB0, 0x30, 64}},
         {absolute("rackmacro", 0, 100.0f / 127.0f), absolute("rackmacro", 0, (100.0f * 128.0f + 64.0f) / 16383.0f)},
         false,
         0},
        {"script port: on a claimed message only the rack range fires",
         {bind("rackpad2", 0, N, 0, 0x31), bind("cue", 0, N, 0, 0x31)},
         {{0x90, 0x31, 127}},
         {button("rackpad2", 0, true)},
         false,
         0},
        {"native port beside a script port still fires everything",
         {bind("play", 0, N, 0, 0x0B)},
         {{0x90, 0x0B, 127, 1}, {0x90, 0x0B, 127, 0}},
         {button("play", 0, true)},
         false,
         0},
        {"several bindings on one message fire in list order",
         {bind("play", 0, N, 0, 0x0B), bind("play", 1, N, 0, 0x0B)},
         {{0x90, 0x0B, 127}},
         {button("play", 0, true), button("play", 1, true)}},
        {"program change, pitch bend and SysEx status give nothing",
         {bind("play", 0, N, 0, 0x0B), bind("volume", 0, C, 0, 0x0B)},
         {{0xC0, 0x0B, 0}, {0xE0, 0x0B, 127}, {0xA0, 0x0B, 127}},
         {}},
    };
    return table;
}

TEST(MidiTranslation, EdgeCases) {
    for (const TranslationCase& tc : cases()) {
        SCOPED_TRACE(tc.name);
        // A new rig for each row keeps a remembered MSB, a held SHIFT or a scripted port from
        // leaking into the next one.
        FakeMidiRig rig;
        rig.addInput("A");
        // The second input makes port 1 exist for the row that plays a native port beside a script
        // port.
        rig.addInput("B");
        MidiManager& m = rig.open();
        m.bindings = tc.bindings;
        m.pitchInvert = tc.pitchInvert;
        if (tc.scriptPort >= 0) m.setScriptedPort(tc.scriptPort, true);
        // The whole sequence is queued before anything is taken, so state such as the MSB must
        // carry from message to message within one takeCommands() call.
        for (const Msg& msg : tc.messages) m.pushEvent(shortEvent(msg.port, msg.status, msg.data1, msg.data2));
        const std::vector<MidiCommand> got = m.takeCommands();
        // Stops the entire test, later rows included, because the loop below indexes both lists
        // with the same i.
        ASSERT_EQ(got.size(), tc.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].action, tc.expected[i].action);
            EXPECT_EQ(got[i].deck, tc.expected[i].deck);
            EXPECT_EQ(got[i].pressed, tc.expected[i].pressed);
            // Compares within a few units in the last place, as the expected fractions are rounded
            // floats.
            EXPECT_FLOAT_EQ(got[i].value, tc.expected[i].value);
            EXPECT_EQ(got[i].delta, tc.expected[i].delta);
        }
    }
}

TEST(MidiTranslation, LsbPartnerSetsHiRes) {
    FakeMidiRig rig;
    MidiManager& m = rig.manager();
    m.bindings = {bind("volume", 0, C, 0, 7), bind("eqlow", 0, C, 0, 8)};
    // CC 39 is 7 + 32, the LSB partner of volume. The eqlow binding on CC 8 would need CC 40, so
    // its flag has to stay clear.
    m.pushEvent(shortEvent(0, 0xB0, 39, 1));
    m.takeCommands();
    EXPECT_TRUE(m.bindings[0].hiRes);
    EXPECT_FALSE(m.bindings[1].hiRes);
    EXPECT_EQ(m.monitor.size(), 0u);  // a paired LSB is not shown
}

TEST(MidiTranslation, ScriptPortPassesUnclaimedMessagesAndSysexToTheScript) {
    FakeMidiRig rig;
    MidiManager& m = rig.manager();
    // On a scripted port only actions of the rack range are claimed: rackpad1 is one, play is not,
    // although both bindings match a message below.
    m.bindings = {bind("rackpad1", 0, N, 0, 0x30), bind("play", 0, N, 0, 0x0B)};
    m.setScriptedPort(0, true);
    m.pushEvent(shortEvent(0, 0x90, 0x0B, 127));
    m.pushEvent(shortEvent(0, 0x90, 0x30, 127));
    MidiEvent sysex = shortEvent(0, 0xF0, 0, 0);
    // The payload travels in the event's own byte vector, which the script must receive whole,
    // with its F0 and F7 framing.
    sysex.sysex = {0xF0, 1, 0xF7};
    m.pushEvent(sysex);
    // The one command is the rackpad1 press; the play note went to the script instead of firing
    // its binding.
    EXPECT_EQ(m.takeCommands().size(), 1u);
    const std::vector<MidiEvent> raw = m.takeRawEvents();
    // Arrival order is kept: first the unclaimed note, then the SysEx. The claimed note between
    // them must not show up here too.
    ASSERT_EQ(raw.size(), 2u);
    EXPECT_EQ(raw[0].data1, 0x0B);
    EXPECT_EQ(raw[1].sysex, sysex.sysex);
    // Taking the raw events empties the queue, so the script does not see an event twice.
    EXPECT_TRUE(m.takeRawEvents().empty());
    // The unclaimed note and the claimed one are shown; the SysEx is not.
    EXPECT_EQ(m.monitor.size(), 2u);
}

TEST(MidiTranslation, LearningArmedForTheRackClaimsScriptPortMessages) {
    FakeMidiRig rig;
    MidiManager& m = rig.manager();
    m.setScriptedPort(0, true);
    // No binding exists yet, so it is the armed rack action alone that makes the port's next note
    // count as claimed.
    m.learnAction = midiActionIndex("rackpad3");
    m.pushEvent(shortEvent(0, 0x90, 0x44, 127));
    // The note that teaches is used up by learning: it neither fires the new binding nor reaches
    // the script.
    EXPECT_TRUE(m.takeCommands().empty());
    EXPECT_TRUE(m.takeRawEvents().empty());
    ASSERT_EQ(m.bindings.size(), 1u);
    EXPECT_EQ(m.bindings[0].data1, 0x44);
    m.learnAction = midiActionIndex("play");  // outside the range: the script keeps the message
    m.pushEvent(shortEvent(0, 0x90, 0x45, 127));
    // Called for its effect of working through the queue; the raw event and the unchanged binding
    // list are checked afterwards.
    m.takeCommands();
    EXPECT_EQ(m.takeRawEvents().size(), 1u);
    EXPECT_EQ(m.bindings.size(), 1u);
}

TEST(MidiTranslation, SysexFromANativePortGivesNothingAndIsNotShown) {
    FakeMidiRig rig;
    rig.addInput("Mando");
    MidiManager& m = rig.open();
    // Comes in through the fake device instead of pushEvent(), which is why this test needs the
    // input opened first.
    rig.fake->receive(0, {0xF0, 0x01, 0xF7}, true);
    EXPECT_TRUE(m.takeCommands().empty());
    EXPECT_EQ(m.monitor.size(), 0u);
    EXPECT_TRUE(m.takeRawEvents().empty());
}

TEST(MidiTranslation, MonitorHoldsTheLast16) {
    FakeMidiRig rig;
    MidiManager& m = rig.manager();
    // Nothing is bound, so this also shows that unbound messages reach the monitor.
    for (uint8_t i = 0; i < 20; ++i) m.pushEvent(shortEvent(0, 0x90, i, 1));
    m.takeCommands();
    ASSERT_EQ(m.monitor.size(), 16u);
    // Of notes 0 to 19 the oldest four are dropped, which leaves note 4 at index 0 and note 19 at
    // index 15: oldest first.
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(m.monitor[i].data1, i + 4);
}

TEST(MidiTranslation, UnknownActionIndicesNeverFire) {
    FakeMidiRig rig;
    MidiManager& m = rig.manager();
    MidiBinding b = bind("play", 0, N, 0, 1);
    // Type, channel and number still match the message pushed below, so the action index is the
    // only thing that can keep this binding from firing.
    b.action = 500;
    m.bindings = {b};
    m.pushEvent(shortEvent(0, 0x90, 1, 127));
    EXPECT_TRUE(m.takeCommands().empty());
}

struct LearnCase {
    const char* action;
    // Sent first; they must leave learning armed and the binding list empty.
    std::vector<Msg> ignored;
    Msg teaching;
};

TEST(MidiLearn, AcceptsOnlyMessagesTheActionKindTakes) {
    // A button such as play takes a note with a velocity above 0, or a control change only at 127:
    // 10 and 126 could come from a knob passing through. Volume and jog refuse notes and take a
    // control change at any value, here 3 and 65.
    const std::vector<LearnCase> table = {
        {"play", {{0xB0, 5, 10}, {0xB0, 5, 126}, {0x90, 6, 0}, {0x80, 6, 64}}, {0xB0, 5, 127}},
        {"play", {{0x90, 6, 0}}, {0x90, 6, 1}},
        {"volume", {{0x90, 6, 127}, {0x80, 6, 0}}, {0xB0, 9, 3}},
        {"jog", {{0x90, 6, 127}}, {0xB1, 0x21, 65}},
    };
    for (const LearnCase& lc : table) {
        SCOPED_TRACE(lc.action);
        FakeMidiRig rig;
        MidiManager& m = rig.manager();
        m.learnAction = midiActionIndex(lc.action);
        m.learnDeck = 1;
        for (const Msg& msg : lc.ignored) m.pushEvent(shortEvent(0, msg.status, msg.data1, msg.data2));
        // Matters for the loop's next step: if one of these had taught the action, the teaching
        // message would find nothing armed.
        EXPECT_TRUE(m.takeCommands().empty());
        EXPECT_TRUE(m.bindings.empty());
        EXPECT_EQ(m.learnAction, midiActionIndex(lc.action));
        EXPECT_FALSE(m.learnDone);
        m.pushEvent(shortEvent(0, lc.teaching.status, lc.teaching.data1, lc.teaching.data2));
        // The message that teaches must not also fire the binding it has just made.
        EXPECT_TRUE(m.takeCommands().empty());
        ASSERT_EQ(m.bindings.size(), 1u);
        const MidiBinding& b = m.bindings[0];
        EXPECT_EQ(b.action, midiActionIndex(lc.action));
        EXPECT_EQ(b.deck, 1);
        // The high half of the status byte gives the type and the low half the channel: 0xB1 is a
        // control change on channel 1.
        EXPECT_EQ(b.type, (lc.teaching.status >> 4) == 0xB ? C : N);
        EXPECT_EQ(b.channel, lc.teaching.status & 0x0F);
        EXPECT_EQ(b.data1, lc.teaching.data1);
        EXPECT_FALSE(b.shift || b.invert || b.hiRes);
        EXPECT_EQ(b.relMode, 0);
        EXPECT_TRUE(m.learnDone);
        // Learning is one-shot: -1 means disarmed, and a further binding needs the action set
        // again.
        EXPECT_EQ(m.learnAction, -1);
        // The new binding is written to disk as part of learning, with no separate save call.
        EXPECT_TRUE(test::readFile(rig.path("midi.json")).find(lc.action) != std::string::npos);
    }
}

TEST(MidiLearn, WhileArmedNoPairingAndNoMsbIsKept) {
    FakeMidiRig rig;
    MidiManager& m = rig.manager();
    m.bindings = {bind("volume", 0, C, 0, 7)};
    // Play is armed, but the values 100 and 64 below are short of the 127 it wants from a control
    // change, so learning stays armed through both messages.
    m.learnAction = midiActionIndex("play");
    m.pushEvent(shortEvent(0, 0xB0, 7, 100));
    m.pushEvent(shortEvent(0, 0xB0, 39, 64));
    EXPECT_TRUE(m.takeCommands().empty());
    EXPECT_FALSE(m.bindings[0].hiRes);
    // The LSB is shown as well, unlike a paired one, because no pairing takes place while learning
    // is armed.
    EXPECT_EQ(m.monitor.size(), 2u);
    // Disarming by hand brings pairing back. Had the MSB 100 been remembered, the next LSB would
    // give 12864/16383 instead of 64/16383.
    m.learnAction = -1;
    m.pushEvent(shortEvent(0, 0xB0, 39, 64));
    const auto got = m.takeCommands();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FLOAT_EQ(got[0].value, 64.0f / 16383.0f);  // the MSB seen while learning was not kept
}

TEST(MidiBindings, AddReplacesCollisionsInTheSameLayer) {
    FakeMidiRig rig;
    MidiManager& m = rig.manager();
    // Two rules decide what a new binding pushes out of its layer: the same action on the same
    // deck, or the same message.
    m.addBinding(bind("play", 1, N, 0, 0x0B));
    m.addBinding(bind("play", 1, N, 0, 0x0C));  // same action and deck: replaced
    ASSERT_EQ(m.bindings.size(), 1u);
    EXPECT_EQ(m.bindings[0].data1, 0x0C);
    m.addBinding(bind("play", 0, N, 0, 0x0D));  // other deck: kept beside
    m.addBinding(bind("cue", 0, N, 0, 0x0D));   // same message, other action: replaces
    m.addBinding(bind("sync", 0, N, 0, 0x0D, true));  // other layer: both stay
    m.addBinding(bind("crossfader", 0, C, 6, 0x1F));
    m.addBinding(bind("crossfader", 1, C, 6, 0x20));  // global action: the deck does not matter
    // What is left: play on deck 1, cue, which took the message from play on deck 0, sync in the
    // SHIFT layer, and the second crossfader. New bindings go to the end, so the checks below can
    // rely on the order.
    ASSERT_EQ(m.bindings.size(), 4u);
    EXPECT_EQ(m.bindings[0].action, midiActionIndex("play"));
    EXPECT_EQ(m.bindings[1].action, midiActionIndex("cue"));
    EXPECT_EQ(m.bindings[2].action, midiActionIndex("sync"));
    EXPECT_EQ(m.bindings[3].data1, 0x20);
}

TEST(MidiBindings, LearningPlayForDeckBTwiceLeavesOne) {
    FakeMidiRig rig;
    MidiManager& m = rig.manager();
    for (uint8_t note : {0x0B, 0x0E}) {
        // Armed anew on each pass, because the first successful learn resets learnAction to -1.
        m.learnAction = midiActionIndex("play");
        m.learnDeck = 1;
        m.pushEvent(shortEvent(0, 0x91, note, 127));
        m.takeCommands();
    }
    ASSERT_EQ(m.bindings.size(), 1u);
    // The later note wins, as in addBinding(): same action, same deck, same layer.
    EXPECT_EQ(m.bindings[0].data1, 0x0E);
}

TEST(MidiBindings, RemoveAndFind) {
    FakeMidiRig rig;
    MidiManager& m = rig.manager();
    m.bindings = {bind("play", 0, N, 0, 1), bind("play", 1, N, 1, 1), bind("play", 0, N, 0, 2, true),
                  bind("crossfader", 1, C, 6, 3)};
    EXPECT_EQ(m.findBinding(midiActionIndex("play"), 1)->channel, 1);
    // Bound with deck 1 but asked for with deck 0: a global action is found whatever the deck.
    EXPECT_EQ(m.findBinding(midiActionIndex("crossfader"), 0)->data1, 3);
    EXPECT_FALSE(m.findBinding(midiActionIndex("cue"), 0).has_value());
    m.removeBinding(midiActionIndex("play"), 0);  // both layers, deck A only
    // Left are play on deck 1 and the crossfader, in their old order.
    ASSERT_EQ(m.bindings.size(), 2u);
    EXPECT_EQ(m.bindings[0].deck, 1);
    m.removeBinding(midiActionIndex("crossfader"), 0);  // global: any deck
    EXPECT_EQ(m.bindings.size(), 1u);
    // Earlier removals have already written the file; deleting it makes its return proof of a save
    // by the next call.
    std::filesystem::remove(rig.path("midi.json"));
    m.removeBinding(midiActionIndex("cue"), 0);  // nothing removed, still saved
    EXPECT_TRUE(std::filesystem::exists(rig.path("midi.json")));
}

TEST(MidiBindings, ConflictsOnlyWithinALayer) {
    FakeMidiRig rig;
    MidiManager& m = rig.manager();
    // All four sit on note 1 of channel 0, and only sync is in the SHIFT layer. Pairs are reported
    // in list order, so play/cue comes before cue/play.
    m.bindings = {bind("play", 0, N, 0, 1), bind("cue", 0, N, 0, 1), bind("sync", 0, N, 0, 1, true),
                  bind("play", 0, N, 0, 1)};
    const auto c = m.findConflicts();
    ASSERT_EQ(c.size(), 2u);  // play/cue and cue/play; play/play is the same action and deck
    EXPECT_EQ(c[0].actionA, midiActionIndex("play"));
    EXPECT_EQ(c[0].actionB, midiActionIndex("cue"));
    EXPECT_EQ(c[1].actionA, midiActionIndex("cue"));
    EXPECT_EQ(c[1].actionB, midiActionIndex("play"));
    EXPECT_EQ(c[0].type, N);
    EXPECT_EQ(c[0].data1, 1);
    EXPECT_EQ(c[0].shift, 0);
    // The same message in two layers is no conflict, since SHIFT decides which of the two fires.
    m.bindings = {bind("play", 0, N, 0, 1), bind("cue", 0, N, 0, 1, true)};
    EXPECT_TRUE(m.findConflicts().empty());
}

TEST(MidiLeds, SentOnChangeOnlyForNormalLayerNotes) {
    FakeMidiRig rig;
    rig.addInput("Mando");
    rig.addOutput("Mando");
    MidiManager& m = rig.open();
    m.bindings = {bind("play", 0, N, 0, 0x0B), bind("play", 1, N, 1, 0x0B), bind("play", 0, N, 0, 0x0C, true),
                  bind("cue", 0, C, 0, 0x0C)};
    // Cue is bound to a control change, and only note bindings light an LED, so nothing goes out.
    m.setLed(midiActionIndex("cue"), 0, true);
    EXPECT_TRUE(rig.fake->sent.empty());
    m.setLed(midiActionIndex("play"), 0, true);
    m.setLed(midiActionIndex("play"), 0, true);
    // The second identical call is held back by the cache. The binding on 0x0C gets nothing
    // either, as it belongs to the SHIFT layer.
    ASSERT_EQ(rig.fake->sent.size(), 1u);
    EXPECT_EQ(rig.fake->sent[0].bytes, (std::vector<uint8_t>{0x90, 0x0B, 127}));
    m.leds = false;
    m.setLed(midiActionIndex("play"), 0, true);  // lights off: sent dark
    ASSERT_EQ(rig.fake->sent.size(), 2u);
    EXPECT_EQ(rig.fake->sent[1].bytes, (std::vector<uint8_t>{0x90, 0x0B, 0}));
    m.leds = true;
    // Deck 1's note is on channel 1, so the status byte becomes 0x90 + 1 = 0x91.
    m.setLed(midiActionIndex("play"), 1, true);
    ASSERT_EQ(rig.fake->sent.size(), 3u);
    EXPECT_EQ(rig.fake->sent[2].bytes, (std::vector<uint8_t>{0x91, 0x0B, 127}));
}

TEST(MidiLeds, ClearLedsDarkensLitOnesAndReopeningResendsEverything) {
    FakeMidiRig rig;
    rig.addInput("Mando");
    rig.addOutput("Mando");
    MidiManager& m = rig.open();
    m.bindings = {bind("play", 0, N, 0, 0x0B), bind("cue", 0, N, 0, 0x0C)};
    m.setLed(midiActionIndex("play"), 0, true);
    // With no cached state yet, even a dark LED is sent once; this is the second message counted
    // below.
    m.setLed(midiActionIndex("cue"), 0, false);
    m.openDevices();  // the cache goes without sending
    EXPECT_EQ(rig.fake->sent.size(), 2u);
    // The same state as before goes out again, because reopening forgot what the device had been
    // told.
    m.setLed(midiActionIndex("play"), 0, true);
    EXPECT_EQ(rig.fake->sent.size(), 3u);
    rig.midi.reset();  // the destructor darkens what is lit
    // Only play is darkened. The rig still holds the fake, so its sent list can be read after the
    // manager is gone.
    ASSERT_EQ(rig.fake->sent.size(), 4u);
    EXPECT_EQ(rig.fake->sent[3].bytes, (std::vector<uint8_t>{0x90, 0x0B, 0}));
}

TEST(MidiLeds, NothingWithoutOutputsOrOnScriptPorts) {
    FakeMidiRig rig;
    rig.addInput("Mando");
    MidiManager& m = rig.open();
    m.bindings = {bind("play", 0, N, 0, 0x0B)};
    m.setLed(midiActionIndex("play"), 0, true);
    // Nothing could be sent, so nothing may be remembered as sent; otherwise an output that
    // appears later would stay dark.
    EXPECT_TRUE(m.ledCache.empty());
    rig.addOutput("Mando");
    // Needed for the manager to pick up the output just added; from here only the scripted port
    // holds the LED back.
    m.openDevices();
    m.setScriptedPort(0, true);
    m.setLed(midiActionIndex("play"), 0, true);
    EXPECT_TRUE(rig.fake->sent.empty());
}

} // namespace
} // namespace zol
