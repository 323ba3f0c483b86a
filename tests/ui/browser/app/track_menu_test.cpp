// The track menu "ctx" opened on the real track table (real App, Library and Dear ImGui
// context): the entries for one and for several tracks, favourites, tags and colours written to
// "ajustes.json", removal by stored position from a sorted playlist, the key sub-menu for a track
// the library lacks, and cover images assigned through the cover-cache file.
#include "tests/ui/browser/table_menu_test_app.h"

#include "library/cover_art.h"
#include "mixlab/camelot_geometry.h"
#include "ui/browser/cover_assign.h"
#include "ui/browser/track_menu.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

namespace zol::browsertest {
namespace {

using Paths = std::vector<std::wstring>;
namespace fs = std::filesystem;

// Checks the helpers behind the menu by direct calls, then the menu itself by simulated mouse
// input. In the menu tests the fixture stores three tracks, calibrate runs before a row is
// addressed by its index, and the entries are then reached by their labels through open popups.
// What a click did is read back from the library, the settings or the status line, not from the
// menu. Frames have to run between the input steps, because Dear ImGui acts on input only while a
// frame is drawn.
TEST(TrackTags, FoldedSubstringRule) {
    struct Case {
        const char* before;
        const char* tag;
        const char* after;
        bool changed;
    };
    // The rule is a plain substring test, not a comparison of whole tags: "Vocal" counts as
    // present because "vocales fuertes" begins with it once folded. "Techno" is not found in
    // "Cierre", so it is joined on with a comma and a space.
    const Case cases[] = {
        {"vocales fuertes", "Vocal", "vocales fuertes", false},
        {"", "Cierre", "Cierre", true},
        {"Cierre", "Techno", "Cierre, Techno", true},
        {"SUBIDON final", "Subidón", "SUBIDON final", false},  // folding drops case and accents
        {"Apertura", "Apertura", "Apertura", false},
    };
    for (const Case& c : cases) {
        // The call edits its argument in place, so each case works on a copy and c.before keeps
        // the starting text for the failure message.
        std::string tags = c.before;
        EXPECT_EQ(appendTrackTag(tags, c.tag), c.changed) << c.before << " + " << c.tag;
        EXPECT_EQ(tags, c.after);
    }
}

// Gives each test its own temporary folder for source images and targets, so the cover copy is
// tried without an App or a menu.
class CoverFileTest : public ::testing::Test {
protected:
    fixtures::TempDir dir;
    // Makes a file of an exact length without writing its data: the stream creates it empty, then
    // resize_file extends it with zeros. The file has to exist first. The result is no real image,
    // so these tests rely on the copy judging size and not content.
    std::wstring sized(const std::string& name, uintmax_t bytes) {
        const std::string p = dir.file(name);
        std::ofstream(p, std::ios::binary).close();
        fs::resize_file(p, bytes);
        return utf8ToWide(p);
    }
};

TEST_F(CoverFileTest, SixteenMebibytesTakenOneByteMoreRefused) {
    // Neither "caratulas" nor "nueva" exists yet, so the copy has to create both folders on its
    // way.
    const std::wstring target = utf8ToWide(dir.file("caratulas/nueva/123.img"));
    // The result is an error_code, which is false on success; EXPECT_FALSE therefore means that
    // the copy worked.
    EXPECT_FALSE(copyCoverImage(sized("justa.jpg", kMaxCoverImageBytes), target));
    EXPECT_EQ(fs::file_size(wideToUtf8(target)), kMaxCoverImageBytes);
    // No half-written neighbour may remain once the cover is in place.
    EXPECT_FALSE(fs::exists(wideToUtf8(target) + ".tmp"));
    const std::error_code big = copyCoverImage(sized("grande.jpg", kMaxCoverImageBytes + 1), target);
    EXPECT_EQ(big, std::make_error_code(std::errc::file_too_large));
    EXPECT_EQ(fs::file_size(wideToUtf8(target)), kMaxCoverImageBytes);  // the old cover stays
}

TEST_F(CoverFileTest, FailuresKeepTheOldCoverAndGiveTheSystemError) {
    const std::wstring target = utf8ToWide(dir.file("caratulas/1.img"));
    // Has to succeed, since the failures below are judged by whether this 10-byte cover is still
    // there.
    ASSERT_FALSE(copyCoverImage(sized("vieja.jpg", 10), target));
    // An image that is not there, a folder given as the image.
    EXPECT_TRUE(copyCoverImage(utf8ToWide(dir.file("no_existe.jpg")), target));
    fs::create_directories(dir.file("carpeta.jpg"));
    EXPECT_TRUE(copyCoverImage(utf8ToWide(dir.file("carpeta.jpg")), target));
    EXPECT_EQ(fs::file_size(wideToUtf8(target)), 10u);
    // A file where the cover folder should be.
    std::ofstream(dir.file("bloqueo")).close();
    // "bloqueo" is a plain file, so no folder of that name can be made and the copy has to fail
    // before it has anywhere to write.
    const std::error_code ec = copyCoverImage(sized("otra.jpg", 5), utf8ToWide(dir.file("bloqueo/2.img")));
    EXPECT_TRUE(ec);
    EXPECT_FALSE(ec.message().empty());
    // Removal: a missing file is no error.
    EXPECT_FALSE(removeCoverFile(target));
    EXPECT_FALSE(fs::exists(wideToUtf8(target)));
    EXPECT_FALSE(removeCoverFile(target));
}

// Starts each menu test with three tracks. Without a sort, rows 0, 1 and 2 are Alfa, Beta and
// Gamma, and their keys 3, 5 and 7 differ so that a key result tells which track it came from.
class TrackMenuTest : public TableMenuTest {
protected:
    int32_t alpha = -1, beta = -1;
    void SetUp() override {
        TableMenuTest::SetUp();
        add(L"/musica/a.mp3", "Alfa", 120.0, 3);
        add(L"/musica/b.mp3", "Beta", 122.0, 5);
        add(L"/musica/c.mp3", "Gamma", 124.0, 7);
    }
    // Parses with exceptions switched off: broken or empty text gives a discarded value, for which
    // is_object() is false, instead of a throw. The result is a snapshot, so call it again after a
    // further edit.
    nlohmann::json savedSettings() {
        const std::string text = settingsFile();
        return nlohmann::json::parse(text, nullptr, false);
    }
};

TEST_F(TrackMenuTest, SeveralTracksDisableTheSingleEntriesAndAddBothToFavourites) {
    calibrate();
    // Row 0 belongs to the selection when its menu is opened, so the menu acts on both rows and
    // not just on the one under the mouse.
    selectRows({0, 1});
    frames(1);
    openTrackMenu(0);
    ASSERT_NE(openPopup(), nullptr);
    for (const char* label : {"Cargar en el plato A", "Cargar en el plato B", "Separar en pistas (voz e instrumentos)…",
                              "Ir a su carpeta", "Mostrar en el Explorador"})
        EXPECT_TRUE(menuItemDisabled(label)) << label;
    EXPECT_FALSE(menuItemDisabled("Añadir a la Sidelist"));
    EXPECT_TRUE(hasMenuItem("Buscar en Internet las carátulas que falten"));
    EXPECT_FALSE(hasMenuItem("Carátula"));
    EXPECT_FALSE(hasMenuItem("Tonalidad"));
    EXPECT_FALSE(hasMenuItem("Quitar de la lista"));  // not a playlist's rows
    EXPECT_TRUE(clickMenuItem("Añadir a favoritos"));
    EXPECT_EQ(entries(app->library.findPlaylist("Favoritos")), (Paths{L"/musica/a.mp3", L"/musica/b.mp3"}));
    EXPECT_EQ(app->status.text, "2 pistas añadidas a favoritos.");
}

TEST_F(TrackMenuTest, OneTrackInFavouritesOffersRemoval) {
    // The track is not a favourite yet, so the toggle adds it and the menu has to offer the
    // opposite entry.
    app->toggleFavorite(L"/musica/b.mp3");
    calibrate();
    openTrackMenu(1);
    EXPECT_FALSE(menuItemDisabled("Cargar en el plato A"));
    EXPECT_TRUE(hasMenuItem("Carátula"));
    EXPECT_FALSE(hasMenuItem("Añadir a favoritos"));
    EXPECT_TRUE(clickMenuItem("Quitar de favoritos"));
    EXPECT_TRUE(entries(app->library.findPlaylist("Favoritos")).empty());
    // The row's own menu button opens the same menu.
    ASSERT_NE(table(), nullptr);
    // Column 12 is the last of the table's 13; 12 pixels in from its left edge falls on the
    // button.
    const float buttonX = table()->Columns[12].MinX + 12.0f;
    click(ImVec2(buttonX, rowPoint(0).y));
    // Beta was the row used before, so this shows that the button selects its own row before the
    // menu acts.
    EXPECT_EQ(app->selectedPaths(), (Paths{L"/musica/a.mp3"}));
    EXPECT_TRUE(clickMenuItem("Añadir a favoritos"));
    EXPECT_EQ(entries(app->library.findPlaylist("Favoritos")), (Paths{L"/musica/a.mp3"}));
}

TEST_F(TrackMenuTest, TagsAndColoursAreSavedAtOnce) {
    // The settings key tracks by UTF-8 path, while the library uses wide strings; hence the second
    // spelling of the same two paths.
    const std::string a = "/musica/a.mp3", b = "/musica/b.mp3";
    app->settings.trackTags[a] = "vocales fuertes";
    calibrate();
    // An ASSERT inside the lambda leaves only the lambda. The test goes on after a failed pick,
    // and the later checks then fail as well.
    auto pick = [&](int row, const char* entry) {
        openTrackMenu(row);
        ASSERT_TRUE(openSubMenu("Etiquetas y color"));
        ASSERT_TRUE(clickMenuItem(entry)) << entry;
    };
    pick(0, "Vocal");
    pick(1, "Cierre");
    nlohmann::json j = savedSettings();
    ASSERT_TRUE(j.is_object());
    EXPECT_EQ(j["trackTags"][a], "vocales fuertes");
    EXPECT_EQ(j["trackTags"][b], "Cierre");
    pick(1, "Techno");
    pick(1, "Sin color");
    j = savedSettings();
    EXPECT_EQ(j["trackTags"][b], "Cierre, Techno");
    // "Sin color" is stored as an explicit 0. Were the key absent, operator[] would insert null
    // here, which does not equal 0, so the check also proves that the entry was written.
    EXPECT_EQ(j["trackColors"][b], 0);
    pick(1, "Violeta");
    pick(1, "Quitar etiquetas");
    j = savedSettings();
    // Clearing the tags drops the track's key altogether instead of leaving an empty string.
    EXPECT_FALSE(j["trackTags"].contains(b));
    EXPECT_EQ(j["trackColors"][b], 3);  // the colour stays
    EXPECT_EQ(app->settings.trackColors[b], 3);
}

TEST_F(TrackMenuTest, RemovalFromASortedPlaylistGoesByStoredPosition) {
    const int32_t list = playlist("Sesión", {L"/musica/a.mp3", L"/musica/b.mp3", L"/musica/c.mp3"});
    select(kNodePlaylist, L"", list);
    calibrate();
    // Sorted by title, descending: Gamma, Beta, Alfa.
    app->sortColumn = 1;
    app->sortAscending = false;
    // The sort fields are set directly, not by a header click, so the rows have to be marked for
    // rebuilding.
    app->trackListDirty = true;
    frames(2);
    ASSERT_EQ(paths(), (Paths{L"/musica/c.mp3", L"/musica/b.mp3", L"/musica/a.mp3"}));
    // Row 0 shows Gamma, which is stored at position 2. Taking the row number for the position
    // would remove Alfa and leave b and c.
    openTrackMenu(0);
    EXPECT_TRUE(clickMenuItem("Quitar de la lista"));
    EXPECT_EQ(entries(list), (Paths{L"/musica/a.mp3", L"/musica/b.mp3"}));
}

TEST_F(TrackMenuTest, TrackWithoutRecordHasNoKeyMenuButTheRestWorks) {
    // The first path is never added to the library, so the list holds an entry with no key to show
    // or change.
    const int32_t list = playlist("Sueltas", {L"/otra/sin_registro.mp3", L"/musica/a.mp3"});
    select(kNodePlaylist, L"", list);
    calibrate();
    openTrackMenu(0);
    // For one track without a record the entry is there but disabled; with several tracks selected
    // it is missing entirely.
    EXPECT_TRUE(menuItemDisabled("Tonalidad"));
    EXPECT_TRUE(clickMenuItem("Añadir a la Sidelist"));
    EXPECT_EQ(entries(app->library.findPlaylist("Sidelist")), (Paths{L"/otra/sin_registro.mp3"}));
    // A known track's key menu is enabled; its filter entry filters the table.
    openTrackMenu(1);
    ASSERT_TRUE(openSubMenu("Tonalidad"));
    EXPECT_TRUE(clickMenuItem("Ver en la lista las que encajan con esta"));
    EXPECT_EQ(app->keyFilter, 3);
}

TEST_F(TrackMenuTest, KeyPickedOnTheWheelIsStoredByHandAndClosesTheMenu) {
    calibrate();
    openTrackMenu(0);
    ASSERT_TRUE(openSubMenu("Tonalidad"));
    ASSERT_TRUE(openSubMenu("Ponerla a mano"));
    ImGuiWindow* w = openPopup();
    ASSERT_NE(w, nullptr);
    EXPECT_GE(w->Size.x, 230.0f);
    // The wheel starts below the one line of text; aim at the outer ring straight up.
    const float top = w->DC.CursorStartPos.y + ImGui::GetTextLineHeightWithSpacing();
    // Rebuilds the wheel's layout from the same left edge, top and 230-pixel width, so the test
    // can aim at a key without fixed screen coordinates.
    const WheelGeometry g = wheelGeometry(w->DC.CursorStartPos.x, top, 230.0f, 1.0f);
    // Screen y grows downwards, so subtracting 0.84 of the radius points straight up.
    const ImVec2 at(g.cx, g.cy - 0.84f * g.R);
    const int32_t expected = wheelKeyAt(g, at.x, at.y);
    ASSERT_GE(expected, 0);
    // If the wheel gave the key the track already has, a click that stored nothing would pass
    // unnoticed.
    ASSERT_NE(expected, 3);  // Alfa's analysed key
    h->mouseMove(at);
    // The hover has to settle before the press, and press and release need frames of their own to
    // count as a click.
    frames(2);
    h->mouseDown();
    frames(1);
    h->mouseUp();
    frames(3);
    TrackAnalysis a;
    ASSERT_TRUE(app->library.getAnalysis(L"/musica/a.mp3", a));
    EXPECT_EQ(a.key, expected);
    EXPECT_EQ(a.keySource, 5);
    EXPECT_EQ(openPopup(), nullptr);  // the whole menu closed
}

TEST_F(TrackMenuTest, ListsOfferedLeaveOutTheSystemOnes) {
    for (const char* name : {"Automix", "Sidelist", "Favoritos", "Grabaciones", "Historial 14-12-2026",
                             "Historial viejo"})
        playlist(name, {});
    const int32_t mine = playlist("Mía", {});
    calibrate();
    openTrackMenu(2);
    ASSERT_TRUE(openSubMenu("Añadir a una lista"));
    // Items are under their list's index: collect every id hovered down the sub-menu.
    ImGuiWindow* w = openPopup();
    ASSERT_NE(w, nullptr);
    auto itemId = [&](int32_t index, const std::string& name) {
        // Repeats what PushID(index) followed by the label does: the index is hashed with the
        // window's id as seed, and the name with that result. GetID(name) alone would give another
        // id.
        return ImHashStr(name.c_str(), 0, ImHashData(&index, sizeof index, w->ID));
    };
    std::set<ImGuiID> seen;
    // Steps of 2 pixels are smaller than an entry's height, so none is jumped over. HoveredId
    // changes only with a drawn frame, hence one frame per step.
    for (float y = w->Pos.y; y <= w->Pos.y + w->Size.y; y += 2.0f) {
        h->mouseMove(ImVec2(w->Pos.x + 30.0f, y));
        frames(1);
        seen.insert(h->context()->HoveredId);
    }
    // These lists were made above, so an id that was never hovered means the menu left the list
    // out. "Historial viejo" is left out too, though no date follows the word.
    for (const char* name : {"Automix", "Sidelist", "Favoritos", "Grabaciones", "Historial 14-12-2026",
                             "Historial viejo"})
        EXPECT_EQ(seen.count(itemId(app->library.findPlaylist(name), name)), 0u) << name;
    // This entry belongs to no list index, so the window's own GetID finds it.
    EXPECT_TRUE(seen.count(w->GetID("Lista nueva con estas pistas…")));
    const ImGuiID id = itemId(mine, "Mía");
    ASSERT_TRUE(seen.count(id));
    bool hovered = false;
    // The first sweep ended below the entries; this one stops as soon as the wanted one is
    // hovered, leaving the mouse on it for the click.
    for (float y = w->Pos.y; y <= w->Pos.y + w->Size.y && !hovered; y += 2.0f) {
        h->mouseMove(ImVec2(w->Pos.x + 30.0f, y));
        frames(1);
        hovered = h->context()->HoveredId == id;
    }
    ASSERT_TRUE(hovered);
    h->mouseDown();
    frames(1);
    h->mouseUp();
    frames(3);
    EXPECT_EQ(entries(mine), (Paths{L"/musica/c.mp3"}));
    EXPECT_EQ(app->status.text, "Añadidas a «Mía».");
}

TEST_F(TrackMenuTest, AssignedImageGoesToTheCoverFileAndTheAudioStaysUntouched) {
    const std::string track = dataDir.file("pista.wav");
    ASSERT_TRUE(fixtures::writeWav(track, fixtures::makeSine(440.0, 0.2)));
    const std::vector<uint8_t> audioBefore = fixtures::readBytes(track);
    const std::string image = dataDir.file("portada.jpg");
    {
        std::ofstream(image, std::ios::binary).close();
        fs::resize_file(image, kMaxCoverImageBytes);
    }
    const std::wstring wtrack = utf8ToWide(track);
    const std::wstring target = coverCachePath(wtrack);
    // The cover file is named by a hash of the track's path and lives in the data folder, which is
    // why assigning one need not touch the audio.
    ASSERT_EQ(target, utf8ToWide(dataDir.path) + L"/caratulas/" + std::to_wstring(coverPathHash(wtrack)) + L".img");
    const int32_t list = playlist("Portadas", {wtrack, L"/musica/a.mp3"});
    select(kNodePlaylist, L"", list);
    calibrate();
    // Set before the click, because the menu entry takes the image path from here instead of from
    // a user's choice.
    answer = {utf8ToWide(image)};
    openTrackMenu(0);
    ASSERT_NE(openPopup(), nullptr);
    ASSERT_TRUE(openSubMenu("Carátula"));
    EXPECT_TRUE(clickMenuItem("Asignar imagen…"));
    EXPECT_EQ(app->status.text, "Carátula asignada sin modificar el audio.");
    EXPECT_EQ(fs::file_size(wideToUtf8(target)), kMaxCoverImageBytes);
    EXPECT_EQ(fixtures::readBytes(track), audioBefore);

    // One byte more: refused with the reason in Spanish, the cover there stays.
    fs::resize_file(image, kMaxCoverImageBytes + 1);
    // Here true means success, the reverse of the error_code that copyCoverImage returns.
    EXPECT_FALSE(app->assignCoverImage(wtrack, utf8ToWide(image)));
    EXPECT_EQ(app->status.text, "No se pudo asignar la carátula: archivo demasiado grande");
    EXPECT_TRUE(app->status.warning);
    EXPECT_EQ(fs::file_size(wideToUtf8(target)), kMaxCoverImageBytes);

    // Back to the file's own cover; a second removal finds nothing and is no error.
    EXPECT_TRUE(app->removeAssignedCover(wtrack));
    EXPECT_FALSE(fs::exists(wideToUtf8(target)));
    EXPECT_TRUE(app->removeAssignedCover(wtrack));
}

}  // namespace
}  // namespace zol::browsertest
