// The details column on a real Dear ImGui context over a real App and Library: which track it
// shows, tracks outside the collection, the title's two lines, the data sheet's texts, and the
// cover box's message and buttons against a real cover cache and cover fetcher.
#include "tests/fixtures/cover_images.h"
#include "tests/fixtures/ui_test_harness.h"
#include "tests/ui/browser/browser_test_app.h"

#include "library/cover_art.h"
#include "ui/browser/track_details.h"
#include "ui/windows/dialogs.h"
#include "ui/covers/cover_cache.h"
#include "ui/covers/cover_fetcher.h"

#include <imgui_internal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace zol::browsertest {
namespace {

// Gives out a new number for each texture without touching a graphics device. Counting starts at 1
// because Dear ImGui treats zero as no texture.
ImTextureID fakeCreate(const uint8_t*, int, int) {
    static uintptr_t next = 1;
    return ImTextureID(next++);
}
void fakeRelease(ImTextureID) {}

// The order of choice is the selected path, then deck B if it plays, then deck A if it plays, then
// nothing. The arguments after the selection are deck A's playing flag and path, followed by deck
// B's.
TEST(TrackDetailsRules, WhichTrackAndTheTitleLines) {
    EXPECT_EQ(ui::detailsTrackPath(L"/sel.mp3", true, L"/a.mp3", true, L"/b.mp3"), L"/sel.mp3");
    EXPECT_EQ(ui::detailsTrackPath(L"", true, L"/a.mp3", true, L"/b.mp3"), L"/b.mp3");
    EXPECT_EQ(ui::detailsTrackPath(L"", true, L"/a.mp3", false, L"/b.mp3"), L"/a.mp3");
    EXPECT_EQ(ui::detailsTrackPath(L"", false, L"/a.mp3", false, L"/b.mp3"), L"");

    // Ten pixels a byte.
    const auto measure = [](const std::string& t) { return 10.0f * float(t.size()); };
    struct Case {
        const char* title;
        float width;
        const char* first;
        const char* second;
    };
    // The break is at the last space whose left part still fits. In the second case "uno dos"
    // measures 70 and "uno dos tres" 120, so with a width of 100 the break comes after "dos". The
    // remainder may be wider than the limit, as "tres cuatro" is at 110. Without a space, or with
    // one only at the very start, the title stays whole on the first line.
    const Case cases[] = {
        {"Corto", 100, "Corto", ""},
        {"uno dos tres cuatro", 100, "uno dos", "tres cuatro"},
        {"uno dos tres cuatro cinco seis", 150, "uno dos tres", "cuatro cinco seis"},
        {"sinespaciosperomuylargo", 100, "sinespaciosperomuylargo", ""},
        {" largoconespacioalinicio", 100, " largoconespacioalinicio", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const ui::TitleLines l = ui::splitDetailTitle(c.title, c.width, measure);
        EXPECT_EQ(l.first, c.first);
        EXPECT_EQ(l.second, c.second);
    }
}

TEST(TrackDetailsRules, DataSheetTexts) {
    EXPECT_EQ(ui::playCountText(0), "nunca");
    EXPECT_EQ(ui::playCountText(1), "1 vez");
    EXPECT_EQ(ui::playCountText(2), "2 veces");

    // A negative time marks an empty slot. Zero is a real cue at the start of the track, so slots
    // 0, 1 and 4 count as three.
    std::array<double, 8> cues{-1, -1, -1, -1, -1, -1, -1, -1};
    std::array<std::string, 8> names{};
    EXPECT_EQ(ui::hotCueSummary(cues, names), "ninguno");
    cues[0] = 1.0;
    cues[1] = 2.0;
    cues[4] = 0.0;
    EXPECT_EQ(ui::hotCueSummary(cues, names), "3");
    names[1] = "Drop";
    names[6] = "sin cue";  // a name without its cue does not count
    EXPECT_EQ(ui::hotCueSummary(cues, names), "3 · Drop");
    // Names are listed in slot order, so slot 1's "Drop" comes before slot 4's "Break".
    names[4] = "Break";
    EXPECT_EQ(ui::hotCueSummary(cues, names), "3 · Drop, Break");

    // Codes with no text of their own, negative ones included, share one fallback sentence.
    for (int code : {0, 1, 2, 9, -1}) EXPECT_STREQ(ui::gridSourceText(code), "automática (se afina al cargar)");
    EXPECT_STREQ(ui::gridSourceText(3), "ajustada a mano");
    EXPECT_STREQ(ui::gridSourceText(6), "automática");
    EXPECT_STREQ(ui::gridSourceText(8), "de VirtualDJ");
}

TEST(TrackDetailsRules, CoverBoxMessages) {
    struct Case {
        int32_t cover, search;
        const char* source;
        const char* detail;
        const char* text;
        int32_t color;
    };
    // A running search, 1 or 2, replaces the whole message whatever the cover's status is.
    // Otherwise the cover's status picks the sentence, and a finished search adds a second one
    // only when no cover can be shown: search result 4 adds text to status 3 but none to status 2.
    // The colour is 1 for a missing or undisplayable cover, 2 during a search and 0 otherwise.
    const Case cases[] = {
        {3, 0, "", "", "Sin carátula en el archivo, en su carpeta ni en VirtualDJ.", 1},
        {3, 4, "", "", "Sin carátula en el archivo, en su carpeta ni en VirtualDJ. En Internet no apareció una fiable.", 1},
        {4, 5, "carpeta", "WebP", "La imagen (WebP, carpeta) no se puede mostrar. No se pudo conectar para buscarla.", 1},
        {2, 4, "etiqueta", "JPEG", "Carátula: etiqueta · JPEG", 0},
        {2, 0, "carpeta", "", "Carátula: carpeta", 0},
        {1, 0, "", "", "Carátula: leyendo…", 0},
        {3, 1, "", "", "Buscando la carátula en Internet…", 2},
        {2, 2, "x", "y", "Buscando la carátula en Internet…", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ui::CoverMessage m = ui::coverBoxMessage(c.cover, c.source, c.detail, c.search);
        EXPECT_EQ(m.text, c.text);
        EXPECT_EQ(m.color, c.color);
    }
    // A cover that can be shown hides the buttons unless the second argument asks for them;
    // statuses 3 and 4 show them either way.
    EXPECT_FALSE(ui::coverButtonsShown(2, false));
    EXPECT_TRUE(ui::coverButtonsShown(2, true));
    EXPECT_TRUE(ui::coverButtonsShown(3, false));
    EXPECT_TRUE(ui::coverButtonsShown(4, false));
}

// Joins a real cover cache and a real cover fetcher to the app, with small functions in place of
// their sources. The fixture owns both objects and the app only holds pointers to them, so
// TearDown has a fixed order.
class DetailsTest : public BrowserAppTest {
protected:
    test::ImGuiHarness ui;
    std::unique_ptr<ui::CoverCache> cache;
    std::unique_ptr<ui::CoverFetcher> fetcher;
    std::vector<uint8_t> picture;
    std::mutex m;
    // While true, a search waits inside findExisting, which lets a test look at the column during
    // the search. It is guarded by m, because the fetcher's worker reads it while the test writes
    // it.
    bool holdSearch = false;
    std::condition_variable cv;

    void SetUp() override {
        BrowserAppTest::SetUp();
        // Both are static so that the image is made once and shared by the tests of this class.
        // The folder is declared first because making the picture uses it.
        static fixtures::TempDir pictureDir;
        static const std::vector<uint8_t> pic = covertest::magick(pictureDir, "p.png", {"-size", "32x32", "xc:red"});
        picture = pic;
        // The callbacks belong to the class, not to one cache, so they are set before the cache
        // exists and removed only after it is gone.
        ui::CoverCache::setTextureCallbacks({&fakeCreate, &fakeRelease});
        ui::CoverSources sources;
        // Only portada.mp3 has a cover here; for other names the empty result makes the cache
        // report a missing cover. The source text is what later appears after "Carátula:" in the
        // cover box.
        sources.findArt = [this](const std::wstring& p, std::string* source) {
            if (fileNameOf(p) != L"portada.mp3") return std::vector<uint8_t>{};
            *source = "etiqueta";
            return picture;
        };
        sources.findLocal = [](const std::wstring&, std::string*) { return std::vector<uint8_t>{}; };
        cache = std::make_unique<ui::CoverCache>(sources);
        app->coverCacheForTest = cache.get();
        ui::CoverFetcherConfig c;
        // Both search services are pointed at the local machine, so these tests do not depend on
        // the Internet.
        c.itunesBase = "http://127.0.0.1:9";
        c.deezerBase = "http://127.0.0.1:9";
        c.cacheFile = fixtures::widen(dataDir.file("caratulas/busquedas.json"));
        c.findExisting = [this](const std::wstring&) {
            std::unique_lock<std::mutex> lock(m);
            // The wait releases m while it sleeps, so the test can change holdSearch, and the
            // condition is checked again on each wake-up.
            cv.wait(lock, [this] { return !holdSearch; });
            return std::vector<uint8_t>{};
        };
        c.storePath = [this](const std::wstring& p) { return fixtures::widen(dataDir.file(fixtures::narrow(fileNameOf(p)) + ".img")); };
        fetcher = std::make_unique<ui::CoverFetcher>(c);
        app->coverFetcherForTest = fetcher.get();
    }
    void TearDown() override {
        {
            std::lock_guard<std::mutex> lock(m);
            // A worker may still be waiting in findExisting. It has to be released before the
            // fetcher is shut down, or the search could not end.
            holdSearch = false;
        }
        cv.notify_all();
        fetcher->shutdown();
        // The app must drop its pointers before the objects they point to are destroyed below.
        app->coverFetcherForTest = nullptr;
        app->coverCacheForTest = nullptr;
        // A test's hook may refer to that test's local variables, which no longer exist here, so
        // it is removed at once.
        ui::setDialogHook(nullptr);
        BrowserAppTest::TearDown();
        // Fetcher and cache go after the app's own teardown, and the texture callbacks after the
        // cache, so each is still there for whatever used it.
        fetcher.reset();
        cache.reset();
        ui::CoverCache::setTextureCallbacks({});
    }
    // Each frame updates the cache before it draws the column. waitForCover relies on this to see
    // a cover's status change.
    void frames(int n = 1) {
        for (int i = 0; i < n; ++i) {
            cache->update();
            ui.frame([&] { app->drawTrackDetails(ImVec2(900, 0), ImVec2(1200, 790)); });
        }
    }
    // Looks up a line of the data sheet as last drawn. "(ninguna)" means the row is absent, which
    // differs from a row that is present and shows a dash.
    std::string row(const std::string& label) {
        for (const auto& [l, v] : app->detailsFrame.rows)
            if (l == label) return v;
        return "(ninguna)";
    }
    // Clicks the details column's item with this label (found by hovering); false when absent.
    bool clickItem(const char* label) {
        frames(1);
        ImGuiContext& g = *ui.context();
        ImGuiWindow* child = nullptr;
        for (ImGuiWindow* w : g.Windows)
            if (std::string(w->Name).find("detalles") != std::string::npos) child = w;
        if (!child) return false;
        // The ID is the hash of the whole label, including the part after "##" that is not
        // displayed, seeded with the child window's ID. The label passed in must therefore match
        // the code's label exactly.
        const ImGuiID id = ImHashStr(label, 0, child->ID);
        // The pointer steps 4 pixels down and 20 across, so an item must be at least that large to
        // be sure of being hit.
        for (float y = child->Pos.y; y < child->Pos.y + child->Size.y; y += 4.0f)
            for (float x = child->Pos.x + 4; x < child->Pos.x + child->Size.x; x += 20.0f) {
                ui.mouseMove(ImVec2(x, y));
                frames(1);
                if (g.HoveredId != id) continue;
                ui.mouseDown();
                frames(1);
                ui.mouseUp();
                frames(2);
                return true;
            }
        return false;
    }
    // Frames until the cover box reports `status`, or a minute has passed.
    bool waitForCover(const std::wstring& path, int32_t status) {
        // Covers are loaded in the background, so frames are drawn with short pauses in between
        // until the status arrives. The deadline turns a cover that never arrives into a failed
        // check rather than a hang.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            frames(1);
            if (cache->info(path).status == status) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

TEST_F(DetailsTest, ShowsTheSelectionElseTheDeckPlayingBFirstElseTheHint) {
    add(L"/m/a.mp3", "Tema A", 120.0);
    add(L"/m/b.mp3", "Tema B", 124.0);
    loaded(0, 120.0, L"/m/a.mp3");
    // Deck B's track gets waveform data, which the overview under its details needs.
    loaded(1, 124.0, L"/m/b.mp3")->waveform.resize(400);
    app->engine.status[0].playing.store(true);
    app->engine.status[1].playing.store(true);
    frames(2);
    EXPECT_EQ(app->detailsFrame.path, L"/m/b.mp3");
    EXPECT_EQ(app->detailsFrame.title.first, "Tema B");
    EXPECT_TRUE(app->detailsFrame.overview);
    // The decks stop one at a time: without B the column falls back to A, and with neither playing
    // it shows only the hint, with no path and no rows.
    app->engine.status[1].playing.store(false);
    frames(1);
    EXPECT_EQ(app->detailsFrame.path, L"/m/a.mp3");
    app->engine.status[0].playing.store(false);
    frames(1);
    EXPECT_TRUE(app->detailsFrame.hint);
    EXPECT_TRUE(app->detailsFrame.path.empty());
    EXPECT_TRUE(app->detailsFrame.rows.empty());
    // A selection is enough on its own, even though both decks are stopped.
    app->selectedPath = L"/m/a.mp3";
    frames(1);
    EXPECT_EQ(app->detailsFrame.path, L"/m/a.mp3");
    EXPECT_TRUE(app->detailsFrame.known);
}

TEST_F(DetailsTest, AStemFileOutsideTheCollectionShowsItsTitleOnly) {
    const std::wstring stem = L"/datos/stems/cancion/voz.flac";
    // The stem is not in the library, so its title comes from this map. The data sheet stays
    // empty, but the overview still shows because the stem is loaded on a deck.
    app->stemTitles[stem] = "Canción (voz)";
    loaded(0, 0.0, stem)->waveform.resize(400);
    app->engine.status[0].playing.store(true);
    frames(2);
    EXPECT_EQ(app->detailsFrame.path, stem);
    EXPECT_FALSE(app->detailsFrame.known);
    EXPECT_EQ(app->detailsFrame.title.first, "Canción (voz)");
    EXPECT_TRUE(app->detailsFrame.rows.empty());
    EXPECT_TRUE(app->detailsFrame.overview);
    // Not on a deck and not known: the file name.
    app->selectedPath = L"/otra/suelta.mp3";
    // Deck A is still playing the stem, but the selection wins. The new path is neither in the
    // library nor on a deck, so only its file name is left to show, and there is no overview.
    frames(1);
    EXPECT_EQ(app->detailsFrame.title.first, "suelta.mp3");
    EXPECT_FALSE(app->detailsFrame.overview);
}

TEST_F(DetailsTest, DataSheetOfALibraryTrack) {
    Record r;
    r.path = L"/m/datos.mp3";
    r.title = "Datos";
    r.artist = "Grupo";
    r.bpm = 126.0;
    r.key = 5;
    r.playCount = 1;
    add(r);
    {
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        // The pointer leads into the library's own data, so it is used only inside this block,
        // while the lock is held.
        LibraryTrack* t = app->library.find(r.path);
        t->hotCues[0] = 10.0;
        t->hotCues[2] = 20.0;
        t->hotCues[5] = 30.0;
        t->cueNames[2] = "Drop";
        t->analysisVersion = 9;
        // This is 5767168 bytes, five and a half times 1048576, which the sheet shows as "5.5 MB".
        t->size = 5 * 1048576 + 524288;
    }
    // Tags are kept in the settings under the track's path in UTF-8, not in the library's record.
    app->settings.trackTags["/m/datos.mp3"] = "pico";
    app->selectedPath = r.path;
    frames(2);
    EXPECT_EQ(row("Rejilla"), "automática (se afina al cargar)");
    EXPECT_EQ(row("Reproducida"), "1 vez");
    // Slots 0, 2 and 5 hold cues, which makes three, and only slot 2 has a name to list.
    EXPECT_EQ(row("Hot cues"), "3 · Drop");
    // The added date keeps its row and shows a dash, while "Última vez" has no row at all here.
    EXPECT_EQ(row("Añadida"), "—");
    EXPECT_EQ(row("Última vez"), "(ninguna)");
    EXPECT_EQ(row("Etiquetas"), "pico");
    EXPECT_EQ(row("Tamaño"), "5.5 MB");
    EXPECT_EQ(row("Carpeta"), "/m");
    {
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        LibraryTrack* t = app->library.find(r.path);
        t->playCount = 2;
        t->analysisVersion = 0;
    }
    // One frame is enough, because the sheet is built again from the library's record in each
    // frame.
    frames(1);
    EXPECT_EQ(row("Reproducida"), "2 veces");
    EXPECT_EQ(row("Rejilla"), "automática (se afina al cargar)");
    // A closed "DATOS" section shows no rows.
    app->settings.infoMetaOpen = false;
    frames(1);
    EXPECT_TRUE(app->detailsFrame.rows.empty());
}

TEST_F(DetailsTest, LongTitlesBreakAtASpaceOrStayOneShortenedLine) {
    add(L"/m/largo.mp3", "Un título muy largo que no cabe en una sola línea del panel de detalles");
    add(L"/m/pegado.mp3", "Untítulomuylargoquenocabeenunasolalíneadelpaneldedetallessinespacios");
    app->selectedPath = L"/m/largo.mp3";
    frames(2);
    EXPECT_FALSE(app->detailsFrame.title.first.empty());
    EXPECT_FALSE(app->detailsFrame.title.second.empty());
    // The first line ends at a space and fits whole, so only the second line is shortened with an
    // ellipsis. A title without spaces has no second line, and the ellipsis falls on the first.
    EXPECT_EQ(app->detailsFrame.title.first.find("…"), std::string::npos);
    EXPECT_NE(app->detailsFrame.title.second.find("…"), std::string::npos);
    app->selectedPath = L"/m/pegado.mp3";
    frames(1);
    EXPECT_TRUE(app->detailsFrame.title.second.empty());
    EXPECT_NE(app->detailsFrame.title.first.find("…"), std::string::npos);
}

TEST_F(DetailsTest, CoverBoxButtonsForAMissingCoverOrWithShiftAndWhileSearching) {
    add(L"/m/portada.mp3", "Con portada");
    add(L"/m/sin.mp3", "Sin portada");
    app->selectedPath = L"/m/portada.mp3";
    ASSERT_TRUE(waitForCover(L"/m/portada.mp3", 2));
    frames(1);
    // rfind with position 0 tests only the start of the text, so the image's format may follow.
    EXPECT_EQ(app->detailsFrame.cover.text.rfind("Carátula: etiqueta", 0), 0u) << app->detailsFrame.cover.text;
    EXPECT_FALSE(app->detailsFrame.buttons);
    // The track has a cover, so the buttons appear only while Shift is held and go away when it is
    // released.
    ui.shift(true);
    frames(2);
    EXPECT_TRUE(app->detailsFrame.buttons);
    ui.shift(false);
    frames(2);
    EXPECT_FALSE(app->detailsFrame.buttons);

    app->selectedPath = L"/m/sin.mp3";
    ASSERT_TRUE(waitForCover(L"/m/sin.mp3", 3));
    frames(1);
    EXPECT_TRUE(app->detailsFrame.buttons);
    EXPECT_FALSE(app->detailsFrame.searching);
    EXPECT_EQ(app->detailsFrame.cover.color, 1);
    // A search held in the worker: the button reads "Buscando…" and is disabled.
    {
        std::lock_guard<std::mutex> lock(m);
        // The flag is set before the request is made; otherwise the worker could pass the wait and
        // finish the search before the next frame is drawn. TearDown lets the search go.
        holdSearch = true;
    }
    fetcher->request(L"/m/sin.mp3", "", "Sin portada", true);
    frames(1);
    EXPECT_TRUE(app->detailsFrame.searching);
    EXPECT_EQ(app->detailsFrame.cover.text, "Buscando la carátula en Internet…");
    EXPECT_EQ(app->detailsFrame.cover.color, 2);
}

TEST_F(DetailsTest, AssigningAnImageKeepsTheAudioAndAFailedCopyKeepsTheOldCover) {
    const std::wstring track = fixtures::widen(dataDir.file("sin.mp3"));
    ASSERT_TRUE(fixtures::writeText(fixtures::narrow(track), "audio"));
    add(track, "Sin portada");
    const std::string image = dataDir.file("nueva.png");
    ASSERT_TRUE(fixtures::writeBytes(image, picture));
    std::wstring answer = fixtures::widen(image);
    // Takes the place of the file picker. It reads answer by reference, so the test changes the
    // next reply by assigning to it, and an empty path means the user cancelled.
    ui::setDialogHook([&](const ui::DialogRequest&) {
        ui::DialogAnswer a;
        a.accepted = !answer.empty();
        if (a.accepted) a.paths = {answer};
        return a;
    });
    app->selectedPath = track;
    // Status 3, no cover, is also what makes the buttons visible here without Shift.
    ASSERT_TRUE(waitForCover(track, 3));
    ASSERT_TRUE(clickItem("Asignar…##cvset"));
    // The image is copied to the cover cache's path for this track. The audio file is compared
    // byte for byte below to show that it was left alone.
    const std::string target = fixtures::narrow(coverCachePath(track));
    EXPECT_EQ(fixtures::readBytes(target), picture);
    EXPECT_EQ(app->status.text, "Carátula asignada sin modificar el audio.");
    EXPECT_FALSE(app->status.warning);
    EXPECT_EQ(fixtures::readBytes(fixtures::narrow(track)), std::vector<uint8_t>({'a', 'u', 'd', 'i', 'o'}));

    // An image past the 16 MiB limit is refused; the assigned cover stays. Shift shows the
    // buttons again now that the track has a cover.
    const std::string huge = dataDir.file("enorme.png");
    {
        // The file begins as a valid PNG and is then stretched with one byte written at 16777226.
        // That makes it 16777227 bytes long, 11 over the limit of 16777216, so its size is what
        // gets it refused. The block closes the stream before the app reads the file.
        std::ofstream out(huge, std::ios::binary);
        out.write(reinterpret_cast<const char*>(picture.data()), std::streamsize(picture.size()));
        out.seekp(16 * 1024 * 1024 + 10);
        out.put('x');
    }
    answer = fixtures::widen(huge);
    ui.shift(true);
    ASSERT_TRUE(clickItem("Asignar…##cvset"));
    ui.shift(false);
    EXPECT_EQ(app->status.text.rfind("No se pudo asignar la carátula: ", 0), 0u) << app->status.text;
    EXPECT_TRUE(app->status.warning);
    // The target still holds the first image, so a refused assignment must not touch the existing
    // cover.
    EXPECT_EQ(fixtures::readBytes(target), picture);
    // A cancelled picker does nothing.
    answer.clear();
    // A known text is put in the status first, so finding it unchanged shows that cancelling
    // reports nothing.
    app->setStatus("antes", false);
    ui.shift(true);
    ASSERT_TRUE(clickItem("Asignar…##cvset"));
    ui.shift(false);
    EXPECT_EQ(app->status.text, "antes");
}

}  // namespace
}  // namespace zol::browsertest
