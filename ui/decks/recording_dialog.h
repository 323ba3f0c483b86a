// The window "Grabación de la sesión" (App::drawRecordingDialog, recording_dialog.cpp): the
// folder, session name, format and tracklist option of the next recording, the free space of
// the folder's disk, and the start button or the running recording's state and stop button.
// The helpers below are the dialog's texts without drawing. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zol::ui {

inline constexpr const char* kRecDialogTitle = "Grabación de la sesión";
inline constexpr float kRecDialogWidthUnits = 590.0f;
inline constexpr const char* kRecDropWarning = "Aviso: el disco no está siguiendo el ritmo de grabación.";

// Estimated size of the recording so far in MB (10^6 bytes): stereo, 2 bytes a sample for the
// 16-bit format (0), 4 otherwise.
double recordingMegabytes(uint64_t frames, int32_t format);

// "REC 1:00.0 · aproximadamente 11.5 MB".
std::string recordingStateLine(uint64_t frames, uint32_t sampleRate, int32_t format);

// Bytes the calling user may still write on the folder's disk; nothing when the query fails
// (a folder that does not exist yet, an unreachable drive).
std::optional<uint64_t> freeSpaceBytes(const std::wstring& folder);

// "Espacio disponible: 12.3 GB" (10^9 bytes).
std::string freeSpaceLine(uint64_t bytes);

}  // namespace zol::ui
