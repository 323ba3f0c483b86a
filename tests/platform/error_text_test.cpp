#include "platform/error_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

namespace zol::platform {
namespace {

// Every error number a file or folder operation of the program can meet has Spanish words of its
// own: none is the system's (English) text, and no two of the common ones read the same.
TEST(ErrorText, EveryFileErrorHasItsOwnSpanishWords) {
    const int common[] = {ENOENT, EACCES, ENOTDIR, EISDIR, EEXIST, ENOTEMPTY, ENOSPC, EDQUOT, EROFS,
                          ENAMETOOLONG, ELOOP, EIO, EMFILE, ENOMEM, EBUSY, EXDEV, EINVAL, EFBIG, ENXIO,
                          EAGAIN, EINTR, ESTALE, ETIMEDOUT};
    std::set<std::string> seen;
    for (const int e : common) {
        const std::string text = errorText(e);
        EXPECT_FALSE(text.empty()) << e;
        EXPECT_NE(text, std::strerror(e)) << e;
        EXPECT_EQ(text.find("error del sistema"), std::string::npos) << e;
        EXPECT_TRUE(seen.insert(text).second) << text;
    }
    EXPECT_EQ(errorText(EPERM), errorText(EACCES));
    EXPECT_EQ(errorText(12345), "error del sistema 12345");
}

TEST(ErrorText, FileSystemErrorCodesReadTheSame) {
    std::error_code ec;
    std::filesystem::create_directories("/proc/self/no-se-puede", ec);
    ASSERT_TRUE(ec);
    EXPECT_EQ(errorText(ec), errorText(ec.value()));
    EXPECT_EQ(errorText(std::make_error_code(std::errc::not_a_directory)), "una parte de la ruta no es una carpeta");
    EXPECT_EQ(errorText(std::make_error_code(std::errc::no_space_on_device)), "disco lleno");
}

} // namespace
} // namespace zol::platform
