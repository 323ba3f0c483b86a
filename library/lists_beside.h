// The playlists (.m3u, .m3u8) that stand in a folder beside music, read once for many files: a
// new record takes the extension line ("#EXTBRUMO:") of the first list in its folder, else in
// the folder above, that carries one for it. A scan or an add keeps one of these for its whole
// run, so a folder of thousands of files is listed and its lists read once, not once per file.
#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "library/m3u.h"

namespace zol {

// Every entry of the list at `listPath` that follows an extension line, as (its path resolved
// against `listFolder`, the extension's data), in the list's order.
std::vector<std::pair<std::wstring, M3uExtras>> listEntriesWithExtras(const std::wstring& listPath,
                                                                      const std::wstring& listFolder);

class ListsBeside {
public:
    // The extension data the lists of `folder` give `path` (the first list in the folder's order
    // that names it with one, its first such entry); nullptr when none does.
    const M3uExtras* inFolder(const std::wstring& folder, const std::wstring& path);

private:
    std::unordered_map<std::wstring, std::unordered_map<std::wstring, M3uExtras>> folders;
};

}  // namespace zol
