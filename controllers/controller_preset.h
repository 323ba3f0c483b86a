// A Mixxx controller mapping (".midi.xml") as the script controller uses it: info texts, user
// settings, script files, MIDI input controls and light outputs. Only these parts of the format
// are read; nothing is written back. Reentrant: any thread may parse.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zol {

struct XmlNode;

// Option bits of a control (ControlOption::Button ...); the option element names compare
// lower-cased. A namespace keeps the short member names out of zol.
namespace ControlOption {
enum : uint32_t {
    Invert = 0x1,
    Rot64 = 0x2,
    Rot64Inv = 0x4,
    Rot64Fast = 0x8,
    Diff = 0x10,
    Button = 0x20,
    Switch = 0x40,
    HercJog = 0x80,
    Spread64 = 0x100,
    SelectKnob = 0x200,
    SoftTakeover = 0x400,
    ScriptBinding = 0x800,
    FourteenBitMsb = 0x1000,
    FourteenBitLsb = 0x2000,
    HercJogFast = 0x4000,
};
} // namespace ControlOption

// The bit of one option element name ("soft-takeover", "Button", ...); 0 for any other.
uint32_t controlOptionBit(const std::string& elementName);

struct PresetScriptFile {
    std::string fileName;
    std::string functionPrefix;  // may be empty
};

// One MIDI input binding.
struct PresetControl {
    std::string group;  // "[Channel1]" and so on
    std::string key;    // control key or script function
    uint8_t status = 0;
    uint8_t midino = 0;
    uint32_t options = 0;  // ControlOption bits
};

// One light or other feedback: `on` is sent while the control's value lies in
// [minimum, maximum], `off` otherwise.
struct PresetOutput {
    std::string group;
    std::string key;
    uint8_t status = 0;
    uint8_t midino = 0;
    uint8_t on = 0x7F;
    uint8_t off = 0;
    double minimum = 0.0;
    double maximum = 1.0;
};

// One user setting of the mapping, handed to the script host.
struct PresetSetting {
    std::string variable;
    std::string type;  // lower-cased; only "enum" changes how the default is found
    std::string defaultValue;
};

struct ControllerPreset {
    std::string fileName;
    std::string name;
    std::string author;
    std::string description;
    std::string forums;
    std::string controllerId;
    std::vector<PresetScriptFile> scriptFiles;
    std::vector<PresetControl> controls;
    std::vector<PresetOutput> outputs;
    std::vector<PresetSetting> settings;  // depth first

    // Reads the mapping through readPresetFile. On failure `*error` (when given) gets
    // "No se encuentra " + name, the XML reader's message or "Sin <controller>"; the preset is
    // left untouched when the file cannot be read or parsed.
    static bool parse(const std::string& fileName, ControllerPreset& preset, std::string* error = nullptr);

    // The "option" elements with a variable at any depth below `element`, in document order.
    static void parseSettings(const XmlNode& element, std::vector<PresetSetting>& settings);
};

} // namespace zol
