// The controller catalogue: the makers' table, the classification of each model against the
// preset collection, and the lookup of a connected device's row.
#include "controllers/controller_catalog.h"

#include "controllers/xml_reader.h"

#include <mutex>
#include <set>

namespace zol {

// Builds one list of controller rows and looks devices up in it. buildControllerCatalog asks the
// preset lookup about each model in this table and labels the row by the answer, then adds rows
// for presets whose names contain none of these models. controllerCatalog keeps the result in a
// static vector filled under a mutex, and findCatalogEntry returns pointers into the vector it
// searches. Models shorter than four bytes are classified like the rest but cannot be found by
// device name, only through their preset. Unused model slots are null, which ends each maker's
// list.
const std::array<CatalogGroup, 11> catalogGroups = {{
    {"Pioneer DJ / AlphaTheta",  // 60
     {"DDJ-WeGO", "DDJ-WeGO2", "DDJ-WeGO3", "DDJ-WeGO4", "DDJ-200", "DDJ-400", "DDJ-FLX2", "DDJ-FLX4", "DDJ-FLX6",
      "DDJ-FLX6-GT", "DDJ-FLX10", "DDJ-REV1", "DDJ-REV5", "DDJ-REV7", "DDJ-SB", "DDJ-SB2", "DDJ-SB3", "DDJ-RB",
      "DDJ-RR", "DDJ-RX", "DDJ-RZ", "DDJ-RZX", "DDJ-SR", "DDJ-SR2", "DDJ-SX", "DDJ-SX2", "DDJ-SX3", "DDJ-SZ",
      "DDJ-SZ2", "DDJ-800", "DDJ-1000", "DDJ-1000SRT", "DDJ-ERGO", "DDJ-T1", "DDJ-S1", "DDJ-SP1", "DDJ-XP1",
      "DDJ-XP2", "XDJ-R1", "XDJ-AERO", "XDJ-RX", "XDJ-RX2", "XDJ-RX3", "XDJ-RR", "XDJ-XZ", "XDJ-AZ", "OPUS-QUAD",
      "OMNIS-DUO", "CDJ-350", "CDJ-400", "CDJ-850", "CDJ-900", "CDJ-900NXS", "CDJ-2000", "CDJ-2000NXS",
      "CDJ-2000NXS2", "CDJ-3000", "XDJ-700", "XDJ-1000", "XDJ-1000MK2"}},
    {"Denon DJ",  // 35
     {"MC2000", "MC3000", "MC4000", "MC6000", "MC6000MK2", "MC7000", "MCX8000", "Prime GO", "Prime GO+", "Prime 2",
      "Prime 4", "Prime 4+", "SC Live 2", "SC Live 4", "SC5000 Prime", "SC5000M Prime", "SC6000 Prime",
      "SC6000M Prime", "LC6000 Prime", "DN-S1200", "DN-S3700", "DN-S3500", "DN-HC4500", "DN-HC1000S", "DN-MC6000",
      "DN-X1600", "DN-X1700", "X1800 Prime", "X1850 Prime", "DN-SC2000", "DN-SC2900", "DN-SC3900", "Axis 12",
      "Envio", "Prime Deck"}},
    {"Numark",  // 48
     {"Mixtrack", "Mixtrack II", "Mixtrack 3", "Mixtrack Pro", "Mixtrack Pro II", "Mixtrack Pro 3",
      "Mixtrack Platinum", "Mixtrack Platinum FX", "Mixtrack Pro FX", "Mixtrack Quad", "Mixtrack Edge",
      "Party Mix", "Party Mix II", "Party Mix Live", "Party Mix MKII", "DJ2GO", "DJ2GO2", "DJ2GO2 Touch",
      "Mixstream Pro", "Mixstream Pro+", "Mixstream Pro Go", "NS4FX", "NV", "NVII", "NS6", "NS6II", "NS7", "NS7II",
      "NS7III", "4Trak", "N4", "iDJ3", "iDJ Pro", "iDJ Live", "iDJ Live II", "Total Control", "Stealth Control",
      "Omni Control", "Mixdeck", "Mixdeck Express", "Mixdeck Quad", "V7", "NDX400", "NDX500", "NDX800", "NDX900",
      "Orbit", "Scratch"}},
    {"Hercules",  // 29
     {"DJControl Inpulse 200", "DJControl Inpulse 200 MK2", "DJControl Inpulse 300", "DJControl Inpulse 300 MK2",
      "DJControl Inpulse 500", "DJControl Inpulse T7", "DJControl Starlight", "DJControl Mix",
      "DJControl Mix Ultra", "DJControl Jogvision", "DJControl Air", "DJControl Air+", "DJControl Air+ S",
      "DJControl Instinct", "DJControl Instinct P8", "DJControl Compact", "DJControl MP3 e2", "DJControl MP3 LE",
      "DJControl Glow", "DJControl Wave", "DJ Console RMX", "DJ Console RMX2", "DJ Console 4-Mx", "DJ Console MK2",
      "DJ Console MK4", "DJ Control Steel", "P32 DJ", "Universal DJ", "DJControl Pro"}},
    {"Native Instruments",  // 21
     {"Traktor Kontrol S2 MK1", "Traktor Kontrol S2 MK2", "Traktor Kontrol S2 MK3", "Traktor Kontrol S3",
      "Traktor Kontrol S4 MK1", "Traktor Kontrol S4 MK2", "Traktor Kontrol S4 MK3", "Traktor Kontrol S5",
      "Traktor Kontrol S8", "Traktor Kontrol Z1", "Traktor Kontrol Z1 MK2", "Traktor Kontrol Z2",
      "Traktor Kontrol X1 MK1", "Traktor Kontrol X1 MK2", "Traktor Kontrol X1 MK3", "Traktor Kontrol F1",
      "Traktor Kontrol D2", "Maschine Mikro MK3", "Maschine MK3", "Maschine Jam", "Audio 2 DJ"}},
    {"Reloop",  // 30
     {"Beatmix", "Beatmix 2", "Beatmix 2 MK2", "Beatmix 4", "Beatmix 4 MK2", "Mixon 4", "Mixon 8 Pro", "Buddy",
      "Ready", "Terminal Mix 2", "Terminal Mix 4", "Terminal Mix 8", "Digital Jockey 2", "Digital Jockey 2 IE",
      "Digital Jockey 2 ME", "Digital Jockey 3 ME", "Jockey 3 Remix", "Touch", "Neon", "Contour", "Mixage IE",
      "Mixage MK2", "Keypad", "Keypad Pro", "Stand Hub Pro", "RMX-95", "RMX-90 DVS", "RMX-60", "Elite",
      "RP-8000 MK2"}},
    {"Roland",  // 15
     {"DJ-202", "DJ-505", "DJ-707M", "DJ-808", "DJ-99", "SP-404MKII", "SP-404SX", "SP-404A", "TR-8S", "TR-8",
      "TR-6S", "MX-1", "Aira Compact E-4", "Aira Compact T-8", "MV-1 Verselab"}},
    {"Allen & Heath",  // 15
     {"Xone:K1", "Xone:K2", "Xone:DX", "Xone:4D", "Xone:3D", "Xone:2D", "Xone:1D", "Xone:DB2", "Xone:DB4",
      "Xone:PX5", "Xone:96", "Xone:92", "Xone:92 MK2", "Xone:43C", "Xone:23C"}},
    {"Akai Professional",  // 24
     {"AMX", "AFX", "APC40", "APC40 MKII", "APC Mini", "APC Mini MK2", "APC Key 25", "APC Key 25 MK2", "APC20",
      "LPD8", "LPD8 MK2", "MPD218", "MPD226", "MPD232", "MPD18", "MPD24", "MPD32", "Midimix", "MPK Mini MK3",
      "MPK Mini Plus", "Fire", "Force", "MPC One+", "MPC Live II"}},
    {"Behringer",  // 19
     {"CMD Studio 2A", "CMD Studio 4A", "CMD PL-1", "CMD MM-1", "CMD DC-1", "CMD DV-1", "CMD LC-1", "CMD Micro",
      "BCD2000", "BCD3000", "DDM4000", "DJX900USB", "DJX750", "NOX606", "BCR2000", "BCF2000", "X-Touch Mini",
      "X-Touch Compact", "UMA25S"}},
    {"Vestax",  // 16
     {"VCI-100", "VCI-100 MKII", "VCI-300", "VCI-300 MKII", "VCI-380", "VCI-400", "VCI-400DJ", "Typhoon", "Spin",
      "Spin 2", "TR-1", "VFX-1", "VCM-100", "VCM-600", "Pad-One", "PMC-05ProIV"}},
}};

// Tried in this order against a preset's lowercased name, and the first word found becomes the
// brand of its extra row. Such a row can therefore say "Traktor" where the table rows above say
// "Native Instruments". Some words, such as Korg, have no group in the table.
const std::array<const char*, 15> catalogBrandWords = {"Pioneer", "Denon",  "Numark",    "Hercules", "Traktor",
                                                       "Reloop",  "Roland", "Allen",     "Akai",     "Behringer",
                                                       "Vestax",  "Stanton", "Korg",     "Novation", "Gemini"};

namespace {

// The protocol and support texts are used in pairs: native with native, script with mapping,
// standard with standard. Changing one label usually means checking its partner.
constexpr const char* kProtocolNative = "MIDI USB 14-bit + LEDs";
constexpr const char* kProtocolScript = "MIDI USB + Script JS";
constexpr const char* kProtocolStandard = "MIDI USB / HID Estándar";
constexpr const char* kSupportNative = "Verificado Hardware (Preajuste Nativo + 14-bit)";
constexpr const char* kSupportMapping = "Mapeo Nativo Mixxx XML Incluido";
constexpr const char* kSupportStandard = "Perfil MIDI Estándar Auto-Adaptativo + Learn";

// Four-deck models: a "4" anywhere in the name, or one of the four-deck families.
int32_t deckCount(const std::string& model) {
    // The tests are case-sensitive substring searches on the model alone, without the brand.
    // "MC4000" returns here, "DDJ-1000SRT" returns 4 through the marker "1000", and "DDJ-SB2"
    // matches nothing and gets 2.
    if (model.find('4') != std::string::npos) return 4;
    for (const char* marker : {"SZ", "RZ", "FLX10", "FLX6", "1000", "S8", "Mixon"})
        if (model.find(marker) != std::string::npos) return 4;
    return 2;
}

// Guards the static vector and the built flag in controllerCatalog. Readers use the returned
// reference after the lock is released, which works only because nothing writes to the vector once
// it is built.
std::mutex catalogMutex;

} // namespace

// Works in two passes whose order matters: the table pass fills `known`, and the preset pass needs
// that set complete to tell which presets a table row already names.
std::vector<ControllerCatalogEntry> buildControllerCatalog(
    const std::vector<PresetInfo>& list, const std::function<std::string(const std::string&)>& match) {
    // An empty `match` falls back to a search of `list` itself, so the result then depends on the
    // arguments alone and not on the process-wide collection.
    const auto find = [&](const std::string& name) {
        return match ? match(name) : findPresetForDevice(list, name);
    };
    std::vector<ControllerCatalogEntry> rows;
    std::set<std::string> known;
    for (const CatalogGroup& group : catalogGroups) {
        for (const char* name : group.models) {
            // The array has 64 slots and the unfilled ones are null, so the first null or empty
            // name ends this maker's models.
            if (!name || !*name) break;
            ControllerCatalogEntry e;
            e.brand = group.brand;
            e.model = name;
            // The fuller text is tried first, for example "Numark NS6", and the bare "NS6" only
            // when that finds nothing.
            std::string preset = find(e.brand + " " + e.model);
            if (preset.empty()) preset = find(e.model);
            // Tested before the lookup result, so a WeGO model keeps the native preset even when
            // the collection also has a mapping for it.
            if (e.model.find("WeGO") != std::string::npos) {
                e.support = kSupportNative;
                e.presetRef = "preset:wego";
                e.protocol = kProtocolNative;
            } else if (!preset.empty()) {
                e.support = kSupportMapping;
                e.presetRef = preset;
                e.protocol = kProtocolScript;
            } else {
                e.support = kSupportStandard;
                e.presetRef = "auto:standard";
                e.protocol = kProtocolStandard;
            }
            e.decks = deckCount(e.model);
            // Lowercased because the second pass compares against lowercased preset names. Every
            // table model goes in, including those left on the standard profile.
            known.insert(toLowerCopy(e.model));
            rows.push_back(std::move(e));
        }
    }
    for (const PresetInfo& p : list) {
        // Presets barred from automatic matching get no row of their own.
        if (p.noAutoMatch) continue;
        const std::string lower = toLowerCopy(p.name);
        bool named = false;
        for (const std::string& model : known) {
            // Containment, not equality: a preset named "Numark Mixtrack Pro 3" contains
            // "mixtrack" and so adds no row. One hit is enough, whichever model gives it.
            if (lower.find(model) != std::string::npos) {
                named = true;
                break;
            }
        }
        if (named) continue;
        ControllerCatalogEntry e;
        // Stays as the brand when no maker word occurs in the name.
        e.brand = "Mixxx Open Library";
        for (const char* word : catalogBrandWords) {
            if (lower.find(toLowerCopy(word)) != std::string::npos) {
                e.brand = word;
                break;
            }
        }
        e.model = p.name;
        e.protocol = kProtocolScript;
        e.support = kSupportMapping;
        // The file name is what findCatalogEntry later compares with the result of its `match`, so
        // both must use the same form or the preset fallback will miss this row.
        e.presetRef = p.fileName;
        // Extra rows do not go through deckCount; they always report two decks.
        e.decks = 2;
        rows.push_back(std::move(e));
    }
    return rows;
}

const std::vector<ControllerCatalogEntry>& controllerCatalog() {
    static std::vector<ControllerCatalogEntry> catalog;
    static bool built = false;
    // Held during the whole first build, so a second thread waits for the finished list instead of
    // building its own. The mutex is not recursive: nothing called from the build may call
    // controllerCatalog.
    std::lock_guard<std::mutex> lock(catalogMutex);
    if (!built) {
        catalog = buildControllerCatalog(presetList(), [](const std::string& name) { return findPresetForDevice(name); });
        // Set only after the assignment, so a build that throws leaves the flag false and the next
        // call tries again.
        built = true;
    }
    return catalog;
}

// Tries the device name against the model texts first and consults `match` only when no model
// fits. The pointer returned points into `catalog`, so it lasts only as long as that vector stays
// alive and unchanged.
const ControllerCatalogEntry* findCatalogEntry(const std::vector<ControllerCatalogEntry>& catalog,
                                               const std::string& deviceName,
                                               const std::function<std::string(const std::string&)>& match) {
    if (deviceName.empty()) return nullptr;
    const std::string lower = toLowerCopy(deviceName);
    const ControllerCatalogEntry* best = nullptr;
    for (const ControllerCatalogEntry& e : catalog) {
        // Requiring a strictly longer model makes the most specific one win and keeps the earlier
        // row on a tie. A device called "DDJ-SB2 MIDI" contains both "DDJ-SB" (6) and "DDJ-SB2"
        // (7), and the second is kept. The four-byte minimum stops names such as "NV" or "V7" from
        // matching inside unrelated words.
        if (e.model.size() < 4 || (best && e.model.size() <= best->model.size())) continue;
        if (lower.find(toLowerCopy(e.model)) != std::string::npos) best = &e;
    }
    if (best) return best;
    // An empty `match` means no second attempt here, unlike in buildControllerCatalog, where it
    // selects a search of the list.
    const std::string preset = match ? match(deviceName) : std::string();
    if (preset.empty()) return nullptr;
    // Several models can share one mapping file; the first in catalogue order is returned, so
    // table rows come before extra ones.
    for (const ControllerCatalogEntry& e : catalog)
        if (e.presetRef == preset) return &e;
    return nullptr;
}

// Points into the static catalogue, so the result stays valid for the rest of the run and must not
// be freed.
const ControllerCatalogEntry* findCatalogEntry(const std::string& deviceName) {
    return findCatalogEntry(controllerCatalog(), deviceName,
                            [](const std::string& name) { return findPresetForDevice(name); });
}

} // namespace zol
