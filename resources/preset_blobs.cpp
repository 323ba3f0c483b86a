#include "resources/resources.h"

#include <cstdint>

// Laid out by the generated embedded_presets.S: one base label, then per blob its offset from
// the base and its size, index blob first.
extern "C" const unsigned char zol_presets_base[];
extern "C" const uint32_t zol_presets_table[];
extern "C" const uint32_t zol_presets_count;

namespace zol {

ResourceData findResourceById(int id) {
    if (id < kPresetIndexResourceId) return {};
    const auto slot = static_cast<uint32_t>(id - kPresetIndexResourceId);
    if (slot >= zol_presets_count) return {};
    const uint32_t offset = zol_presets_table[2 * slot];
    const uint32_t size = zol_presets_table[2 * slot + 1];
    return {zol_presets_base + offset, size};
}

} // namespace zol
