/*
 * Holds the built-in theme table and switches between its entries. applyTheme clamps the index,
 * records it, copies that theme's colours and sizes into the global palette and then, given a Dear
 * ImGui context, derives the style's roundings and colours from the palette. Stock widgets see
 * only the style, so both are written in the same call to match. The index and the palette are
 * plain globals without locking. Until the first applyTheme the index reads 0 while the palette
 * holds its own start-up values.
 */
#include "ui/widgets/theme.h"

#include <algorithm>

#include <imgui.h>

namespace zol::ui {

namespace {

// Colours in palette order (windowBg .. waveBg), then glow, panel radius and control radius.
const Theme kThemes[] = {
    {"Noche clásica",
     "Azul noche, turquesa y coral: el diseño clásico, limpio y con mucho contraste",
     0xFF120C08, 0xFF1B130E, 0xFF271C15, 0xFF392B22, 0xFFF6EFEA, 0xFFA08D80, 0xFFBAD626, 0xFF5C63FF, 0xFFFF687C, 0xFF8CD336, 0xFF40AAFF, 0xFF4D4DFF, 0xFF160F09, 0xFF130C0E, 0xFFFF7834, 0xFF3CA6FF, 0xFFFFF3EC, 0xFF0D0805,
     0.15f, 10.0f, 6.0f},
    {"Estudio",
     "Negro grafito con azul y naranja, ondas de tres bandas: estilo cabina profesional",
     0xFF0F0D0D, 0xFF1A1716, 0xFF25211F, 0xFF36302D, 0xFFF2EEEC, 0xFF988F8A, 0xFFFF8C25, 0xFF1E8AFF, 0xFFFF78AC, 0xFF78D530, 0xFF3CBEFF, 0xFF4646FF, 0xFF0F0D0D, 0xFF0F0D0D, 0xFFFF691E, 0xFF1EA0FF, 0xFFFFFFFF, 0xFF060404,
     0.0f, 4.0f, 3.0f},
    {"Club",
     "Negro puro, cian y magenta, ondas de colores por frecuencia (estilo club)",
     0xFF080606, 0xFF130F0F, 0xFF1E1818, 0xFF2F2626, 0xFFF6F0F0, 0xFF9C8C8C, 0xFFFFBE00, 0xFF7D2DFF, 0xFF00CEFF, 0xFF76E600, 0xFF00C4FF, 0xFF303BFF, 0xFF1C1200, 0xFF0E001C, 0xFF2E2EFF, 0xFF60FF2E, 0xFFFF8246, 0xFF000000,
     0.35f, 6.0f, 4.0f},
    {"Grafito",
     "Gris medio, azul y rojo, letras grandes y claras: cómodo con mucha luz",
     0xFF221E1C, 0xFF2F2926, 0xFF3C3531, 0xFF504742, 0xFFF9F6F4, 0xFFB2A7A0, 0xFFFFA040, 0xFF5656FF, 0xFFFF7896, 0xFF78D246, 0xFF46BAFF, 0xFF3C46F0, 0xFF221E1C, 0xFF221E1C, 0xFFFF9640, 0xFF5ABEFF, 0xFFFFFAFA, 0xFF151211,
     0.0f, 6.0f, 4.0f},
    {"Alto contraste",
     "Negro y blanco con cian y amarillo: máxima legibilidad en cabinas oscuras",
     0xFF000000, 0xFF0B0A0A, 0xFF1A1818, 0xFF524E4E, 0xFFFFFFFF, 0xFFBAB4B4, 0xFFFFDC00, 0xFF00CCFF, 0xFFECE6E6, 0xFF80FF00, 0xFF00CCFF, 0xFF4040FF, 0xFF000000, 0xFF000000, 0xFFFFC800, 0xFF00CCFF, 0xFFFFFFFF, 0xFF000000,
     0.0f, 3.0f, 2.0f},
    {"ZirOro Radidu",
     "Grafito, verde lima y azul hielo; carátulas en los jogs",
     0xFF0F0C0A, 0xFF191512, 0xFF26201C, 0xFF3F362F, 0xFFF6EFEA, 0xFFA08D80, 0xFF4CF1BE, 0xFFFFC15C, 0xFF4CF1BE, 0xFF8CD336, 0xFF40AAFF, 0xFF4D4DFF, 0xFF160F09, 0xFF130C0E, 0xFFFF7834, 0xFF3CA6FF, 0xFFFFF3EC, 0xFF0D0805,
     0.15f, 10.0f, 6.0f},
    {"MixLab Aurora",
     "Cian y violeta sobre negro azulado; carátulas en los jogs",
     0xFF120806, 0xFF1F100C, 0xFF2E1C16, 0xFF543A30, 0xFFFFF4EC, 0xFFBBA394, 0xFFF5DE2A, 0xFFFF79BF, 0xFFFF79BF, 0xFF9BE146, 0xFF50BCFF, 0xFF6954FF, 0xFF1F1607, 0xFF230C18, 0xFFF5AA2A, 0xFFFF79BF, 0xFFFFF4EC, 0xFF0E0604,
     0.5f, 3.0f, 3.0f},
    {"MixLab Studio",
     "Grafito cálido, ámbar y azul; controles planos y texto de alto contraste",
     0xFF101112, 0xFF1A1C1D, 0xFF26292A, 0xFF3C4244, 0xFFE5F2F6, 0xFF99A4A8, 0xFF58BEFF, 0xFFEBB364, 0xFF58BEFF, 0xFF9CD878, 0xFF58BEFF, 0xFF5C68FF, 0xFF0E1418, 0xFF1C1611, 0xFFEBB364, 0xFF58BEFF, 0xFFE5F2F6, 0xFF090A0B,
     0.0f, 2.0f, 2.0f},
    {"BrumoKey Naranja",
     "Grafito oscuro con naranja terracota y verde salvia",
     0xFF141714, 0xFF1D211D, 0xFF282E28, 0xFF3C463E, 0xFFE8F0F2, 0xFF9AA69E, 0xFF2E56DC, 0xFFA0B982, 0xFF2E56DC, 0xFFA1D35F, 0xFF63C0F2, 0xFF5C5CFF, 0xFF0F121A, 0xFF151810, 0xFF2E56DC, 0xFFA0B982, 0xFFE8F0F2, 0xFF0C0E0C,
     0.15f, 6.0f, 4.0f},
    {"Carmesí Pioneer",
     "Negro cabina con rojo carmesí y blanco hielo",
     0xFF0A0808, 0xFF141010, 0xFF201A1A, 0xFF342C30, 0xFFF8F5F5, 0xFFA29696, 0xFF4F30FF, 0xFFFFD000, 0xFF4F30FF, 0xFF8ADC2E, 0xFF30B8FF, 0xFF4F30FF, 0xFF0C0818, 0xFF1A1208, 0xFF4F30FF, 0xFF30B8FF, 0xFFFFD000, 0xFF060404,
     0.3f, 6.0f, 4.0f},
    {"Esmeralda Matrix",
     "Negro profundo con verde esmeralda neón y cian",
     0xFF090B06, 0xFF11140C, 0xFF1B2014, 0xFF313A24, 0xFFF0F8E8, 0xFF96A684, 0xFF94EB10, 0xFFF8BD38, 0xFF94EB10, 0xFF94EB10, 0xFF15CCFA, 0xFF7171F8, 0xFF0F1606, 0xFF1A1208, 0xFF94EB10, 0xFFF8BD38, 0xFFF0F8E8, 0xFF060804,
     0.25f, 8.0f, 5.0f},
    {"BrumoKey Papel Claro",
     "Papel claro cálido con grafito y naranja (modo día de alto contraste)",
     0xFFE4ECEE, 0xFFD5DFE2, 0xFFC4D0D4, 0xFFA2AFB4, 0xFF202420, 0xFF5E6860, 0xFF224AD2, 0xFF6E8026, 0xFF224AD2, 0xFF609622, 0xFF1480CC, 0xFF3030CC, 0xFFE4ECEE, 0xFFE4ECEE, 0xFF224AD2, 0xFF6E8026, 0xFF202420, 0xFFF0F6F8,
     0.0f, 6.0f, 4.0f},
};

// Themes are known by position: inserting or reordering rows changes what an index means,
// kDefaultTheme included, while a row added at the end leaves the others alone.
constexpr int kThemeCount = static_cast<int>(sizeof(kThemes) / sizeof(kThemes[0]));
// Stops the build when a row is added or removed without this count being updated.
static_assert(kThemeCount == 12);

// Stays within 0..kThemeCount-1, since applyTheme is the only writer and clamps first;
// currentTheme indexes the table on that promise.
int currentIndex = 0;

void setColor(ImGuiStyle& style, ImGuiCol slot, Color c) {
    style.Colors[slot] = toVec4(c);
}

// Maps the palette onto Dear ImGui's slots. Many hover and active shades are mixed from a base and
// an accent, so a theme needs no entries for them. Slots not set here keep what the style already
// held.
void applyStyleColors(ImGuiStyle& style, const Palette& p) {
    // Input frames sit four fifths of the way from window to frame background, a little apart from
    // buttons, which take frameBg unmixed. For theme 0 the lowest byte runs from 8 to 21, giving
    // about 18.
    const Color f = lerpColor(p.windowBg, p.frameBg, 0.8f);
    const Color clear = 0x00000000u;
    setColor(style, ImGuiCol_Text, p.text);
    setColor(style, ImGuiCol_TextDisabled, p.textDim);
    setColor(style, ImGuiCol_WindowBg, p.windowBg);
    // Child windows paint no background, so what the parent drew behind them stays visible.
    setColor(style, ImGuiCol_ChildBg, clear);
    setColor(style, ImGuiCol_PopupBg, withAlpha(lerpColor(p.panelBg, p.frameBg, 0.6f), 252));
    setColor(style, ImGuiCol_Border, p.border);
    setColor(style, ImGuiCol_FrameBg, f);
    setColor(style, ImGuiCol_FrameBgHovered, lerpColor(f, p.accent3, 0.16f));
    setColor(style, ImGuiCol_FrameBgActive, lerpColor(f, p.accent3, 0.26f));
    setColor(style, ImGuiCol_TitleBg, p.panelBg);
    setColor(style, ImGuiCol_TitleBgActive, lerpColor(p.panelBg, p.accent, 0.16f));
    setColor(style, ImGuiCol_ScrollbarBg, clear);
    setColor(style, ImGuiCol_ScrollbarGrab, p.border);
    setColor(style, ImGuiCol_ScrollbarGrabHovered, lerpColor(p.border, p.textDim, 0.4f));
    setColor(style, ImGuiCol_ScrollbarGrabActive, p.textDim);
    setColor(style, ImGuiCol_CheckMark, p.accent);
    setColor(style, ImGuiCol_SliderGrab, p.accent);
    setColor(style, ImGuiCol_SliderGrabActive, p.accent2);
    setColor(style, ImGuiCol_Button, p.frameBg);
    setColor(style, ImGuiCol_ButtonHovered, lerpColor(p.frameBg, p.accent, 0.22f));
    setColor(style, ImGuiCol_ButtonActive, lerpColor(p.frameBg, p.accent, 0.36f));
    // The resting header marks a selected row, so it is stronger (0.26) than the hover shade
    // (0.14); pressing goes to 0.34.
    setColor(style, ImGuiCol_Header, lerpColor(p.frameBg, p.accent, 0.26f));
    setColor(style, ImGuiCol_HeaderHovered, lerpColor(p.frameBg, p.accent, 0.14f));
    setColor(style, ImGuiCol_HeaderActive, lerpColor(p.frameBg, p.accent, 0.34f));
    setColor(style, ImGuiCol_Separator, p.border);
    setColor(style, ImGuiCol_SeparatorHovered, p.accent);
    setColor(style, ImGuiCol_SeparatorActive, p.accent);
    setColor(style, ImGuiCol_ResizeGrip, clear);
    setColor(style, ImGuiCol_TabHovered, lerpColor(p.frameBg, p.accent, 0.3f));
    setColor(style, ImGuiCol_Tab, p.panelBg);
    setColor(style, ImGuiCol_TabSelected, p.frameBg);
    setColor(style, ImGuiCol_TabSelectedOverline, p.accent);
    setColor(style, ImGuiCol_TabDimmedSelected, p.frameBg);
    setColor(style, ImGuiCol_PlotHistogram, p.accent3);
    setColor(style, ImGuiCol_TableHeaderBg, p.panelBg);
    setColor(style, ImGuiCol_TableBorderStrong, p.border);
    // Inner table lines reuse the border colour at 140 of 255, about 55 percent, so the strong
    // borders stand out from them.
    setColor(style, ImGuiCol_TableBorderLight, withAlpha(p.border, 140));
    setColor(style, ImGuiCol_TableRowBg, clear);
    // Every other row gets a 2.2 percent white veil over whatever lies behind the table.
    style.Colors[ImGuiCol_TableRowBgAlt] = ImVec4(1.0f, 1.0f, 1.0f, 0.022f);
    setColor(style, ImGuiCol_TextSelectedBg, withAlpha(p.accent, 90));
    setColor(style, ImGuiCol_DragDropTarget, p.accent);
    setColor(style, ImGuiCol_NavCursor, withAlpha(p.accent, 160));
    style.Colors[ImGuiCol_ModalWindowDimBg] = ImVec4(0.0f, 0.0f, 0.0f, 0.55f);
}

}  // namespace

// Start-up values; the stored theme is applied before the first frame is drawn.
Palette palette = {
    0xFF130D09, 0xFF1D1510, 0xFF281E18, 0xFF3C2E26, 0xFFF3EDE8, 0xFFA39184,
    0xFFC0E32B, 0xFF585CFF, 0xFFFF6E9B, 0xFF99D334, 0xFF4DA6FF, 0xFF4848FF,
    0xFF130D09, 0xFF130D09, 0xFF6E46FF, 0xFF5ABEFF, 0xFFFFD250, 0xFF0E0906,
    0.15f, 10.0f, 6.0f,
};

int themeCount() { return kThemeCount; }

// The reference points into the constant table, so it stays valid and unchanged when another theme
// is applied.
const Theme& themeAt(int index) { return kThemes[std::clamp(index, 0, kThemeCount - 1)]; }

int currentThemeIndex() { return currentIndex; }

const Theme& currentTheme() { return kThemes[currentIndex]; }

// Roundings are computed from the theme's values, not from the present style, so repeated calls do
// not compound the scale. They are fixed at call time: after a change of FontScaleDpi it takes
// another call to rescale them.
void applyTheme(int index) {
    currentIndex = std::clamp(index, 0, kThemeCount - 1);
    palette = kThemes[currentIndex].colors;
    // GetStyle needs a context. The palette is already set at this point, but the style follows
    // only with another applyTheme once a context exists.
    if (ImGui::GetCurrentContext() == nullptr) return;

    ImGuiStyle& style = ImGui::GetStyle();
    // A scale of 0 or less counts as 1, which keeps the corners from collapsing.
    const float s = style.FontScaleDpi > 0.0f ? style.FontScaleDpi : 1.0f;
    const Palette& p = palette;
    style.FrameRounding = p.frameRounding * s;
    style.TabRounding = p.frameRounding * s;
    style.ScrollbarRounding = p.frameRounding * s;
    // Children and popups are a little tighter than windows, with a floor of 2 before scaling: a
    // panel radius of 10 gives 8, while one of 2 gives 1.6 and is raised to 2.
    style.ChildRounding = std::max(0.8f * p.panelRounding, 2.0f) * s;
    style.PopupRounding = std::max(0.8f * p.panelRounding, 2.0f) * s;
    // One unit less than the frame, as the grab sits inside it: a frame radius of 6 at scale 1.5
    // gives 9 for frames and 7.5 here.
    style.GrabRounding = std::max(p.frameRounding - 1.0f, 1.0f) * s;
    style.WindowRounding = std::max(p.panelRounding, 2.0f) * s;
    applyStyleColors(style, p);
}

}  // namespace zol::ui
