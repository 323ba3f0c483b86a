// The status bar along the bottom of the main window: the last status message (or a hint) on the
// left, the background jobs in progress, and on the right the audio output with its rate,
// period and load, the controller and the program's name, or the running recording. The texts
// are built from a plain snapshot so they can be checked without a window. Draw only, no item.
// UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include <imgui.h>

#include "ui/widgets/color.h"

namespace zol::ui {

// What the bar shows this frame, read by the App from the output, engine, recorder, MIDI,
// library and cover search.
struct StatusBarInput {
    bool outputOpen = false;
    bool simulated = false;
    std::string backendName;
    std::string deviceName;
    uint32_t sampleRate = 0;
    uint32_t periodFrames = 0;
    float load = 0.0f;  // audio-thread load, 1 = the whole period
    uint64_t audioDropouts = 0;  // late periods and output underruns since start (shown when any)

    bool recording = false;
    double recordedSeconds = 0.0;
    uint64_t droppedSamples = 0;

    std::string controllerName;  // empty: no MIDI input is open
    bool shiftHeld = false;

    int64_t analysisPending = 0;
    int64_t tagCheckRemaining = 0;
    int64_t coverPending = 0;
    bool scanning = false;

    std::string message;         // the status line (UTF-8)
    bool warning = false;
    double messageAge = 1e9;     // seconds since the message was set
    double takeoverAge = 1e9;    // seconds since a controller move was held back
};

inline constexpr const char* kStatusNoAudio = "Sin audio";
inline constexpr const char* kStatusDefaultHint =
    "Doble clic: cargar en el plato libre · arrastra pistas a los platos, a la Sidelist o a una lista · "
    "clic derecho: más opciones";
inline constexpr const char* kStatusTakeoverHint =
    "Mando: lleva el control hasta la posición de la pantalla para recogerlo (sin saltos).";

// The right part, before it is cut to the bar's width. A silent simulated output has no
// back-end of its own, so it reads as "Sin audio" like no output at all.
std::string statusRightText(const StatusBarInput& in);
// The jobs in progress joined with "  ·  "; empty when none runs.
std::string statusJobsText(const StatusBarInput& in);

enum class StatusTone { Text, Dim, Caution, Danger };
Color statusToneColor(StatusTone tone);
StatusTone statusRightTone(const StatusBarInput& in);
// The left text and its tone (message, takeover hint or default hint).
std::string statusLeftText(const StatusBarInput& in, StatusTone& tone);

// Draws the bar into p0..p1 (the full viewport width, 24u high).
void drawStatusBar(ImDrawList* dl, ImVec2 p0, ImVec2 p1, const StatusBarInput& in);

}  // namespace zol::ui
