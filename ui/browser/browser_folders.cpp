// The library browser's folder operations on the App. Interface thread.
#include "app/app.h"

namespace zol {

void App::addFavoriteFolder(const std::wstring& folder) {
    if (folder.empty()) return;
    library.addFolder(folder);
    trackListDirty = true;
    analysisPending = true;
}

} // namespace zol
