// Where files dropped on the window go, and the texts of the drop outcome. The App's loading
// methods (loadTrack, loadSelectedTrack, addFiles, finishTrackLoads, ejectDeck) are declared in
// app/app.h and defined in decks/deck_loading.cpp. UI thread only.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace zol {

// A screen rectangle recorded by a view each frame; (x, y) is inside when x0 <= x < x1 and
// y0 <= y < y1, so an empty (never recorded) rectangle holds no point.
struct ScreenRect {
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
    bool contains(float x, float y) const { return x0 <= x && x < x1 && y0 <= y && y < y1; }
};

enum class DropTarget { Stems, DeckA, DeckB, SidePanel, Library };

// The rectangles a drop point is tested against, first match wins in this order: the stems page
// (only while it is shown), deck A's two rectangles, deck B's two, the side panel (only while it
// is shown), and otherwise the library.
struct DropZones {
    bool stemsPageShown = false;
    ScreenRect stems;
    std::array<ScreenRect, 4> decks{}; // deck A panel, deck A waveform, deck B panel, deck B waveform
    bool sidePanelShown = false;
    ScreenRect sidePanel;
};

DropTarget dropTargetFor(const DropZones& zones, float x, float y);

// "2 pista(s) añadidas, 1 ignoradas (formato no compatible)." for the side panel and
// "2 archivo(s) añadidos." for the library; the count of ignored files only when there are some.
std::string sidePanelDropText(size_t added, size_t ignored);
std::string libraryDropText(size_t added, size_t ignored);

} // namespace zol
