// The recorder on the offline engine: what is rendered is what decodes back from the file, in
// 32-bit float or dithered 16-bit, past the RIFF size limit as RF64, and a stalled writer makes
// the audio thread drop and count samples instead of waiting.
#include <gtest/gtest.h>

#include <miniaudio.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "analysis/track.h"
#include "audio/audio_engine.h"
#include "audio/recorder.h"
#include "tests/fixtures/audio_fixtures.h"

namespace zol {
namespace {

using fixtures::TempDir;

// Records the engine's output to WAV files and reads them back through miniaudio, so the recorder
// is judged by what really lands on disk. Samples pass from the render into the engine's
// recordRing and from there to the recorder's writer. stop() drains that ring, which is why
// written frame counts and file contents are checked only after it. PlayingEngine supplies an
// engine with a tone already sounding, while the dither test fills the ring by hand. The hooks
// stallForTest and riffLimitForTest are set before start().
struct Decoded {
    bool ok = false;
    uint32_t rate = 0;
    std::vector<float> samples;     // interleaved stereo, when decoded as float
    std::vector<int16_t> pcm;       // when decoded as 16-bit
};

// An output rate of 0 makes miniaudio keep the file's own rate, so d.rate comes from the file and
// no resampling touches the samples. If the file cannot be opened, ok stays false and the vectors
// stay empty.
Decoded decode(const std::string& path, bool asPcm16) {
    Decoded d;
    ma_decoder_config config = ma_decoder_config_init(asPcm16 ? ma_format_s16 : ma_format_f32, 2, 0);
    ma_decoder decoder;
    if (ma_decoder_init_file(path.c_str(), &config, &decoder) != MA_SUCCESS) return d;
    d.rate = decoder.outputSampleRate;
    // Room for 4096 stereo frames of 4-byte floats, 32768 bytes; 16-bit frames fill half of it.
    std::vector<char> chunk(4096 * 2 * 4);
    for (;;) {
        ma_uint64 got = 0;
        ma_decoder_read_pcm_frames(&decoder, chunk.data(), 4096, &got);
        // Zero frames ends the loop, whatever the cause, so the tests also compare the number of
        // samples decoded.
        if (got == 0) break;
        if (asPcm16) {
            const auto* p = reinterpret_cast<const int16_t*>(chunk.data());
            d.pcm.insert(d.pcm.end(), p, p + got * 2);
        } else {
            const auto* p = reinterpret_cast<const float*>(chunk.data());
            d.samples.insert(d.samples.end(), p, p + got * 2);
        }
    }
    ma_decoder_uninit(&decoder);
    d.ok = true;
    return d;
}

// Returns the four bytes at the offset as text, or an empty string when the file cannot be opened
// or ends before the fourth byte.
std::string headerTag(const std::string& path, long offset) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return "";
    char tag[5] = {};
    std::fseek(f, offset, SEEK_SET);
    const size_t got = std::fread(tag, 1, 4, f);
    std::fclose(f);
    return got == 4 ? std::string(tag, 4) : "";
}

// The right channel is the left one negated, so swapped or mixed channels would show up when
// samples are compared.
struct PlayingEngine {
    AudioEngine engine;
    Track track;

    PlayingEngine() {
        track.sampleRate = 48000;
        track.frameCount = 48000 * 30;
        track.samples.resize(track.frameCount * 2);
        for (uint64_t i = 0; i < track.frameCount; ++i) {
            const float v = 0.6f * float(std::sin(2.0 * 3.14159265358979 * 440.0 * double(i) / 48000.0));
            track.samples[2 * i] = v;
            track.samples[2 * i + 1] = -v;
        }
        AudioCommand load;
        load.code = CmdLoad;
        load.deck = 0;
        load.object = &track;
        load.seq = 1;
        engine.commands.push(load);
        AudioCommand play;
        play.code = CmdPlay;
        play.deck = 0;
        engine.commands.push(play);
        // Runs the two queued commands and ten periods of sound before a test starts its recorder,
        // so recordings begin with the deck already playing.
        render(4800);
    }
    // Renders in device periods of 480 frames; returns the device output.
    std::vector<float> render(int frames) {
        std::vector<float> out(size_t(frames) * 2);
        // The last period is shorter when frames is not a multiple of 480.
        for (int done = 0; done < frames; done += 480) {
            engine.process(out.data() + size_t(done) * 2, std::min(480, frames - done), 2);
        }
        return out;
    }
};

TEST(Recorder, OfflineRenderDecodesBackWithTheRightLengthAndContent) {
    TempDir dir;
    PlayingEngine rig;
    Recorder recorder;
    std::string error;
    ASSERT_TRUE(recorder.start(rig.engine, dir.wfile("mezcla.wav"), RecFloat32, error)) << error;
    const std::vector<float> rendered = rig.render(48000);
    recorder.stop();
    EXPECT_FALSE(recorder.running());
    EXPECT_FALSE(recorder.writeError());
    EXPECT_EQ(recorder.framesWritten(), 48000);
    EXPECT_EQ(rig.engine.recordDropped.load(), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir.file("mezcla.wav.tmp")));  // moved onto its name

    const Decoded d = decode(dir.file("mezcla.wav"), false);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.rate, 48000u);
    ASSERT_EQ(d.samples.size(), rendered.size());
    // Exact equality is meant: 32-bit float needs no rounding on the way to the file and back.
    EXPECT_EQ(d.samples, rendered);
    float peak = 0.0f;
    // Two silent buffers would also compare equal, so the render itself must hold sound.
    for (float v : rendered) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.05f);  // the deck was really heard
    EXPECT_EQ(headerTag(dir.file("mezcla.wav"), 0), "RIFF");
}

TEST(Recorder, SixteenBitDitherStaysWithinOneStepAndClampsFullScale) {
    TempDir dir;
    AudioEngine engine;
    Recorder recorder;
    std::string error;
    ASSERT_TRUE(recorder.start(engine, dir.wfile("d16.wav"), RecPcm16, error)) << error;
    std::vector<float> block(2 * 4800, 0.0f);
    // Written straight into the ring without rendering, so the input is exact digital silence and
    // whatever is not zero in the file is dither.
    ASSERT_TRUE(engine.recordRing.write(block.data(), block.size()));
    std::vector<float> loud(400);
    for (size_t i = 0; i < loud.size(); ++i) loud[i] = (i % 2) ? -1.5f : 1.5f;
    ASSERT_TRUE(engine.recordRing.write(loud.data(), loud.size()));
    recorder.stop();
    const Decoded d = decode(dir.file("d16.wav"), true);
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.pcm.size(), block.size() + loud.size());
    int nonZero = 0;
    for (size_t i = 0; i < block.size(); ++i) {
        EXPECT_LE(std::abs(int(d.pcm[i])), 1);
        nonZero += d.pcm[i] != 0;
    }
    EXPECT_GT(nonZero, 100);  // the dither is there
    // Full scale is symmetric, 32767 and -32767, never -32768. The match is exact, so dither must
    // not move a clipped sample either.
    for (size_t i = 0; i < loud.size(); ++i) EXPECT_EQ(d.pcm[block.size() + i], (i % 2) ? -32767 : 32767);
}

TEST(Recorder, StalledWriterCountsDroppedSamplesInsteadOfBlocking) {
    TempDir dir;
    PlayingEngine rig;
    Recorder recorder;
    // With the writer held back nothing empties the ring, and a render one second longer than the
    // ring has to overflow it.
    recorder.stallForTest = true;
    std::string error;
    ASSERT_TRUE(recorder.start(rig.engine, dir.wfile("lenta.wav"), RecFloat32, error)) << error;
    const int ringFrames = int(kRecordRingFloats / 2);
    const int rendered = ringFrames + 48000;
    rig.render(rendered);  // returns: the audio thread never waits for the writer
    EXPECT_GT(rig.engine.recordDropped.load(), 0u);
    // Taken before stop(), because draining moves readIndex. The indices count floats, hence the
    // halving to frames.
    const uint64_t queued = rig.engine.recordRing.writeIndex.load() - rig.engine.recordRing.readIndex.load();
    // Each rendered frame is either queued or counted as dropped. The halves add up only if whole
    // stereo frames are dropped: 3 and 1 floats would give 1 + 0 instead of 2.
    EXPECT_EQ(queued / 2 + rig.engine.recordDropped.load() / 2, uint64_t(rendered));
    recorder.stop();  // the writer wakes up and drains what was queued
    EXPECT_EQ(uint64_t(recorder.framesWritten()), queued / 2);
}

TEST(Recorder, PastTheRiffLimitTheFileContinuesAsRf64) {
    TempDir dir;
    PlayingEngine rig;
    Recorder recorder;
    // 48000 stereo float frames are 384000 bytes of samples, well past this limit.
    recorder.riffLimitForTest = 100000;  // stands in for 4 GiB
    std::string error;
    ASSERT_TRUE(recorder.start(rig.engine, dir.wfile("larga.wav"), RecFloat32, error)) << error;
    const std::vector<float> rendered = rig.render(48000);
    recorder.stop();
    EXPECT_TRUE(recorder.bigFile());
    EXPECT_FALSE(recorder.writeError());
    EXPECT_EQ(headerTag(dir.file("larga.wav"), 0), "RF64");
    // The ds64 chunk comes first after the 12 bytes of form tag, size and WAVE tag.
    EXPECT_EQ(headerTag(dir.file("larga.wav"), 12), "ds64");
    const Decoded d = decode(dir.file("larga.wav"), false);
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.samples.size(), rendered.size());
    EXPECT_EQ(d.samples, rendered);
}

TEST(Recorder, SecondStartIsRefusedAndAnUncreatableFileReported) {
    TempDir dir;
    AudioEngine engine;
    Recorder recorder;
    std::string error;
    ASSERT_TRUE(recorder.start(engine, dir.wfile("a.wav"), RecFloat32, error));
    // The refusal must leave the first recording running and the engine still feeding it.
    EXPECT_FALSE(recorder.start(engine, dir.wfile("b.wav"), RecFloat32, error));
    EXPECT_EQ(error, "Ya se está grabando.");
    EXPECT_TRUE(recorder.running());
    EXPECT_TRUE(engine.recordEnabled.load());
    recorder.stop();
    EXPECT_FALSE(engine.recordEnabled.load());

    Recorder other;
    // The first recorder has stopped by now, so only the missing folder can make this start fail.
    EXPECT_FALSE(other.start(engine, dir.wfile("no/existe/c.wav"), RecFloat32, error));
    EXPECT_EQ(error, "No se pudo crear el archivo de grabación (¿carpeta sin permisos o disco lleno?).");
    EXPECT_FALSE(other.running());
    // A failed start must not leave the engine queueing samples that no writer will take.
    EXPECT_FALSE(engine.recordEnabled.load());
}

}  // namespace
}  // namespace zol
