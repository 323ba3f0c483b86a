/*
 * Runs the track decoder on files encoded or assembled on the spot and checks the resulting Track
 * or the exact error text. Successful decodes give interleaved stereo floats, so frame i occupies
 * samples 2i and 2i + 1 even for a mono source. The fixture tests share one directory of encoded
 * files, while the others build their own. They cover length and channel fidelity, encoder delay,
 * the rate and duration limits, false length claims, cancelling, and bad or truncated data.
 */
#include "analysis/track_decoder.h"
#include "tests/analysis/decode_test_util.h"
#include "tests/fixtures/audio_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace zol {
namespace {

using namespace zol::fixtures;
using zol::testutil::wav8BitMono;
using zol::testutil::wavHeader;

// Takes a narrow path, as the fixtures produce, and widens it for the decoder. Progress and cancel
// are optional and default to null.
TrackPtr decode(const std::string& path, std::string& error, std::atomic<float>* progress = nullptr,
                const std::atomic<uint8_t>* cancel = nullptr) {
    return decodeTrackFile(widen(path), error, progress, cancel);
}

bool allFinite(const Track& t) {
    for (float s : t.samples)
        if (!std::isfinite(s)) return false;
    return true;
}

// One set of encoded files for the whole suite: encoding is the slow part.
class DecoderFiles : public ::testing::Test {
protected:
    // The test framework makes a new fixture object for each test, so the shared data has to be
    // static. Tests may add files to the directory but must leave the common ones as they are,
    // since later tests read them.
    static void SetUpTestSuite() {
        dir = new TempDir();
        // Two seconds at 44100 Hz make 88200 frames. The accented file names also take non-ASCII
        // paths through widen and the decoder.
        source = makeStereoSines(440.0, 660.0, 2.0, 44100, 0.5f);
        std::string error;
        for (const char* name : {"estéreo.wav", "estéreo.flac", "estéreo.mp3", "estéreo.ogg"}) {
            ASSERT_FALSE(writeAudioFile(*dir, name, source, &error).empty()) << name << ": " << error;
        }
        // 1.5 s at 22050 Hz make 33075 frames.
        const FixtureAudio mono = makeSine(300.0, 1.5, 22050, 1, 0.6f);
        for (const char* name : {"mono.flac", "mono.ogg"}) {
            ASSERT_FALSE(writeAudioFile(*dir, name, mono, &error).empty()) << name << ": " << error;
        }
        // At lame's default rate for mono 22 kHz the frames are too small to hold the Info tag
        // that tells decoders how much padding to trim.
        ASSERT_TRUE(writeWav(dir->file("mono-src.wav"), mono, WavFormat::Int16, &error)) << error;
        // At 96 kbit/s a 576-sample frame at 22050 Hz takes about 72 * 96000 / 22050 = 313 bytes,
        // which leaves room for the tag.
        ASSERT_TRUE(convertAudio(dir->file("mono-src.wav"), dir->file("mono.mp3"), {"-b", "96"}, &error)) << error;
        ASSERT_TRUE(writeWav(dir->file("mono8k.wav"), makeSine(200.0, 1.0, 8000, 1, 0.5f), WavFormat::Int16, &error));
    }
    static void TearDownTestSuite() {
        // Deleted here and not by a static destructor, so the directory object goes away with the
        // suite.
        delete dir;
        dir = nullptr;
    }
    static TempDir* dir;
    static FixtureAudio source;
};
TempDir* DecoderFiles::dir = nullptr;
FixtureAudio DecoderFiles::source;

TEST_F(DecoderFiles, EachFormatDecodesToTheExpectedLengthAndRate) {
    // The MP3 tolerance of 1152 is one full frame at 44100 Hz, or two of the 576-sample frames
    // used at 22050 Hz.
    struct Case { const char* name; uint32_t rate; uint64_t frames; uint64_t tolerance; };
    // Lossless formats give every frame back; the lossy encoders may pad the end by part of a
    // frame, which the decoders trim from the Info tag / granule position where present.
    const Case cases[] = {
        {"estéreo.wav", 44100, 88200, 0},
        {"estéreo.flac", 44100, 88200, 0},
        {"estéreo.mp3", 44100, 88200, 1152},
        {"estéreo.ogg", 44100, 88200, 0},
        {"mono.flac", 22050, 33075, 0},
        {"mono.mp3", 22050, 33075, 1152},
        {"mono.ogg", 22050, 33075, 0},
        {"mono8k.wav", 8000, 8000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        std::atomic<float> progress{0.0f};
        TrackPtr t = decode(dir->file(c.name), error, &progress);
        ASSERT_TRUE(t) << error;
        EXPECT_TRUE(error.empty());
        EXPECT_EQ(t->path, dir->wfile(c.name));
        EXPECT_EQ(t->sampleRate, c.rate);
        // Compared as doubles, because subtracting unsigned counts would wrap when the decoder
        // returns fewer frames than expected.
        EXPECT_NEAR(static_cast<double>(t->frameCount), static_cast<double>(c.frames), static_cast<double>(c.tolerance));
        // Two samples per frame for the mono files too.
        EXPECT_EQ(t->samples.size(), t->frameCount * 2);
        EXPECT_FLOAT_EQ(progress.load(), 1.0f);
        EXPECT_TRUE(allFinite(*t));
        // Everything but the decoded audio stays at its default.
        EXPECT_EQ(t->duration, 0.0);
        EXPECT_EQ(t->key, -1);
        EXPECT_TRUE(t->waveform.empty());
    }
}

TEST_F(DecoderFiles, WavSamplesComeBackExactlyInChannelOrder) {
    std::string error;
    TrackPtr t = decode(dir->file("estéreo.wav"), error);
    ASSERT_TRUE(t) << error;
    ASSERT_EQ(t->samples.size(), source.samples.size());
    // The step is odd, so the checked indices alternate between left and right and a channel swap
    // would show. Exact equality rules out any gain or rounding.
    for (size_t i = 0; i < source.samples.size(); i += 101) EXPECT_EQ(t->samples[i], source.samples[i]);
}

TEST_F(DecoderFiles, LossyStereoKeepsLeftAndRightApart) {
    for (const char* name : {"estéreo.mp3", "estéreo.ogg", "estéreo.flac"}) {
        SCOPED_TRACE(name);
        std::string error;
        TrackPtr t = decode(dir->file(name), error);
        ASSERT_TRUE(t) << error;
        // Left carries 440 Hz and right 660 Hz: their difference must not vanish.
        double diff = 0.0;
        // Frames 4410 to 44099 are 39690 frames, which skips the first tenth of a second where a
        // lossy codec may still be settling. Two unrelated sines of amplitude 0.5 differ by about
        // 0.4 on average, well above the 0.1 limit, while a downmix to mono would give 0.
        for (uint64_t i = 4410; i < 44100; ++i) diff += std::fabs(t->samples[2 * i] - t->samples[2 * i + 1]);
        EXPECT_GT(diff / 39690.0, 0.1);
    }
}

TEST_F(DecoderFiles, MonoBecomesTwoEqualChannels) {
    for (const char* name : {"mono8k.wav", "mono.flac", "mono.mp3", "mono.ogg"}) {
        SCOPED_TRACE(name);
        std::string error;
        TrackPtr t = decode(dir->file(name), error);
        ASSERT_TRUE(t) << error;
        // Two silent channels would also be equal, so the energy proves that there is a signal.
        double energy = 0.0;
        for (uint64_t i = 0; i < t->frameCount; ++i) {
            // ASSERT stops at the first mismatch instead of reporting one for each frame.
            ASSERT_EQ(t->samples[2 * i], t->samples[2 * i + 1]) << "frame " << i;
            energy += t->samples[2 * i] * t->samples[2 * i];
        }
        EXPECT_GT(energy, 0.0);
    }
}

TEST_F(DecoderFiles, Mp3EncoderDelayComesFromTheInfoTag) {
    // LAME writes its 576-frame delay into the Info tag; decoders add their own 529 frames.
    EXPECT_EQ(mp3EncoderDelay(dir->wfile("estéreo.mp3")), 1105u);
    EXPECT_EQ(mp3EncoderDelay(dir->wfile("mono.mp3")), 1105u);
    // The same stream behind a 5000-byte ID3v2 tag (a cover picture, say).
    std::vector<uint8_t> tagged = {'I', 'D', '3', 4, 0, 0, 0, 0, 0x27, 0x06};  // syncsafe 4998
    // The size in an ID3v2 header leaves out the header's own 10 bytes. Its syncsafe bytes carry 7
    // bits each: 0x27 * 128 + 6 = 4998, so the MP3 stream starts at offset 5008 and the delay
    // lookup has to skip that far.
    tagged.resize(10 + 4998, 0);
    const std::vector<uint8_t> stream = readBytes(dir->file("estéreo.mp3"));
    tagged.insert(tagged.end(), stream.begin(), stream.end());
    ASSERT_TRUE(writeBytes(dir->file("etiquetado.mp3"), tagged));
    EXPECT_EQ(mp3EncoderDelay(dir->wfile("etiquetado.mp3")), 1105u);
    // Neither another format nor a missing file counts as an error here; both just give a delay of
    // 0.
    EXPECT_EQ(mp3EncoderDelay(dir->wfile("estéreo.wav")), 0u);
    EXPECT_EQ(mp3EncoderDelay(dir->wfile("no-existe.mp3")), 0u);
}

// Wraps a finished MP3 in a WAV header whose format code says MP3. The decoder must look past the
// RIFF signature, which alone would suggest PCM. The length tolerance of 4608 is four frames of
// 1152.
TEST_F(DecoderFiles, Mp3WrappedInRiffIsReadByTheMp3Decoder) {
    const std::vector<uint8_t> mp3 = readBytes(dir->file("estéreo.mp3"));
    std::vector<uint8_t> wav = {'R', 'I', 'F', 'F'};
    // The RIFF size counts what follows it: 4 bytes for "WAVE", 8 + 30 for the format chunk, 8 for
    // the data chunk header, then the MP3 bytes.
    testutil::putLe(wav, 4 + 8 + 30 + 8 + mp3.size(), 4);
    wav.insert(wav.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    // The fields written below must add up to these 30 bytes: 16 for the basic format, 2 for the
    // extra size and 12 of extra data. Otherwise the data chunk would not be found where expected.
    testutil::putLe(wav, 30, 4);
    testutil::putLe(wav, 0x0055, 2);  // MPEG Layer 3
    testutil::putLe(wav, 2, 2);
    testutil::putLe(wav, 44100, 4);
    testutil::putLe(wav, 24000, 4);
    testutil::putLe(wav, 1, 2);
    testutil::putLe(wav, 0, 2);
    testutil::putLe(wav, 12, 2);  // extra bytes of the MPEG format block
    testutil::putLe(wav, 1, 2);
    testutil::putLe(wav, 2, 4);
    testutil::putLe(wav, 417, 2);
    testutil::putLe(wav, 1, 2);
    testutil::putLe(wav, 1393, 2);
    wav.insert(wav.end(), {'d', 'a', 't', 'a'});
    testutil::putLe(wav, mp3.size(), 4);
    wav.insert(wav.end(), mp3.begin(), mp3.end());
    ASSERT_TRUE(writeBytes(dir->file("mp3-en-riff.wav"), wav));
    std::string error;
    TrackPtr t = decode(dir->file("mp3-en-riff.wav"), error);
    ASSERT_TRUE(t) << error;
    EXPECT_EQ(t->sampleRate, 44100u);
    // The Info tag is not trimmed behind a RIFF header: delay and padding stay in.
    EXPECT_NEAR(static_cast<double>(t->frameCount), 88200.0, 4608.0);
}

TEST(Mp3Delay, NoInfoHeaderGivesZero) {
    TempDir dir;
    const std::string wav = dir.file("in.wav");
    ASSERT_TRUE(writeWav(wav, makeSine(440, 1.0, 44100, 2), WavFormat::Int16));
    const std::string mp3 = dir.file("sin-info.mp3");
    // -t: no Xing/Info frame.
    ASSERT_TRUE(convertAudio(wav, mp3, {"-t"}));
    EXPECT_EQ(mp3EncoderDelay(widen(mp3)), 0u);
    std::string error;
    TrackPtr t = decode(mp3, error);
    ASSERT_TRUE(t) << error;
    // With no tag to say how much to trim, encoder delay and padding stay in, so one second comes
    // back as more than 44100 frames.
    EXPECT_GT(t->frameCount, 44100u);
}

TEST(Decoder, FailuresGiveTheirExactTexts) {
    TempDir dir;
    ASSERT_TRUE(writeText(dir.file("texto.mp3"), "Esto no es audio, solo texto plano.\n"));
    ASSERT_TRUE(writeWav(dir.file("7999.wav"), makeSine(100, 0.5, 7999, 1), WavFormat::Int16));
    ASSERT_TRUE(writeWav(dir.file("384001.wav"), makeSine(100, 0.2, 384001, 1), WavFormat::Int16));
    // 3969 frames are 0.09 s, a little under the shortest accepted length.
    ASSERT_TRUE(writeWav(dir.file("corto.wav"), makeSine(100, 3969.0 / 44100.0, 44100, 2)));
    // This has a valid header and no frames, so it fails for lack of audio. The zero-byte FLAC
    // below has no header to recognise and fails as an unknown format.
    ASSERT_TRUE(writeWav(dir.file("vacio.wav"), makeSilence(0.0, 44100, 2)));
    ASSERT_TRUE(writeBytes(dir.file("vacio.flac"), {}));

    struct Case { std::string file; std::string text; };
    const Case cases[] = {
        {"no-existe.wav", "El archivo no existe o no se puede abrir."},
        {"carpeta/no-existe.mp3", "El archivo no existe o no se puede abrir."},
        {"texto.mp3", "Formato no compatible o archivo dañado. Formatos admitidos: MP3, WAV, FLAC y OGG."},
        {"vacio.flac", "Formato no compatible o archivo dañado. Formatos admitidos: MP3, WAV, FLAC y OGG."},
        {"7999.wav", "Frecuencia de muestreo no admitida."},
        {"384001.wav", "Frecuencia de muestreo no admitida."},
        {"corto.wav", "El archivo no contiene audio utilizable."},
        {"vacio.wav", "El archivo no contiene audio utilizable."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Starts with other text so the test proves that a failure replaces what the caller had
        // there.
        std::string error = "sin tocar";
        EXPECT_FALSE(decode(dir.file(c.file), error));
        EXPECT_EQ(error, c.text);
    }
}

TEST(Decoder, RateAndLengthLimitsAreInclusive) {
    TempDir dir;
    // Half a second at 8000 Hz is just 4000 frames and is accepted, so the minimum cannot be 4410
    // frames at every rate.
    ASSERT_TRUE(writeWav(dir.file("8000.wav"), makeSine(100, 0.5, 8000, 1), WavFormat::Int16));
    ASSERT_TRUE(writeWav(dir.file("384000.wav"), makeSine(1000, 0.2, 384000, 2), WavFormat::Int16));
    // 4410 frames at 44100 Hz are exactly 0.1 s.
    ASSERT_TRUE(writeWav(dir.file("4410.wav"), makeSine(100, 4410.0 / 44100.0, 44100, 2)));
    for (const char* name : {"8000.wav", "384000.wav", "4410.wav"}) {
        std::string error;
        EXPECT_TRUE(decode(dir.file(name), error)) << name << ": " << error;
    }
    std::string error;
    TrackPtr t = decode(dir.file("4410.wav"), error);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->frameCount, 4410u);
}

TEST(Decoder, FortyFiveMinutesExactlyIsAcceptedAndOneFrameMoreRefused) {
    TempDir dir;
    // 2700 s at the lowest accepted rate give 21,600,000 frames. With one byte per frame the file
    // stays near 21.6 MB, though the decoded stereo floats take about 173 MB.
    const uint64_t limit = 8000ull * 2700;
    ASSERT_TRUE(writeBytes(dir.file("45min.wav"), wav8BitMono(8000, limit)));
    std::string error;
    TrackPtr t = decode(dir.file("45min.wav"), error);
    ASSERT_TRUE(t) << error;
    EXPECT_EQ(t->frameCount, limit);
    // Frees the first track before the second large file is built.
    t.reset();

    ASSERT_TRUE(writeBytes(dir.file("45min+1.wav"), wav8BitMono(8000, limit + 1)));
    EXPECT_FALSE(decode(dir.file("45min+1.wav"), error));
    EXPECT_EQ(error, "La pista es demasiado larga (máximo 45 minutos).");
}

// Sets the 36-bit total-samples field of a FLAC file's STREAMINFO block.
void setFlacClaimedFrames(std::vector<uint8_t>& flac, uint64_t frames) {
    // 42 bytes are the 4-byte marker, a 4-byte block header and the 34-byte STREAMINFO body. A
    // failed ASSERT leaves just this helper, not the calling test.
    ASSERT_GE(flac.size(), 42u);
    ASSERT_EQ(std::string(flac.begin(), flac.begin() + 4), "fLaC");
    uint8_t* p = flac.data() + 8 + 13;  // the byte holding the last bits-per-sample bit
    // The upper four bits belong to the sample format and must survive; the lower four take bits
    // 32 to 35 of the count. For 119,069,999 (0x718DD2F) they become 0 and the next bytes are 07,
    // 18, DD and 2F.
    p[0] = static_cast<uint8_t>((p[0] & 0xF0) | ((frames >> 32) & 0x0F));
    p[1] = static_cast<uint8_t>(frames >> 24);
    p[2] = static_cast<uint8_t>(frames >> 16);
    p[3] = static_cast<uint8_t>(frames >> 8);
    p[4] = static_cast<uint8_t>(frames);
}

TEST(Decoder, AHugeClaimedLengthReservesOnlyWhatTheFileCanHold) {
    TempDir dir;
    const std::string path = writeAudioFile(dir, "mentira.flac", makeSine(440, 1.0, 44100, 2));
    ASSERT_FALSE(path.empty());
    std::vector<uint8_t> bytes = readBytes(path);
    // Just under 45 minutes: taken at its word that claim would reserve almost 1 GB.
    const uint64_t claim = 44100ull * 2700 - 1;
    setFlacClaimedFrames(bytes, claim);
    ASSERT_TRUE(writeBytes(path, bytes));
    std::string error;
    TrackPtr t = decode(path, error);
    ASSERT_TRUE(t) << error;
    EXPECT_EQ(t->frameCount, 44100u);
    // The real audio needs 44100 * 8 = 352,800 bytes. The limit of 64 MB leaves a size-based
    // estimate ample room and is still far below the claim.
    EXPECT_LT(t->samples.capacity() * sizeof(float), 64u * 1024 * 1024)
        << "the reservation follows what the file can hold, not the claim";

    // A claim over 45 minutes is refused before anything is read.
    setFlacClaimedFrames(bytes, 44100ull * 2700 + 1);
    ASSERT_TRUE(writeBytes(path, bytes));
    EXPECT_FALSE(decode(path, error));
    EXPECT_EQ(error, "La pista es demasiado larga (máximo 45 minutos).");
}

TEST(Decoder, ARateAboveTheMaximumIsReportedAsSuchInEveryContainer) {
    TempDir dir;
    const std::string wav = dir.file("400k.wav");
    ASSERT_TRUE(writeWav(wav, makeSine(1000, 0.2, 400000, 2), WavFormat::Int16));
    const std::string flac = dir.file("400k.flac");
    // --lax lets the encoder write a stream outside the FLAC streamable subset, which this rate
    // requires.
    ASSERT_TRUE(convertAudio(wav, flac, {"--lax"}));
    for (const std::string& p : {wav, flac}) {
        std::string error;
        EXPECT_FALSE(decode(p, error));
        EXPECT_EQ(error, "Frecuencia de muestreo no admitida.") << p;
    }
}

TEST(Decoder, PresetCancelReadsNothingAndLeavesProgress) {
    TempDir dir;
    ASSERT_TRUE(writeWav(dir.file("a.wav"), makeSine(440, 1.0)));
    std::atomic<uint8_t> cancel{1};
    // 0.25 is neither the start nor the end value, so a reset or a completed update would be
    // noticed.
    std::atomic<float> progress{0.25f};
    std::string error;
    EXPECT_FALSE(decode(dir.file("a.wav"), error, &progress, &cancel));
    EXPECT_EQ(error, "Cancelado.");
    EXPECT_FLOAT_EQ(progress.load(), 0.25f);
}

TEST(Decoder, ProgressRisesBlockByBlock) {
    TempDir dir;
    // 3.5 blocks of 16384 frames.
    ASSERT_TRUE(writeWav(dir.file("b.wav"), makeSine(440, 57344.0 / 44100.0)));
    // The last block is only half full, and progress must still finish at 1.
    std::atomic<float> progress{0.0f};
    std::string error;
    ASSERT_TRUE(decode(dir.file("b.wav"), error, &progress));
    EXPECT_FLOAT_EQ(progress.load(), 1.0f);
}

TEST(Decoder, NonFiniteSamplesBecomeZero) {
    TempDir dir;
    // Written below without Int16, because integer samples cannot carry NaN or infinity. Even
    // indices are left and odd ones right, so 10 and 11 form frame 5, and 500 and 501 form frame
    // 250 with one bad and one good channel.
    FixtureAudio a = makeSine(440, 0.5, 44100, 2);
    a.samples[10] = std::numeric_limits<float>::quiet_NaN();
    a.samples[11] = std::numeric_limits<float>::infinity();
    a.samples[500] = -std::numeric_limits<float>::infinity();
    a.samples[501] = 3.5f;  // loud but finite: kept
    ASSERT_TRUE(writeWav(dir.file("nan.wav"), a));
    std::string error;
    TrackPtr t = decode(dir.file("nan.wav"), error);
    ASSERT_TRUE(t) << error;
    EXPECT_EQ(t->samples[10], 0.0f);
    EXPECT_EQ(t->samples[11], 0.0f);
    EXPECT_EQ(t->samples[500], 0.0f);
    // Values beyond 1.0 are not clipped; the replacement is meant for non-finite samples and
    // leaves the other channel of the frame alone.
    EXPECT_EQ(t->samples[501], 3.5f);
    EXPECT_TRUE(allFinite(*t));
}

TEST(Decoder, DamageInTheMiddleKeepsTheAudioBeforeIt) {
    TempDir dir;
    const std::string path = writeAudioFile(dir, "dañado.flac", makeSine(440, 3.0, 44100, 2));
    ASSERT_FALSE(path.empty());
    std::vector<uint8_t> bytes = readBytes(path);
    // The header still promises three seconds, but the data ends early. The decoder must return
    // the part it could read as a success, here more than 0.1 s and less than the full 132,300
    // frames.
    bytes.resize(bytes.size() / 2);  // cut half-way
    ASSERT_TRUE(writeBytes(path, bytes));
    std::string error;
    TrackPtr t = decode(path, error);
    ASSERT_TRUE(t) << error;
    EXPECT_GT(t->frameCount, 4410u);
    EXPECT_LT(t->frameCount, 3u * 44100u);
}

} // namespace
} // namespace zol
