// Every file the program reads by name at start, in every shape a user's machine can give it: a
// named pipe without a writer, a link to /dev/zero, a link to /dev/null, a folder, and a file
// longer than its limit. The names were found by walking the code for every open by name (the
// readers of the data folder, SQLite's opens with the database's three log files, the desktop's
// user-dirs file). For each one the start completes, the file is reported, and after a change
// of every kind it is as it was (a file over its limit: kept beside as ".bak", its damaged rule).
#include "app/app.h"

#include "app/data_dir.h"
#include "app/scheduler.h"
#include "app/session.h"
#include "app/settings.h"
#include "app/text.h"
#include "app_test_env.h"
#include "midi/midi_mapping_file.h"
#include "mixlab/lab_state.h"
#include "mixlab/mix_ideas.h"
#include "rack/rack_file.h"
#include "tests/fixtures/ui_test_harness.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace zol {
namespace {

namespace fs = std::filesystem;

enum class Shape { Pipe, LinkToZero, LinkToNull, Folder, TooLong };

const char* shapeName(Shape s) {
    switch (s) {
    case Shape::Pipe: return "tubería";
    case Shape::LinkToZero: return "enlace a /dev/zero";
    case Shape::LinkToNull: return "enlace a /dev/null";
    case Shape::Folder: return "carpeta";
    case Shape::TooLong: return "demasiado largo";
    }
    return "";
}

struct NamedFile {
    const char* name;
    enum Where { Data, Database, UserDirs } where;
    size_t limit;  // 0: no limit of its own (SQLite reads its pages as it needs them)
};

const NamedFile kFiles[] = {
    {"ajustes.json", NamedFile::Data, kSettingsFileLimit},
    {"sesion.json", NamedFile::Data, kSessionFileLimit},
    {"rack.json", NamedFile::Data, kRackFileLimit},
    {"midi.json", NamedFile::Data, kMidiMappingFileLimit},
    {"programador.json", NamedFile::Data, kSchedulerFileLimit},
    {"ideas-mixlab.json", NamedFile::Data, kMixIdeasFileLimit},
    {"biblioteca.db", NamedFile::Database, 0},
    {"biblioteca.db-journal", NamedFile::Database, 0},
    {"biblioteca.db-wal", NamedFile::Database, 0},
    {"biblioteca.db-shm", NamedFile::Database, 0},
    {"user-dirs.dirs", NamedFile::UserDirs, size_t(64) << 10},
};

// What a name is, without following it, so that a link is compared as a link.
struct Kind {
    mode_t type = 0;
    std::string target;  // of a link
    bool operator==(const Kind& o) const { return type == o.type && target == o.target; }
};

Kind kindOf(const std::string& path) {
    struct stat st {};
    Kind k;
    if (::lstat(path.c_str(), &st) != 0) return k;
    k.type = st.st_mode & S_IFMT;
    if (S_ISLNK(st.st_mode)) k.target = fs::read_symlink(path).string();
    return k;
}

void makeShape(const std::string& path, Shape shape, size_t limit) {
    switch (shape) {
    case Shape::Pipe: ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); break;
    case Shape::LinkToZero: ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); break;
    case Shape::LinkToNull: ASSERT_EQ(::symlink("/dev/null", path.c_str()), 0); break;
    case Shape::Folder: ASSERT_EQ(::mkdir(path.c_str(), 0755), 0); break;
    case Shape::TooLong: test::writeFile(path, std::string(limit + 1, ' ')); break;
    }
}

class OddDataFilesTest : public ::testing::Test {
protected:
    test::EnvGuard dataDirVar{"ZOL_DATA_DIR"}, home{"HOME"}, config{"XDG_CONFIG_HOME"};
    std::string root = test::makeTempDir("zol_odd_files");
};

// A change of every kind the window makes, then the end of the run (which saves what is left).
void changeEverything(App& app) {
    app.settings.theme = app.settings.theme == 3 ? 2 : 3;
    app.settings.save();
    app.library.createPlaylist("Cambio de la prueba");
    app.library.save();
    app.rackPresetName = "Cambio";
    app.saveRackPresets();
    app.midi.setMapping("Puerto de la prueba", "Mapeo de la prueba");
    app.schedulerEvents.push_back(SchedulerEvent{});
    app.saveScheduler();
    loadMixIdeas();
    MixIdea idea;
    idea.pathA = L"/musica/a.mp3";
    idea.pathB = L"/musica/b.mp3";
    mixLab.ideas.push_back(idea);
    saveMixIdeas();
    app.saveSession(false);
    app.shutdown();
}

TEST_F(OddDataFilesTest, EveryFileInEveryShapeIsReportedAndLeftAsItWas) {
    int cases = 0;
    for (const NamedFile& f : kFiles) {
        for (const Shape shape : {Shape::Pipe, Shape::LinkToZero, Shape::LinkToNull, Shape::Folder, Shape::TooLong}) {
            if (shape == Shape::TooLong && f.limit == 0) continue;
            const std::string what = std::string(f.name) + " como " + shapeName(shape);
            SCOPED_TRACE(what);
            const std::string dir = root + "/" + std::to_string(++cases);
            const std::string data = dir + "/datos", cfg = dir + "/config";
            fs::create_directories(data);
            fs::create_directories(cfg);
            fs::create_directories(dir + "/Music");
            dataDirVar.set(data);
            home.set(dir);
            config.set(cfg);
            const bool logFile = f.where == NamedFile::Database && std::string(f.name) != "biblioteca.db";
            if (logFile) {
                // A good library beside the odd log file.
                App first;
                test::ImGuiHarness h;
                ASSERT_TRUE(first.init(nullptr, true));
                first.library.createPlaylist("Lista guardada");
                first.library.save();
                first.shutdown();
            }
            const std::string path = (f.where == NamedFile::UserDirs ? cfg : data) + "/" + f.name;
            if (logFile) fs::remove(path);
            makeShape(path, shape, f.limit);
            const Kind before = kindOf(path);
            forgetDataFileProblems();
            mixLab.ideasLoaded = mixLab.ideasFileDamaged = false;  // the lab's file, as at a new start
            mixLab.ideas.clear();
            {
                App app;
                test::ImGuiHarness h;
                ASSERT_TRUE(app.init(nullptr, true));
                // The ideas are read as the lab first opens.
                if (std::string(f.name) == "ideas-mixlab.json") {
                    app.showMixLabWindow = true;
                    h.frame([&] { app.drawMixLab(); });
                }
                const std::string quoted = std::string("«") + f.name + "»";
                // The user-dirs file is then read as no file at all: the English names under the home.
                if (f.where == NamedFile::UserDirs)
                    EXPECT_EQ(wideToUtf8(defaultRecordingsDir()), dir + "/Music/DJ Brumo Quintes - Grabaciones");
                {
                    EXPECT_NE(app.status.text.find(quoted), std::string::npos) << app.status.text;
                    if (shape == Shape::TooLong)
                        EXPECT_NE(app.status.text.find("demasiado grande"), std::string::npos) << app.status.text;
                    else
                        EXPECT_NE(app.status.text.find("no es un archivo normal"), std::string::npos) << app.status.text;
                }
                changeEverything(app);
            }
            platform::flushBackgroundWrites();
            EXPECT_TRUE(kindOf(path) == before) << "the name was replaced";
            if (shape == Shape::Folder) EXPECT_TRUE(fs::is_empty(path));
            if (shape == Shape::TooLong) {
                // Its damaged rule: replaced after the change, with the original kept beside.
                const std::string original(f.limit + 1, ' ');
                const std::string now = test::readFile(path);
                EXPECT_TRUE(now == original || test::readFile(path + ".bak") == original);
            }
            EXPECT_FALSE(fs::exists(path + ".tmp"));
        }
    }
    EXPECT_EQ(cases, 51);
}

} // namespace
} // namespace zol
