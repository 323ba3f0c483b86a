#include "mixlab/mix_ideas.h"

#include "platform/utf8.h"
#include "app/data_dir.h"
#include "app/text.h"
#include "platform/file_io.h"

#include "platform/json_read.h"

#include <cmath>
#include <limits>

namespace zol {

using nlohmann::json;

namespace {

// A key with a value of the wrong kind ends the load; an absent key keeps the default.
bool readText(const json& o, const char* key, std::string& out) {
    auto it = o.find(key);
    if (it == o.end()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

bool readNumber(const json& o, const char* key, double& out) {
    auto it = o.find(key);
    if (it == o.end()) return true;
    if (!it->is_number()) return false;
    out = it->get<double>();
    return true;
}

// Any JSON number; a fraction is dropped. Values beyond the 32-bit range are held at its ends.
bool readInteger(const json& o, const char* key, int32_t& out) {
    auto it = o.find(key);
    if (it == o.end()) return true;
    if (!it->is_number()) return false;
    if (it->is_number_integer()) {
        const int64_t v = it->is_number_unsigned() ? int64_t(std::min<uint64_t>(it->get<uint64_t>(), INT64_MAX))
                                                   : it->get<int64_t>();
        out = int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    } else {
        const double v = std::trunc(it->get<double>());
        out = int32_t(std::clamp(v, double(INT32_MIN), double(INT32_MAX)));
    }
    return true;
}

bool readIdea(const json& o, MixIdea& idea) {
    std::string pathA, pathB;
    if (!readText(o, "pathA", pathA) || !readText(o, "pathB", pathB) || !readText(o, "titleA", idea.titleA) ||
        !readText(o, "titleB", idea.titleB) || !readText(o, "note", idea.note) ||
        !readNumber(o, "exitSec", idea.exitSec) || !readNumber(o, "entrySec", idea.entrySec) ||
        !readInteger(o, "beats", idea.beats) || !readInteger(o, "rating", idea.rating) ||
        !readInteger(o, "score", idea.score))
        return false;
    idea.pathA = platform::pathFromJsonText(pathA);
    idea.pathB = platform::pathFromJsonText(pathB);
    return true;
}

} // namespace

std::wstring mixIdeasPath() { return dataDir() + L"/ideas-mixlab.json"; }

bool parseMixIdeas(const std::string& text, std::vector<MixIdea>& into) {
    const json root = platform::parseJson(text);
    if (root.is_discarded() || !root.is_object()) return false;
    // Read in place: the list is never copied.
    const auto member = root.find("ideas");
    std::vector<const json*> elements;
    if (member != root.end()) {
        const json& list = *member;
        if (list.is_array() || list.is_object()) {
            for (const json& e : list) elements.push_back(&e);
        } else if (!list.is_null()) {
            elements.push_back(&list);  // a single value stands for a list of one
        }
    }
    for (const json* e : elements) {
        if (!e->is_object()) return false;
        MixIdea idea;
        if (!readIdea(*e, idea)) return false;
        if (!idea.pathA.empty() && !idea.pathB.empty()) into.push_back(std::move(idea));
    }
    return true;
}

void loadMixIdeas() {
    if (mixLab.ideasLoaded) return;
    mixLab.ideasLoaded = true;  // set first: a missing or damaged file is not tried again
    std::string text;
    if (!readDataFile(mixIdeasPath(), text, kMixIdeasFileLimit)) {
        // A file that is there but cannot be read is still the user's: kept beside at the first save.
        mixLab.ideasFileDamaged = platform::fileExists(mixIdeasPath());
        return;
    }
    mixLab.ideasFileDamaged = !parseMixIdeas(text, mixLab.ideas);
}

std::string mixIdeasJson(const std::vector<MixIdea>& ideas) {
    json list = json::array();
    for (const MixIdea& i : ideas) {
        json o = json::object();
        o["pathA"] = platform::pathToJsonText(i.pathA);
        o["pathB"] = platform::pathToJsonText(i.pathB);
        o["titleA"] = i.titleA;
        o["titleB"] = i.titleB;
        o["note"] = i.note;
        o["exitSec"] = double(i.exitSec);
        o["entrySec"] = double(i.entrySec);
        o["beats"] = i.beats;
        o["rating"] = i.rating;
        o["score"] = i.score;
        list.push_back(std::move(o));
    }
    json root = json::object();
    root["ideas"] = std::move(list);
    return root.dump(1, ' ', false, json::error_handler_t::replace);
}

void saveMixIdeas() {
    const std::wstring path = mixIdeasPath();
    if (mixLab.ideasFileDamaged) {
        // The first save replaces a file this run could not read whole: keep it beside.
        if (platform::isRegularFile(path) && !platform::keepCopyBeside(path, L".bak")) return;
        mixLab.ideasFileDamaged = false;
    }
    platform::writeFileAtomically(path, mixIdeasJson(mixLab.ideas));
}

} // namespace zol
