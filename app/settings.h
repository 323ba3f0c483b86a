// The user's settings record ("ajustes.json" in the data folder) and its file. Every field is
// named exactly as its key in the file. UI thread only: values the audio thread needs are copied
// into the engine's atomics by their users; the audio thread never reads Settings.
#pragma once

#include "audio/audio_config.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zol {

// One saved smart list of the browser.
struct SmartList {
    std::string name = "Lista";
    std::string tag;
    float minBpm = 0.0f;
    float maxBpm = 250.0f;
    bool unplayed = false;
    int32_t minRating = 0;

    bool operator==(const SmartList&) const = default;
};

struct Settings {
    AudioConfig audio;               // the eleven audio-output fields, first as the file expects

    // Recording and deck panels
    std::string recFolder;           // empty = zol::defaultRecordingsDir
    std::string recName = "Mezcla";
    bool recTracklist = true;
    bool decksCollapsed = false;
    bool showPerformance = true;
    float deckHeight = 0.0f;         // 0 = automatic, else 140..560
    float mouseScratchSensitivity = 1.0f;
    int32_t suggestDeck = 0;
    float suggestBpmPercent = 8.0f;
    bool suggestKey = true;

    // Per-track data and smart lists, keyed by the track's path in UTF-8
    std::map<std::string, std::string> trackTags;
    std::map<std::string, int32_t> trackColors;
    std::vector<SmartList> smartLists;

    // Analysis, pitch and mixer
    int32_t recFormat = 0;           // 0 WAV 16-bit dithered, 1 WAV 32-bit float
    double minBpm = 70.0;
    double maxBpm = 180.0;
    float pitchRangeA = 8.0f;
    float pitchRangeB = 8.0f;
    bool pitchInvertUi = false;
    int32_t pitchOnLoadMode = 0;
    bool quantize = true;
    int32_t xfCurve = 0;
    int32_t colorFx = 0;
    float masterVol = 0.8f;
    float hpVol = 0.7f;
    float hpMix = 0.0f;

    // Window, display and mixing aids
    float libraryHeight = 0.0f;      // kept and written back; nothing reads it
    int32_t winW = 1440;
    int32_t winH = 900;
    bool maximized = false;
    float waveZoomSec = 8.0f;
    bool confirmLoad = true;
    int32_t theme = 5;
    int32_t keyNotation = 0;
    bool useTagKeys = true;
    bool vdjOffered = false;
    int32_t endWarnSec = 30;
    int32_t automixFadeBeats = 16;
    bool automixSync = true;
    bool automixRepeat = false;

    // Waveforms, sync, covers and browser
    int32_t waveStyle = 0;
    bool showWaves = true;
    float waveRowH = 0.0f;           // 0 = automatic, else 40..200
    bool waveGrid = true;
    bool waveStructure = true;
    bool syncBar = false;
    bool syncPhase = true;
    bool coverInJog = true;
    bool useVdjGrid = true;
    bool syncAutoMaster = true;
    int32_t coverDownload = 2;
    bool infoWheelOpen = true;
    bool infoMetaOpen = true;
    int32_t uiScale = 100;           // percent, 75..175
    int32_t rowDensity = -1;         // -1 = not chosen: compactRows decides
    bool showTree = true;
    bool showSide = true;
    bool showInfo = true;
    int32_t sideTab = 0;
    bool browseRecursive = false;
    bool compactRows = false;
    int32_t browseKind = 0;
    std::string browseRef;
    float treeW = 0.0f;
    float sideW = 0.0f;
    float infoW = 0.0f;
    std::string imguiIni;            // Dear ImGui's layout text of the last run
    bool rackOpen = true;
    float rackH = 0.0f;              // 0 = automatic, else 200..420
    int32_t rackLeft = 0;
    int32_t rackRight = 1;

    // Reads "ajustes.json" onto this record (missing keys take their read defaults, a wrongly
    // typed key stops the reading there, out-of-range values are brought back). Reports nothing.
    void load();
    // Writes the whole record through "ajustes.json.tmp" and a rename. Reports nothing; a file
    // that cannot be written leaves the previous one as it was.
    void save();
    // A value the program sets by itself (not the user's choice) does not count as a change that
    // replaces a damaged file: the damaged file's baseline takes it in. Nothing for a sound file.
    void absorbIntoDamagedBaseline();

    // Not part of the file: set while the self test runs, so that whatever saves the settings
    // then (theme bar, splitters, the VirtualDJ offer, the audio window) leaves the file as it was.
    bool holdFile = false;

    // Not part of the file: set when the last load met a damaged file, so that defaults never
    // replace it before something actually changed. Holds the text a save would have written then.
    std::string damagedFileBaseline;
};

// zol::dataDir() + "/ajustes.json".
std::wstring settingsPath();

// The most bytes "ajustes.json" can hold (track tags of a library of a hundred thousand songs
// fit well inside); a longer file is damaged.
constexpr size_t kSettingsFileLimit = size_t(32) << 20;

// The exact text Settings::save writes: keys in byte order, one blank per indentation level.
std::string settingsJsonText(const Settings& settings);

// The version every written file carries as "uiVer".
constexpr int kSettingsUiVersion = 9;

} // namespace zol
