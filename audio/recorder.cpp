/*
 * Moves stereo audio from the engine's record ring into a WAV file on a thread of its own. start
 * opens a ".tmp" file, empties the ring and launches the thread; run copies samples out, converts
 * them and hands them to WavStream, which counts the bytes and rewrites the header in place; stop
 * ends the thread, closes the file and renames it only on success. The encoder is used by the
 * thread while it runs and by stop after the join. repairInterruptedRecording rebuilds the header
 * of a ".tmp" file left behind, taking the data size from the file's length.
 */
#include "audio/recorder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "audio/audio_engine.h"
#include "platform/file_io.h"
#include "platform/file_lock.h"
#include "platform/utf8.h"
#include "audio/dsp_util.h"

namespace zol {

namespace {

// Header layout: RIFF(12) + JUNK/ds64 chunk (8 + 28) + fmt chunk (8 + 16) + data header (8).
constexpr long kJunkOffset = 12;
constexpr uint32_t kDs64Bytes = 28;
constexpr long kFmtOffset = kJunkOffset + 8 + kDs64Bytes;
constexpr long kDataHeaderOffset = kFmtOffset + 8 + 16;
// 72 + 8 = 80 bytes in both the RIFF and the RF64 form, so the header can change form in place
// without moving the audio.
constexpr uint64_t kHeaderBytes = static_cast<uint64_t>(kDataHeaderOffset) + 8;

constexpr size_t kChunkSamples = 16384;  // 8192 stereo frames per round
constexpr auto kIdleSleep = std::chrono::milliseconds(15);
constexpr auto kDrainGrace = std::chrono::milliseconds(60);
// Counted in frames: five seconds at 48 kHz, 2.5 at 96 kHz.
constexpr uint64_t kHeaderRefreshFrames = 48000ull * 5;

// WAV fields are little-endian; shifting gives that order on any host.
void put16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void put64(unsigned char* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::wstring tempPathOf(const std::wstring& path) { return path + L".tmp"; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// WavStream

bool WavStream::open(const std::wstring& path, uint32_t rate, bool asFloat) {
    sampleRate = rate;
    floatSamples = asFloat;
    dataBytes = 0;
    failed = false;
    file = std::fopen(platform::utf32ToUtf8(path).c_str(), "wb");
    if (!file) return false;
    // Held while the file is written: a program started meanwhile leaves it alone.
    platform::tryLockFile(file);
    if (!updateHeader()) {
        std::fclose(file);
        file = nullptr;
        return false;
    }
    return true;
}

// The RIFF size leaves out its own tag and size field, so 72 + dataBytes is what meets the limit.
// The form follows from dataBytes at each call, with no separate state to keep in step.
bool WavStream::isRf64() const { return kHeaderBytes - 8 + dataBytes > riffLimit; }

bool WavStream::updateHeader() {
    if (!file) return false;
    unsigned char header[kHeaderBytes];
    std::memset(header, 0, sizeof header);
    const uint64_t riffSize = kHeaderBytes - 8 + dataBytes;
    const bool rf64 = isRf64();
    std::memcpy(header, rf64 ? "RF64" : "RIFF", 4);
    // In RF64 all ones marks a 32-bit size as unused and sends the reader to the ds64 chunk.
    put32(header + 4, rf64 ? 0xFFFFFFFFu : static_cast<uint32_t>(riffSize));
    std::memcpy(header + 8, "WAVE", 4);
    // Plain WAV readers skip the JUNK chunk; RF64 readers find their 64-bit sizes in its place.
    std::memcpy(header + kJunkOffset, rf64 ? "ds64" : "JUNK", 4);
    put32(header + kJunkOffset + 4, kDs64Bytes);
    if (rf64) {
        put64(header + kJunkOffset + 8, riffSize);
        put64(header + kJunkOffset + 16, dataBytes);
        put64(header + kJunkOffset + 24, dataBytes / blockAlign());
        put32(header + kJunkOffset + 32, 0);
    }
    unsigned char* fmt = header + kFmtOffset;
    std::memcpy(fmt, "fmt ", 4);
    put32(fmt + 4, 16);
    put16(fmt + 8, floatSamples ? 3 : 1);
    put16(fmt + 10, 2);
    put32(fmt + 12, sampleRate);
    put32(fmt + 16, sampleRate * blockAlign());
    put16(fmt + 20, static_cast<uint16_t>(blockAlign()));
    put16(fmt + 22, floatSamples ? 32 : 16);
    unsigned char* data = header + kDataHeaderOffset;
    std::memcpy(data, "data", 4);
    put32(data + 4, rf64 ? 0xFFFFFFFFu : static_cast<uint32_t>(dataBytes));

    const long end = static_cast<long>(kHeaderBytes + dataBytes);
    bool ok = std::fseek(file, 0, SEEK_SET) == 0 &&
              std::fwrite(header, 1, sizeof header, file) == sizeof header;
    // Goes back behind the audio even when the header write failed, because write appends at the
    // current position.
    ok = std::fseek(file, end, SEEK_SET) == 0 && ok;
    if (!ok) failed = true;
    return ok;
}

uint64_t WavStream::write(const void* interleaved, uint64_t frames) {
    if (!file || frames == 0) return 0;
    const size_t written = std::fwrite(interleaved, blockAlign(), static_cast<size_t>(frames), file);
    // fwrite counts whole frames only, so after a short write dataBytes stays a multiple of the
    // frame size and the next header update seeks back to the end of the last complete frame.
    dataBytes += static_cast<uint64_t>(written) * blockAlign();
    if (written < frames) failed = true;
    return written;
}

bool WavStream::close() {
    if (!file) return false;
    bool ok = !failed;
    // RIFF chunks are padded to an even size; stereo frames always are.
    ok = updateHeader() && ok;
    ok = std::fflush(file) == 0 && ok;
    ok = std::ferror(file) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    file = nullptr;
    return ok;
}

// Repairs the file in place and leaves its name alone. Returns false for a file that can't be
// opened, is locked, or doesn't start with the header layout written above.
bool repairInterruptedRecording(const std::wstring& tmpPath) {
    std::FILE* f = std::fopen(platform::utf32ToUtf8(tmpPath).c_str(), "r+b");
    if (!f) return false;
    if (!platform::tryLockFile(f)) {  // still being recorded by a running program
        std::fclose(f);
        return false;
    }
    unsigned char header[kHeaderBytes];
    bool ok = std::fread(header, 1, sizeof header, f) == sizeof header &&
              (std::memcmp(header, "RIFF", 4) == 0 || std::memcmp(header, "RF64", 4) == 0) &&
              std::memcmp(header + 8, "WAVE", 4) == 0 && std::memcmp(header + kFmtOffset, "fmt ", 4) == 0 &&
              std::memcmp(header + kDataHeaderOffset, "data", 4) == 0;
    WavStream stream;
    if (ok) {
        const unsigned char* fmt = header + kFmtOffset + 8;
        const uint16_t tag = static_cast<uint16_t>(fmt[0] | (fmt[1] << 8));
        stream.sampleRate = fmt[4] | (fmt[5] << 8) | (fmt[6] << 16) | (uint32_t(fmt[7]) << 24);
        stream.floatSamples = tag == 3;
        ok = (tag == 1 || tag == 3) && stream.sampleRate > 0 && std::fseek(f, 0, SEEK_END) == 0;
    }
    const long end = ok ? std::ftell(f) : -1;
    if (ok && end >= static_cast<long>(kHeaderBytes)) {
        // The header was last written up to five seconds before the end; the data holds whole
        // frames up to the last complete one.
        const uint64_t bytes = static_cast<uint64_t>(end) - kHeaderBytes;
        // With 4-byte frames, a file of 1087 bytes has 1007 after the header, of which 1004 count
        // as data.
        stream.dataBytes = bytes - bytes % stream.blockAlign();
        // Lent to the stream only for its header writer; f is still closed below, by this
        // function.
        stream.file = f;
        ok = stream.updateHeader() && std::fflush(f) == 0;
        stream.file = nullptr;
    } else {
        ok = false;
    }
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Recorder

Recorder::~Recorder() { stop(); }

// On failure errorText is set and isRunning stays as it was, so a refused second start doesn't
// disturb the recording under way.
bool Recorder::start(AudioEngine& target, const std::wstring& path, int format,
                     std::string& errorText) {
    if (isRunning.load(std::memory_order_acquire)) {
        errorText = kRecAlreadyRunning;
        return false;
    }
    engine = &target;
    sampleRate = static_cast<uint32_t>(std::lround(std::max(1.0, target.sampleRate)));
    auto* stream = new WavStream();
    if (riffLimitForTest > 0) stream->riffLimit = riffLimitForTest;
    if (!stream->open(tempPathOf(path), sampleRate, format != RecPcm16)) {
        delete stream;
        errorText = kRecCannotCreate;
        return false;
    }
    encoder = stream;
    filePath = path;
    written.exchange(0);
    hadWriteError.exchange(false);
    switchedToRf64.exchange(false);
    stopRequested.exchange(false);

    // Whatever is still queued belongs to no recording.
    AudioRing& ring = engine->recordRing;
    ring.readIndex.store(ring.writeIndex.load(std::memory_order_acquire), std::memory_order_release);
    engine->recordDropped.store(0, std::memory_order_relaxed);

    isRunning.store(true, std::memory_order_release);
    thread = std::thread(&Recorder::run, this, format);
    // Comes last: the ring has been emptied by now, so nothing queued from here on is skipped.
    engine->recordEnabled.exchange(true);
    return true;
}

// The order matters: the supply of audio is cut first, then the thread is asked to finish, and the
// encoder is touched only after the join. A call with no recording running returns at once.
void Recorder::stop() {
    if (!isRunning.load(std::memory_order_acquire)) return;
    engine->recordEnabled.exchange(false);
    stallForTest.store(false);
    stopRequested.store(true, std::memory_order_release);
    if (thread.joinable()) thread.join();
    const bool closed = encoder->close();
    if (!closed) hadWriteError.exchange(true);
    // close leaves dataBytes standing, so the final size can still be checked here.
    if (encoder->isRf64()) switchedToRf64.store(true, std::memory_order_relaxed);
    delete encoder;
    encoder = nullptr;
    // A failed file keeps its ".tmp" name: it is never presented as a finished recording.
    if (closed && !platform::renameFile(tempPathOf(filePath), filePath)) hadWriteError.exchange(true);
    // Cleared last, so whoever sees the recorder stopped also finds the rename done and the error
    // flag settled.
    isRunning.store(false, std::memory_order_release);
}

void Recorder::run(int format) {
    std::vector<float> samples(kChunkSamples);
    std::vector<int16_t> pcm(kChunkSamples);
    // A xorshift state must not be zero. The constant start makes the dither sequence the same for
    // each recording.
    uint32_t dither = 305419896u;
    auto nextRandom = [&dither]() { return xorshiftUnsigned(dither); };
    AudioRing& ring = engine->recordRing;
    uint64_t sinceHeader = 0;
    bool deadlineSet = false;
    auto deadline = std::chrono::steady_clock::now();

    for (;;) {
        // A stop request overrides the stall, so the queued audio is still drained.
        if (stallForTest.load(std::memory_order_relaxed) && !stopRequested.load()) {
            std::this_thread::sleep_for(kIdleSleep);
            continue;
        }
        const uint64_t readIndex = ring.readIndex.load(std::memory_order_relaxed);
        const uint64_t writeIndex = ring.writeIndex.load(std::memory_order_acquire);
        // The indices keep counting up and are masked only on access, so their difference is the
        // number of samples waiting. A longer backlog is taken in rounds.
        const uint64_t available = std::min<uint64_t>(writeIndex - readIndex, kChunkSamples);
        if (available > 0) {
            for (uint64_t i = 0; i < available; ++i) {
                samples[static_cast<size_t>(i)] = ring.data[static_cast<size_t>((readIndex + i) & ring.mask)];
            }
            // The slots may be reused by the audio thread only after the copy above.
            ring.readIndex.store(readIndex + available, std::memory_order_release);
            const uint64_t frames = (available & ~uint64_t(1)) / 2;
            uint64_t accepted = 0;
            if (format == RecPcm16) {
                for (uint64_t i = 0; i < frames * 2; ++i) {
                    const double r1 = nextRandom();
                    const double r2 = nextRandom();
                    // The difference of two draws is centred on zero, so the dither adds no
                    // constant offset; it breaks the link between rounding error and signal.
                    double v = static_cast<double>(samples[static_cast<size_t>(i)]) +
                               (r1 - r2) * (1.0 / 32768.0);
                    // NaN is the one value unequal to itself, and clamp would let it through to
                    // lround. Infinities end up at full scale here, whereas the float branch turns
                    // them into silence.
                    if (!(v == v)) v = 0.0;
                    v = std::clamp(v, -1.0, 1.0);
                    // The scale is symmetric: 1.0 gives 32767 and -1.0 gives -32767, so -32768 is
                    // not produced.
                    pcm[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(v * 32767.0));
                }
                accepted = encoder->write(pcm.data(), frames);
            } else {
                for (uint64_t i = 0; i < frames * 2; ++i) {
                    float& v = samples[static_cast<size_t>(i)];
                    // Finite values beyond ±1 are kept, as the float format can hold them.
                    if (!std::isfinite(v)) v = 0.0f;
                }
                accepted = encoder->write(samples.data(), frames);
            }
            // The loop carries on after a failed write, so the ring keeps being emptied until stop
            // is called.
            if (accepted < frames) hadWriteError.exchange(true);
            written.fetch_add(static_cast<int64_t>(accepted), std::memory_order_relaxed);
            if (encoder->isRf64()) switchedToRf64.store(true, std::memory_order_relaxed);
            // Keep the header current, so a crash leaves a playable file behind.
            sinceHeader += accepted;
            if (sinceHeader >= kHeaderRefreshFrames) {
                sinceHeader = 0;
                if (!encoder->updateHeader()) hadWriteError.exchange(true);
            }
            // Audio arriving during the grace period starts the wait anew, and the next round
            // follows without a sleep so that a backlog is cleared quickly.
            deadlineSet = false;
            continue;
        }
        if (stopRequested.load(std::memory_order_acquire)) {
            const auto now = std::chrono::steady_clock::now();
            // The first empty round after a stop request sets the deadline, and the loop ends at
            // an empty round 60 ms or more later. This leaves time for samples still on their way
            // into the ring.
            if (!deadlineSet) {
                deadlineSet = true;
                deadline = now + kDrainGrace;
            } else if (now >= deadline) {
                break;
            }
        }
        std::this_thread::sleep_for(kIdleSleep);
    }
}

}  // namespace zol
