/*
 * Turns the text of a mapping file into a ControllerPreset. ControllerPreset::parse drives the
 * work: it fetches the text, builds the XML tree, then copies the info texts, the settings, and
 * the script files, input controls and outputs found under the controller element, each list in
 * document order. The small readers for one control or output fill absent fields with defaults
 * instead of failing, so a mapping is refused just when its text can't be read or parsed or has no
 * controller element. Calls share nothing but a constant table of option names.
 */
#include "controllers/controller_preset.h"

#include "controllers/preset_files.h"
#include "controllers/xml_reader.h"

#include <string_view>
#include <utility>

namespace zol {

namespace {

struct OptionName {
    std::string_view name;
    uint32_t bit;
};

// Names stand here in lower case because controlOptionBit lowers the element's name and then
// compares exactly; an entry with a capital would never match.
constexpr OptionName kOptionNames[] = {
    {"invert", ControlOption::Invert},
    {"rot64", ControlOption::Rot64},
    {"rot64inv", ControlOption::Rot64Inv},
    {"rot64fast", ControlOption::Rot64Fast},
    {"diff", ControlOption::Diff},
    {"button", ControlOption::Button},
    {"switch", ControlOption::Switch},
    {"hercjog", ControlOption::HercJog},
    {"spread64", ControlOption::Spread64},
    {"selectknob", ControlOption::SelectKnob},
    {"soft-takeover", ControlOption::SoftTakeover},
    {"script-binding", ControlOption::ScriptBinding},
    {"fourteen-bit-msb", ControlOption::FourteenBitMsb},
    {"fourteen-bit-lsb", ControlOption::FourteenBitLsb},
    {"hercjogfast", ControlOption::HercJogFast},
};

// MIDI bytes keep the low 8 bits of whatever number the file holds ("0x190" is 0x90).
uint8_t byteOf(const XmlNode& node, const char* childName, int fallback) {
    return static_cast<uint8_t>(textToInt(node.childText(childName), fallback) & 0xFF);
}

PresetControl readControl(const XmlNode& c) {
    PresetControl control;
    control.group = c.childText("group");
    control.key = c.childText("key");
    control.status = byteOf(c, "status", 0);
    control.midino = byteOf(c, "midino", 0);
    // Bits add up over the options: invert together with button gives 0x21. A name missing from
    // the table adds 0 and so changes nothing.
    if (const XmlNode* options = c.child("options"))
        for (const XmlNode& o : options->children) control.options |= controlOptionBit(o.name);
    // SysEx input always goes to the script, whatever the options say.
    if (control.status == 0xF0) control.options |= ControlOption::ScriptBinding;
    return control;
}

PresetOutput readOutput(const XmlNode& o) {
    PresetOutput output;
    output.group = o.childText("group");
    output.key = o.childText("key");
    output.status = byteOf(o, "status", 0);
    output.midino = byteOf(o, "midino", 0);
    // An output that leaves out its values sends 0x7F while the control lies in 0..1 and 0
    // otherwise.
    output.on = byteOf(o, "on", 0x7F);
    output.off = byteOf(o, "off", 0);
    output.minimum = textToDouble(o.childText("minimum"), 0.0);
    output.maximum = textToDouble(o.childText("maximum"), 1.0);
    return output;
}

} // namespace

uint32_t controlOptionBit(const std::string& elementName) {
    const std::string lower = toLowerCopy(elementName);
    for (const OptionName& o : kOptionNames)
        if (o.name == lower) return o.bit;
    return 0;
}

void ControllerPreset::parseSettings(const XmlNode& element, std::vector<PresetSetting>& settings) {
    for (const XmlNode& c : element.children) {
        const std::string variable = c.name == "option" ? c.attrText("variable") : std::string();
        // Anything but an option with a variable is taken as a container and searched in turn,
        // which flattens nested groups into one list. An option that is taken is not searched
        // further.
        if (variable.empty()) {
            parseSettings(c, settings);
            continue;
        }
        PresetSetting s;
        s.variable = variable;
        s.type = toLowerCopy(c.attrText("type"));
        s.defaultValue = c.attrText("default");
        // The default of an enum is found in three steps: the last value marked default="true",
        // else the option's own default attribute, else the first value with text. With values 1,
        // 2 and 3 and the mark on 2, the result is 2.
        if (s.type == "enum") {
            std::string firstValue;
            for (const XmlNode& v : c.children) {
                if (v.name != "value") continue;
                std::string text = trimCopy(v.text);
                if (firstValue.empty()) firstValue = text;
                if (toLowerCopy(v.attrText("default")) == "true") s.defaultValue = std::move(text);
            }
            if (s.defaultValue.empty()) s.defaultValue = firstValue;
        }
        settings.push_back(std::move(s));
    }
}

bool ControllerPreset::parse(const std::string& fileName, ControllerPreset& preset, std::string* error) {
    std::string text;
    if (!readPresetFile(fileName, text)) {
        if (error) *error = "No se encuentra " + fileName;
        return false;
    }
    XmlNode root;
    if (!parseXml(text, root, error)) return false;

    // Starts from an empty preset, so lists left by an earlier parse into the same object do not
    // grow. Up to here a failure leaves the caller's preset alone.
    preset = ControllerPreset();
    preset.fileName = fileName;
    if (const XmlNode* info = root.child("info")) {
        preset.name = info->childText("name");
        preset.author = info->childText("author");
        preset.description = info->childText("description");
        preset.forums = info->childText("forums");
        if (preset.forums.empty()) preset.forums = info->childText("forum");
    }
    if (const XmlNode* settings = root.child("settings")) parseSettings(*settings, preset.settings);

    const XmlNode* controller = root.child("controller");
    // By now the file name, info and settings are filled in, so after this failure the preset is
    // partly set and the return value has to decide.
    if (!controller) {
        if (error) *error = "Sin <controller>";
        return false;
    }
    preset.controllerId = controller->attrText("id");
    if (const XmlNode* files = controller->child("scriptfiles")) {
        for (const XmlNode& f : files->children) {
            if (f.name != "file") continue;
            PresetScriptFile file{f.attrText("filename"), f.attrText("functionprefix")};
            if (!file.fileName.empty()) preset.scriptFiles.push_back(std::move(file));
        }
    }
    if (const XmlNode* controls = controller->child("controls")) {
        for (const XmlNode& c : controls->children)
            if (c.name == "control") preset.controls.push_back(readControl(c));
    }
    if (const XmlNode* outputs = controller->child("outputs")) {
        for (const XmlNode& o : outputs->children)
            if (o.name == "output") preset.outputs.push_back(readOutput(o));
    }
    return true;
}

} // namespace zol
