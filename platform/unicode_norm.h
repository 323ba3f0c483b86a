// Canonical decomposition (normalisation form D) through utf8proc. Any thread may call it.
#pragma once

#include <string>

namespace zol::platform {

// Decomposes well-formed UTF-8 text canonically. Returns false (and leaves out untouched) when
// the library refuses the text.
bool decomposeCanonical(const std::string& utf8, std::string& out);

} // namespace zol::platform
