#include "audio/wav_writer.h"

#include <miniaudio.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace zol {

namespace {

constexpr const char* kCreateFailedText = "No se pudo crear el archivo (¿carpeta sin permisos o disco lleno?).";
constexpr const char* kWriteFailedText = "Error de escritura en disco.";
constexpr uint64_t kChunkFrames = 8192;  // 8192 stereo float frames = the 64 KiB staging buffer

// Paths are wide inside the program; the file system wants UTF-8 bytes. miniaudio's own wide
// entry points go through the C locale, which refuses anything beyond ASCII, so convert here.
std::string pathBytes(const std::wstring& path) {
    std::string out;
    out.reserve(path.size());
    for (wchar_t wc : path) {
        uint32_t c = static_cast<uint32_t>(wc);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

void removeQuietly(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(path), ec);
}

} // namespace

bool writeWavFile(const std::wstring& path, const float* left, const float* right, uint64_t frames,
                  uint32_t sampleRate, std::string& errorText) {
    if (path.empty() || sampleRate == 0 || (frames > 0 && (left == nullptr || right == nullptr))) {
        errorText = kCreateFailedText;
        return false;
    }
    const std::string target = pathBytes(path);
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
        const uint64_t n = (frames - done < kChunkFrames) ? frames - done : kChunkFrames;
        for (uint64_t i = 0; i < n; ++i) {
            staging[2 * i] = left[done + i];
            staging[2 * i + 1] = right[done + i];
        }
        ma_uint64 written = 0;
        const ma_result result = ma_encoder_write_pcm_frames(&encoder, staging.data(), n, &written);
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
    std::filesystem::rename(std::filesystem::path(temp), std::filesystem::path(target), ec);
    if (ec) {
        removeQuietly(temp);
        errorText = kWriteFailedText;
        return false;
    }
    return true;
}

} // namespace zol
