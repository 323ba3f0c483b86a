// The background writer: the last queued content of a path wins, an unchanged content is not
// written again (same inode), a failed write is known, and content built on the writer thread.
#include "platform/background_writer.h"
#include "platform/file_io.h"
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace zol::platform {
namespace {

std::string tempDir() {
    char tmpl[] = "/tmp/zol_bgwrite_XXXXXX";
    const char* d = mkdtemp(tmpl);
    return d ? std::string(d) : std::string();
}

ino_t inodeOf(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::string contentOf(const std::wstring& p) {
    std::string s;
    readWholeFile(p, s);
    return s;
}

TEST(BackgroundWriter, TheLastContentQueuedForAPathWins) {
    const std::string dir = tempDir();
    const std::wstring path = utf8ToUtf32(dir + "/sesion.json");
    const std::wstring other = utf8ToUtf32(dir + "/otro.json");
    for (int i = 0; i < 200; ++i) writeFileInBackground(path, "version " + std::to_string(i));
    writeFileInBackground(other, std::string("otro"));
    flushBackgroundWrites();
    EXPECT_EQ(contentOf(path), "version 199");
    EXPECT_EQ(contentOf(other), "otro");
    struct stat st {};
    EXPECT_NE(::stat((dir + "/sesion.json.tmp").c_str(), &st), 0);
    EXPECT_FALSE(lastBackgroundWriteFailed(path));
}

TEST(BackgroundWriter, AnUnchangedContentIsNotWrittenAgain) {
    const std::string dir = tempDir();
    const std::string file = dir + "/ajustes.json";
    const std::wstring path = utf8ToUtf32(file);
    writeFileInBackground(path, std::string("igual"));
    flushBackgroundWrites();
    const ino_t first = inodeOf(file);
    ASSERT_NE(first, 0u);
    writeFileInBackground(path, std::string("igual"));
    flushBackgroundWrites();
    EXPECT_EQ(inodeOf(file), first) << "rewritten although nothing changed";
    writeFileInBackground(path, std::string("distinto"));
    flushBackgroundWrites();
    EXPECT_NE(inodeOf(file), first);
    EXPECT_EQ(contentOf(path), "distinto");
}

TEST(BackgroundWriter, AFailedWriteIsKnownAndTheNextOneTriesAgain) {
    const std::string dir = tempDir();
    const std::wstring path = utf8ToUtf32(dir + "/falta/ajustes.json");
    writeFileInBackground(path, std::string("x"));
    flushBackgroundWrites();
    EXPECT_TRUE(lastBackgroundWriteFailed(path));
    ASSERT_EQ(::mkdir((dir + "/falta").c_str(), 0755), 0);
    writeFileInBackground(path, std::string("x"));  // the same content: not taken as written
    flushBackgroundWrites();
    EXPECT_FALSE(lastBackgroundWriteFailed(path));
    EXPECT_EQ(contentOf(path), "x");
}

TEST(BackgroundWriter, ContentIsBuiltOnTheWriterThread) {
    const std::string dir = tempDir();
    const std::wstring path = utf8ToUtf32(dir + "/grande.json");
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> elsewhere{false};
    writeFileInBackground(path, [&] {
        elsewhere = std::this_thread::get_id() != caller;
        return std::string(1 << 20, 'a');
    });
    flushBackgroundWrites();
    EXPECT_TRUE(elsewhere);
    EXPECT_EQ(contentOf(path).size(), size_t(1) << 20);
}

} // namespace
} // namespace zol::platform
