// The status line and the small App services several subsystems share.
#include "app/app.h"

namespace zol {

void App::setStatus(const std::string& text, bool warning) {
    if (text.empty()) return;
    status.text = text;
    status.time = now;
    status.warning = warning;
}

bool App::confirmQuitWhileRecording() {
    // Only a running recording makes closing ask first.
    return true;
}

std::wstring App::selectedTrackPath() const { return selectedPath; }

} // namespace zol
