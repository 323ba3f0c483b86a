#include "vdj/vdj_folder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/text.h"
#include "platform/regular_file.h"
#include "platform/utf8.h"
#include "vdj/vdj_reader.h"

namespace zol {

namespace {

constexpr char kRoot[] = "<VirtualFolder";
constexpr char kSong[] = "<song";
const char* kCannotOpen = "No se puede abrir ";
const char* kBadSize = "El archivo está vacío o es demasiado grande.";
const char* kNotList = "No parece una lista de VirtualDJ.";

bool endsName(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '/' || c == '>'; }

struct Entry {
    long idx = 0;
    size_t order = 0;
    std::wstring path;
};

}  // namespace

bool parseVdjFolderBytes(std::string_view bytes, const std::optional<std::wstring>& drivePrefix, VdjFolderList& list,
                         std::string& error) {
    list = VdjFolderList{};
    const char* data = bytes.data();
    const char* end = data + bytes.size();
    const char* root = static_cast<const char*>(memmem(data, bytes.size(), kRoot, sizeof kRoot - 1));
    if (root == nullptr || root + sizeof kRoot - 1 >= end || !endsName(root[sizeof kRoot - 1])) {
        error = kNotList;
        return false;
    }
    std::vector<Entry> entries;
    bool allIndexed = true;
    VdjXmlTag tag;
    for (const char* p = root;;) {
        const char* open = static_cast<const char*>(memmem(p, size_t(end - p), kSong, sizeof kSong - 1));
        if (open == nullptr) break;
        const char* after = open + sizeof kSong - 1;
        if (after >= end || !endsName(*after)) {
            p = after;
            continue;
        }
        const char* gt = static_cast<const char*>(std::memchr(after, '>', size_t(end - after)));
        if (gt == nullptr) break;
        parseVdjTag(after, gt, tag);
        p = gt + 1;
        const auto path = tag.attr("path");
        if (!path || path->empty()) continue;
        if (vdjIsNonFileEntry(*path)) {
            ++list.notFiles;
            continue;
        }
        std::optional<std::wstring> songPath = vdjSongPath(*path, drivePrefix);
        if (!songPath) {
            ++list.outside;
            continue;
        }
        Entry e;
        e.order = entries.size();
        e.path = std::move(*songPath);
        const auto idx = tag.attr("idx");
        char* stop = nullptr;
        const std::string idxText = idx ? std::string(*idx) : std::string();
        e.idx = idx ? std::strtol(idxText.c_str(), &stop, 10) : 0;
        if (!idx || stop == idxText.c_str()) allIndexed = false;
        entries.push_back(std::move(e));
    }
    // The list's order is its "idx" when every entry has one, else the order of the file.
    if (allIndexed)
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.idx < b.idx; });
    list.paths.reserve(entries.size());
    for (Entry& e : entries) list.paths.push_back(std::move(e.path));
    return true;
}

bool parseVdjFolder(const std::wstring& file, VdjFolderList& list, std::string& error) {
    list = VdjFolderList{};
    FILE* f = platform::openRegularFile(platform::utf32ToUtf8(file));
    if (f == nullptr) {
        error = kCannotOpen + platform::displayUtf8(file);
        return false;
    }
    int64_t size = -1;
    if (fseeko(f, 0, SEEK_END) == 0) size = int64_t(ftello(f));
    if (size <= 0 || uint64_t(size) > kVdjMaxFolderBytes || fseeko(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        error = kBadSize;
        return false;
    }
    std::string bytes(size_t(size), '\0');
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    return parseVdjFolderBytes(bytes, vdjPrefixOf(file), list, error);
}

}  // namespace zol
