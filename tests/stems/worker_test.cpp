// The separation worker end to end with a stand-in engine: real FLAC and MP3 sources from the
// fixtures, the song folder and its "info.json", the statuses, cancelling, and every way a job
// can fail without touching the others.
#include "tests/stems/fake_python.h"
#include "tests/stems/stem_test_env.h"

#include "platform/sha256.h"

#include "library/library.h"
#include "platform/utf8.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <future>
#include <nlohmann/json.hpp>

namespace zol::stemtest {
namespace {

// Shared set-up for the worker tests. Each test lays down the engine's files if it wants them,
// makes its sources with taggedFlac(), calls make() for a separator with known model digests,
// queues jobs and polls snapshots of them until they end. The order matters: an engine installed
// before make() gives a separator in state StemEngineReady, while make() without one leaves it in
// StemEngineMissing, where jobs stay queued.
class WorkerTest : public StemTest {
protected:
    void SetUp() override {
        StemTest::SetUp();
        // The tests steer the fake engine through these variables, so a value inherited from the
        // shell would turn a plain successful run into another case.
        for (const char* v : {"FAKE_FAIL", "FAKE_SLOW", "FAKE_SEP", "FAKE_ERROR"}) env.unset(v);
    }
    // Needs to run before make() for the separator to come up ready. A test that wants the missing
    // state leaves it out, and can call it later and set the state by hand.
    void installFakeEngine() {
        writeScript(engineDir() + "/venv/bin/python", fakePython("3.11"));
        fixtures::writeText(engineDir() + "/listo.txt", "ok");
    }
    // A separator whose models' list names the stand-in weights the fake engine's cache holds.
    StemSeparator& make() {
        StemTest::make();
        // Each row holds the model name, the file name and the SHA-256 of the file's content, so
        // "htdemucs" gets "htdemucs htdemucs.th" and the digest of the text "modelo htdemucs". No
        // job is queued yet, so the list is complete before a separation checks it.
        sep->engineModelDigests = "# modelos de prueba\n";
        std::filesystem::create_directories(engineDir() + "/modelos/hub/checkpoints");
        for (const std::string m : {"htdemucs_6s", "htdemucs"}) {
            fixtures::writeText(engineDir() + "/modelos/hub/checkpoints/" + m + ".th", "modelo " + m);
            sep->engineModelDigests += m + " " + m + ".th " + platform::sha256Hex("modelo " + m) + "\n";
        }
        return *sep;
    }
    // Builds a 440 Hz tone as WAV and converts it to FLAC. An empty artist or title leaves its tag
    // out altogether instead of writing a blank one, which is how the tests reach the folder names
    // made from the title alone or from the file name.
    std::string taggedFlac(const std::string& name, double seconds, const std::string& artist,
                           const std::string& title) {
        const std::string wav = work.file(name + ".wav");
        EXPECT_TRUE(fixtures::writeWav(wav, fixtures::makeSine(440.0, seconds), fixtures::WavFormat::Int16));
        std::vector<std::string> tags;
        if (!artist.empty()) tags.insert(tags.end(), {"-T", "ARTIST=" + artist});
        if (!title.empty()) tags.insert(tags.end(), {"-T", "TITLE=" + title});
        const std::string flac = work.file(name + ".flac");
        EXPECT_TRUE(fixtures::convertAudio(wav, flac, tags));
        return flac;
    }
    // Polls until the job at this position is done or failed and returns that snapshot. The
    // position counts jobs that have already ended, so the second enqueue is index 1 until
    // clearFinished() removes the first. On a timeout the test is marked failed and the last
    // snapshot comes back, or a blank one if the job never showed up.
    StemJobView waitForJob(size_t index = 0) {
        StemJobView out;
        EXPECT_TRUE(waitFor([&] {
            const auto all = sep->jobs();
            if (all.size() <= index) return false;
            out = all[index];
            return out.done || out.failed;
        }));
        return out;
    }
    // Computes the id apart from the worker's own path code, so a change in the recipe shows up as
    // a wrong folder name. The text that goes into stemJobId() is the lowered path, the size and
    // the modification time: "/t/Uno.flac" with size 900 and time 50 gives "/t/uno.flac|900|50".
    std::string expectedId(const std::string& path) {
        int64_t size = 0, mtime = 0;
        EXPECT_TRUE(fileSizeAndTime(fixtures::widen(path), size, mtime));
        std::string lowered;
        // The cast matters for UTF-8 paths: std::tolower is undefined for negative values, and
        // bytes above 127 are negative where char is signed.
        for (char c : path) lowered.push_back(char(std::tolower(static_cast<unsigned char>(c))));
        // Size and time are cut to 32 bits, so a size of 4294967297 bytes goes in as 1.
        return stemJobId(lowered + "|" + std::to_string(uint32_t(size)) + "|" + std::to_string(uint32_t(mtime)));
    }
};

// The weights are checked before every separation: a changed file is deleted and the job fails
// without running the script; a model the list does not name fails the same way.
TEST_F(WorkerTest, AModelThatDoesNotMatchItsDigestIsNeverUsed) {
    installFakeEngine();
    const std::string src = taggedFlac("fuente", 1.0, "", "Modelo");
    make();
    // Shows that the digest matches before the file is touched, so the failure below can only come
    // from the new content.
    ASSERT_TRUE(sep->modelFilesVerified("htdemucs"));
    ASSERT_TRUE(fixtures::writeText(engineDir() + "/modelos/hub/checkpoints/htdemucs.th", "otros pesos"));
    sep->enqueue(fixtures::widen(src), "Modelo", "htdemucs");
    const StemJobView changed = waitForJob(0);
    EXPECT_TRUE(changed.failed);
    EXPECT_EQ(changed.status, "El modelo htdemucs no coincide con su huella SHA-256 publicada: vuelve a instalar el motor.");
    EXPECT_FALSE(std::filesystem::exists(engineDir() + "/modelos/hub/checkpoints/htdemucs.th"));
    // This model has neither a row in the list nor a file. It has to end with the same message as
    // a mismatch, not go ahead unchecked.
    sep->enqueue(fixtures::widen(src), "Modelo", "otro_modelo");
    const StemJobView unlisted = waitForJob(1);
    EXPECT_TRUE(unlisted.failed);
    EXPECT_EQ(unlisted.status, "El modelo otro_modelo no coincide con su huella SHA-256 publicada: vuelve a instalar el motor.");
    // Looks just for the script's name, since the point is that no separation ran for either job.
    EXPECT_EQ(readText(engineDir() + "/calls.log").find("zol_separar.py"), std::string::npos);
}

TEST_F(WorkerTest, SeparatesASongIntoItsFolder) {
    installFakeEngine();
    // Quotes in the file name, and quotes, a backslash and an accented letter in the title, make
    // both strings of info.json go through escaping.
    const std::string src = taggedFlac("Fuente \"uno\"", 3.0, "A", "B");
    make();
    ASSERT_EQ(sep->state.load(), StemEngineReady);
    const std::string title = "Canción \"viva\" \\ ñ";
    sep->enqueue(fixtures::widen(src), title, "htdemucs");
    // Collects each change of status that polling happens to see. Short stages may pass between
    // two polls, so the list can have gaps and is checked for order, not for completeness.
    std::vector<std::string> seen;
    ASSERT_TRUE(waitFor([&] {
        const auto j = sep->jobs().at(0);
        if (seen.empty() || seen.back() != j.status) seen.push_back(j.status);
        return j.done || j.failed;
    }));
    const StemJobView job = sep->jobs().at(0);
    ASSERT_TRUE(job.done) << job.status;
    EXPECT_FALSE(job.failed);
    EXPECT_EQ(job.status, "Terminado");
    EXPECT_FLOAT_EQ(job.progress, 1.0f);
    // Whatever polling caught comes in the worker's order.
    const std::vector<std::string> order = {"En cola", "Preparando…", "Cargando el modelo…", "leyendo audio",
                                            "Separando…", "Separando… 42 %", "Separando… 100 %",
                                            "Guardando las pistas…", "Terminado"};
    size_t pos = 0;
    for (const std::string& s : seen) {
        // The search starts at the last match, so skipped stages are fine but going back is not:
        // "Cargando el modelo…" after "Separando… 42 %" would not be found and the test would
        // stop.
        auto it = std::find(order.begin() + pos, order.end(), s);
        ASSERT_NE(it, order.end()) << "out of order: " << s;
        pos = size_t(it - order.begin());
    }

    // The folder is named from the file's ARTIST and TITLE tags, not from the title handed to
    // enqueue(), which only goes into the record.
    const std::string folder = stemsDir() + "/A - B [" + expectedId(src) + "]";
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
    for (const char* s : {"voz", "bateria", "bajo", "otros"})
        EXPECT_TRUE(std::filesystem::exists(folder + "/" + s + ".flac")) << s;
    EXPECT_FALSE(std::filesystem::exists(folder + "/entrada.wav"));
    const std::string info = readText(folder + "/info.json");
    // The creation time is the one value the test cannot know beforehand. It is read back and put
    // into the expected text, so the rest can be compared byte for byte, including key order,
    // indentation and the unescaped ñ.
    const int64_t created = nlohmann::json::parse(info).at("created").get<int64_t>();
    EXPECT_GT(created, 1700000000);
    std::string escapedSrc;
    for (char c : src) {
        if (c == '"' || c == '\\') escapedSrc.push_back('\\');
        escapedSrc.push_back(c);
    }
    EXPECT_EQ(info, "{\n \"created\": " + std::to_string(created) + ",\n \"model\": \"htdemucs\",\n \"source\": \"" +
                        escapedSrc + "\",\n \"title\": \"Canción \\\"viva\\\" \\\\ ñ\"\n}");
    // The counter stands at 1 in the tests where no job succeeds, and each finished song adds one:
    // 2 here and 3 after the repeat below.
    EXPECT_EQ(sep->changeCounter.load(), 2);

    // The script got its arguments as they stand.
    const std::string calls = readText(engineDir() + "/calls.log");
    // The row must end right after the model name, so an extra argument would fail the match. The
    // folder has spaces and quotes in its name, which must reach the script unchanged.
    EXPECT_NE(calls.find(engineDir() + "/zol_separar.py " + folder + "/entrada.wav " + folder + " htdemucs\n"),
              std::string::npos)
        << calls;

    const std::vector<StemSong> songs = sep->listSongs();
    ASSERT_EQ(songs.size(), 1u);
    EXPECT_EQ(songs[0].title, title);
    EXPECT_EQ(songs[0].source, fixtures::widen(src));
    EXPECT_EQ(songs[0].stems, (std::vector<std::string>{"voz", "bateria", "bajo", "otros"}));

    // The same unchanged file goes to the same folder again.
    sep->enqueue(fixtures::widen(src), title, "htdemucs");
    // Path, size and time are the same, so the id and the folder are too: the second run replaces
    // the first and the list still holds one song.
    ASSERT_TRUE(waitForJob(1).done);
    EXPECT_EQ(sep->listSongs().size(), 1u);
    EXPECT_EQ(sep->changeCounter.load(), 3);
}

TEST_F(WorkerTest, UndecodableSourceFailsOnlyItsJob) {
    installFakeEngine();
    // The name says MP3 but the content is plain text, so the failure comes from decoding and not
    // from the extension.
    const std::string bad = work.file("texto.mp3");
    fixtures::writeText(bad, "esto no es audio, solo texto\n");
    const std::string good = taggedFlac("bien", 1.0, "", "Bien");
    make();
    sep->enqueue(fixtures::widen(bad), "malo", "htdemucs");
    sep->enqueue(fixtures::widen(good), "bien", "htdemucs");
    const StemJobView first = waitForJob(0);
    EXPECT_TRUE(first.failed);
    EXPECT_EQ(first.status, "No se puede leer el archivo (formato no compatible).");
    EXPECT_TRUE(waitForJob(1).done);
    // Only the good job moved the counter, from 1 to 2.
    EXPECT_EQ(sep->changeCounter.load(), 2);
}

TEST_F(WorkerTest, CancelDuringTheConversionNeverStartsTheScript) {
    installFakeEngine();
    // Ninety seconds of audio make the conversion long enough for a poll to catch it in
    // "Preparando…".
    const std::string src = taggedFlac("largo", 90.0, "", "");
    make();
    sep->enqueue(fixtures::widen(src), "largo", "htdemucs");
    // Keep asking until the job has left the conversion: a request made before the worker took
    // the job does not count, so one lands while it converts.
    ASSERT_TRUE(waitFor([&] {
        const auto j = sep->jobs().at(0);
        if (j.status == "Preparando…") sep->cancelJob();
        return j.done || j.failed;
    }));
    const StemJobView job = sep->jobs().at(0);
    EXPECT_TRUE(job.failed);
    EXPECT_EQ(job.status, "Cancelado.");
    const std::string folder = stemsDir() + "/largo [" + expectedId(src) + "]";
    // The song folder is made before the conversion and stays after a cancel; only the
    // half-written WAV is removed.
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_FALSE(std::filesystem::exists(folder + "/entrada.wav"));
    EXPECT_EQ(readText(engineDir() + "/calls.log"), "");
    EXPECT_EQ(sep->changeCounter.load(), 1);
}

TEST_F(WorkerTest, CancelDuringTheScriptEndsCancelled) {
    installFakeEngine();
    env.set("FAKE_SEP", "slow");
    const std::string src = taggedFlac("lento", 1.0, "", "");
    make();
    sep->enqueue(fixtures::widen(src), "lento", "htdemucs");
    // The 42 % comes from the script's own output, so seeing it means the script is running and
    // the cancel lands there, not in the conversion.
    ASSERT_TRUE(waitFor([&] { return sep->jobs().at(0).status == "Separando… 42 %"; }));
    EXPECT_NEAR(sep->jobs().at(0).progress, 0.42f, 1e-6);
    sep->cancelJob();
    const StemJobView job = waitForJob();
    EXPECT_EQ(job.status, "Cancelado.");
    EXPECT_NEAR(job.progress, 0.42f, 1e-6); // keeps its last value
}

// The peak resident size of this process, in megabytes.
double peakResidentMegabytes() {
    // VmHWM is the kernel's high-water mark for resident memory. It never falls during normal
    // running, so the figure also covers what earlier tests in the same process used. Returns 0
    // when the file or the row cannot be read.
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0.0;
    char row[256];
    double kb = 0.0;
    while (std::fgets(row, sizeof row, f))
        if (std::sscanf(row, "VmHWM: %lf kB", &kb) == 1) break;
    std::fclose(f);
    return kb / 1024.0;
}

// An engine that ends but leaves a grandchild (in a session of its own, out of reach of the
// group kill) holding its output: the job still ends, as failed, soon after the engine did, and
// a second such engine that is still running does not hold the separator's end (which comes far
// sooner than the grandchild's 60 s, with room for a loaded machine).
TEST_F(WorkerTest, AGrandchildHoldingTheOutputHoldsNeitherTheJobNorTheEnd) {
    installFakeEngine();
    const std::string pidFile = work.file("nieto.pid");
    env.set("FAKE_PIDFILE", pidFile);
    // The engine ends without writing stems while its grandchild keeps the output pipe open. A
    // reader that waited for the end of the output would sit there until the grandchild left.
    env.set("FAKE_SEP", "grandchild,nostems");
    const std::string src = taggedFlac("nieto", 1.0, "", "");
    make();
    sep->enqueue(fixtures::widen(src), "nieto", "htdemucs");
    // Far below the grandchild's 60 s.
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitFor([&] { const auto j = sep->jobs().at(0); return j.done || j.failed; }, 40.0));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(40));
    EXPECT_TRUE(sep->jobs().at(0).failed);
    EXPECT_EQ(sep->jobs().at(0).status, "Falló la separación. El separador no escribió ninguna pista.");
    // Kept before the second engine writes the same file: it tells the new grandchild from the old
    // one, and both have to be killed at the end.
    const std::string first = readText(pidFile);

    env.set("FAKE_SEP", "grandchild,slow");
    // Removes the failed job, so the next one is at index 0 again.
    sep->clearFinished();
    sep->enqueue(fixtures::widen(src), "nieto", "htdemucs");
    ASSERT_TRUE(waitFor([&] { return sep->jobs().at(0).status == "Separando… 42 %"; }));
    // Waits for a process id that is neither blank nor the first one. Without this the separator
    // could be ended before the second grandchild exists, and the test would prove nothing.
    ASSERT_TRUE(waitFor([&] { return !readText(pidFile).empty() && readText(pidFile) != first; }));
    // The separator is destroyed on another thread so the wait can have a limit. If it takes more
    // than 20 seconds the check fails, and the wait after it still lets the destructor finish
    // before the test goes on.
    auto ending = std::async(std::launch::async, [&] { sep.reset(); });
    EXPECT_EQ(ending.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    ending.wait();
    for (const std::string& text : {first, readText(pidFile)}) {
        const int pid = std::atoi(text.c_str());
        // The guard is needed because atoi gives 0 for blank text, and kill(0) would signal the
        // test's own process group.
        if (pid > 0) ::kill(pid, SIGKILL);  // the test's own grandchildren
    }
}

// 100 MB without a line end: the line is cut and dropped, the error line after it still read,
// and the program's memory stays far below the size of the output.
TEST_F(WorkerTest, AnEndlessLineIsCutAndMemoryStaysBounded) {
    installFakeEngine();
    env.set("FAKE_SEP", "flood");
    const std::string src = taggedFlac("torrente", 1.0, "", "");
    make();
    sep->enqueue(fixtures::widen(src), "torrente", "htdemucs");
    const StemJobView job = waitForJob();
    EXPECT_TRUE(job.failed);
    // The error row comes after the flood, so finding it in the status shows that reading picked
    // up again at the next line end.
    EXPECT_EQ(job.status, "Falló la separación. ERROR fin del torrente");
    EXPECT_LT(peakResidentMegabytes(), 300.0);
    const auto log = sep->logLines();
    EXPECT_NE(std::find(log.begin(), log.end(), "1 línea(s) de salida demasiado larga(s) descartada(s)."), log.end());
}

TEST_F(WorkerTest, ScriptFailuresAreReportedAndNothingIsListed) {
    installFakeEngine();
    const std::string src = taggedFlac("falla", 1.0, "", "");
    // "ñandú " is 8 bytes, so the loop stops at 304 bytes, well over the 200 a status may have.
    // The two-byte letters mean that a cut at a fixed byte could split a character, which the
    // UTF-8 check would catch.
    std::string longError;
    while (longError.size() < 300) longError += "ñandú ";
    struct Case {
        const char* sep;
        std::string error;
        std::string expectedPrefix;
    };
    const std::vector<Case> cases = {
        {"fail", "memoria agotada", "Falló la separación. RuntimeError: memoria agotada"},
        {"fail", longError, "Falló la separación. RuntimeError: ñandú"},
        {"nostems", "", "Falló la separación. "},
    };
    make();
    // Nothing is cleared between rounds, so job i belongs to case i.
    for (size_t i = 0; i < cases.size(); ++i) {
        env.set("FAKE_SEP", cases[i].sep);
        env.set("FAKE_ERROR", cases[i].error);
        sep->enqueue(fixtures::widen(src), "falla", "htdemucs");
        const StemJobView job = waitForJob(i);
        EXPECT_TRUE(job.failed) << i;
        // A search with rfind from position 0 only matches at the start, so this is a prefix test.
        EXPECT_EQ(job.status.rfind(cases[i].expectedPrefix, 0), 0u) << job.status;
        EXPECT_LE(job.status.size(), 200u);
        EXPECT_TRUE(platform::isValidUtf8(job.status)) << job.status;
    }
    EXPECT_EQ(sep->changeCounter.load(), 1);
    EXPECT_TRUE(sep->listSongs().empty());
}

TEST_F(WorkerTest, AnInfoFileThatCannotBeWrittenIsAFailure) {
    installFakeEngine();
    const std::string src = taggedFlac("sininfo", 1.0, "", "Sin info");
    const std::string folder = stemsDir() + "/Sin info [" + expectedId(src) + "]";
    // A directory under the temporary file's name makes opening it for writing fail even for root,
    // whom read-only permissions would not stop.
    std::filesystem::create_directories(folder + "/info.json.tmp"); // the write cannot open its file
    make();
    sep->enqueue(fixtures::widen(src), "x", "htdemucs");
    const StemJobView job = waitForJob();
    EXPECT_TRUE(job.failed);
    EXPECT_EQ(job.status.rfind("Falló la separación. ", 0), 0u);
    EXPECT_EQ(sep->changeCounter.load(), 1);
}

TEST_F(WorkerTest, AFullDiskFailsTheConversion) {
    installFakeEngine();
    const std::string src = taggedFlac("lleno", 2.0, "", "Lleno");
    const std::string folder = stemsDir() + "/Lleno [" + expectedId(src) + "]";
    std::filesystem::create_directories(folder);
    // Opening /dev/full works, but each write to it fails with "no space left". The link makes the
    // conversion's output run into that without filling a real disk.
    std::filesystem::create_symlink("/dev/full", folder + "/entrada.wav");
    make();
    sep->enqueue(fixtures::widen(src), "x", "htdemucs");
    const StemJobView job = waitForJob();
    EXPECT_TRUE(job.failed);
    EXPECT_EQ(job.status, "No se puede escribir en la carpeta de stems.");
    // symlink_status looks at the link itself. A plain exists() would follow it to /dev/full and
    // find that present even after the link was deleted.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder + "/entrada.wav")));
    EXPECT_EQ(readText(engineDir() + "/calls.log"), "");
}

TEST_F(WorkerTest, JobsWaitForTheEngineAndClearFinishedKeepsPendingOnes) {
    const std::string src = taggedFlac("espera", 1.0, "", "");
    make();
    ASSERT_EQ(sep->state.load(), StemEngineMissing);
    sep->enqueue(fixtures::widen(src), "uno", "htdemucs");
    // This file does not exist, so once the engine is ready the queue holds a job that succeeds,
    // one that fails and one still to come.
    sep->enqueue(fixtures::widen(work.file("falta.flac")), "dos", "htdemucs");
    sep->enqueue(fixtures::widen(src), "tres", "htdemucs_6s");
    // Two whole rounds of the worker over the queue with the engine missing, however slow.
    const int64_t rounds = sep->workerRounds.load();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The counter may be read in the middle of a round, so the first step can belong to a round
    // already under way. Three steps therefore hold two whole ones.
    while (sep->workerRounds.load() < rounds + 3 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(sep->workerRounds.load(), rounds + 3);
    for (const auto& j : sep->jobs()) EXPECT_EQ(j.status, "En cola");
    installFakeEngine();
    // The state is set by hand because this separator was made before the engine's files were
    // there.
    sep->state = StemEngineReady;
    EXPECT_TRUE(waitForJob(0).done);
    EXPECT_TRUE(waitForJob(1).failed);
    sep->state = StemEngineMissing; // park the third job
    // Both kinds of ended job go, the done and the failed, while the one still waiting keeps its
    // title and model.
    sep->clearFinished();
    const auto left = sep->jobs();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].title, "tres");
    EXPECT_EQ(left[0].model, "htdemucs_6s");
}

TEST_F(WorkerTest, SongFolderNames) {
    make();
    const std::string tagged = taggedFlac("con tags", 0.5, "Artista: X", "Título/Y");
    const std::string bare = taggedFlac("sin tags", 0.5, "", "");
    const std::string onlyTitle = taggedFlac("solo", 0.5, "", "Solo título");
    StemJob j;
    j.path = fixtures::widen(tagged);
    // Characters that cannot stand in a folder name become "_": "Artista: X" turns into "Artista_
    // X" and "Título/Y" into "Título_Y". With no tags the file name is used, and with a title
    // alone there is no dash.
    EXPECT_EQ(fixtures::narrow(sep->songFolderFor(j)), stemsDir() + "/Artista_ X - Título_Y [" + expectedId(tagged) + "]");
    j.path = fixtures::widen(bare);
    EXPECT_EQ(fixtures::narrow(sep->songFolderFor(j)), stemsDir() + "/sin tags [" + expectedId(bare) + "]");
    j.path = fixtures::widen(onlyTitle);
    EXPECT_EQ(fixtures::narrow(sep->songFolderFor(j)), stemsDir() + "/Solo título [" + expectedId(onlyTitle) + "]");
    // An id-only folder with its record is reused without reading tags.
    const std::string idFolder = stemsDir() + "/" + expectedId(tagged);
    std::filesystem::create_directories(idFolder);
    // An empty object is enough: the presence of the record decides the reuse, even though this
    // file has tags that would give another name.
    fixtures::writeText(idFolder + "/info.json", "{}");
    j.path = fixtures::widen(tagged);
    EXPECT_EQ(fixtures::narrow(sep->songFolderFor(j)), idFolder);
}

TEST_F(WorkerTest, CaseOnlyDifferencesShareAnIdAndRewritesDoNot) {
    make();
    const std::string src = taggedFlac("Mayus", 0.5, "", "");
    StemJob a, b;
    a.path = fixtures::widen(src);
    b.path = fixtures::widen(work.path + "/MAYUS.flac"); // no such file: size and time 0
    const std::wstring fa = sep->songFolderFor(a);
    // The id is the 16 characters after the last "[". Searching from the end skips a bracket that
    // might come earlier in the path.
    const std::string idA = fixtures::narrow(fa).substr(fixtures::narrow(fa).rfind('[') + 1, 16);
    std::filesystem::copy_file(src, work.path + "/MAYUS.flac");
    // A copy gets its own modification time, which would change the id. With the time carried
    // over, only the case of the name differs.
    std::filesystem::last_write_time(work.path + "/MAYUS.flac", std::filesystem::last_write_time(src));
    const std::wstring fb = sep->songFolderFor(b);
    EXPECT_EQ(fixtures::narrow(fb).substr(fixtures::narrow(fb).rfind('[') + 1, 16), idA);
    // Rewriting the file changes its size, and so its id.
    fixtures::writeText(src, "otro contenido");
    // The same job object gives a new folder, so the id is taken from the file at each call and
    // not kept in the job.
    const std::wstring fc = sep->songFolderFor(a);
    EXPECT_NE(fixtures::narrow(fc).substr(fixtures::narrow(fc).rfind('[') + 1, 16), idA);
}

TEST_F(WorkerTest, ProgressLines) {
    make();
    struct Case {
        std::string line;
        std::string status;   // expected status afterwards ("=" unchanged)
        float progress;       // expected progress afterwards (-1 unchanged)
        std::string error;    // expected last error afterwards
    };
    // A percentage counts only with a bar after it, so "42%" alone changes nothing. 250 is held at
    // 100, and a number too long to convert is ignored. A known stage gets its own wording and an
    // unknown one is shown as written, even when blank, but the word needs its space. Error
    // matching depends on case: "RuntimeError: x" is kept and "error en minusculas" is not.
    const std::vector<Case> cases = {
        {" 42%|####", "Separando… 42 %", 0.42f, ""},
        {"100%|##########| 300/300", "Separando… 100 %", 1.0f, ""},
        {"250%|", "Separando… 100 %", 1.0f, ""},
        {"99999999999999999999%|", "=", -1.0f, ""},
        {"ETAPA separando", "Separando…", -1.0f, ""},
        {"ETAPA guardando", "Guardando las pistas…", -1.0f, ""},
        {"ETAPA cargando modelo", "Cargando el modelo…", -1.0f, ""},
        {"ETAPA leyendo audio", "leyendo audio", -1.0f, ""},
        {"ETAPA ", "", -1.0f, ""},
        {"ETAPA", "=", -1.0f, ""},
        {"ERROR frecuencia 48000 distinta de 44100", "=", -1.0f, "ERROR frecuencia 48000 distinta de 44100"},
        {"RuntimeError: x", "=", -1.0f, "RuntimeError: x"},
        {"error en minusculas", "=", -1.0f, ""},
        {"42%", "=", -1.0f, ""},
    };
    for (const Case& c : cases) {
        // A new job for each row, preset to values that no row produces, so "unchanged" can be
        // told from "written again".
        StemJob job;
        job.status = "antes";
        job.progress = 0.5f;
        std::string lastError;
        sep->parseProgressLine(job, c.line, lastError);
        EXPECT_EQ(job.status, c.status == "=" ? "antes" : c.status) << c.line;
        EXPECT_FLOAT_EQ(job.progress.load(), c.progress < 0 ? 0.5f : c.progress) << c.line;
        EXPECT_EQ(lastError, c.error) << c.line;
    }
}

} // namespace
} // namespace zol::stemtest
