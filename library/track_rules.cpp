#include "library/track_rules.h"

#include <cmath>
#include <cstdlib>
#include <iterator>

#include "library/file_access.h"

namespace zol {

namespace {

// Folders whose contents are never music of the user. Paths are compared lower-cased (A-Z only)
// with '\' turned into '/', so lists written on another system match as well.
const wchar_t* const kAlwaysExcluded[] = {
    L"/tavelodj/stems/", L"/$recycle.bin/", L"/node_modules/", L"/.git/",
    L"/rea-backups/", L"/.venv/", L"/dj-brumo-quintes-",
};

// The system's temporary folders: only excluded while no explicit data folder is set (tests and
// portable installs keep their data, and their music, in a temporary folder).
const wchar_t* const kTempFragments[] = {L"/appdata/local/temp/"};
const wchar_t kTempRoot[] = L"/tmp/";

struct StyleRule {
    const char* keywords[3];
    bool allRequired;
    const char* style;
};

// Keyword rules in priority order; a few artists whose names say their style sit among them.
const StyleRule kStyleRules[] = {
    {{"hardgroove", nullptr, nullptr}, false, "Hardgroove / Techno"},
    {{"hard techno", "i hate models", nullptr}, false, "Hard Techno"},
    {{"peak time", nullptr, nullptr}, false, "Peak Time Techno"},
    {{"melodic techno", "afterlife", nullptr}, false, "Melodic Techno"},
    {{"minimal", "deep tech", nullptr}, false, "Minimal / Deep Tech"},
    {{"afro house", "black coffee", nullptr}, false, "Afro House"},
    {{"deep house", nullptr, nullptr}, false, "Deep House"},
    {{"progressive", nullptr, nullptr}, false, "Progressive House"},
    {{"tech house", nullptr, nullptr}, false, "Tech House"},
    {{"reggaeton", "dembow", nullptr}, false, "Reggaetón / Urbano"},
    {{"drum", "bass", nullptr}, true, "Drum & Bass"},
    {{"trance", nullptr, nullptr}, false, "Trance"},
};

// Every fragment above begins with '/': they are compared only where the path has one, in one
// pass over the path (this runs for every record at each load).
bool containsAny(const std::wstring& s, const wchar_t* const* list, size_t n) {
    for (size_t at = s.find(L'/'); at != std::wstring::npos; at = s.find(L'/', at + 1)) {
        for (size_t i = 0; i < n; ++i) {
            const wchar_t* f = list[i];
            size_t k = 0;
            while (f[k] && at + k < s.size() && s[at + k] == f[k]) ++k;
            if (!f[k]) return true;
        }
    }
    return false;
}

} // namespace

bool isExcludedPath(const std::wstring& path) {
    const char* data = std::getenv("ZOL_DATA_DIR");
    const bool dataDirSet = data && *data;
    std::wstring p = path;
    for (wchar_t& c : p) {
        if (c >= L'A' && c <= L'Z') c = wchar_t(c - L'A' + L'a');
        else if (c == L'\\') c = L'/';
    }
    if (containsAny(p, kAlwaysExcluded, std::size(kAlwaysExcluded))) return true;
    if (!dataDirSet) {
        if (containsAny(p, kTempFragments, std::size(kTempFragments))) return true;
        if (p.compare(0, std::size(kTempRoot) - 1, kTempRoot) == 0) return true;
    }
    return false;
}

std::string classifyStyle(const std::string& artist, const std::string& title,
                          const std::string& fileName, double bpm) {
    std::string text = foldForSearch(artist + " " + title + " " + fileName);
    for (const StyleRule& r : kStyleRules) {
        bool hit = r.allRequired;
        for (const char* k : r.keywords) {
            if (!k) continue;
            bool has = text.find(k) != std::string::npos;
            if (r.allRequired) hit = hit && has;
            else if (has) { hit = true; break; }
        }
        if (hit) return r.style;
    }
    if (!(bpm > 0) || !std::isfinite(bpm)) return "";
    if (bpm >= 158) return "Drum & Bass";
    if (bpm >= 140) return "Hard Techno";
    if (bpm >= 131.5) return "Peak Time Techno";
    if (bpm >= 122.5) return "Tech House";
    if (bpm >= 115) return "Deep House";
    if (bpm >= 85) return "Reggaetón / Urbano";
    return "";
}

bool genreSaysNothingForNewTrack(const std::string& g) {
    return g.empty() || g == "Electronic" || g == "Other" || g == "Unknown";
}
bool genreSaysNothingAfterLoad(const std::string& g) { return g.empty() || g == "Electronic" || g == "Other"; }
bool genreSaysNothingOnMerge(const std::string& g) { return g.empty() || g == "Electronic"; }

} // namespace zol
