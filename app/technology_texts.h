// User-visible texts that name the graphics or audio technology the program runs on. They are
// kept here, together, so that they always name what this build really uses.
#pragma once

namespace zol {

// Shown (and the program ends with exit code 1) when no window or OpenGL context can be made.
inline constexpr const char* kTextGraphicsStartFailed = "No se pudo iniciar OpenGL.";

// Shown when no audio system at all can be started (the program then runs without sound).
inline constexpr const char* kAudioNoSystemText =
    "No se pudo iniciar ningún sistema de audio (PulseAudio/ALSA).";

// Names of the audio back-ends as the audio set-up window and the status line show them.
inline constexpr const char* kTextBackendPulse = "PulseAudio";
inline constexpr const char* kTextBackendAlsa = "ALSA";
inline constexpr const char* kTextBackendSimulated = "Simulado";
inline constexpr const char* kTextBackendOther = "Otro";

} // namespace zol
