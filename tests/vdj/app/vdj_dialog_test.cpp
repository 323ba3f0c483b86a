// The import window on a real Dear ImGui context over a real App: offer and menu forms, the
// import button's rule, the picker's row choice, and a whole import whose result reaches the
// message, the status line and the decks (a stopped one reloads at its place through the real
// loader, a playing one keeps its grid).
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/known_folders.h"
#include "tests/decks/deck_test_app.h"
#include "tests/fixtures/audio_fixtures.h"
#include "tests/fixtures/ui_test_harness.h"
#include "ui/windows/dialogs.h"
#include "ui/widgets/theme.h"
#include "vdj/vdj_texts.h"

namespace zol {
namespace {

using decktest::DeckAppTest;
using fixtures::TempDir;
using namespace std::chrono_literals;

// Sizes divide by 1024: 50000 bytes are 48.8, shown as 49 KB, and 3500000 bytes are 3.34 MB.
// Nothing goes below 1 KB, not even an empty file.
TEST(VdjTexts, SizesMessagesAndStatus) {
    EXPECT_EQ(vdjSizeText(50000), "49 KB");
    EXPECT_EQ(vdjSizeText(500), "1 KB");
    EXPECT_EQ(vdjSizeText(3500000), "3.3 MB");
    EXPECT_EQ(vdjSizeText(0), "1 KB");

    VdjImportReport r;
    r.songs = 10;
    r.matched = 4;
    r.added = 2;
    r.keys = 3;
    r.keysChanged = 1;
    r.grids = 4;
    r.hotCues = 7;
    r.playlists = 0;
    EXPECT_EQ(vdjReportMessage(r), "10 pistas en VirtualDJ, 4 coinciden con tu colección (2 añadidas ahora).\n"
                                   "Tonalidad: 3 (1 eran distintas de la detectada).  Rejillas: 4.  Hot cues: 7.  "
                                   "Listas: 0.");
    // With no playlists the status line drops that part, while the longer message still prints its
    // zero.
    EXPECT_EQ(vdjStatusText(r), "VirtualDJ importado: 4 pistas al día");
    r.matched = 120;
    r.playlists = 3;
    EXPECT_EQ(vdjStatusText(r), "VirtualDJ importado: 120 pistas al día, 3 listas");
    r.matched = 0;
    r.added = 0;
    r.missing = 5;
    const std::string m = vdjReportMessage(r);
    // With nothing added the bracketed count disappears, so the sentence ends straight after
    // "colección".
    EXPECT_NE(m.find("coinciden con tu colección.\n"), std::string::npos);
    EXPECT_NE(m.find("\nNinguna ruta coincide: añade a la colección las carpetas que usas en VirtualDJ o marca "
                     "«Añadir a la colección las pistas que falten»."),
              std::string::npos);
    EXPECT_NE(m.find("\n5 pistas de VirtualDJ ya no están en el disco."), std::string::npos);
}

TEST(VdjTexts, ImportButtonRuleAndPickedRows) {
    std::vector<VdjDatabase> c{{L"/a/VirtualDJ/database.xml", L"/a/VirtualDJ"},
                               {L"/b/VirtualDJ/database.xml", L"/b/VirtualDJ"}};
    VdjImportOptions o;
    EXPECT_TRUE(vdjImportEnabled(c, 1, o));
    // Index 2 is one past the two rows, and index 0 is just as invalid for the empty list.
    EXPECT_FALSE(vdjImportEnabled(c, 2, o));
    EXPECT_FALSE(vdjImportEnabled({}, 0, o));
    // The switches are set by position, so reordering the fields of VdjImportOptions would change
    // what this line tests without a compile error.
    o = VdjImportOptions{false, false, false, false, true, true};
    EXPECT_FALSE(vdjImportEnabled(c, 0, o));  // adding missing tracks alone brings nothing
    o.playlists = true;
    EXPECT_TRUE(vdjImportEnabled(c, 0, o));

    // The result is the row to select. A path that differs from a listed one in letter case alone
    // returns that row and adds nothing; a new one is appended with its parent folder.
    EXPECT_EQ(vdjAddPicked(c, L"/B/VIRTUALDJ/Database.XML"), 1);
    EXPECT_EQ(c.size(), 2u);
    EXPECT_EQ(vdjAddPicked(c, L"/c/otra.xml"), 2);
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[2].folder, L"/c");
}

class VdjDialogTest : public DeckAppTest {
protected:
    // Held by pointer so that it can be created after the base SetUp and destroyed before the base
    // TearDown.
    std::unique_ptr<test::ImGuiHarness> h;
    TempDir vdj;
    TempDir music;

    void SetUp() override {
        DeckAppTest::SetUp();
        h = std::make_unique<test::ImGuiHarness>(16.0f, ImVec2(1280, 800));
        // The theme writes into the current ImGui style, so it comes after the harness.
        ui::applyTheme(0);
        ui::setDesktopDialogsEnabled(false);
    }
    void TearDown() override {
        // A hook set by a test may refer to that test's local variables, which no longer exist at
        // this point, so it is removed first.
        ui::setDialogHook({});
        // An import still running works on the app, so it has to finish before the base class
        // tears down.
        if (app->vdjImport.valid()) app->vdjImport.wait();
        h.reset();
        DeckAppTest::TearDown();
    }
    void draw() {
        h->rawFrame([&] { app->drawVdjImportDialog(); });
    }
    // Dear ImGui keeps a window's record after the window stops being submitted, so a non-null
    // result does not prove that the dialog is open. The tests check vdjDialogOpen for that.
    static ImGuiWindow* window() { return ImGui::FindWindowByName("Importar de VirtualDJ"); }

    // Walks the mouse over the window until the item with this id is hovered; its position.
    std::optional<ImVec2> find(const char* label) {
        draw();  // an auto-sized window has its size only from its second frame on
        draw();
        ImGuiWindow* w = window();
        if (w == nullptr) return std::nullopt;
        // The id is hashed from the window's own seed, so this finds items submitted at the
        // window's top level, not ones under a pushed id or in a child window. The label must be
        // complete, including any "##" part.
        const ImGuiID id = w->GetID(label);
        const ImRect r = w->Rect();
        // The steps of 20 by 6 pixels must stay smaller than the items looked for, or the scan
        // could step over one. A missing label costs a scan of the whole window, one frame per
        // point.
        for (float y = r.Min.y + 2; y < r.Max.y; y += 6) {
            for (float x = r.Min.x + 4; x < r.Max.x; x += 20) {
                h->mouseMove(ImVec2(x, y));
                draw();
                if (ImGui::GetCurrentContext()->HoveredId == id) return ImVec2(x, y);
            }
        }
        return std::nullopt;
    }
    // A button acts when the mouse is released over it after an earlier press, so moving, pressing
    // and releasing each get a frame. True means that the item was found and clicked, not that it
    // reacted: a disabled button also returns true.
    bool click(const char* label) {
        const auto p = find(label);
        if (!p) return false;
        h->mouseMove(*p);
        draw();
        h->mouseDown();
        draw();
        h->mouseUp();
        draw();
        return true;
    }
    // Replaces the list with n rows whose files really exist, each holding 50000 spaces. That is
    // enough for the list but is not a database, so a test that runs an import writes its own
    // file.
    void candidates(int n) {
        app->vdjCandidates.clear();
        for (int i = 0; i < n; ++i) {
            const std::string f = vdj.path + "/db" + std::to_string(i);
            platform::makeFolders(f);
            fixtures::writeText(f + "/database.xml", std::string(50000, ' '));
            app->vdjCandidates.push_back({fixtures::widen(f + "/database.xml"), fixtures::widen(f)});
        }
    }
};

TEST_F(VdjDialogTest, OfferAndMenuFormsCloseTheirWay) {
    candidates(1);
    app->vdjDialogOpen = true;
    app->vdjOffer = true;
    draw();
    draw();
    ASSERT_NE(window(), nullptr);
    // The offer form has "Ahora no" in place of "Cerrar", and the menu form further down has the
    // reverse.
    EXPECT_FALSE(find("Cerrar"));
    ASSERT_TRUE(click("Ahora no"));
    EXPECT_FALSE(app->vdjDialogOpen);

    // Opened from a menu: the search runs again, the headline and "Ahora no" are gone.
    app->openVdjImport();
    EXPECT_TRUE(app->vdjDialogOpen);
    EXPECT_FALSE(app->vdjOffer);
    // Fills the list by hand again, so that the form drawn does not depend on what a search finds
    // on this machine.
    candidates(1);
    draw();
    EXPECT_FALSE(find("Ahora no"));
    ASSERT_TRUE(click("Cerrar"));
    EXPECT_FALSE(app->vdjDialogOpen);
}

TEST_F(VdjDialogTest, ImportButtonNeedsSomethingToBring) {
    candidates(1);
    app->vdjDialogOpen = true;
    app->vdjOptions = VdjImportOptions{false, false, false, false, true, true};
    draw();
    ASSERT_TRUE(click("Importar##vdjgo"));  // a disabled item is still hovered
    // An invalid future means that no import was started.
    EXPECT_FALSE(app->vdjImport.valid());
    app->vdjCandidates.clear();
    // The default options are enough to enable the button, as the rule's own test shows, so the
    // second refusal comes from the empty list.
    app->vdjOptions = VdjImportOptions{};
    ASSERT_TRUE(click("Importar##vdjgo"));
    EXPECT_FALSE(app->vdjImport.valid());
}

TEST_F(VdjDialogTest, PickedFileInOtherCaseSelectsItsRow) {
    candidates(3);
    app->vdjDialogOpen = true;
    app->vdjSelected = 0;
    std::wstring answer = app->vdjCandidates[1].xmlPath;
    // The whole path is upper-cased, folders included, so the row can be matched just by a
    // comparison that ignores case.
    for (wchar_t& c : answer) c = wchar_t(std::towupper(wint_t(c)));
    // The hook captures the answer by reference, so assigning a new path below changes what the
    // next pick returns.
    ui::setDialogHook([&](const ui::DialogRequest&) { return ui::DialogAnswer{true, {answer}}; });
    draw();
    ASSERT_TRUE(click("Elegir otro database.xml…"));
    EXPECT_EQ(app->vdjSelected, 1);
    EXPECT_EQ(app->vdjCandidates.size(), 3u);
    answer = L"/otra/database.xml";
    ASSERT_TRUE(click("Elegir otro database.xml…"));
    // Rows 0 to 2 were there before, so the new path lands in row 3 and becomes the selection.
    EXPECT_EQ(app->vdjSelected, 3);
    EXPECT_EQ(app->vdjCandidates.size(), 4u);
}

TEST_F(VdjDialogTest, ImportReachesMessageStatusAndDecks) {
    // Two real files in the library; VirtualDJ knows both at 128 BPM with a hot cue.
    const std::string a = fixtures::writeAudioFile(music, "a.wav", fixtures::makeClicks(100.0, 12.0));
    const std::string b = fixtures::writeAudioFile(music, "b.wav", fixtures::makeClicks(100.0, 12.0));
    ASSERT_FALSE(a.empty());
    ASSERT_EQ(app->library.addFiles({fixtures::widen(a), fixtures::widen(b)}).size(), 2u);
    std::string songs;
    // FilePath repeats the path given to the library, which is how a song and a track are matched.
    // Num="2" counts cues from 1, so it arrives in hotCues[1] with its position of 3 seconds.
    for (const std::string& p : {a, b})
        songs += "<Song FilePath=\"" + p + "\"><Scan Bpm=\"128\"/><Poi Pos=\"0.25\" Type=\"beatgrid\"/>"
                 "<Poi Pos=\"3\" Num=\"2\" Type=\"cue\"/></Song>";
    ASSERT_TRUE(fixtures::writeText(vdj.file("database.xml"), "<VirtualDJ_Database>" + songs + "</VirtualDJ_Database>"));
    app->vdjCandidates = {{vdj.wfile("database.xml"), fixtures::widen(vdj.path)}};
    app->vdjDialogOpen = true;

    // Deck A stopped at 5 s, deck B playing, both at 100 BPM.
    loaded(0, 100.0, fixtures::widen(a), -1, 12.0);
    loaded(1, 100.0, fixtures::widen(b), -1, 12.0);
    // Seeks are given in samples: 5 seconds at 44100 Hz are 220500.
    app->sendAudioCommand(0, CmdSeek, 5.0 * 44100, 0);
    app->sendAudioCommand(1, CmdPlay, 0.0, 0);
    // Commands are queued for the audio side, so a period has to run before the deck's position
    // and playing state can be checked.
    audioPeriod();
    ASSERT_TRUE(playing(1));
    ASSERT_NEAR(app->deckPosition(0), 5.0, 0.01);

    draw();
    ASSERT_TRUE(click("Importar##vdjgo"));
    ASSERT_TRUE(app->vdjImport.valid());
    ASSERT_EQ(app->vdjImport.wait_for(60s), std::future_status::ready);
    // The worker just produces a report. The poll takes it from the future, which leaves the
    // future invalid, and then writes the message, the status and the decks' changes.
    app->pollVdjImport();
    EXPECT_FALSE(app->vdjImport.valid());
    EXPECT_FALSE(app->vdjMessageWarn);
    // Searching backwards from position 0 tests whether the message starts with this text. The
    // full stop after "colección" also shows that no track was added, since both were in the
    // library already.
    EXPECT_EQ(app->vdjMessage.rfind("2 pistas en VirtualDJ, 2 coinciden con tu colección.", 0), 0u) << app->vdjMessage;
    EXPECT_NE(app->vdjMessage.find("\nEl plato B está sonando: conserva su rejilla y sus cues (vuelve a importar "
                                   "cuando pare)."),
              std::string::npos);
    EXPECT_EQ(app->vdjMessage.find("El plato A"), std::string::npos);
    EXPECT_EQ(app->status.text, "VirtualDJ importado: 2 pistas al día");
    EXPECT_TRUE(app->trackListDirty);

    // Deck B's record agrees with the deck again: its grid, no cue mark.
    TrackAnalysis bRec;
    ASSERT_TRUE(app->library.getAnalysis(fixtures::widen(b), bRec));
    EXPECT_DOUBLE_EQ(bRec.bpm, 100.0);
    EXPECT_EQ(bRec.cueMark, 0);

    // Deck A reloads through the real loader and stands at 5 s again with VirtualDJ's tempo.
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    // The reload finishes on its own time, so frames are run until the new tempo shows up, with a
    // deadline so that a failed load ends in a failed check, not a hang. 128.0 is exact in binary,
    // so comparing with != is sound.
    while (app->decks[0].analysis.bpm != 128.0 && std::chrono::steady_clock::now() < deadline) {
        frame();
        std::this_thread::sleep_for(2ms);
    }
    // The seek back to 5 seconds may come some frames after the new analysis, so a few more are
    // run before the position is checked.
    for (int i = 0; i < 4; ++i) frame();
    EXPECT_DOUBLE_EQ(app->decks[0].analysis.bpm, 128.0);
    EXPECT_DOUBLE_EQ(app->decks[0].analysis.hotCues[1], 3.0);
    EXPECT_NEAR(app->deckPosition(0), 5.0, 0.05);
    // A negative value means that no seek is still pending.
    EXPECT_LT(app->decks[0].resumeSeekPos, 0.0);
}

TEST_F(VdjDialogTest, FailureAndCancelMessages) {
    ASSERT_TRUE(fixtures::writeText(vdj.file("database.xml"), ""));
    // Starts the task directly, without the dialog. It gets a plain pointer to the app, so it must
    // be finished before the app goes away.
    app->vdjImport = std::async(std::launch::async, &App::vdjImportTask, app.get(), vdj.wfile("database.xml"),
                                VdjImportOptions{});
    app->vdjImport.wait();
    app->pollVdjImport();
    EXPECT_EQ(app->vdjMessage, "No se pudo leer la base de datos: El archivo está vacío o es demasiado grande.");
    EXPECT_TRUE(app->vdjMessageWarn);
    // A failed import leaves the status line untouched; the reason goes to the dialog's message.
    EXPECT_EQ(app->status.text, "");

    // The report below carries no error and no counts, so the cancel message can come just from
    // this flag, which has to be set before the poll.
    app->vdjCancel.store(true);
    app->vdjImport = std::async(std::launch::async, [] { return VdjImportReport{}; });
    app->vdjImport.wait();
    app->pollVdjImport();
    EXPECT_EQ(app->vdjMessage, "Importación cancelada (lo ya importado se queda).");
    EXPECT_TRUE(app->vdjMessageWarn);
}

TEST_F(VdjDialogTest, DetectionOffersOnceAndAlwaysMarksOffered) {
    // A ready-made result stands in for the disk search. Finding nothing still sets vdjOffered but
    // opens no dialog.
    app->vdjDetection = std::async(std::launch::async, [] { return std::vector<VdjDatabase>{}; });
    app->vdjDetection.wait();
    app->pollVdjImport();
    EXPECT_TRUE(app->settings.vdjOffered);
    EXPECT_FALSE(app->vdjDialogOpen);

    // Cleared again so that the check below proves the second poll sets it too, this time along
    // with opening the offer form.
    app->settings.vdjOffered = false;
    app->vdjDetection = std::async(std::launch::async, [] {
        return std::vector<VdjDatabase>{{L"/x/VirtualDJ/database.xml", L"/x/VirtualDJ"}};
    });
    app->vdjDetection.wait();
    app->pollVdjImport();
    EXPECT_TRUE(app->settings.vdjOffered);
    EXPECT_TRUE(app->vdjDialogOpen);
    EXPECT_TRUE(app->vdjOffer);
    EXPECT_EQ(app->vdjCandidates.size(), 1u);
    EXPECT_FALSE(app->vdjDetection.valid());
}

}  // namespace
}  // namespace zol
