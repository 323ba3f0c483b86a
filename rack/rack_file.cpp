// The rack state as JSON, and reading and writing "rack.json" with the presets and the
// instruments' object. UI thread only.
#include "rack/rack_file.h"
#include "audio/engine_bus_parts.h"

#include "app/app.h"
#include "app/data_dir.h"
#include "app/paths.h"
#include "app/text.h"
#include "audio/fx/fx_catalogue.h"
#include "decks/instrument_state.h"
#include "platform/background_writer.h"
#include "platform/file_io.h"
#include "rack/rack_params.h"

#include "platform/json_read.h"

#include <algorithm>
#include <cmath>

namespace zol {

namespace {

using json = nlohmann::json;

// Turns the rack state into JSON text and back, and keeps it on disk with the user's presets and
// the instruments. Reading goes from loadRackPresets through rackFromJson to one reader per
// section, each of which replaces missing or mistyped values with defaults; writing goes the other
// way through rackToJson and rackFileText. Changes are detected by comparing texts, so the same
// state must give the same text. A damaged file is remembered in rackFileDamaged and left as it is
// until the state differs from the one met at loading.
std::string compact(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Float fields are stored widened, so 0.8 reads back as exactly the float it was.
double widened(float f) { return double(f); }

// Gives a pointer into the object, good only while that object lives unchanged. Null means the key
// is absent; a member holding JSON null is still found.
const json* member(const json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A member of another JSON type than expected counts as missing.
bool readBool(const json& object, const char* key, bool fallback) {
    const json* v = member(object, key);
    return v && v->is_boolean() ? v->get<bool>() : fallback;
}

std::string readString(const json& object, const char* key, const std::string& fallback) {
    const json* v = member(object, key);
    return v && v->is_string() ? v->get<std::string>() : fallback;
}

// A level: a value that is no finite 32-bit float gives the fallback, the rest is clamped.
float readLevel(const json& object, const char* key, float fallback, float lo = 0.0f, float hi = 1.0f) {
    const json* v = member(object, key);
    if (!v || !v->is_number()) return fallback;
    const float f = float(v->get<double>());
    // With the default range 1.7 gives 1, while the text "0.7" has already taken the fallback as
    // it is no number.
    return std::isfinite(f) ? std::clamp(f, lo, hi) : fallback;
}

// A ranged value: clamped before it is narrowed, so a huge number gives the bound.
float readClamped(const json& object, const char* key, float fallback, float lo, float hi) {
    const json* v = member(object, key);
    if (!v || !v->is_number()) return fallback;
    const double d = v->get<double>();
    if (std::isnan(d)) return fallback;
    return float(std::clamp(d, double(lo), double(hi)));
}

// Accepts whole numbers only: 2 and -1 pass, 2.0 and 3000000000 do not. Negative values are not
// limited here, so callers check their own range, and out stays untouched on failure.
bool isSmallInteger(const json& v, int64_t& out) {
    if (v.is_number_unsigned()) {
        const uint64_t u = v.get<uint64_t>();
        if (u > uint64_t(INT32_MAX)) return false;
        out = int64_t(u);
        return true;
    }
    if (v.is_number_integer()) {
        out = v.get<int64_t>();
        return true;
    }
    return false;
}

int32_t divisionFromName(const std::string& text) {
    for (int i = 0; i < kBeatDivisionCount; ++i)
        if (text == beatDivisionName(i)) return i;
    // A name that is not in the table gives index 6.
    return 6;
}

// "orden": four distinct integers 0..3 give the order; anything else in a four-element array
// resets it; any other length leaves it.
void readOrder(const json& station, RackParams& p) {
    const json* order = member(station, "orden");
    if (!order || !order->is_array() || order->size() != 4) return;
    uint32_t value = 0;
    bool seen[4] = {};
    for (size_t i = 0; i < 4; ++i) {
        int64_t n = -1;
        // The range test comes before seen[n], which would otherwise be read out of bounds. The
        // live order is set only at the end or to the default, so a half-read order is not
        // visible.
        if (!isSmallInteger((*order)[i], n) || n < 0 || n > 3 || seen[n]) {
            p.slotOrder.exchange(0x3210u);
            return;
        }
        seen[n] = true;
        // Four bits per position with the first one lowest: [1, 0, 2, 3] gives 0x3201, and the
        // plain order gives 0x3210.
        value |= uint32_t(n) << (4 * i);
    }
    p.slotOrder.exchange(value);
}

void readSlot(const json& o, RackSlot& s) {
    // An effect slot that is present is replaced as a whole: members missing from the object take
    // these defaults and do not keep the slot's current values.
    s.type.exchange(fxTypeFromId(readString(o, "tipo", "ninguno")));
    s.on.exchange(readBool(o, "on", false));
    s.amount.exchange(readLevel(o, "intensidad", 0.5f));
    s.mix.exchange(readLevel(o, "mezcla", 0.5f));
    s.division.exchange(divisionFromName(readString(o, "division", "1")));
    // Macro amounts are signed, so the macro can also pull a value down.
    s.macroInt.exchange(readClamped(o, "macroInt", 0.0f, -1.0f, 1.0f));
    s.macroMez.exchange(readClamped(o, "macroMez", 0.0f, -1.0f, 1.0f));
}

void readStation(const json& o, RackParams& p) {
    p.stationOn.exchange(readBool(o, "encendida", true));
    p.stationSource.exchange(rackSourceFromName(readString(o, "fuente", "mezcla")));
    // Any mode text other than "envio" means insertion.
    p.sendMode.exchange(readString(o, "modo", "insercion") == "envio" ? 1 : 0);
    p.returnLevel.exchange(readLevel(o, "retorno", 0.8f));
    readOrder(o, p);
    p.macro.exchange(readLevel(o, "macro", 0.0f));
    if (const json* slots = member(o, "ranuras"); slots && slots->is_array()) {
        // Entries beyond the rack's slots are ignored. Slots without an entry, or whose entry is
        // no object, keep what they have, which is why rackPresetJson writes out the full number.
        const size_t n = std::min<size_t>(slots->size(), kRackSlotCount);
        for (size_t i = 0; i < n; ++i)
            if ((*slots)[i].is_object()) readSlot((*slots)[i], p.slots[i]);
    }
}

void readXy(const json& o, RackParams& p) {
    p.xyTargetX.exchange(fxTargetFromId(readString(o, "x", "nada")));
    p.xyTargetY.exchange(fxTargetFromId(readString(o, "y", "nada")));
    p.xyTouchTurnsOn.exchange(readBool(o, "tocarEnciende", true));
    // The hold is not part of the saved state, so reading an "xy" section switches it off.
    p.xyHold.exchange(false);
}

void readIsolator(const json& o, RackParams& p) {
    p.isoOn.exchange(readBool(o, "encendido", false));
    p.isoSource.exchange(rackSourceFromName(readString(o, "fuente", "mezcla")));
    static const char* const kBands[kIsoBandCount] = {"graves", "medios", "agudos"};
    for (size_t b = 0; b < kIsoBandCount; ++b) p.isoGain[b].exchange(readLevel(o, kBands[b], 0.5f));
    const json* kills = member(o, "corte");
    // The cuts count only as an array with one entry per band; with any other shape all bands are
    // left uncut, and an entry that is no boolean is uncut too.
    const bool three = kills && kills->is_array() && kills->size() == kIsoBandCount;
    for (size_t b = 0; b < kIsoBandCount; ++b)
        p.isoKill[b].exchange(three && (*kills)[b].is_boolean() && (*kills)[b].get<bool>());
    // The two ranges do not overlap, so the low crossover stays below the high one whatever the
    // file says.
    p.crossLow.exchange(readClamped(o, "cruceBajo", 200.0f, 60.0f, 500.0f));
    p.crossHigh.exchange(readClamped(o, "cruceAlto", 2500.0f, 1000.0f, 8000.0f));
}

void readLoop(const json& o, RackParams& p) {
    p.loopSource.exchange(rackSourceFromName(readString(o, "fuente", "mezcla")));
    int64_t bars = 2;
    const json* v = member(o, "compases");
    // Only 1, 2, 4 and 8 are accepted; a 3, a 2.0 or a missing member gives 2.
    if (!v || !isSmallInteger(*v, bars) || !(bars == 1 || bars == 2 || bars == 4 || bars == 8)) bars = 2;
    p.loopBars.exchange(int32_t(bars));
    p.loopVolume.exchange(readLevel(o, "volumen", 0.8f));
    p.loopQuantize.exchange(readBool(o, "cuantizar", true));
    p.loopFollowBpm.exchange(readBool(o, "seguirBpm", true));
    p.loopHeadphones.exchange(readBool(o, "auriculares", false));
    p.loopAutoPlay.exchange(readBool(o, "reproducirAlTerminar", false));
}

json slotObject(const RackSlot& s) {
    json o;
    o["tipo"] = fxTypeId(s.type.load());
    o["on"] = s.on.load();
    o["intensidad"] = widened(s.amount.load());
    o["mezcla"] = widened(s.mix.load());
    // The index is clamped before the lookup, so a value out of range still gives a name from the
    // table.
    o["division"] = beatDivisionName(std::clamp(s.division.load(), 0, kBeatDivisionCount - 1));
    o["macroInt"] = widened(s.macroInt.load());
    o["macroMez"] = widened(s.macroMez.load());
    return o;
}

} // namespace

std::wstring rackFilePath() { return joinPath(dataDir(), utf8ToWide(kRackFile)); }

std::string rackSlotJson(std::string_view type, bool on, float amount, float mix, std::string_view division,
                         float macroInt, float macroMez) {
    // Uses the same keys as slotObject, so readSlot can read the result. The texts are taken as
    // given, and an unknown division is replaced only on reading.
    json o;
    o["tipo"] = std::string(type);
    o["on"] = on;
    o["intensidad"] = widened(amount);
    o["mezcla"] = widened(mix);
    o["division"] = std::string(division);
    o["macroInt"] = widened(macroInt);
    o["macroMez"] = widened(macroMez);
    return compact(o);
}

std::string rackIsolatorJson(bool on, std::string_view source, float low, float crossLow) {
    json o;
    o["encendido"] = on;
    o["fuente"] = std::string(source);
    // Only the low band and the low crossover vary; the other bands sit at 0.5 with no cuts, the
    // same values readIsolator falls back to.
    o["graves"] = widened(low);
    o["medios"] = widened(0.5f);
    o["agudos"] = widened(0.5f);
    o["corte"] = json::array({false, false, false});
    o["cruceBajo"] = widened(crossLow);
    o["cruceAlto"] = widened(2500.0f);
    return compact(o);
}

std::string rackPresetJson(std::string_view source, std::string_view mode, float returnLevel,
                           const std::vector<std::string>& slots, std::string_view targetX, std::string_view targetY,
                           std::string_view isolator) {
    // A preset has no "loop" section, so applying it leaves the loop settings alone. The macro is
    // written as 0, so applying the preset also returns it to rest.
    json station;
    station["encendida"] = true;
    station["fuente"] = std::string(source);
    station["modo"] = std::string(mode);
    station["retorno"] = widened(returnLevel);
    station["orden"] = json::array({0, 1, 2, 3});
    station["macro"] = widened(0.0f);
    json list = json::array();
    for (const std::string& s : slots) list.push_back(platform::parseJson(s));
    // Filled up with empty slots, so that applying a preset with two effects clears the remaining
    // slots and does not leave the previous effects in them.
    while (list.size() < size_t(kRackSlotCount))
        list.push_back(platform::parseJson(rackSlotJson("ninguno", false, 0.5f, 0.5f, "1", 0.0f, 0.0f)));
    station["ranuras"] = std::move(list);
    json xy;
    xy["x"] = std::string(targetX);
    xy["y"] = std::string(targetY);
    xy["tocarEnciende"] = true;
    json root;
    root["estacion"] = std::move(station);
    root["xy"] = std::move(xy);
    // Without isolator text the section is left out, and rackFromJson then keeps the isolator as
    // it is.
    if (!isolator.empty()) root["aislador"] = platform::parseJson(isolator);
    return compact(root);
}

// ---------------------------------------------------------------- the rack state

std::string App::rackToJson() const {
    // Each value is loaded on its own, so this is no snapshot of a single instant if something
    // changes the rack meanwhile. A parameter added here needs its counterpart in the matching
    // reader.
    const RackParams& p = rackParams(audioEngine());
    json station;
    station["encendida"] = p.stationOn.load();
    station["fuente"] = rackSourceName(p.stationSource.load());
    station["modo"] = p.sendMode.load() == 1 ? "envio" : "insercion";
    station["retorno"] = widened(p.returnLevel.load());
    json order = json::array();
    const uint32_t o = p.slotOrder.load();
    // The reverse of readOrder: 0x3201 gives [1, 0, 2, 3].
    for (int i = 0; i < kRackSlotCount; ++i) order.push_back(int((o >> (4 * i)) & 0xFu));
    station["orden"] = std::move(order);
    station["macro"] = widened(p.macro.load());
    json slots = json::array();
    for (const RackSlot& s : p.slots) slots.push_back(slotObject(s));
    station["ranuras"] = std::move(slots);

    json xy;
    xy["x"] = fxTargetId(p.xyTargetX.load());
    xy["y"] = fxTargetId(p.xyTargetY.load());
    xy["tocarEnciende"] = p.xyTouchTurnsOn.load();

    json iso;
    iso["encendido"] = p.isoOn.load();
    iso["fuente"] = rackSourceName(p.isoSource.load());
    iso["graves"] = widened(p.isoGain[0].load());
    iso["medios"] = widened(p.isoGain[1].load());
    iso["agudos"] = widened(p.isoGain[2].load());
    iso["corte"] = json::array({p.isoKill[0].load(), p.isoKill[1].load(), p.isoKill[2].load()});
    iso["cruceBajo"] = widened(p.crossLow.load());
    iso["cruceAlto"] = widened(p.crossHigh.load());

    json loop;
    loop["fuente"] = rackSourceName(p.loopSource.load());
    loop["compases"] = p.loopBars.load();
    loop["volumen"] = widened(p.loopVolume.load());
    loop["cuantizar"] = p.loopQuantize.load();
    loop["seguirBpm"] = p.loopFollowBpm.load();
    loop["auriculares"] = p.loopHeadphones.load();
    loop["reproducirAlTerminar"] = p.loopAutoPlay.load();

    json root;
    root["estacion"] = std::move(station);
    root["xy"] = std::move(xy);
    root["aislador"] = std::move(iso);
    root["loop"] = std::move(loop);
    return compact(root);
}

// False means that the text is no JSON object, and then nothing was changed. Otherwise each
// section is applied on its own, and one that is missing or no object leaves its part of the rack
// as it was.
bool App::rackFromJson(const std::string& text) {
    const json root = platform::parseJson(text);
    if (root.is_discarded() || !root.is_object()) return false;
    RackParams& p = rackParams(audioEngine());
    if (const json* s = member(root, "estacion"); s && s->is_object()) readStation(*s, p);
    if (const json* s = member(root, "xy"); s && s->is_object()) readXy(*s, p);
    if (const json* s = member(root, "aislador"); s && s->is_object()) readIsolator(*s, p);
    if (const json* s = member(root, "loop"); s && s->is_object()) readLoop(*s, p);
    return true;
}

// ---------------------------------------------------------------- the file

namespace {

// The whole file as saveRackPresets writes it.
std::string rackFileText(const std::string& rack, const std::string& instruments, const std::string& presetName,
                         const std::vector<RackPreset>& presets) {
    json root;
    root["actual"] = platform::parseJson(rack);
    root["preset"] = presetName;
    root[kInstrumentsKey] = platform::parseJson(instruments);
    json list = json::array();
    for (const RackPreset& p : presets) {
        // Built-in presets are added by loadRackPresets on each load, so the file holds only the
        // user's.
        if (p.builtIn) continue;
        json entry;
        entry["nombre"] = p.name;
        entry["datos"] = platform::parseJson(p.data);
        // A discarded value would be dumped as text that is not JSON and make the whole file
        // unreadable. As null the preset keeps its name, and rackFromJson refuses its data.
        if (entry["datos"].is_discarded()) entry["datos"] = nullptr;
        list.push_back(std::move(entry));
    }
    root["presets"] = std::move(list);
    // Bytes that are not valid UTF-8, as a preset name may hold, are replaced here; by default
    // dump would throw.
    return root.dump(2, ' ', false, json::error_handler_t::replace);
}

} // namespace

void App::loadRackPresets() {
    // Added before the file is read, so a file entry with the name of a built-in preset is skipped
    // below.
    addBuiltinRackPresets();
    rackFileDamaged = false;
    rackDamagedBaseline.clear();
    std::string bytes;
    const std::wstring path = rackFilePath();
    if (!readDataFile(path, bytes, kRackFileLimit)) {
        // A file that is there but cannot be read is still the user's: kept until a change.
        rackFileDamaged = platform::fileExists(path);
    } else {
        const json root = platform::parseJson(bytes);
        if (root.is_discarded() || !root.is_object()) {
            // Kept aside before the first write; not replaced by defaults before a change.
            rackFileDamaged = true;
        } else {
            if (const json* list = member(root, "presets"); list && list->is_array()) {
                for (const json& e : *list) {
                    if (!e.is_object()) continue;
                    const json* data = member(e, "datos");
                    if (!data) continue;
                    const std::string name = readString(e, "nombre", kDefaultUserPresetName);
                    // The first preset with a name wins. Entries without a name share the default
                    // one, so only the first of them is kept.
                    const bool taken = std::any_of(rackPresets.begin(), rackPresets.end(),
                                                   [&](const RackPreset& p) { return p.name == name; });
                    if (taken) continue;
                    RackPreset p;
                    p.name = name;
                    p.data = compact(*data);
                    rackPresets.push_back(std::move(p));
                }
            }
            // Applied over the state the rack already has; an "actual" that is no object changes
            // nothing, and loading goes on.
            if (const json* actual = member(root, "actual")) rackFromJson(compact(*actual));
            rackPresetName = readString(root, "preset", "");
            if (const json* inst = member(root, kInstrumentsKey)) instrumentsFromJson(compact(*inst));
        }
    }
    fillDefaultPads();
    // Taken after everything above has been applied, in the same form as in saveRackPresets: the
    // rack's text followed by the instruments'.
    rackSavedText = rackToJson() + instrumentsToJson();
    if (rackFileDamaged)
        rackDamagedBaseline = rackFileText(rackToJson(), instrumentsToJson(), rackPresetName, rackPresets);
}

// True covers both a write handed over and a case where none was needed. False means that the
// damaged file could not be copied aside. The outcome of the background write is not part of the
// result.
bool App::saveRackPresets() {
    // The self test changes the rack and the instruments and puts them back: the file holds the
    // user's state throughout.
    if (autotest.running) return true;
    const std::string rack = rackToJson();
    const std::string inst = instrumentsToJson();
    const std::string text = rackFileText(rack, inst, rackPresetName, rackPresets);
    const std::wstring path = rackFilePath();
    if (rackFileDamaged) {
        // Nothing changed since the damaged file was met: it stays as it is.
        if (text == rackDamagedBaseline) return true;
        // The copy has to succeed before anything is written. On failure the flag stays set, so
        // the file is kept and the next call tries again. A path that holds no regular file needs
        // no copy.
        if (platform::isRegularFile(path) && !platform::keepCopyBeside(path, L".bak")) return false;
        // Cleared once the old content is kept, so later saves write directly and do not copy the
        // new file over the ".bak".
        rackFileDamaged = false;
        rackDamagedBaseline.clear();
    }
    // The text is complete before it is handed over, so changes made to the rack afterwards do not
    // reach this write. The counter and the saved text are updated at once, without waiting for
    // the disk.
    platform::writeFileInBackground(path, text);
    ++rackFileWrites;
    rackSavedText = rack + inst;
    return true;
}

} // namespace zol
