// Stem-mix exports: the 16-bit conversion, mixing rules of the file (gains, mute and solo,
// longest length, clamping, master volume ignored), checked writes that leave no partial file,
// the instrumental loaded onto deck B and a single stem saved while others are soloed.
#include "tests/decks/deck_test_app.h"
#include "tests/stems/stem_test_env.h"

#include "ui/windows/dialogs.h"

#include <miniaudio.h>

namespace zol::stemtest {
namespace {

using decktest::DeckAppTest;

// A stereo track holding constant values (left, right) for `frames` frames.
TrackPtr constantTrack(float left, float right, uint64_t frames, uint32_t rate = 44100) {
    // Samples are interleaved, left then right, so frame i sits at indexes 2i and 2i+1. A constant
    // track makes the expected mix of a frame plain arithmetic, whatever frame is looked at.
    auto t = std::make_shared<Track>();
    t->sampleRate = rate;
    t->frameCount = frames;
    t->samples.resize(size_t(frames) * 2);
    for (uint64_t i = 0; i < frames; ++i) {
        t->samples[size_t(2 * i)] = left;
        t->samples[size_t(2 * i + 1)] = right;
    }
    return t;
}

// A decoded file, with its samples interleaved by channel. While nothing has been read, channels
// is 0 and frames() gives 0 instead of dividing by it.
struct Wav {
    uint32_t rate = 0;
    uint32_t channels = 0;
    std::vector<int16_t> samples;
    uint64_t frames() const { return channels ? samples.size() / channels : 0; }
};

// Decodes the whole file as 16-bit samples. The zeros in the config keep the file's own channel
// count and rate, so a test sees what was really written. False means the file could not be
// opened; a short read is not reported here.
bool readWav(const std::string& path, Wav& out) {
    ma_decoder_config config = ma_decoder_config_init(ma_format_s16, 0, 0);
    ma_decoder d;
    if (ma_decoder_init_file(path.c_str(), &config, &d) != MA_SUCCESS) return false;
    out.rate = d.outputSampleRate;
    out.channels = d.outputChannels;
    ma_uint64 frames = 0;
    ma_decoder_get_length_in_pcm_frames(&d, &frames);
    out.samples.resize(size_t(frames) * out.channels);
    ma_uint64 read = 0;
    ma_decoder_read_pcm_frames(&d, out.samples.data(), frames, &read);
    // Cut the buffer down to the frames really read, so a truncated file shows up as a lower
    // frames() and not as trailing zeros.
    out.samples.resize(size_t(read) * out.channels);
    ma_decoder_uninit(&d);
    return true;
}

TEST(StemMixSample, RoundsHalfAwayFromZeroAndClamps) {
    // The scale is 32767 on both sides: 0.5 × 32767 = 16383.5 goes to 16384 and -16383.5 to
    // -16384, while 0.25 gives 8191.75, hence 8192. Because of that symmetric scale -1.0 ends at
    // -32767, not -32768.
    const std::vector<std::pair<float, int16_t>> cases = {
        {0.0f, 0},      {0.5f, 16384},    {-0.5f, -16384}, {1.0f, 32767},     {-1.0f, -32767},
        {1.7f, 32767},  {-2.5f, -32767},  {0.25f, 8192},   {1e-6f, 0},
    };
    for (const auto& [x, v] : cases) EXPECT_EQ(stemMixSample(x), v) << x;
    // NaN compares false with both limits, so a plain clamp would let it through to the integer
    // conversion; it has to come out as silence.
    EXPECT_EQ(stemMixSample(std::nanf("")), 0);
}

class StemWriterTest : public ::testing::Test {
protected:
    fixtures::TempDir dir;
};

TEST_F(StemWriterTest, MixesWithGainsAtTheLongestLengthAndClampsTheSum) {
    const std::wstring path = dir.wfile("mezcla.wav");
    // 20 000 frames (more than two blocks) and a shorter one that falls silent after 5 000.
    const std::vector<TrackPtr> tracks = {constantTrack(0.25f, -0.25f, 20000), constantTrack(0.5f, 0.5f, 5000),
                                          constantTrack(0.9f, 0.9f, 30000), nullptr};
    // Gains pair with tracks by index. Left is 0.25 × 1.0 + 0.5 × 1.5 = 1.0 and right is -0.25 +
    // 0.75 = 0.5. The third track adds length but no sound, and the null one is skipped although
    // its gain is 1.
    const std::vector<float> gains = {1.0f, 1.5f, 0.0f, 1.0f};
    ASSERT_EQ(writeStemMixFile(tracks, gains, path), "");
    Wav w;
    ASSERT_TRUE(readWav(dir.file("mezcla.wav"), w));
    EXPECT_EQ(w.rate, 44100u);
    EXPECT_EQ(w.channels, 2u);
    ASSERT_EQ(w.frames(), 30000u);  // the longest stem, even at gain 0
    EXPECT_EQ(w.samples[0], 32767);                // 0.25 + 0.75 = 1.0
    EXPECT_EQ(w.samples[1], stemMixSample(0.5f));  // -0.25 + 0.75
    // Index 2 × 6000 is the left sample of frame 6000: the second track ended at 5000, so only the
    // first one's 0.25 is left.
    EXPECT_EQ(w.samples[2 * 6000], stemMixSample(0.25f));
    // By frame 25000 the first track has ended as well, and the only one still running has gain 0.
    EXPECT_EQ(w.samples[2 * 25000], 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("mezcla.wav.tmp")));

    // Over full scale is clamped, never wrapped.
    ASSERT_EQ(writeStemMixFile({constantTrack(0.9f, -0.9f, 100), constantTrack(0.9f, -0.9f, 100)}, {1.5f, 1.5f}, path), "");
    // Two tracks of 0.9 at gain 1.5 add up to 2.7 on the left and -2.7 on the right. The same path
    // is written again, so this also shows that an existing file is replaced.
    ASSERT_TRUE(readWav(dir.file("mezcla.wav"), w));
    EXPECT_EQ(w.samples[0], 32767);
    EXPECT_EQ(w.samples[1], -32767);
}

TEST_F(StemWriterTest, FailuresReportAndLeaveNoFileBehind) {
    EXPECT_EQ(writeStemMixFile({}, {}, dir.wfile("a.wav")), "No hay pistas que exportar.");
    // A null in the first slot is refused even with a real track after it, unlike the null in the
    // last slot that the mixing test accepts.
    EXPECT_EQ(writeStemMixFile({nullptr, constantTrack(0.1f, 0.1f, 10)}, {1, 1}, dir.wfile("a.wav")),
              "No hay pistas que exportar.");
    // The parent folder does not exist, and the writer does not create it: the failure comes when
    // the file is created, with a message different from the one for a failed write.
    EXPECT_EQ(writeStemMixFile({constantTrack(0.1f, 0.1f, 10)}, {1}, dir.wfile("no/existe/a.wav")),
              "No se pudo crear el archivo de exportación.");
    // The name is taken by a folder: the rename fails and the written data goes.
    std::filesystem::create_directories(dir.file("ocupado.wav/dentro"));
    EXPECT_EQ(writeStemMixFile({constantTrack(0.1f, 0.1f, 10)}, {1}, dir.wfile("ocupado.wav")),
              "No se pudo escribir el archivo de exportación (¿disco lleno?).");
    EXPECT_FALSE(std::filesystem::exists(dir.file("ocupado.wav.tmp")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("a.wav")));
}

// Runs exports through the whole app: a test sets the engine's mute, solo and gain atomics, starts
// an export, and polls until the app has collected its result.
class StemExportAppTest : public DeckAppTest {
protected:
    fixtures::TempDir out;

    // Six open stems, each a constant of its own level (0.01 × (slot + 1)), taken by the engine.
    void openSix() {
        // The title and folder set here come back later in the suggested file name, the deck title
        // and the instrumental's path.
        app->openedStemSong.title = "Marea";
        app->openedStemSong.stems = {"voz", "bateria", "bajo", "guitarra", "piano", "otros"};
        app->openStemFolder = fixtures::widen(out.path);
        std::vector<TrackPtr> tracks;
        // Levels double from slot to slot: 0.01, 0.02, 0.04, 0.08, 0.16, 0.32. Any subset
        // therefore has its own sum, and all six give 0.63, below the clamp. Lengths grow too,
        // from 4410 to 9410 frames.
        for (int i = 0; i < 6; ++i) tracks.push_back(constantTrack(0.01f * float(1 << i), 0.0f, 4410 + 1000 * i));
        // The promise is fulfilled before the app sees its future, so the first poll can collect
        // the tracks without a background task.
        std::promise<std::vector<TrackPtr>> p;
        p.set_value(tracks);
        app->stemOpenTask = p.get_future();
        app->pollStems();
        // The order matters: one poll hands the tracks over, an audio period lets the engine take
        // them, and the next poll sees that. A failed ASSERT here only leaves this helper, not the
        // calling test.
        audioPeriod();
        app->pollStems();
        ASSERT_EQ(app->stemCount, 6);
    }
    bool exportDone() {
        // The future stays valid until pollStems collects it, so a finished task is not enough.
        // Once this returns true the app has also handled the result, and its status and deck
        // fields can be checked.
        return waitFor([&] {
            app->pollStems();
            return !app->stemExportTask.valid();
        });
    }
    // Which stems are in the first frame of a file: each stem is one bit of the value.
    int stemsIn(const std::string& path) {
        // Divides the left sample by 327.67, the size of level 0.01, and rounds. Stems 0 and 2
        // give 0.05, stored as 1638, which reads back as 5, binary 101. It holds only for stems at
        // gain 1. -1 means no readable audio, as opposed to 0 for silence.
        Wav w;
        if (!readWav(path, w) || w.samples.empty()) return -1;
        return int(std::lround(double(w.samples[0]) / (0.01 * 32767.0)));
    }
};

TEST_F(StemExportAppTest, TheFileFollowsMuteAndSoloButNotTheMasterVolume) {
    openSix();
    struct Case {
        std::vector<int> muted, soloed;
        int expected;  // bit i: stem i in the mix
    };
    const std::vector<Case> cases = {
        {{}, {}, 63},
        {{0}, {}, 62},        // "voz" muted
        {{}, {0}, 1},         // "voz" soloed
        {{1}, {0, 1}, 1},     // two soloed, one of them muted
        {{0, 1, 2, 3, 4, 5}, {}, 0},
    };
    // If the master volume got into the file, the full mix of 63 would read as 6.
    app->engine.stemPlayerVolume.exchange(0.1f);
    for (size_t k = 0; k < cases.size(); ++k) {
        // The flags live in the engine and outlast each case, so they are cleared before the next
        // one sets its own.
        for (int i = 0; i < 6; ++i) {
            app->engine.stemPlayerMute[size_t(i)].exchange(false);
            app->engine.stemPlayerSolo[size_t(i)].exchange(false);
        }
        for (int i : cases[k].muted) app->engine.stemPlayerMute[size_t(i)].exchange(true);
        for (int i : cases[k].soloed) app->engine.stemPlayerSolo[size_t(i)].exchange(true);
        const std::string path = out.file("caso" + std::to_string(k) + ".wav");
        // False asks for the mix as muted and soloed, and -1 for no deck to load it on.
        app->exportStemMix(fixtures::widen(path), false, -1);
        ASSERT_TRUE(exportDone());
        // In case 3 the solos leave stems 0 and 1 and the mute then takes out 1, so mute wins over
        // solo. In case 4 everything is muted, yet a file is still written, holding silence.
        EXPECT_EQ(stemsIn(path), cases[k].expected) << "case " << k;
        EXPECT_EQ(app->status.text, "Mezcla de pistas exportada: " + path);
    }
    Wav w;
    ASSERT_TRUE(readWav(out.file("caso0.wav"), w));
    EXPECT_EQ(w.frames(), 4410u + 5000u);  // the longest stem
}

TEST_F(StemExportAppTest, AStemAtOneAndAHalfIsExportedAtThatLevel) {
    openSix();
    app->engine.stemPlayerGain[5].exchange(1.5f);
    // The solo keeps the other five out, so the first sample is stem 5 alone: 0.32 × 1.5 = 0.48,
    // which is stored as 15728.
    app->engine.stemPlayerSolo[5].exchange(true);
    const std::string path = out.file("otros.wav");
    app->exportStemMix(fixtures::widen(path), false, -1);
    ASSERT_TRUE(exportDone());
    Wav w;
    ASSERT_TRUE(readWav(path, w));
    EXPECT_EQ(w.samples[0], stemMixSample(0.32f * 1.5f));
}

TEST_F(StemExportAppTest, TheInstrumentalLeavesOutTheVoiceAndLoadsOnDeckB) {
    openSix();
    // None of these three settings may reach the instrumental. The mute would remove 4 from the
    // expected 62, the solo would leave only the voice, and the gain would shrink stem 3's share
    // from 8 to 1.6.
    app->engine.stemPlayerMute[2].exchange(true);
    app->engine.stemPlayerSolo[0].exchange(true);
    app->engine.stemPlayerGain[3].exchange(0.2f);
    // Start on another view, so that the change to 0 after the export can be seen.
    app->mainView = 1;
    const std::wstring path = app->openStemFolder + L"/instrumental.wav";
    app->exportStemMix(path, true, 1);
    // A second export while this one runs neither starts nor queues.
    app->exportStemMix(fixtures::widen(out.file("otra.wav")), false, -1);
    ASSERT_TRUE(exportDone());
    // 62 is 2 + 4 + 8 + 16 + 32: every stem but slot 0, the voice.
    EXPECT_EQ(stemsIn(fixtures::narrow(path)), 62);
    EXPECT_FALSE(std::filesystem::exists(out.file("otra.wav")));
    EXPECT_EQ(app->mainView, 0);
    EXPECT_EQ(app->stemExportDeck, -1);
    // Collecting the export only starts the deck load; the track arrives some frames later, so
    // frames are run until it does.
    ASSERT_TRUE(waitFor([&] {
        frame();
        return app->decks[1].track != nullptr;
    }));
    EXPECT_EQ(app->decks[1].title, "Marea (Instrumental)");
    EXPECT_EQ(app->decks[1].artist, "Separador");
}

TEST_F(StemExportAppTest, AFailedExportWarnsAndLoadsNothing) {
    openSix();
    app->exportStemMix(fixtures::widen(out.file("no/hay/carpeta.wav")), true, 1);
    ASSERT_TRUE(exportDone());
    EXPECT_TRUE(app->status.warning);
    EXPECT_EQ(app->status.text, "No se pudo crear el archivo de exportación.");
    EXPECT_EQ(app->stemExportDeck, -1);
    // Loads take frames to finish, so a few are run before concluding that deck B stayed empty.
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_FALSE(app->decks[1].track);
}

TEST_F(StemExportAppTest, SavingOneStemSoloesItForTheFileAndPutsTheSolosBack) {
    openSix();
    app->engine.stemPlayerSolo[0].exchange(true);  // voz
    app->engine.stemPlayerSolo[2].exchange(true);  // bajo
    const std::string path = out.file("bateria.wav");
    std::wstring suggested;
    // The hook answers in place of the save dialog and keeps the suggested name. It captures
    // locals by reference, so it has to be removed before the test ends.
    ui::setDialogHook([&](const ui::DialogRequest& r) {
        suggested = r.suggestedName;
        ui::DialogAnswer a;
        a.accepted = true;
        a.paths = {fixtures::widen(path)};
        return a;
    });
    app->saveStemAsWav(1);
    EXPECT_EQ(fixtures::narrow(suggested), "Marea (Batería).wav");
    // The solos are back as soon as the call returns, before the export is collected. The file
    // must still hold stem 1 alone, so the mix cannot depend on the flags after this point.
    EXPECT_TRUE(app->engine.stemPlayerSolo[0].load());
    EXPECT_FALSE(app->engine.stemPlayerSolo[1].load());
    EXPECT_TRUE(app->engine.stemPlayerSolo[2].load());
    // Until the frame collects that export, a second save warns instead of vanishing.
    app->saveStemAsWav(3);
    EXPECT_TRUE(app->status.warning);
    ui::setDialogHook({});
    ASSERT_TRUE(exportDone());
    // 2 is the bit of stem 1 by itself; the soloed stems 0 and 2 would have added 1 and 4.
    EXPECT_EQ(stemsIn(path), 2);
    // A muted stem saved alone is silence.
    app->engine.stemPlayerMute[4].exchange(true);
    ui::setDialogHook([&](const ui::DialogRequest&) {
        ui::DialogAnswer a;
        a.accepted = true;
        a.paths = {fixtures::widen(out.file("piano.wav"))};
        return a;
    });
    app->saveStemAsWav(4);
    ui::setDialogHook({});
    ASSERT_TRUE(exportDone());
    // 0 and not -1: the file exists and has frames, all of them silent at the start.
    EXPECT_EQ(stemsIn(out.file("piano.wav")), 0);
}

TEST_F(StemExportAppTest, ASecondSaveDuringAnExportWarns) {
    openSix();
    // An export that cannot finish before the test lets it: its future is held open here.
    std::promise<std::string> hold;
    app->stemExportTask = hold.get_future();
    // The dialog would accept, so if the save went ahead despite the running export, x.wav would
    // appear and fail the last check.
    ui::setDialogHook([&](const ui::DialogRequest&) {
        ui::DialogAnswer a;
        a.accepted = true;
        a.paths = {fixtures::widen(out.file("x.wav"))};
        return a;
    });
    app->saveStemAsWav(0);
    ui::setDialogHook({});
    EXPECT_TRUE(app->status.warning);
    EXPECT_EQ(app->status.text, "Ya se está exportando una mezcla de pistas; espera a que termine.");
    // Release the held future so that the app can collect it and finish normally.
    hold.set_value("");
    app->pollStems();
    EXPECT_FALSE(std::filesystem::exists(out.file("x.wav")));
}

TEST_F(StemExportAppTest, AnExceptionInTheTaskBecomesAWarning) {
    openSix();
    std::promise<std::string> p;
    // The exception is stored in the future and thrown again when pollStems collects it; it must
    // be caught there and not escape into the frame.
    p.set_exception(std::make_exception_ptr(std::bad_alloc()));
    app->stemExportTask = p.get_future();
    // Set a target deck by hand, to show that a failure clears it and a later export does not
    // inherit it.
    app->stemExportDeck = 1;
    app->pollStems();
    EXPECT_TRUE(app->status.warning);
    EXPECT_NE(app->status.text.find("La exportación de pistas falló"), std::string::npos);
    EXPECT_EQ(app->stemExportDeck, -1);
    std::promise<std::vector<TrackPtr>> q;
    // The same path for the task that opens stems. Here the status is a fixed sentence without the
    // exception's own text, and the six stems already open are dropped.
    q.set_exception(std::make_exception_ptr(std::runtime_error("sin memoria")));
    app->stemOpenTask = q.get_future();
    app->pollStems();
    EXPECT_EQ(app->status.text, "No se pudieron abrir las pistas de esta canción.");
    EXPECT_EQ(app->stemCount, 0);
}

} // namespace
} // namespace zol::stemtest
