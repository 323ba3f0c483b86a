// The library browser's folder operations on the App: adding a favourite folder, and the
// relocation and clean-up that every entry of the browser runs. Interface thread.
#include "app/app.h"
#include "ui/file_helpers.h"

#include <mutex>

namespace zol {

void App::addFavoriteFolder(const std::wstring& folder) {
    if (folder.empty()) return;
    library.addFolder(folder);
    trackListDirty = true;
    analysisPending = true;
}

int32_t App::relocateLibrary() {
    // Without purging first: a moved file the scan has not reached yet, or a whole drive that
    // is unplugged, must keep its cues, grid, key and rating. The scan's end purges, keeping the
    // records under roots it could not reach.
    const int32_t adjusted = library.reconcile(false);
    library.save();
    library.scanMusicFolders(true);
    ++nodeSerial;
    return adjusted;
}

int32_t App::cleanMissingTracks() {
    std::vector<std::wstring> away;
    {
        std::lock_guard<std::recursive_mutex> lock(library.mutex);
        for (const std::wstring& root : library.roots)
            if (!pathExists(root)) away.push_back(root);
    }
    const int32_t dropped = library.reconcileKeeping(true, away);
    library.save();
    ++nodeSerial;
    return dropped;
}

} // namespace zol
