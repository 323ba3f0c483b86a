// A gallery of every icon and widget of the toolkit, rendered for real with OpenGL under Xvfb in
// two themes and saved as PNG files for a person to look at (tests/ui-gallery/ in the build
// folder). Without a display the test re-runs itself under xvfb-run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/fonts.h"
#include "app/text.h"
#include "platform/dialogs.h"
#include "platform/gl_window.h"
#include "platform/screenshot.h"
#include "platform/shell_open.h"
#include "ui/widgets/buttons.h"
#include "ui/windows/file_picker.h"
#include "ui/widgets/faders.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/knob.h"
#include "ui/widgets/logo.h"
#include "ui/widgets/meters.h"
#include "ui/widgets/panels.h"
#include "ui/widgets/text_helpers.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/view_preamble.h"

namespace {

namespace fs = std::filesystem;
using namespace zol::ui;

// The window has to fit in the 1920x1080 virtual screen that the test asks xvfb-run for.
constexpr int kWidth = 1600, kHeight = 1000;

// Built from the build folder, not the working directory, so the parent process and its re-run
// under xvfb-run look at the same files.
fs::path galleryDir() { return fs::path(ZOL_BINARY_DIR) / "tests" / "ui-gallery"; }

// Needs an ImGui context, and runs before the first frame so the fonts are there when drawing
// starts. Without the Inter font it falls back to ImGui's built-in one, so the gallery still
// renders on a machine that lacks it.
void loadGalleryFonts() {
    ImGuiIO& io = ImGui::GetIO();
    const char* inter = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";
    if (fs::exists(inter)) {
        io.Fonts->AddFontFromFileTTF(inter, zol::kFontBaseSize);
        ImFontConfig merge;
        // Merging adds glyphs to the font loaded just before, so the symbols must come after Inter
        // and not before it.
        merge.MergeMode = true;
        zol::mergeSymbolFonts("/usr/share/fonts/truetype/dejavu/", merge);
    } else {
        io.Fonts->AddFontDefault();
    }
}

// The widgets take pointers to these values, so they live outside the drawing function and last
// across frames and themes. They are spread over the ranges: the filter sits in the middle of -1
// to 1, the treble at its upper end, and the two pitches on either side of zero.
struct GalleryValues {
    float gain = 0.7f, filter = 0.0f, treble = 1.0f, pitch = 2.5f, pitchInv = -3.0f;
    float volA = 1.0f, volB = 0.55f, stem = 0.8f, xfA = 0.2f, xfMid = 0.5f;
    int rating = 3;
};

void section(const char* title) {
    ImGui::PushStyleColor(ImGuiCol_Text, palette.textDim);
    ImGui::TextUnformatted(title);
    ImGui::PopStyleColor();
}

// Draws the whole page once and has to be called for each frame. Two ways of placing things are
// mixed: widgets advance ImGui's cursor by themselves, while shapes put straight into the draw
// list do not, so each such block reads the cursor first and ends with a Dummy that reserves its
// space. Leaving out a Dummy would make the next section overlap.
void drawGallery(GalleryValues& v) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    // The literal is split after \xAD because "a" is also a hexadecimal digit: in one piece the
    // escape would swallow it and the text would not compile as meant.
    ImGui::Begin("Galer\xC3\xAD" "a", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float u = unit();
    ImVec2 p = ImGui::GetCursorScreenPos();
    // The logo returns its width, which places the larger one 40 units to its right.
    const float logoW = drawLogo(dl, ImVec2(p.x, p.y + 22 * u), 28 * u, nullptr, nullptr, nullptr);
    drawLogo(dl, ImVec2(p.x + logoW + 40 * u, p.y + 22 * u), 44 * u, nullptr, nullptr, "0.11.3");
    ImGui::Dummy(ImVec2(10, 48 * u));
    const std::string themeLine = std::string("Tema ") + std::to_string(currentThemeIndex()) + ": " +
                                  currentTheme().name + " \xE2\x80\x94 " + currentTheme().description;
    ImGui::TextUnformatted(themeLine.c_str());

    section("Iconos 1-63 (32 px y 16 px)");
    p = ImGui::GetCursorScreenPos();
    const float cell = 46 * u;
    for (int id = 1; id <= 63; ++id) {
        // Icons are numbered from 1 and set 32 to a row: number 32 is the last of row 0, and 33
        // gives column 0 of row 1.
        const int col = (id - 1) % 32, row = (id - 1) / 32;
        const ImVec2 c(p.x + col * cell + cell * 0.5f, p.y + row * (cell + 14 * u) + 18 * u);
        drawIcon(dl, static_cast<Icon>(id), c, 32 * u, palette.text);
        const std::string n = std::to_string(id);
        textCentered(dl, ImVec2(c.x - 20, c.y + 18 * u), ImVec2(c.x + 20, c.y + 30 * u), palette.textDim, n.c_str(),
                     nullptr, 10 * u);
    }
    // The small icons go in one line below both rows, centred 130 units down: two rows of 46 + 14,
    // plus 10.
    for (int id = 1; id <= 63; ++id) {
        drawIcon(dl, static_cast<Icon>(id), ImVec2(p.x + id * 22 * u, p.y + 2 * (cell + 14 * u) + 10 * u), 16 * u,
                 palette.accent);
    }
    // Reserves 2 × 60 + 24 = 144 units. The small icons end at 138, so the next heading clears
    // them.
    ImGui::Dummy(ImVec2(10, 2 * (cell + 14 * u) + 24 * u));

    section("Botones");
    // The part after "##" is not shown but counts for the widget's id, which must be unique in the
    // window. The row goes through on, off and disabled looks, then a two-line label and one too
    // long for its width.
    button("Normal##g1", palette.accent);
    ImGui::SameLine();
    button("Encendido##g2", palette.accent, true);
    ImGui::SameLine();
    button("Plato B##g3", palette.accent2, true);
    ImGui::SameLine();
    button("Apagado##g4", palette.accent, false, ImVec2(0, 0), false);
    ImGui::SameLine();
    button("Desactivado##g5", palette.accent, true, ImVec2(0, 0), false);
    ImGui::SameLine();
    button("Cargar\nplato A##g6", palette.accent, true, ImVec2(90 * u, 40 * u));
    ImGui::SameLine();
    button("Un texto demasiado largo##g7", palette.accent3, false, ImVec2(90 * u, 40 * u));
    ImGui::SameLine();
    iconButton("##gi1", Icon::Play, ImVec2(40 * u, 40 * u), palette.accent, true);
    ImGui::SameLine();
    iconButton("##gi2", Icon::Pause, ImVec2(40 * u, 40 * u), palette.accent);
    ImGui::SameLine();
    iconButton("##gi3", Icon::Record, ImVec2(40 * u, 40 * u), palette.danger, false, false);
    ImGui::SameLine();
    iconLabelButton("##gl1", Icon::Headphones, "CUE", palette.accent, true, ImVec2(90 * u, 40 * u));
    ImGui::SameLine();
    iconLabelButton("##gl2", Icon::Folder, "Carpeta", palette.accent, false, ImVec2(110 * u, 40 * u), true, nullptr, 0,
                    true);
    ImGui::SameLine();
    tintedButton("SYNC##gt1", true, palette.accent2, ImVec2(70 * u, 40 * u));
    ImGui::SameLine();
    tintedButton("MASTER##gt2", false, palette.accent2, ImVec2(80 * u, 40 * u));
    ImGui::SameLine();
    // The stars take a screen position instead of following the cursor, so it is read after
    // SameLine() to land beside the last button.
    p = ImGui::GetCursorScreenPos();
    starRating("##gs", &v.rating, ImVec2(p.x + 10 * u, p.y + 10 * u), 20 * u, palette.caution, palette.textDim, true);

    section("Mandos y faders");
    knob("##gk1", "GANANCIA", &v.gain, 0, 1, 0.5f, false, 26 * u, palette.accent, "Ganancia");
    ImGui::SameLine();
    knob("##gk2", "FILTRO", &v.filter, -1, 1, 0, true, 26 * u, palette.accent2);
    ImGui::SameLine();
    knob("##gk3", "AGUDOS", &v.treble, -1, 1, 0, true, 26 * u, palette.accent3);
    ImGui::SameLine();
    verticalFader("##gv1", &v.pitch, -8, 8, 0, ImVec2(44 * u, 200 * u), palette.accent, false);
    ImGui::SameLine();
    verticalFader("##gv2", &v.pitchInv, -8, 8, 0, ImVec2(44 * u, 200 * u), palette.accent2, true);
    ImGui::SameLine();
    channelFader("##gc1", &v.volA, 1, ImVec2(60 * u, 200 * u), palette.accent, true);
    ImGui::SameLine();
    channelFader("##gc2", &v.volB, 1, ImVec2(60 * u, 200 * u), palette.accent2, false);
    ImGui::SameLine();
    // The group makes the stacked fader and crossfaders count as one item, so the SameLine() after
    // it continues to the right of all three.
    ImGui::BeginGroup();
    horizontalFader("##gh1", &v.stem, 0, 1, 1, ImVec2(220 * u, 22 * u), palette.good);
    crossfader("##gx1", &v.xfA, ImVec2(260 * u, 44 * u), palette.accent, palette.accent2);
    crossfader("##gx2", &v.xfMid, ImVec2(260 * u, 44 * u), palette.accent, palette.accent2);
    ImGui::EndGroup();
    ImGui::SameLine();

    // Meters, panels, chips and covers, drawn directly into the list.
    p = ImGui::GetCursorScreenPos();
    // The first meter gets readings up to 1.5, past full scale, and the second stays at 0.3 or
    // less, so a loud and a quiet one stand side by side.
    stereoMeter(dl, p, ImVec2(p.x + 22 * u, p.y + 200 * u), 0.5f, 1.0f, 0.8f, 1.5f, true);
    stereoMeter(dl, ImVec2(p.x + 30 * u, p.y), ImVec2(p.x + 52 * u, p.y + 200 * u), 0.05f, 0.1f, 0.2f, 0.3f, false);
    verticalMeter(dl, ImVec2(p.x + 62 * u, p.y + 8), ImVec2(p.x + 72 * u, p.y + 200 * u), 0.7f, 0.9f, true);
    horizontalMeter(dl, ImVec2(p.x + 84 * u, p.y + 4 * u), ImVec2(p.x + 300 * u, p.y + 14 * u), 0.9f, 1.0f, true);
    horizontalMeter(dl, ImVec2(p.x + 84 * u, p.y + 22 * u), ImVec2(p.x + 300 * u, p.y + 32 * u), 0.2f, 0.4f, false);
    drawPanel(dl, ImVec2(p.x + 84 * u, p.y + 44 * u), ImVec2(p.x + 190 * u, p.y + 120 * u), 100.0f, palette.panelBg,
              palette.border);
    drawGlowFrame(dl, ImVec2(p.x + 200 * u, p.y + 44 * u), ImVec2(p.x + 300 * u, p.y + 120 * u), palette.accent, 8 * u,
                  1.0f, palette.panelBg);
    drawGlowText(dl, ImGui::GetFont(), 22 * u, ImVec2(p.x + 212 * u, p.y + 70 * u), palette.accent, "128.0", 1.0f);
    // Cut to 96 units because the text starts 6 units inside a panel 106 wide: it ends at 186 at
    // most, and the panel at 190.
    const std::string cut = ellipsize("Una canci\xC3\xB3n con un t\xC3\xADtulo largu\xC3\xADsimo", 96 * u);
    dl->AddText(ImVec2(p.x + 90 * u, p.y + 70 * u), palette.text, cut.c_str());
    // The first cover has no title, which shows how the placeholder looks when there is none.
    const char* titles[] = {nullptr, "Amanecer", "Noche de club", "Ritmo 128"};
    for (int i = 0; i < 4; ++i) {
        const ImVec2 a(p.x + 84 * u + i * 56 * u, p.y + 132 * u);
        drawCoverPlaceholder(dl, a, ImVec2(a.x + 50 * u, a.y + 50 * u), titles[i], i % 2 ? 6 * u : 0.0f);
    }
    ImGui::Dummy(ImVec2(320 * u, 200 * u));

    section("Colores de tonalidad (Camelot 1A..12B) y paleta");
    p = ImGui::GetCursorScreenPos();
    float x = p.x;
    // Half the code is the number and an odd code means B: 2 is 1A, 3 is 1B and 25 is 12B. The
    // last flag of the chip changes with each number, so 1A and 1B have it off and 2A and 2B on.
    for (int code = 2; code <= 25; ++code) {
        const std::string label = std::to_string(code / 2) + (code % 2 ? "B" : "A");
        x += drawChip(dl, ImVec2(x, p.y), 20 * u, label.c_str(), keyColor(code), code % 4 < 2) + 4 * u;
    }
    const Color swatches[] = {palette.windowBg, palette.panelBg, palette.frameBg, palette.border, palette.text,
                              palette.textDim, palette.accent, palette.accent2, palette.accent3, palette.good,
                              palette.caution, palette.danger, palette.waveLow, palette.waveMid, palette.waveHigh,
                              palette.waveBg};
    // The count must match the array above; a colour added there is not drawn until this limit
    // grows too.
    for (int i = 0; i < 16; ++i) {
        const ImVec2 a(p.x + i * 30 * u, p.y + 28 * u);
        dl->AddRectFilled(a, ImVec2(a.x + 26 * u, a.y + 26 * u), swatches[i], 4 * u);
        // The outline keeps a swatch visible when its colour is that of the window behind it.
        dl->AddRect(a, ImVec2(a.x + 26 * u, a.y + 26 * u), palette.border, 4 * u);
    }
    ImGui::Dummy(ImVec2(10, 60 * u));
    ImGui::End();
}

// Renders the gallery (and over it the in-app file picker when one is given) in one theme and
// saves it; returns the number of distinct colours seen.
std::size_t renderTheme(zol::platform::MainWindow* window, int theme, GalleryValues& values, const char* name,
                        FilePicker* picker = nullptr) {
    // Sets the palette before the first frame, since both the widgets and the clear colour below
    // read it.
    zol::applyStyleMetrics(1.0f, theme);
    std::size_t colours = 0;
    // ImGui bases part of its layout on the frame before, so the first frames may not be settled.
    // Only the last of the six is read and saved.
    for (int frame = 0; frame < 6; ++frame) {
        zol::platform::WindowEvents events;
        zol::platform::drainEvents(window, events);
        zol::platform::beginImGuiFrame(window);
        ImGui::NewFrame();
        drawGallery(values);
        // Drawn after the gallery in the same frame, with the gallery as its background.
        if (picker != nullptr) drawFilePicker(*picker);
        ImGui::Render();
        const ImVec4 bg = toVec4(palette.windowBg);
        zol::platform::renderImGuiFrame(window, bg.x, bg.y, bg.z, 1.0f);
        if (frame == 5) {
            int w = 0, h = 0;
            zol::platform::drawableSize(window, w, h);
            std::vector<uint8_t> rgba;
            // The pixels are read before presentFrame(), because the content of the back buffer is
            // undefined once it has been swapped.
            EXPECT_TRUE(zol::platform::readBackBuffer(w, h, rgba));
            std::set<uint32_t> seen;
            // Steps 28 bytes, which is every seventh pixel of four bytes, so the count returned is
            // a lower bound. Alpha is left out of the key.
            for (std::size_t i = 0; i + 3 < rgba.size(); i += 4 * 7) {
                seen.insert(rgba[i] | (rgba[i + 1] << 8) | (rgba[i + 2] << 16));
            }
            colours = seen.size();
            std::string png;
            EXPECT_TRUE(zol::platform::encodePng(rgba, w, h, png));
            const fs::path file = galleryDir() / name;
            // The stream is a temporary, so it is flushed and closed at the end of this statement
            // and the caller can check the file straight away.
            std::ofstream(file, std::ios::binary).write(png.data(), static_cast<std::streamsize>(png.size()));
        }
        zol::platform::presentFrame(window);
    }
    return colours;
}

// Set-up goes window, ImGui context, fonts, backends, and the end undoes it in reverse. It returns
// void because the ASSERT macros need that to leave a function early.
void runGallery() {
    fs::create_directories(galleryDir());
    std::string error;
    zol::platform::MainWindow* window =
        zol::platform::createMainWindow("Galer\xC3\xAD" "a del kit", kWidth, kHeight, 800, 600, false, error);
    ASSERT_NE(window, nullptr) << error;
    ImGui::CreateContext();
    // With no ini file, window positions saved by an earlier run cannot change the pictures, and
    // none are written to the working directory.
    ImGui::GetIO().IniFilename = nullptr;
    loadGalleryFonts();
    ASSERT_TRUE(zol::platform::initImGuiBackends(window));
    GalleryValues values;
    for (int theme : {kDefaultTheme, 11}) {
        const std::string name = "galeria-tema-" + std::to_string(theme) + ".png";
        // A blank window would give a single colour, so more than 50 shows that the page was
        // really drawn.
        EXPECT_GT(renderTheme(window, theme, values, name.c_str()), 50u) << "theme " << theme;
        EXPECT_TRUE(fs::exists(galleryDir() / name));
    }
    // The in-app picker the dialogs fall back to when the desktop has no zenity.
    FilePicker picker;
    DialogRequest request;
    request.filters = {{L"Audio (MP3, WAV, FLAC, OGG)", L"*.mp3;*.wav;*.flac;*.ogg"}, {L"Todos los archivos", L"*.*"}};
    openFilePicker(picker, request);
    // Moves to a fixed system folder, so the listing in the picture does not depend on where the
    // picker opens.
    pickerEnterFolder(picker, L"/usr/share");
    EXPECT_GT(renderTheme(window, kDefaultTheme, values, "galeria-selector.png", &picker), 50u);
    // The backends go first, while the context and the window they were set up with still exist.
    zol::platform::shutdownImGuiBackends(window);
    ImGui::DestroyContext();
    zol::platform::destroyMainWindow(window);
}

TEST(Gallery, EveryIconAndWidgetInTwoThemesUnderXvfb) {
    const char* display = std::getenv("DISPLAY");
    // The child flag counts as much as a display. If the re-run found no display either, it would
    // fail when creating the window instead of starting xvfb-run again without end.
    if (std::getenv("ZOL_GALLERY_CHILD") != nullptr || (display != nullptr && *display != 0)) {
        runGallery();
        return;
    }
    const std::string xvfb = zol::platform::findExecutable("xvfb-run");
    if (xvfb.empty()) GTEST_SKIP() << "xvfb-run is not installed";
    ::setenv("ZOL_GALLERY_CHILD", "1", 1);
    // The link gives the full path of the running test program, so the re-run works from any
    // folder.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string output;
    // The child inherits the flag set above. "-a" picks a free display number, so runs side by
    // side do not collide, and the filter keeps the child to this test. Its output is captured and
    // shown if it fails.
    const int rc = zol::platform::runAndCapture(
        xvfb, {"-a", "-s", "-screen 0 1920x1080x24", self, "--gtest_filter=Gallery.*"}, &output);
    ::unsetenv("ZOL_GALLERY_CHILD");
    EXPECT_EQ(rc, 0) << output;
    // An exit code of 0 does not say that pictures exist, so the parent looks for both theme files
    // itself and expects more than an almost blank image would take.
    for (int theme : {kDefaultTheme, 11}) {
        const fs::path file = galleryDir() / ("galeria-tema-" + std::to_string(theme) + ".png");
        ASSERT_TRUE(fs::exists(file)) << file;
        EXPECT_GT(fs::file_size(file), 10000u);
    }
}

}  // namespace
