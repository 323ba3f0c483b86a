// Records the master mix to a WAV file while the engine plays: the audio thread copies each
// master block into the engine's recording ring, and the recorder's own thread drains the ring
// into the file, as 16-bit PCM with triangular dither or as 32-bit float. start(), stop() and the
// readers are UI-thread calls; run() is the recorder thread. Nothing here touches the audio thread
// beyond the ring's indexes and the engine's recording switch.
//
// The file is written as "<name>.tmp" and moved onto its name when the recording stops. A
// recording that outgrows the 4 GiB limit of RIFF is finished as RF64 (EBU Tech 3306): the space
// for the 64-bit sizes is reserved at the start, so nothing is ever truncated.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

namespace zol {

class AudioEngine;

enum RecFormat : int { RecPcm16 = 0, RecFloat32 = 1 };

// Streaming stereo WAV file that turns into RF64 when it grows past what RIFF can describe.
// One thread at a time.
struct WavStream {
    std::FILE* file = nullptr;
    uint32_t sampleRate = 48000;
    bool floatSamples = false;
    uint64_t dataBytes = 0;
    uint64_t riffLimit = 0xFFFFFFFFull;  // largest RIFF size; lowered by tests to reach RF64
    bool failed = false;

    bool open(const std::wstring& path, uint32_t rate, bool asFloat);
    // Appends interleaved frames in the file's format; returns the frames accepted.
    uint64_t write(const void* interleaved, uint64_t frames);
    // Rewrites the header for what has been written so far (the file stays open).
    bool updateHeader();
    // Final header, flush and close; false when anything failed on the way.
    bool close();
    bool isRf64() const;
    uint32_t blockAlign() const { return floatSamples ? 8u : 4u; }
};

// A recording cut short by a crash is left under its ".tmp" name with a header up to five seconds
// behind its data: sets the header to the whole frames the file holds. UI thread, at start.
bool repairInterruptedRecording(const std::wstring& tmpPath);

class Recorder {
public:
    Recorder() = default;
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // UI thread. False with a Spanish errorText when already recording or the file cannot be made.
    bool start(AudioEngine& engine, const std::wstring& path, int format, std::string& errorText);
    // UI thread: stops feeding, lets the thread drain what is queued, finishes and names the file.
    void stop();

    bool running() const { return isRunning.load(std::memory_order_acquire); }
    int64_t framesWritten() const { return written.load(std::memory_order_relaxed); }
    bool writeError() const { return hadWriteError.load(std::memory_order_relaxed); }
    // The recording crossed 4 GiB and continues as RF64 (the UI may say so).
    bool bigFile() const { return switchedToRf64.load(std::memory_order_relaxed); }
    const std::wstring& path() const { return filePath; }

    // Tests: a writer that stops draining (as a stalled disk would), and a lower RIFF limit.
    std::atomic<bool> stallForTest{false};
    uint64_t riffLimitForTest = 0;

private:
    void run(int format);

    AudioEngine* engine = nullptr;
    std::thread thread;
    std::atomic<bool> isRunning{false};
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> hadWriteError{false};
    std::atomic<bool> switchedToRf64{false};
    std::atomic<int64_t> written{0};
    std::wstring filePath;
    uint32_t sampleRate = 48000;
    WavStream* encoder = nullptr;
};

// Texts shown by the recording control.
inline constexpr const char* kRecAlreadyRunning = "Ya se está grabando.";
inline constexpr const char* kRecCannotCreate =
    "No se pudo crear el archivo de grabación (¿carpeta sin permisos o disco lleno?).";
inline constexpr const char* kRecBigFileNotice =
    "La grabación pasa de 4 GiB: se guarda como WAV RF64 en el mismo archivo.";

}  // namespace zol
