// File helpers of the interface: the folder-exists test, a folder's visible sub-folders for
// the browser's tree, and the rule that turns any text into a safe file or folder name.
// They report no errors: a failure gives false or an empty list. UI thread (no state; any thread
// may call them).
#pragma once

#include <string>
#include <vector>

namespace zol {

// True only for an existing folder (a file, a missing path and an empty path give false).
bool pathExists(const std::wstring& path);

// Full paths of the folder's visible sub-folders (no hidden ".name" folders, none beginning with
// '$', no "lost+found"), sorted by name without regard to ASCII letter case.
std::vector<std::wstring> listDirectory(const std::wstring& folder);

// A name usable as one file or folder name: control characters and < > : " / \ | ? * become '_',
// at most 100 characters (and 200 bytes of UTF-8), no trailing dots or blanks, "Sin título" when
// nothing is left, and a '_' in front of the names that FAT and Windows reserve (CON, COM1...).
std::wstring sanitizeFileName(std::wstring name);

}  // namespace zol
