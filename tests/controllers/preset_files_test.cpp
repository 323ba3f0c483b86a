// Preset files: the embedded collection against the unpacked files it was built from, the index,
// the search order over the user folder, ZOL_MANDOS_DIR and the collection, refused names and
// files that must not be read.
#include "controllers/preset_files.h"
#include "resources/resources.h"
#include "tests/controllers/preset_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace zol {
namespace {

namespace fs = std::filesystem;
using test::PresetFolders;

// The files the build embeds: every mapping for MIDI and every script of the unpacked collection.
std::vector<std::string> collectionFiles() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(test::collectionDir())) {
        const std::string n = e.path().filename().string();
        const bool mapping = n.size() > 9 && n.compare(n.size() - 9, 9, ".midi.xml") == 0;
        const bool script = n.size() > 3 && n.compare(n.size() - 3, 3, ".js") == 0;
        if (mapping || script) names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(PresetFolders, SharedLibrariesAndAMappingAreEmbeddedByteForByte) {
    for (const char* name : {"common-controller-scripts.js", "lodash.mixxx.js", "midi-components-0.0.js",
                             "Pioneer-DDJ-FLX4.midi.xml"}) {
        std::string text;
        ASSERT_TRUE(readPresetFile(name, text)) << name;
        const std::string original = test::readBytes(test::collectionDir() + "/" + name);
        ASSERT_FALSE(original.empty()) << name;
        EXPECT_TRUE(text == original) << name << ": " << text.size() << " bytes, file " << original.size();
    }
}

TEST_F(PresetFolders, IndexListsEveryEmbeddedFileOnceInByteOrderFrom3000) {
    const std::vector<std::string> files = collectionFiles();
    const auto& index = embeddedPresetIndex();
    ASSERT_EQ(index.size(), files.size());
    std::set<int> ids;
    int expectedId = 3000;
    for (const std::string& name : files) {
        const auto it = index.find(name);
        ASSERT_NE(it, index.end()) << name;
        EXPECT_EQ(it->second, expectedId++) << name;
        ids.insert(it->second);
        const ResourceData blob = findResourceById(it->second);
        ASSERT_NE(blob.data, nullptr) << name;
        EXPECT_EQ(blob.size, fs::file_size(test::collectionDir() + "/" + name)) << name;
    }
    EXPECT_EQ(ids.size(), files.size());
    EXPECT_EQ(index.count("Akai MPD24.midi.xml"), 1u);
    EXPECT_EQ(index.at("Akai MPD24.midi.xml"), 3000);
    // Only MIDI mappings and scripts: HID mappings, type declarations and the rest stay out.
    for (const auto& e : index) {
        const std::string& n = e.first;
        EXPECT_TRUE(n.ends_with(".midi.xml") || n.ends_with(".js")) << n;
    }
    EXPECT_EQ(index.count("Traktor Kontrol S4 MK3.hid.xml"), 0u);
    EXPECT_EQ(index.count("engine-api.d.ts"), 0u);
    EXPECT_EQ(index.count("README.txt"), 0u);
}

TEST_F(PresetFolders, IndexBlobHasTabbedCrLfLines) {
    const ResourceData blob = findResourceById(kPresetIndexResourceId);
    ASSERT_NE(blob.data, nullptr);
    const std::string text(reinterpret_cast<const char*>(blob.data), blob.size);
    EXPECT_TRUE(text.starts_with("3000\tAkai MPD24.midi.xml\r\n")) << text.substr(0, 40);
    EXPECT_TRUE(text.ends_with("\r\n"));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(embeddedPresetIndex().size()));
    EXPECT_EQ(findResourceById(2998).data, nullptr);
    EXPECT_EQ(findResourceById(3000 + static_cast<int>(embeddedPresetIndex().size())).data, nullptr);
    EXPECT_EQ(findResourceById(-1).data, nullptr);
}

TEST_F(PresetFolders, FileNamesSortCapitalsFirstAndListSharedNamesOnce) {
    putUser("Akai MPD24.midi.xml", "<user/>");
    putUser("zz-user-only.js", "");
    useExtraDir();
    putExtra("Akai MPD24.midi.xml", "<extra/>");
    putExtra("extra-only.txt", "x");
    fs::create_directory(extra.path + "/sub.midi.xml");

    const std::vector<std::string> names = presetFileNames();
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
    EXPECT_EQ(std::count(names.begin(), names.end(), "Akai MPD24.midi.xml"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "zz-user-only.js"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "extra-only.txt"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "sub.midi.xml"), 0);
    EXPECT_EQ(names.size(), embeddedPresetIndex().size() + 2);

    const auto common = std::find(names.begin(), names.end(), "common-controller-scripts.js");
    ASSERT_NE(common, names.end());
    const auto commonAt = common - names.begin();
    for (size_t i = 0; i < names.size(); ++i)
        if (!names[i].empty() && names[i][0] >= 'A' && names[i][0] <= 'Z') EXPECT_LT(long(i), commonAt) << names[i];
}

TEST_F(PresetFolders, UserFileHidesTheEmbeddedOneEvenWhenEmpty) {
    const std::string embedded = test::readBytes(test::collectionDir() + "/Akai MPD24.midi.xml");
    std::string text;
    ASSERT_TRUE(readPresetFile("Akai MPD24.midi.xml", text));
    EXPECT_EQ(text, embedded);

    putUser("Akai MPD24.midi.xml", "<user>\r\n</user>");
    ASSERT_TRUE(readPresetFile("Akai MPD24.midi.xml", text));
    EXPECT_EQ(text, "<user>\r\n</user>");

    putUser("Akai MPD24.midi.xml", "");
    text = "stale";
    ASSERT_TRUE(readPresetFile("Akai MPD24.midi.xml", text));
    EXPECT_EQ(text, "");
}

TEST_F(PresetFolders, ExtraFolderComesAfterTheUserFolderAndBeforeTheCollection) {
    useExtraDir();
    putExtra("Akai MPD24.midi.xml", "extra");
    putExtra("only-extra.js", "e");
    std::string text;
    ASSERT_TRUE(readPresetFile("Akai MPD24.midi.xml", text));
    EXPECT_EQ(text, "extra");
    putUser("Akai MPD24.midi.xml", "user");
    ASSERT_TRUE(readPresetFile("Akai MPD24.midi.xml", text));
    EXPECT_EQ(text, "user");
    ASSERT_TRUE(readPresetFile("only-extra.js", text));
    EXPECT_EQ(text, "e");
}

TEST_F(PresetFolders, ExtraFolderVariableOutsideOneTo1023CharactersIsIgnored) {
    putExtra("Akai MPD24.midi.xml", "extra");
    const std::string embedded = test::readBytes(test::collectionDir() + "/Akai MPD24.midi.xml");

    // Paths of 1,024 and 1,023 characters that name the extra folder (repeated slashes count as one).
    ASSERT_LT(extra.path.size(), 1000u);
    const std::string longPath = std::string(1024 - extra.path.size(), '/') + extra.path;
    const std::string accepted = longPath.substr(1);
    ASSERT_TRUE(fs::exists(longPath + "/Akai MPD24.midi.xml"));
    ASSERT_TRUE(fs::exists(accepted + "/Akai MPD24.midi.xml"));

    struct Case {
        const char* what;
        const std::string* value;  // null: unset
        bool extraUsed;
    };
    const std::string empty;
    const Case table[] = {
        {"unset", nullptr, false},
        {"empty", &empty, false},
        {"1024 characters", &longPath, false},
        {"1023 characters", &accepted, true},
    };
    for (const Case& c : table) {
        if (c.value) setenv("ZOL_MANDOS_DIR", c.value->c_str(), 1);
        else unsetenv("ZOL_MANDOS_DIR");
        EXPECT_EQ(extraPresetDir().empty(), !c.extraUsed) << c.what;
        std::string text;
        ASSERT_TRUE(readPresetFile("Akai MPD24.midi.xml", text)) << c.what;
        EXPECT_EQ(text, c.extraUsed ? "extra" : embedded) << c.what;
    }
}

TEST_F(PresetFolders, NamesWithPathPartsAreRefusedAlthoughSuchFilesExist) {
    // "../x" from the user folder is the data folder's file x; "a/b" and "a\b" exist in both
    // folders; "C:x" is a plain Linux name.
    test::writeBytes(data.path + "/x", "outside");
    fs::create_directory(userDir() + "/a");
    putUser("a/b", "inside a");
    putUser("a\\b", "backslash");
    putUser("C:x", "drive");
    putUser("..hidden", "dots");
    useExtraDir();
    fs::create_directory(extra.path + "/a");
    putExtra("a/b", "inside a");
    for (const char* name : {"../x", "a/b", "a\\b", "C:x", "..hidden", "..", "/etc/passwd", ""}) {
        std::string text = "kept";
        EXPECT_FALSE(readPresetFile(name, text)) << name;
        EXPECT_EQ(text, "kept") << name;
    }
}

TEST_F(PresetFolders, EmbeddedLookUpIsCaseSensitive) {
    std::string text = "kept";
    EXPECT_FALSE(readPresetFile("pioneer-ddj-flx4.midi.xml", text));
    EXPECT_FALSE(readPresetFile("COMMON-CONTROLLER-SCRIPTS.JS", text));
    EXPECT_EQ(text, "kept");
    // A folder may still supply the lower-case name.
    putUser("pioneer-ddj-flx4.midi.xml", "lower");
    EXPECT_TRUE(readPresetFile("pioneer-ddj-flx4.midi.xml", text));
    EXPECT_EQ(text, "lower");
}

TEST_F(PresetFolders, UserFolderIsNeverCreated) {
    std::string text;
    readPresetFile("Akai MPD24.midi.xml", text);
    presetFileNames();
    EXPECT_FALSE(fs::exists(data.path + "/mandos"));
    EXPECT_EQ(userPresetDir(), fixtures::widen(data.path + "/mandos"));
}

TEST_F(PresetFolders, FifosDirectoriesAndOversizedFilesAreNotRead) {
    const std::string dir = userDir();
    // A FIFO named like an embedded file: opening it would block; it must be passed over.
    ASSERT_EQ(::mkfifo((dir + "/Akai MPD24.midi.xml").c_str(), 0644), 0);
    fs::create_directory(dir + "/common-controller-scripts.js");
    {
        std::string big(kMaxPresetFileBytes + 1, 'x');
        test::writeBytes(dir + "/lodash.mixxx.js", big);
        test::writeBytes(dir + "/at-limit.js", std::string(kMaxPresetFileBytes, 'y'));
    }
    std::string text;
    ASSERT_TRUE(readPresetFile("Akai MPD24.midi.xml", text));
    EXPECT_EQ(text, test::readBytes(test::collectionDir() + "/Akai MPD24.midi.xml"));
    ASSERT_TRUE(readPresetFile("common-controller-scripts.js", text));
    EXPECT_EQ(text, test::readBytes(test::collectionDir() + "/common-controller-scripts.js"));
    ASSERT_TRUE(readPresetFile("lodash.mixxx.js", text));
    EXPECT_EQ(text, test::readBytes(test::collectionDir() + "/lodash.mixxx.js"));
    ASSERT_TRUE(readPresetFile("at-limit.js", text));
    EXPECT_EQ(text.size(), kMaxPresetFileBytes);

    // The FIFO and the folder are not regular files and are not listed either.
    std::vector<std::string> names;
    listPresetFiles(fixtures::widen(dir), names);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"at-limit.js", "lodash.mixxx.js"}));
}

TEST_F(PresetFolders, LinksAreFollowedAndMissingOrUnreadableFoldersListNothing) {
    const std::string dir = userDir();
    test::writeBytes(extra.path + "/target.js", "via link");
    fs::create_symlink(extra.path + "/target.js", dir + "/linked.js");
    fs::create_symlink(extra.path + "/missing.js", dir + "/dangling.js");
    std::vector<std::string> names;
    listPresetFiles(fixtures::widen(dir), names);
    EXPECT_EQ(names, std::vector<std::string>{"linked.js"});
    std::string text;
    ASSERT_TRUE(readPresetFile("linked.js", text));
    EXPECT_EQ(text, "via link");

    names.clear();
    listPresetFiles(fixtures::widen(data.path + "/does-not-exist"), names);
    listPresetFiles(L"", names);
    listPresetFiles(fixtures::widen(extra.path + "/target.js"), names);
    EXPECT_TRUE(names.empty());
    if (::geteuid() != 0) {
        ::chmod(dir.c_str(), 0);
        listPresetFiles(fixtures::widen(dir), names);
        EXPECT_TRUE(names.empty());
        ::chmod(dir.c_str(), 0755);
    }
}

TEST_F(PresetFolders, ReadTextFileNeedsAFolder) {
    std::string text = "kept";
    EXPECT_FALSE(readTextFile(L"", "Akai MPD24.midi.xml", text));
    EXPECT_FALSE(readTextFile(fixtures::widen(extra.path), "absent.js", text));
    EXPECT_EQ(text, "kept");
    const std::string raw("a\r\nb\0c\xFF", 7);
    putExtra("crlf.js", raw);
    EXPECT_TRUE(readTextFile(fixtures::widen(extra.path), "crlf.js", text));
    EXPECT_EQ(text, raw);
}

TEST_F(PresetFolders, ExtraFolderWhoseNameIsNotUtf8StillOpens) {
    const std::string dir = extra.path + "/caf\xE9";  // a Latin-1 byte in the folder name
    ASSERT_TRUE(std::filesystem::create_directory(dir));
    test::writeBytes(dir + "/Akai MPD24.midi.xml", "latin-1 folder");
    setenv("ZOL_MANDOS_DIR", dir.c_str(), 1);
    std::string text;
    ASSERT_TRUE(readPresetFile("Akai MPD24.midi.xml", text));
    EXPECT_EQ(text, "latin-1 folder");
}

} // namespace
} // namespace zol
