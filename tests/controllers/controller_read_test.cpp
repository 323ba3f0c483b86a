// Reading controls through the controller host on the headless App: live values, held values,
// stored values and defaults.
#include "tests/controllers/controller_host_test_app.h"

#include "controllers/control_read_table.h"
#include "controllers/text_match.h"

#include <tuple>
#include <cmath>

namespace zol::hosttest {
namespace {

// With no track loaded, the named deck keys must still answer. Keys with a "nothing there" state
// read -1, such as cue_point and hotcue_focus, while lengths and flags read 0.
TEST_F(HostAppTest, DeckWithoutTrackReadsEmptyValues) {
    // A NaN in the second column means the value is not compared; the key only has to be answered.
    const std::pair<const char*, double> cases[] = {
        {"duration", 0},        {"playposition", 0},      {"cue_point", -1},     {"track_samplerate", 0},
        {"track_samples", 0},   {"cue_indicator", 0},     {"beat_distance", 0},  {"track_loaded", 0},
        {"hotcue_9_enabled", 0}, {"hotcue_9_position", -1}, {"hotcue_focus", -1}, {"hotcue_focus_color", -1},
        {"beatloop_size", 4},   {"beatjump_size", 4},     {"rate_dir", 1},       {"end_of_track", 0},
        {"volume", std::nan("")},
    };
    for (const auto& [key, want] : cases) {
        SCOPED_TRACE(key);
        // Starting from -99 exposes a getValue that returns true without writing its output, since
        // no expected value is -99.
        double v = -99.0;
        ASSERT_TRUE(host->getValue("[Channel1]", key, v));
        if (!std::isnan(want)) EXPECT_DOUBLE_EQ(v, want);
    }
    double v = 0.0;
    // These are three separate ways to fail: a hot cue key with an unknown ending, a deck beyond
    // the two that exist, and a key that no row or rule accepts. Each must return false so the
    // caller can fall back to a stored value or a default.
    EXPECT_FALSE(host->getValue("[Channel1]", "hotcue_1_foo", v));
    EXPECT_FALSE(host->getValue("[Channel3]", "play", v));
    EXPECT_FALSE(host->getValue("[Channel1]", "no_such_key", v));
}

TEST_F(HostAppTest, LoadedDeckReadsPositionsAsSamplesAndHotCues) {
    loaded(0, 120.0);
    seekTo(0, 5.0);
    // Positions and lengths are read in samples, two per frame, so 20 s at 44100 Hz gives 882000
    // frames and reads as 1764000. playposition is a fraction of the track instead: 5 s of 20 s is
    // 0.25.
    EXPECT_DOUBLE_EQ(host->get("[Channel1]", "track_samples"), 20.0 * 44100.0 * 2.0);
    EXPECT_DOUBLE_EQ(host->get("[Channel1]", "track_samplerate"), 44100.0);
    EXPECT_NEAR(host->get("[Channel1]", "duration"), 20.0, 1e-9);
    EXPECT_NEAR(host->get("[Channel1]", "playposition"), 0.25, 1e-6);
    EXPECT_DOUBLE_EQ(host->get("[Channel1]", "cue_point"), 0.0);

    // The command counts hot cues from 0 and takes frames, while the key counts from 1 and reads
    // samples. Index 4 at frame 22050 therefore appears as hotcue_5 at 44100.
    ASSERT_TRUE(app->sendAudioCommand(0, CmdSetHotCueValue, 22050.0, 4));
    // The audio thread's side has to run once before the new hot cue shows in the deck's status.
    audioPeriod();
    EXPECT_DOUBLE_EQ(host->get("[Channel1]", "hotcue_5_enabled"), 1.0);
    EXPECT_DOUBLE_EQ(host->get("[Channel1]", "hotcue_5_position"), 44100.0);
    EXPECT_DOUBLE_EQ(host->get("[Channel1]", "hotcue_5_color"), double(0xFF5C58));
    // A hot cue that is not set has no colour and reads -1, even when its neighbour is set.
    EXPECT_DOUBLE_EQ(host->get("[Channel1]", "hotcue_4_color"), -1.0);
    EXPECT_DOUBLE_EQ(host->get("[Channel1]", "hotcue_5_type"), 1.0);
}

TEST_F(HostAppTest, RateReadsThePitchOverTheRangeInTheWrittenDirection) {
    loaded(0, 120.0);
    app->settings.pitchRangeA = 8.0f;
    // The pitch is stored as a fraction and the range as a percentage, so the read is 0.04 / (8 /
    // 100) = 0.5 before the direction is applied. Each of the two invert settings flips the sign,
    // and with both on the flips cancel out.
    app->decks[0].pitch = 0.04f;
    // +4 % of a 8 % range: +0.5 with + at the top of the fader, -0.5 the usual way round.
    const std::tuple<bool, bool, double> cases[] = {
        {false, false, -0.5}, {true, false, 0.5}, {false, true, 0.5}, {true, true, -0.5}};
    for (const auto& [invertUi, invertMidi, read] : cases) {
        app->settings.pitchInvertUi = invertUi;
        app->midi.pitchInvert = invertMidi;
        EXPECT_NEAR(host->get("[Channel1]", "rate"), read, 1e-6) << invertUi << invertMidi;
    }
    EXPECT_NEAR(host->get("[Channel1]", "rateRange"), 0.08, 1e-6);
    // A range of zero must read as exactly 0, because dividing 0.04 by it would hand a script an
    // infinite value.
    app->settings.pitchRangeA = 0.0f;
    EXPECT_EQ(host->get("[Channel1]", "rate"), 0.0);
}

TEST_F(HostAppTest, BeatLoopEnabledMatchesTheLoopLengthWithinTwoFrames) {
    loaded(0, 120.0);
    // A 4-beat loop at 120 bpm and 44100 Hz is 88200 frames.
    for (const auto& [length, lit] : {std::pair{88200.0, 1.0}, {88201.5, 1.0}, {88203.0, 0.0}}) {
        // The loop is written straight into the status the host reads, so no audio period is
        // needed. A length 1.5 frames off 88200 still lights the 4-beat key, while 3 frames off
        // does not.
        app->engine.status[0].loopActive.store(true);
        app->engine.status[0].loopStart.store(1000.0);
        app->engine.status[0].loopEnd.store(1000.0 + length);
        EXPECT_EQ(host->get("[Channel1]", "beatloop_4_enabled"), lit) << length;
    }
    app->engine.status[0].loopActive.store(false);
    EXPECT_EQ(host->get("[Channel1]", "beatloop_4_enabled"), 0.0);
}

TEST_F(HostAppTest, EffectAndRackGroupsReadTheDeckEffectAndFilter) {
    // Only the first deck's effect is set up. Units 1 and 3 both read it, whereas unit 2 stays
    // off.
    app->engine.controls[0].fxOn.store(true);
    app->engine.controls[0].fxAmount.store(0.3f);
    app->engine.controls[0].fxType.store(7);
    app->engine.controls[0].filter.store(0.5f);
    EXPECT_EQ(host->get("[EffectRack1_EffectUnit3]", "enabled"), 1.0);
    EXPECT_EQ(host->get("[EffectRack1_EffectUnit2]", "enabled"), 0.0);
    EXPECT_EQ(host->get("[EffectRack1_EffectUnit1]", "loaded_chain_preset"), 7.0);
    EXPECT_NEAR(host->get("[EffectRack1_EffectUnit1]", "mix"), 0.3, 1e-6);
    // This meta is the deck's filter at 0.5 and Effect1's is the effect amount, so the two slots
    // of one unit read different controls.
    EXPECT_EQ(host->get("[EffectRack1_EffectUnit1_Effect2]", "meta"), 0.5);
    EXPECT_NEAR(host->get("[EffectRack1_EffectUnit1_Effect1]", "meta"), 0.3, 1e-6);
    EXPECT_EQ(host->get("[EffectRack1_EffectUnit2]", "group_[Channel1]_enable"), 1.0);
    double v = 0.0;
    // A third deck and a unit numbered 0 are rejected outright instead of being mapped to a
    // neighbour.
    EXPECT_FALSE(host->getValue("[EffectRack1_EffectUnit1]", "group_[Channel3]_enable", v));
    EXPECT_FALSE(host->getValue("[EffectRack1_EffectUnit0]", "enabled", v));
    EXPECT_FALSE(host->getValue("[QuickEffectRack1_[Channel1]]", "meta", v));
    // The filter's 0.5 reads here as 0.75, as (0.5 + 1) / 2 gives. The same value is reached as
    // meta on the Effect1 group and as super1 on the rack group, but the rack group itself has no
    // meta.
    EXPECT_NEAR(host->get("[QuickEffectRack1_[Channel1]_Effect1]", "meta"), 0.75, 1e-6);
    EXPECT_NEAR(host->get("[QuickEffectRack1_[Channel1]]", "super1"), 0.75, 1e-6);
    EXPECT_NEAR(host->get("[Flanger]", "lfoDepth"), 0.3, 1e-6);
    EXPECT_NEAR(host->get("[EqualizerRack1_[Channel1]_Effect1]", "parameter1"), 1.0, 1e-6);  // flat EQ
}

TEST_F(HostAppTest, MeterAndMixerReads) {
    app->masterLevel[0] = 1.0f;
    app->masterLevel[1] = 0.0f;
    // The combined meter follows the louder side. An average of 1 and 0 would read about 0.93 and
    // fail here.
    EXPECT_NEAR(host->get("[Master]", "vu_meter"), 1.0, 1e-12);
    EXPECT_NEAR(host->get("[Master]", "vu_meter_left"), 1.0, 1e-12);
    EXPECT_NEAR(host->get("[Master]", "vu_meter_right"), 0.0, 1e-12);
    app->decks[1].meterLevels = {0.5f, 0.25f};
    // The scale is logarithmic, and the divisor is log10(32768), so level 0 reads 0 and level 1
    // reads 1. The louder side, 0.5, gives about 0.933.
    EXPECT_NEAR(host->get("[Channel2]", "VuMeter"), std::log10(1.0 + 32767.0 * 0.5) / 4.515449934959718, 1e-6);
    app->engine.crossfader.store(0.25f);
    // The engine keeps the crossfader from 0 to 1 and scripts see -1 to 1, so 0.25 reads as 2 *
    // 0.25 - 1 = -0.5.
    EXPECT_NEAR(host->get("[Master]", "crossfader"), -0.5, 1e-6);
    EXPECT_EQ(host->get("[App]", "num_decks"), 2.0);
    app->mainView = 2;
    EXPECT_EQ(host->get("[Skin]", "show_maximized_library"), 1.0);
    EXPECT_EQ(host->get("[Master]", "maximize_library"), 1.0);
}

TEST_F(HostAppTest, ControlsWithoutEquivalentReadStoredValueOrDefault) {
    // Nothing has been written yet, so these are defaults, and the orientation default depends on
    // the deck.
    EXPECT_EQ(host->get("[Channel2]", "orientation"), 2.0);
    EXPECT_EQ(host->get("[Channel1]", "orientation"), 0.0);
    EXPECT_EQ(host->get("[Channel1]", "repeat"), 0.0);
    host->set("[Sampler1]", "pregain", 0.7);
    EXPECT_EQ(host->get("[Sampler1]", "pregain"), 0.7);
    // A stored value does not expire with time, unlike the held values that cover a command still
    // on its way to the audio thread.
    app->now += 100.0;
    EXPECT_EQ(host->get("[Sampler1]", "pregain"), 0.7);
    host->set("[Channel3]", "play", 1.0);
    EXPECT_EQ(host->get("[Channel3]", "play"), 1.0);
    // The two entries are the two writes above; reading a default must not create an entry.
    EXPECT_EQ(host->storedValues.size(), 2u);
}

TEST_F(HostAppTest, IgnoredControls) {
    // A control counts as ignored when it may go without a handler of its own, and one with an
    // equivalent also answers true. isKnownControl is narrower and is false for the sampler's
    // play. The talkover pair shows that a longer name does not make its shorter beginning match.
    EXPECT_TRUE(host->isIgnoredControl("[Skin]", "show_waveforms"));
    EXPECT_FALSE(host->isIgnoredControl("[Channel1]", "talkover"));
    EXPECT_TRUE(host->isIgnoredControl("[Channel1]", "talkoverDucking"));
    EXPECT_TRUE(host->isIgnoredControl("[Channel1]", "play"));  // it has an equivalent
    EXPECT_TRUE(host->isIgnoredControl("[Channel1_Stem1]", "volume"));
    EXPECT_TRUE(host->isIgnoredControl("[EffectRack1_EffectUnit1]", "group_[Sampler1]_enable"));
    EXPECT_TRUE(host->isIgnoredControl("[QuickEffectRack1_[Channel1]]", "next_chain_preset"));
    EXPECT_FALSE(host->isIgnoredControl("[Sampler1]", "play"));
    EXPECT_TRUE(host->isKnownControl("[Channel1]", "play"));
    EXPECT_FALSE(host->isKnownControl("[Sampler1]", "play"));
}

TEST_F(HostAppTest, EndOfTrackFollowsTheShellRule) {
    loaded(0, 120.0);
    app->settings.endWarnSec = 30;
    // Half a second remains of the 20 s track, well inside the 30 s warning, so the 0 below can
    // only come from the deck being paused.
    seekTo(0, 19.5);
    EXPECT_EQ(host->get("[Channel1]", "end_of_track"), 0.0);  // paused
    ASSERT_TRUE(app->sendAudioCommand(0, CmdPlay, 0.0, 0));
    audioPeriod();
    EXPECT_EQ(host->get("[Channel1]", "end_of_track"), 1.0);
    // A warning time of 0 switches the warning off, even with the deck still playing near its end.
    app->settings.endWarnSec = 0;
    EXPECT_EQ(host->get("[Channel1]", "end_of_track"), 0.0);
}

TEST(ControlReadTables, EveryRowOfTheHostCanAnswer) {
    // The helper returns the names of rows that could not be reached, so an empty list means no
    // row is hidden. Comparing whole lists prints the offending names on failure.
    EXPECT_EQ(unreachableReadRows(), std::vector<std::string>{});
}

TEST(ControlReadTables, IndexFindsEveryKeyAndShadowedRowsAreReported) {
    struct Ctx {};
    using Row = ReadRow<Ctx>;
    using Rule = ReadRule<Ctx>;
    // One row can serve several comma-separated names. The rows are deliberately out of
    // alphabetical order, and null readers are enough because only the names are examined.
    static constexpr Row rows[] = {{"zeta, beta", nullptr}, {"cue_x", nullptr}, {"alpha", nullptr}, {"mid, cue_y", nullptr}};
    static constexpr Row twice[] = {{"zeta, beta", nullptr}, {"alpha, beta", nullptr}};
    // The second table repeats "beta" across two rows, which the uniqueness check must notice at
    // compile time.
    static_assert(keysAreUnique(rows) && !keysAreUnique(twice));
    const KeyIndex index(rows);
    // Lookups must return the address of the row inside the original table. "cue" is only the
    // beginning of existing names and must find nothing, as must the empty key.
    const std::pair<const char*, const Row*> found[] = {{"zeta", &rows[0]},  {"beta", &rows[0]}, {"cue_x", &rows[1]},
                                                        {"alpha", &rows[2]}, {"mid", &rows[3]},  {"cue_y", &rows[3]},
                                                        {"cue", nullptr},    {"zz", nullptr},    {"", nullptr}};
    for (const auto& [key, row] : found) EXPECT_EQ(index.find(key), row) << key;

    const auto cuePrefix = [](std::string_view k) { return startsWith(k, "cue_"); };
    // The reader always declines, yet its rule still hides rows below: shadowing is judged by
    // which keys a rule accepts, not by whether it answers.
    const auto never = [](const Ctx&, std::string_view, double&) { return false; };
    std::vector<std::string> problems;
    // An empty position places the rule after all rows, where it cannot hide cue_x or cue_y.
    const Rule afterAll[] = {{"", cuePrefix, never}};
    unreachableRows("t", rows, afterAll, problems);
    EXPECT_EQ(problems, std::vector<std::string>{});
    // Placed before "alpha", the rule comes after cue_x but ahead of cue_y, so only cue_y is
    // hidden. "omega" names no row, so the position itself is reported.
    const Rule beforeAlpha[] = {{"alpha", cuePrefix, never}, {"omega", cuePrefix, never}};
    unreachableRows("t", rows, beforeAlpha, problems);
    EXPECT_EQ(problems, (std::vector<std::string>{"t: cue_y", "t: omega"}));
}

} // namespace
} // namespace zol::hosttest
