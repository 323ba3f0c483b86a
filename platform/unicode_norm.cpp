#include "platform/unicode_norm.h"

#include <cstdlib>
#include <utf8proc.h>

namespace zol::platform {

bool decomposeCanonical(const std::string& utf8, std::string& out) {
    if (utf8.empty()) {
        out.clear();
        return true;
    }
    utf8proc_uint8_t* result = nullptr;
    const utf8proc_ssize_t n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(utf8.data()),
                                            static_cast<utf8proc_ssize_t>(utf8.size()), &result,
                                            static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_DECOMPOSE));
    if (n < 0 || result == nullptr) {
        std::free(result);
        return false;
    }
    out.assign(reinterpret_cast<const char*>(result), static_cast<size_t>(n));
    std::free(result);
    return true;
}

} // namespace zol::platform
