// Assigning and removing a track's own cover image; shared by the track menu and the details
// panel. UI thread for the App operations.
#include "ui/browser/cover_assign.h"

#include "app/app.h"
#include "library/cover_art.h"
#include "platform/error_text.h"
#include "platform/utf8.h"
#include "ui/covers/cover_cache.h"

#include <filesystem>

namespace zol {

namespace fs = std::filesystem;

std::error_code copyCoverImage(const std::wstring& image, const std::wstring& target) {
    const fs::path source(platform::utf32ToUtf8(image));
    const fs::path destination(platform::utf32ToUtf8(target));
    std::error_code ec;
    // Only a regular file has a size here, so a folder or a pipe is refused before it is opened.
    const uintmax_t size = fs::file_size(source, ec);
    if (ec) return ec;
    if (size > kMaxCoverImageBytes) return std::make_error_code(std::errc::file_too_large);
    if (destination.has_parent_path()) {
        fs::create_directories(destination.parent_path(), ec);
        if (ec) return ec;
    }
    fs::path temporary = destination;
    temporary += ".tmp";
    std::error_code ignored;
    if (!fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, ec) || ec) {
        fs::remove(temporary, ignored);
        return ec ? ec : std::make_error_code(std::errc::io_error);
    }
    fs::rename(temporary, destination, ec);
    if (ec) fs::remove(temporary, ignored);
    return ec;
}

std::error_code removeCoverFile(const std::wstring& target) {
    std::error_code ec;
    fs::remove(fs::path(platform::utf32ToUtf8(target)), ec);
    return ec;
}

bool App::assignCoverImage(const std::wstring& track, const std::wstring& image) {
    const std::error_code ec = copyCoverImage(image, coverCachePath(track));
    if (ec) {
        setStatus("No se pudo asignar la carátula: " + platform::errorText(ec), true);
        return false;
    }
    coverCache().forget(track);
    setStatus("Carátula asignada sin modificar el audio.", false);
    return true;
}

bool App::removeAssignedCover(const std::wstring& track) {
    if (removeCoverFile(coverCachePath(track))) {
        setStatus("No se pudo quitar la carátula asignada.", true);
        return false;
    }
    coverCache().forget(track);
    return true;
}

}  // namespace zol
