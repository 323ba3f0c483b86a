// Vector icon set: every icon of the interface drawn with ImDrawList strokes and fills around a
// centre, at any size, in one colour. UI thread only (draws into a Dear ImGui draw list).
#pragma once

#include <cstdint>
#include <initializer_list>

#include <imgui.h>

#include "ui/widgets/color.h"

namespace zol::ui {

enum class Icon : std::int32_t {
    None = 0,
    Search, Headphones, Settings, Heart, HeartFilled, Folder, Star, StarFilled, Playlist,
    History, Music, Drive, Monitor, Plus, More, ChevronRight, ChevronDown, ChevronLeft,
    ArrowUp, ArrowDown, Play, Pause, Record, Eject, Bulb, Layers, Mic, Close, Edit, Grip,
    Disc, Download, Document, Globe, PanelLeft, PanelRight, Info, Sliders, Refresh, Calendar,
    Usb, Check, BarChart, Automix, Lock, Ramp, Waveform, Layout, Image, Stop, StepBack,
    StepForward, Rewind, FastForward, Mute, Target, Spinner, Voice, Drums, Bass, Guitar, Piano,
    Instruments,
    Count,  // 64: this and every larger value draws nothing
};

// Maps icon-space point lists (centre + size x point) to the screen and strokes or fills them;
// one is made per drawIcon call.
struct IconPolyline {
    ImDrawList* drawList;
    ImVec2 centre;
    float size;
    Color color;
    float stroke;
    void operator()(std::initializer_list<ImVec2> points, bool closed, bool filled) const;
};

// Default stroke of an icon of size s: max(1.2, 0.085 s).
float iconStroke(float size);

// Draws one icon; ids outside 1..63 draw nothing. A stroke of 0 or less takes the default.
void drawIcon(ImDrawList* drawList, Icon icon, ImVec2 centre, float size, Color color,
              float stroke = 0.0f);

// Emoji of the interface's texts that the fonts do not carry: each one is drawn as the program's
// vector icon of the same meaning. Icon::None for a glyph the fonts do carry (or null).
Icon glyphIcon(const char* glyph);

// Text whose first word may be such an emoji ("🎧 CUE"): the icon, a gap, then the rest of the
// text. Width of the whole, and drawing at pos (top left) at the given font size; a text without
// a leading emoji is measured and drawn as plain text.
float glyphTextWidth(ImFont* font, float fontSize, const char* text);
float drawGlyphText(ImDrawList* drawList, ImFont* font, float fontSize, ImVec2 pos, Color color, const char* text);

// A chip of height h around such a text: filled in color, or outlined on a faint tint of it.
// The width, and drawing at pos (top left); u is the interface scale. Returns the width.
float glyphChipWidth(float h, const char* text, ImFont* font, float fontSize);
float drawGlyphChip(ImDrawList* drawList, ImVec2 pos, float h, const char* text, Color color, bool filled,
                    ImFont* font, float fontSize, float u);

}  // namespace zol::ui
