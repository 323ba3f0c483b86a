// The recording window: the next recording's settings (locked while one runs), the free space
// of the recordings folder's disk, and starting, watching and stopping the recording.
#include "ui/decks/recording_dialog.h"

#include "app/app.h"
#include "app/text.h"
#include "decks/mix_recording.h"
#include "platform/shell_open.h"
#include "platform/utf8.h"
#include "ui/widgets/color.h"
#include "ui/windows/dialogs.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/view_preamble.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <imgui.h>
#include <system_error>

namespace zol::ui {

double recordingMegabytes(uint64_t frames, int32_t format) {
    const double bytesPerSample = format == 0 ? 2.0 : 4.0;
    return double(frames) * 2.0 * bytesPerSample / 1000000.0;
}

std::string recordingStateLine(uint64_t frames, uint32_t sampleRate, int32_t format) {
    const double seconds = sampleRate > 0 ? double(frames) / double(sampleRate) : 0.0;
    char buf[96];
    std::snprintf(buf, sizeof buf, "REC %s · aproximadamente %.1f MB", formatTime(seconds, true).c_str(),
                  recordingMegabytes(frames, format));
    return buf;
}

std::optional<uint64_t> freeSpaceBytes(const std::wstring& folder) {
    if (folder.empty()) return std::nullopt;
    std::error_code ec;
    const std::filesystem::path p(wideToUtf8(folder));
    // The space of a parent is not the folder's: a folder that does not exist gives no line.
    if (!std::filesystem::is_directory(p, ec) || ec) return std::nullopt;
    const std::filesystem::space_info info = std::filesystem::space(p, ec);
    if (ec || info.available == static_cast<std::uintmax_t>(-1)) return std::nullopt;
    return uint64_t(info.available);
}

std::string freeSpaceLine(uint64_t bytes) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "Espacio disponible: %.1f GB", double(bytes) / 1000000000.0);
    return buf;
}

}  // namespace zol::ui

namespace zol {

namespace {

constexpr const char* kFormatNames[] = {"WAV 16 bits", "WAV 32 bits flotantes"};

}  // namespace

void App::drawRecordingDialog() {
    const float u = ui::unit();
    const ui::Palette& pal = ui::palette;

    // 1.
    ImGui::SetNextWindowSize(ImVec2(ui::kRecDialogWidthUnits * u, 0.0f), ImGuiCond_Appearing);
    if (!ImGui::Begin(ui::kRecDialogTitle, &showRecordingDialog, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::End();
        return;
    }
    // Wrapped texts keep the window at its opening width.
    ImGui::PushTextWrapPos(ui::kRecDialogWidthUnits * u - ImGui::GetStyle().WindowPadding.x);
    const bool recording = recorder.running();
    const std::wstring folder = recordingsFolder();

    // 2.
    ImGui::TextWrapped("Destino: %s", platform::displayUtf8(folder).c_str());

    // 3.
    ImGui::BeginDisabled(recording);
    if (ImGui::Button("Elegir carpeta…")) {
        const std::wstring chosen = pickFolder();
        if (!chosen.empty()) {
            settings.recFolder = wideToUtf8(chosen);
            settings.save();
        }
    }
    ImGui::SameLine();
    if (ImGui::Button("Carpeta de Música")) {
        settings.recFolder.clear();
        settings.save();
    }
    char name[256];
    std::snprintf(name, sizeof name, "%s", settings.recName.c_str());
    if (ImGui::InputText("Nombre de sesión", name, sizeof name)) settings.recName = name;
    int format = settings.recFormat == 0 ? 0 : 1;
    if (ImGui::Combo("Formato", &format, kFormatNames, 2)) settings.recFormat = format;
    ImGui::Checkbox("Guardar listado de temas y tiempos (.txt)", &settings.recTracklist);
    ImGui::TextWrapped(
        "Se añade la fecha y hora al nombre. El listado registra reproducciones de los decks, incluso si su fader está "
        "cerrado.");
    ImGui::EndDisabled();

    // 4.
    if (const std::optional<uint64_t> free = ui::freeSpaceBytes(folder))
        ImGui::TextUnformatted(ui::freeSpaceLine(*free).c_str());

    if (!recording) {
        // 5.
        if (ImGui::Button("Iniciar grabación")) {
            settings.save();
            startRecording();
        }
    } else {
        // 6.
        ImGui::Separator();
        const uint64_t frames = uint64_t(std::max<int64_t>(0, recorder.framesWritten()));
        ImGui::TextUnformatted(ui::recordingStateLine(frames, recordingRate, recordingFormat).c_str());
        ImGui::TextWrapped("Archivo: %s", platform::displayUtf8(recorder.path()).c_str());
        if (engine.recordDropped.load(std::memory_order_relaxed) > 0)
            ImGui::TextColored(ui::toVec4(pal.danger), "%s", ui::kRecDropWarning);
        if (recorder.writeError()) ImGui::TextColored(ui::toVec4(pal.danger), "%s", kRecWriteErrorText);
        if (ImGui::Button("Detener y guardar")) {
            settings.save();
            stopRecording();
        }
    }
    // 7.
    ImGui::SameLine();
    if (ImGui::Button("Abrir carpeta")) shellOpen(recordingsFolder());
    ImGui::PopTextWrapPos();
    ImGui::End();
}

}  // namespace zol
