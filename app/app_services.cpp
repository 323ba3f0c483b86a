// The status line and the small App services several subsystems share.
#include "app/app.h"

#include "app/text.h"
#include "platform/known_folders.h"
#include "platform/utf8.h"
#include "ui/windows/dialogs.h"

#include <cstdio>
#include <mutex>

namespace zol {

namespace {

// ZOL_STATUS_LOG=1: every status message also goes to the standard error stream, one line each
// ("estado: " or "estado-aviso: " and the text), so that a run driven from outside can follow it.
bool statusToStderr() {
    static const bool on = [] {
        const auto v = platform::environmentValue("ZOL_STATUS_LOG");
        return v && !v->empty() && *v != "0";
    }();
    return on;
}

} // namespace

void App::setStatus(const std::string& shown, bool warning) {
    if (shown.empty()) return;
    // The last guard: a message built with a path's raw bytes still reaches the screen as UTF-8.
    const std::string text = platform::cleanUtf8(shown);
    if (statusToStderr()) {
        std::fprintf(stderr, "%s%s\n", warning ? "estado-aviso: " : "estado: ", text.c_str());
        std::fflush(stderr);
    }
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
