// A cover image chosen by the user for one track: copied onto the track's cover-cache file
// (the file the cover look-up reads first), never into the audio file, and removed again.
// The file steps report the system's error; App::assignCoverImage and App::removeAssignedCover
// (cover_assign.cpp) add the messages and the cache update. Any thread may call the file steps.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>

namespace zol {

// Largest image taken: 16 MiB.
inline constexpr uintmax_t kMaxCoverImageBytes = 16777216;

// The image's size is read first (an unreadable size or one above the limit fails, the latter
// with EFBIG); then the target's folder is made and the image copied to target + ".tmp" and
// renamed over the target, so a failed copy keeps the cover there was. Empty on success.
std::error_code copyCoverImage(const std::wstring& image, const std::wstring& target);

// Deletes the target; a missing file is no error.
std::error_code removeCoverFile(const std::wstring& target);

}  // namespace zol
