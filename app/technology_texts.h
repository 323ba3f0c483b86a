// User-visible texts that name the graphics or audio technology the program runs on. They are
// kept here, together, so that they always name what this build really uses.
#pragma once

namespace zol {

// Shown (and the program ends with exit code 1) when no window or OpenGL context can be made.
inline constexpr const char* kTextGraphicsStartFailed = "No se pudo iniciar OpenGL.";

} // namespace zol
