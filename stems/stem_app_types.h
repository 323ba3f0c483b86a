// What the App keeps on its side of the stem player: the record of a stem set handed to the audio
// thread and not yet seen taken, and the stem-mix writer the export task runs. UI thread types;
// writeStemMixFile runs on the export task's thread (or a test's).
#pragma once

#include "analysis/track.h"
#include "audio/command_ring.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zol {

// An attach command sent (or waiting for room in the ring) and the owners of its Tracks, kept
// until the audio thread is seen to have taken a later set.
struct PendingStemSet {
    int32_t seq = 0;
    std::array<TrackPtr, kMaxStems> tracks;
};

inline constexpr const char* kStemOpenFailedText = "No se pudieron abrir las pistas de esta canción.";
inline constexpr const char* kStemExportNothingText = "No hay pistas que exportar.";
inline constexpr const char* kStemExportCreateText = "No se pudo crear el archivo de exportación.";
inline constexpr const char* kStemExportWriteText = "No se pudo escribir el archivo de exportación (¿disco lleno?).";
inline constexpr uint64_t kStemExportBlockFrames = 8192;

// One mixed sample as a 16-bit value: clamped to -1..1, times 32767, rounded half away from zero.
int16_t stemMixSample(float x);

// Mixes the stems with their gains (same frame index in every stem, silence past a stem's end,
// clamped) into a 16-bit stereo WAV at the first stem's rate, as long as the longest stem. The
// file is written to path + ".tmp" and renamed over path only when every write succeeded; a
// failure removes the partial file. Empty on success, else the message for the status line.
std::string writeStemMixFile(const std::vector<TrackPtr>& tracks, const std::vector<float>& gains,
                             const std::wstring& path);

} // namespace zol
