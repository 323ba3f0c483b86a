#include "controllers/preset_list.h"

#include "controllers/preset_files.h"
#include "controllers/xml_reader.h"

#include <algorithm>
#include <string_view>

namespace zol {

std::mutex presetListMutex;

// "hile" and "rk" are mapping authors' tags that shipped file names carry beside the model.
const std::vector<std::string> matchStopWords = {
    "pioneer", "hercules", "numark", "denon", "reloop", "behringer", "roland", "vestax", "stanton",
    "gemini", "korg", "akai", "novation", "american", "audio", "allen", "and", "heath", "native",
    "instruments", "ni", "mixvibes", "icon", "ion", "dj", "tech", "m", "arturia", "electrix",
    "evolution", "faderfox", "midi", "controller", "usb", "device", "port", "in", "out", "input",
    "output", "the", "edition", "for", "linux", "windows", "os", "x", "mac", "macos", "scripts",
    "script", "mapping", "djtechtools", "hile", "intech", "kontrol", "soundless", "techtools",
    "djcontrol", "mvave", "yaeltex", "dn", "enhanced", "alternate", "rk",
};

namespace {

constexpr std::string_view kMappingSuffix = ".midi.xml";

// Lower-cased file-name parts of generic or test mappings that must never be picked for a port.
constexpr std::string_view kNoAutoMatch[] = {
    "midi-keyboard", "midi_for_light", "wireless dj", "trakprodj", "miditech", "joymidi", "dummy",
};

bool isStopWord(const std::string& token) {
    static const std::vector<std::string> sorted = [] {
        std::vector<std::string> s = matchStopWords;
        std::sort(s.begin(), s.end());
        return s;
    }();
    return std::binary_search(sorted.begin(), sorted.end(), token);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isAlnum(char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool hasDigit(const std::string& s) { return std::any_of(s.begin(), s.end(), isDigit); }

std::vector<std::string> modelTokens(const std::string& name) {
    std::vector<std::string> tokens = nameTokens(name);
    tokens.erase(std::remove_if(tokens.begin(), tokens.end(), isStopWord), tokens.end());
    return tokens;
}

// A name reduced to its model tokens without stop words, and their concatenation.
struct MatchTokens {
    std::vector<std::string> tokens;
    std::string key;
};

MatchTokens matchTokens(const std::string& name) {
    MatchTokens m;
    m.tokens = modelTokens(name);
    m.key = joinStrings(m.tokens);
    return m;
}

// The two candidates of a preset: its display name and its file name without ".midi.xml".
struct PresetCandidates {
    MatchTokens name;
    MatchTokens file;
};

PresetCandidates presetCandidates(const PresetInfo& preset) {
    const std::string fileStem = preset.fileName.size() > kMappingSuffix.size()
                                     ? preset.fileName.substr(0, preset.fileName.size() - kMappingSuffix.size())
                                     : preset.fileName;
    return {matchTokens(preset.name), matchTokens(fileStem)};
}

int scoreCandidate(const MatchTokens& device, const MatchTokens& candidate) {
    if (candidate.tokens.empty()) return 0;
    // At most a handful of device tokens: a small fixed mask avoids an allocation per candidate.
    unsigned char matchedSmall[16] = {};
    std::vector<unsigned char> matchedLarge;
    unsigned char* matched = matchedSmall;
    if (device.tokens.size() > std::size(matchedSmall)) {
        matchedLarge.assign(device.tokens.size(), 0);
        matched = matchedLarge.data();
    }
    int score = 0;
    size_t matchedLength = 0;
    for (const std::string& t : candidate.tokens) {
        bool found = false;
        for (size_t i = 0; i < device.tokens.size(); ++i) {
            if (!matched[i] && device.tokens[i] == t) {
                matched[i] = 1;
                found = true;
                break;
            }
        }
        if (!found && device.key.find(t) == std::string::npos) return 0;
        score += static_cast<int>(t.size()) + (hasDigit(t) ? 12 : 0);
        matchedLength += t.size();
    }
    for (size_t i = 0; i < device.tokens.size(); ++i)
        if (!matched[i] && hasDigit(device.tokens[i]) && candidate.key.find(device.tokens[i]) == std::string::npos)
            score -= 15;
    if (matchedLength < device.key.size()) score -= static_cast<int>((device.key.size() - matchedLength) / 4);
    return score;
}

int scorePreset(const MatchTokens& device, const PresetCandidates& candidates) {
    if (device.tokens.empty()) return 0;
    return std::max({0, scoreCandidate(device, candidates.name), scoreCandidate(device, candidates.file)});
}

// The choice over `list`; `cached`, when given, holds the candidates of every entry in order.
std::string choosePreset(const std::vector<PresetInfo>& list, const std::vector<PresetCandidates>* cached,
                         const std::string& deviceName, int* score) {
    const MatchTokens device = matchTokens(deviceName);
    const PresetInfo* best = nullptr;
    int bestScore = 0;
    if (!device.tokens.empty()) {
        for (size_t i = 0; i < list.size(); ++i) {
            const PresetInfo& p = list[i];
            if (p.noAutoMatch) continue;
            const int s = cached ? scorePreset(device, (*cached)[i]) : scorePreset(device, presetCandidates(p));
            if (s > bestScore) {
                bestScore = s;
                best = &p;
            }
        }
    }
    if (!best || bestScore < kPresetMatchThreshold) {
        if (score) *score = 0;
        return {};
    }
    if (score) *score = bestScore;
    return best->fileName;
}

bool endsWith(const std::string& s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

PresetInfo readPresetInfo(const std::string& fileName, const std::string& text) {
    PresetInfo info;
    info.fileName = fileName;
    // Only the <info> block is parsed: the rest of a mapping may be large and is not needed here.
    const size_t open = text.find("<info>");
    const size_t close = text.find("</info>");
    if (open != std::string::npos && close != std::string::npos && open < close) {
        XmlNode node;
        if (parseXml(std::string_view(text).substr(open, close + 7 - open), node)) {
            info.name = node.childText("name");
            info.author = node.childText("author");
            info.description = node.childText("description");
        }
    }
    if (info.name.empty()) info.name = fileName.substr(0, fileName.size() - kMappingSuffix.size());
    const std::string lower = toLowerCopy(fileName);
    for (std::string_view word : kNoAutoMatch)
        if (lower.find(word) != std::string::npos) info.noAutoMatch = true;
    return info;
}

} // namespace

std::vector<std::string> nameTokens(std::string name) {
    name = toLowerCopy(std::move(name));
    for (std::string_view word : {std::string_view("midiin"), std::string_view("midiout")}) {
        for (size_t at = name.find(word); at != std::string::npos; at = name.find(word)) {
            size_t end = at + word.size();
            while (end < name.size() && isDigit(name[end])) ++end;
            name.erase(at, end - at);
        }
    }
    // "2- DDJ-400": the system's numbering of a second device of the same model.
    size_t i = 0;
    while (i < name.size() && (name[i] == ' ' || (name[i] >= '\t' && name[i] <= '\r'))) ++i;
    size_t digits = i;
    while (digits < name.size() && isDigit(name[digits])) ++digits;
    if (digits > i && digits < name.size() && name[digits] == '-') name.erase(0, digits + 1);

    std::vector<std::string> tokens;
    for (size_t p = 0; p < name.size();) {
        if (!isAlnum(name[p])) {
            ++p;
            continue;
        }
        size_t e = p;
        while (e < name.size() && isAlnum(name[e])) ++e;
        std::string t = name.substr(p, e - p);
        if (t == "mkii") t = "mk2";
        else if (t == "mkiii") t = "mk3";
        else if (t == "ii") t = "2";
        tokens.push_back(std::move(t));
        p = e;
    }
    for (size_t k = 1; k < tokens.size(); ++k) {
        if (tokens[k - 1] == "mk" && isDigit(tokens[k][0])) {
            tokens[k - 1] += tokens[k];
            tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(k));
            --k;
        }
    }
    return tokens;
}

std::string joinStrings(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& p : parts) out += p;
    return out;
}

bool lessNoCase(const PresetInfo& a, const PresetInfo& b) { return toLowerCopy(a.name) < toLowerCopy(b.name); }

int scorePresetMatch(const std::string& deviceName, const PresetInfo& preset) {
    return scorePreset(matchTokens(deviceName), presetCandidates(preset));
}

std::string findPresetForDevice(const std::vector<PresetInfo>& list, const std::string& deviceName, int* score) {
    return choosePreset(list, nullptr, deviceName, score);
}

std::vector<PresetInfo> buildPresetList() {
    std::vector<PresetInfo> list;
    for (const std::string& fileName : presetFileNames()) {
        if (fileName.size() <= 8 || !endsWith(fileName, kMappingSuffix)) continue;
        std::string text;
        if (!readPresetFile(fileName, text)) continue;
        list.push_back(readPresetInfo(fileName, text));
    }
    std::sort(list.begin(), list.end(), [](const PresetInfo& a, const PresetInfo& b) {
        if (lessNoCase(a, b)) return true;
        if (lessNoCase(b, a)) return false;
        return a.fileName < b.fileName;
    });
    return list;
}

namespace {

// The list and, built with it, every entry's candidate tokens: the list never changes, so the
// tokens need not be recomputed on every automatic choice.
struct BuiltList {
    std::vector<PresetInfo> list;
    std::vector<PresetCandidates> candidates;
    bool built = false;
};

BuiltList& builtList() {
    static BuiltList b;
    std::lock_guard<std::mutex> lock(presetListMutex);
    if (!b.built) {
        b.built = true;
        b.list = buildPresetList();
        b.candidates.reserve(b.list.size());
        for (const PresetInfo& p : b.list) b.candidates.push_back(presetCandidates(p));
    }
    return b;
}

} // namespace

const std::vector<PresetInfo>& presetList() { return builtList().list; }

std::string findPresetForDevice(const std::string& deviceName, int* score) {
    const BuiltList& b = builtList();
    return choosePreset(b.list, &b.candidates, deviceName, score);
}

} // namespace zol
