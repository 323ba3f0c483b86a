// The control vocabulary on its own: group texts, curves, push-button and hot-cue keys, numbers
// read out of texts, and the group cache's limit.
#include "controllers/control_namespace.h"
#include "controllers/controller_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace zol {
namespace {

// One group text and the parts it must split into. Decks count from 0, so "[Channel2]" is deck 1,
// and -1 means no deck. Unit and effect keep the number written in the text, with 0 when the text
// names none.
struct GroupCase {
    const char* text;
    GroupKind kind;
    int32_t deck;
    int32_t unit;
    int32_t effect;
};

TEST(ControlGroups, TextsClassifyAsTheTableSays) {
    // The channel number saturates at the int32 limit before 1 is taken off for the zero-based
    // deck, hence big - 1 in the row with twenty nines.
    const int32_t big = std::numeric_limits<int32_t>::max();
    const GroupCase cases[] = {
        {"[Channel1]", GroupKind::Deck, 0, 0, 0},
        {"[Channel2]", GroupKind::Deck, 1, 0, 0},
        {"[Channel3]", GroupKind::Deck, 2, 0, 0},
        {"[Channel]", GroupKind::Deck, -1, 0, 0},
        {"[Channel1_Stem2]", GroupKind::Other, 0, 0, 0},
        {"[Channel99999999999999999999]", GroupKind::Deck, big - 1, 0, 0},  // saturates, never wraps
        {"[Master]", GroupKind::Mixer, -1, 0, 0},
        {"[Main]", GroupKind::Mixer, -1, 0, 0},
        {"[Mixer]", GroupKind::Mixer, -1, 0, 0},
        {"[App]", GroupKind::App, -1, 0, 0},
        {"[Library]", GroupKind::Library, -1, 0, 0},
        {"[Playlist]", GroupKind::Playlist, -1, 0, 0},
        {"[AutoDJ]", GroupKind::AutoDj, -1, 0, 0},
        {"[Recording]", GroupKind::Recording, -1, 0, 0},
        {"[Skin]", GroupKind::Skin, -1, 0, 0},
        {"[EqualizerRack1_[Channel2]_Effect1]", GroupKind::EqualizerRack, 1, 0, 0},
        {"[EqualizerRack1_[Channel1]]", GroupKind::Other, -1, 0, 0},
        {"[QuickEffectRack1_[Channel2]]", GroupKind::QuickEffectRack, 1, 0, 0},
        {"[QuickEffectRack1_[Channel2]_Effect1]", GroupKind::QuickEffectRack, 1, 0, 1},
        {"[QuickEffectRack1_[Channel1_Stem1]]", GroupKind::Other, -1, 0, 0},
        {"[EffectRack1_EffectUnit1]", GroupKind::EffectUnit, 0, 1, 0},
        {"[EffectRack1_EffectUnit3]", GroupKind::EffectUnit, 0, 3, 0},
        {"[EffectRack1_EffectUnit4]", GroupKind::EffectUnit, 1, 4, 0},
        {"[EffectRack1_EffectUnit0]", GroupKind::EffectUnit, -1, 0, 0},
        {"[EffectRack1_EffectUnit2_Effect1]", GroupKind::EffectUnitEffect, 1, 2, 1},
        {"[EffectRack1_EffectUnit1_Effect3]", GroupKind::EffectUnitEffect, 0, 1, 3},
        {"[Sampler1]", GroupKind::Other, -1, 0, 0},
        {"[Flanger]", GroupKind::Other, -1, 0, 0},
        {"", GroupKind::Other, -1, 0, 0},
        {"[Chan", GroupKind::Other, -1, 0, 0},
    };
    for (const GroupCase& c : cases) {
        SCOPED_TRACE(c.text);
        const ControlGroup g = ControllerHost::parseGroup(c.text);
        EXPECT_EQ(g.kind, c.kind);
        // The deck of an unclassified group is left open: the table's value for it is not
        // compared, so code must look at kind before it uses deck.
        if (c.kind != GroupKind::Other) EXPECT_EQ(g.deck, c.deck);
        EXPECT_EQ(g.unit, c.unit);
        EXPECT_EQ(g.effect, c.effect);
        // A second parse (now from the cache) gives the same answer.
        const ControlGroup again = ControllerHost::parseGroup(c.text);
        EXPECT_EQ(again.kind, g.kind);
        EXPECT_EQ(again.deck, g.deck);
    }
}

TEST(ControlGroups, CacheStopsGrowingAndNewTextsStillParse) {
    // This is the same cache parseGroup fills, and it may already hold texts from earlier tests,
    // so the loop below fills up to the limit instead of adding a fixed number. Each pass uses a
    // new text, because a repeated one would add no entry and the loop would not end.
    GroupCache& cache = groupCache();
    for (int i = 0; cache.size() < kGroupCacheLimit; ++i)
        ControllerHost::parseGroup("[EffectRack1_EffectUnit" + std::to_string(i + 100) + "]");
    ASSERT_EQ(cache.size(), kGroupCacheLimit);
    // With the cache full these texts are parsed afresh each round, and must give the same answer
    // every time. Both carry extra characters after a complete group, which do not change the
    // classification. Unit 4 belongs to deck 1: odd units go to deck 0 and even ones to deck 1.
    for (int round = 0; round < 3; ++round) {
        const ControlGroup g = ControllerHost::parseGroup("[EffectRack1_EffectUnit4_Effect2]x4097");
        EXPECT_EQ(g.kind, GroupKind::EffectUnitEffect);
        EXPECT_EQ(g.unit, 4);
        EXPECT_EQ(g.deck, 1);
        EXPECT_EQ(g.effect, 2);
        const ControlGroup d = ControllerHost::parseGroup("[Channel2]_new_text");
        EXPECT_EQ(d.kind, GroupKind::Deck);
        EXPECT_EQ(d.deck, 1);
    }
    // Neither text was added, and nothing was dropped to make room.
    EXPECT_EQ(cache.size(), kGroupCacheLimit);
}

TEST(ControlCurves, DeckAndMixerCurvesGiveTheKnownFigures) {
    // toParameter turns a control's value into a knob position from 0 to 1, and fromParameter goes
    // back. The volume figures fit p = 1 + log10(0.1 + 0.9 v): v = 0.5 gives 1 + log10(0.55) =
    // 0.7404, and p = 0.5 gives (0.3162 - 0.1) / 0.9 = 0.2403. The two zero checks are exact, so a
    // closed fader gives true silence and not a tiny gain.
    const ControlCurve volume = ControllerHost::describeControl("[Channel1]", "volume");
    EXPECT_EQ(volume.kind, CurveKind::AudioTaper);
    EXPECT_NEAR(volume.toParameter(0.5), 0.7403626894942439, 1e-12);
    EXPECT_NEAR(volume.fromParameter(0.5), 0.24025307335204216, 1e-12);
    EXPECT_NEAR(volume.toParameter(1.0), 1.0, 1e-12);
    EXPECT_NEAR(volume.fromParameter(1.0), 1.0, 1e-12);
    EXPECT_EQ(volume.toParameter(0.0), 0.0);
    EXPECT_EQ(volume.fromParameter(0.0), 0.0);

    // Unity gain sits in the middle of the knob. Above it the figures are even in decibels: 0.75
    // is 10^(6/20) = 1.995 and 1.0 is 10^(12/20) = 3.981. A value beyond the maximum, such as 10,
    // clamps to position 1.
    const ControlCurve pregain = ControllerHost::describeControl("[Channel2]", "pregain");
    EXPECT_NEAR(pregain.toParameter(1.0), 0.5, 1e-12);
    EXPECT_NEAR(pregain.fromParameter(0.5), 1.0, 1e-12);
    EXPECT_NEAR(pregain.fromParameter(0.75), 1.9952623149688795, 1e-12);
    EXPECT_NEAR(pregain.toParameter(3.9810717055349722), 1.0, 1e-12);
    EXPECT_NEAR(pregain.toParameter(10.0), 1.0, 1e-12);
    EXPECT_NEAR(pregain.fromParameter(1.0), 3.9810717055349722, 1e-12);

    // Here position 0.75 is a gain of exactly 2, where pregain has 1.995; at a tolerance of 1e-12
    // one curve cannot stand in for the other.
    const ControlCurve eq = ControllerHost::describeControl("[Channel1]", "filterLow");
    EXPECT_NEAR(eq.toParameter(2.0), 0.75, 1e-12);
    EXPECT_NEAR(eq.fromParameter(0.75), 2.0, 1e-12);

    const ControlCurve master = ControllerHost::describeControl("[Master]", "volume");
    EXPECT_NEAR(master.toParameter(1.0), 0.5, 1e-12);
    // The master's top is 10^(14/20), 14 dB above unity, while unity stays at the centre.
    EXPECT_NEAR(master.max, 5.011872336272722, 1e-12);
}

TEST(ControlCurves, MidiConversionsByKind) {
    ControlCurve linear;
    linear.kind = CurveKind::Linear;
    // 63 gives 63/128 and 64 exactly one half, so a centred knob lands on the true middle.
    // Dividing by 128 throughout would leave 127 at 0.992, yet it must reach 1.
    const double midi[] = {0, 63, 64, 127};
    const double param[] = {0, 0.4921875, 0.5, 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(linear.fromMidi(midi[i]), param[i], 1e-12) << midi[i];
        // toMidi takes a value and not a position, so the position goes through fromParameter
        // first.
        EXPECT_NEAR(linear.toMidi(linear.fromParameter(param[i])), midi[i], 1e-9) << midi[i];
    }
    ControlCurve raw;
    EXPECT_NEAR(raw.fromMidi(127), 1.0, 1e-12);
    EXPECT_NEAR(raw.toMidi(1.0), 127.0, 1e-12);
    ControlCurve rel;
    rel.kind = CurveKind::Relative;
    // Relative controls pass MIDI numbers through unscaled and keep the sign, since they carry
    // steps and not positions.
    EXPECT_EQ(rel.fromMidi(127), 127.0);
    EXPECT_EQ(rel.toMidi(-3), -3.0);
    ControlCurve push;
    push.kind = CurveKind::Push;
    // A push control knows two states: a positive value such as 0.2 counts as pressed, a negative
    // one as released.
    EXPECT_EQ(push.toParameter(0.2), 1.0);
    EXPECT_EQ(push.toParameter(-1.0), 0.0);
    // A linear curve with an empty range never divides by zero.
    ControlCurve flat = linear;
    // Scaling 5 into this range would compute (5 - 2) / (2 - 2); the curve answers 0 instead.
    flat.min = flat.max = 2.0;
    EXPECT_EQ(flat.toParameter(5.0), 0.0);
}

struct DescribeCase {
    const char* group;
    const char* key;
    CurveKind kind;
    double defaultValue;
};

TEST(ControlCurves, DescriptorsFollowTheRulesThenTheGeneralRule) {
    // Group and key decide together. "enabled" starts at 1 in the equalizer and quick effect racks
    // but at 0 in an effect unit, and the default of "orientation" changes with the deck: 0, 2 and
    // 1 for the first three. The ending matters too: "hotcue_1_activate" is a push button while
    // "hotcue_1_enabled" is a plain value. "pregain" under "[Sampler1]" falls to Raw with default
    // 0, as that group is not a deck.
    const DescribeCase cases[] = {
        {"[Channel1]", "hotcue_1_enabled", CurveKind::Raw, 0},
        {"[Channel1]", "hotcue_1_activate", CurveKind::Push, 0},
        {"[Channel1]", "hotcue_1_position", CurveKind::Raw, -1},
        {"[Channel1]", "keylock", CurveKind::Toggle, 0},
        {"[Channel1]", "play", CurveKind::Toggle, 0},
        {"[Channel1]", "orientation", CurveKind::Raw, 0},
        {"[Channel2]", "orientation", CurveKind::Raw, 2},
        {"[Channel3]", "orientation", CurveKind::Raw, 1},
        {"[Channel1]", "beatloop_size", CurveKind::Raw, 4},
        {"[Channel1]", "filterLowKill", CurveKind::Kill, 0},
        {"[Channel1]", "rate", CurveKind::Linear, 0},
        {"[Channel1]", "rateRange", CurveKind::Linear, 0.08},
        {"[Channel1]", "beatjump", CurveKind::Relative, 0},
        {"[Channel1]", "beatloop_4_enabled", CurveKind::Raw, 0},
        {"[Channel1]", "beatloop_4_toggle", CurveKind::Push, 0},
        {"[Channel1]", "cue_default", CurveKind::Push, 0},
        {"[Channel1]", "stop", CurveKind::Push, 0},
        {"[Channel1]", "jog", CurveKind::Raw, 0},
        {"[QuickEffectRack1_[Channel1]]", "enabled", CurveKind::Toggle, 1},
        {"[QuickEffectRack1_[Channel1]]", "super1", CurveKind::Linear, 0.5},
        {"[EqualizerRack1_[Channel1]_Effect1]", "enabled", CurveKind::Toggle, 1},
        {"[EqualizerRack1_[Channel1]_Effect1]", "parameter2", CurveKind::AudioTaper, 1},
        {"[EqualizerRack1_[Channel1]_Effect1]", "button_parameter1", CurveKind::Kill, 0},
        {"[EffectRack1_EffectUnit1]", "enabled", CurveKind::Toggle, 0},
        {"[EffectRack1_EffectUnit1]", "mix", CurveKind::Linear, 1},
        {"[EffectRack1_EffectUnit1]", "group_[Channel1]_enable", CurveKind::Toggle, 0},
        {"[EffectRack1_EffectUnit1_Effect1]", "meta", CurveKind::Linear, 0.5},
        {"[Master]", "headMix", CurveKind::Linear, -1},
        {"[Master]", "crossfader", CurveKind::Linear, 0},
        {"[App]", "samplerate", CurveKind::Raw, 48000},
        {"[Library]", "MoveVertical", CurveKind::Relative, 0},
        {"[Playlist]", "LoadSelectedIntoFirstStopped", CurveKind::Push, 0},
        {"[Sampler1]", "pregain", CurveKind::Raw, 0},
    };
    for (const DescribeCase& c : cases) {
        SCOPED_TRACE(std::string(c.group) + "," + c.key);
        const ControlCurve d = ControllerHost::describeControl(c.group, c.key);
        EXPECT_EQ(d.kind, c.kind);
        EXPECT_DOUBLE_EQ(d.defaultValue, c.defaultValue);
    }
}

TEST(ControlKeys, PushButtonsByEndingBeginningOrName) {
    // Beginning with "hotcue_" is not enough to be a push button: "hotcue_focus" is one,
    // "hotcue_1_enabled" is not. "play" is not one either, because it holds its state as a toggle.
    const std::pair<const char*, bool> cases[] = {
        {"beatloop_4_activate", true}, {"LoadSelectedTrack", true}, {"play", false},
        {"hotcue_1_enabled", false},   {"toggle_recording", true},  {"rate_temp_up", true},
        {"hotcue_focus", true},        {"volume", false},           {"", false},
    };
    for (const auto& [key, push] : cases) EXPECT_EQ(isTriggerControl(key), push) << key;
}

TEST(ControlKeys, HotcueKeysSplitIntoNumberAndRest) {
    struct Case {
        const char* key;
        bool ok;
        int32_t number;
        const char* rest;
    };
    // A key needs the "hotcue_" prefix and then a number, or the word "focus", which counts as
    // number 0. The rest may be empty, as in "hotcue_3". Huge numbers saturate. "hotcue_-2_set" is
    // accepted with -2, so ok does not mean that such a cue exists, and the number must be checked
    // before it serves as an index.
    const Case cases[] = {
        {"hotcue_", false, 0, ""},
        {"hotcue__x", false, 0, ""},
        {"hotcue", false, 0, ""},
        {"hotcue_12_set", true, 12, "set"},
        {"hotcue_3_activate", true, 3, "activate"},
        {"hotcue_3", true, 3, ""},
        {"hotcue_focus_color", true, 0, "color"},
        {"hotcue_99999999999999999999_set", true, std::numeric_limits<int32_t>::max(), "set"},
        {"hotcue_-2_set", true, -2, "set"},
        {"cue_3_set", false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const HotcueKey h = parseHotcueKey(c.key);
        EXPECT_EQ(h.ok, c.ok);
        // A failed parse promises nothing about number or rest.
        if (!c.ok) continue;
        EXPECT_EQ(h.number, c.number);
        EXPECT_EQ(h.rest, c.rest);
    }
}

TEST(ControlKeys, NumbersInTextsAreSaturatingAndNeverNaN) {
    EXPECT_EQ(leadingNumber("4"), 4.0);
    EXPECT_EQ(leadingNumber("0.5_activate"), 0.5);
    EXPECT_EQ(leadingNumber("-2"), -2.0);
    // The words "nan" and "inf" are spelled like floating-point values, yet read as 0. A NaN would
    // fail every comparison made with it later, range checks included.
    EXPECT_EQ(leadingNumber("nan_activate"), 0.0);
    EXPECT_EQ(leadingNumber("inf"), 0.0);
    EXPECT_EQ(leadingNumber(""), 0.0);
    // 400 nines lie far beyond the largest double, about 1.8e308, so the result must clamp to
    // something finite.
    const double huge = leadingNumber(std::string(400, '9'));
    EXPECT_TRUE(std::isfinite(huge));
    EXPECT_GT(huge, 1e299);
    // Clamping has to come before the conversion to int32, since converting a double that is out
    // of range is undefined in C++. Values in range lose their fraction without rounding: 7.9
    // becomes 7.
    EXPECT_EQ(leadingInt(std::string(400, '9')), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(leadingInt("-" + std::string(30, '9')), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(leadingInt("7.9"), 7);
}

TEST(ControlKeys, ControlTextKeyAndHeterogeneousLookUp) {
    EXPECT_EQ(controlKey("[Channel1]", "play"), "[Channel1],play");
    ControlValueMap<double> map;
    map.emplace(controlKey("[Channel1]", "play"), 1.0);
    map.emplace(controlKey("[Channel1]", "pla"), 2.0);
    // A ControlKeyView finds the entry from its two parts, without joining them into a new string.
    // It must therefore hash and compare like the joined text that controlKey stored. The "pla"
    // entry makes sure that a key which is only the beginning of another is kept apart.
    auto it = map.find(ControlKeyView{"[Channel1]", "play"});
    ASSERT_NE(it, map.end());
    EXPECT_EQ(it->second, 1.0);
    EXPECT_EQ(map.find(ControlKeyView{"[Channel1]", "pla"})->second, 2.0);
    EXPECT_EQ(map.find(ControlKeyView{"[Channel2]", "play"}), map.end());
    // Group and key run together here spell the stored text "[Channel1],play" exactly. A
    // comparison that merely joined the parts, without expecting its own comma between them, would
    // wrongly match.
    EXPECT_EQ(map.find(ControlKeyView{"[Channel1],", "play"}), map.end());
}

} // namespace
} // namespace zol
