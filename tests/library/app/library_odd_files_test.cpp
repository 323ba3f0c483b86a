// Paths with an audio file's name that are not a readable regular file: a named pipe, a folder, a
// dangling link, a file removed after it was listed, and one the user may not read. Every reader
// (decoder, tags, covers, the pads' length probe) refuses them without blocking, the decoder says
// the file cannot be opened, and the analysis worker stores nothing for them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "analysis/track_decoder.h"
#include "decks/sampler_pads.h"
#include "library/cover_art.h"
#include "library/library.h"
#include "library/tags.h"
#include "platform/regular_file.h"
#include "tests/library/library_test_env.h"

namespace zol {
namespace {

using namespace fixtures;
namespace fs = std::filesystem;

class OddFileTest : public testing::LibraryTestBase {
protected:
    std::wstring wav(const std::string& name) {
        std::string error;
        EXPECT_TRUE(writeWav(music.file(name), makeSine(440.0, 1.0, 8000, 2, 0.5f), WavFormat::Int16, &error)) << error;
        return music.wfile(name);
    }
    // The odd paths, each named like an audio file.
    std::vector<std::pair<std::string, std::wstring>> oddPaths() {
        std::vector<std::pair<std::string, std::wstring>> out;
        EXPECT_EQ(mkfifo(music.file("tubo.wav").c_str(), 0644), 0);
        out.push_back({"tubería con nombre", music.wfile("tubo.wav")});
        fs::create_directories(music.file("carpeta.mp3"));
        out.push_back({"carpeta", music.wfile("carpeta.mp3")});
        fs::create_symlink(music.file("no-existe.flac"), music.file("enlace.flac"));
        out.push_back({"enlace roto", music.wfile("enlace.flac")});
        const std::wstring gone = wav("borrado.wav");
        fs::remove(music.file("borrado.wav"));
        out.push_back({"borrado tras listarlo", gone});
        return out;
    }
};

// Runs `f` on a thread of its own and fails when it does not return within a generous limit,
// so a reader that blocks shows as a failure instead of a hung test run.
template <typename F>
auto withinLimit(F f) {
    auto task = std::async(std::launch::async, f);
    EXPECT_EQ(task.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the reader blocked";
    if (task.wait_for(std::chrono::seconds(0)) != std::future_status::ready) std::_Exit(1);
    return task.get();
}

TEST_F(OddFileTest, EveryReaderRefusesWithoutBlocking) {
    for (const auto& [what, path] : oddPaths()) {
        SCOPED_TRACE(what);
        std::string error;
        TrackPtr track = withinLimit([&] { return decodeTrackFile(path, error, nullptr, nullptr); });
        EXPECT_FALSE(track);
        EXPECT_EQ(error, kDecodeNotFoundText);
        const TrackTags tags = withinLimit([&] { return readTags(path); });
        EXPECT_EQ(tags.bpm, 0.0);
        EXPECT_FALSE(tags.title.empty());  // the file name stands in
        std::string source;
        EXPECT_TRUE(withinLimit([&] { return findCoverArt(path, &source); }).empty());
        EXPECT_LT(withinLimit([&] { return padFileDeclaredSeconds(path); }), 0.0);
        EXPECT_FALSE(withinLimit([&] { return decodePadFile(path).track; }));
    }
}

TEST_F(OddFileTest, TheOpenerTellsTheKindOfFailure) {
    wav("buena.wav");
    oddPaths();
    struct Case {
        std::string name;
        platform::OpenResult expected;
    };
    const Case cases[] = {
        {"buena.wav", platform::OpenResult::Opened},
        {"tubo.wav", platform::OpenResult::NotRegular},
        {"carpeta.mp3", platform::OpenResult::NotRegular},
        {"enlace.flac", platform::OpenResult::Missing},
        {"borrado.wav", platform::OpenResult::Missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::OpenResult why = platform::OpenResult::Failed;
        FILE* f = platform::openRegularFile(music.file(c.name), &why);
        EXPECT_EQ(why, c.expected);
        EXPECT_EQ(f != nullptr, c.expected == platform::OpenResult::Opened);
        if (f) {
            // The descriptor blocks again: a whole read returns the whole file.
            char head[4] = {};
            EXPECT_EQ(std::fread(head, 1, 4, f), 4u);
            EXPECT_EQ(std::string(head, 4), "RIFF");
            std::fclose(f);
        }
        EXPECT_EQ(platform::checkRegularFile(music.file(c.name)), c.expected);
    }
}

// A file without read permission. Root reads everything, so there the check runs in a child
// process that has given up root first.
TEST_F(OddFileTest, AFileTheUserMayNotReadCannotBeOpenedRatherThanDamaged) {
    const std::wstring path = wav("cerrada.wav");
    ASSERT_EQ(chmod(music.file("cerrada.wav").c_str(), 0), 0);
    auto check = [&] {
        std::string error;
        const TrackPtr track = decodeTrackFile(path, error, nullptr, nullptr);
        return !track && error == kDecodeNotFoundText &&
               platform::checkRegularFile(music.file("cerrada.wav")) == platform::OpenResult::Denied;
    };
    if (geteuid() != 0) {
        EXPECT_TRUE(check());
        return;
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(OddFileTest, TheAnalysisStoresNothingForWhatItCouldNotRead) {
    Library lib;
    const auto odd = oddPaths();
    {
        std::lock_guard<std::recursive_mutex> lk(lib.mutex);
        for (const auto& [what, path] : odd) {
            LibraryTrack t;
            t.path = path;
            t.title = what;
            lib.upsertTrack(std::move(t));
        }
    }
    lib.queueAnalysis(70, 180);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while ((lib.analysisPending != 0 || lib.analysisBusy) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(lib.analysisPending, 0);
    for (const auto& [what, path] : odd) {
        SCOPED_TRACE(what);
        TrackAnalysis a;
        ASSERT_TRUE(lib.getAnalysis(path, a));
        EXPECT_FALSE(a.analyzed);
        EXPECT_FALSE(a.keyAnalyzed);
    }
}

} // namespace
} // namespace zol
