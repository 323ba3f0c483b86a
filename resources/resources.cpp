/*
 * Answers a lookup by name with the bytes between a pair of external symbols, by walking a
 * constant table that two macros tie to those symbols.
 */
#include "resources/resources.h"

#define ZOL_DECLARE_RESOURCE(name)                  \
    extern "C" const unsigned char zol_res_##name[]; \
    extern "C" const unsigned char zol_res_##name##_end[];

ZOL_DECLARE_RESOURCE(FONT_TEXT)
ZOL_DECLARE_RESOURCE(FONT_HEAD)
ZOL_DECLARE_RESOURCE(FONT_BOLD)
ZOL_DECLARE_RESOURCE(FONT_SYMBOLS)
ZOL_DECLARE_RESOURCE(FONT_MONO)

namespace zol {

namespace {

struct Entry {
    std::string_view name;
    const unsigned char* begin;
    const unsigned char* end;
};

// One token gives both the lookup key and the symbol names, so a new resource needs its
// declaration above and an entry in the table.
#define ZOL_RESOURCE_ENTRY(name) Entry{#name, zol_res_##name, zol_res_##name##_end}

const Entry kEntries[] = {
    ZOL_RESOURCE_ENTRY(FONT_TEXT), ZOL_RESOURCE_ENTRY(FONT_HEAD), ZOL_RESOURCE_ENTRY(FONT_BOLD),
    ZOL_RESOURCE_ENTRY(FONT_SYMBOLS), ZOL_RESOURCE_ENTRY(FONT_MONO),
};

} // namespace

ResourceData findResource(std::string_view name) {
    for (const Entry& e : kEntries) {
        if (e.name == name) {
            const auto size = static_cast<size_t>(e.end - e.begin);
            // Equal begin and end symbols mean nothing was embedded.
            if (size == 0) return {};
            return {e.begin, size};
        }
    }
    return {};
}

} // namespace zol
