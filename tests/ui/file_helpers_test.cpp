// Safe file names, sub-folder listing, folder test, user folders with a fake HOME and drives
// from a fake mounts table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <random>
#include <vector>

#include "platform/drives.h"
#include "platform/user_folders.h"
#include "ui/windows/file_helpers.h"

namespace {

namespace fs = std::filesystem;

// Tests how file names are cleaned and how folders, user folders and drives are found, using real
// trees on disk and an invented mount table. Tests that need files build a tree with makeTempDir,
// pass its paths as wide strings through wide and delete it at the end. The user folder test runs
// inside FakeHome, which has to redirect HOME before the lookup and put the old environment back
// afterwards. The other tests pass plain strings in and compare the results.
fs::path makeTempDir(const char* tag) {
    fs::path p = fs::temp_directory_path() / (std::string("zol_uitk_") + tag + "_" + std::to_string(std::random_device{}()));
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

std::wstring wide(const fs::path& p) {
    const std::string s = p.string();
    // Each byte becomes one wide character, so a two-byte UTF-8 letter would turn into two; tests
    // append accented parts as wide literals instead.
    return std::wstring(s.begin(), s.end());  // ASCII test paths
}

TEST(SanitizeFileName, Table) {
    struct Case { std::wstring in, out; };
    // Reserved names are matched without case on the part before the first dot, and COM or LPT
    // needs exactly one digit: "con.tar.gz" gains an underscore, while "LPT10", "AUX1" and ".con"
    // pass unchanged. Trailing dots and spaces are dropped, and a name with nothing left becomes
    // the default title.
    const Case cases[] = {
        {L"Mezcla: A/B", L"Mezcla_ A_B"},
        {L"a\tb", L"a_b"},
        {L"<>:\"/\\|?*", L"_________"},
        {L"con", L"_con"},
        {L"con.tar.gz", L"_con.tar.gz"},
        {L"Com1.wav", L"_Com1.wav"},
        {L"COM0", L"_COM0"},
        {L"lpt9", L"_lpt9"},
        {L"LPT10", L"LPT10"},
        {L"AUX1", L"AUX1"},
        {L".con", L".con"},
        {L"Sesi\u00f3n . .", L"Sesi\u00f3n"},
        {L"", L"Sin t\u00edtulo"},
        {L"...", L"Sin t\u00edtulo"},
        {L"   ", L"Sin t\u00edtulo"},
        {L"..", L"Sin t\u00edtulo"},
        {std::wstring(L"a\0b", 3), L"a_b"},
    };
    for (const Case& c : cases) EXPECT_EQ(zol::sanitizeFileName(c.in), c.out);
}

TEST(SanitizeFileName, LengthLimits) {
    const std::wstring long150(150, L'x');
    EXPECT_EQ(zol::sanitizeFileName(long150), std::wstring(100, L'x'));
    // 97 + 4 = 101 characters, so the cut at 100 keeps the y's, a space, a dot and a space.
    // Trimming must run after the cut to get back to 97.
    std::wstring dotsAtCut = std::wstring(97, L'y') + L" . x";  // the cut leaves "y... ." at the end
    EXPECT_EQ(zol::sanitizeFileName(dotsAtCut + std::wstring(20, L'z')), std::wstring(97, L'y'));
    // 4 + 96 = 100 characters, already at the limit; the underscore goes in front without a second
    // cut, hence 101.
    const std::wstring reserved = L"NUL." + std::wstring(96, L'w');
    const std::wstring out = zol::sanitizeFileName(reserved);
    EXPECT_EQ(out.size(), 101u);
    EXPECT_EQ(out[0], L'_');
    // Linux allows 255 bytes per name: a name of many 3-byte characters stays within 200 bytes.
    const std::wstring wide3(100, L'\u266F');
    // 66 x 3 = 198 bytes, while a 67th character would make 201, so the cut falls between whole
    // characters.
    EXPECT_EQ(zol::sanitizeFileName(wide3), std::wstring(66, L'\u266F'));
}

TEST(ListDirectory, VisibleFoldersOnlySortedWithoutCase) {
    const fs::path root = makeTempDir("list");
    for (const char* d : {"beta", "Alpha", ".git", "$RECYCLE.BIN", "lost+found", "gamma"}) fs::create_directory(root / d);
    for (const char* f : {"uno.mp3", "dos.wav", "Zeta"}) std::ofstream(root / f) << "x";
    // A link to a folder is listed as a folder, under its own path and not that of its target.
    fs::create_directory_symlink(root / "gamma", root / "Delta");
    // Plain byte order would put Delta before beta; this order needs a comparison that ignores
    // case.
    const std::vector<std::wstring> expected = {wide(root / "Alpha"), wide(root / "beta"), wide(root / "Delta"),
                                                wide(root / "gamma")};
    EXPECT_EQ(zol::listDirectory(wide(root)), expected);
    EXPECT_EQ(zol::listDirectory(wide(root) + L"/"), expected);
    EXPECT_TRUE(zol::listDirectory(wide(root / "missing")).empty());
    EXPECT_TRUE(zol::listDirectory(wide(root / "uno.mp3")).empty());
    fs::remove_all(root);
}

TEST(PathExists, OnlyExistingFolders) {
    const fs::path root = makeTempDir("exists");
    std::ofstream(root / "file.txt") << "x";
    EXPECT_TRUE(zol::pathExists(wide(root)));
    EXPECT_TRUE(zol::pathExists(L"/"));
    EXPECT_FALSE(zol::pathExists(wide(root / "file.txt")));
    EXPECT_FALSE(zol::pathExists(wide(root / "nothing")));
    EXPECT_FALSE(zol::pathExists(L""));
    fs::remove_all(root);
}

class FakeHome : public ::testing::Test {
protected:
    void SetUp() override {
        root = makeTempDir("home");
        for (const char* v : {"HOME", "XDG_CONFIG_HOME"}) {
            const char* old = std::getenv(v);
            // nullopt marks a variable that was not set, so TearDown can unset it again instead of
            // leaving it empty.
            saved.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
        }
        ::setenv("HOME", root.c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
    }
    void TearDown() override {
        for (auto& [name, value] : saved) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1); else ::unsetenv(name.c_str());
        }
        fs::remove_all(root);
    }
    fs::path root;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

// A folder named in user-dirs.dirs is used with $HOME expanded; Downloads has no entry there and
// is found by its default name under HOME. In both cases a folder that does not exist gives an
// empty path.
TEST_F(FakeHome, UserFoldersComeFromUserDirsOrHomeAndMustExist) {
    fs::create_directories(root / ".config");
    std::ofstream(root / ".config" / "user-dirs.dirs")
        << "# comment\nXDG_MUSIC_DIR=\"$HOME/M\xC3\xBAsica\"\nXDG_VIDEOS_DIR=\"$HOME/V\xC3\xAD" "deos\"\n"
           "XDG_DESKTOP_DIR=\"$HOME/Escritorio\"\n";
    fs::create_directory(root / "M\xC3\xBAsica");
    fs::create_directory(root / "Escritorio");
    fs::create_directory(root / "Downloads");
    const std::wstring home = wide(root);
    EXPECT_EQ(zol::userFolderPath(0), home + L"/Escritorio");
    EXPECT_EQ(zol::userFolderPath(1), home + L"/M\u00fasica");
    EXPECT_EQ(zol::userFolderPath(2), home + L"/Downloads");
    EXPECT_EQ(zol::userFolderPath(3), L"");  // ~/Documents does not exist
    EXPECT_EQ(zol::userFolderPath(4), L"");  // named but missing
    // The literal is split because the d of "deos" would otherwise join the hex escape. The same
    // lookup now succeeds, so the earlier empty answer must not be remembered.
    fs::create_directory(root / "V\xC3\xAD" "deos");
    EXPECT_EQ(zol::userFolderPath(4), home + L"/V\u00eddeos");
    EXPECT_EQ(zol::userFolderPath(5), L"");
    EXPECT_EQ(zol::userFolderPath(999), L"");
}

TEST(Drives, FromAFakeMountsTable) {
    const std::string mounts =
        "sysfs /sys sysfs rw 0 0\n"
        "proc /proc proc rw 0 0\n"
        "/dev/nvme0n1p2 / ext4 rw,relatime 0 0\n"
        "tmpfs /run tmpfs rw 0 0\n"
        "/dev/sdb1 /media/ana/MUSICA vfat rw 0 0\n"
        "/dev/sdc1 /run/media/ana/Mi\\040disco exfat rw 0 0\n"
        "/dev/sr0 /media/cdrom iso9660 ro 0 0\n"
        "nas:/musica /mnt/nas nfs4 rw 0 0\n"
        "//srv/share /mnt/smb cifs rw 0 0\n"
        "/dev/sdd1 /mnt/datos ext4 rw 0 0\n"
        "tmpfs /mnt/ram tmpfs rw 0 0\n"
        "/dev/loop0 /snap/core/1 squashfs ro 0 0\n"
        "/dev/sda1 /home ext4 rw 0 0\n"
        "garbage\n";
    // Of the 14 rows, sysfs, proc, /run, the snap image, /home and the malformed line drop out,
    // leaving 8 in table order. The type alone does not decide: tmpfs is dropped at /run but kept
    // at /mnt/ram.
    const std::vector<zol::DriveInfo> d = zol::platform::drivesFromMounts(mounts);
    ASSERT_EQ(d.size(), 8u);
    struct Want { const wchar_t* path; const char* label; zol::DriveKind kind; };
    const Want want[] = {
        {L"/", "Disco local (/)", zol::DriveKind::Local},
        {L"/media/ana/MUSICA", "MUSICA (/media/ana/MUSICA)", zol::DriveKind::Removable},
        {L"/run/media/ana/Mi disco", "Mi disco (/run/media/ana/Mi disco)", zol::DriveKind::Removable},
        {L"/media/cdrom", "Unidad de CD/DVD (/media/cdrom)", zol::DriveKind::Optical},
        {L"/mnt/nas", "Unidad de red (/mnt/nas)", zol::DriveKind::Network},
        {L"/mnt/smb", "Unidad de red (/mnt/smb)", zol::DriveKind::Network},
        {L"/mnt/datos", "datos (/mnt/datos)", zol::DriveKind::Local},
        {L"/mnt/ram", "ram (/mnt/ram)", zol::DriveKind::Local},
    };
    for (std::size_t i = 0; i < d.size(); ++i) {
        EXPECT_EQ(d[i].path, want[i].path) << i;
        EXPECT_EQ(d[i].label, want[i].label) << i;
        EXPECT_EQ(d[i].kind, want[i].kind) << i;
    }
    EXPECT_TRUE(zol::platform::drivesFromMounts("").empty());
    // A backslash with three octal digits becomes one character: 040 a space, 011 a tab, 134 a
    // backslash. The \9 is no such escape and stays as written.
    EXPECT_EQ(zol::platform::unescapeMountField("a\\040b\\011c\\134d\\9"), "a b\tc\\d\\9");
    // The real table of this machine always has its root.
    const std::vector<zol::DriveInfo> real = zol::listDrives();
    ASSERT_FALSE(real.empty());
    EXPECT_EQ(real.front().path, L"/");
}

}  // namespace
