// The track table's header strip: where its buttons, search field, title and subtitle go for a
// given width, the subtitle's count and duration texts, the missing-record count of the bar
// below it, and the names the header offers to rename. Pure functions; the drawing is
// App::drawTrackHeader (track_header.cpp). Any thread may call these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "library/library_types.h"

namespace zol {

// Widths below this many u give the two-line header.
inline constexpr float kHeaderNarrowUnits = 860.0f;

// Pickers the header's menus and the track menu ask for; they run once the table has released
// the library, since a picker blocks until the user answers.
enum TablePicker : int32_t {
    kTablePickNone = 0,
    kTablePickM3u = 1,       // "Importar lista M3U / M3U8…"
    kTablePickFiles = 2,     // "Archivos…"
    kTablePickFolder = 3,    // "Carpeta favorita (con subcarpetas)…"
    kTablePickCover = 4,     // "Asignar imagen…" of TrackTableView::pickerTrack
};

// Screen positions of one frame's header items (top left corners), in pixels.
struct TrackHeaderLayout {
    bool narrow = false;
    float height = 42.0f;          // H
    float left = 0.0f;             // L, the title area's left edge
    float viewY = 0.0f;            // the view buttons' line
    float toolY = 0.0f;            // the tools' line
    float treeX = 0.0f, infoX = 0.0f, sideX = 0.0f;
    float menuX = 0.0f, downX = 0.0f, upX = 0.0f, addX = 0.0f;
    bool relocateShown = false;
    float relocateX = 0.0f;
    float allX = 0.0f;             // "##todo"
    float searchX = 0.0f;          // the search field
    float searchWidth = 0.0f;      // S
    float titleRight = 0.0f;       // R, the right edge the title and subtitle are cut against
};

// The header's geometry from the cursor (x0, y0), the available width W, the unit u and the
// width of the full title text in the heading font at 22 u.
TrackHeaderLayout layoutTrackHeader(float x0, float y0, float W, float u, float titleWidth);

// "%d min" rounded below an hour, "%d h %02d min" truncated from an hour on.
std::string formatListDuration(double seconds);

// "n tema(s) · duration".
std::string headerSubtitle(size_t rows, double seconds);

// Records whose missing flag is set.
size_t countMissingTracks(const std::vector<LibraryTrack>& tracks);

// The header's rename button is offered for this list: the rule of the playlist menu (not the
// Sidelist, Automix or Favoritos lists, nor a day's history list).
bool headerOffersRename(const std::string& listName);

}  // namespace zol
