// The library audit: the same song held in more than one file (folded artist and title), and
// tracks whose analysis is suspect or missing. Fills mixLab.duplicates and mixLab.warnings.
// UI thread, with library.mutex held (the records are read in place).
#pragma once

#include "library/library_types.h"

#include <vector>

namespace zol {

// At most this many duplicate pairs are listed; the health check goes on past it.
inline constexpr size_t kAuditDuplicateCap = 200;

void auditLibrary(const std::vector<LibraryTrack>& tracks);

} // namespace zol
