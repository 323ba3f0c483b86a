// The Spanish words for what the system reports as an error number, so that no English text of
// the system ends up inside a message the user reads. Stateless; any thread.
#pragma once

#include <string>
#include <system_error>

namespace zol::platform {

// A short Spanish phrase for `errnoValue` ("no existe", "disco lleno" ...); "error del sistema N"
// for a number the program is not expected to meet.
std::string errorText(int errnoValue);

// The same for an error code of the generic or system category (as std::filesystem gives them).
std::string errorText(const std::error_code& code);

} // namespace zol::platform
