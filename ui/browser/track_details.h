// The details column of the library browser: one track's cover, title, tiles, overview, key
// wheel, data sheet and cover box. App::drawTrackDetails (track_details.cpp) and
// App::drawCoverBox (cover_box.cpp) draw it; the texts and choices below are pure so that they
// can be checked without drawing. UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zol::ui {

inline constexpr const char* kDetailsHint =
    "Selecciona una pista en la lista para ver su carátula, tonalidad, compatibilidad y más datos.";
inline constexpr const char* kNotInCollection = "Esta pista aún no está en la colección.";

// The track the panel shows: the browser's selection, else deck B's track while B plays, else
// deck A's while A plays; empty when none.
std::wstring detailsTrackPath(const std::wstring& selected, bool playingA, const std::wstring& pathA, bool playingB,
                              const std::wstring& pathB);

// The title on at most two lines: the whole title when it fits `width`, else cut at the last
// space that lets line 1 fit (line 2 is the rest without that space), else one line. The lines
// are not shortened here; `measure` gives a text's width.
struct TitleLines {
    std::string first, second;
};
TitleLines splitDetailTitle(const std::string& title, float width, const std::function<float(const std::string&)>& measure);

// "Reproducida": "nunca", "1 vez", "n veces".
std::string playCountText(int32_t count);

// "Hot cues": "ninguno", the count, and " · " with the set cues' non-empty names.
std::string hotCueSummary(const std::array<double, 8>& cues, const std::array<std::string, 8>& names);

// "Rejilla": the grid's origin in words.
const char* gridSourceText(int32_t code);

// The cover box's message and its colour role (0 textDim, 1 caution, 2 accent).
struct CoverMessage {
    std::string text;
    int32_t color = 0;
};
CoverMessage coverBoxMessage(int32_t coverStatus, const std::string& source, const std::string& detail,
                             int32_t searchStatus);

// The search and assigning buttons show for no cover or a failed one, or while Shift is held.
bool coverButtonsShown(int32_t coverStatus, bool shiftHeld);

// What the panel drew in its last frame (kept by the App for tests and the state dump).
struct DetailsFrame {
    std::wstring path;        // the track shown; empty with the hint
    bool hint = false;
    bool known = false;       // the library has the track: tiles, rating and sections
    TitleLines title;         // as drawn (shortened)
    bool overview = false;    // a deck's overview waveform was drawn
    std::vector<std::pair<std::string, std::string>> rows;  // "DATOS" rows, label and value
    CoverMessage cover;
    bool buttons = false;     // the cover box's buttons were drawn
    bool searching = false;   // the search button read "Buscando…" (disabled)
};

}  // namespace zol::ui
