#include "app/data_dir.h"

#include "app/paths.h"
#include "app/text.h"

namespace zol {

std::wstring knownFolderPath(KnownFolder folder, const std::wstring& sub) {
    std::wstring base = utf8ToWide(platform::knownFolder(folder, true));
    if (base.empty()) base = L".";
    const std::wstring path = joinPath(base, sub);
    platform::makeFolders(wideToUtf8(path));
    return path;
}

std::string unwritableDataDirMessage() {
    const std::wstring dir = dataDir();
    if (platform::folderWritable(wideToUtf8(dir))) return {};
    return "No se puede escribir en la carpeta de datos «" + wideToUtf8(dir) + "»: los cambios no se guardarán.";
}

std::wstring dataDir() {
    // The 259-character limit keeps the classic path buffer of the crash report meaningful.
    constexpr size_t kMaxChars = 259;
    if (const auto value = platform::environmentValue("ZOL_DATA_DIR")) {
        const std::wstring dir = utf8ToWide(*value);
        if (!dir.empty() && dir.size() <= kMaxChars) {
            platform::makeFolders(*value);
            return dir;
        }
    }
    return knownFolderPath(KnownFolder::RoamingAppData, L"TaveloDJ");
}

std::wstring defaultRecordingsDir() {
    return knownFolderPath(KnownFolder::Music, L"DJ Brumo Quintes - Grabaciones");
}

} // namespace zol
