// Whole-file decoding of MP3, WAV, FLAC and Ogg Vorbis into a zol::Track (interleaved stereo
// 32-bit float at the file's own rate), and the MP3 encoder-delay probe.
// Stateless: the loader thread, the library's analysis thread, pad and stem tasks may call these
// at the same time. Never on the audio thread (they allocate and read files).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "analysis/track.h"

namespace zol {

// Limits of a decodable track.
inline constexpr uint32_t kMinTrackSampleRate = 8000;
inline constexpr uint32_t kMaxTrackSampleRate = 384000;
inline constexpr uint64_t kMaxTrackSeconds = 2700;     // 45 minutes
inline constexpr uint64_t kDecodeBlockFrames = 16384;  // granularity of progress and cancel

// The decoding messages, exactly as the user sees them.
inline constexpr const char* kDecodeNotFoundText = "El archivo no existe o no se puede abrir.";
inline constexpr const char* kDecodeBadFormatText =
    "Formato no compatible o archivo dañado. Formatos admitidos: MP3, WAV, FLAC y OGG.";
inline constexpr const char* kDecodeBadRateText = "Frecuencia de muestreo no admitida.";
inline constexpr const char* kDecodeTooLongText = "La pista es demasiado larga (máximo 45 minutos).";
inline constexpr const char* kDecodeNoMemoryText = "No hay memoria suficiente para cargar la pista.";
inline constexpr const char* kDecodeCancelledText = "Cancelado.";
inline constexpr const char* kDecodeNoAudioText = "El archivo no contiene audio utilizable.";

// Decodes the whole file. On success returns a track with path, sampleRate, frameCount and
// samples set (everything else at its default) and leaves `error` untouched; on failure returns
// an empty pointer and sets `error` to one of the texts above. `progress` (may be null) receives
// 0..1 with atomic exchanges while the length is known; `cancel` (may be null) is checked before
// every block of kDecodeBlockFrames frames, the first one included.
TrackPtr decodeTrackFile(const std::wstring& path, std::string& error, std::atomic<float>* progress,
                         const std::atomic<uint8_t>* cancel);

// The encoder delay in PCM frames from an MP3 stream's Xing/Info header (as the MP3 decoder reads
// it); 0 when the file cannot be opened, is not an MP3 stream or carries no such header.
// The extension is not looked at.
uint32_t mp3EncoderDelay(const std::wstring& path);

} // namespace zol
