// The in-app picker and question box, run through the modal frame runner on a real context
// with injected keys and clicks, as the program runs them when the desktop has no zenity.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>

#include <unistd.h>

#include "app/text.h"
#include "platform/utf8.h"
#include "tests/fixtures/ui_test_harness.h"
#include "ui/windows/dialogs.h"
#include "ui/windows/file_picker.h"
#include "ui/widgets/theme.h"

namespace {

namespace fs = std::filesystem;

// Exercises the picker and the question box along two paths. Tests of whole dialogs install a
// runner with runWith and then call a blocking function such as pickFolder; the runner draws
// numbered frames on the harness and injects a key, until the dialog's frame function returns
// false. Other tests draw nothing and drive a FilePicker directly: open it, enter folders, then
// accept. InAppPicker gives both a temporary HOME with known files, and shares process-wide
// settings that TearDown has to reset.
class InAppPicker : public ::testing::Test {
protected:
    void SetUp() override {
        home = fs::temp_directory_path() / ("zol_uitk_picker_" + std::to_string(std::random_device{}()));
        fs::remove_all(home);
        fs::create_directories(home / "Sesiones");
        fs::create_directories(home / "Temas");
        std::ofstream(home / "Temas" / "uno.mp3") << "x";
        std::ofstream(home / "Temas" / "notas.txt") << "x";
        const char* old = std::getenv("HOME");
        savedHome = old ? std::optional<std::string>(old) : std::nullopt;
        const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
        savedConfig = oldConfig ? std::optional<std::string>(oldConfig) : std::nullopt;
        ::setenv("HOME", home.c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("ZOL_DIALOG_ANSWER");
        // Forces the dialogs onto the in-app path, so that the outcome does not depend on the
        // desktop tools of the machine.
        zol::ui::setDesktopDialogsEnabled(false);
        zol::ui::applyTheme(5);
    }
    void TearDown() override {
        // The runner refers to the test's local harness, which is already destroyed here, so it
        // must not stay installed. The test without a runner also relies on this reset.
        zol::ui::setModalFrameRunner(nullptr);
        zol::ui::setDesktopDialogsEnabled(true);
        if (savedHome) ::setenv("HOME", savedHome->c_str(), 1); else ::unsetenv("HOME");
        if (savedConfig) ::setenv("XDG_CONFIG_HOME", savedConfig->c_str(), 1);
        fs::remove_all(home);
    }
    // Installs a runner that drives frames on the harness; `input` is called before frame n.
    void runWith(zol::test::ImGuiHarness& h, std::function<void(int)> input) {
        // Captures h by reference but input by copy, because the parameter dies when runWith
        // returns while the runner is kept for later dialogs.
        zol::ui::setModalFrameRunner([&h, input](const std::function<bool()>& frame) {
            // The count starts again at 0 for each dialog, so a key timed for frame 3 also reaches
            // the second dialog of a test. The cap of 240 keeps a dialog that stays open from
            // hanging the test; true is returned then as well, because false stands for a dialog
            // that could not be shown.
            for (int n = 0; n < 240; ++n) {
                input(n);
                bool more = true;
                h.rawFrame([&] { more = frame(); });
                if (!more) return true;
            }
            return true;
        });
    }
    fs::path home;
    std::optional<std::string> savedHome, savedConfig;
};

// Holds the key down for one frame: with at = 3 it goes down at n = 3 and up at n = 4. It has to
// be called on each frame, and does nothing at other values of n.
void tap(zol::test::ImGuiHarness& h, int n, int at, ImGuiKey key) {
    if (n == at) h.key(key, true);
    if (n == at + 1) h.key(key, false);
}

TEST_F(InAppPicker, EscapeCancels) {
    zol::test::ImGuiHarness h;
    runWith(h, [&](int n) { tap(h, n, 3, ImGuiKey_Escape); });
    EXPECT_EQ(zol::pickFolder(), L"");
    EXPECT_TRUE(zol::pickAudioFiles(true).empty());
}

TEST_F(InAppPicker, FolderPickerReturnsTheShownFolderOnEnter) {
    zol::test::ImGuiHarness h;
    runWith(h, [&](int n) { tap(h, n, 3, ImGuiKey_Enter); });
    // Nothing is selected, so Enter takes the folder on show, which starts at HOME.
    EXPECT_EQ(zol::pickFolder(), zol::utf8ToWide(home.string()));
}

TEST_F(InAppPicker, SaveTakesTheSuggestedNameAndAddsTheExtension) {
    zol::test::ImGuiHarness h;
    runWith(h, [&](int n) { tap(h, n, 3, ImGuiKey_Enter); });
    EXPECT_EQ(zol::saveFileDialog(L"Mezcla 1", L"Audio WAV", L"*.wav", L"wav"),
              zol::utf8ToWide((home / "Mezcla 1.wav").string()));
}

TEST_F(InAppPicker, QuestionBoxEnterIsYesEscapeIsNo) {
    zol::test::ImGuiHarness h;
    runWith(h, [&](int n) { tap(h, n, 3, ImGuiKey_Enter); });
    EXPECT_TRUE(zol::askYesNo(L"\u00bfSalir sin guardar?", L"Salir"));
    runWith(h, [&](int n) { tap(h, n, 3, ImGuiKey_Escape); });
    EXPECT_FALSE(zol::askYesNo(L"\u00bfSalir sin guardar?", L"Salir"));
}

TEST_F(InAppPicker, BrowsingListsFoldersFirstAndOnlyMatchingFiles) {
    zol::ui::FilePicker p;
    zol::ui::DialogRequest r;
    r.filters = {{L"Audio", L"*.mp3;*.wav"}};
    zol::ui::openFilePicker(p, r);
    EXPECT_EQ(p.folder, zol::utf8ToWide(home.string()));
    ASSERT_EQ(p.entries.size(), 2u);
    EXPECT_EQ(p.entries[0].name, L"Sesiones");
    EXPECT_TRUE(p.entries[0].folder);
    zol::ui::pickerEnterFolder(p, zol::utf8ToWide((home / "Temas").string()));
    // notas.txt is in this folder too but fits neither pattern. The patterns apply to files only,
    // as the folders in HOME were listed above with the same filter.
    ASSERT_EQ(p.entries.size(), 1u);
    EXPECT_EQ(p.entries[0].name, L"uno.mp3");
    EXPECT_FALSE(zol::ui::pickerAccept(p));  // nothing selected yet
    p.selected[0] = true;
    EXPECT_TRUE(zol::ui::pickerAccept(p));
    EXPECT_EQ(p.result, std::vector<std::wstring>{zol::utf8ToWide((home / "Temas" / "uno.mp3").string())});
    // Opening again puts the picker back at HOME, so going up lands in HOME's parent and not in
    // HOME itself.
    zol::ui::openFilePicker(p, r);
    zol::ui::pickerGoUp(p);
    EXPECT_EQ(p.folder, zol::utf8ToWide(home.parent_path().string()));
}

TEST_F(InAppPicker, SaveOverAnExistingFileNeedsASecondPress) {
    zol::ui::FilePicker p;
    zol::ui::DialogRequest r;
    r.kind = zol::ui::DialogKind::Save;
    r.suggestedName = L"uno.mp3";
    zol::ui::openFilePicker(p, r);
    zol::ui::pickerEnterFolder(p, zol::utf8ToWide((home / "Temas").string()));
    // uno.mp3 already exists in Temas: the first accept only raises confirmOverwrite, and the
    // second, with name and folder unchanged, finishes.
    EXPECT_FALSE(zol::ui::pickerAccept(p));
    EXPECT_TRUE(p.confirmOverwrite);
    EXPECT_TRUE(zol::ui::pickerAccept(p));
    zol::ui::openFilePicker(p, r);
    p.nameBuffer = "a/b";
    EXPECT_FALSE(zol::ui::pickerAccept(p));
}

TEST_F(InAppPicker, TypedPathsGoToFoldersAndChooseFiles) {
    const std::wstring temas = zol::utf8ToWide((home / "Temas").string());
    struct Case {
        zol::ui::DialogKind kind;
        bool folders;
        std::wstring typed;
        bool finished;
        std::wstring folderAfter;
        std::vector<std::wstring> result;
    };
    const std::wstring homeW = zol::utf8ToWide(home.string());
    // A typed folder moves the picker and leaves it open; a typed existing file finishes it. Open
    // finishes with the folder still at HOME, while Save moves to the target's parent and adds the
    // extension, so "nueva" becomes "nueva.m3u8". A missing file, a file typed in folder mode, a
    // Save under a missing folder and empty text leave folder and result as they were.
    const Case cases[] = {
        {zol::ui::DialogKind::Open, false, temas, false, temas, {}},
        {zol::ui::DialogKind::Open, false, L"Temas/", false, temas, {}},
        {zol::ui::DialogKind::Open, false, L"~/Temas", false, temas, {}},
        {zol::ui::DialogKind::Open, false, temas + L"/uno.mp3", true, homeW, {temas + L"/uno.mp3"}},
        {zol::ui::DialogKind::Open, false, temas + L"/falta.mp3", false, homeW, {}},
        {zol::ui::DialogKind::Open, true, temas + L"/uno.mp3", false, homeW, {}},
        {zol::ui::DialogKind::Save, false, temas + L"/nueva", true, temas, {temas + L"/nueva.m3u8"}},
        {zol::ui::DialogKind::Save, false, homeW + L"/no/hay/x.m3u8", false, homeW, {}},
        {zol::ui::DialogKind::Open, false, L"", false, homeW, {}},
    };
    for (const Case& c : cases) {
        zol::ui::FilePicker p;
        zol::ui::DialogRequest r;
        r.kind = c.kind;
        r.pickFolders = c.folders;
        r.defaultExtension = L"m3u8";
        zol::ui::openFilePicker(p, r);
        EXPECT_EQ(zol::ui::pickerGoToPath(p, c.typed), c.finished) << zol::wideToUtf8(c.typed);
        EXPECT_EQ(p.folder, c.folderAfter) << zol::wideToUtf8(c.typed);
        EXPECT_EQ(p.result, c.result) << zol::wideToUtf8(c.typed);
        // Whatever was typed, the path field ends up showing the current folder, after a refusal
        // too.
        EXPECT_EQ(p.pathBuffer, zol::wideToUtf8(p.folder));
    }
}

// With no runner (no window) nothing is shown: the answer is a cancel and the reporter says so.
TEST_F(InAppPicker, ADialogThatCannotBeShownIsReported) {
    std::vector<std::string> said;
    zol::ui::setDialogProblemReporter([&said](const std::string& text) { said.push_back(text); });
    // This test never calls runWith, so the next three calls find no runner; each must answer like
    // a cancel and report once.
    EXPECT_TRUE(zol::pickAudioFiles(true).empty());
    EXPECT_EQ(zol::pickFolder(), L"");
    EXPECT_FALSE(zol::askYesNo(L"\u00bfSalir?", L"Salir"));
    // A runner that returns false without calling the frame function counts as not shown, the same
    // as having none.
    zol::ui::setModalFrameRunner([](const std::function<bool()>&) { return false; });
    EXPECT_EQ(zol::saveFileDialog(L"a", L"Listas", L"*.m3u8", L"m3u8"), L"");
    // Removed before the first ASSERT, which can leave the test early: the reporter holds a
    // reference to the local vector.
    zol::ui::setDialogProblemReporter(nullptr);
    ASSERT_EQ(said.size(), 4u);
    EXPECT_NE(said[0].find("selector de archivos"), std::string::npos);
    EXPECT_NE(said[1].find("selector de carpetas"), std::string::npos);
    EXPECT_NE(said[2].find("pregunta"), std::string::npos);
    EXPECT_NE(said[3].find("guardar"), std::string::npos);
}

// A picker cancelled by the user says nothing.
TEST_F(InAppPicker, ACancelIsNotReported) {
    std::vector<std::string> said;
    zol::ui::setDialogProblemReporter([&said](const std::string& text) { said.push_back(text); });
    zol::test::ImGuiHarness h;
    runWith(h, [&](int n) { tap(h, n, 3, ImGuiKey_Escape); });
    EXPECT_TRUE(zol::pickAudioFiles(false).empty());
    zol::ui::setDialogProblemReporter(nullptr);
    EXPECT_TRUE(said.empty());
}

TEST(PickerPatterns, Table) {
    struct Case { const wchar_t* name; const wchar_t* patterns; bool match; };
    // Matching ignores case, a space after the semicolon is skipped, and *.* accepts a name
    // without a dot. A pattern without a star must equal the whole name, so base.xml does not
    // match database.xml.
    const Case cases[] = {
        {L"Tema.MP3", L"*.mp3;*.wav;*.flac;*.ogg", true}, {L"tema.ogg", L"*.mp3;*.wav;*.flac;*.ogg", true},
        {L"tema.m4a", L"*.mp3;*.wav", false},             {L"x", L"*.*", true},
        {L"database.xml", L"database.xml;*.xml", true},   {L"base.xml", L"database.xml", false},
        {L"lista.m3u8", L"*.m3u;*.m3u8", true},           {L"a.webp", L"*.jpg; *.webp", true},
    };
    for (const Case& c : cases) EXPECT_EQ(zol::ui::matchesPatterns(c.name, c.patterns), c.match) << c.name;
}

}  // namespace

namespace {

// Names that are not UTF-8 (an old Latin-1 copy) keep their bytes from the directory entry to the
// result: listed (shown with U+FFFD), chosen, typed, entered as folders and saved to.
TEST_F(InAppPicker, NamesThatAreNotUtf8KeepTheirBytes) {
    const std::string latinFolder = (home / "Temas").string() + "/Gr\xE1" "ficos";
    const std::string latinFile = (home / "Temas").string() + "/caf\xE9 d\xEDa.mp3";
    fs::create_directories(fs::path(latinFolder));
    std::ofstream(fs::path(latinFile)) << "x";
    std::ofstream(fs::path(latinFolder + "/ni\xF1o.wav")) << "x";
    // Turns the wide paths back into bytes; comparing those shows whether the Latin-1 bytes
    // survived the trip through wide strings.
    const auto bytesOf = [](const std::vector<std::wstring>& paths) {
        std::vector<std::string> out;
        for (const std::wstring& p : paths) out.push_back(zol::wideToUtf8(p));
        return out;
    };
    const std::wstring temas = zol::utf8ToWide((home / "Temas").string());
    zol::ui::DialogRequest r;
    r.multiSelect = true;
    r.filters = {{L"Audio", L"*.mp3;*.wav"}};
    zol::ui::FilePicker p;
    zol::ui::openFilePicker(p, r);
    zol::ui::pickerEnterFolder(p, temas);
    // The folder first, then both files; every one of them chosen together.
    ASSERT_EQ(p.entries.size(), 3u);
    EXPECT_TRUE(p.entries[0].folder);
    // Index 0 is the subfolder; 1 and 2 are the two audio files in sorted order, which is also
    // their order in the result.
    p.selected[1] = p.selected[2] = true;
    ASSERT_TRUE(zol::ui::pickerAccept(p));
    EXPECT_EQ(bytesOf(p.result), (std::vector<std::string>{latinFile, (home / "Temas" / "uno.mp3").string()}));
    // The recovered bytes must reach the real file, which a path holding U+FFFD in their place
    // would not.
    for (const std::wstring& path : p.result) EXPECT_TRUE(fs::exists(fs::path(zol::wideToUtf8(path))));
    // The folder entered by its entry lists its own file by its bytes.
    zol::ui::openFilePicker(p, r);
    zol::ui::pickerEnterFolder(p, temas);
    // The joined path is built from the Temas listing before the call replaces p.entries, and uses
    // the name exactly as the picker holds it.
    zol::ui::pickerEnterFolder(p, temas + L"/" + p.entries[0].name);
    EXPECT_EQ(zol::wideToUtf8(p.folder), latinFolder);
    ASSERT_EQ(p.entries.size(), 1u);
    p.selected[0] = true;
    ASSERT_TRUE(zol::ui::pickerAccept(p));
    EXPECT_EQ(bytesOf(p.result), std::vector<std::string>{latinFolder + "/ni\xF1o.wav"});
    // A folder picked by its entry, and one typed in the path field with its bytes.
    zol::ui::DialogRequest folders;
    folders.pickFolders = true;
    zol::ui::openFilePicker(p, folders);
    zol::ui::pickerEnterFolder(p, temas);
    ASSERT_EQ(p.entries.size(), 1u);
    p.selected[0] = true;
    ASSERT_TRUE(zol::ui::pickerAccept(p));
    EXPECT_EQ(bytesOf(p.result), std::vector<std::string>{latinFolder});
    zol::ui::openFilePicker(p, r);
    EXPECT_TRUE(zol::ui::pickerGoToPath(p, zol::platform::pathFromNative(latinFile)));
    EXPECT_EQ(bytesOf(p.result), std::vector<std::string>{latinFile});
    // Saved to under a name taken from a Latin-1 entry.
    zol::ui::DialogRequest save;
    save.kind = zol::ui::DialogKind::Save;
    zol::ui::openFilePicker(p, save);
    zol::ui::pickerEnterFolder(p, temas);
    p.nameBuffer = "lista \xE9.m3u8";
    ASSERT_TRUE(zol::ui::pickerAccept(p));
    EXPECT_EQ(bytesOf(p.result), std::vector<std::string>{(home / "Temas").string() + "/lista \xE9.m3u8"});
}

// A folder that cannot be read says so; an empty one is empty.
TEST_F(InAppPicker, AnUnreadableFolderIsNotShownAsEmpty) {
    const fs::path empty = home / "Vacia";
    const fs::path locked = home / "Cerrada";
    fs::create_directories(empty);
    fs::create_directories(locked);
    fs::permissions(locked, fs::perms::none);
    struct Case { fs::path folder; bool unreadable; };
    // Borrada is never created, so a missing folder also counts as unreadable, while Vacia is
    // readable and merely has no entries.
    std::vector<Case> cases = {{empty, false}, {home / "Borrada", true}, {home / "Temas", false}};
    // Root reads every folder: the locked one only counts for other users.
    if (::geteuid() != 0) cases.push_back({locked, true});
    for (const Case& c : cases) {
        zol::ui::FilePicker p;
        zol::ui::openFilePicker(p, zol::ui::DialogRequest{});
        zol::ui::pickerEnterFolder(p, zol::platform::pathFromNative(c.folder.string()));
        EXPECT_EQ(p.unreadable, c.unreadable) << c.folder;
        if (c.unreadable) EXPECT_TRUE(p.entries.empty()) << c.folder;
    }
    // Access is given back so that remove_all in TearDown can read the folder.
    fs::permissions(locked, fs::perms::owner_all);
}

}  // namespace
