// The active-effects summary: what is listed for one deck or for all, with the exact labels and
// tags, how each kind is switched off, and the rack reset and status messages of a clear.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "audio/fx/active_effects.h"
#include "audio/audio_engine.h"
#include "audio/fx/fx_catalogue.h"

namespace zol {
namespace {

// Checks the list of engaged effects, and the clearing of it, against an engine whose parameters
// are set by hand. Summary owns the engine and the hold flags and hands both to the functions
// under test. The tests write deck and rack fields directly, compare labels, tags and order, then
// clear one item or a whole deck and read the same fields back. Only the last test renders a
// block, because the engaged flag it needs is published there.
struct Summary {
    std::unique_ptr<AudioEngine> engine = std::make_unique<AudioEngine>();
    int32_t motionState = 0;
    bool motionXyEngaged = false;
    bool reverseHeld[2] = {false, false};
    ActiveFxHolds holds;
    // The holds keep addresses of fields in this same object, so a clear through them changes what
    // the tests read here. A Summary must stay where it was built: a moved one would still point
    // into the old object.
    Summary() {
        holds.motionState = &motionState;
        holds.motionXyEngaged = &motionXyEngaged;
        holds.reverseHeld = {&reverseHeld[0], &reverseHeld[1]};
    }
    RackParams& rack() { return engine->bus.rack; }
    DeckControls& deck(int d) { return engine->controls[size_t(d)]; }
    // d is 0 for deck A, 1 for deck B and -1 for everything, including a rack that works on the
    // mix.
    std::vector<ActiveFxItem> list(int d) { return listActiveFx(*engine, holds, d); }
    int clear(int d, std::string& msg) { return clearAllFx(*engine, holds, d, msg); }
};

TEST(ActiveEffects, NothingEngagedListsNothingAndClearChangesNothing) {
    Summary s;
    EXPECT_TRUE(s.list(-1).empty());
    // The text starts non-empty to show that a clear with nothing to remove empties it instead of
    // leaving an old message.
    std::string msg = "previous";
    EXPECT_EQ(s.clear(0, msg), 0);
    EXPECT_TRUE(msg.empty());
}

// One filter setting and what the list shows for it. The sign of filter picks the side and its
// size the percentage, so -0.5 reads as 50 % on the left. Rows that are not listed leave label and
// tag unread.
struct FilterCase {
    float filter;
    int32_t kind;
    bool listed;
    const char* label;
    const char* tag;
};

TEST(ActiveEffects, ColourFilterLabelsAndThreshold) {
    // The values 0.015 and 0.02 bracket the threshold on both sides of the centre: the first is
    // not listed, the second already shows as 2 %. Kind 0 names the filter type, where the other
    // kinds name their effect and the side.
    const FilterCase cases[] = {
        {0.015f, 0, false, "", ""},
        {-0.015f, 1, false, "", ""},
        {0.02f, 0, true, "Canal A: Filtro paso alto 2 %", "FILTER"},
        {-0.02f, 0, true, "Canal A: Filtro paso bajo 2 %", "FILTER"},
        {-0.5f, 1, true, "Canal A: SPACE 50 % (izquierda)", "SPACE"},
        {0.75f, 2, true, "Canal A: NOISE 75 % (derecha)", "NOISE"},
        {1.0f, 3, true, "Canal A: CRUSH 100 % (derecha)", "CRUSH"},
    };
    for (const FilterCase& c : cases) {
        Summary s;
        s.deck(0).filter = c.filter;
        s.deck(0).colorFxKind = c.kind;
        const auto items = s.list(0);
        if (!c.listed) {
            EXPECT_TRUE(items.empty()) << c.filter;
            continue;
        }
        ASSERT_EQ(items.size(), 1u) << c.filter;
        EXPECT_EQ(items[0].label, c.label);
        EXPECT_EQ(items[0].tag, c.tag);
        EXPECT_EQ(items[0].kind, ActiveFxColourFilter);
        EXPECT_EQ(items[0].index, 0);
        clearActiveFx(*s.engine, s.holds, items[0]);
        EXPECT_EQ(s.deck(0).filter.load(), 0.0f);
        EXPECT_EQ(s.deck(0).colorFxKind.load(), c.kind);  // the mode stays
    }
}

TEST(ActiveEffects, DeckItemsInOrderWithTheirLabels) {
    Summary s;
    s.deck(1).fxOn = true;
    s.deck(1).fxType = DeckFxEcho;
    s.deck(1).reverse = true;
    s.deck(1).filter = 0.3f;
    s.deck(0).fxOn = true;
    s.deck(0).fxType = 0;  // switched on without an effect: not listed
    s.reverseHeld[1] = true;
    const auto items = s.list(-1);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].label, std::string("Plato B: ") + deckFxName(DeckFxEcho) + " (pestaña FX)");
    EXPECT_EQ(items[0].tag, deckFxName(DeckFxEcho));
    EXPECT_EQ(items[0].kind, ActiveFxDeckEffect);
    EXPECT_EQ(items[1].label, "Plato B: REV, suena al revés (pestaña VINILO)");
    EXPECT_EQ(items[1].tag, "REV");
    EXPECT_EQ(items[2].label, "Canal B: Filtro paso alto 30 %");
    EXPECT_TRUE(s.list(0).empty());
    // items is a snapshot taken before the clears, so items[1] still names the reverse after
    // items[0] has been removed.
    clearActiveFx(*s.engine, s.holds, items[0]);
    EXPECT_FALSE(s.deck(1).fxOn.load());
    EXPECT_EQ(s.deck(1).fxType.load(), DeckFxEcho);  // the chosen type stays
    clearActiveFx(*s.engine, s.holds, items[1]);
    EXPECT_FALSE(s.deck(1).reverse.load());
    EXPECT_FALSE(s.reverseHeld[1]);
}

TEST(ActiveEffects, RackItemsFollowTheStationSource) {
    Summary s;
    s.rack().stationSource = RackMix;
    s.rack().macro = 0.42f;
    s.rack().xyHold = true;
    s.rack().slots[0].type = FxEcho;
    s.rack().slots[0].on = true;
    s.rack().slots[2].type = FxFlanger;
    s.rack().slotEngaged[2] = true;  // off, brought in by the macro
    s.rack().slots[3].on = true;     // empty slot switched on: never listed
    s.motionState = kMotionPlaying;
    EXPECT_TRUE(s.list(0).empty());  // a station on the mix shows only in the list for all
    // The order is fixed: movement, macro, pad hold, then the slots by rising number. Slot indexes
    // count from 0 and labels from 1, so slots[2] appears as ranura 3.
    const auto items = s.list(-1);
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].label, "Rack: movimiento grabado sonando (mueve la macro o el pad)");
    EXPECT_EQ(items[0].tag, "MOV.");
    EXPECT_EQ(items[1].label, "Rack: MACRO al 42 %");
    EXPECT_EQ(items[1].tag, "MACRO");
    EXPECT_EQ(items[2].label, "Rack: pad XY en HOLD");
    EXPECT_EQ(items[2].tag, "XY HOLD");
    EXPECT_EQ(items[3].label, std::string("Rack, ranura 1: ") + fxTypeName(FxEcho) + " (sobre " +
                                  fxChannelName(RackMix) + ")");
    EXPECT_EQ(items[3].tag, std::string("Rack: ") + fxTypeName(FxEcho));
    EXPECT_EQ(items[4].label, std::string("Rack, ranura 3: ") + fxTypeName(FxFlanger) +
                                  " (encendida por la macro o el pad) (sobre " + fxChannelName(RackMix) + ")");
    EXPECT_EQ(items[4].index, 2);
    s.rack().stationSource = RackDeckA;
    EXPECT_EQ(s.list(0).size(), 5u);
    EXPECT_TRUE(s.list(1).empty());
    s.rack().macro = 0.01f;  // exactly 0.01 is not listed
    // Only the macro's own item goes, 5 - 1 = 4. No block is processed in this test, so
    // slotEngaged[2] keeps the value set by hand and its slot stays listed.
    EXPECT_EQ(s.list(0).size(), 4u);
}

TEST(ActiveEffects, IsolatorIsListedForItsOwnSource) {
    Summary s;
    s.rack().isoOn = true;
    s.rack().isoSource = RackDeckB;
    EXPECT_TRUE(s.list(0).empty());
    const auto items = s.list(1);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].label, std::string("Rack: aislador encendido (sobre ") + fxChannelName(RackDeckB) + ")");
    EXPECT_EQ(items[0].tag, "AISLADOR");
    std::string msg;
    EXPECT_EQ(s.clear(1, msg), 1);
    EXPECT_FALSE(s.rack().isoOn.load());
    EXPECT_EQ(msg, "Efecto quitado del plato B: " + items[0].label);
}

TEST(ActiveEffects, ClearAllWithOneItemOnDeckBHasNoSuffixForAllDecks) {
    Summary s;
    s.deck(1).fxOn = true;
    s.deck(1).fxType = DeckFxFlanger;
    s.rack().slots[1].on = true;  // empty slot switched on: a clear of all decks switches it off
    std::string msg;
    // The count covers listed items only: the flanger makes 1, and the empty slot is switched off
    // without being counted or named.
    EXPECT_EQ(s.clear(-1, msg), 1);
    EXPECT_EQ(msg, std::string("Efecto quitado: Plato B: ") + deckFxName(DeckFxFlanger) + " (pestaña FX)");
    EXPECT_FALSE(s.rack().slots[1].on.load());
}

TEST(ActiveEffects, ClearingDeckAReleasesHoldButKeepsAPadTheMouseStillHolds) {
    Summary s;
    s.rack().stationSource = RackDeckA;
    s.rack().xyHold = true;
    s.rack().xyActive = true;
    s.rack().macro = 0.5f;
    s.rack().slots[0].type = FxReverb;
    s.rack().slots[0].on = true;
    s.deck(0).filter = -0.4f;
    // The mouse button is still down on the pad, so the clear may release the hold but must leave
    // xyActive alone.
    s.holds.xyMouseHeld = true;
    std::string msg;
    // The four are the macro, the pad hold, slot 0 and the deck filter. With several items the
    // message gives their number instead of a label.
    EXPECT_EQ(s.clear(0, msg), 4);
    EXPECT_EQ(msg, "Quitados 4 efectos y filtros del plato A (las colas terminan solas)");
    EXPECT_FALSE(s.rack().xyHold.load());
    EXPECT_TRUE(s.rack().xyActive.load());
    EXPECT_EQ(s.rack().macro.load(), 0.0f);
    EXPECT_FALSE(s.rack().slots[0].on.load());
    EXPECT_EQ(s.deck(0).filter.load(), 0.0f);
    EXPECT_TRUE(s.list(0).empty());
}

TEST(ActiveEffects, ClearingEverythingStopsAMovementBeforeTheRackIsReset) {
    Summary s;
    s.motionState = kMotionPlaying;
    // Marks the pad as engaged by the movement. Unlike the test above, no mouse hold is set, so
    // the clear must release xyActive too.
    s.motionXyEngaged = true;
    s.rack().xyActive = true;
    s.rack().macro = 0.3f;
    std::string msg;
    // Counts the movement and the macro; the active pad adds nothing because xyHold was not set.
    EXPECT_EQ(s.clear(-1, msg), 2);
    EXPECT_EQ(s.motionState, kMotionStopped);  // the recording stays available
    EXPECT_FALSE(s.motionXyEngaged);
    EXPECT_FALSE(s.rack().xyActive.load());
    EXPECT_EQ(s.rack().macro.load(), 0.0f);
    EXPECT_EQ(msg, "Quitados 2 efectos y filtros (las colas terminan solas)");
    // A kind outside the table does nothing.
    ActiveFxItem odd;
    odd.kind = 8;
    s.rack().macro = 0.3f;
    clearActiveFx(*s.engine, s.holds, odd);
    EXPECT_EQ(s.rack().macro.load(), 0.3f);
}

TEST(ActiveEffects, EngagedSlotFromTheRealBusCarriesTheMacroSuffix) {
    Summary s;
    s.rack().stationSource = RackDeckA;
    s.rack().slots[1].type = FxPhaser;
    // The slot is never switched on. This amount together with the macro at 0.5 makes the bus
    // engage it during the single block below, which is what puts the suffix in the label.
    s.rack().slots[1].macroMez = 0.6f;
    s.rack().macro = 0.5f;
    std::vector<float> out(512 * 2);
    s.engine->process(out.data(), 512, 2);  // the audio thread publishes slotEngaged
    ASSERT_TRUE(s.rack().slotEngaged[1].load());
    const auto items = s.list(0);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].label, std::string("Rack, ranura 2: ") + fxTypeName(FxPhaser) +
                                  " (encendida por la macro o el pad) (sobre " + fxChannelName(RackDeckA) + ")");
}

} // namespace
} // namespace zol
