// The library browser's folder operations on the App: adding a favourite folder, and the
// relocation and clean-up that every entry of the browser runs. Interface thread.
#include "ui/browser/browser_folders.h"

#include "app/app.h"
#include "app/paths.h"
#include "app/text.h"
#include "ui/windows/dialogs.h"
#include "ui/windows/file_helpers.h"

#include <mutex>

namespace zol {

// Every entry that adds a root folder (the tree's buttons and menus, the track table's menus, a
// dropped folder, --add-folder) comes here: the folder joins the library, the tree is rebuilt
// and the analysis of its new tracks starts once the scan ends.
bool App::addFavoriteFolder(const std::wstring& folder) {
    if (folder.empty()) return false;
    const std::string refused = library.addFolder(folder);
    if (!refused.empty()) {
        setStatus(refused, true);
        return false;
    }
    trackListDirty = true;
    analysisPending = true;
    return true;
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
        bool unreadable = false;
        {
            std::lock_guard<std::recursive_mutex> lock(library.mutex);
            if (library.scanning) return;
            std::swap(followed, library.lastScanCounts.relocated);
            std::swap(unreadable, library.lastScanCounts.unreadable);
        }
        if (unreadable) {
            setStatus("Hay carpetas de la colección que no se pueden leer ahora (permisos): sus pistas se "
                      "conservan tal cual.",
                      true);
            return;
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
    if (found.unmatchedPaths.empty()) {
        setStatus(relocated + "; ninguna pista por quitar.", false);
        return;
    }
    const int32_t removed = askAndRemoveMissing(relocated, found.unmatchedPaths);
    if (removed >= 0)
        setStatus(relocated + "; quitadas " + std::to_string(removed) + " pistas no encontradas.", false);
}

namespace {

constexpr size_t kNamesInQuestion = 12;
constexpr size_t kNamesInStatus = 3;

// The file names of `paths`, `most` at most, then how many more: "a.mp3, b.mp3 y 2 más".
std::string namesOf(const std::vector<std::wstring>& paths, size_t most, const char* separator) {
    std::string out;
    for (size_t i = 0; i < paths.size() && i < most; ++i) {
        if (i > 0) out += separator;
        out += wideToUtf8(fileNameOf(paths[i]));
    }
    if (paths.size() > most) out += " y " + std::to_string(paths.size() - most) + " más";
    return out;
}

} // namespace

int32_t App::askAndRemoveMissing(const std::string& lead, const std::vector<std::wstring>& paths) {
    if (paths.empty()) return 0;
    const std::string count = std::to_string(paths.size());
    const std::string head = lead.empty() ? std::string() : lead + ". ";
    // Every removal is asked with the names it would remove; a "No" removes nothing, and the
    // next press asks again.
    const bool drop = askYesNo(utf8ToWide(head + count + " pistas no se encuentran en ningún sitio:\n\n" +
                                          namesOf(paths, kNamesInQuestion, "\n") +
                                          "\n\n¿Quitarlas de la colección? Se pierden sus cues, BPM, tonalidad y "
                                          "valoración."),
                               L"Relocalizar");
    if (!drop) {
        setStatus(head + count + " pistas no se encuentran (" + namesOf(paths, kNamesInStatus, ", ") +
                      "): pulsa otra vez «Relocalizar» para quitarlas de la colección.",
                  true);
        return -1;
    }
    const int32_t removed = library.removeMissing(paths);
    library.saveInBackground();
    ++nodeSerial;
    trackListDirty = true;
    return removed;
}

int32_t App::cleanMissingTracks() {
    // What is missing for sure, relocated files followed first; then the question names them.
    ReconcileCounts now;
    library.reconcileKeeping(false, library.awayRoots(), &now);
    library.saveInBackground();
    ++nodeSerial;
    return askAndRemoveMissing("", now.unmatchedPaths);
}

} // namespace zol
