// The effects catalogue: ids are stored in files, names are shown, so both are checked byte for
// byte, with the lookups' behaviour outside the tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "audio/fx/fx_catalogue.h"

namespace zol {
namespace {

// Compares the catalogue's lookups with literal copies of the expected texts, numbers and flags.
// One table holds a row for each rack effect type and is walked by type number; the later tests
// cover divisions, knob texts, modulation targets, channels, looper states and the deck's own
// effect list. Arguments outside a table must give a fixed fallback, a question mark, an empty
// text or the entry for type 0, so callers need no range check for the cases tested. Several loops
// run to a count from the catalogue over arrays written here, so the two must grow together.
struct TypeRow {
    int type;
    const char* id;
    const char* name;
    const char* knob;
    bool tail, tempo;
    int defaultDivision;
};

// The last column is an index into the beat divisions, not a number of beats: 6 is one beat, 5 is
// 3/4, 2 is 1/4. For type 14 the same index counts bars, so its 8 stands for 4 bars.
const TypeRow kTypes[] = {
    {0, "ninguno", "Vacía", "INTENS.", false, false, 6},
    {1, "filtro", "Filtro", "FILTRO", false, false, 6},
    {2, "eco", "Eco", "REPETIC.", true, true, 6},
    {3, "delay", "Delay", "REPETIC.", true, true, 6},
    {4, "reverb", "Reverb", "TAMAÑO", true, false, 6},
    {5, "flanger", "Flanger", "PROFUND.", false, true, 6},
    {6, "phaser", "Phaser", "PROFUND.", false, true, 6},
    {7, "gate", "Gate", "CORTE", false, true, 6},
    {8, "saturacion", "Saturación", "DRIVE", false, false, 6},
    {9, "distorsion", "Distorsión", "DRIVE", false, false, 6},
    {10, "ecocinta", "Eco de cinta", "REPETIC.", true, true, 6},
    {11, "reverblarga", "Reverb larga", "TAMAÑO", true, false, 6},
    {12, "bitcrusher", "Bitcrusher", "ROMPER", false, false, 6},
    {13, "repetidor", "Repetidor", "CAÍDA", false, true, 6},
    {14, "riser", "Riser de ruido", "RUIDO", false, true, 8},
    {15, "spiral", "Spiral", "SUBIDA", true, true, 5},
    {16, "sidechain", "Sidechain", "BOMBEO", false, true, 6},
    {17, "shimmer", "Shimmer", "BRILLO", true, false, 6},
    {18, "vinilo", "Vinilo lo-fi", "DESGASTE", false, false, 6},
    {19, "telefono", "Teléfono / radio", "BANDA", false, false, 6},
    {20, "chorus", "Chorus", "PROFUND.", false, false, 6},
    {21, "tremolo", "Trémolo", "PROFUND.", false, true, 2},
    {22, "autopan", "Auto-pan", "ANCHO", false, true, 7},
    {23, "freeze", "Freeze", "TAMAÑO", false, false, 6},
    {24, "slicer", "Slicer", "PATRÓN", false, true, 8},
};

TEST(FxCatalogue, EveryTypeHasItsIdNameKnobAndFlags) {
    for (const TypeRow& row : kTypes) {
        SCOPED_TRACE(row.type);
        EXPECT_STREQ(fxTypeId(row.type), row.id);
        EXPECT_STREQ(fxTypeName(row.type), row.name);
        EXPECT_STREQ(fxKnobLabel(row.type), row.knob);
        EXPECT_EQ(fxHasTail(row.type), row.tail);
        EXPECT_EQ(fxIsTempoSynced(row.type), row.tempo);
        EXPECT_EQ(fxDefaultDivision(row.type), row.defaultDivision);
        // The way back from id to type must end at the same row, which also rules out two rows
        // sharing an id.
        EXPECT_EQ(fxTypeFromId(row.id), row.type);
        EXPECT_EQ(fxListensWhileOff(row.type), row.type == 13 || row.type == 23 || row.type == 24);
        // Wrapped in std::string so that the characters are compared and not the pointers.
        EXPECT_NE(std::string(fxTypeDescription(row.type)), "");
    }
    EXPECT_STREQ(fxTypeDescription(14),
                 "Ruido blanco que sube con un filtro durante los compases elegidos. Al apagarlo se "
                 "corta: suéltalo en el drop.");
    EXPECT_STREQ(fxTypeDescription(19), "Deja solo los medios: de radio AM (izquierda) a teléfono (derecha).");
}

TEST(FxCatalogue, LookupsOutsideTheTables) {
    EXPECT_EQ(fxTypeFromId("slicer"), 24);
    // Matching is exact: a capital letter or a leading space is enough to miss, and a miss gives
    // type 0, the empty slot.
    for (const char* id : {"Slicer", " eco", "", "desconocido"}) EXPECT_EQ(fxTypeFromId(id), 0) << id;
    EXPECT_STREQ(fxTypeName(25), "?");
    EXPECT_STREQ(fxTypeName(-1), "?");
    EXPECT_STREQ(fxTypeDescription(25), "");
    // An unknown type gets the id of type 0, which reads back as type 0, while its name is a
    // question mark.
    EXPECT_STREQ(fxTypeId(30), "ninguno");
    EXPECT_STREQ(fxKnobLabel(0), "INTENS.");
    EXPECT_STREQ(fxKnobLabel(99), "INTENS.");
}

TEST(FxCatalogue, DivisionsNamesLengthsAndTexts) {
    const char* names[] = {"1/16", "1/8", "1/4", "1/3", "1/2", "3/4", "1", "2", "4", "8"};
    const float beats[] = {0.0625f, 0.125f, 0.25f, 1.0f / 3.0f, 0.5f, 0.75f, 1.0f, 2.0f, 4.0f, 8.0f};
    // Both arrays hold ten entries; a larger kBeatDivisionCount would read past their ends.
    for (int d = 0; d < kBeatDivisionCount; ++d) {
        EXPECT_STREQ(beatDivisionName(d), names[d]);
        // An exact float comparison, so the catalogue's third of a beat must be the same float as
        // 1.0f / 3.0f.
        EXPECT_EQ(beatDivisionBeats[d], beats[d]);
    }
    EXPECT_STREQ(beatDivisionName(10), "?");
    // Type 14 is worded in bars, the others tried here in beats.
    EXPECT_EQ(fxDivisionText(14, 6), "1 compás");
    EXPECT_EQ(fxDivisionText(14, 8), "4 compases");
    EXPECT_EQ(fxDivisionText(2, 0), "1/16 pulso");
    EXPECT_EQ(fxDivisionText(2, 6), "1 pulso");
    EXPECT_EQ(fxDivisionText(2, 7), "2 pulsos");
    // The plural follows the index even where there is no name: 12 lies above 6 and takes the
    // plural, −1 lies below and takes the singular.
    EXPECT_EQ(fxDivisionText(2, 12), "? pulsos");
    EXPECT_EQ(fxDivisionText(2, -1), "? pulso");
}

// The limits depend on the type: 16 takes 1/4 but neither 1/8 nor 8, 24 refuses 8, and 14 takes 8
// but not 3/4. Type 3 accepts index 0, yet −1 and 10 are refused as outside the table.
TEST(FxCatalogue, AllowedDivisions) {
    EXPECT_FALSE(fxDivisionAllowed(16, 1));
    EXPECT_FALSE(fxDivisionAllowed(16, 9));
    EXPECT_TRUE(fxDivisionAllowed(16, 2));
    EXPECT_FALSE(fxDivisionAllowed(24, 9));
    EXPECT_TRUE(fxDivisionAllowed(24, 6));
    EXPECT_FALSE(fxDivisionAllowed(14, 5));
    EXPECT_TRUE(fxDivisionAllowed(14, 9));
    EXPECT_FALSE(fxDivisionAllowed(3, 10));
    EXPECT_FALSE(fxDivisionAllowed(3, -1));
    EXPECT_TRUE(fxDivisionAllowed(3, 0));
}

// The format must hold exactly one conversion for a double. Text beyond 63 characters would be
// cut, and the result is copied into the string before the buffer goes away.
std::string printed(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

TEST(FxCatalogue, ValueTexts) {
    // The filter knob is neutral at 0.5 and shows twice the distance from there: (0.5 − 0.25) × 2
    // = 50 % low-pass, (1.0 − 0.5) × 2 = 100 % high-pass.
    EXPECT_EQ(fxValueText(1, 0.25f), printed("Paso bajo %.0f %%", 50.0));
    EXPECT_EQ(fxValueText(1, 0.5f), "Sin filtro");
    EXPECT_EQ(fxValueText(1, 1.0f), printed("Paso alto %.0f %%", 100.0));
    EXPECT_EQ(fxValueText(15, 0.7f), "Sube +7 semitonos por repetición");
    // Type 19 is split at the middle too, but has no neutral text: exactly 0.5 already belongs to
    // the telephone side, at 0 %.
    EXPECT_EQ(fxValueText(19, 0.5f), printed("Teléfono %.0f %%", 0.0));
    EXPECT_EQ(fxValueText(19, 0.0f), "Radio 100 %");
    EXPECT_EQ(fxValueText(23, 0.0f), "Trozo de 30 ms");
    EXPECT_EQ(fxValueText(23, 1.0f), "Trozo de 500 ms");
    // Patterns are shown from 1 and numbered from 0 inside, so the top of the knob, pattern 7,
    // reads as 8.
    EXPECT_EQ(fxValueText(24, 1.0f), "Patrón 8 de 8");
    EXPECT_EQ(fxValueText(2, 0.5f), "REPETIC. 50 %");
    EXPECT_EQ(fxValueText(0, 0.5f), "INTENS. 50 %");
    // A type outside the table borrows the knob label of type 0.
    EXPECT_EQ(fxValueText(40, 0.5f), "INTENS. 50 %");
}

TEST(FxCatalogue, SlicerPattern) {
    EXPECT_EQ(fxSlicerPattern(-0.5f), 0);
    EXPECT_EQ(fxSlicerPattern(0.99f), 7);
    EXPECT_EQ(fxSlicerPattern(2.0f), 7);
    EXPECT_EQ(fxSlicerPattern(0.5f), 4);
}

TEST(FxCatalogue, TargetsSourcesAndLooperStates) {
    const char* ids[] = {"nada", "macro", "int1", "int2", "int3", "int4", "mez1",
                         "mez2", "mez3", "mez4", "graves", "medios", "agudos"};
    // Each id must also lead back to its index; a 14th target needs a new entry in the array
    // above.
    for (int t = 0; t < kFxTargetCount; ++t) {
        EXPECT_STREQ(fxTargetId(t), ids[t]);
        EXPECT_EQ(fxTargetFromId(ids[t]), t);
    }
    EXPECT_EQ(fxSlotSummary(0), "Nada");
    EXPECT_EQ(fxSlotSummary(1), "Macro");
    // Targets 2 to 5 are the intensities of slots 1 to 4 and 6 to 9 their mixes, so 3 is slot 2
    // and 9 is slot 4.
    EXPECT_EQ(fxSlotSummary(3), "Ranura 2: intensidad");
    EXPECT_EQ(fxSlotSummary(9), "Ranura 4: mezcla");
    EXPECT_EQ(fxSlotSummary(10), "Aislador: graves");
    EXPECT_EQ(fxSlotSummary(12), "Aislador: agudos");
    EXPECT_EQ(fxSlotSummary(13), "?");
    EXPECT_STREQ(fxTargetId(13), "nada");
    EXPECT_EQ(fxTargetFromId("agudos"), 12);
    // Case matters here as well, and an unknown id falls back to 0, no target.
    EXPECT_EQ(fxTargetFromId("Agudos"), 0);

    EXPECT_STREQ(fxChannelName(0), "Plato A");
    EXPECT_STREQ(fxChannelName(1), "Plato B");
    EXPECT_STREQ(fxChannelName(2), "Mezcla");
    EXPECT_STREQ(fxChannelName(3), "Instrumentos");
    EXPECT_STREQ(fxChannelName(4), "?");
    const char* states[] = {"Vacía", "Esperando el compás", "Grabando", "Lista",
                            "Entra en el compás", "Sonando", "Sobregrabando"};
    for (int s = 0; s < 7; ++s) EXPECT_STREQ(looperStateName(s), states[s]);
    EXPECT_STREQ(looperStateName(7), "?");
    EXPECT_STREQ(looperStateName(-1), "?");
}

// Deck effects 0 to 9 have a list of their own, while 10 to 20 sit at a constant distance from the
// rack types: 10 is rack type 14, 20 is 24. Reordering either list breaks that shift.
TEST(FxCatalogue, DeckEffectNames) {
    const char* names[] = {"Sin efecto", "Eco", "Flanger", "Reverberación", "Echo Out",
                           "Gate / Trance", "Auto Filter", "Phaser", "Bitcrusher", "Distorsión",
                           "Riser de ruido", "Spiral", "Sidechain", "Shimmer", "Vinilo lo-fi",
                           "Teléfono / radio", "Chorus", "Trémolo", "Auto-pan", "Freeze", "Slicer"};
    for (int t = 0; t < kDeckFxTypeCount; ++t) EXPECT_STREQ(deckFxName(t), names[t]);
    EXPECT_STREQ(deckFxName(21), "?");
    EXPECT_STREQ(deckFxName(-1), "?");
    // The slot-run deck effects carry the rack type's name.
    for (int t = 10; t <= 20; ++t) EXPECT_STREQ(deckFxName(t), fxTypeName(t + kDeckFxToFxType));
}

}  // namespace
}  // namespace zol
