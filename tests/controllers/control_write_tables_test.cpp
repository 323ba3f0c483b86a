// The write tables of the control namespace: every row can be written, a table finds rows before
// rules, and a few rows of every group kind write what they name through a script's
// engine.setValue on the real interpreter and the offline engine.
#include "audio/audio_engine.h"
#include "controllers/control_write_table.h"
#include "controllers/text_match.h"
#include "tests/controllers/script_test_util.h"

#include <string>
#include <vector>

namespace zol::scripttest {
namespace {

TEST(ControlWriteTables, EveryRowOfTheHostIsReachable) {
    // Comparing with an empty list, and not just testing for emptiness, makes a failure print the
    // rows concerned.
    EXPECT_EQ(unreachableWriteRows(), std::vector<std::string>{});
}

TEST(ControlWriteTables, RowsComeFirstThenTheFirstMatchingRuleDecides) {
    // Handlers receive the context as const, so it holds a pointer through which they can still
    // append to the text.
    struct Log {
        std::string* out;
    };
    using Row = WriteRow<Log>;
    using Rule = WriteRule<Log>;
    // One row may serve several keys, separated by commas. Its handler is given the key that was
    // asked for, so "loop_b" logs "row loop_b".
    static constexpr Row rows[] = {
        {"loop_a, loop_b", [](const Log& l, std::string_view k) { *l.out += "row " + std::string(k); }},
        {"zeta", [](const Log& l, std::string_view) { *l.out += "zeta"; }},
    };
    static_assert(keysAreUnique(rows));
    // The second "loop_a" hides inside a list, so keysAreUnique has to split the lists and not
    // compare whole texts. The handlers can be null because nothing calls them.
    static constexpr Row twice[] = {{"loop_a", nullptr}, {"zeta, loop_a", nullptr}};
    static_assert(!keysAreUnique(twice));
    static constexpr Rule rules[] = {
        {"zeta", [](std::string_view k) { return startsWith(k, "loop_"); },
         [](const Log& l, std::string_view k) {
             *l.out += "loop rule " + std::string(k);
             // A rule may match and still report the key as unknown. Its answer is final:
             // "loop_none" also begins with "lo", but the second rule is not tried.
             return k != "loop_none";
         }},
        {"", [](std::string_view k) { return startsWith(k, "lo"); },
         [](const Log& l, std::string_view) {
             *l.out += "lo rule";
             return true;
         }},
    };
    const KeyIndex index(rows);
    // "loop_b" and "zeta" stop at their rows, although both rules would match "loop_b". "loop_c"
    // has no row and goes to the first rule, "lock" passes that one and reaches the second, and
    // "other" matches nothing, which leaves the log empty.
    const struct {
        const char* key;
        bool known;
        const char* log;
    } cases[] = {{"loop_b", true, "row loop_b"},       {"zeta", true, "zeta"},
                 {"loop_c", true, "loop rule loop_c"}, {"loop_none", false, "loop rule loop_none"},
                 {"lock", true, "lo rule"},            {"other", false, ""}};
    for (const auto& c : cases) {
        std::string log;
        EXPECT_EQ(writeToTable(index, Log{&log}, c.key, rules), c.known) << c.key;
        EXPECT_EQ(log, c.log) << c.key;
    }
    std::vector<std::string> problems;
    unreachableRows("t", rows, rules, problems);
    EXPECT_EQ(problems, std::vector<std::string>{});
    // The matcher and handler are those of the second rule above; only the first text differs,
    // "loop_a" in place of an empty one. That is enough for both keys of the first row to be
    // reported, one entry per key, each prefixed with the table's name.
    const Rule early[] = {{"loop_a", rules[1].matches, rules[1].handler}};
    unreachableRows("t", rows, early, problems);
    EXPECT_EQ(problems, (std::vector<std::string>{"t: loop_a", "t: loop_b"}));
}

// What a row of a group kind writes: engine.setValue(group, key, value) from a script, one audio
// period, then the field the row names.
struct WriteCase {
    const char* group;
    const char* key;
    double value;
    // A plain function pointer, so the lambdas in the table cannot capture and must reach
    // everything through app.
    double (*observe)(const App& app);
    double expected;
};

// Declared at namespace scope so that those lambdas can name it. Relaxed loads are atomic but set
// no order against other fields, which is enough for comparing one value at a time.
constexpr auto rx = std::memory_order_relaxed;

const WriteCase kWriteCases[] = {
    // [ChannelN]
    {"[Channel1]", "pfl", 1, [](const App& a) { return double(a.engine.controls[0].pfl.load(rx)); }, 1},
    {"[Channel2]", "keylock", 1, [](const App& a) { return double(a.engine.controls[1].keyLock.load(rx)); }, 1},
    {"[Channel1]", "rate_perm_up", 1, [](const App& a) { return double(a.decks[0].pitch); }, double(0.01f)},
    {"[Channel2]", "beatloop_size", 8, [](const App& a) { return a.decks[1].beatLoopSize; }, 8},
    {"[Channel1]", "beatloop_2_activate", 1, [](const App& a) { return double(a.engine.status[0].loopActive.load(rx)); }, 1},
    {"[Channel2]", "hotcue_3_position", 4410 * 2,
     [](const App& a) { return a.engine.status[1].hotCues[2].load(rx); }, 4410},
    {"[Channel1]", "stem_2_mute", 1, [](const App& a) { return double(a.engine.controls[0].stemMute[1].load(rx)); }, 1},
    {"[Channel2]", "filterHighKill", 1, [](const App& a) { return double(a.decks[1].killed[2]); }, 1},
    {"[Channel1]", "pitch_up", 1, [](const App& a) { return double(a.engine.controls[0].keyShift.load(rx)); }, 1},
    // [Master]
    {"[Master]", "crossfader", 1, [](const App& a) { return double(a.engine.crossfader.load(rx)); }, 1},
    {"[Master]", "headMix_set_default", 1, [](const App& a) { return double(a.engine.headphoneMix.load(rx)); }, 0.5},
    // Racks and effect units
    {"[EqualizerRack1_[Channel2]_Effect1]", "button_parameter1", 1, [](const App& a) { return double(a.decks[1].killed[0]); }, 1},
    {"[QuickEffectRack1_[Channel1]]", "super1", 0, [](const App& a) { return double(a.engine.controls[0].filter.load(rx)); }, -1},
    {"[EffectRack1_EffectUnit2]", "loaded_chain_preset", 5,
     [](const App& a) { return double(a.engine.controls[1].fxType.load(rx)); }, 5},
    {"[EffectRack1_EffectUnit1]", "group_[Channel2]_enable", 1,
     [](const App& a) { return double(a.engine.controls[1].fxOn.load(rx)); }, 1},
    {"[EffectRack1_EffectUnit1_Effect1]", "meta", 0.25,
     [](const App& a) { return double(a.engine.controls[0].fxAmount.load(rx)); }, 0.25},
    // [Skin]
    {"[Skin]", "show_maximized_library", 1, [](const App& a) { return double(a.mainView); }, 2},
};

// Adds nothing to ScriptTest; it only gives this suite its own name.
class ControlWriteTablesFromScripts : public ScriptTest {};

TEST_F(ControlWriteTablesFromScripts, RowsOfEveryGroupKindWriteTheirField) {
    loaded(0, 120.0);
    loaded(1, 120.0);
    for (DeckControls& c : app->engine.controls) c.quantize.store(false);  // hot cues land where written
    // The script's init does nothing, so the writes under test come from the eval lines alone.
    ASSERT_TRUE(loadScript("var T = { init: function () {} };\n"));
    for (const WriteCase& c : kWriteCases) {
        // std::to_string keeps six decimals, enough for the values in the table; a finer one would
        // reach the script rounded.
        const std::string js = "engine.setValue('" + std::string(c.group) + "', '" + c.key + "', " +
                               std::to_string(c.value) + ");";
        ASSERT_TRUE(eval(js)) << js << "\n" << logText();
        audioPeriod();
        EXPECT_DOUBLE_EQ(c.observe(*app), c.expected) << c.group << " " << c.key;
        // A key that a table handles must not be kept in storedValues as well, or the control
        // would have two values that could drift apart.
        EXPECT_FALSE(host->storedValues.contains(controlKey(c.group, c.key))) << c.key;
    }
    // A key no table knows is only stored, and reads back as written.
    ASSERT_TRUE(eval("engine.setValue('[Channel1]', 'no_such_control', 3);"));
    EXPECT_EQ(get("[Channel1]", "no_such_control"), 3.0);
    // Writing an unknown key is allowed, so it must not log an error either.
    EXPECT_EQ(errorLines(), 0u) << logText();
}

} // namespace
} // namespace zol::scripttest
