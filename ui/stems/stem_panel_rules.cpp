/*
 * Decides what the stems page shows from plain values, without drawing or calling the separator. A
 * job view and the engine state become a card line, and stem flags pass through applyStemPreset to
 * set a preset and stemPresetSelected to recognise it. Sizes are clamped to ranges in units of u,
 * and no function keeps state between calls.
 */
#include "ui/stems/stem_panel_rules.h"

#include <ctime>

namespace zol {

std::vector<std::string> visibleInstallLog(std::vector<std::string> lines) {
    // Without the size check the subtraction would reach before begin on a short log.
    if (lines.size() > kInstallLogShown) lines.erase(lines.begin(), lines.end() - long(kInstallLogShown));
    return lines;
}

bool jobHasCancelButton(const StemJobView& job) { return !job.done && !job.failed && job.status != "En cola"; }

// Failure is tested before done, because a job can carry both flags.
JobCardLine jobCardLine(const StemJobView& job, int32_t engineState) {
    if (job.failed) return {job.status, false, false};  // a failed job never spins
    if (job.done) return {"Terminado", false, false};
    if (job.status == "En cola" && engineState != StemEngineReady) {
        if (engineState == StemEngineInstalling) return {kWaitWhileInstalling, true, false};
        if (engineState == StemEngineFailed) return {kWaitAfterFailedInstall, false, true};
        return {kWaitForInstall, false, true};
    }
    // The spinner runs until the first progress arrives.
    return {job.status, job.progress <= 0.0f, false};
}

std::string stemSongDate(int64_t created) {
    if (created <= 0) return "";
    const std::time_t t = std::time_t(created);
    std::tm local{};
    if (!localtime_r(&t, &local)) return "";
    char buf[32];
    if (std::strftime(buf, sizeof buf, "%d-%m-%Y %H:%M", &local) == 0) return "";
    return buf;
}

bool stemPresetSelected(const StemFlags& f, StemPreset preset) {
    // With no stems the mute-all preset does not count as selected.
    bool anyMute = false, anySolo = false, allMuted = f.count > 0;
    for (int i = 0; i < f.count && i < 6; ++i) {
        anyMute = anyMute || f.mute[size_t(i)];
        anySolo = anySolo || f.solo[size_t(i)];
        allMuted = allMuted && f.mute[size_t(i)];
    }
    switch (preset) {
    case StemPreset::All: return !anyMute && !anySolo;
    case StemPreset::VoiceAlone: return f.voice >= 0 && f.solo[size_t(f.voice)];
    case StemPreset::NoVoice: return f.voice >= 0 && !anySolo && f.mute[size_t(f.voice)];
    case StemPreset::MuteAll: return allMuted;
    }
    return false;
}

StemFlags applyStemPreset(StemFlags f, StemPreset preset) {
    // Clearing both flags first keeps presets from adding up.
    for (int i = 0; i < f.count && i < 6; ++i) f.mute[size_t(i)] = f.solo[size_t(i)] = false;
    switch (preset) {
    case StemPreset::All: break;
    case StemPreset::VoiceAlone:
        if (f.voice >= 0) f.solo[size_t(f.voice)] = true;
        break;
    case StemPreset::NoVoice:
        if (f.voice >= 0) f.mute[size_t(f.voice)] = true;
        break;
    case StemPreset::MuteAll:
        for (int i = 0; i < f.count && i < 6; ++i) f.mute[size_t(i)] = true;
        break;
    }
    return f;
}

} // namespace zol

#include <algorithm>

namespace zol {

float stemRowHeight(float available, int count, float u) {
    if (count <= 0) return 40 * u;
    // Six rows in 500 at u = 1: (500 - 36 - 10 - 30) / 6 is about 70.7, the 30 being five gaps of
    // 6.
    const float h = (available - 36 * u - 10 * u - float(6 * count - 6) * u) / float(count);
    return std::clamp(h, 40 * u, 110 * u);
}

float stemControlWidth(float width, float u) { return std::clamp(0.26f * width, 230 * u, 300 * u); }

} // namespace zol
