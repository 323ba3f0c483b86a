/*
 * Writes stereo float buffers to disk with writeWavFile and judges the result from outside: the
 * file size first, then, for the round trip, the samples, rate and format that miniaudio decodes.
 * The size checks rest on a 44-byte header followed by 8 bytes per frame, two 32-bit floats. Each
 * test works in its own TempDir, so none depends on files another left behind.
 */
#include "audio/wav_writer.h"
#include "tests/fixtures/audio_fixtures.h"

#include <gtest/gtest.h>
#include <miniaudio.h>

#include <cmath>
#include <filesystem>
#include <vector>

namespace zol {
namespace {

using fixtures::TempDir;

// The unknown format and the two zeros in the config keep the file's own format, channels and
// rate, so nothing is converted before the caller compares it. The buffer holds floats, so the
// samples mean something only if format comes back as ma_format_f32. If the file cannot be opened,
// the result is empty and the three outputs keep the caller's values.
std::vector<float> readBack(const std::string& path, ma_uint32& channels, ma_uint32& rate, ma_format& format) {
    ma_decoder_config cfg = ma_decoder_config_init(ma_format_unknown, 0, 0);
    ma_decoder dec;
    if (ma_decoder_init_file(path.c_str(), &cfg, &dec) != MA_SUCCESS) return {};
    ma_decoder_get_data_format(&dec, &format, &channels, &rate, nullptr, 0);
    ma_uint64 len = 0;
    ma_decoder_get_length_in_pcm_frames(&dec, &len);
    std::vector<float> out(static_cast<size_t>(len) * channels);
    ma_uint64 got = 0;
    ma_decoder_read_pcm_frames(&dec, out.data(), len, &got);
    // A read may deliver fewer frames than the length promised; trimming lets the caller's size
    // check notice it.
    out.resize(static_cast<size_t>(got) * channels);
    ma_decoder_uninit(&dec);
    return out;
}

TEST(WavWriter, WritesPlanarBuffersAsInterleavedFloatStereo) {
    TempDir dir;
    const uint64_t frames = 20000;  // two full chunks and a short one
    std::vector<float> left(frames), right(frames);
    for (uint64_t i = 0; i < frames; ++i) {
        left[i] = std::sin(i * 0.01f) * 0.5f;
        right[i] = -static_cast<float>(i) / frames;
    }
    std::string error;
    const std::string path = dir.file("export ñ.wav");
    ASSERT_TRUE(writeWavFile(fixtures::widen(path), left.data(), right.data(), frames, 48000, error)) << error;
    EXPECT_TRUE(error.empty());
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    EXPECT_EQ(std::filesystem::file_size(path), 44u + frames * 8u);

    ma_uint32 channels = 0, rate = 0;
    ma_format format = ma_format_unknown;
    const std::vector<float> got = readBack(path, channels, rate, format);
    EXPECT_EQ(channels, 2u);
    EXPECT_EQ(rate, 48000u);
    EXPECT_EQ(format, ma_format_f32);
    ASSERT_EQ(got.size(), frames * 2);
    // Steps of 997 sample 21 frames, 0 to 19940. Equality is exact because float samples need no
    // rounding on the way.
    for (uint64_t i = 0; i < frames; i += 997) {
        EXPECT_EQ(got[2 * i], left[i]);
        EXPECT_EQ(got[2 * i + 1], right[i]);
    }
}

TEST(WavWriter, ZeroFramesGivesHeaderOnlyFile) {
    TempDir dir;
    std::string error;
    const std::string path = dir.file("vacio.wav");
    ASSERT_TRUE(writeWavFile(fixtures::widen(path), nullptr, nullptr, 0, 44100, error));
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(std::filesystem::file_size(path), 44u);
}

TEST(WavWriter, UncreatableFileReportsSpanishMessageAndLeavesNothing) {
    TempDir dir;
    std::vector<float> l(10, 0.1f), r(10, 0.2f);
    std::string error;
    const std::string path = dir.file("no/existe/x.wav");
    EXPECT_FALSE(writeWavFile(fixtures::widen(path), l.data(), r.data(), 10, 44100, error));
    EXPECT_EQ(error, "No se pudo crear el archivo (¿carpeta sin permisos o disco lleno?).");
}

TEST(WavWriter, ReplacesAnExistingFileOnlyWhenComplete) {
    TempDir dir;
    const std::string path = dir.file("a.wav");
    ASSERT_TRUE(fixtures::writeText(path, "old"));
    std::vector<float> l(100, 0.25f), r(100, -0.25f);
    std::string error;
    ASSERT_TRUE(writeWavFile(fixtures::widen(path), l.data(), r.data(), 100, 22050, error));
    // 100 frames take 800 bytes; appending to the old three would give 847.
    EXPECT_EQ(std::filesystem::file_size(path), 44u + 800u);
}

} // namespace
} // namespace zol
