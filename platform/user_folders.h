// The user's own folders offered under "Este equipo": desktop, music, downloads, documents and
// videos, from the XDG user directories. Stateless; UI thread (any thread may call it).
#pragma once

#include <string>

namespace zol {

// 0 desktop, 1 music, 2 downloads, 3 documents, 4 videos. The folder's path when it exists on
// disk; empty for any other index or a folder that is missing.
std::wstring userFolderPath(unsigned index);

}  // namespace zol
