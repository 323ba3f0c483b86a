// Writing deck controls.
#include "controllers/controller_host.h"

#include "app/app.h"

namespace zol {

bool ControllerHost::setValue(std::string_view, std::string_view, double) { return false; }
void ControllerHost::setPlaying(int, bool) {}
void ControllerHost::seekSeconds(int, double) {}
void ControllerHost::applyBpm(int, double) {}
void ControllerHost::updateRamps(double) {}

} // namespace zol
