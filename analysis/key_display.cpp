#include "analysis/key_display.h"

#include "analysis/key_notation.h"
#include "app/app.h"

namespace zol {

std::string keyName(const App& app, int32_t key) { return keyNameForNotation(app.settings.keyNotation, key); }

std::string keyNameLong(const App& app, int32_t key) { return keyNameLongForNotation(app.settings.keyNotation, key); }

std::string keyNameShort(const App& app, int32_t key) { return keyNameShortForNotation(app.settings.keyNotation, key); }

} // namespace zol
