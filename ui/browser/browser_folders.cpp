// The library browser's folder operations on the App: adding a favourite folder, and the
// relocation and clean-up that every entry of the browser runs. Interface thread.
#include "ui/browser/browser_folders.h"

#include "app/app.h"
#include "app/text.h"
#include "ui/windows/dialogs.h"
#include "ui/windows/file_helpers.h"

#include <mutex>

namespace zol {

// Every entry that adds a root folder (the tree's buttons and menus, the track table's menus, a
// dropped folder, --add-folder) comes here: the folder joins the library, the tree is rebuilt
// and the analysis of its new tracks starts once the scan ends.
void App::addFavoriteFolder(const std::wstring& folder) {
    if (folder.empty()) return;
    library.addFolder(folder);
    trackListDirty = true;
    analysisPending = true;
}

int32_t App::relocateLibrary() {
    // Without purging: a moved file the scan has not reached yet, or a whole drive that is
    // unplugged, must keep its cues, grid, key and rating. The scan's end relocates what it
    // found; what then matches no file is dropped only once the user says so.
    // A relocation that is still running takes a second click as the same request.
    if (relocation->scan >= 0) return 0;
    ReconcileCounts now;
    library.reconcileKeeping(false, {}, &now);
    library.saveInBackground();
    relocation->scan = library.scansFinished.load();
    relocation->beforeScan = now.relocated;
    // A scan that runs already ends with the same reconcile: its end answers this request.
    library.scanMusicFolders(false);
    ++nodeSerial;
    return now.relocated;
}

void App::finishRelocation() {
    if (relocation->scan < 0) {
        // Any other scan (the one at start-up, a rescan) that followed files to a new name or
        // place says so once.
        int32_t followed = 0;
        {
            std::lock_guard<std::recursive_mutex> lock(library.mutex);
            if (library.scanning) return;
            std::swap(followed, library.lastScanCounts.relocated);
        }
        if (followed > 0) {
            ++nodeSerial;
            trackListDirty = true;
            setStatus("Relocalizadas " + std::to_string(followed) + " pistas movidas o renombradas, con sus cues, "
                                                                    "rejilla y valoración.",
                      false);
        }
        return;
    }
    if (library.scansFinished.load() == relocation->scan) return;
    relocation->scan = -1;
    ReconcileCounts found;
    {
        std::lock_guard<std::recursive_mutex> lock(library.mutex);
        found = library.lastScanCounts;
        library.lastScanCounts.relocated = 0;
    }
    const std::string relocated =
        "Relocalizadas " + std::to_string(relocation->beforeScan + found.relocated) + " pistas movidas";
    relocation->beforeScan = 0;
    ++nodeSerial;
    trackListDirty = true;
    if (found.unmatched == 0) {
        relocation->dropWarned = -1;
        setStatus(relocated + "; ninguna pista por quitar.", false);
        return;
    }
    const std::string count = std::to_string(found.unmatched);
    const bool drop =
        relocation->dropWarned == found.unmatched ||
        askYesNo(utf8ToWide(relocated + ". " + count +
                            " pistas no se encuentran en ningún sitio. ¿Quitarlas de la colección? Se pierden sus "
                            "cues, BPM, tonalidad y valoración."),
                 L"Relocalizar");
    if (!drop) {
        relocation->dropWarned = found.unmatched;
        setStatus(relocated + ". " + count +
                      " pistas no se encuentran: pulsa otra vez «Relocalizar» para quitarlas de la colección.",
                  true);
        return;
    }
    relocation->dropWarned = -1;
    const int32_t removed = cleanMissingTracks();
    setStatus(relocated + "; quitadas " + std::to_string(removed) + " pistas no encontradas.", false);
}

int32_t App::cleanMissingTracks() {
    const int32_t dropped = library.reconcileKeeping(true, library.awayRoots());
    library.saveInBackground();
    ++nodeSerial;
    return dropped;
}

} // namespace zol
