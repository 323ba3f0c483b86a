// The native action table: its size, the rows other code tests by number, kinds and scopes.
#include "midi/midi_actions.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace zol {
namespace {

// Rows are pinned by position, so inserting or moving an entry shifts the later indexes and fails
// here even when every id still exists. The size check is an ASSERT because the fixed subscripts
// below reach 121 and would read past the end of a shorter table.
TEST(MidiActions, TableRowsAndIds) {
    const auto& t = midiActions();
    ASSERT_EQ(t.size(), 122u);
    EXPECT_STREQ(t[0].id, "play");
    EXPECT_STREQ(t[kMidiActionPitch].id, "pitch");
    EXPECT_STREQ(t[kMidiActionShift].id, "shift");
    EXPECT_STREQ(t[51].id, "rackfxoff");
    EXPECT_STREQ(t[77].id, "rackloprec");
    EXPECT_STREQ(t[78].id, "racklopplay");
    EXPECT_STREQ(t[79].id, "rackloopdub");
    EXPECT_STREQ(t[88].id, "rackpad1");
    EXPECT_STREQ(t[103].id, "rackpad16");
    EXPECT_STREQ(t[104].id, "quitarefectos");
    EXPECT_STREQ(t[106].id, "stemvocalmute");
    EXPECT_STREQ(t[121].id, "quantize");
    // The literal is split after \x8D because a hex escape takes in every hex digit that follows,
    // and the next letter, A, is one. C3 8D is the UTF-8 form of Í.
    EXPECT_STREQ(t[107].label, "Stems: activar/silenciar BATER\xC3\x8D" "A (Pad 2)");
    std::set<std::string> ids;
    for (const MidiAction& a : t) ids.insert(a.id);
    EXPECT_EQ(ids.size(), t.size());
    EXPECT_EQ(midiActionIndex("quantize"), 121);
    // Lookup is exact, so a change of case gives -1. Row 77 really is spelled "rackloprec", and
    // the more regular spelling is not accepted as an alias.
    EXPECT_EQ(midiActionIndex("Play"), -1);
    EXPECT_EQ(midiActionIndex("racklooprec"), -1);
    // Equal addresses show that two calls hand out the same table instead of building a new one.
    EXPECT_EQ(&midiActions(), &midiActions());
}

TEST(MidiActions, KindsAndScopes) {
    const auto& t = midiActions();
    // The lambda has no guard against -1, which would become a huge subscript, so use it only with
    // ids that are in the table.
    const auto row = [&](const char* id) { return t[static_cast<size_t>(midiActionIndex(id))]; };
    EXPECT_EQ(row("jog").kind, MidiActionKind::Relative);
    EXPECT_EQ(row("jogscratch").kind, MidiActionKind::Relative);
    EXPECT_EQ(row("browse").kind, MidiActionKind::Relative);
    EXPECT_FALSE(row("browse").perDeck);
    EXPECT_EQ(row("crossfader").kind, MidiActionKind::Absolute);
    EXPECT_FALSE(row("crossfader").perDeck);
    EXPECT_EQ(row("jogtouch").kind, MidiActionKind::Button);
    EXPECT_TRUE(row("jogtouch").perDeck);
    EXPECT_FALSE(row("quitarefectos").perDeck);
    EXPECT_TRUE(row("quitarefectosplato").perDeck);
    // Each expected total is a sum with one term per index range, so 22-29 gives 8 and 31-34 gives
    // 4. When a row changes kind or scope, change the range comment and its term together.
    int absolute = 0, relative = 0, global = 0;
    for (const MidiAction& a : t) {
        absolute += a.kind == MidiActionKind::Absolute;
        relative += a.kind == MidiActionKind::Relative;
        global += !a.perDeck;
    }
    // 22-29, 31-34, 52-54, 61-69, 71-73, 82, 110-117.
    EXPECT_EQ(absolute, 8 + 4 + 3 + 9 + 3 + 1 + 8);
    // The three are jog, jogscratch and browse, checked by name above, so no other row may be
    // relative.
    EXPECT_EQ(relative, 3);
    // 31-37, 40, 42, 51-103, 104.
    EXPECT_EQ(global, 7 + 1 + 1 + 53 + 1);
    // Rows 51 to 103 are the 53 in the sum above. Row 104 is global too and sits outside both
    // loops, because the per-deck run starts at 105.
    for (int i = 51; i <= 103; ++i) EXPECT_FALSE(t[static_cast<size_t>(i)].perDeck) << i;
    for (int i = 105; i <= 121; ++i) EXPECT_TRUE(t[static_cast<size_t>(i)].perDeck) << i;
}

} // namespace
} // namespace zol
