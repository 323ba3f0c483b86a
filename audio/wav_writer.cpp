/*
 * Exports planar left and right buffers by interleaving them chunk by chunk into a staging vector
 * and passing each chunk to a miniaudio WAV encoder. The encoder writes to a temporary sibling of
 * the target, which is renamed once the encoder has been closed. The failure branches after the
 * argument check remove the temporary file and set the error text before returning false.
 */
#include "audio/wav_writer.h"

#include "app/text.h"

#include <miniaudio.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace zol {

namespace {

constexpr const char* kCreateFailedText = "No se pudo crear el archivo (¿carpeta sin permisos o disco lleno?).";
constexpr const char* kWriteFailedText = "Error de escritura en disco.";
constexpr uint64_t kChunkFrames = 8192;  // 8192 stereo float frames = the 64 KiB staging buffer

void removeQuietly(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(path), ec);
}

} // namespace

bool writeWavFile(const std::wstring& path, const float* left, const float* right, uint64_t frames,
                  uint32_t sampleRate, std::string& errorText) {
    // Zero frames may come with null buffers; the loop below then does not run and the file has no
    // samples.
    if (path.empty() || sampleRate == 0 || (frames > 0 && (left == nullptr || right == nullptr))) {
        errorText = kCreateFailedText;
        return false;
    }
    const std::string target = wideToUtf8(path);
    const std::string temp = target + ".tmp";

    ma_encoder_config config = ma_encoder_config_init(ma_encoding_format_wav, ma_format_f32, 2, sampleRate);
    ma_encoder encoder;
    if (ma_encoder_init_file(temp.c_str(), &config, &encoder) != MA_SUCCESS) {
        removeQuietly(temp);
        errorText = kCreateFailedText;
        return false;
    }

    std::vector<float> staging(static_cast<size_t>(kChunkFrames) * 2);
    uint64_t done = 0;
    while (done < frames) {
        // 20000 frames go out as 8192, 8192 and 3616.
        const uint64_t n = (frames - done < kChunkFrames) ? frames - done : kChunkFrames;
        for (uint64_t i = 0; i < n; ++i) {
            staging[2 * i] = left[done + i];
            staging[2 * i + 1] = right[done + i];
        }
        ma_uint64 written = 0;
        const ma_result result = ma_encoder_write_pcm_frames(&encoder, staging.data(), n, &written);
        // A short count is a failure too, even when the result says success.
        if (result != MA_SUCCESS || written != n) {
            ma_encoder_uninit(&encoder);
            removeQuietly(temp);
            errorText = kWriteFailedText;
            return false;
        }
        done += n;
    }
    // Closing finalises the RIFF sizes and flushes the stream.
    ma_encoder_uninit(&encoder);

    std::error_code ec;
    // Must follow the uninit above, so that the finished file is what takes the target's name,
    // replacing one already there.
    std::filesystem::rename(std::filesystem::path(temp), std::filesystem::path(target), ec);
    if (ec) {
        removeQuietly(temp);
        errorText = kWriteFailedText;
        return false;
    }
    return true;
}

} // namespace zol
