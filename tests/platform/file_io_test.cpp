#include "platform/file_io.h"
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <cstdio>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace zol::platform {
namespace {

std::string makeTempDir() {
    char tmpl[] = "/tmp/zol_fileio_XXXXXX";
    const char* d = mkdtemp(tmpl);
    return d ? std::string(d) : std::string();
}

TEST(FileIo, AtomicWriteReplacesByRenameAndLeavesNoTemporary) {
    const std::string dir = makeTempDir();
    ASSERT_FALSE(dir.empty());
    const std::wstring path = utf8ToUtf32(dir + "/ajustes \xC3\xB1.json");
    ASSERT_TRUE(writeFileAtomically(path, "uno"));
    // A second name for the first file: an in-place write would change what it shows.
    const std::string link = dir + "/old.json";
    ASSERT_EQ(::link(utf32ToUtf8(path).c_str(), link.c_str()), 0);
    ASSERT_TRUE(writeFileAtomically(path, std::string("dos\0tres", 8)));
    std::string now, before;
    ASSERT_TRUE(readWholeFile(path, now));
    EXPECT_EQ(now, std::string("dos\0tres", 8));
    ASSERT_TRUE(readWholeFile(utf8ToUtf32(link), before));
    EXPECT_EQ(before, "uno");
    EXPECT_FALSE(fileExists(path + L".tmp"));
}

TEST(FileIo, FailuresLeaveTheTargetAlone) {
    const std::string dir = makeTempDir();
    std::string bytes;
    EXPECT_FALSE(readWholeFile(utf8ToUtf32(dir + "/missing"), bytes));
    EXPECT_FALSE(readWholeFile(utf8ToUtf32(dir), bytes)); // a folder is not a file
    EXPECT_FALSE(writeFileAtomically(utf8ToUtf32(dir + "/no/such/folder/x.json"), "x"));
    EXPECT_TRUE(isDirectory(utf8ToUtf32(dir)));
    EXPECT_FALSE(isDirectory(utf8ToUtf32(dir + "/missing")));
}

// A named pipe with no writer, a device and a socket under a file's name: refused at once, never
// waited on, and left where they are.
TEST(FileIo, ReadingRefusesPipesDevicesAndSocketsWithoutWaiting) {
    const std::string dir = makeTempDir();
    const std::string fifo = dir + "/ajustes.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string sock = dir + "/sesion.json";
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    for (const std::string& name : {fifo, sock, std::string("/dev/zero"), std::string("/dev/null")}) {
        std::string bytes = "kept";
        OpenResult why = OpenResult::Opened;
        EXPECT_FALSE(readWholeFile(utf8ToUtf32(name), bytes, &why)) << name;
        EXPECT_EQ(why, OpenResult::NotRegular) << name;
        EXPECT_FALSE(isRegularFile(utf8ToUtf32(name))) << name;
    }
    ::close(s);
    struct stat st {};
    ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    OpenResult why = OpenResult::Opened;
    std::string bytes;
    EXPECT_FALSE(readWholeFile(utf8ToUtf32(dir + "/missing"), bytes, &why));
    EXPECT_EQ(why, OpenResult::Missing);
}

// Every read has a limit: a file longer than it is refused whole, whatever its size, and a file
// exactly at it is read.
TEST(FileIo, ReadsStopAtTheirLimit) {
    const std::string dir = makeTempDir();
    const std::wstring path = utf8ToUtf32(dir + "/lista.m3u");
    for (const size_t limit : {size_t(0), size_t(1), size_t(100), size_t(65536), size_t(65537), size_t(200000)}) {
        for (const size_t size : {limit, limit + 1, limit + 65536}) {
            ASSERT_TRUE(writeFileAtomically(path, std::string(size, 'x')));
            std::string bytes = "kept";
            OpenResult why = OpenResult::Failed;
            const bool read = readWholeFile(path, bytes, &why, limit);
            EXPECT_EQ(read, size <= limit) << limit << " " << size;
            EXPECT_EQ(why, size <= limit ? OpenResult::Opened : OpenResult::TooLarge) << limit << " " << size;
            EXPECT_EQ(bytes.size(), size <= limit ? size : 0u) << limit << " " << size;
        }
    }
}

// A name that is not a regular file, or a link to one, is never replaced by a write: a pipe, a
// folder, /dev/null through a link (a way users keep a program from saving). A path handed to
// keepUnwritten is not written either, even when it is a plain file.
TEST(FileIo, WritesNeverReplaceWhatIsNotARegularFile) {
    const std::string dir = makeTempDir();
    const std::string fifo = dir + "/ajustes.json", folder = dir + "/rack.json", toNull = dir + "/midi.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(::symlink("/dev/null", toNull.c_str()), 0);
    for (const std::string& name : {fifo, folder, toNull}) {
        EXPECT_FALSE(writeFileAtomically(utf8ToUtf32(name), "{}")) << name;
        EXPECT_FALSE(isRegularFile(utf8ToUtf32(name))) << name;
        EXPECT_FALSE(fileExists(utf8ToUtf32(name + ".tmp"))) << name;
    }
    struct stat st {};
    ASSERT_EQ(::lstat(toNull.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    const std::wstring plain = utf8ToUtf32(dir + "/programador.json");
    ASSERT_TRUE(writeFileAtomically(plain, "uno"));
    keepUnwritten(plain);
    EXPECT_TRUE(isKeptUnwritten(plain));
    EXPECT_FALSE(writeFileAtomically(plain, "dos"));
    std::string bytes;
    ASSERT_TRUE(readWholeFile(plain, bytes));
    EXPECT_EQ(bytes, "uno");
}

// The copy beside a damaged file is made without reading it into memory, and only of a regular file.
TEST(FileIo, ACopyBesideKeepsTheBytesAndSurvivesTheReplacement) {
    const std::string dir = makeTempDir();
    const std::wstring path = utf8ToUtf32(dir + "/ajustes.json");
    const std::string big(3 * 65536 + 17, 'z');
    ASSERT_TRUE(writeFileAtomically(path, big));
    ASSERT_TRUE(keepCopyBeside(path, L".bak"));
    ASSERT_TRUE(writeFileAtomically(path, "nuevo"));
    std::string bak, now;
    ASSERT_TRUE(readWholeFile(path + L".bak", bak));
    ASSERT_TRUE(readWholeFile(path, now));
    EXPECT_EQ(bak, big);
    EXPECT_EQ(now, "nuevo");
    // Made again over an older copy.
    ASSERT_TRUE(keepCopyBeside(path, L".bak"));
    ASSERT_TRUE(readWholeFile(path + L".bak", bak));
    EXPECT_EQ(bak, "nuevo");
    const std::string fifo = dir + "/sesion.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    EXPECT_FALSE(keepCopyBeside(utf8ToUtf32(fifo), L".bak"));
    EXPECT_FALSE(fileExists(utf8ToUtf32(fifo + ".bak")));
    EXPECT_FALSE(keepCopyBeside(utf8ToUtf32(dir + "/falta.json"), L".bak"));
}

} // namespace
} // namespace zol::platform
