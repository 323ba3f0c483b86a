// The Discover tab's candidate list: every library track that mixes well after the reference,
// rated against the key picked on the wheel (or the reference's own), filtered, sorted, with the
// deck tracks pinned on top. Rebuilt into mixLab.candidates on every frame of the tab; the
// folded genres are cached between frames. UI thread, with library.mutex held.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zol {

class Library;

// Texts of the pinned deck rows.
inline constexpr const char* kPinnedPlaying[2] = {"▶ SONANDO EN DECK A", "▶ SONANDO EN DECK B"};
inline constexpr const char* kPinnedLoaded[2] = {"⏸ CARGADA EN DECK A", "⏸ CARGADA EN DECK B"};

// Rebuilds mixLab.candidates from the library, the filters of mixLab and the decks of
// mixLabFrame. Empty when the reference is not in the library.
void buildDiscoverCandidates(Library& library);

// The paths a row's drag (and its "Enviar a Playlist" menu) carries: every selected row in list
// order when the row is selected, else the row alone.
std::vector<std::wstring> discoverDragPaths(size_t row);

// The list under the Discover table: the reference, the selected rows in list order, and when
// that makes fewer than two paths, the first rows (up to five) as well.
std::vector<std::wstring> discoverSendList();

} // namespace zol
