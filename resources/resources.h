// Resources embedded into the program at build time (fonts, the controller preset collection).
// Read-only data that lives for the whole process; any thread may look it up.
#pragma once

#include <cstddef>
#include <string_view>

namespace zol {

struct ResourceData {
    const unsigned char* data = nullptr;
    size_t size = 0;
    bool empty() const { return data == nullptr || size == 0; }
};

// "FONT_TEXT", "FONT_HEAD", "FONT_BOLD" (the interface faces), "FONT_SYMBOLS" (merged in for the
// symbols the text faces lack) and "FONT_MONO". An unknown or missing resource comes back empty.
ResourceData findResource(std::string_view name);

// Controller preset collection: blob 2999 is its index, the files follow from 3000 (see
// controllers/preset_files.h). An unknown id gives a null pointer; an empty file of the collection
// gives a valid pointer with size 0.
constexpr int kPresetIndexResourceId = 2999;
ResourceData findResourceById(int id);

} // namespace zol
