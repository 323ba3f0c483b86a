// Transport rules of the deck player's command handling, as tables of command sequences.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "audio/deck/deck_player.h"
#include "engine_test_util.h"

namespace zol {
namespace {

using namespace enginetest;

// Drives a DeckPlayer by hand through command sequences and compares its transport state with
// worked-out positions in frames. Deck bundles a player with its controls, its status and a loaded
// track; cmd() applies a command at once and render() lets time pass. Table rows each get a fresh
// Deck, a starting position and a list of Steps, so no row depends on another. Where nothing is
// rendered, a playing deck keeps its position, which is what lets the tables expect exact values.
// The sums rest on a 44100 Hz track of 441000 frames with beats 22050 frames apart.
constexpr double kRate = 44100.0;
constexpr double kF = 441000.0;   // 10 s
constexpr double kBeat = 22050.0; // 120 bpm
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The tempo and quantize switch are set before the load, and the deck starts stopped at frame 0
// with its cue there. The sine track lasts 10 s at 44100 Hz, which must agree with kF.
struct Deck {
    DeckPlayer p;
    DeckControls c;
    DeckStatus s;
    TrackPtr t;
    explicit Deck(double bpm = 120.0, bool quantize = true) {
        p.prepare(kRate);
        t = makeSineTrack(10.0, 44100);
        c.bpm = bpm;
        c.quantize = quantize;
        p.handleCommand(loadCommand(0, t, 1), c, s);
    }
    // Handled on the spot, with no queue and no render between, so the new state can be read right
    // after the call.
    void cmd(uint8_t code, double value = 0.0, int32_t arg = 0) {
        p.handleCommand(command(code, 0, value, arg), c, s);
    }
    // Renders in blocks of at most 256 frames and throws the sound away; only the player's
    // movement matters. 4410 frames make 17 full blocks and one of 58.
    void render(int frames) {
        std::vector<float> l(256), r(256);
        while (frames > 0) {
            const int n = std::min(frames, 256);
            p.render(l.data(), r.data(), n, c, s);
            frames -= n;
        }
    }
};

// The value's unit depends on the command: frames for a seek or cue, beats for a loop, roll or
// move, seconds for a brake. arg carries the hot cue index, so {CmdHotCue, 0, 2} means slot 2.
struct Step {
    uint8_t code;
    double value = 0.0;
    int32_t arg = 0;
};

// The last four fields are what must hold after the final step, with position and cuePoint in
// frames.
struct TransportCase {
    const char* name;
    double start;            // position before the steps (deck stopped, cue at 0)
    std::vector<Step> steps;
    double position;
    bool playing;
    bool cueHeld;
    double cuePoint;
};

TEST(DeckCommands, PlayCueAndSeekTable) {
    // Quantizing rounds to the nearest beat: 30000 / 22050 is 1.36, so a cue press there puts both
    // the cue and the position on 22050, while CmdSetCue at 33000 (1.50, just under the half)
    // moves only the cue. An explicit CmdSetCueValue is clamped but not rounded. NaN is treated
    // per command: a seek goes to 0, a cue value is refused and a move is ignored. 1e308 beats
    // overflow to infinity once turned into frames, so that move is ignored rather than clamped to
    // the end.
    const std::vector<TransportCase> cases = {
        {"play from the middle", 1000, {{CmdPlay}}, 1000, true, false, 0},
        {"play at the end starts from the cue", kF, {{CmdSetCueValue, 5000}, {CmdPlay}}, 5000, true, false, 5000},
        {"toggle at the end starts from the cue", kF, {{CmdPlayPause}}, 0, true, false, 0},
        {"toggle twice pauses", 1000, {{CmdPlayPause}, {CmdPlayPause}}, 1000, false, false, 0},
        {"pause", 1000, {{CmdPlay}, {CmdPause}}, 1000, false, false, 0},
        {"cue away from cue point sets it quantized and stays", 30000, {{CmdCuePress}}, 22050, false, false, 22050},
        {"cue on the cue point previews", 0, {{CmdCuePress}}, 0, true, true, 0},
        {"cue release ends the preview at the cue", 0, {{CmdCuePress}, {CmdSeek, 3000}, {CmdCueRelease}}, 0, false, false, 0},
        {"cue while previewing does nothing", 0, {{CmdCuePress}, {CmdCuePress}}, 0, true, true, 0},
        {"cue while playing stops at the cue", 9000, {{CmdPlay}, {CmdCuePress}}, 0, false, false, 0},
        {"play turns a preview into playback", 0, {{CmdCuePress}, {CmdPlay}, {CmdCueRelease}}, 0, true, false, 0},
        {"seek clamps into the track", 100, {{CmdSeek, 1e12}}, kF, false, false, 0},
        {"seek to a negative value goes to 0", 100, {{CmdSeek, -5}}, 0, false, false, 0},
        {"seek to NaN goes to 0", 100, {{CmdSeek, kNaN}}, 0, false, false, 0},
        {"set cue quantizes", 33000, {{CmdSetCue}}, 33000, false, false, 22050},
        {"set cue to value is not quantized and clamped", 0, {{CmdSetCueValue, 12345}}, 0, false, false, 12345},
        {"set cue to value past the end", 0, {{CmdSetCueValue, 1e9}}, 0, false, false, kF},
        {"set cue to NaN is refused", 0, {{CmdSetCueValue, 777}, {CmdSetCueValue, kNaN}}, 0, false, false, 777},
        {"move by two beats", 1000, {{CmdMove, 2}}, 1000 + 2 * kBeat, false, false, 0},
        {"move back past the start", 1000, {{CmdMove, -1}}, 0, false, false, 0},
        {"move by NaN is ignored", 1000, {{CmdMove, kNaN}}, 1000, false, false, 0},
        {"move by an overflowing number of beats is ignored", 1000, {{CmdMove, 1e308}}, 1000, false, false, 0},
    };
    for (const TransportCase& tc : cases) {
        Deck d;
        // Written directly instead of by CmdSeek, so the row's own steps are the only commands
        // after the load.
        d.p.position = tc.start;
        for (const Step& s : tc.steps) d.cmd(s.code, s.value, s.arg);
        EXPECT_DOUBLE_EQ(d.p.position, tc.position) << tc.name;
        EXPECT_EQ(d.p.playing, tc.playing) << tc.name;
        EXPECT_EQ(d.p.cueHeld, tc.cueHeld) << tc.name;
        EXPECT_DOUBLE_EQ(d.p.cuePoint, tc.cuePoint) << tc.name;
    }
}

TEST(DeckCommands, SeekClearsEndReached) {
    Deck d;
    // Set by hand, which spares rendering the whole track to its end.
    d.s.endReached = true;
    d.cmd(CmdSeek, 10);
    EXPECT_FALSE(d.s.endReached.load());
}

TEST(DeckCommands, HotCueTable) {
    // index is the slot to inspect afterwards, not necessarily the one commanded. A hotCue of -1
    // means the slot is empty.
    struct Case {
        const char* name;
        double start;
        std::vector<Step> steps;
        int index;
        double hotCue;
        double position;
        bool playing;
    };
    // The first press on an empty slot stores 22050 for a deck at 30000 and leaves it there; the
    // second press, from 100000, jumps to 22050 and plays. Unlike CmdSetCueValue, setting a hot
    // cue to a value does quantize, so 30000 also becomes 22050. The end of the track is exactly
    // beat 20, so clamping and rounding agree on kF.
    const std::vector<Case> cases = {
        {"unset hot cue is stored quantized, no move, no play", 30000, {{CmdHotCue, 0, 2}}, 2, 22050, 30000, false},
        {"set hot cue jumps and plays", 30000, {{CmdHotCue, 0, 2}, {CmdSeek, 100000}, {CmdHotCue, 0, 2}}, 2, 22050, 22050, true},
        {"index 8 is ignored", 30000, {{CmdHotCue, 0, 8}}, 0, -1, 30000, false},
        {"index -1 is ignored", 30000, {{CmdHotCue, 0, -1}}, 0, -1, 30000, false},
        {"delete", 30000, {{CmdHotCue, 0, 5}, {CmdDeleteHotCue, 0, 5}}, 5, -1, 30000, false},
        {"set at value quantizes and clamps", 0, {{CmdSetHotCueValue, 30000, 7}}, 7, 22050, 0, false},
        {"set at value past the end", 0, {{CmdSetHotCueValue, 1e9, 1}}, 1, kF, 0, false},
        {"set at NaN is refused", 0, {{CmdSetHotCueValue, kNaN, 1}}, 1, -1, 0, false},
    };
    for (const Case& tc : cases) {
        Deck d;
        d.p.position = tc.start;
        for (const Step& s : tc.steps) d.cmd(s.code, s.value, s.arg);
        // Must stay within 0 to 7 even for rows that send index 8 or -1, so those look at slot 0
        // to see that it is still empty.
        EXPECT_DOUBLE_EQ(d.p.hotCues[size_t(tc.index)], tc.hotCue) << tc.name;
        EXPECT_DOUBLE_EQ(d.p.position, tc.position) << tc.name;
        EXPECT_EQ(d.p.playing, tc.playing) << tc.name;
    }
}

TEST(DeckCommands, LoopTable) {
    // Tempo and quantize vary by row because they decide both where a loop snaps and how long a
    // beat lasts. Bounds of -1 mean that no loop has been set.
    struct Case {
        const char* name;
        double bpm;
        bool quantize;
        double start;
        std::vector<Step> steps;
        bool active;
        double loopStart, loopEnd;
        double position;
    };
    // A position beyond the loop end is wrapped by whole loop lengths: with bounds 22050 to 44100,
    // 50000 becomes 27950. A beat loop starts on the grid line at or before the position, never
    // the nearest one, so 44099 gives 22050. The grid is one beat, or the loop's own length when
    // shorter: a quarter beat is 5512.5 frames, and 30000 falls back to 5 x 5512.5 = 27562.5.
    // Without a tempo a beat counts as half a second. Doubling near the end is cut at kF, leaving
    // 30000 frames instead of 44100.
    const std::vector<Case> cases = {
        {"loop in then out wraps at once", 120, false, 1000, {{CmdLoopIn}, {CmdSeek, 50000}, {CmdLoopOut}}, true, 1000, 50000, 1000},
        {"loop out within 64 frames is ignored", 120, false, 1000, {{CmdLoopIn}, {CmdSeek, 1064}, {CmdLoopOut}}, false, 1000, -1, 1064},
        {"loop out quantized", 120, true, 22050, {{CmdLoopIn}, {CmdSeek, 50000}, {CmdLoopOut}}, true, 22050, 44100, 27950},
        {"beat loop of 4 beats from the beat before", 120, true, 30000, {{CmdBeatLoop, 4}}, true, 22050, 22050 + 4 * kBeat, 30000},
        {"same beat loop twice turns it off", 120, true, 30000, {{CmdBeatLoop, 4}, {CmdBeatLoop, 4}}, false, 22050, 22050 + 4 * kBeat, 30000},
        {"a different length replaces it", 120, true, 30000, {{CmdBeatLoop, 4}, {CmdBeatLoop, 2}}, true, 22050, 22050 + 2 * kBeat, 30000},
        {"quarter-beat loop snaps to its own length", 120, true, 30000, {{CmdBeatLoop, 0.25}}, true, 27562.5, 27562.5 + 5512.5, 30000},
        {"two-beat loop snaps to the beat at or before", 120, true, 44099, {{CmdBeatLoop, 2}}, true, 22050, 66150, 44099},
        {"without a tempo a 4-beat loop lasts 2 s", 0, true, 1000, {{CmdBeatLoop, 4}}, true, 1000, 1000 + 88200, 1000},
        {"beat loop of 0 beats is ignored", 120, true, 1000, {{CmdBeatLoop, 0}}, false, -1, -1, 1000},
        {"beat loop of -2 beats is ignored", 120, true, 1000, {{CmdBeatLoop, -2}}, false, -1, -1, 1000},
        {"beat loop of NaN beats is ignored", 120, true, 1000, {{CmdBeatLoop, kNaN}}, false, -1, -1, 1000},
        {"beat loop clipped at the end", 120, false, kF - 1000, {{CmdBeatLoop, 4}}, true, kF - 1000, kF, kF - 1000},
        {"halve", 120, false, 1000, {{CmdBeatLoop, 4}, {CmdLoopHalve}}, true, 1000, 1000 + 2 * kBeat, 1000},
        {"halve of 128 frames or less is ignored", 120, false, 1000, {{CmdLoopIn}, {CmdSeek, 1128}, {CmdLoopOut}, {CmdLoopHalve}}, true, 1000, 1128, 1000},
        {"double", 120, false, 1000, {{CmdBeatLoop, 1}, {CmdLoopDouble}}, true, 1000, 1000 + 2 * kBeat, 1000},
        {"double not past the end", 120, false, kF - 30000, {{CmdBeatLoop, 1}, {CmdLoopDouble}}, true, kF - 30000, kF, kF - 30000},
        {"loop off keeps bounds", 120, false, 1000, {{CmdBeatLoop, 1}, {CmdLoopOff}}, false, 1000, 1000 + kBeat, 1000},
        {"reloop jumps to the start", 120, false, 1000, {{CmdBeatLoop, 1}, {CmdLoopOff}, {CmdSeek, 90000}, {CmdReloop}}, true, 1000, 1000 + kBeat, 1000},
        {"move shifts the loop with the position", 120, false, 1000, {{CmdBeatLoop, 1}, {CmdMove, 1}}, true, 1000 + kBeat, 1000 + 2 * kBeat, 1000 + kBeat},
        {"halve with the position past the new end wraps", 120, false, 1000, {{CmdBeatLoop, 4}, {CmdSeek, 1000 + 3 * kBeat}, {CmdLoopHalve}}, true, 1000, 1000 + 2 * kBeat, 1000 + kBeat},
    };
    for (const Case& tc : cases) {
        Deck d(tc.bpm, tc.quantize);
        d.p.position = tc.start;
        for (const Step& s : tc.steps) d.cmd(s.code, s.value, s.arg);
        // The bounds are checked even when the loop is off, since CmdLoopOff keeps them and
        // CmdReloop needs them to come back.
        EXPECT_EQ(d.p.loopActive, tc.active) << tc.name;
        EXPECT_DOUBLE_EQ(d.p.loopStart, tc.loopStart) << tc.name;
        EXPECT_DOUBLE_EQ(d.p.loopEnd, tc.loopEnd) << tc.name;
        EXPECT_DOUBLE_EQ(d.p.position, tc.position) << tc.name;
    }
}

TEST(DeckCommands, RollTable) {
    // Only rollActive is compared; where a roll puts its bounds and where the deck lands
    // afterwards is worked out in the next test.
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool rollActive;
    };
    // Lengths of 0, 8.5 and NaN beats are refused. The later rows start a valid roll and then send
    // one command that must end it, so they mean something only as long as the first row holds.
    const std::vector<Case> cases = {
        {"roll of 1 beat", {{CmdLoopRoll, 1}}, true},
        {"roll of 0 beats ignored", {{CmdLoopRoll, 0}}, false},
        {"roll of more than 8 beats ignored", {{CmdLoopRoll, 8.5}}, false},
        {"roll of NaN ignored", {{CmdLoopRoll, kNaN}}, false},
        {"roll during a brake ignored", {{CmdBrake, 1}, {CmdLoopRoll, 1}}, false},
        {"play ends the roll in place", {{CmdLoopRoll, 1}, {CmdPlay}}, false},
        {"pause ends the roll", {{CmdLoopRoll, 1}, {CmdPause}}, false},
        {"seek ends the roll", {{CmdLoopRoll, 1}, {CmdSeek, 5}}, false},
        {"hot cue ends the roll", {{CmdLoopRoll, 1}, {CmdHotCue, 0, 0}}, false},
        {"move ends the roll", {{CmdLoopRoll, 1}, {CmdMove, 1}}, false},
        {"cue press ends the roll", {{CmdLoopRoll, 1}, {CmdCuePress}}, false},
        {"roll end", {{CmdLoopRoll, 1}, {CmdRollEnd}}, false},
    };
    for (const Case& tc : cases) {
        Deck d;
        d.p.position = 30000;
        for (const Step& s : tc.steps) d.cmd(s.code, s.value, s.arg);
        EXPECT_EQ(d.p.rollActive, tc.rollActive) << tc.name;
    }
}

// With no loop running beforehand, ending the roll must leave none active, and the deck lands
// where it would be had it never looped.
TEST(DeckCommands, RollRestoresTheLoopAndReturnsWhereTheTrackWouldBe) {
    Deck d(120.0, true);
    d.p.position = 30000;
    d.cmd(CmdPlay);
    d.render(4410);
    // Read before the roll begins, as the base for the landing position. It is about 30000 + 4410
    // = 34410, whose half-beat grid line is 3 x 11025 = 33075.
    const double before = d.p.position;
    d.cmd(CmdLoopRoll, 0.5);  // half a beat from the half-beat at or before
    EXPECT_TRUE(d.p.rollActive);
    EXPECT_TRUE(d.p.loopActive);
    EXPECT_DOUBLE_EQ(d.p.loopStart, 33075.0);
    EXPECT_DOUBLE_EQ(d.p.loopEnd, 33075.0 + 11025.0);
    // A second roll while one runs is ignored.
    d.cmd(CmdLoopRoll, 2);
    // Two beats would have moved the end to 33075 + 44100, so an unchanged end shows that the
    // second roll was refused.
    EXPECT_DOUBLE_EQ(d.p.loopEnd, 33075.0 + 11025.0);
    // Four times the roll's 11025 frames, so the position has to wrap several times while the time
    // that would have passed is still kept.
    d.render(44100);  // one second, the roll loops
    EXPECT_GE(d.p.position, 33075.0);
    EXPECT_LT(d.p.position, 33075.0 + 11025.0);
    d.cmd(CmdRollEnd);
    EXPECT_FALSE(d.p.rollActive);
    EXPECT_FALSE(d.p.loopActive);
    EXPECT_TRUE(d.p.playing);
    // Roughly 34410 + 44100 = 78510, far outside the roll's own bounds. The tolerance of one frame
    // allows for rounding as the position advances.
    EXPECT_NEAR(d.p.position, before + 44100.0, 1.0);
}

TEST(DeckCommands, BrakeAndSpinBackLengthsAreClamped) {
    // mode is the expected brakeMode: 2 for a brake, 1 for a spin-back, 0 when neither runs.
    struct Case { uint8_t code; double seconds; int mode; double frames; };
    // Lengths are held between 0.15 s and 4 s: 0.01 s becomes 6615 frames and 10 s becomes 176400.
    // NaN and negative lengths take the lower bound, so the effect still has an end.
    const std::vector<Case> cases = {
        {CmdBrake, 0.01, 2, 0.15 * kRate}, {CmdBrake, 10.0, 2, 4.0 * kRate},
        {CmdSpinBack, 1.0, 1, kRate},      {CmdSpinBack, kNaN, 1, 0.15 * kRate},
        {CmdBrake, -3, 2, 0.15 * kRate},
    };
    for (const Case& tc : cases) {
        Deck d;
        d.cmd(tc.code, tc.seconds);
        EXPECT_EQ(d.p.brakeMode, tc.mode);
        EXPECT_DOUBLE_EQ(d.p.brakeTotal, tc.frames);
        EXPECT_DOUBLE_EQ(d.p.brakeRemaining, tc.frames);
        // The effect sets playing on a stopped deck so that it can move, and brakeSavedPlaying
        // remembers that the deck was stopped before.
        EXPECT_TRUE(d.p.playing);
        EXPECT_FALSE(d.p.brakeSavedPlaying);
        EXPECT_EQ(d.p.tailCount, kDeclickFrames);
    }
    // The roll table covers a roll sent during a brake; this is the reverse order, so the two shut
    // each other out.
    Deck d;
    d.cmd(CmdLoopRoll, 1);
    d.cmd(CmdBrake, 1);
    EXPECT_EQ(d.p.brakeMode, 0);  // refused during a roll
}

TEST(DeckCommands, LoadAndUnloadReset) {
    // The deck is first given a loop, playback, reverse, a touched jog wheel and a scratch rate,
    // so that each reset below has something to clear.
    Deck d;
    auto t = makeSineTrack(5.0);
    t->cue = 1.5;
    // Seconds, like the cue, while the player keeps frames: 0.5 becomes 22050. The -1 of an empty
    // slot must pass through unscaled instead of becoming -44100.
    t->hotCues = {0.5, -1, 2.0, -1, -1, -1, -1, 4.0};
    d.cmd(CmdBeatLoop, 4);
    d.cmd(CmdPlay);
    d.c.reverse = true;
    d.c.jogTouched = true;
    d.c.scratchRate = 3.0f;
    d.s.endReached = true;
    d.p.handleCommand(loadCommand(0, t, 42), d.c, d.s);
    // The acknowledged number is the load command's own, so the sender can tell which load has
    // taken effect.
    EXPECT_EQ(d.s.loadSeqAck.load(), 42u);
    EXPECT_FALSE(d.s.endReached.load());
    EXPECT_FALSE(d.p.playing);
    EXPECT_FALSE(d.p.loopActive);
    EXPECT_DOUBLE_EQ(d.p.loopStart, -1.0);
    EXPECT_DOUBLE_EQ(d.p.cuePoint, 1.5 * 44100);
    // A load leaves the deck at the stored cue, 66150 frames in, not at the start of the track.
    EXPECT_DOUBLE_EQ(d.p.position, 1.5 * 44100);
    EXPECT_DOUBLE_EQ(d.p.hotCues[0], 0.5 * 44100);
    EXPECT_DOUBLE_EQ(d.p.hotCues[1], -1.0);
    EXPECT_DOUBLE_EQ(d.p.hotCues[7], 4.0 * 44100);
    EXPECT_FALSE(d.c.reverse.load());
    EXPECT_FALSE(d.c.jogTouched.load());
    EXPECT_EQ(d.c.scratchRate.load(), 0.0f);
    AudioCommand un = command(CmdUnload);
    // Unloading carries a sequence number and is acknowledged just as a load is.
    un.seq = 43;
    d.p.handleCommand(un, d.c, d.s);
    EXPECT_EQ(d.s.loadSeqAck.load(), 43u);
    EXPECT_EQ(d.p.track, nullptr);
    EXPECT_DOUBLE_EQ(d.p.cuePoint, 0.0);
    EXPECT_DOUBLE_EQ(d.p.hotCues[0], -1.0);
    // Commands on an empty deck are ignored.
    d.cmd(CmdPlay);
    d.cmd(CmdBeatLoop, 4);
    EXPECT_FALSE(d.p.playing);
    EXPECT_FALSE(d.p.loopActive);
}

// The interface queues the transport, loop, roll and hot-cue commands for an empty deck too: the
// deck without a track leaves every one of them alone, in any order, and a load after them
// starts clean.
TEST(DeckCommands, AnEmptyDeckIgnoresTheTransportLoopRollAndHotCueCommands) {
    // CmdSetCueValue, CmdSetHotCueValue, the brake and the spin-back are not in this list.
    const std::vector<Step> all = {
        {CmdPlayPause}, {CmdPlay}, {CmdPause}, {CmdCuePress}, {CmdCueRelease}, {CmdSeek, 1000.0},
        {CmdHotCue, 0.0, 1}, {CmdDeleteHotCue, 0.0, 1}, {CmdLoopIn}, {CmdLoopOut}, {CmdBeatLoop, 4.0},
        {CmdLoopHalve}, {CmdLoopDouble}, {CmdLoopOff}, {CmdReloop}, {CmdLoopRoll, 0.25}, {CmdRollEnd},
        {CmdMove, 2.0}, {CmdSetCue},
    };
    // Each rotation puts another command first, so every one of them meets the untouched deck
    // once; the rest follow in the same cyclic order.
    for (size_t rot = 0; rot < all.size(); ++rot) {
        // A bare player instead of Deck, whose constructor would load a track.
        DeckPlayer p;
        DeckControls c;
        DeckStatus s;
        p.prepare(kRate);
        c.bpm = 120.0;
        for (size_t i = 0; i < all.size(); ++i) {
            const Step& st = all[(i + rot) % all.size()];
            p.handleCommand(command(st.code, 0, st.value, st.arg), c, s);
        }
        std::vector<float> l(256), r(256);
        // Rendering without a track must work too, and the status flags are read only after it.
        p.render(l.data(), r.data(), 256, c, s);
        EXPECT_FALSE(p.playing) << rot;
        EXPECT_FALSE(p.loopActive) << rot;
        EXPECT_FALSE(p.rollActive) << rot;
        EXPECT_DOUBLE_EQ(p.loopStart, -1.0) << rot;
        EXPECT_DOUBLE_EQ(p.position, 0.0) << rot;
        EXPECT_DOUBLE_EQ(p.cuePoint, 0.0) << rot;
        for (double h : p.hotCues) EXPECT_DOUBLE_EQ(h, -1.0) << rot;
        EXPECT_FALSE(s.playing.load()) << rot;
        EXPECT_FALSE(s.loopActive.load()) << rot;
        TrackPtr t = makeSineTrack(10.0, 44100);
        // The same player now gets a track, so a play, seek or loop remembered from the empty deck
        // would show here.
        p.handleCommand(loadCommand(0, t, 1), c, s);
        EXPECT_FALSE(p.playing) << rot;
        EXPECT_FALSE(p.loopActive) << rot;
        EXPECT_DOUBLE_EQ(p.position, 0.0) << rot;
    }
}

TEST(DeckCommands, QuantizeAndBeatHelpers) {
    Deck d;
    // firstBeat is in seconds and shifts the whole beat grid: beat n lies at 4410 + n x 22050
    // frames.
    d.c.firstBeat = 0.1;  // 4410 frames
    EXPECT_DOUBLE_EQ(d.p.beatLengthFrames(d.c), kBeat);
    d.p.position = 4410 + 2 * kBeat;
    EXPECT_DOUBLE_EQ(d.p.beatPosition(d.c), 2.0);
    EXPECT_DOUBLE_EQ(d.p.quantize(4410 + kBeat * 0.6, d.c), 4410 + kBeat);
    EXPECT_DOUBLE_EQ(d.p.quantize(4410 + kBeat * 0.5, d.c), 4410 + kBeat);  // halves away from zero
    // (100 - 4410) / 22050 is -0.2, which rounds to beat 0, so the result lies after the position
    // given.
    EXPECT_DOUBLE_EQ(d.p.quantize(100, d.c), 4410);
    // Before the first beat rounding below 0 moves up by one beat.
    d.c.firstBeat = 0.4;  // 17640
    // (1000 - 17640) / 22050 is -0.75 and rounds to beat -1, at frame -4410. One beat is added to
    // get back into the track, giving 17640.
    EXPECT_DOUBLE_EQ(d.p.quantize(1000, d.c), 17640 - kBeat + kBeat);
    d.c.quantize = false;
    EXPECT_DOUBLE_EQ(d.p.quantize(1234.5, d.c), 1234.5);
    d.c.quantize = true;
    d.c.bpm = 0.0;
    // Without a usable tempo there is no grid, so the position comes back unrounded although
    // quantize is on.
    EXPECT_DOUBLE_EQ(d.p.quantize(1234.5, d.c), 1234.5);
    EXPECT_DOUBLE_EQ(d.p.beatPosition(d.c), 0.0);
    d.c.bpm = std::numeric_limits<double>::infinity();
    // An infinite tempo gives the length 0, the same as having no tempo, so no caller gets a grid
    // of infinitely close beats.
    EXPECT_DOUBLE_EQ(d.p.beatLengthFrames(d.c), 0.0);
}

TEST(DeckCommands, SpecialMotion) {
    Deck d;
    EXPECT_FALSE(d.p.isInSpecialMotion(d.c));
    d.c.reverse = true;
    EXPECT_TRUE(d.p.isInSpecialMotion(d.c));
    d.c.reverse = false;
    d.c.jogTouched = true;
    EXPECT_TRUE(d.p.isInSpecialMotion(d.c));
    // A touched jog wheel counts only in vinyl mode. jogTouched stays set from here on, so the
    // last check can become true only through the cue preview.
    d.c.vinylMode = false;
    EXPECT_FALSE(d.p.isInSpecialMotion(d.c));
    d.cmd(CmdCuePress);  // on the cue: preview
    EXPECT_TRUE(d.p.isInSpecialMotion(d.c));
}

} // namespace
} // namespace zol
