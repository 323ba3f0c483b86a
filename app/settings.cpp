#include "app/settings.h"

#include "platform/utf8.h"
#include "app/data_dir.h"
#include "app/paths.h"
#include "app/text.h"
#include "platform/background_writer.h"
#include "platform/file_io.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include "platform/json_read.h"

namespace zol {

using nlohmann::json;

std::wstring settingsPath() { return joinPath(dataDir(), L"ajustes.json"); }

// ---------------------------------------------------------------------------------------------
// Writing

namespace {

// The tag and colour maps are keyed by a path's own bytes (raw name bytes included); the file
// holds the JSON form of the path, which reads back to the same bytes.
std::string pathKeyText(const std::string& key) { return platform::pathToJsonText(platform::pathFromNative(key)); }
std::string pathKeyFromText(const std::string& text) { return platform::utf32ToUtf8(platform::pathFromJsonText(text)); }

} // namespace

std::string settingsJsonText(const Settings& s) {
    json j = json::object();
    const auto text = [](const std::string& v) { return utf8OrLatin1(v); };
    const auto wide = [](float v) { return static_cast<double>(v); };

    j["device"] = text(s.audio.device);
    j["periodMs"] = s.audio.periodMs;
    j["sampleRate"] = s.audio.sampleRate;
    j["exclusive"] = s.audio.exclusive;
    j["hpRouting"] = s.audio.hpRouting;
    j["hpDevice"] = text(s.audio.hpDevice);
    j["audioOutMode"] = s.audio.audioOutMode;
    j["audioHwMode"] = s.audio.audioHwMode;
    j["audioSpkChan"] = s.audio.audioSpkChan;
    j["audioHpChan"] = s.audio.audioHpChan;
    j["audioProfile"] = text(s.audio.audioProfile);

    j["recFolder"] = text(s.recFolder);
    j["recName"] = text(s.recName);
    j["recTracklist"] = s.recTracklist;
    j["decksCollapsed"] = s.decksCollapsed;
    j["showPerformance"] = s.showPerformance;
    j["deckHeight"] = wide(s.deckHeight);
    j["mouseScratchSensitivity"] = wide(s.mouseScratchSensitivity);
    j["suggestDeck"] = s.suggestDeck;
    j["suggestBpmPercent"] = wide(s.suggestBpmPercent);
    j["suggestKey"] = s.suggestKey;

    json tags = json::object();
    for (const auto& [path, tag] : s.trackTags) tags[pathKeyText(path)] = text(tag);
    j["trackTags"] = std::move(tags);
    json colors = json::object();
    for (const auto& [path, color] : s.trackColors) colors[pathKeyText(path)] = color;
    j["trackColors"] = std::move(colors);
    json lists = json::array();
    for (const SmartList& l : s.smartLists) {
        lists.push_back(json{{"name", text(l.name)},
                             {"tag", text(l.tag)},
                             {"minBpm", wide(l.minBpm)},
                             {"maxBpm", wide(l.maxBpm)},
                             {"unplayed", l.unplayed},
                             {"minRating", l.minRating}});
    }
    j["smartLists"] = std::move(lists);

    j["recFormat"] = s.recFormat;
    j["minBpm"] = s.minBpm;
    j["maxBpm"] = s.maxBpm;
    j["pitchRangeA"] = wide(s.pitchRangeA);
    j["pitchRangeB"] = wide(s.pitchRangeB);
    j["pitchInvertUi"] = s.pitchInvertUi;
    j["pitchOnLoadMode"] = s.pitchOnLoadMode;
    j["quantize"] = s.quantize;
    j["xfCurve"] = s.xfCurve;
    j["colorFx"] = s.colorFx;
    j["masterVol"] = wide(s.masterVol);
    j["hpVol"] = wide(s.hpVol);
    j["hpMix"] = wide(s.hpMix);

    j["libraryHeight"] = wide(s.libraryHeight);
    j["winW"] = s.winW;
    j["winH"] = s.winH;
    j["maximized"] = s.maximized;
    j["waveZoomSec"] = wide(s.waveZoomSec);
    j["confirmLoad"] = s.confirmLoad;
    j["theme"] = s.theme;
    j["keyNotation"] = s.keyNotation;
    j["useTagKeys"] = s.useTagKeys;
    j["vdjOffered"] = s.vdjOffered;
    j["endWarnSec"] = s.endWarnSec;
    j["automixFadeBeats"] = s.automixFadeBeats;
    j["automixSync"] = s.automixSync;
    j["automixRepeat"] = s.automixRepeat;

    j["waveStyle"] = s.waveStyle;
    j["showWaves"] = s.showWaves;
    j["waveRowH"] = wide(s.waveRowH);
    j["waveGrid"] = s.waveGrid;
    j["waveStructure"] = s.waveStructure;
    j["syncBar"] = s.syncBar;
    j["syncPhase"] = s.syncPhase;
    j["coverInJog"] = s.coverInJog;
    j["useVdjGrid"] = s.useVdjGrid;
    j["syncAutoMaster"] = s.syncAutoMaster;
    j["coverDownload"] = s.coverDownload;
    j["infoWheelOpen"] = s.infoWheelOpen;
    j["infoMetaOpen"] = s.infoMetaOpen;
    j["uiScale"] = s.uiScale;
    j["rowDensity"] = s.rowDensity;
    j["showTree"] = s.showTree;
    j["showSide"] = s.showSide;
    j["showInfo"] = s.showInfo;
    j["sideTab"] = s.sideTab;
    j["browseRecursive"] = s.browseRecursive;
    j["compactRows"] = s.compactRows;
    j["browseKind"] = s.browseKind;
    j["browseRef"] = text(s.browseRef);
    j["treeW"] = wide(s.treeW);
    j["sideW"] = wide(s.sideW);
    j["infoW"] = wide(s.infoW);
    j["imguiIni"] = text(s.imguiIni);
    j["rackOpen"] = s.rackOpen;
    j["rackH"] = wide(s.rackH);
    j["rackLeft"] = s.rackLeft;
    j["rackRight"] = s.rackRight;

    j["uiVer"] = kSettingsUiVersion;
    return j.dump(1, ' ', false, json::error_handler_t::replace);
}

namespace {

// What a save would write, leaving out what the program itself refreshes at every exit
// (the Dear ImGui layout), so that only a change the user made counts as a change.
std::string comparableText(const Settings& s) {
    Settings copy = s;
    copy.imguiIni.clear();
    copy.damagedFileBaseline.clear();
    return settingsJsonText(copy);
}

// ---------------------------------------------------------------------------------------------
// Reading. Once a key has the wrong JSON type, `ok` goes false and every later read is skipped,
// so the keys before it keep their new values and the keys after it the values the record had.

struct Reader {
    const json& obj;
    bool ok = true;

    const json* find(const char* key) const {
        auto it = obj.find(key);
        return it == obj.end() ? nullptr : &*it;
    }

    // A number (or true/false as 1/0) as a double; false when the value is of another type.
    static bool numberOf(const json& v, double& out) {
        if (v.is_boolean()) {
            out = v.get<bool>() ? 1.0 : 0.0;
            return true;
        }
        if (v.is_number_integer() && !v.is_number_unsigned()) {
            out = static_cast<double>(v.get<int64_t>());
            return true;
        }
        if (v.is_number_unsigned()) {
            out = static_cast<double>(v.get<uint64_t>());
            return true;
        }
        if (v.is_number_float()) {
            out = v.get<double>();
            return std::isfinite(out);
        }
        return false;
    }

    static int32_t toInt(double d) {
        // Truncation towards zero; values beyond the type's range saturate instead of overflowing.
        d = std::trunc(d);
        if (d >= 2147483647.0) return INT32_MAX;
        if (d <= -2147483648.0) return INT32_MIN;
        return static_cast<int32_t>(d);
    }

    static float toFloat(double d) { return static_cast<float>(std::clamp(d, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX))); }

    // One numeric key: missing gives the default; a value that is not a number stops the read.
    template <class T, class Convert>
    void readNumber(const char* key, T& field, T def, Convert convert) {
        if (!ok) return;
        const json* v = find(key);
        if (!v) {
            field = def;
            return;
        }
        double d = 0;
        if (!numberOf(*v, d)) {
            ok = false;
            return;
        }
        field = convert(d);
    }

    void readInt(const char* key, int32_t& field, int32_t def) { readNumber(key, field, def, toInt); }

    void readIntClamped(const char* key, int32_t& field, int32_t def, int32_t lo, int32_t hi) {
        if (!ok) return;
        readInt(key, field, def);
        if (ok) field = std::clamp(field, lo, hi);
    }

    void readFloat(const char* key, float& field, float def) { readNumber(key, field, def, toFloat); }

    void readDouble(const char* key, double& field, double def) {
        readNumber(key, field, def, [](double d) { return d; });
    }

    void readBool(const char* key, bool& field, bool def) {
        if (!ok) return;
        const json* v = find(key);
        if (!v) {
            field = def;
            return;
        }
        if (!v->is_boolean()) {
            ok = false;
            return;
        }
        field = v->get<bool>();
    }

    void readString(const char* key, std::string& field, const char* def) {
        if (!ok) return;
        const json* v = find(key);
        if (!v) {
            field = def;
            return;
        }
        if (!v->is_string()) {
            ok = false;
            return;
        }
        field = v->get<std::string>();
    }

    void readTags(std::map<std::string, std::string>& field) {
        if (!ok) return;
        const json* v = find("trackTags");
        if (!v) return;
        if (!v->is_object()) {
            ok = false;
            return;
        }
        std::map<std::string, std::string> built;
        for (auto it = v->begin(); it != v->end(); ++it) {
            if (!it->is_string()) {
                ok = false;
                return;
            }
            built[pathKeyFromText(it.key())] = it->get<std::string>();
        }
        field = std::move(built);
    }

    void readColors(std::map<std::string, int32_t>& field) {
        if (!ok) return;
        const json* v = find("trackColors");
        if (!v) return;
        if (!v->is_object()) {
            ok = false;
            return;
        }
        std::map<std::string, int32_t> built;
        for (auto it = v->begin(); it != v->end(); ++it) {
            double d = 0;
            if (!numberOf(*it, d)) {
                ok = false;
                return;
            }
            built[pathKeyFromText(it.key())] = toInt(d);
        }
        field = std::move(built);
    }

    void readSmartLists(std::vector<SmartList>& field) {
        if (!ok) return;
        const json* v = find("smartLists");
        if (!v || v->is_null()) return;
        field.clear();
        // An array is read in order, an object by its values in key order; a lone scalar counts
        // as one element (and, not being an object, stops the reading).
        std::vector<const json*> elements;
        if (v->is_array() || v->is_object()) {
            for (const json& e : *v) elements.push_back(&e);
        } else {
            elements.push_back(v);
        }
        for (const json* e : elements) {
            if (!e->is_object()) {
                ok = false;
                return;
            }
            Reader r{*e};
            SmartList l;
            r.readString("name", l.name, "Lista");
            r.readString("tag", l.tag, "");
            r.readFloat("minBpm", l.minBpm, 0.0f);
            r.readFloat("maxBpm", l.maxBpm, 250.0f);
            r.readBool("unplayed", l.unplayed, false);
            r.readInt("minRating", l.minRating, 0);
            if (!r.ok) {
                ok = false;
                return;
            }
            field.push_back(std::move(l));
        }
    }
};

// Returns false when reading stopped at a wrongly typed key.
bool readAll(const json& j, Settings& s) {
    Reader r{j};
    int32_t uiVer = 0;
    bool uiVerOk = true;
    if (const json* v = r.find("uiVer")) {
        double d = 0;
        if (Reader::numberOf(*v, d)) uiVer = Reader::toInt(d);
        else uiVerOk = false;
    }

    r.readString("device", s.audio.device, "");
    r.readInt("periodMs", s.audio.periodMs, 10);
    r.readInt("sampleRate", s.audio.sampleRate, 0);
    r.readInt("automixFadeBeats", s.automixFadeBeats, 16);
    if (r.ok && !uiVerOk) r.ok = false; // the theme needs the version to be read at all
    if (uiVer >= 6) r.readInt("theme", s.theme, 0);
    r.readInt("keyNotation", s.keyNotation, 0);
    r.readBool("useTagKeys", s.useTagKeys, true);
    r.readBool("vdjOffered", s.vdjOffered, false);
    r.readInt("endWarnSec", s.endWarnSec, 30);
    r.readBool("automixSync", s.automixSync, true);
    r.readBool("automixRepeat", s.automixRepeat, false);
    r.readBool("exclusive", s.audio.exclusive, false);
    r.readInt("hpRouting", s.audio.hpRouting, 1);
    r.readString("hpDevice", s.audio.hpDevice, "");
    r.readIntClamped("audioOutMode", s.audio.audioOutMode, 1, 0, 2);
    r.readIntClamped("audioHwMode", s.audio.audioHwMode, 0, 0, 2);
    r.readIntClamped("audioSpkChan", s.audio.audioSpkChan, 0, 0, 5);
    r.readIntClamped("audioHpChan", s.audio.audioHpChan, 1, 0, 5);
    r.readString("audioProfile", s.audio.audioProfile, "config 1");
    r.readInt("recFormat", s.recFormat, 0);
    r.readString("recFolder", s.recFolder, "");
    r.readString("recName", s.recName, "Mezcla");
    r.readBool("recTracklist", s.recTracklist, true);
    r.readBool("decksCollapsed", s.decksCollapsed, false);
    r.readBool("showPerformance", s.showPerformance, true);
    r.readFloat("deckHeight", s.deckHeight, 0.0f);
    r.readFloat("mouseScratchSensitivity", s.mouseScratchSensitivity, 1.0f);
    r.readInt("suggestDeck", s.suggestDeck, 0);
    r.readFloat("suggestBpmPercent", s.suggestBpmPercent, 8.0f);
    r.readBool("suggestKey", s.suggestKey, true);
    r.readTags(s.trackTags);
    r.readColors(s.trackColors);
    r.readSmartLists(s.smartLists);
    r.readDouble("minBpm", s.minBpm, 70.0);
    r.readDouble("maxBpm", s.maxBpm, 180.0);
    r.readFloat("pitchRangeA", s.pitchRangeA, 8.0f);
    r.readFloat("pitchRangeB", s.pitchRangeB, 8.0f);
    r.readBool("pitchInvertUi", s.pitchInvertUi, false);
    r.readIntClamped("pitchOnLoadMode", s.pitchOnLoadMode, 0, 0, 2);
    r.readBool("quantize", s.quantize, true);
    r.readInt("xfCurve", s.xfCurve, 0);
    r.readIntClamped("colorFx", s.colorFx, 0, 0, 3);
    r.readFloat("masterVol", s.masterVol, 0.8f);
    r.readFloat("hpVol", s.hpVol, 0.7f);
    r.readFloat("hpMix", s.hpMix, 0.0f);
    r.readFloat("libraryHeight", s.libraryHeight, 0.0f);
    r.readInt("winW", s.winW, 1440);
    r.readInt("winH", s.winH, 900);
    r.readBool("maximized", s.maximized, false);
    r.readFloat("waveZoomSec", s.waveZoomSec, 8.0f);
    r.readBool("confirmLoad", s.confirmLoad, true);
    r.readInt("waveStyle", s.waveStyle, 0);
    r.readBool("showWaves", s.showWaves, true);
    r.readFloat("waveRowH", s.waveRowH, 0.0f);
    r.readBool("waveGrid", s.waveGrid, true);
    r.readBool("waveStructure", s.waveStructure, true);
    r.readBool("syncBar", s.syncBar, false);
    r.readBool("syncPhase", s.syncPhase, true);
    r.readBool("syncAutoMaster", s.syncAutoMaster, true);
    r.readBool("useVdjGrid", s.useVdjGrid, true);
    r.readBool("coverInJog", s.coverInJog, true);
    r.readIntClamped("coverDownload", s.coverDownload, 2, 0, 2);
    r.readIntClamped("uiScale", s.uiScale, 100, 75, 175);
    r.readBool("infoWheelOpen", s.infoWheelOpen, true);
    r.readBool("infoMetaOpen", s.infoMetaOpen, true);
    r.readInt("rowDensity", s.rowDensity, -1);
    if (r.ok) s.rowDensity = s.rowDensity < 0 ? -1 : std::min(s.rowDensity, 2);
    r.readBool("showTree", s.showTree, true);
    r.readBool("showSide", s.showSide, true);
    r.readBool("showInfo", s.showInfo, true);
    r.readInt("sideTab", s.sideTab, 0);
    r.readBool("browseRecursive", s.browseRecursive, false);
    r.readBool("compactRows", s.compactRows, false);
    r.readInt("browseKind", s.browseKind, 0);
    r.readString("browseRef", s.browseRef, "");
    r.readFloat("treeW", s.treeW, 0.0f);
    r.readFloat("sideW", s.sideW, 0.0f);
    r.readFloat("infoW", s.infoW, 0.0f);
    r.readString("imguiIni", s.imguiIni, "");
    r.readBool("rackOpen", s.rackOpen, true);
    r.readFloat("rackH", s.rackH, 0.0f);
    r.readIntClamped("rackLeft", s.rackLeft, 0, 0, 6);
    r.readIntClamped("rackRight", s.rackRight, 1, 0, 6);
    if (!r.ok) return false;

    // Migrations of older files.
    if (uiVer <= 6) s.theme = 5;
    if (uiVer <= 7) {
        if (s.pitchRangeA > 16.5f) s.pitchRangeA = 8.0f;
        if (s.pitchRangeB > 16.5f) s.pitchRangeB = 8.0f;
    }
    if (uiVer <= 8) {
        if (s.hpMix > 0.5f) s.hpMix = 0.0f;
        s.audio.audioOutMode = 1;
        s.audio.audioSpkChan = 0;
        s.audio.audioHpChan = 1;
        if (s.audio.hpRouting == 0) s.audio.hpRouting = 1;
    }
    return true;
}

void clampAfterRead(Settings& s) {
    s.recFormat = s.recFormat > 0 ? 1 : 0;
    s.waveStyle = std::clamp(s.waveStyle, 0, 2);
    s.keyNotation = std::clamp(s.keyNotation, 0, 5);
    s.endWarnSec = std::clamp(s.endWarnSec, 0, 120);
    if (s.waveRowH != 0.0f) s.waveRowH = std::clamp(s.waveRowH, 40.0f, 200.0f);
    if (s.deckHeight != 0.0f) s.deckHeight = std::clamp(s.deckHeight, 140.0f, 560.0f);
    if (s.rackH != 0.0f) s.rackH = std::clamp(s.rackH, 200.0f, 420.0f);
    s.suggestBpmPercent = std::clamp(s.suggestBpmPercent, 1.0f, 25.0f);
    s.suggestDeck = std::clamp(s.suggestDeck, 0, 2);
    s.mouseScratchSensitivity = std::clamp(s.mouseScratchSensitivity, 0.25f, 4.0f);
    if (s.winW < 1024 || s.winW > 10000 || s.winH < 640 || s.winH > 10000) {
        s.winW = 1440;
        s.winH = 900;
    }
    double lowestMax = 0;
    if (s.minBpm < 40.0 || s.minBpm > 150.0) {
        s.minBpm = 70.0;
        lowestMax = 100.0;
    } else {
        lowestMax = s.minBpm + 30.0;
    }
    if (s.maxBpm < lowestMax || s.maxBpm > 250.0) s.maxBpm = 180.0;
}

} // namespace

void Settings::load() {
    // A save still queued on the background writer is part of the file.
    platform::flushBackgroundWrites();
    const std::wstring path = settingsPath();
    std::string bytes;
    if (!readDataFile(path, bytes, kSettingsFileLimit)) {
        // A file that exists but cannot be read is still the user's: never replace it unasked.
        damagedFileBaseline = platform::fileExists(path) ? comparableText(*this) : std::string();
        return;
    }
    bool intact = false;
    json j = platform::parseJson(bytes);
    if (!j.is_discarded() && j.is_object()) intact = readAll(j, *this);
    clampAfterRead(*this);
    damagedFileBaseline = intact ? std::string() : comparableText(*this);
}

void Settings::absorbIntoDamagedBaseline() {
    if (!damagedFileBaseline.empty()) damagedFileBaseline = comparableText(*this);
}

void Settings::save() {
    if (holdFile) return;
    const std::wstring path = settingsPath();
    if (!damagedFileBaseline.empty()) {
        if (comparableText(*this) == damagedFileBaseline) return;
        // The first real change replaces the damaged file: keep a copy of it beside.
        platform::keepCopyBeside(path, L".bak");
        damagedFileBaseline.clear();
    }
    // With tens of thousands of track tags the text is megabytes: it is built and written on the
    // background writer from a copy, and not written at all when it did not change.
    auto copy = std::make_shared<const Settings>(*this);
    platform::writeFileInBackground(path, [copy] { return settingsJsonText(*copy); });
}

} // namespace zol
