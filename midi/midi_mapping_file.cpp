/*
 * Turns the MIDI manager's bindings, port mappings and controller settings into JSON text and
 * back. Loading goes from file bytes through the parser into readInto, which fills the manager
 * section by section and stops at the first value of a wrong type, keeping what it had read so
 * far. When the file could not be used whole, load remembers the text of the resulting state in
 * damagedFileBaseline, and save leaves the file alone while the state still gives that same text.
 * Changing a port mapping or loading the preset saves at once, so load has to come first.
 */
#include "midi/midi_mapping_file.h"

#include "app/data_dir.h"
#include "midi/midi_actions.h"
#include "platform/file_io.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include "platform/json_read.h"

namespace zol {

using json = nlohmann::json;

namespace {

// A value of the wrong type ends the reading where it stands.
struct WrongType {};

// A missing key gives the default; numbers and booleans are converted; null, strings, arrays and
// objects throw WrongType and end the whole reading.
int64_t readNumber(const json& o, const char* key, int64_t def) {
    const auto it = o.find(key);
    if (it == o.end()) return def;
    // Tested before is_number_integer, which is also true for unsigned values: read as signed, a
    // number above the int64 maximum would turn negative. Here it saturates instead.
    if (it->is_number_unsigned()) {
        const uint64_t u = it->get<uint64_t>();
        return u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                                : static_cast<int64_t>(u);
    }
    if (it->is_number_integer()) return it->get<int64_t>();
    if (it->is_number_float()) {
        const double d = it->get<double>();
        // Converting NaN or infinity to an integer is undefined, so both become the largest value,
        // which readByte then turns into 255 and readInt32 into the int32 maximum.
        if (!std::isfinite(d)) return std::numeric_limits<int64_t>::max();
        // The bounds lie just inside the int64 range, so the cast is defined. It drops the
        // fraction: 64.9 gives 64.
        return static_cast<int64_t>(std::clamp(d, -9.0e18, 9.0e18));
    }
    if (it->is_boolean()) return it->get<bool>() ? 1 : 0;
    throw WrongType{};
}

// A number no byte-wide field can hold becomes 255, which no message carries: wrapping it
// instead (265 -> 9) would make a hand-edited binding answer a message it never named.
uint8_t readByte(const json& o, const char* key, uint8_t def) {
    const int64_t v = readNumber(o, key, def);
    return v < 0 || v > 255 ? uint8_t{255} : static_cast<uint8_t>(v);
}

// Saturates where a plain cast would wrap: 3000000000 becomes 2147483647.
int32_t readInt32(const json& o, const char* key, int32_t def) {
    return static_cast<int32_t>(std::clamp<int64_t>(readNumber(o, key, def), std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// Stricter than readNumber: a 1 written for true is a wrong type and stops the reading.
bool readBool(const json& o, const char* key, bool def) {
    const auto it = o.find(key);
    if (it == o.end()) return def;
    if (!it->is_boolean()) throw WrongType{};
    return it->get<bool>();
}

// Absent or non-finite gives 1.0, and the rest is clamped to kJogSensMin..maxValue: with a maximum
// of 4, 10 becomes 4 and 0 becomes 0.25. Booleans count as 1 and 0, so false also ends at 0.25.
float readSens(const json& o, const char* key, float maxValue) {
    const auto it = o.find(key);
    if (it == o.end()) return 1.0f;
    if (!it->is_number() && !it->is_boolean()) throw WrongType{};
    const double d = it->is_boolean() ? (it->get<bool>() ? 1.0 : 0.0) : it->get<double>();
    if (!std::isfinite(d)) return 1.0f;
    return static_cast<float>(std::clamp(d, static_cast<double>(kJogSensMin), static_cast<double>(maxValue)));
}

// Steps 3 to 5 of reading; false when a value of the wrong type stopped it.
bool readInto(const json& j, MidiManager& m) {
    try {
        if (!j.is_object()) throw WrongType{};
        // The old bindings go only once the root is known to be an object. If the third entry then
        // has a wrong type, the first two stay, while mappings and settings keep their previous
        // values.
        m.bindings.clear();
        if (const auto it = j.find("bindings"); it != j.end()) {
            if (!it->is_array()) throw WrongType{};
            for (const json& e : *it) {
                if (!e.is_object()) throw WrongType{};
                std::string id;
                if (const auto a = e.find("action"); a != e.end()) {
                    if (!a->is_string()) throw WrongType{};
                    id = a->get<std::string>();
                }
                const int32_t action = midiActionIndex(id);
                // An entry whose action has a negative index is skipped before its other fields
                // are looked at, and reading goes on. The file still counts as complete, so the
                // next save writes it without that entry.
                if (action < 0) continue;
                MidiBinding b;
                b.action = action;
                b.deck = readInt32(e, "deck", 0);
                b.type = readByte(e, "type", kMidiTypeNote);
                b.channel = readByte(e, "channel", 0);
                b.data1 = readByte(e, "data1", 0);
                b.relMode = readInt32(e, "relMode", 0);
                b.invert = readBool(e, "invert", false);
                b.shift = readBool(e, "shift", false);
                b.hiRes = readBool(e, "hiRes", false);
                // Added only after its last field was read, so a wrong type halfway through leaves
                // no partly filled binding behind.
                m.bindings.push_back(b);
            }
        }
        // Cleared even when the file has no "mapeos". Unlike the bindings, this section tolerates
        // wrong types: a value that is not a string is passed over and its port is left without a
        // mapping.
        m.mappings.clear();
        if (const auto it = j.find("mapeos"); it != j.end() && it->is_object())
            for (const auto& [port, value] : it->items())
                if (value.is_string()) m.mappings[port] = value.get<std::string>();
        // Without "ajustes" the manager keeps the settings it has; with it, each key that is
        // absent goes to the default given here, not to the current value.
        if (const auto it = j.find("ajustes"); it != j.end()) {
            const json& s = *it;
            if (!s.is_object()) throw WrongType{};
            m.jogBendSens = readSens(s, "jogBendSens", kJogSensMax);
            m.jogScratchSens = readSens(s, "jogScratchSens", kJogSensMax);
            m.jogSeekSens = readSens(s, "jogSeekSens", kJogSeekSensMax);
            m.touchScratch = readBool(s, "touchScratch", true);
            m.softTakeover = readBool(s, "softTakeover", true);
            m.leds = readBool(s, "leds", true);
            m.pitchInvert = readBool(s, "pitchInvert", false);
        }
        return true;
    } catch (const WrongType&) {
        return false;
    }
}

// Fields that are not passed, such as relMode, invert and shift, keep the defaults of MidiBinding.
MidiBinding row(const char* id, int32_t deck, uint8_t type, uint8_t channel, uint8_t data1, bool hiRes) {
    MidiBinding b;
    b.action = midiActionIndex(id);
    b.deck = deck;
    b.type = type;
    b.channel = channel;
    b.data1 = data1;
    b.hiRes = hiRes;
    return b;
}

} // namespace

std::wstring midiMappingPath() { return dataDir() + L"/midi.json"; }

// Equal states must give equal text, because save compares it with the baseline from load. JSON
// objects sort their keys, so the order of insertion has no effect; the bindings are an array and
// keep theirs.
std::string midiMappingText(const MidiManager& m) {
    json bindings = json::array();
    for (const MidiBinding& b : m.bindings) {
        // Has to precede the lookup below, where a negative action cast to size_t would index far
        // beyond the table.
        if (!isMidiAction(b.action)) continue;
        bindings.push_back({{"action", midiActions()[static_cast<size_t>(b.action)].id},
                            {"channel", b.channel},
                            {"data1", b.data1},
                            {"deck", b.deck},
                            {"hiRes", b.hiRes},
                            {"invert", b.invert},
                            {"relMode", b.relMode},
                            {"shift", b.shift},
                            {"type", b.type}});
    }
    json mapeos = json::object();
    for (const auto& [port, mapping] : m.mappings) mapeos[port] = mapping;
    json root = json::object();
    root["ajustes"] = {{"jogBendSens", m.jogBendSens},   {"jogScratchSens", m.jogScratchSens},
                       {"jogSeekSens", m.jogSeekSens},   {"leds", m.leds},
                       {"pitchInvert", m.pitchInvert},   {"softTakeover", m.softTakeover},
                       {"touchScratch", m.touchScratch}};
    root["bindings"] = std::move(bindings);
    root["mapeos"] = std::move(mapeos);
    // Port names reach here as well-formed UTF-8; replacing keeps a stray byte from throwing.
    return root.dump(1, ' ', false, json::error_handler_t::replace);
}

void MidiManager::load() {
    const std::wstring path = midiMappingPath();
    std::string bytes;
    if (!readDataFile(path, bytes, kMidiMappingFileLimit)) {
        // A file that exists but cannot be read is still the user's: never replace it unasked.
        damagedFileBaseline = platform::fileExists(path) ? midiMappingText(*this) : std::string();
        // The manager keeps the state it had before the call. With no file the baseline is empty,
        // so the first save simply creates it.
        return;
    }
    const json j = platform::parseJson(bytes);
    // Text that did not parse never reaches readInto, so in that case nothing is cleared.
    const bool complete = !j.is_discarded() && readInto(j, *this);
    // Taken after readInto, so it includes whatever was read before the stop. Taken earlier, it
    // would differ from the next save's text and the damaged file would be replaced without any
    // change by the user.
    damagedFileBaseline = complete ? std::string() : midiMappingText(*this);
}

void MidiManager::save() {
    const std::wstring path = midiMappingPath();
    const std::string text = midiMappingText(*this);
    if (!damagedFileBaseline.empty()) {
        if (text == damagedFileBaseline) return;
        // The first real change replaces the damaged file: keep a copy of it beside.
        platform::keepCopyBeside(path, L".bak");
        // Cleared so that the copy is made once; a later save would otherwise copy the new file
        // over it. From here on, returning to the baseline state is written like any other change.
        damagedFileBaseline.clear();
    }
    platform::writeFileAtomically(path, text);
}

// A port without an entry means "auto", which is why setMapping erases the entry for "auto"
// instead of storing it.
std::string MidiManager::mappingFor(const std::string& portName) const {
    const auto it = mappings.find(portName);
    return it == mappings.end() ? std::string("auto") : it->second;
}

void MidiManager::setMapping(const std::string& portName, const std::string& mapping) {
    if (mapping == "auto") mappings.erase(portName);
    else mappings[portName] = mapping;
    save();
}

std::vector<MidiBinding> weGoPresetBindings() {
    constexpr uint8_t N = kMidiTypeNote;
    constexpr uint8_t C = kMidiTypeControl;
    std::vector<MidiBinding> out;
    for (int32_t deck = 0; deck < 2; ++deck) {
        const uint8_t ch = static_cast<uint8_t>(deck);
        // Both decks share channel 6 in those rows, so data1 has to tell them apart: gain is 0x17
        // for deck 0 and 0x18 for deck 1. The other rows differ by channel and repeat the same
        // data1.
        const uint8_t off = static_cast<uint8_t>(deck);  // the rows on channel 6 step by one for deck B
        out.push_back(row("play", deck, N, ch, 0x0B, false));
        out.push_back(row("cue", deck, N, ch, 0x0C, false));
        out.push_back(row("sync", deck, N, ch, 0x58, false));
        out.push_back(row("jog", deck, C, ch, 0x21, false));
        out.push_back(row("jogscratch", deck, C, ch, 0x22, false));
        out.push_back(row("jogtouch", deck, N, ch, 0x36, false));
        out.push_back(row("pitch", deck, C, ch, 0x00, true));
        out.push_back(row("volume", deck, C, ch, 0x13, true));
        out.push_back(row("eqhigh", deck, C, ch, 0x07, true));
        // Shares channel and data1 0x0B with "play" above; only the type, control against note,
        // separates them.
        out.push_back(row("eqmid", deck, C, ch, 0x0B, true));
        out.push_back(row("eqlow", deck, C, ch, 0x0F, true));
        out.push_back(row("gain", deck, C, 6, static_cast<uint8_t>(0x17 + off), true));
        out.push_back(row("load", deck, N, 6, static_cast<uint8_t>(0x46 + off), false));
        out.push_back(row("pfl", deck, N, 6, static_cast<uint8_t>(0x54 + off), false));
        out.push_back(row("hot1", deck, N, ch, 0x2E, false));
        out.push_back(row("hot2", deck, N, ch, 0x2F, false));
        out.push_back(row("hot3", deck, N, ch, 0x30, false));
        out.push_back(row("hot4", deck, N, ch, 0x31, false));
        out.push_back(row("loophalf", deck, N, ch, 0x12, false));
        out.push_back(row("loopdouble", deck, N, ch, 0x13, false));
        out.push_back(row("loop4", deck, N, ch, 0x14, false));
    }
    // These four exist once and carry deck 0: 2 decks of 21 rows plus 4 make the 46.
    out.push_back(row("crossfader", 0, C, 6, 0x1F, true));
    out.push_back(row("browse", 0, C, 6, 0x40, false));
    out.push_back(row("browseload", 0, N, 6, 0x41, false));
    out.push_back(row("shift", 0, N, 6, 0x4F, false));
    return out;
}

void MidiManager::loadWeGoPreset() {
    // Replaces the whole list, learned bindings included; port mappings and settings stay as they
    // are.
    bindings = weGoPresetBindings();
    save();
}

} // namespace zol
