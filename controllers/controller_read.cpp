// Reading controls: the live value of every control that has an equivalent.
#include "controllers/controller_host.h"

#include "app/app.h"

namespace zol {

bool ControllerHost::getValue(std::string_view, std::string_view, double&) const { return false; }

} // namespace zol
