#include "library/lists_beside.h"

#include "library/file_access.h"
#include "platform/utf8.h"

namespace zol {

std::vector<std::pair<std::wstring, M3uExtras>> listEntriesWithExtras(const std::wstring& listPath,
                                                                      const std::wstring& listFolder) {
    std::vector<std::pair<std::wstring, M3uExtras>> out;
    FILE* f = openForReading(listPath);
    if (!f) return out;
    std::string bytes;
    char buf[65536];
    size_t n;
    // Lists beside music are small; a huge file named .m3u is not one of them.
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && bytes.size() < (size_t(8) << 20)) bytes.append(buf, n);
    std::fclose(f);
    M3uExtras pending;
    for (const std::string& line : m3uLines(bytes)) {
        M3uExtras x;
        if (parseM3uExtrasLine(line, x)) {
            pending = std::move(x);
            continue;
        }
        if (line[0] == '#') continue;
        // A list line names a file: its bytes are kept as the name's own.
        if (pending.valid) out.emplace_back(resolveListPath(platform::pathFromNative(line), listFolder), std::move(pending));
        pending = M3uExtras{};
    }
    return out;
}

const M3uExtras* ListsBeside::inFolder(const std::wstring& folder, const std::wstring& path) {
    auto it = folders.find(folder);
    if (it == folders.end()) {
        std::unordered_map<std::wstring, M3uExtras> byPath;
        for (const DirEntry& e : listFolder(folder)) {
            if (!e.isFile) continue;
            const std::wstring ext = lowerExtension(e.name);
            if (ext != L".m3u8" && ext != L".m3u") continue;
            // The first list that names a file decides for it.
            for (auto& [entry, extras] : listEntriesWithExtras(e.path, folder)) byPath.try_emplace(entry, std::move(extras));
        }
        it = folders.emplace(folder, std::move(byPath)).first;
    }
    const auto found = it->second.find(path);
    return found == it->second.end() ? nullptr : &found->second;
}

}  // namespace zol
