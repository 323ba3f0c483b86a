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

#include "app/text.h"
#include "tests/fixtures/ui_test_harness.h"
#include "ui/windows/dialogs.h"
#include "ui/windows/file_picker.h"
#include "ui/widgets/theme.h"

namespace {

namespace fs = std::filesystem;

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
        zol::ui::setDesktopDialogsEnabled(false);
        zol::ui::applyTheme(5);
    }
    void TearDown() override {
        zol::ui::setModalFrameRunner(nullptr);
        zol::ui::setDesktopDialogsEnabled(true);
        if (savedHome) ::setenv("HOME", savedHome->c_str(), 1); else ::unsetenv("HOME");
        if (savedConfig) ::setenv("XDG_CONFIG_HOME", savedConfig->c_str(), 1);
        fs::remove_all(home);
    }
    // Installs a runner that drives frames on the harness; `input` is called before frame n.
    void runWith(zol::test::ImGuiHarness& h, std::function<void(int)> input) {
        zol::ui::setModalFrameRunner([&h, input](const std::function<bool()>& frame) {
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
    ASSERT_EQ(p.entries.size(), 1u);
    EXPECT_EQ(p.entries[0].name, L"uno.mp3");
    EXPECT_FALSE(zol::ui::pickerAccept(p));  // nothing selected yet
    p.selected[0] = true;
    EXPECT_TRUE(zol::ui::pickerAccept(p));
    EXPECT_EQ(p.result, std::vector<std::wstring>{zol::utf8ToWide((home / "Temas" / "uno.mp3").string())});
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
        EXPECT_EQ(p.pathBuffer, zol::wideToUtf8(p.folder));
    }
}

// With no runner (no window) nothing is shown: the answer is a cancel and the reporter says so.
TEST_F(InAppPicker, ADialogThatCannotBeShownIsReported) {
    std::vector<std::string> said;
    zol::ui::setDialogProblemReporter([&said](const std::string& text) { said.push_back(text); });
    EXPECT_TRUE(zol::pickAudioFiles(true).empty());
    EXPECT_EQ(zol::pickFolder(), L"");
    EXPECT_FALSE(zol::askYesNo(L"\u00bfSalir?", L"Salir"));
    zol::ui::setModalFrameRunner([](const std::function<bool()>&) { return false; });
    EXPECT_EQ(zol::saveFileDialog(L"a", L"Listas", L"*.m3u8", L"m3u8"), L"");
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
    const Case cases[] = {
        {L"Tema.MP3", L"*.mp3;*.wav;*.flac;*.ogg", true}, {L"tema.ogg", L"*.mp3;*.wav;*.flac;*.ogg", true},
        {L"tema.m4a", L"*.mp3;*.wav", false},             {L"x", L"*.*", true},
        {L"database.xml", L"database.xml;*.xml", true},   {L"base.xml", L"database.xml", false},
        {L"lista.m3u8", L"*.m3u;*.m3u8", true},           {L"a.webp", L"*.jpg; *.webp", true},
    };
    for (const Case& c : cases) EXPECT_EQ(zol::ui::matchesPatterns(c.name, c.patterns), c.match) << c.name;
}

}  // namespace
