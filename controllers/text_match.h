// Plain text tests on group and key names, shared by the control namespace and the host's
// readers and writers.
#pragma once

#include <string_view>

namespace zol {

inline bool startsWith(std::string_view s, std::string_view p) { return s.starts_with(p); }
inline bool endsWith(std::string_view s, std::string_view p) { return s.ends_with(p); }
inline bool contains(std::string_view s, std::string_view p) { return s.find(p) != std::string_view::npos; }

} // namespace zol
