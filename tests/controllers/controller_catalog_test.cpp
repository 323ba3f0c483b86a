// The controller catalogue: the table rows and their classification on a small preset list, the
// extra rows of mappings the table does not name, the device lookup, and the real catalogue on
// the embedded collection.
#include "controllers/controller_catalog.h"
#include "midi/controller_tabs.h"
#include "tests/controllers/preset_test_util.h"
#include "ui/widgets/theme.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zol {
namespace {

using test::PresetFolders;

// Checks how catalogue rows are built, classified, filtered, coloured and found by device name.
// Most tests pass buildControllerCatalog a preset list made here and a match function that stands
// for the automatic mapping choice, so their results do not depend on the embedded collection; the
// last test uses the shared real catalogue instead. Table rows come first in table order and extra
// rows follow, which is why some tests index rows by number. The colour test needs a theme applied
// before it compares anything.
PresetInfo preset(const std::string& file, const std::string& name, bool noAuto = false) {
    return PresetInfo{file, name, "", "", noAuto};
}

// Compares the whole model name, so "DDJ-WeGO" does not return the "DDJ-WeGO4" row. The pointer
// refers into the caller's vector and is valid only as long as that vector is; nullptr means no
// row has the model.
const ControllerCatalogEntry* row(const std::vector<ControllerCatalogEntry>& rows, const std::string& model) {
    for (const ControllerCatalogEntry& e : rows)
        if (e.model == model) return &e;
    return nullptr;
}

size_t tableModelCount() {
    size_t n = 0;
    for (const CatalogGroup& g : catalogGroups)
        for (const char* m : g.models) {
            // A null pointer ends a group's names before its array does. The break leaves this
            // group only, and the outer loop goes on with the next one.
            if (!m) break;
            ++n;
        }
    return n;
}

TEST(ControllerCatalog, WithoutMappingsOnlyTheWeGoRowsHaveAPreset) {
    ASSERT_EQ(tableModelCount(), 312u);
    const std::vector<ControllerCatalogEntry> rows = buildControllerCatalog({});
    // With no presets there can be no extra rows, so the size is exactly the number of table
    // models.
    ASSERT_EQ(rows.size(), 312u);
    EXPECT_EQ(rows.front().model, "DDJ-WeGO");
    EXPECT_EQ(rows.back().model, "PMC-05ProIV");
    EXPECT_EQ(rows.back().brand, "Vestax");
    int wego = 0;
    for (const ControllerCatalogEntry& e : rows) {
        // A substring test, so it takes in every WeGO generation; the count of 4 below catches a
        // row gained or lost.
        if (e.model.find("WeGO") != std::string::npos) {
            ++wego;
            EXPECT_EQ(e.presetRef, "preset:wego");
            EXPECT_EQ(e.support, "Verificado Hardware (Preajuste Nativo + 14-bit)");
            EXPECT_EQ(e.protocol, "MIDI USB 14-bit + LEDs");
        } else {
            EXPECT_EQ(e.presetRef, "auto:standard") << e.model;
            EXPECT_EQ(e.protocol, "MIDI USB / HID Estándar");
        }
    }
    EXPECT_EQ(wego, 4);
}

TEST(ControllerCatalog, DeckCounts) {
    const std::vector<ControllerCatalogEntry> rows = buildControllerCatalog({});
    // The pairs show that the count cannot be read from the name's digits or from a shared prefix:
    // DDJ-WeGO4 has 4 decks but DDJ-WeGO has 2, and DDJ-SB3 and Mixtrack Pro 3 have 2.
    const std::pair<const char*, int> cases[] = {
        {"DDJ-WeGO4", 4},  {"DDJ-WeGO", 2}, {"DDJ-400", 4},     {"MC4000", 4},   {"Prime 4", 4},
        {"Xone:4D", 4},    {"DDJ-RZX", 4},  {"DDJ-SZ2", 4},     {"DDJ-1000SRT", 4},
        {"Traktor Kontrol S8", 4},          {"Mixon 8 Pro", 4}, {"DDJ-SB3", 2},  {"DDJ-FLX10", 4},
        {"Mixtrack Pro 3", 2},
    };
    for (const auto& [model, decks] : cases) {
        const ControllerCatalogEntry* e = row(rows, model);
        ASSERT_NE(e, nullptr) << model;
        EXPECT_EQ(e->decks, decks) << model;
    }
}

TEST(ControllerCatalog, MappingsClassifyRowsAndAddTheUnnamedOnes) {
    const std::vector<PresetInfo> list = {
        preset("Akai-Unknown.midi.xml", "Akai Something Else"),
        preset("Generic.midi.xml", "Generic Keyboard", true),     // chosen by hand only
        preset("Hercules-NV-Clone.midi.xml", "Whatever NV Clone"), // names the table model NV
        preset("Pioneer-DDJ-FLX4.midi.xml", "Pioneer DDJ-FLX4"),
        preset("Pioneer-DDJ-WeGO.midi.xml", "Pioneer DDJ-WeGO"),
        preset("Odd.midi.xml", "Odd Box 3000"),
        preset("Stanton-SCS3d.midi.xml", "Stanton SCS.3d"),
    };
    // FLX4 answers only to brand plus model and NS7 only to the bare model, so both forms of the
    // question must be tried for the two rows to get their files. An empty string means no match.
    const auto match = [&](const std::string& name) {
        if (name == "Pioneer DJ / AlphaTheta DDJ-FLX4") return std::string("Pioneer-DDJ-FLX4.midi.xml");
        if (name == "DDJ-WeGO") return std::string("Pioneer-DDJ-WeGO.midi.xml");
        if (name == "NS7") return std::string("Odd.midi.xml");  // found by the model alone
        return std::string();
    };
    const std::vector<ControllerCatalogEntry> rows = buildControllerCatalog(list, match);
    // Of the seven presets, FLX4, WeGO and the NV clone are named by the table and the generic one
    // is for manual choice, which leaves three extra rows. Odd.midi.xml keeps its own row although
    // the NS7 row refers to it too.
    ASSERT_EQ(rows.size(), 312u + 3u);
    const ControllerCatalogEntry* flx4 = row(rows, "DDJ-FLX4");
    ASSERT_NE(flx4, nullptr);
    EXPECT_EQ(flx4->presetRef, "Pioneer-DDJ-FLX4.midi.xml");
    EXPECT_EQ(flx4->support, "Mapeo Nativo Mixxx XML Incluido");
    EXPECT_EQ(flx4->protocol, "MIDI USB + Script JS");
    EXPECT_EQ(row(rows, "DDJ-WeGO")->presetRef, "preset:wego");  // the native preset wins
    EXPECT_EQ(row(rows, "NS7")->presetRef, "Odd.midi.xml");
    // Extra rows, after the table in list order: maker by brand word, else the open library.
    EXPECT_EQ(rows[312].model, "Akai Something Else");
    EXPECT_EQ(rows[312].brand, "Akai");
    EXPECT_EQ(rows[313].model, "Odd Box 3000");
    EXPECT_EQ(rows[313].brand, "Mixxx Open Library");
    EXPECT_EQ(rows[313].presetRef, "Odd.midi.xml");
    EXPECT_EQ(rows[314].brand, "Stanton");
    EXPECT_EQ(rows[314].decks, 2);
    EXPECT_EQ(rows[314].support, "Mapeo Nativo Mixxx XML Incluido");
}

TEST(ControllerCatalog, DeviceLookupTakesTheLongestModelOfFourBytesOrMore) {
    const std::vector<ControllerCatalogEntry> rows =
        buildControllerCatalog({preset("Numark-NV.midi.xml", "Numark NV")}, [](const std::string& n) {
            // Gives the NV row a mapping file, which the last lookup of this test needs in order
            // to reach the row.
            return n.find("NV") != std::string::npos ? std::string("Numark-NV.midi.xml") : std::string();
        });
    const auto noMatch = [](const std::string&) { return std::string(); };
    // Letter case and the text around the model do not matter. A shorter model contained in the
    // same name, such as DDJ-FLX6, must lose to the longer one.
    const ControllerCatalogEntry* gt = findCatalogEntry(rows, "PIONEER ddj-FLX6-gt MIDI 1", noMatch);
    ASSERT_NE(gt, nullptr);
    EXPECT_EQ(gt->model, "DDJ-FLX6-GT");
    EXPECT_EQ(findCatalogEntry(rows, "", noMatch), nullptr);
    EXPECT_EQ(findCatalogEntry(rows, "Mando raro", noMatch), nullptr);
    // "NV" is too short to match by itself: the device's mapping finds the row.
    const auto nvMatch = [](const std::string& n) {
        return n == "Numark NV port" ? std::string("Numark-NV.midi.xml") : std::string();
    };
    // The lookup goes from the port name to a mapping file through nvMatch, and from that file to
    // the row whose presetRef holds it.
    const ControllerCatalogEntry* nv = findCatalogEntry(rows, "Numark NV port", nvMatch);
    ASSERT_NE(nv, nullptr);
    EXPECT_EQ(nv->model, "NV");
}

TEST(ControllerCatalog, WindowFilterByBrandAndText) {
    const std::vector<ControllerCatalogEntry> rows = buildControllerCatalog({});
    // Brand 0 means all brands and an empty text lets every row through. The result holds indices
    // into rows, not copies.
    EXPECT_EQ(catalogRowsShown(rows, 0, "").size(), rows.size());
    const std::vector<size_t> wego = catalogRowsShown(rows, 1, "wego");
    ASSERT_EQ(wego.size(), 4u);
    for (size_t i : wego) EXPECT_EQ(rows[i].brand, "Pioneer DJ / AlphaTheta");
    EXPECT_TRUE(catalogRowsShown(rows, 2, "wego").empty());  // Denon has none
    // Validation text is searched, the protocol is not.
    EXPECT_EQ(catalogRowsShown(rows, 0, "VERIFICADO").size(), 4u);
    // This text occurs in the protocol of the 308 rows that are not WeGO, so an empty result shows
    // that the protocol is left out of the search.
    EXPECT_TRUE(catalogRowsShown(rows, 0, "hid est").empty());
    EXPECT_EQ(catalogRowsShown(rows, 7, "").size(), 15u);  // Roland
}

TEST(ControllerCatalog, ValidationColours) {
    ui::applyTheme(ui::kDefaultTheme);
    // If the theme gave both the same colour, the checks below could not tell a verified row from
    // a merely native one.
    ASSERT_NE(ui::palette.good, ui::palette.accent);
    EXPECT_EQ(catalogSupportColor("Mapeo Nativo Verificado"), ui::palette.good);  // both words: good
    EXPECT_EQ(catalogSupportColor("Verificado Hardware (Preajuste Nativo + 14-bit)"), ui::palette.good);
    EXPECT_EQ(catalogSupportColor("Mapeo Nativo Mixxx XML Incluido"), ui::palette.accent);
    EXPECT_EQ(catalogSupportColor(""), ui::palette.caution);
}

TEST_F(PresetFolders, RealCatalogueOnTheEmbeddedCollection) {
    const std::vector<ControllerCatalogEntry>& rows = controllerCatalog();
    // The same address twice shows that the catalogue is kept between calls and not built again.
    EXPECT_EQ(&rows, &controllerCatalog());
    ASSERT_GE(rows.size(), 312u);
    size_t i = 0;
    for (const CatalogGroup& g : catalogGroups)
        for (const char* m : g.models) {
            if (!m) break;
            // The index advances only on real names, so it stays in step with the rows across
            // groups of different lengths.
            EXPECT_EQ(rows[i].model, m);
            EXPECT_EQ(rows[i].brand, g.brand);
            ++i;
        }
    const ControllerCatalogEntry* wego4 = row(rows, "DDJ-WeGO4");
    ASSERT_NE(wego4, nullptr);
    EXPECT_EQ(wego4->presetRef, "preset:wego");
    EXPECT_EQ(wego4->decks, 4);
    EXPECT_EQ(row(rows, "DDJ-FLX4")->presetRef, "Pioneer-DDJ-FLX4.midi.xml");
    // This overload takes neither rows nor a match function and searches the shared catalogue.
    const ControllerCatalogEntry* gt = findCatalogEntry("DDJ-FLX6-GT MIDI 1");
    ASSERT_NE(gt, nullptr);
    EXPECT_EQ(gt->model, "DDJ-FLX6-GT");
    // Every mapping of the collection is either named by the table or has its own row.
    for (size_t k = 312; k < rows.size(); ++k) EXPECT_NE(rows[k].presetRef.find(".midi.xml"), std::string::npos);
}

} // namespace
} // namespace zol
