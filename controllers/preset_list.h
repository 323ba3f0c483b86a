// The catalogue of every Mixxx mapping the three preset sources offer (display name, author and
// description from each mapping's <info> block), and the automatic choice of a mapping for a
// MIDI port by its name. The list is built once per run under presetListMutex and never changes
// afterwards, so any thread may read it; the matching functions keep no state.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace zol {

struct PresetInfo {
    std::string fileName;  // plain name ending ".midi.xml"
    std::string name;      // from <info>, else the file name without ".midi.xml"
    std::string author;
    std::string description;
    bool noAutoMatch = false;  // listed, chosen by hand only (generic keyboards, dummies ...)
};

// A preset reaches the automatic choice with at least this score.
constexpr int kPresetMatchThreshold = 5;

extern std::mutex presetListMutex;

// The process-wide list, built on the first call (mappings added later appear after a restart).
const std::vector<PresetInfo>& presetList();

// A fresh list from the sources as they are now, sorted by lessNoCase and then by file name, so
// that the automatic choice is the same in every run.
std::vector<PresetInfo> buildPresetList();

// File name of the best-scoring mapping that may be chosen automatically, or empty when none
// reaches kPresetMatchThreshold. `*score` (when given) gets the winning score, or 0.
std::string findPresetForDevice(const std::string& deviceName, int* score = nullptr);
// The same over any list (in its order).
std::string findPresetForDevice(const std::vector<PresetInfo>& list, const std::string& deviceName,
                                int* score = nullptr);

// How well a port name fits a preset's name or file name; never below 0.
int scorePresetMatch(const std::string& deviceName, const PresetInfo& preset);

// Lower-case runs of ASCII letters and digits, with port numbering removed and "mkii", "mk 2" and
// the like written as "mk2".
std::vector<std::string> nameTokens(std::string name);

// Maker names, generic words and mapping authors' names, removed from both sides before scoring.
extern const std::vector<std::string> matchStopWords;

bool lessNoCase(const PresetInfo& a, const PresetInfo& b);
std::string joinStrings(const std::vector<std::string>& parts);

} // namespace zol
