// Constant tables behind the effects catalogue. The ids are written to the rack file, so they
// must never change.
#include "audio/fx/fx_catalogue.h"

#include <cmath>
#include <cstdio>

namespace zol {

namespace {

// One row per effect type. The id is the text that fxTypeId and fxTypeFromId exchange; the knob is
// the label for the amount control.
struct FxTypeInfo {
    const char* id;
    const char* name;
    const char* knob;
    const char* description;
};

// Rows are found by FxType value, so their order must follow the enum. A missing row at the end
// would still compile and leave null pointers.
constexpr FxTypeInfo kFxTypes[kFxTypeCount] = {
    {"ninguno", "Vacía", "INTENS.", "Ranura sin efecto."},
    {"filtro", "Filtro", "FILTRO", "Filtro DJ: a la izquierda paso bajo, a la derecha paso alto."},
    {"eco", "Eco", "REPETIC.", "Eco sincronizado; cada repetición, algo más oscura."},
    {"delay", "Delay", "REPETIC.", "Delay que rebota entre izquierda y derecha."},
    {"reverb", "Reverb", "TAMAÑO", "Reverb de sala."},
    {"flanger", "Flanger", "PROFUND.", "Flanger sincronizado con el BPM."},
    {"phaser", "Phaser", "PROFUND.", "Phaser sincronizado con el BPM."},
    {"gate", "Gate", "CORTE", "Corta el sonido a tempo (trance gate)."},
    {"saturacion", "Saturación", "DRIVE", "Saturación cálida con compensación de nivel."},
    {"distorsion", "Distorsión", "DRIVE", "Distorsión fuerte con recorte asimétrico."},
    {"ecocinta", "Eco de cinta", "REPETIC.", "Eco de cinta con vaivén y saturación."},
    {"reverblarga", "Reverb larga", "TAMAÑO", "Reverb enorme para transiciones, sin graves."},
    {"bitcrusher", "Bitcrusher", "ROMPER", "Menos bits y menos muestras: sonido roto."},
    {"repetidor", "Repetidor", "CAÍDA", "Repite el último trozo mientras está encendido."},
    {"riser", "Riser de ruido", "RUIDO",
     "Ruido blanco que sube con un filtro durante los compases elegidos. Al apagarlo se corta: "
     "suéltalo en el drop."},
    {"spiral", "Spiral", "SUBIDA",
     "Eco cuyas repeticiones suben de tono una y otra vez. Para salir de un tema."},
    {"sidechain", "Sidechain", "BOMBEO",
     "Bombeo: baja el volumen en cada pulso y lo recupera, como el house con compresor."},
    {"shimmer", "Shimmer", "BRILLO", "Reverb con una octava por encima que crece sola. Para los breaks."},
    {"vinilo", "Vinilo lo-fi", "DESGASTE",
     "Disco viejo: crujido, vaivén de velocidad y agudos recortados."},
    {"telefono", "Teléfono / radio", "BANDA",
     "Deja solo los medios: de radio AM (izquierda) a teléfono (derecha)."},
    {"chorus", "Chorus", "PROFUND.", "Engorda y abre el sonido con dos voces que oscilan."},
    {"tremolo", "Trémolo", "PROFUND.", "Sube y baja el volumen a tempo."},
    {"autopan", "Auto-pan", "ANCHO", "Lleva el sonido de un lado a otro a tempo."},
    {"freeze", "Freeze", "TAMAÑO",
     "Congela un trozo de lo que suena y lo deja sonando mientras está encendido."},
    {"slicer", "Slicer", "PATRÓN", "Trocea el último compás en 8 partes y las reordena a tempo."},
};

// Shares its index with beatDivisionBeats; the two tables must change together or the label and
// the length disagree.
constexpr const char* kDivisionNames[kBeatDivisionCount] = {"1/16", "1/8", "1/4", "1/3", "1/2",
                                                            "3/4",  "1",   "2",   "4",   "8"};

// Ordered as FxTarget, because the position in the table is the target value.
constexpr const char* kTargetIds[kFxTargetCount] = {"nada", "macro", "int1", "int2", "int3",
                                                    "int4", "mez1",  "mez2", "mez3", "mez4",
                                                    "graves", "medios", "agudos"};

constexpr const char* kChannelNames[4] = {"Plato A", "Plato B", "Mezcla", "Instrumentos"};

constexpr const char* kLooperStateNames[7] = {"Vacía",   "Esperando el compás", "Grabando",
                                              "Lista",   "Entra en el compás",  "Sonando",
                                              "Sobregrabando"};

// Entries 10 to 20 name the same effects as rack types 14 to 24, but the text is stored
// separately, so a rename has to be made in both tables.
constexpr const char* kDeckFxNames[kDeckFxTypeCount] = {
    "Sin efecto",     "Eco",          "Flanger",          "Reverberación", "Echo Out",
    "Gate / Trance",  "Auto Filter",  "Phaser",           "Bitcrusher",    "Distorsión",
    "Riser de ruido", "Spiral",       "Sidechain",        "Shimmer",       "Vinilo lo-fi",
    "Teléfono / radio", "Chorus",     "Trémolo",          "Auto-pan",      "Freeze",
    "Slicer"};

bool inRange(int index, int count) {
    // The unsigned cast turns a negative index into a huge number, so one comparison rejects both
    // ends.
    return static_cast<unsigned>(index) < static_cast<unsigned>(count);
}

// The format must hold exactly one conversion, and it must take a double. Text beyond 63 bytes is
// cut off.
std::string formatted(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

}  // namespace

// The numbers are beats for most effects, but fxRiserSeconds multiplies them by four and so treats
// them as bars.
const float beatDivisionBeats[kBeatDivisionCount] = {0.0625f, 0.125f, 0.25f, 1.0f / 3.0f, 0.5f,
                                                     0.75f,   1.0f,   2.0f,  4.0f,        8.0f};

// The returned pointer refers to a constant table: it stays valid for the whole run and must not
// be freed.
const char* fxTypeName(int type) { return inRange(type, kFxTypeCount) ? kFxTypes[type].name : "?"; }

const char* fxTypeDescription(int type) {
    return inRange(type, kFxTypeCount) ? kFxTypes[type].description : "";
}

// A type out of range yields the id of the empty slot, so the result can always be read back by
// fxTypeFromId.
const char* fxTypeId(int type) {
    return inRange(type, kFxTypeCount) ? kFxTypes[type].id : kFxTypes[0].id;
}

// The match is exact, including case. An unknown id becomes the empty slot instead of an error.
int fxTypeFromId(std::string_view id) {
    for (int type = 0; type < kFxTypeCount; ++type) {
        if (id == kFxTypes[type].id) return type;
    }
    return FxNone;
}

const char* fxKnobLabel(int type) {
    return inRange(type, kFxTypeCount) ? kFxTypes[type].knob : "INTENS.";
}

// Lists the echo and reverb types. A type added to the enum counts as having no tail until it is
// named here.
bool fxHasTail(int type) {
    switch (type) {
    case FxEcho: case FxDelay: case FxReverb: case FxTapeEcho: case FxLongReverb: case FxSpiral:
    case FxShimmer:
        return true;
    default:
        return false;
    }
}

bool fxIsTempoSynced(int type) {
    switch (type) {
    case FxEcho: case FxDelay: case FxFlanger: case FxPhaser: case FxGate: case FxTapeEcho:
    case FxRepeater: case FxRiser: case FxSpiral: case FxSidechain: case FxTremolo: case FxAutoPan:
    case FxSlicer:
        return true;
    default:
        return false;
    }
}

// According to their descriptions these effects replay, freeze or reorder sound that has already
// passed, so they need input from before the moment they are switched on.
bool fxListensWhileOff(int type) {
    return type == FxRepeater || type == FxFreeze || type == FxSlicer;
}

bool fxDivisionAllowed(int type, int division) {
    // The index is checked before the type, so an invalid division is refused even for types that
    // accept the whole table.
    if (!inRange(division, kBeatDivisionCount)) return false;
    switch (type) {
    // Indexes, not beats: the sidechain takes 1/4 to 4 beats, the slicer 1 to 4 beats and the
    // riser 1 to 8 bars.
    case FxSidechain: return division >= 2 && division <= 8;
    case FxSlicer: return division >= 6 && division <= 8;
    case FxRiser: return division >= 6 && division <= 9;
    default: return true;
    }
}

// Each default must pass fxDivisionAllowed for its type. The riser's 8 means 4 bars, the tremolo's
// 2 a quarter of a beat, the auto-pan's 7 two beats.
int fxDefaultDivision(int type) {
    switch (type) {
    case FxRiser: return 8;
    case FxSpiral: return 5;
    case FxTremolo: return 2;
    case FxAutoPan: return 7;
    case FxSlicer: return 8;
    default: return 6;
    }
}

const char* beatDivisionName(int division) {
    return inRange(division, kBeatDivisionCount) ? kDivisionNames[division] : "?";
}

std::string fxDivisionText(int type, int division) {
    std::string text = beatDivisionName(division);
    // Index 6 is "1", so fractions and one take the singular. Division 5 on an echo reads "3/4
    // pulso", division 8 on a riser "4 compases".
    const bool singular = division <= 6;
    if (type == FxRiser) {
        text += singular ? " compás" : " compases";
    } else {
        text += singular ? " pulso" : " pulsos";
    }
    return text;
}

int fxSlicerPattern(float amount) {
    float a = amount;
    if (!(a >= 0.0f)) a = 0.0f;  // NaN reads as 0
    if (a > 1.0f) a = 1.0f;
    // Each pattern covers an eighth of the knob: 0.5 gives 4. Full amount gives 8, which the upper
    // limit below brings back to 7.
    int pattern = static_cast<int>(a * 8.0f);
    if (pattern < 0) pattern = 0;
    if (pattern > 7) pattern = 7;
    return pattern;
}

std::string fxValueText(int type, float value) {
    switch (type) {
    case FxFilter: {
        // Distance from the centre, doubled into a percentage: 0.25 reads as low-pass 50 %, 1.0 as
        // high-pass 100 %. Values from 0.48 to 0.52 read as no filter.
        const float percent = std::fabs(value - 0.5f) * 200.0f;
        if (value < 0.48f) return formatted("Paso bajo %.0f %%", percent);
        if (value > 0.52f) return formatted("Paso alto %.0f %%", percent);
        return "Sin filtro";
    }
    case FxSpiral: {
        // Twelve semitones is the case left over when no threshold matches, from 0.8 upwards. A
        // value of 0.5 gives +5.
        float steps = 12.0f;
        if (value < 0.2f) steps = 1.0f;
        else if (value < 0.4f) steps = 2.0f;
        else if (value < 0.6f) steps = 5.0f;
        else if (value < 0.8f) steps = 7.0f;
        return formatted("Sube %+.0f semitonos por repetición", steps);
    }
    case FxTelephone:
        // The centre is the zero point of both names: 0.25 reads "Radio 50 %", 0.5 "Teléfono 0 %"
        // and 1.0 "Teléfono 100 %".
        if (value < 0.5f) return formatted("Radio %.0f %%", (1.0f - 2.0f * value) * 100.0f);
        return formatted("Teléfono %.0f %%", (2.0f * value - 1.0f) * 100.0f);
    case FxFreeze:
        // The length grows exponentially from 30 ms at 0 to 500 ms at 1, so the middle of the knob
        // is about 122 ms.
        return formatted("Trozo de %.0f ms", 30.0 * std::pow(16.666666666666668, double(value)));
    case FxSlicer: {
        char buffer[64];
        // Using fxSlicerPattern keeps the text in step with its rounding; adding one turns
        // patterns 0 to 7 into 1 to 8 for the reader.
        std::snprintf(buffer, sizeof buffer, "Patrón %d de %d", fxSlicerPattern(value) + 1, 8);
        return buffer;
    }
    default: {
        char buffer[64];
        // The doubled percent sign prints a literal one. An echo at 0.35 reads "REPETIC. 35 %".
        std::snprintf(buffer, sizeof buffer, "%s %.0f %%", fxKnobLabel(type),
                      double(value * 100.0f));
        return buffer;
    }
    }
}

std::string fxSlotSummary(int target) {
    if (target == FxTargetNone) return "Nada";
    if (target == FxTargetMacro) return "Macro";
    // The argument is an FxTarget, and the subtraction recovers the slot number counted from 1:
    // target 4 is the amount of slot 3, and target 7 below is the mix of slot 2.
    if (target >= 2 && target <= 5) return "Ranura " + std::to_string(target - 1) + ": intensidad";
    if (target >= 6 && target <= 9) return "Ranura " + std::to_string(target - 5) + ": mezcla";
    if (target == FxTargetIsoLow) return "Aislador: graves";
    if (target == FxTargetIsoMid) return "Aislador: medios";
    if (target == FxTargetIsoHigh) return "Aislador: agudos";
    return "?";
}

const char* fxTargetId(int target) {
    return inRange(target, kFxTargetCount) ? kTargetIds[target] : kTargetIds[0];
}

// An unknown id leaves the control driving nothing. The empty target's own id gives the same
// result, so callers can't tell the two apart.
int fxTargetFromId(std::string_view id) {
    for (int target = 0; target < kFxTargetCount; ++target) {
        if (id == kTargetIds[target]) return target;
    }
    return FxTargetNone;
}

const char* fxChannelName(int source) { return inRange(source, 4) ? kChannelNames[source] : "?"; }

const char* looperStateName(int state) {
    return inRange(state, 7) ? kLooperStateNames[state] : "?";
}

// Expects a DeckFxType, not a rack type: 1 is "Eco" here but "Filtro" in fxTypeName.
const char* deckFxName(int type) {
    return inRange(type, kDeckFxTypeCount) ? kDeckFxNames[type] : "?";
}

}  // namespace zol
