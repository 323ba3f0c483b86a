// Separated songs on disk: listing with damaged and partial folders, removal limited to the
// stems folder, the display names and the job id hash.
#include "tests/stems/stem_test_env.h"

namespace zol::stemtest {
namespace {

// Checks the helpers behind finished stem songs: the job id hash, the display names, the path test
// that guards deletion, and the listing and removal of song folders. The pure functions are
// covered by tables. The rest runs a real separator over temporary folders, with song() laying out
// each song on disk and make() creating the separator whose listing, counter and state are then
// checked. Folder locations come from environment variables that the base fixture sets beforehand
// and restores afterwards.
TEST(StemJobId, KnownValues) {
    EXPECT_EQ(stemJobId("abc"), "e16801510db89efd");
    EXPECT_EQ(stemJobId(""), "14650fb0739d0383");
}

// Matching is case-sensitive and has a fallback: "voz" gives "Voz", while "Voz", "drums" and the
// empty name all give the generic "Pista".
TEST(StemDisplayName, Table) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"voz", "Voz"},     {"bateria", "Batería"}, {"bajo", "Bajo"},          {"guitarra", "Guitarra"},
        {"piano", "Piano"}, {"otros", "Otros"},     {"instrumental", "Instrumental"},
        {"Voz", "Pista"},   {"", "Pista"},          {"drums", "Pista"},
    };
    for (const auto& [name, shown] : cases) EXPECT_EQ(stemDisplayName(name), shown) << name;
}

TEST(IsInsideStemsDir, Table) {
    const std::wstring stems = L"/datos/stems";
    // Only a direct child of the stems folder counts. Doubled slashes, "." and a trailing slash
    // are tolerated, but ".." is refused even where it would resolve to a direct child, as
    // "/datos/stems/a/../b" does. "/datos/stems2/x" guards against a bare prefix comparison.
    const std::vector<std::pair<std::wstring, bool>> cases = {
        {L"/datos/stems/Cancion [1]", true},
        {L"/datos/stems//Cancion/", true},
        {L"/datos/./stems/Cancion", true},
        {L"/datos/stems2/x", false},
        {L"/datos/stems/../x", false},
        {L"/datos/stems/a/../b", false},
        {L"/datos/stems", false},
        {L"/datos/stems/", false},
        {L"/datos/stems/a/b", false},
        {L"datos/stems/a", false},
        {L"", false},
    };
    for (const auto& [folder, inside] : cases) EXPECT_EQ(isInsideStemsDir(folder, stems), inside) << fixtures::narrow(folder);
}

class SongsTest : public StemTest {
protected:
    // Empty info leaves info.json out altogether, which is how a partial folder is made. The .flac
    // files hold plain text, so the listing must work from file names without decoding audio.
    std::string song(const std::string& name, const std::string& info, const std::vector<std::string>& stems) {
        const std::string folder = stemsDir() + "/" + name;
        std::filesystem::create_directories(folder);
        if (!info.empty()) fixtures::writeText(folder + "/info.json", info);
        for (const std::string& s : stems) fixtures::writeText(folder + "/" + s + ".flac", "flac");
        return folder;
    }
};

TEST_F(SongsTest, ListsOnlyCompleteFoldersNewestFirst) {
    make();
    song("viejo", R"({"created": 100, "model": "htdemucs", "source": "/m/v.mp3", "title": "Viejo"})", {"otros", "voz"});
    song("nuevo", R"({"created": 200, "title": "Nuevo", "source": "/m/n\\x.flac"})", {"piano", "bajo", "voz", "guitarra", "bateria", "otros"});
    song("sinfecha", R"({"title": "Sin fecha"})", {"voz"});
    // A date of the wrong type drops the song, unlike the missing date above, which counts as 0.
    song("fechatexto", R"({"created": "200", "title": "Texto"})", {"voz"});
    song("titulonumero", R"({"created": 5, "title": 5})", {"voz"});
    song("roto", R"({"created": 1, "title": )", {"voz"});
    song("lista", R"([1, 2])", {"voz"});
    // An instrumental alone does not make a song, although its info is readable.
    song("sinpistas", R"({"created": 300})", {"instrumental"});
    song("sininfo", "", {"voz"});
    fixtures::writeText(stemsDir() + "/suelto.json", R"({"created": 1})");
    // A linked folder is listed like a real one; its date of 150 must place it between 200 and
    // 100.
    const std::string elsewhere = work.file("enlazado");
    std::filesystem::create_directories(elsewhere);
    fixtures::writeText(elsewhere + "/info.json", R"({"created": 150, "title": "Enlace"})");
    fixtures::writeText(elsewhere + "/bajo.flac", "flac");
    std::filesystem::create_directory_symlink(elsewhere, stemsDir() + "/enlace");

    const std::vector<StemSong> songs = sep->listSongs();
    // The survivors, by date: 200, 150, 100 and 0.
    ASSERT_EQ(songs.size(), 4u);
    EXPECT_EQ(songs[0].title, "Nuevo");
    EXPECT_EQ(songs[0].stems, (std::vector<std::string>{"voz", "bateria", "bajo", "guitarra", "piano", "otros"}));
    EXPECT_EQ(songs[0].source, L"/m/n\\x.flac");
    EXPECT_EQ(songs[0].model, "");
    EXPECT_EQ(songs[1].title, "Enlace");
    EXPECT_EQ(songs[2].title, "Viejo");
    EXPECT_EQ(songs[2].stems, (std::vector<std::string>{"voz", "otros"}));
    EXPECT_EQ(songs[2].folder, fixtures::widen(stemsDir() + "/viejo"));
    EXPECT_EQ(songs[2].created, 100);
    EXPECT_EQ(songs[3].title, "Sin fecha");
    EXPECT_EQ(songs[3].created, 0);
}

TEST_F(SongsTest, RemoveDeletesOnlyInsideTheStemsFolder) {
    make();
    const std::string inside = song("borrar", R"({"created": 1})", {"voz"});
    const std::string outsideDir = data.path + "/stems2/x";
    std::filesystem::create_directories(outsideDir);
    const std::string escaped = work.file("fuera");
    std::filesystem::create_directories(escaped);

    struct Case {
        std::string folder;
        // Used only as the label in failure messages; survival itself is checked after the loop.
        const char* mustSurvive;
    };
    const std::vector<Case> refused = {
        {outsideDir, "stems2"},
        {stemsDir() + "/../stems2/x", "stems2 via .."},
        {stemsDir(), "stems itself"},
        {work.path, "work"},
    };
    // Baseline for the whole test: a refused removal must leave the counter alone, and a
    // successful one must raise it by exactly one.
    int64_t counter = sep->changeCounter.load();
    for (const Case& c : refused) {
        StemSong s;
        s.folder = fixtures::widen(c.folder);
        sep->removeSong(s);
        EXPECT_EQ(sep->changeCounter.load(), counter) << c.mustSurvive;
    }
    EXPECT_TRUE(std::filesystem::exists(outsideDir));
    EXPECT_TRUE(std::filesystem::exists(stemsDir()));

    StemSong s;
    s.folder = fixtures::widen(inside);
    sep->removeSong(s);
    EXPECT_FALSE(std::filesystem::exists(inside));
    EXPECT_EQ(sep->changeCounter.load(), ++counter);

    // A linked song folder: the link goes, what it points at stays whole.
    fixtures::writeText(escaped + "/voz.flac", "flac");
    std::filesystem::create_directory_symlink(escaped, stemsDir() + "/enlace");
    s.folder = fixtures::widen(stemsDir() + "/enlace");
    sep->removeSong(s);
    // symlink_status looks at the link itself. A plain exists() follows it, so a dangling link
    // would pass as removed.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(stemsDir() + "/enlace")));
    EXPECT_TRUE(std::filesystem::exists(escaped + "/voz.flac"));
    EXPECT_EQ(sep->changeCounter.load(), ++counter);
}

TEST_F(SongsTest, Folders) {
    make();
    EXPECT_EQ(fixtures::narrow(stemEngineRoot()), xdg.path + "/TaveloDJ");
    EXPECT_EQ(fixtures::narrow(stemEngineDir()), engineDir());
    EXPECT_TRUE(std::filesystem::is_directory(engineDir()));
    EXPECT_EQ(fixtures::narrow(sep->stemsDir()), stemsDir());
    EXPECT_EQ(fixtures::narrow(sep->pythonPath()), engineDir() + "/venv/bin/python");
    // Without ZOL_DATA_DIR the songs live beside the engine; a 260-character value is ignored.
    env.unset("ZOL_DATA_DIR");
    // The same separator now gives a different answer, so the folder is worked out on each call,
    // not fixed at construction.
    EXPECT_EQ(fixtures::narrow(sep->stemsDir()), xdg.path + "/TaveloDJ/stems");
    env.set("ZOL_DATA_DIR", "/" + std::string(259, 'x'));
    EXPECT_EQ(fixtures::narrow(sep->stemsDir()), xdg.path + "/TaveloDJ/stems");
    // Without an XDG data folder the engine root is the program data folder + "/TaveloDJ".
    env.set("ZOL_DATA_DIR", data.path);
    env.set("XDG_DATA_HOME", "/" + std::string(259, 'y'));
    EXPECT_EQ(fixtures::narrow(stemEngineRoot()), data.path + "/TaveloDJ");
}

TEST_F(SongsTest, InterpreterWithoutMarkerIsNotInstalled) {
    writeScript(engineDir() + "/venv/bin/python", "#!/bin/sh\n");
    EXPECT_EQ(make().state.load(), StemEngineMissing);
    // Destroys the first separator before the marker is written. make() alone would build the new
    // one while the old still existed.
    sep.reset();
    fixtures::writeText(engineDir() + "/listo.txt", "ok");
    EXPECT_EQ(make().state.load(), StemEngineReady);
}

} // namespace
} // namespace zol::stemtest
