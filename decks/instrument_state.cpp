// Instrument state: conversion of the instrument section to and from its JSON object and the
// demonstration patterns. The rack file code (rack/rack_file.cpp) stores the object.
#include "decks/instrument_state.h"
#include "audio/engine_bus_parts.h"
#include "audio/instruments/instrument_controls.h"

#include "app/app.h"
#include "app/text.h"
#include "decks/instrument_patterns.h"
#include "decks/one_shots.h"

#include "platform/json_read.h"

#include <algorithm>
#include <cmath>

namespace zol {

namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// Writes the instrument section's controls as one line of JSON, puts them back, and loads the
// demonstration patterns. The controls are atomics reached from the audio engine through
// instruments() and instrumentControls, while the source of each pad comes from the App's pads.
// Writer and reader name the same keys separately, so a key changed on one side must change on the
// other. The read helpers replace or clamp bad values, which lets instrumentsFromJson apply what
// is usable in a partial object. Each control is loaded on its own with relaxed order, so the text
// is not one snapshot of them all.
constexpr auto rx = std::memory_order_relaxed;

// Returns a pointer into the object itself, or null when the value is no object or lacks the key.
// The pointer is good only while the parsed document lives, so root must outlast the whole read.
const json* member(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A missing key or a value of another JSON type counts as missing: the default applies.
int32_t readInt(const json& object, const char* key, int32_t fallback, int32_t lo, int32_t hi) {
    const json* v = member(object, key);
    if (!v || !v->is_number_integer()) return fallback;
    // An unsigned value above INT64_MAX would turn negative in the cast and clamp to lo. Capped
    // first, it lands on hi: with the range 0 to 3, 18446744073709551615 gives 3 and -5 gives 0.
    const int64_t n = v->is_number_unsigned() ? int64_t(std::min<uint64_t>(v->get<uint64_t>(), INT64_MAX))
                                               : v->get<int64_t>();
    return int32_t(std::clamp<int64_t>(n, lo, hi));
}

// Integers are accepted too. A number out of range is pinned to the nearer limit, while another
// type gives the fallback: for "bpm", 500 becomes 220 and a string becomes 124.
float readFloat(const json& object, const char* key, float fallback, float lo, float hi) {
    const json* v = member(object, key);
    if (!v || !v->is_number()) return fallback;
    const float f = float(v->get<double>());
    // Must come before the clamp, which does not stop a NaN and would pin an infinity to a limit
    // instead of using the fallback.
    if (!std::isfinite(f)) return fallback;
    return std::clamp(f, lo, hi);
}

float readLevel(const json& object, const char* key, float fallback) {
    return readFloat(object, key, fallback, 0.0f, 1.0f);
}

// Only a JSON true or false counts; a stored 1 gives the fallback.
bool readBool(const json& object, const char* key, bool fallback) {
    const json* v = member(object, key);
    return v && v->is_boolean() ? v->get<bool>() : fallback;
}

std::string readString(const json& object, const char* key, const std::string& fallback) {
    const json* v = member(object, key);
    return v && v->is_string() ? v->get<std::string>() : fallback;
}

// Widening a float to double is exact, so readFloat narrows the stored number back to the same
// float.
double asJson(float f) { return double(f); }

// Every cell becomes exactly one character, so a character's position in the row is its step
// number. Values other than 1 and 2 are written as a rest.
char cellChar(uint8_t cell) { return cell == 2 ? 'X' : cell == 1 ? 'x' : '.'; }

} // namespace

InstrumentSection& App::instruments() { return instrumentSection(audioEngine()); }

const InstrumentSection& App::instruments() const {
    return instrumentSection(audioEngine());
}

// ---------------------------------------------------------------- writing

std::string App::instrumentsToJson() const {
    const InstrumentControls& s = instrumentControls(instruments());
    // An ordered_json keeps the order of insertion, so the keys come out in the order of these
    // assignments.
    ojson reloj;
    reloj["sync"] = s.clockSource.load(rx);
    reloj["bpm"] = asJson(s.ownBpm.load(rx));
    reloj["entrarEnCompas"] = s.enterOnBar.load(rx);
    reloj["volumen"] = asJson(s.busVolume.load(rx));
    reloj["auriculares"] = s.busToHeadphones.load(rx);

    ojson ritmos;
    ritmos["patron"] = s.drumPattern.load(rx);
    ritmos["swing"] = asJson(s.swing.load(rx));
    ritmos["volumen"] = asJson(s.drumVolume.load(rx));
    ojson patrones = ojson::array();
    for (int p = 0; p < kDrumPatternCount; ++p) {
        // Any count but 32 is written as 16, the same rule the reader applies. Cells past the
        // count are left out of the row, so a 16-step pattern loses what its later cells held once
        // it is saved and loaded.
        const int steps = s.drumSteps[size_t(p)].load(rx) == 32 ? 32 : 16;
        ojson filas;
        for (int v = 0; v < kDrumVoiceCount; ++v) {
            std::string row(size_t(steps), '.');
            for (int i = 0; i < steps; ++i) row[size_t(i)] = cellChar(s.drumCells[size_t(p)][size_t(v)][size_t(i)].load(rx));
            // Rows are keyed by voice id, not by position, so the reader finds a voice whatever
            // its place in the object. Changing an id orphans the rows already stored under it.
            filas[drumVoiceId(v)] = row;
        }
        ojson pattern;
        pattern["pasos"] = steps;
        pattern["filas"] = std::move(filas);
        patrones.push_back(std::move(pattern));
    }
    ritmos["patrones"] = std::move(patrones);
    ojson sonidos;
    for (int v = 0; v < kDrumVoiceCount; ++v) {
        ojson voice;
        voice["nivel"] = asJson(s.voiceLevel[size_t(v)].load(rx));
        voice["afinacion"] = asJson(s.voiceTune[size_t(v)].load(rx));
        voice["caida"] = asJson(s.voiceDecay[size_t(v)].load(rx));
        voice["silencio"] = s.voiceMute[size_t(v)].load(rx);
        sonidos[drumVoiceId(v)] = std::move(voice);
    }
    ritmos["sonidos"] = std::move(sonidos);

    ojson bajo;
    bajo["patron"] = s.bassPattern.load(rx);
    bajo["tonica"] = s.bassRoot.load(rx);
    bajo["octava"] = s.bassOctave.load(rx);
    bajo["onda"] = s.bassWave.load(rx);
    bajo["corte"] = asJson(s.bassCutoff.load(rx));
    bajo["resonancia"] = asJson(s.bassResonance.load(rx));
    bajo["envolvente"] = asJson(s.bassEnvMod.load(rx));
    bajo["caida"] = asJson(s.bassDecay.load(rx));
    bajo["acento"] = asJson(s.bassAccent.load(rx));
    bajo["drive"] = asJson(s.bassDrive.load(rx));
    bajo["volumen"] = asJson(s.bassVolume.load(rx));
    ojson bassPatterns = ojson::array();
    for (int p = 0; p < kBassPatternCount; ++p) {
        ojson steps = ojson::array();
        // A step is stored as its raw number; the reader keeps the low 15 bits of it.
        for (int i = 0; i < kBassPatternSteps; ++i) steps.push_back(int(s.bassSteps[size_t(p)][size_t(i)].load(rx)));
        bassPatterns.push_back(std::move(steps));
    }
    bajo["patrones"] = std::move(bassPatterns);

    ojson sampler;
    sampler["volumen"] = asJson(s.samplerVolume.load(rx));
    sampler["loopsEnElPulso"] = s.loopsOnBeat.load(rx);
    ojson padList = ojson::array();
    for (int p = 0; p < kPadSlotCount; ++p) {
        const PadSlot& slot = pads[size_t(p)];
        ojson pad;
        pad["modo"] = s.padMode[size_t(p)].load(rx);
        pad["volumen"] = asJson(s.padVolume[size_t(p)].load(rx));
        // One of three sources is written, and a built-in sound wins over a path. The samples
        // themselves are not stored, so the reader has to render or load them again.
        if (slot.builtIn >= 0) {
            pad["incluido"] = slot.builtIn;
        } else if (!slot.path.empty()) {
            pad["ruta"] = wideToUtf8(slot.path);
            pad["nombre"] = slot.name;
        } else {
            // Written out because the reader leaves a pad alone when its entry names no source at
            // all.
            pad["vacio"] = true;
        }
        padList.push_back(std::move(pad));
    }
    sampler["pads"] = std::move(padList);

    ojson root;
    root["reloj"] = std::move(reloj);
    root["ritmos"] = std::move(ritmos);
    root["bajo"] = std::move(bajo);
    root["sampler"] = std::move(sampler);
    // Compact output on one line with accented letters kept as they are. The replace handler puts
    // a substitute character where a string holds invalid UTF-8; the default handler would throw
    // and lose the whole save.
    return root.dump(-1, ' ', false, ojson::error_handler_t::replace);
}

// ---------------------------------------------------------------- reading

bool App::instrumentsFromJson(const std::string& text) {
    const json root = platform::parseJson(text);
    // Nothing has been changed yet at this point, so a false result means the current state is
    // intact.
    if (root.is_discarded() || !root.is_object()) return false;
    InstrumentControls& s = instrumentControls(instruments());

    // An absent section leaves its controls as they are, but inside a present section a missing
    // key resets its control to the default.
    if (const json* reloj = member(root, "reloj"); reloj && reloj->is_object()) {
        s.clockSource.exchange(readInt(*reloj, "sync", 0, 0, 3));
        s.ownBpm.exchange(readFloat(*reloj, "bpm", 124.0f, 40.0f, 220.0f));
        s.enterOnBar.exchange(readBool(*reloj, "entrarEnCompas", true));
        s.busVolume.exchange(readLevel(*reloj, "volumen", 0.8f));
        s.busToHeadphones.exchange(readBool(*reloj, "auriculares", false));
    }

    if (const json* ritmos = member(root, "ritmos"); ritmos && ritmos->is_object()) {
        s.drumPattern.exchange(readInt(*ritmos, "patron", 0, 0, kDrumPatternCount - 1));
        s.swing.exchange(readFloat(*ritmos, "swing", 0.5f, 0.5f, 0.75f));
        s.drumVolume.exchange(readLevel(*ritmos, "volumen", 0.8f));
        if (const json* patrones = member(*ritmos, "patrones"); patrones && patrones->is_array()) {
            // Patterns beyond the stored list keep their contents, and surplus stored ones are
            // ignored.
            const size_t n = std::min<size_t>(patrones->size(), kDrumPatternCount);
            for (size_t p = 0; p < n; ++p) {
                const json& pattern = (*patrones)[p];
                if (!pattern.is_object()) continue;
                // The full integer range is passed so that the comparison sees the real number.
                // Clamped to 32, a stored 64 would pass for 32; here it gives 16.
                s.drumSteps[p].exchange(readInt(pattern, "pasos", 16, INT32_MIN, INT32_MAX) == 32 ? 32 : 16);
                const json* filas = member(pattern, "filas");
                for (int v = 0; v < kDrumVoiceCount; ++v) {
                    const std::string row = filas && filas->is_object() ? readString(*filas, drumVoiceId(v), "") : "";
                    // Runs over the full width rather than the row's length, so old cells are
                    // cleared: a row of 16 characters sets cells 0 to 15 and zeroes the rest. A
                    // voice with no row is silenced in this pattern.
                    for (size_t i = 0; i < size_t(kDrumMaxSteps); ++i)
                        s.drumCells[p][size_t(v)][i].exchange(i < row.size() ? drumCellFromChar(row[i]) : 0);
                }
            }
        }
        if (const json* sonidos = member(*ritmos, "sonidos"); sonidos && sonidos->is_object()) {
            for (int v = 0; v < kDrumVoiceCount; ++v) {
                const json* voice = member(*sonidos, drumVoiceId(v));
                // Unlike a missing row, a missing voice entry keeps the voice's present level,
                // tuning, decay and mute.
                if (!voice || !voice->is_object()) continue;
                s.voiceLevel[size_t(v)].exchange(readLevel(*voice, "nivel", 0.8f));
                s.voiceTune[size_t(v)].exchange(readLevel(*voice, "afinacion", 0.5f));
                s.voiceDecay[size_t(v)].exchange(readLevel(*voice, "caida", 0.5f));
                s.voiceMute[size_t(v)].exchange(readBool(*voice, "silencio", false));
            }
        }
    }

    if (const json* bajo = member(root, "bajo"); bajo && bajo->is_object()) {
        s.bassPattern.exchange(readInt(*bajo, "patron", 0, 0, kBassPatternCount - 1));
        s.bassRoot.exchange(readInt(*bajo, "tonica", 9, 0, 11));
        s.bassOctave.exchange(readInt(*bajo, "octava", 0, -1, 1));
        // Any integer but 0 selects wave 1. The full range matters for negatives: -1 gives 1,
        // where a clamp to 0 and 1 would give 0.
        s.bassWave.exchange(readInt(*bajo, "onda", 0, INT32_MIN, INT32_MAX) != 0 ? 1 : 0);
        s.bassCutoff.exchange(readLevel(*bajo, "corte", 0.3f));
        s.bassResonance.exchange(readLevel(*bajo, "resonancia", 0.6f));
        s.bassEnvMod.exchange(readLevel(*bajo, "envolvente", 0.55f));
        s.bassDecay.exchange(readLevel(*bajo, "caida", 0.35f));
        s.bassAccent.exchange(readLevel(*bajo, "acento", 0.6f));
        s.bassDrive.exchange(readLevel(*bajo, "drive", 0.25f));
        s.bassVolume.exchange(readLevel(*bajo, "volumen", 0.7f));
        if (const json* patrones = member(*bajo, "patrones"); patrones && patrones->is_array()) {
            const size_t n = std::min<size_t>(patrones->size(), kBassPatternCount);
            for (size_t p = 0; p < n; ++p) {
                const json& steps = (*patrones)[p];
                if (!steps.is_array()) continue;
                // A short list overwrites only its own steps; the later ones keep their values,
                // unlike the drum rows.
                const size_t m = std::min<size_t>(steps.size(), kBassPatternSteps);
                for (size_t i = 0; i < m; ++i) {
                    const json& v = steps[i];
                    uint16_t step = 0;
                    // Unsigned is tested first because is_number_integer is true for unsigned
                    // numbers too. The mask drops bit 15 and above: 40000 becomes 7232. An entry
                    // that is no integer leaves step at 0.
                    if (v.is_number_unsigned()) step = uint16_t(v.get<uint64_t>() & 0x7FFF);
                    else if (v.is_number_integer()) step = uint16_t(uint64_t(v.get<int64_t>()) & 0x7FFF);
                    s.bassSteps[p][i].exchange(step);
                }
            }
        }
    }

    if (const json* sampler = member(root, "sampler"); sampler && sampler->is_object()) {
        s.samplerVolume.exchange(readLevel(*sampler, "volumen", 0.8f));
        s.loopsOnBeat.exchange(readBool(*sampler, "loopsEnElPulso", true));
        if (const json* list = member(*sampler, "pads"); list && list->is_array()) {
            const size_t n = std::min<size_t>(list->size(), kPadSlotCount);
            for (size_t p = 0; p < n; ++p) {
                const json& pad = (*list)[p];
                if (!pad.is_object()) continue;
                const int index = int(p);
                s.padMode[p].exchange(readInt(pad, "modo", 0, 0, 2));
                s.padVolume[p].exchange(readLevel(pad, "volumen", 0.8f));
                // Read without narrowing, so that an unknown number is not pinned to some other
                // sound. Such a pad falls through to its path, as does one without the key, which
                // gives -1.
                const int32_t b = readInt(pad, "incluido", -1, INT32_MIN, INT32_MAX);
                const std::string r = readString(pad, "ruta", "");
                PadSlot& slot = pads[p];
                if (b >= 0 && b < kOneShotCount) {
                    // A pad that already holds this sound is left alone, which spares fetching or
                    // rendering it again.
                    if (slot.builtIn != b)
                        setPadSample(index, builtInOneShot(b), oneShotName(b), std::wstring(), b);
                } else if (!r.empty()) {
                    const std::wstring path = utf8ToWide(r);
                    // The same path is not loaded twice, and in that case the stored name is not
                    // applied either.
                    if (slot.path != path) {
                        // The slot describes the new file before the load is requested, and
                        // clearing builtIn makes the next save write the path.
                        slot.name = readString(pad, "nombre", "Pad");
                        slot.path = path;
                        slot.builtIn = -1;
                        loadPadFile(index, path);
                    }
                } else if (readBool(pad, "vacio", false) && (slot.sample || slot.builtIn >= 0)) {
                    // Reached only with an explicit "vacio" and a pad that holds something;
                    // userEmptied is set here for that case alone.
                    setPadSample(index, nullptr, std::string(), std::wstring(), -1);
                    slot.userEmptied = true;
                }
            }
        }
    }
    // True means the text was a JSON object, not that every section was present or applied.
    return true;
}

void App::resetInstruments() {
    InstrumentControls& s = instrumentControls(instruments());
    // Rows are taken by voice number and go into drum pattern 0 alone; this loop leaves the other
    // drum patterns untouched.
    const DrumStyle& techno = kDrumStyles[1];
    for (int v = 0; v < kDrumVoiceCount; ++v) {
        const std::string row = techno.rows[v];
        // At most 16 characters of a row are used, and every later cell is zeroed so that no old
        // hits remain there.
        for (size_t i = 0; i < size_t(kDrumMaxSteps); ++i)
            s.drumCells[0][size_t(v)][i].exchange(i < 16 && i < row.size() ? drumCellFromChar(row[i]) : 0);
    }
    loadBassPreset(s, 0, 0);
    // Both patterns are filled first and selected afterwards.
    s.drumPattern.exchange(0);
    s.bassPattern.exchange(0);
    // The two on switches are not part of the stored object, so instrumentsFromJson leaves them
    // alone and this reset turns them on itself.
    s.drumsOn.exchange(true);
    s.bassOn.exchange(true);
}

} // namespace zol
