// Cover image files for a track: a same-name image beside it, the best-named image of its
// folder (remembered per folder for 20 s) and VirtualDJ's cover caches (indexed, rebuilt after
// 300 s or when ZOL_VDJ_DIR changes). Cover worker threads only, never the UI thread; both
// memories have their own mutex and no lock is held while an image file is read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zol {

std::vector<uint8_t> findLocalCover(const std::wstring& trackPath, std::string* source);
std::vector<uint8_t> findVdjCover(const std::wstring& trackPath, std::string* source);

// Monotonic nanoseconds used by both memories; tests install their own clock (null restores
// the steady clock).
using CoverClock = int64_t (*)();
void setCoverClock(CoverClock clock);

// Score of an image's lower-cased stem and extension in the folder scan (0 = no name match).
int folderImageScore(const std::wstring& stemLower, const std::wstring& extLower);

} // namespace zol
