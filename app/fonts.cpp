#include "app/fonts.h"

#include "app/app.h"
#include "platform/file_io.h"
#include "resources/resources.h"
#include "ui/widgets/theme.h"

#include <imgui.h>
#include <misc/freetype/imgui_freetype.h>

namespace zol {

namespace {

// Where fonts-dejavu-core installs its faces; used only when an embedded face is missing.
constexpr const char* kSystemFontsDir = "/usr/share/fonts/truetype/dejavu/";
constexpr const char* kSystemTextFace = "DejaVuSans.ttf";
constexpr const char* kSystemMonoFace = "DejaVuSansMono.ttf";
// fonts-symbola: the emoji and pictographs of the interface's texts (drawn in the text colour);
// fonts-unifont: the newer emoji that face lacks (the test tube, the broom), also monochrome;
// fonts-noto-color-emoji: whatever both lack, where its bitmaps can be drawn.
constexpr const char* kColourEmojiFace = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
constexpr const char* kEmojiFace = "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf";
constexpr const char* kNewerEmojiFace = "/usr/share/fonts/opentype/unifont/unifont_upper.otf";

bool systemFontExists(const std::string& path) {
    return platform::fileExists(std::wstring(path.begin(), path.end()));
}

// Adds an embedded face in place: the atlas reads the program's own read-only data and must
// never free it.
ImFont* addEmbedded(const char* name) {
    const ResourceData res = findResource(name);
    if (res.empty()) return nullptr;
    ImFontConfig cfg;
    cfg.FontDataOwnedByAtlas = false;
    return ImGui::GetIO().Fonts->AddFontFromMemoryTTF(const_cast<unsigned char*>(res.data), static_cast<int>(res.size),
                                                     kFontBaseSize, &cfg);
}

// The emoji faces go last: every other face draws its own characters first.
void addEmojiFace(const ImFontConfig& mergeConfig) {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    if (systemFontExists(kEmojiFace)) atlas->AddFontFromFileTTF(kEmojiFace, kFontBaseSize, &mergeConfig);
    if (systemFontExists(kNewerEmojiFace)) atlas->AddFontFromFileTTF(kNewerEmojiFace, kFontBaseSize, &mergeConfig);
    if (systemFontExists(kColourEmojiFace)) {
        ImFontConfig colour = mergeConfig;
        colour.FontLoaderFlags |= ImGuiFreeTypeLoaderFlags_LoadColor;
        atlas->AddFontFromFileTTF(kColourEmojiFace, kFontBaseSize, &colour);
    }
}

} // namespace

void mergeSymbolFonts(const std::string& fontsDir, const ImFontConfig& mergeConfig) {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    const ResourceData symbols = findResource("FONT_SYMBOLS");
    if (!symbols.empty()) {
        ImFontConfig cfg = mergeConfig;
        cfg.FontDataOwnedByAtlas = false;
        if (atlas->AddFontFromMemoryTTF(const_cast<unsigned char*>(symbols.data), static_cast<int>(symbols.size),
                                        kFontBaseSize, &cfg)) {
            addEmojiFace(mergeConfig);
            return;
        }
    }
    const std::string path = fontsDir + kSystemTextFace;
    if (systemFontExists(path)) atlas->AddFontFromFileTTF(path.c_str(), kFontBaseSize, &mergeConfig);
    addEmojiFace(mergeConfig);
}

void loadFonts(App& app) {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    // 1.
    const std::string fontsDir = kSystemFontsDir;
    ImFontConfig merge;
    merge.MergeMode = true;

    // 2. Text face: the first font added is Dear ImGui's default.
    ImFont* text = addEmbedded("FONT_TEXT");
    if (!text) {
        const std::string path = fontsDir + kSystemTextFace;
        if (systemFontExists(path)) text = atlas->AddFontFromFileTTF(path.c_str(), kFontBaseSize);
        if (!text) text = atlas->AddFontDefault();
    }
    mergeSymbolFonts(fontsDir, merge);

    // 3. Heading face.
    app.headFont = addEmbedded("FONT_HEAD");
    if (app.headFont) mergeSymbolFonts(fontsDir, merge);
    else app.headFont = text;

    // 4. Bold face.
    app.boldFont = addEmbedded("FONT_BOLD");
    if (app.boldFont) mergeSymbolFonts(fontsDir, merge);
    else app.boldFont = app.headFont;

    // 5.
    app.displayFont = app.headFont;

    // 6. Monospace face, without symbol merge.
    app.monoFont = addEmbedded("FONT_MONO");
    if (!app.monoFont) {
        const std::string path = fontsDir + kSystemMonoFace;
        if (systemFontExists(path)) app.monoFont = atlas->AddFontFromFileTTF(path.c_str(), kFontBaseSize);
    }
    if (!app.monoFont) app.monoFont = text;
}

void applyStyleMetrics(float scale, int theme) {
    // 1. Fresh default sizes (the font size settings survive), dark colours.
    ImGuiStyle& style = ImGui::GetStyle();
    const float fontSizeBase = style.FontSizeBase;
    const float fontScaleMain = style.FontScaleMain;
    style = ImGuiStyle();
    style.FontSizeBase = fontSizeBase;
    style.FontScaleMain = fontScaleMain;
    ImGui::StyleColorsDark(&style);
    // 2.
    style.WindowPadding = ImVec2(10, 10);
    style.WindowRounding = 10;
    style.WindowBorderSize = 1;
    style.WindowTitleAlign = ImVec2(0.02f, 0.5f);
    style.ChildRounding = 8;
    style.ChildBorderSize = 1;
    style.PopupRounding = 8;
    style.PopupBorderSize = 1;
    style.FramePadding = ImVec2(8, 5);
    style.FrameRounding = 6;
    style.FrameBorderSize = 0;
    style.ItemSpacing = ImVec2(6, 5);
    style.CellPadding = ImVec2(6, 3);
    style.ScrollbarSize = 10;
    style.ScrollbarRounding = 6;
    style.GrabRounding = 4;
    style.TabRounding = 6;
    style.TabBarBorderSize = 0;
    // 3.
    style.ScaleAllSizes(scale);
    // 4.
    style.FontScaleDpi = scale;
    // 5.
    ui::applyTheme(theme);
}

} // namespace zol
