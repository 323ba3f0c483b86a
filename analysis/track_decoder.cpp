#include "analysis/track_decoder.h"

#include "analysis/ogg_check.h"
#include "app/text.h"
#include "platform/regular_file.h"

#include <miniaudio.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <cstdio>
#include <new>
#include <system_error>
#include <vector>

namespace zol {

namespace {

// The most frames a file of this size can honestly hold. A damaged or hostile header may claim
// any length (a FLAC stream header has 36 bits for it); reserving for the claim alone could ask
// for gigabytes for a file of a few kilobytes. Uncompressed RIFF audio needs at least half a byte
// per frame (4-bit ADPCM, mono). Lossy music at the lowest usual bit rates stays under 12 frames
// per byte; 16 keeps one exact reservation for every real file of that kind, and only extreme
// cases (long digital silence in FLAC) fall back to ordinary growth.
uint64_t plausibleFrameLimit(const std::string& file, bool riff) {
    std::error_code ec;
    const uintmax_t bytes = std::filesystem::file_size(std::filesystem::path(file), ec);
    if (ec) return 0;
    const uint64_t perByte = riff ? 2 : 16;
    const uint64_t cap = UINT64_MAX / 4 / perByte;
    return bytes > cap ? UINT64_MAX / 4 : static_cast<uint64_t>(bytes) * perByte;
}

enum class Container { Unknown, Riff, Flac, Ogg };

// What the first bytes say the file is. The audio library otherwise tries every decoder in turn,
// and its MP3 decoder finds "frames" in almost any data: a WAV its reader refuses would be played
// as loud noise. Files that name their container are decoded by that container's reader only.
Container sniffContainer(FILE* in) {
    char head[12] = {};
    const size_t got = std::fread(head, 1, 12, in);
    if (got < 4) return Container::Unknown;
    const std::string magic(head, 4);
    if ((magic == "RIFF" || magic == "RIFX" || magic == "RF64") && got == 12 && std::string(head + 8, 4) == "WAVE")
        return Container::Riff;
    if (magic == "fLaC") return Container::Flac;
    if (magic == "OggS") return Container::Ogg;
    return Container::Unknown;
}

// The format tag and sample rate a RIFF/WAVE file declares in its "fmt " chunk (zeros when none
// is found). The WAV reader refuses rates above its maximum at open time; knowing the declared
// rate lets that case be reported as the unsupported rate it is rather than as a damaged file.
struct RiffFormat {
    uint16_t tag = 0;
    uint32_t rate = 0;
};

RiffFormat riffFormat(FILE* in) {
    RiffFormat out;
    unsigned char head[12];
    if (std::fseek(in, 0, SEEK_SET) != 0 || std::fread(head, 1, 12, in) != 12) return out;
    for (int chunk = 0; chunk < 64; ++chunk) {
        unsigned char h[8];
        if (std::fread(h, 1, 8, in) != 8) return out;
        const uint32_t size = h[4] | (h[5] << 8) | (h[6] << 16) | (uint32_t(h[7]) << 24);
        if (std::string(reinterpret_cast<char*>(h), 4) == "fmt ") {
            unsigned char f[8];
            if (size < 8 || std::fread(f, 1, 8, in) != 8) return out;
            out.tag = static_cast<uint16_t>(f[0] | (f[1] << 8));
            out.rate = f[4] | (f[5] << 8) | (f[6] << 16) | (uint32_t(f[7]) << 24);
            return out;
        }
        if (std::fseek(in, static_cast<long>(size) + (size & 1), SEEK_CUR) != 0) return out;
    }
    return out;
}

constexpr uint16_t kWaveFormatMpegLayer3 = 0x0055;

ma_result openDecoder(const std::string& file, Container container, const RiffFormat& riff, ma_decoder& decoder) {
    ma_decoder_config config = ma_decoder_config_init(ma_format_f32, 2, 0);
    switch (container) {
    case Container::Riff:
        // MP3 wrapped in RIFF is read by the MP3 decoder, which finds its frames inside.
        config.encodingFormat = riff.tag == kWaveFormatMpegLayer3 ? ma_encoding_format_mp3 : ma_encoding_format_wav;
        return ma_decoder_init_file(file.c_str(), &config, &decoder);
    case Container::Flac:
        config.encodingFormat = ma_encoding_format_flac;
        return ma_decoder_init_file(file.c_str(), &config, &decoder);
    case Container::Ogg: {
        if (!oggVorbisCommentsSound(file)) return MA_INVALID_FILE;
        // Ogg holds Vorbis, or now and then FLAC.
        config.encodingFormat = ma_encoding_format_vorbis;
        const ma_result vorbis = ma_decoder_init_file(file.c_str(), &config, &decoder);
        if (vorbis == MA_SUCCESS || vorbis == MA_DOES_NOT_EXIST) return vorbis;
        config.encodingFormat = ma_encoding_format_flac;
        return ma_decoder_init_file(file.c_str(), &config, &decoder);
    }
    case Container::Unknown:
        break;
    }
    return ma_decoder_init_file(file.c_str(), &config, &decoder);
}

bool isCancelled(const std::atomic<uint8_t>* cancel) {
    return cancel != nullptr && cancel->load(std::memory_order_acquire) != 0;
}

} // namespace

TrackPtr decodeTrackFile(const std::wstring& path, std::string& error, std::atomic<float>* progress,
                         const std::atomic<uint8_t>* cancel) {
    const std::string file = wideToUtf8(path);

    // Only a regular file the user may read is handed to the decoders: a named pipe would block
    // this thread for good, and a file that cannot be opened is not a damaged one.
    Container container = Container::Unknown;
    RiffFormat riff;
    {
        FILE* in = platform::openRegularFile(file);
        if (!in) {
            error = kDecodeNotFoundText;
            return {};
        }
        container = sniffContainer(in);
        if (container == Container::Riff) riff = riffFormat(in);
        std::fclose(in);
    }
    ma_decoder decoder;
    const ma_result opened = openDecoder(file, container, riff, decoder);
    if (opened != MA_SUCCESS) {
        if (opened == MA_DOES_NOT_EXIST) {
            error = kDecodeNotFoundText;
        } else {
            error = riff.rate > kMaxTrackSampleRate ? kDecodeBadRateText : kDecodeBadFormatText;
        }
        return {};
    }

    TrackPtr track;
    try {
        track = std::make_shared<Track>();
        track->path = path;
    } catch (const std::bad_alloc&) {
        ma_decoder_uninit(&decoder);
        error = kDecodeNoMemoryText;
        return {};
    }

    ma_format format = ma_format_unknown;
    ma_uint32 channels = 0;
    ma_uint32 rate = 0;
    if (ma_decoder_get_data_format(&decoder, &format, &channels, &rate, nullptr, 0) != MA_SUCCESS ||
        rate < kMinTrackSampleRate || rate > kMaxTrackSampleRate) {
        ma_decoder_uninit(&decoder);
        error = kDecodeBadRateText;
        return {};
    }
    track->sampleRate = rate;
    const uint64_t maxFrames = static_cast<uint64_t>(rate) * kMaxTrackSeconds;

    ma_uint64 length = 0;
    if (ma_decoder_get_length_in_pcm_frames(&decoder, &length) != MA_SUCCESS) length = 0;
    if (length > maxFrames) {
        ma_decoder_uninit(&decoder);
        error = kDecodeTooLongText;
        return {};
    }

    std::vector<float>& samples = track->samples;
    try {
        if (length != 0 && samples.capacity() < 2 * length + 8192) {
            const uint64_t reserveFrames = std::min<uint64_t>(length, plausibleFrameLimit(file, container == Container::Riff && riff.tag != kWaveFormatMpegLayer3));
            samples.reserve(static_cast<size_t>(2 * (reserveFrames + 4096)));
        }
        std::vector<float> block(static_cast<size_t>(kDecodeBlockFrames) * 2, 0.0f);

        uint64_t decoded = 0;
        for (;;) {
            if (isCancelled(cancel)) {
                ma_decoder_uninit(&decoder);
                error = kDecodeCancelledText;
                return {};
            }
            ma_uint64 got = 0;
            const ma_result read = ma_decoder_read_pcm_frames(&decoder, block.data(), kDecodeBlockFrames, &got);
            if (got > kDecodeBlockFrames) got = 0;  // never trust a count past the buffer
            samples.insert(samples.end(), block.begin(), block.begin() + static_cast<ptrdiff_t>(2 * got));
            decoded += got;
            if (progress != nullptr && length != 0) {
                const float p = static_cast<float>(decoded) / static_cast<float>(length);
                progress->exchange(std::min(p, 1.0f));
            }
            if (decoded > maxFrames) {
                ma_decoder_uninit(&decoder);
                error = kDecodeTooLongText;
                return {};
            }
            if (read != MA_SUCCESS || got != kDecodeBlockFrames) break;
        }
    } catch (const std::bad_alloc&) {
        ma_decoder_uninit(&decoder);
        track.reset();
        error = kDecodeNoMemoryText;
        return {};
    }
    ma_decoder_uninit(&decoder);

    track->frameCount = samples.size() / 2;
    if (track->frameCount < track->sampleRate / 10) {
        error = kDecodeNoAudioText;
        return {};
    }
    for (float& s : samples) {
        if (!(std::fabs(s) <= FLT_MAX)) s = 0.0f;
    }
    return track;
}

} // namespace zol
