// Opening files and the desktop dialogs start their programs from an argument vector only:
// fake xdg-open and zenity programs on PATH record exactly the arguments they receive.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/text.h"
#include "platform/dialogs.h"
#include "platform/shell_open.h"
#include "ui/windows/dialogs.h"

namespace {

namespace fs = std::filesystem;

// Records each call's arguments, NUL-separated, each call closed by a 0x01 byte (arguments may
// hold line feeds), then answers as told.
const char kFakeProgram[] =
    "#!/bin/sh\n"
    "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$ZOL_FAKE_OUT\"; done\n"
    "printf '\\001' >> \"$ZOL_FAKE_OUT\"\n"
    "if [ -n \"$ZOL_FAKE_ANSWER\" ]; then printf '%s' \"$ZOL_FAKE_ANSWER\"; fi\n"
    "if [ -n \"$ZOL_FAKE_ERR\" ]; then printf '%s\\n' \"$ZOL_FAKE_ERR\" >&2; fi\n"
    "if [ -n \"$ZOL_FAKE_HANG\" ]; then echo $$ > \"$ZOL_FAKE_HANG\"; /bin/sleep 1000; fi\n"
    "exit \"${ZOL_FAKE_RC:-0}\"\n";

// Gives each test a temporary folder with fake programs as the whole PATH, so a real zenity or
// xdg-open is not found. A test calls answer(), runs the dialog, then reads the recorded arguments
// with calls(). The script needs nothing from PATH: it uses shell built-ins and /bin/sleep by its
// full path.
class FakePrograms : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("zol_uitk_shell_" + std::to_string(std::random_device{}()));
        fs::remove_all(root);
        fs::create_directories(root / "bin");
        for (const char* name : {"xdg-open", "zenity"}) {
            const fs::path p = root / "bin" / name;
            // The temporary stream closes at the end of the statement, so the script is complete
            // before a test starts it. It cannot be run until the next line adds the execute
            // right.
            std::ofstream(p) << kFakeProgram;
            fs::permissions(p, fs::perms::owner_all);
        }
        out = root / "calls.txt";
        // TearDown restores exactly the names listed here, so a variable that a test sets must be
        // in this list.
        for (const char* v : {"PATH", "DISPLAY", "WAYLAND_DISPLAY", "ZOL_FAKE_OUT", "ZOL_FAKE_ANSWER", "ZOL_FAKE_RC",
                              "ZOL_DIALOG_ANSWER", "ZOL_FAKE_ERR", "ZOL_FAKE_HANG"}) {
            const char* old = std::getenv(v);
            // nullopt records a variable that was not set, which TearDown must unset again rather
            // than leave empty.
            saved.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
        }
        ::setenv("PATH", (root / "bin").c_str(), 1);
        ::setenv("DISPLAY", ":77", 1);
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("ZOL_DIALOG_ANSWER");
        ::unsetenv("ZOL_FAKE_ERR");
        ::unsetenv("ZOL_FAKE_HANG");
        ::setenv("ZOL_FAKE_OUT", out.c_str(), 1);
        answer("", 0);
    }
    void TearDown() override {
        // The hook outlives the test that set it and would answer the dialogs of the next one.
        zol::ui::setDialogHook(nullptr);
        for (auto& [name, value] : saved) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1); else ::unsetenv(name.c_str());
        }
        fs::remove_all(root);
    }
    // A started program inherits the environment, so this must be called before the dialog it is
    // meant for. rc becomes the exit code; an empty text prints nothing.
    void answer(const std::string& text, int rc) {
        ::setenv("ZOL_FAKE_ANSWER", text.c_str(), 1);
        ::setenv("ZOL_FAKE_RC", std::to_string(rc).c_str(), 1);
    }
    // Reads the record as bytes: a NUL ends an argument, a 0x01 ends a call. So "a", NUL, NUL,
    // 0x01 is one call with the arguments "a" and "". With no record file the result is empty,
    // which the tests take to mean that no program ran.
    std::vector<std::vector<std::string>> calls() const {
        std::vector<std::vector<std::string>> result;
        std::ifstream in(out, std::ios::binary);
        std::string line;
        while (std::getline(in, line, '\x01')) {
            std::vector<std::string> args;
            std::string arg;
            for (char c : line) {
                if (c == '\0') { args.push_back(arg); arg.clear(); } else { arg += c; }
            }
            result.push_back(args);
        }
        return result;
    }
    // The opener runs detached: wait (bounded) until it has written its record.
    std::vector<std::vector<std::string>> waitForCalls(std::size_t n) const {
        // Up to 500 waits of 10 ms, five seconds in all. After that the caller gets what is there,
        // and its size check reports the real count.
        for (int i = 0; i < 500; ++i) {
            auto c = calls();
            if (c.size() >= n) return c;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return calls();
    }
    fs::path root, out;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST_F(FakePrograms, OpeningAHostileNameOpensExactlyThatFile) {
    // The name holds quotes, a command separator, two forms of command substitution, a pipe and a
    // redirection. A shell would split or run it; as one argument it arrives unchanged.
    const std::string name = "it's \"a\" test; $(touch HACKED) `touch HACKED2` & | > x.mp3";
    const fs::path file = root / name;
    std::ofstream(file) << "x";
    zol::shellOpen(zol::utf8ToWide((root / "missing.mp3").string()));  // never started
    zol::shellOpen(zol::utf8ToWide(file.string()));
    const auto c = waitForCalls(1);
    // A start for the missing file would add a second record.
    ASSERT_EQ(c.size(), 1u);
    ASSERT_EQ(c[0].size(), 1u);
    EXPECT_EQ(c[0][0], file.string());
    EXPECT_FALSE(fs::exists(root / "HACKED"));
    // A substitution run by a shell would create its file in the working directory, so that place
    // is checked as well as root.
    EXPECT_FALSE(fs::exists("HACKED"));
    EXPECT_FALSE(fs::exists(root / "HACKED2"));
}

TEST_F(FakePrograms, RevealOpensTheFolderThatHoldsTheFile) {
    fs::create_directory(root / "d;$(x)");
    const fs::path file = root / "d;$(x)" / "pista.wav";
    std::ofstream(file) << "x";
    zol::revealInExplorer(zol::utf8ToWide(file.string()));
    const auto c = waitForCalls(1);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0], std::vector<std::string>{(root / "d;$(x)").string()});
}

TEST_F(FakePrograms, RelativeNamesBecomeAbsoluteSoTheyAreNeverOptions) {
    EXPECT_EQ(zol::platform::absoluteUtf8(L"/a/b"), "/a/b");
    // The working directory is put in front, so the argument begins with a slash and a program
    // cannot take it for an option.
    const std::string rel = zol::platform::absoluteUtf8(L"--help");
    EXPECT_EQ(rel.front(), '/');
    EXPECT_EQ(rel.substr(rel.size() - 7), "/--help");
    EXPECT_EQ(zol::platform::findExecutable("zenity"), (root / "bin" / "zenity").string());
    EXPECT_EQ(zol::platform::findExecutable("no-such-program"), "");
    // Seen from bin this path exists, but a name with a slash is not looked up in PATH.
    EXPECT_EQ(zol::platform::findExecutable("../bin/zenity"), "");
}

TEST_F(FakePrograms, AudioFilePickerPassesFiltersAndReturnsEveryChosenPath) {
    // One path a line; the line feed at the end must not yield a third, empty path.
    answer("/m\xC3\xBAsica/uno.mp3\n/m\xC3\xBAsica/dos; $(x).wav\n", 0);
    const std::vector<std::wstring> got = zol::pickAudioFiles(true);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], L"/m\u00fasica/uno.mp3");
    EXPECT_EQ(got[1], L"/m\u00fasica/dos; $(x).wav");
    const auto c = calls();
    ASSERT_EQ(c.size(), 1u);
    // zenity joins several paths with | unless told otherwise, and a file name can hold that
    // character. The line feed in --separator is a real one inside the argument.
    const std::vector<std::string> want = {"--file-selection", "--separator=\n", "--multiple",
                                           "--file-filter=Audio (MP3, WAV, FLAC, OGG) | *.mp3 *.wav *.flac *.ogg",
                                           "--file-filter=Todos los archivos | *"};
    EXPECT_EQ(c[0], want);
}

TEST_F(FakePrograms, CancellingGivesEmptyResults) {
    answer("", 1);
    EXPECT_TRUE(zol::pickAudioFiles(false).empty());
    EXPECT_EQ(zol::pickFolder(), L"");
    EXPECT_EQ(zol::pickImage(), L"");
    EXPECT_EQ(zol::pickM3u(), L"");
    EXPECT_EQ(zol::pickFile(L"Base de datos de VirtualDJ", L"database.xml;*.xml"), L"");
    EXPECT_EQ(zol::saveFileDialog(L"Lista", L"Lista M3U8", L"*.m3u8", L"m3u8"), L"");
    EXPECT_FALSE(zol::askYesNo(L"\u00bfSalir?", L"DJ Brumo Quintes"));
    const auto c = calls();
    // Each dialog did start the program, and the record keeps the order of the calls above: 1 is
    // pickFolder, 2 pickImage, 4 pickFile.
    ASSERT_EQ(c.size(), 7u);
    EXPECT_EQ(c[1], (std::vector<std::string>{"--file-selection", "--separator=\n", "--directory"}));
    EXPECT_EQ(c[2].back(), "--file-filter=Im\xC3\xA1genes (JPEG, PNG, WebP) | *.jpg *.jpeg *.png *.webp *.bmp");
    // The caller separates patterns with semicolons, zenity with spaces, so the list is rewritten
    // on the way.
    EXPECT_EQ(c[4].back(), "--file-filter=Base de datos de VirtualDJ | database.xml *.xml");
}

TEST_F(FakePrograms, SaveAddsTheDefaultExtensionOnlyWhenTheNameHasNone) {
    // salida has no extension, so the default wav is added; lista.m3u8 below has one and stays as
    // it is.
    answer("/tmp/salida\n", 0);
    EXPECT_EQ(zol::saveFileDialog(L"Mezcla 1", L"Audio WAV", L"*.wav", L"wav"), L"/tmp/salida.wav");
    answer("/tmp/lista.m3u8\n", 0);
    EXPECT_EQ(zol::saveFileDialog(L"Lista", L"Lista M3U8", L"*.m3u8", L"m3u8"), L"/tmp/lista.m3u8");
    const auto c = calls();
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0], (std::vector<std::string>{"--file-selection", "--save", "--confirm-overwrite", "--filename=Mezcla 1",
                                              "--file-filter=Audio WAV | *.wav"}));
}

TEST_F(FakePrograms, QuestionsAreYesOnlyWhenAccepted) {
    answer("", 0);
    // The tag in the text must be shown as it stands, hence --no-markup; zenity would otherwise
    // read it as formatting. Exit code 0 means yes, with no output needed.
    EXPECT_TRUE(zol::askYesNo(L"Hay una grabaci\u00f3n en curso. <b>\u00bfSalir?</b>", L"Salir"));
    const auto c = calls();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0], (std::vector<std::string>{"--question", "--no-markup",
                                              "--text=Hay una grabaci\xC3\xB3n en curso. <b>\xC2\xBFSalir?</b>",
                                              "--title=Salir"}));
}

TEST_F(FakePrograms, WithoutZenityOrDisplayAndNoInAppRunnerTheDialogIsCancelled) {
    ::unsetenv("DISPLAY");
    // SetUp already cleared WAYLAND_DISPLAY, so no display is named now. zenity is still on PATH
    // here, and the empty record at the end shows that it was not started.
    EXPECT_EQ(zol::pickFolder(), L"");
    ::setenv("DISPLAY", ":77", 1);
    fs::remove(root / "bin" / "zenity");
    EXPECT_TRUE(zol::pickAudioFiles(true).empty());
    EXPECT_FALSE(zol::askYesNo(L"?", L"?"));
    EXPECT_TRUE(calls().empty());
}

TEST_F(FakePrograms, TestHookAndAutomationVariableAnswerFirst) {
    // Answers are sought in the order hook, ZOL_DIALOG_ANSWER, program. This copy keeps the
    // request the hook received for the checks after the call.
    zol::ui::DialogRequest seen;
    zol::ui::setDialogHook([&](const zol::ui::DialogRequest& r) {
        seen = r;
        zol::ui::DialogAnswer a;
        a.accepted = true;
        a.paths = {L"/datos/sesiones"};
        return a;
    });
    EXPECT_EQ(zol::pickFolder(), L"/datos/sesiones");
    EXPECT_TRUE(seen.pickFolders);
    EXPECT_EQ(seen.kind, zol::ui::DialogKind::Open);
    zol::ui::setDialogHook(nullptr);

    ::setenv("ZOL_DIALOG_ANSWER", "/a.mp3\n/b.mp3", 1);
    EXPECT_EQ(zol::pickAudioFiles(true), (std::vector<std::wstring>{L"/a.mp3", L"/b.mp3"}));
    EXPECT_EQ(zol::pickAudioFiles(false), (std::vector<std::wstring>{L"/a.mp3"}));
    ::setenv("ZOL_DIALOG_ANSWER", "si", 1);
    EXPECT_TRUE(zol::askYesNo(L"?", L"?"));
    ::setenv("ZOL_DIALOG_ANSWER", "", 1);
    // Set but empty is an answer, a cancel. Were it passed over, the fake program would exit with
    // 0 and askYesNo would return true.
    EXPECT_FALSE(zol::askYesNo(L"?", L"?"));
    EXPECT_EQ(zol::pickFolder(), L"");
    EXPECT_TRUE(calls().empty());
}

}  // namespace

namespace {

// Whether a process of the group runs (zombies aside), read from /proc.
bool groupRunning(int group) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "stat");
        // Entries that are not processes, and processes that have ended meanwhile, give no line
        // and are skipped.
        std::string stat;
        if (!std::getline(in, stat)) continue;
        // The command name stands in parentheses and may itself hold spaces or ), so the fields
        // are read after the last one. From "812 (sh) S 800 812" that gives state S, parent 800,
        // group 812.
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        int parent = 0, pgrp = 0;
        rest >> state >> parent >> pgrp;
        if (pgrp == group && state != "Z") return true;
    }
    return false;
}

// A dialog program that fails on its own is not the user's cancel: its exit code or its error
// output says so, and the caller tries the next way. The toolkit's usual notices are no failure.
TEST_F(FakePrograms, AFailingDialogProgramIsUnavailableAndSaysWhy) {
    struct Case { const char* what; int rc; const char* err; zol::platform::DialogOutcome outcome; };
    using O = zol::platform::DialogOutcome;
    // With exit code 1 the error output decides: nothing or a known notice is a cancel, while
    // another message makes the dialog unavailable. The codes 255 and 134 do so without any
    // output.
    const std::vector<Case> cases = {
        {"the user's cancel", 1, "", O::Cancelled},
        {"a cancel with the transient-parent notice", 1,
         "Gtk-Message: 10:00:00.000: GtkDialog mapped without a transient parent. This is discouraged.", O::Cancelled},
        {"a cancel with the accessibility bus warning", 1,
         "(zenity:12): dbind-WARNING **: 10:00:00.000: Couldn't connect to accessibility bus", O::Cancelled},
        {"no display", 1, "(zenity:12): Gtk-WARNING **: 10:00:00.000: cannot open display: :77", O::Unavailable},
        {"a notice and then an error", 1, "Gtk-Message: hola\nThis option is not available.", O::Unavailable},
        {"an exit code of its own", 255, "", O::Unavailable},
        {"a crash-like code", 134, "", O::Unavailable},
    };
    for (const Case& c : cases) {
        answer("", c.rc);
        ::setenv("ZOL_FAKE_ERR", c.err, 1);
        const zol::platform::DialogResult r = zol::platform::zenityOpen(false, false, {});
        EXPECT_EQ(r.outcome, c.outcome) << c.what;
        if (c.outcome == O::Unavailable) {
            // The literal is split before digo because d is a hex digit and would extend the
            // escape.
            EXPECT_NE(r.problem.find("zenity termin\xC3\xB3 con el c\xC3\xB3" "digo " + std::to_string(c.rc)), std::string::npos)
                << c.what << ": " << r.problem;
        } else {
            EXPECT_EQ(r.problem, "") << c.what;
        }
    }
    // A chosen file is chosen whatever notices came with it.
    answer("/m\xFAsica/a.mp3\n", 0);
    ::setenv("ZOL_FAKE_ERR", "Gtk-WARNING **: something odd", 1);
    const zol::platform::DialogResult chosen = zol::platform::zenityOpen(false, false, {});
    EXPECT_EQ(chosen.outcome, zol::platform::DialogOutcome::Chosen);
    ASSERT_EQ(chosen.paths.size(), 1u);
}

// A dialog program that never answers is ended when its dialog is abandoned, with what it started.
TEST_F(FakePrograms, AnAbandonedDialogEndsItsProgramAndIsCancelled) {
    // The fake writes its process id here and then sleeps, so the file tells both that it runs and
    // which process to look for.
    const fs::path pidFile = root / "hang.pid";
    ::setenv("ZOL_FAKE_HANG", pidFile.c_str(), 1);
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> done{false};
    zol::platform::DialogResult result;
    std::thread worker([&] {
        // The cancel flag belongs to the calling thread, so it is set inside the worker and before
        // the dialog opens.
        zol::platform::setThreadDialogCancel(cancel);
        result = zol::platform::zenityOpen(false, true, {});
        done = true;
    });
    for (int i = 0; i < 1000 && !fs::exists(pidFile); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(pidFile));
    int pid = 0;
    // The shell creates the file before it writes the number. Reading an empty file gives 0, so 0
    // means try again.
    for (int i = 0; i < 1000 && pid == 0; ++i) {
        std::ifstream(pidFile) >> pid;
        if (pid == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(done.load()) << int(result.outcome) << " " << result.problem;  // it waits for the program
    cancel->store(true);
    // The worker writes result, so the checks on it come after the join.
    worker.join();
    EXPECT_EQ(result.outcome, zol::platform::DialogOutcome::Cancelled);
    EXPECT_TRUE(result.paths.empty());
    // The program and the sleep it started are gone (the group was ended; an orphan may wait a
    // moment as a zombie for the system to reap it).
    bool alive = true;
    for (int i = 0; i < 500 && alive; ++i) {
        // The fake's process id serves as the group number: the program leads a group of its own,
        // and the sleep it starts belongs to it.
        alive = groupRunning(pid);
        if (alive) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(alive);
}

}  // namespace
