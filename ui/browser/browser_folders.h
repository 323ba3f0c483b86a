// The library relocation's state between frames (browser_folders.cpp): the scan a relocation
// waits for and what it followed before that scan. Owned by the App (App::relocation); UI
// thread only.
#pragma once

#include <cstdint>

namespace zol {

struct LibraryRelocation {
    int32_t scan = -1;           // Library::scansFinished when a relocation began; -1 none
    int32_t beforeScan = 0;      // records the relocation followed before its scan
};

}  // namespace zol
