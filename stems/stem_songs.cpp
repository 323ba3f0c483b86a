#include "stems/stem_songs.h"

#include "app/text.h"
#include "library/file_access.h"
#include "platform/file_io.h"
#include "platform/utf8.h"
#include "stems/stem_separator.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include "platform/json_read.h"

namespace zol {

namespace {

using nlohmann::json;

// Components of a '/'-separated path without the empty and "." ones.
std::vector<std::wstring> components(const std::wstring& path) {
    std::vector<std::wstring> out;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(L'/', start);
        if (end == std::wstring::npos) end = path.size();
        std::wstring part = path.substr(start, end - start);
        if (!part.empty() && part != L".") out.push_back(std::move(part));
        start = end + 1;
    }
    return out;
}

} // namespace

std::string stemDisplayName(const std::string& name) {
    static const std::pair<const char*, const char*> names[] = {
        {"voz", "Voz"},           {"bateria", "Batería"}, {"bajo", "Bajo"},   {"guitarra", "Guitarra"},
        {"piano", "Piano"},       {"otros", "Otros"},     {"instrumental", "Instrumental"},
    };
    for (const auto& [key, shown] : names)
        if (name == key) return shown;
    return "Pista";
}

std::string stemJobId(const std::string& key) {
    uint64_t h = 0x14650fb0739d0383ull;
    for (unsigned char c : key) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, h);
    return text;
}

bool isInsideStemsDir(const std::wstring& folder, const std::wstring& stemsDir) {
    if (folder.empty() || stemsDir.empty() || folder[0] != L'/' || stemsDir[0] != L'/') return false;
    const std::vector<std::wstring> f = components(folder);
    const std::vector<std::wstring> s = components(stemsDir);
    for (const std::wstring& part : f)
        if (part == L"..") return false;
    for (const std::wstring& part : s)
        if (part == L"..") return false;
    if (f.size() != s.size() + 1) return false;
    return std::equal(s.begin(), s.end(), f.begin());
}

bool readStemSong(const std::wstring& folder, StemSong& out) {
    std::string bytes;
    // A few names and numbers: a longer file is not a song's description.
    if (!platform::readWholeFile(joinPath(folder, L"info.json"), bytes, nullptr, size_t(1) << 20)) return false;
    StemSong song;
    song.folder = folder;
    try {
        const json doc = platform::parseJson(bytes);
        if (!doc.is_object()) return false;
        if (auto it = doc.find("source"); it != doc.end())
            song.source = platform::pathFromJsonText(it->get<std::string>());
        if (auto it = doc.find("title"); it != doc.end()) song.title = it->get<std::string>();
        if (auto it = doc.find("model"); it != doc.end()) song.model = it->get<std::string>();
        if (auto it = doc.find("created"); it != doc.end()) {
            if (!it->is_number_integer()) return false;
            song.created = it->get<int64_t>();
        }
    } catch (const std::exception&) {
        return false;
    }
    for (const char* name : kStemNames)
        if (isExistingFile(joinPath(folder, utf8ToWide(name) + L".flac"))) song.stems.push_back(name);
    if (song.stems.empty()) return false;
    out = std::move(song);
    return true;
}

std::vector<StemSong> StemSeparator::listSongs() {
    std::vector<StemSong> songs;
    for (const DirEntry& entry : listFolder(stemsDir())) {
        if (!entry.isFolder) continue;
        StemSong song;
        if (readStemSong(entry.path, song)) songs.push_back(std::move(song));
    }
    std::stable_sort(songs.begin(), songs.end(),
                     [](const StemSong& a, const StemSong& b) { return a.created > b.created; });
    return songs;
}

void StemSeparator::removeSong(const StemSong& song) {
    if (!isInsideStemsDir(song.folder, stemsDir())) return;
    namespace fs = std::filesystem;
    const fs::path target(platform::utf32ToUtf8(song.folder));
    std::error_code ec;
    // remove_all never follows a link: a linked entry goes, its target stays.
    if (fs::is_symlink(fs::symlink_status(target, ec))) fs::remove(target, ec);
    else fs::remove_all(target, ec);
    changeCounter.fetch_add(1);
}

} // namespace zol
