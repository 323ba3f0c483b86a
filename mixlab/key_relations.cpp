// The relation table: the first row that matches decides.
#include "mixlab/key_relations.h"

#include "analysis/key_notation.h"
#include "ui/widgets/color.h"
#include "ui/widgets/theme.h"

namespace zol {

namespace {

constexpr const char* kNoKeyLabel = "Sin tonalidad";
constexpr const char* kNoKeyAdvice = "Falta la tonalidad de alguna de las dos pistas.";
constexpr const char* kSameLabel = "Misma tonalidad";
constexpr const char* kSameAdvice = "Mezcla perfecta: las dos usan las mismas notas.";
constexpr const char* kUpLabel = "+1 · sube la energía";
constexpr const char* kUpAdvice = "Vecina en la rueda: encaja y da un pequeño empujón.";
constexpr const char* kDownLabel = "-1 · relaja";
constexpr const char* kDownAdvice = "Vecina en la rueda: encaja y baja un poco la tensión.";
constexpr const char* kRelMajorLabel = "Relativa mayor";
constexpr const char* kRelMinorLabel = "Relativa menor";
constexpr const char* kRelAdvice = "Mismas notas: cambia el ánimo (de menor a mayor o al revés) sin chocar.";
constexpr const char* kDiagLabel = "Diagonal";
constexpr const char* kDiagAdvice = "Cambia de ánimo y de energía a la vez: funciona en mezclas cortas.";
constexpr const char* kUp2Label = "+2 · subidón";
constexpr const char* kUp2Advice = "Salto de energía marcado: mejor en un corte o con poco solape.";
constexpr const char* kDown2Label = "-2 · bajón";
constexpr const char* kDown2Advice = "Baja bastante la energía: mejor en un corte.";
constexpr const char* kSemiUpLabel = "+1 semitono";
constexpr const char* kSemiUpAdvice = "Sube la tensión (cambio de tono clásico): mejor en un corte.";
constexpr const char* kSemiDownLabel = "-1 semitono";
constexpr const char* kSemiDownAdvice = "Baja medio tono: mejor en un corte.";
constexpr const char* kAlmostLabel = "Casi";
constexpr const char* kAlmostAdvice =
    "Choca tal cual, pero encaja si mueves la tonalidad un semitono (botón Tono del plato).";
constexpr const char* kClashLabel = "Choca";
constexpr const char* kClashAdvice = "Las notas chocan: no solapes mucho las dos pistas.";

} // namespace

int32_t wheelStep(int32_t a, int32_t b) {
    if (!validKey(a) || !validKey(b)) return -1;
    return ((camelotNumber(b) - camelotNumber(a)) % 12 + 12) % 12;
}

HarmonicAdvice harmonicRelation(int32_t a, int32_t b) {
    if (!validKey(a) || !validKey(b)) return {Clash, kNoKeyLabel, kNoKeyAdvice};
    if (a == b) return {Good, kSameLabel, kSameAdvice};
    const int32_t d = wheelStep(a, b);
    const bool aMajor = isMajorKey(a), bMajor = isMajorKey(b);
    const bool same = aMajor == bMajor;
    if (same && d == 1) return {Good, kUpLabel, kUpAdvice};
    if (same && d == 11) return {Good, kDownLabel, kDownAdvice};
    if (!same && d == 0) return {Good, bMajor ? kRelMajorLabel : kRelMinorLabel, kRelAdvice};
    if (!aMajor && bMajor && d == 1) return {Careful, kDiagLabel, kDiagAdvice};
    if (aMajor && !bMajor && d == 11) return {Careful, kDiagLabel, kDiagAdvice};
    if (same && d == 2) return {Careful, kUp2Label, kUp2Advice};
    if (same && d == 10) return {Careful, kDown2Label, kDown2Advice};
    if (same && d == 7) return {Careful, kSemiUpLabel, kSemiUpAdvice};
    if (same && d == 5) return {Careful, kSemiDownLabel, kSemiDownAdvice};
    if (keysCompatibleShifted(a, b)) return {Almost, kAlmostLabel, kAlmostAdvice};
    return {Clash, kClashLabel, kClashAdvice};
}

uint32_t relationColor(int32_t kind) {
    const ui::Palette& p = ui::palette;
    switch (kind) {
    case Good: return p.good;
    case Careful: return p.caution;
    case Almost: return ui::lerpColor(p.caution, p.textDim, 0.4f);
    default: return p.danger;
    }
}

} // namespace zol
