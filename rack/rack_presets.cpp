// The ten built-in rack presets and applying, stepping and choosing presets. UI thread only.
#include "rack/rack_file.h"
#include "audio/engine_bus_parts.h"

#include "app/app.h"
#include "audio/fx/loop_station.h"

#include <algorithm>
#include <cmath>

namespace zol {

namespace {

// Keeps the ten built-in presets as two lists matched by position: name and description in a
// table, contents as JSON texts. addBuiltinRackPresets joins them into rackPresets. Every way of
// choosing a preset ends in applyRackPreset, which hands the JSON to rackFromJson and records the
// name in rackPresetName. stepRackPreset finds its place in the list through that name, and
// selectRackPreset adds panel, macro, loop and pad settings on top of the preset.
struct BuiltinPreset {
    const char* name;
    const char* description;
};

// Order matters: entry i here takes text i of builtinData(), so an entry added, moved or removed
// needs the same change there.
constexpr BuiltinPreset kBuiltins[] = {
    {"Vacío", "Todo a cero: sin efectos y aislador apagado."},
    {"Transición suave", "Sube la MACRO para despedir el plato A: filtro que cierra, eco de 1/2 pulso y reverb."},
    {"Subida techno",
     "Sube la MACRO (o el eje Y del pad) durante la subida: filtro que abre, delay de 1/4, reverb y gate de 1/8."},
    {"Voz con eco",
     "Envío y retorno sobre el plato A: el original no cambia; vuelve un eco de 3/4 sin graves con algo de reverb."},
    {"Corte de graves",
     "Aislador en el plato B con los graves cortados (para el cambio de bajo). El pad mueve graves y agudos."},
    {"Subida con riser",
     "Sube la MACRO al empezar la subida: el ruido sube solo en 4 compases, el filtro abre y crece la reverb. "
     "Bájala en el drop."},
    {"Bombeo house", "Sidechain en cada pulso sobre la mezcla. Eje X del pad: cuánto bombea; eje Y: cuánto se nota."},
    {"Lo-fi", "Disco viejo encendido. La MACRO (o el eje Y del pad) mete la radio; el eje X, el desgaste del vinilo."},
    {"Salida spiral",
     "Sube la MACRO para despedir el plato A: el filtro cierra y un eco de 3/4 sube de tono en cada repetición."},
    {"Cortes al pad",
     "Toca el pad: el eje X elige el patrón del slicer (el último compás en 8 trozos) y el eje Y congela el sonido con "
     "el freeze."},
};

constexpr const char* kPresetApplied = "Preset del rack: ";
// The pad position that selectRackPreset sets when asked to hold the pad.
constexpr float kHoldX = 0.27f;
constexpr float kHoldY = 0.68f;

// Returns one JSON text per kBuiltins entry, in the same order. The texts are built anew on every
// call, so the caller keeps its own copies.
std::vector<std::string> builtinData() {
    const auto slot = rackSlotJson;
    std::vector<std::string> d;
    d.push_back(rackPresetJson("mezcla", "insercion", 0.8f, {}, "int1", "mez2",
                               rackIsolatorJson(false, "mezcla", 0.5f, 200.0f)));
    d.push_back(rackPresetJson("A", "insercion", 0.8f,
                               {slot("filtro", false, 0.5f, 1.0f, "1", -0.38f, 0.0f),
                                slot("eco", false, 0.55f, 0.0f, "1/2", 0.0f, 0.55f),
                                slot("reverb", false, 0.6f, 0.0f, "1", 0.0f, 0.45f)},
                               "int1", "mez2", ""));
    d.push_back(rackPresetJson("mezcla", "insercion", 0.8f,
                               {slot("filtro", false, 0.5f, 1.0f, "1", 0.36f, 0.0f),
                                slot("delay", false, 0.35f, 0.0f, "1/4", 0.3f, 0.5f),
                                slot("reverb", false, 0.75f, 0.0f, "1", 0.0f, 0.4f),
                                slot("gate", false, 0.0f, 1.0f, "1/8", 0.85f, 0.0f)},
                               "int1", "macro", ""));
    d.push_back(rackPresetJson("A", "envio", 0.9f,
                               {slot("filtro", true, 0.62f, 1.0f, "1", 0.0f, 0.0f),
                                slot("eco", true, 0.5f, 0.8f, "3/4", 0.0f, 0.0f),
                                slot("reverb", true, 0.5f, 0.35f, "1", 0.0f, 0.0f)},
                               "mez2", "int2", ""));
    d.push_back(rackPresetJson("B", "insercion", 0.8f, {slot("filtro", false, 0.5f, 1.0f, "1", 0.0f, 0.0f)}, "graves",
                               "agudos", rackIsolatorJson(true, "B", 0.0f, 180.0f)));
    d.push_back(rackPresetJson("mezcla", "insercion", 0.8f,
                               {slot("riser", false, 0.6f, 0.0f, "4", 0.0f, 1.0f),
                                slot("filtro", false, 0.5f, 1.0f, "1", 0.3f, 0.0f),
                                slot("reverblarga", false, 0.5f, 0.0f, "1", 0.0f, 0.5f)},
                               "int2", "macro", ""));
    d.push_back(rackPresetJson("mezcla", "insercion", 0.8f, {slot("sidechain", true, 0.6f, 1.0f, "1", 0.0f, 0.0f)},
                               "int1", "mez1", ""));
    d.push_back(rackPresetJson("mezcla", "insercion", 0.8f,
                               {slot("vinilo", true, 0.5f, 1.0f, "1", 0.0f, 0.0f),
                                slot("telefono", false, 0.3f, 0.0f, "1", 0.0f, 1.0f)},
                               "int1", "mez2", ""));
    d.push_back(rackPresetJson("A", "insercion", 0.8f,
                               {slot("filtro", false, 0.5f, 1.0f, "1", -0.3f, 0.0f),
                                slot("spiral", false, 0.5f, 0.0f, "3/4", 0.0f, 0.65f)},
                               "int2", "macro", ""));
    d.push_back(rackPresetJson("mezcla", "insercion", 0.8f,
                               {slot("slicer", false, 0.3f, 1.0f, "4", 0.0f, 0.0f),
                                slot("freeze", false, 0.45f, 1.0f, "1", 0.0f, 0.0f)},
                               "int1", "mez2", ""));
    return d;
}

} // namespace

void App::addBuiltinRackPresets() {
    // Everything in the list goes, so presets from any other source have to be added after this
    // call.
    rackPresets.clear();
    const std::vector<std::string> data = builtinData();
    // The table's size bounds the loop, and data[i] has no check of its own: builtinData() must
    // return at least as many texts.
    for (size_t i = 0; i < std::size(kBuiltins); ++i) {
        RackPreset p;
        p.name = kBuiltins[i].name;
        p.data = data[i];
        p.builtIn = true;
        p.description = kBuiltins[i].description;
        rackPresets.push_back(std::move(p));
    }
}

// An index outside the list is ignored and leaves the rack, the name and the status line as they
// were.
void App::applyRackPreset(int32_t index) {
    if (index < 0 || size_t(index) >= rackPresets.size()) return;
    // A reference into rackPresets, still used for the status text, so the list must not change
    // before the end of this method.
    const RackPreset& p = rackPresets[size_t(index)];
    (void)rackFromJson(p.data);
    // Applying a preset also clears fxOff, so that flag does not carry over from before the
    // choice.
    rackParams(audioEngine()).fxOff.exchange(false);
    // stepRackPreset looks this name up to know where to continue.
    rackPresetName = p.name;
    setStatus(kPresetApplied + p.name, false);
}

void App::stepRackPreset(int32_t direction) {
    const int32_t count = int32_t(rackPresets.size());
    // An empty list has nothing to step to, and the modulo below would divide by zero.
    if (count == 0) return;
    // The search runs to the end, so among presets with the same name the last one counts as
    // current.
    int32_t current = -1;
    for (int32_t i = 0; i < count; ++i)
        if (rackPresets[size_t(i)].name == rackPresetName) current = i;
    // With no match, forward starts before the list and lands on 0; backward starts at 0 and wraps
    // to the last preset.
    if (current < 0) current = direction > 0 ? -1 : 0;
    // Only the sign counts: 5 moves one preset forward, and 0 moves backward like a negative
    // value.
    const int32_t step = direction > 0 ? 1 : -1;
    // C++ keeps the sign of a negative remainder, hence the added count. With ten presets, 0
    // stepped back gives (-1 + 10) % 10 = 9, and 9 stepped forward gives (0 + 10) % 10 = 0.
    applyRackPreset(((step + current) % count + count) % count);
}

void App::selectRackPreset(const std::string& name, int32_t left, int32_t right, float macro, int32_t bars,
                           bool hold) {
    // A name that matches nothing leaves the preset alone, and the remaining settings still apply.
    for (size_t i = 0; i < rackPresets.size(); ++i)
        if (rackPresets[i].name == name) applyRackPreset(int32_t(i));
    settings.rackOpen = true;
    // 0 to 6 are the indices of the kRackModuleCount (7) modules.
    settings.rackLeft = std::clamp(left, 0, 6);
    settings.rackRight = std::clamp(right, 0, 6);
    RackParams& p = rackParams(audioEngine());
    // Set after the preset is loaded, so the caller's macro has the last word. std::clamp would
    // pass NaN through, so non-finite values become 0 first.
    p.macro.exchange(std::isfinite(macro) ? std::clamp(macro, 0.0f, 1.0f) : 0.0f);
    // Zero or negative bars start no recording and leave the loop settings unchanged.
    if (bars > 0) {
        p.loopBars.exchange(bars);
        p.loopAutoPlay.exchange(true);
        sendLooperCommand(LooperRecord, bars);
    }
    if (hold) {
        // Position and hold are stored before xyActive, so the pad does not become active at its
        // old position.
        p.xyX.exchange(kHoldX);
        p.xyY.exchange(kHoldY);
        p.xyHold.exchange(true);
        p.xyActive.exchange(true);
    }
}

} // namespace zol
