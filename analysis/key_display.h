// Key texts in the user's chosen notation (the setting "keyNotation"). UI thread only: they read
// the App's settings. The notation-independent tables and the parser are in key_notation.h.
#pragma once

#include <cstdint>
#include <string>

namespace zol {

class App;

// The compact form shown beside a tempo: Camelot, or the two-digit or Open Key code.
std::string keyName(const App& app, int32_t key);
// The long form of panels and tooltips ("8A · La menor" by default).
std::string keyNameLong(const App& app, int32_t key);
// The short Spanish form ("La m"), or the standard / Spanish name; empty for no key.
std::string keyNameShort(const App& app, int32_t key);

} // namespace zol
