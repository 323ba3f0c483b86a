// Stem-mix export: the open stems mixed with the gains of the moment (or as the instrumental)
// into a 16-bit stereo WAV on a below-normal-priority task. Every write is checked, the file goes
// through ".tmp" and a rename, and a failure leaves no partial file. exportStemMix runs on the UI
// thread; the writer on the task's thread.
#include "app/app.h"

#include "app/text.h"
#include "platform/file_io.h"
#include "platform/thread_priority.h"

#include <miniaudio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace zol {

namespace {

// The encoder writes through these so that every byte, the header rewrite of ma_encoder_uninit
// included, is checked.
struct CheckedFile {
    // Borrowed by the encoder callbacks: writeStemMixFile opens it and closes it on both paths
    // once it is open.
    std::FILE* file = nullptr;
    // Set on the first error and never cleared, so a later successful write cannot hide a gap in
    // the file.
    bool failed = false;
};

ma_result checkedWrite(ma_encoder* encoder, const void* data, size_t bytes, size_t* written) {
    auto* f = static_cast<CheckedFile*>(encoder->pUserData);
    // With an element size of 1, fwrite returns a byte count that can be compared directly with
    // the request.
    const size_t n = std::fwrite(data, 1, bytes, f->file);
    if (written) *written = n;
    if (n != bytes) {
        f->failed = true;
        return MA_IO_ERROR;
    }
    return MA_SUCCESS;
}

ma_result checkedSeek(ma_encoder* encoder, ma_int64 offset, ma_seek_origin origin) {
    auto* f = static_cast<CheckedFile*>(encoder->pUserData);
    const int whence = origin == ma_seek_origin_start ? SEEK_SET : origin == ma_seek_origin_end ? SEEK_END : SEEK_CUR;
    if (fseeko(f->file, off_t(offset), whence) != 0) {
        f->failed = true;
        return MA_IO_ERROR;
    }
    return MA_SUCCESS;
}

void removeQuietly(const std::wstring& path) {
    // The error_code overload reports a failed removal here instead of throwing out of the export
    // task.
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(wideToUtf8(path)), ec);
}

} // namespace

// Sums beyond full scale are clipped, and NaN or infinity becomes silence. The scale is symmetric:
// 1.5 gives 32767, -1.0 gives -32767, and 0.5 gives 16383.5, which lround takes to 16384.
int16_t stemMixSample(float x) {
    if (!std::isfinite(x)) x = 0.0f;
    const double v = std::clamp(double(x), -1.0, 1.0) * 32767.0;
    return int16_t(std::lround(v));
}

// Returns an empty string on success, else the text to show. The first track sets the sample rate
// and nothing is resampled; the longest track sets the length, and shorter ones add nothing after
// their end.
std::string writeStemMixFile(const std::vector<TrackPtr>& tracks, const std::vector<float>& gains,
                             const std::wstring& path) {
    if (tracks.empty() || !tracks.front()) return kStemExportNothingText;
    const uint32_t rate = tracks.front()->sampleRate;
    uint64_t length = 0;
    for (const TrackPtr& t : tracks)
        if (t) length = std::max(length, t->frameCount);

    const std::wstring temp = path + L".tmp";
    CheckedFile out;
    out.file = std::fopen(wideToUtf8(temp).c_str(), "wb");
    if (!out.file) return kStemExportCreateText;
    ma_encoder_config config = ma_encoder_config_init(ma_encoding_format_wav, ma_format_s16, 2, rate);
    ma_encoder encoder;
    if (ma_encoder_init(checkedWrite, checkedSeek, &out, &config, &encoder) != MA_SUCCESS) {
        std::fclose(out.file);
        removeQuietly(temp);
        return kStemExportCreateText;
    }

    std::vector<int16_t> block(size_t(kStemExportBlockFrames) * 2);
    for (uint64_t start = 0; start < length && !out.failed; start += kStemExportBlockFrames) {
        // The last block may be short: with blocks of 4 frames and a length of 10, n is 4, 4, then
        // 2.
        const uint64_t n = std::min<uint64_t>(kStemExportBlockFrames, length - start);
        for (uint64_t k = 0; k < n; ++k) {
            const uint64_t i = start + k;
            float l = 0.0f, r = 0.0f;
            for (size_t s = 0; s < tracks.size(); ++s) {
                const Track* t = tracks[s].get();
                const float g = s < gains.size() ? gains[s] : 0.0f;
                // Written as !(g > 0) so that a NaN gain is skipped too. Frame i needs 2 * (i + 1)
                // samples, so frame 9 needs 20; the size test guards against a frameCount larger
                // than the buffer.
                if (!t || !(g > 0.0f) || t->frameCount <= i || t->samples.size() < size_t(2 * (i + 1))) continue;
                l += t->samples[size_t(2 * i)] * g;
                r += t->samples[size_t(2 * i + 1)] * g;
            }
            block[size_t(2 * k)] = stemMixSample(l);
            block[size_t(2 * k + 1)] = stemMixSample(r);
        }
        ma_uint64 written = 0;
        if (ma_encoder_write_pcm_frames(&encoder, block.data(), n, &written) != MA_SUCCESS || written != n)
            out.failed = true;
    }
    // Must run before the flush and close, since it still seeks and writes in the file.
    ma_encoder_uninit(&encoder);  // rewrites the header sizes through checkedWrite
    if (std::fflush(out.file) != 0 || std::ferror(out.file)) out.failed = true;
    if (std::fclose(out.file) != 0) out.failed = true;
    // After any failure the rename is not even tried, so a file already at the path stays as it
    // was.
    if (out.failed || !platform::renameFile(temp, path)) {
        removeQuietly(temp);
        return kStemExportWriteText;
    }
    return "";
}

// Takes the lists by value, so the task holds its own track pointers while the UI thread opens
// another song.
std::string App::exportStemMixTask(std::vector<TrackPtr> tracks, std::vector<float> gains, std::wstring path) {
    platform::lowerCurrentThreadPriority(platform::ThreadPriority::BelowNormal);
    return writeStemMixFile(tracks, gains, path);
}

// A finished task whose result has not been collected still counts as valid, so it blocks a new
// export as well.
void App::exportStemMix(const std::wstring& path, bool instrumental, int deck) {
    // 1-2.
    if (stemExportTask.valid()) return;
    const int n = std::clamp(stemCount, 0, kMaxStems);
    if (n == 0) return;
    // 3-4. Gains of this moment; the player's volume and fades are not part of the file.
    bool anySolo = false;
    for (int j = 0; j < n; ++j) anySolo = anySolo || engine.stemPlayerSolo[size_t(j)].load();
    std::vector<TrackPtr> tracks;
    std::vector<float> gains;
    for (int j = 0; j < n; ++j) {
        float g = 0.0f;
        if (instrumental) {
            // The instrumental ignores the mixer: every stem but "voz" goes in at unity, even if
            // muted.
            g = stemNames[size_t(j)] == "voz" ? 0.0f : 1.0f;
        } else if (!engine.stemPlayerMute[size_t(j)].load() && (!anySolo || engine.stemPlayerSolo[size_t(j)].load())) {
            g = engine.stemPlayerGain[size_t(j)].load();
        }
        // 5.
        tracks.push_back(stemTracks[size_t(j)]);
        // Silent stems are pushed too, keeping both lists index-aligned and the file at full
        // length.
        gains.push_back(g);
    }
    // 6-7.
    stemExportPath = path;
    stemExportDeck = deck;
    stemExportTask = std::async(std::launch::async, &App::exportStemMixTask, std::move(tracks), std::move(gains), path);
}

} // namespace zol
