/*
 * Builds the status bar's texts and tones from a StatusBarInput and paints them.
 * App::statusBarInput fills that snapshot each time the bar is drawn, and the text functions read
 * nothing else but constants. Drawing goes from right to left: the output or recording text takes
 * its width first, the jobs sit beside it, and the left message is cut to what remains.
 */
#include "ui/windows/status_bar.h"

#include <cmath>
#include <cstdio>

#include "app/text.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/text_helpers.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/view_preamble.h"

namespace zol::ui {

namespace {

constexpr double kMessageSeconds = 12.0;
constexpr double kTakeoverHintSeconds = 1.5;
constexpr const char* kProgramTag = "  ·  DJ Brumo Quintes 0.14.0 Pro";
constexpr const char* kJobSeparator = "  ·  ";

// The separator goes in only when something is already there, so a single job has none.
void appendJob(std::string& jobs, const std::string& part) {
    if (!jobs.empty()) jobs += kJobSeparator;
    jobs += part;
}

}  // namespace

// A recording replaces the output, load and controller details altogether; the dropout count and
// the program tag appear in both forms.
std::string statusRightText(const StatusBarInput& in) {
    // snprintf cuts at the buffer's end, so very long device names cost the tail of the text and
    // cannot overrun it.
    char buf[320];
    // Late periods and output underruns since start, once there are any.
    char dropouts[48] = "";
    // The separator is part of this piece, so an empty one leaves no trace in the line.
    if (in.audioDropouts > 0)
        std::snprintf(dropouts, sizeof dropouts, " · %llu cortes", static_cast<unsigned long long>(in.audioDropouts));
    if (in.recording) {
        const std::string t = formatTime(in.recordedSeconds, false);
        std::snprintf(buf, sizeof buf, "● Grabando %s%s%s%s", t.c_str(), in.droppedSamples ? " · ¡pérdidas!" : "",
                      dropouts, kProgramTag);
        return buf;
    }
    char suffix[160] = "";
    if (!in.controllerName.empty())
        std::snprintf(suffix, sizeof suffix, "  ·  Mando: %s%s", in.controllerName.c_str(),
                      in.shiftHeld ? " [SHIFT]" : "");
    // 480 frames at 48000 Hz give 10.0 ms. An unknown rate of 0 shows 0.0 instead of dividing by
    // zero.
    const double periodMs = in.sampleRate ? in.periodFrames * 1000.0 / in.sampleRate : 0.0;
    // A NaN or infinite load has no meaningful integer for lround, so it counts as 0. A load of
    // 0.256 shows as 26 %.
    const float load = std::isfinite(in.load) ? in.load : 0.0f;
    const int cpu = static_cast<int>(std::lround(load * 100.0f));
    std::snprintf(buf, sizeof buf, "%s · %s · %u Hz · %.1f ms · CPU %d %%%s%s%s",
                  in.outputOpen ? in.backendName.c_str() : kStatusNoAudio, in.deviceName.c_str(),
                  static_cast<unsigned>(in.sampleRate), periodMs, cpu, dropouts, suffix, kProgramTag);
    return buf;
}

// Counters at zero or below are left out. The folder scan has no count, just its flag.
std::string statusJobsText(const StatusBarInput& in) {
    std::string jobs;
    if (in.analysisPending > 0) appendJob(jobs, "Analizando " + std::to_string(in.analysisPending));
    if (in.tagCheckRemaining > 0) appendJob(jobs, "Leyendo etiquetas " + std::to_string(in.tagCheckRemaining));
    if (in.coverPending > 0) appendJob(jobs, "Carátulas " + std::to_string(in.coverPending));
    if (in.scanning) appendJob(jobs, "Escaneando carpetas");
    return jobs;
}

Color statusToneColor(StatusTone tone) {
    switch (tone) {
    case StatusTone::Text: return palette.text;
    case StatusTone::Dim: return palette.textDim;
    case StatusTone::Caution: return palette.caution;
    case StatusTone::Danger: return palette.danger;
    }
    // Reached only by a value outside the enum; the switch handles the four named tones.
    return palette.text;
}

// Recording is tested first, so the text is red even while the output is simulated or closed.
StatusTone statusRightTone(const StatusBarInput& in) {
    if (in.recording) return StatusTone::Danger;
    if (in.simulated || !in.outputOpen) return StatusTone::Caution;
    return StatusTone::Dim;
}

// A fresh message wins over the takeover hint, which wins over the default hint. The tone is set
// on each path, so the caller's initial value does not matter. A message aged exactly 12 s is
// already gone.
std::string statusLeftText(const StatusBarInput& in, StatusTone& tone) {
    if (!in.message.empty() && in.messageAge < kMessageSeconds) {
        tone = in.warning ? StatusTone::Caution : StatusTone::Text;
        return in.message;
    }
    if (in.takeoverAge < kTakeoverHintSeconds) {
        tone = StatusTone::Caution;
        return kStatusTakeoverHint;
    }
    tone = StatusTone::Dim;
    return kStatusDefaultHint;
}

void drawStatusBar(ImDrawList* dl, ImVec2 p0, ImVec2 p1, const StatusBarInput& in) {
    const float u = ui::unit();
    const float s = 13.5f * u;
    // Centres the text: in a bar 24u high, 13.5u text starts 5.25u down.
    const float ty = p0.y + ((p1.y - p0.y) - s) / 2;
    const float W = p1.x - p0.x;
    ImFont* font = ImGui::GetFont();

    dl->AddRectFilled(p0, p1, lerpColor(palette.windowBg, palette.panelBg, 0.6f));
    dl->AddLine(p0, ImVec2(p1.x, p0.y), palette.border, 1.0f);

    // The right text may take at most 45 % of the bar, which leaves space for the jobs and the
    // message.
    const std::string right = ellipsize(statusRightText(in), 0.45f * W, font, s);
    const float wr = ui::textWidth(font, s, right.c_str());
    dl->AddText(font, s, ImVec2(p1.x - wr - 12 * u, ty), statusToneColor(statusRightTone(in)), right.c_str());

    // Width left for the message after the right text and the margins; running jobs reduce it
    // further below.
    float M = W - wr - 40 * u;
    const std::string jobs = statusJobsText(in);
    if (!jobs.empty()) {
        const float wj = ui::textWidth(font, s, jobs.c_str());
        // The jobs end 12u before the right text begins, since that text is itself set 12u in from
        // the edge.
        const float xj = p1.x - wr - 24 * u - wj;
        drawIcon(dl, static_cast<Icon>(57), ImVec2(xj - 10 * u, (p0.y + p1.y) / 2), 12 * u, palette.accent);
        dl->AddText(font, s, ImVec2(xj, ty), palette.textDim, jobs.c_str());
        M -= 30 * u + wj;
    }

    StatusTone tone = StatusTone::Dim;
    // Cut last, once the jobs have taken their share. statusLeftText also sets the tone used on
    // the next line.
    const std::string left = ellipsize(statusLeftText(in, tone), M, font, s);
    dl->AddText(font, s, ImVec2(p0.x + 12 * u, ty), statusToneColor(tone), left.c_str());
}

}  // namespace zol::ui

// ---- The App's bar: a snapshot of the output, engine, recorder, library and status line.
#include "app/app.h"
#include "controllers/script_controller.h"
#include "ui/covers/cover_fetcher.h"

namespace zol {

// Relaxed loads are enough because the counters are only displayed; they need not agree with one
// another to the same instant.
ui::StatusBarInput App::statusBarInput() const {
    ui::StatusBarInput in;
    in.outputOpen = audioOut.outputOpen;
    in.simulated = audioOut.simulated;
    in.backendName = audioOut.backendName;
    in.deviceName = audioOut.deviceName;
    in.sampleRate = audioOut.sampleRate;
    in.periodFrames = audioOut.periodFrames;
    in.load = engine.dspLoad.load(std::memory_order_relaxed);
    in.audioDropouts = engine.latePeriods.load(std::memory_order_relaxed) + audioOut.outputGaps();
    in.recording = recorder.running();
    in.droppedSamples = engine.recordDropped.load(std::memory_order_relaxed);
    // Seconds stay 0 without a recording or a sample rate. 96000 frames at 48000 Hz give 2 s.
    if (in.recording && audioOut.sampleRate > 0)
        in.recordedSeconds = static_cast<double>(recorder.framesWritten()) / audioOut.sampleRate;
    in.analysisPending = library.analysisPending.load(std::memory_order_relaxed);
    in.tagCheckRemaining = library.tagCheckRemaining.load(std::memory_order_relaxed);
    in.scanning = library.scanning.load(std::memory_order_relaxed);
    in.coverPending = coverFetcher().pendingCount();
    in.message = status.text;
    in.warning = status.warning;
    // Ages are measured against the App's clock, so time and softTakeoverBlockedAt must be stamped
    // from that same clock.
    in.messageAge = now - status.time;
    in.takeoverAge = now - softTakeoverBlockedAt;
    // The controller: the first open input, named by the first running mapping when there is one.
    for (size_t i = 0; i < midi.inputs.size() && i < midi.portNames.size(); ++i) {
        // A negative entry is a port that is not open. The loop is bounded by both lists because
        // they are indexed together.
        if (midi.inputs[i] < 0) continue;
        in.controllerName = midi.portNames[i];
        break;
    }
    // With no open port the name stays empty, even if a mapping is ready. A mapping that is not
    // ready or has no preset name leaves the port's name in place.
    if (!in.controllerName.empty() && controllers) {
        // The list runs in port order, the controller without port last, as the status rows do.
        for (const auto& c : controllers->controllers) {
            if (!c->ready || c->preset.name.empty()) continue;
            in.controllerName = c->preset.name;
            break;
        }
    }
    in.shiftHeld = midi.shiftHeld;
    return in;
}

void App::drawStatusBar(const ImVec2& p0, const ImVec2& p1) {
    ui::drawStatusBar(ImGui::GetWindowDrawList(), p0, p1, statusBarInput());
}

}  // namespace zol
