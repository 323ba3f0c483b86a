// Small rules of the stems page that the drawing follows: what the install log shows, which job
// card gets a cancel button, how a song's creation time reads, and the stem player's preset
// states. Pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "stems/stem_separator.h"

namespace zol {

inline constexpr size_t kInstallLogShown = 40;

// What the stems page drew in its last frame, for the window's own checks and the tests.
struct StemPageFrame {
    std::string installButton;     // label of the install button drawn; empty when none
    bool cancelInstallShown = false;
    int installLogLines = 0;       // lines listed in "instlog"
    std::vector<int> cancelJobs;   // jobs (queue order) drawn with a cancel button
    std::vector<std::string> jobLines;  // each job card's status line, in queue order
    int busyIcons = 0;             // job cards drawn with the busy icon
    std::string queueInstallButton; // the install button under waiting jobs; empty when none
    float queueInstallAt[2] = {};   // its centre on screen
    float panelWidth = 0.0f;
    float dropZone[4] = {};        // the drop zone's screen rectangle: x0, y0, x1, y1
    int view = 0;                  // stem player: 0 empty, 1 opening, 2 the stems
    int rows = 0;                  // stem rows drawn
    bool voiceActions = false;     // "Aislar voz", "Sin voz", "Voz al plato A" enabled
    bool instrumentalEnabled = false;
    bool exportEnabled = false;    // "Exportar lo que suena…"
    bool originalEnabled = false;  // "Original al plato A": the source file exists
};

// The last 40 lines (all of them when there are fewer).
std::vector<std::string> visibleInstallLog(std::vector<std::string> lines);
// Only the job being separated: neither done nor failed, and its status is not "En cola".
bool jobHasCancelButton(const StemJobView& job);

// The status line of a job card and whether the card shows the busy icon. A job still "En cola"
// waits for the engine: while it is not installed, or after its install failed, the line says
// so (`waiting`, drawn as a warning) and nothing spins; while it installs, it says it waits for
// the install.
struct JobCardLine {
    std::string text;
    bool busy = false;
    bool waiting = false;
};
JobCardLine jobCardLine(const StemJobView& job, int32_t engineState);
inline constexpr const char* kWaitForInstall =
    "En espera: primero hay que instalar el motor de separación (botón «Instalar el motor»).";
inline constexpr const char* kWaitAfterFailedInstall =
    "En espera: la instalación del motor falló; pulsa «Reintentar la instalación».";
inline constexpr const char* kWaitWhileInstalling = "En cola: espera a que termine la instalación del motor.";
// Local time "%d-%m-%Y %H:%M"; empty for 0 or less.
std::string stemSongDate(int64_t created);

// The mixer flags of the open stems, for the presets.
struct StemFlags {
    int count = 0;
    int voice = -1;  // slot of the voice stem, -1 none
    std::array<bool, 6> mute{};
    std::array<bool, 6> solo{};
};
enum class StemPreset { All, VoiceAlone, NoVoice, MuteAll };
bool stemPresetSelected(const StemFlags& flags, StemPreset preset);
// Every preset clears the mute and solo flags of the open stems first.
StemFlags applyStemPreset(StemFlags flags, StemPreset preset);

} // namespace zol

namespace zol {

// Stem player rows: height for `count` rows in `available` height (clamped 40u..110u), and the
// width of a row's control column (26 % of the width, 230u..300u).
float stemRowHeight(float available, int count, float u);
float stemControlWidth(float width, float u);

} // namespace zol
