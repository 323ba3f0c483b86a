// The interface script "api-mixxx.js": the JavaScript text every script controller evaluates
// before the mapping's own scripts. It builds the scripting objects Mixxx mappings expect
// (engine, midi, console, print, ColorMapper) over the host's natives in `__zol`. Constant data;
// any thread may read it.
#pragma once

namespace zol {

extern const char* const mixxxApiScript;

} // namespace zol
