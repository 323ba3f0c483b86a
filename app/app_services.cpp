// The status line and the small App services several subsystems share.
#include "app/app.h"

#include "app/text.h"
#include "ui/dialogs.h"

#include <mutex>

namespace zol {

void App::setStatus(const std::string& text, bool warning) {
    if (text.empty()) return;
    status.text = text;
    status.time = now;
    status.warning = warning;
    if (autotest.running) autotest.lines.push_back(autotestStatusLine(text, warning));
}

bool App::confirmQuitWhileRecording() {
    if (!recorder.running()) return true;
    if (!askYesNo(utf8ToWide("Se está grabando la mezcla. ¿Detener la grabación y salir?"),
                  utf8ToWide("DJ Brumo Quintes")))
        return false;
    stopRecording();
    return true;
}

std::wstring App::selectedTrackPath() const { return selectedPath; }

int App::playlistIndex(const std::string& name) {
    {
        std::lock_guard<std::recursive_mutex> lock(library.mutex);
        for (size_t i = 0; i < library.playlists.size(); ++i)
            if (library.playlists[i].name == name) return static_cast<int>(i);
    }
    return library.createPlaylist(name);
}

} // namespace zol
