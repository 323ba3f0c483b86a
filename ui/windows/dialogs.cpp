#include "ui/windows/dialogs.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include <imgui.h>

#include "app/text.h"
#include "platform/portal_dialogs.h"
#include "platform/shell_open.h"
#include "ui/windows/file_picker.h"

namespace zol::ui {

namespace {

DialogHook& hookSlot() {
    static DialogHook hook;
    return hook;
}

ModalFrameRunner& runnerSlot() {
    static ModalFrameRunner runner;
    return runner;
}

DialogProblemReporter& reporterSlot() {
    static DialogProblemReporter reporter;
    return reporter;
}

bool desktopDialogs = true;

std::string unavailableText(const DialogRequest& request) {
    switch (request.kind) {
    case DialogKind::Question: return "No se pudo mostrar la pregunta: se toma como \"No\".";
    case DialogKind::Save: return "No se pudo mostrar el di\xC3\xA1logo de guardar: no se guard\xC3\xB3 nada.";
    case DialogKind::Open: break;
    }
    return request.pickFolders ? "No se pudo mostrar el selector de carpetas: no se eligi\xC3\xB3 ninguna."
                               : "No se pudo mostrar el selector de archivos: no se eligi\xC3\xB3 ninguno.";
}

// ZOL_DIALOG_ANSWER: empty = cancel; for questions "si"/"sí"/"yes"/"1" = yes; for files one path
// per line. With ZOL_DIALOG_LOG, each question's text is appended to that file, so a test can
// read what was asked.
bool answerFromEnvironment(const DialogRequest& request, DialogAnswer* answer) {
    const char* value = std::getenv("ZOL_DIALOG_ANSWER");
    if (value == nullptr) return false;
    if (const char* log = std::getenv("ZOL_DIALOG_LOG"); log != nullptr && *log != '\0') {
        if (FILE* f = std::fopen(log, "ab")) {
            const std::string text = wideToUtf8(request.text);
            std::fprintf(f, "%s\n---\n", text.c_str());
            std::fclose(f);
        }
    }
    const std::string text = value;
    *answer = DialogAnswer{};
    if (request.kind == DialogKind::Question) {
        answer->accepted = text == "si" || text == "s\xC3\xAD" || text == "yes" || text == "1";
        return true;
    }
    std::string line;
    for (char ch : text + "\n") {
        if (ch == '\n') {
            if (!line.empty()) answer->paths.push_back(utf8ToWide(line));
            line.clear();
        } else {
            line += ch;
        }
    }
    if (!request.multiSelect && answer->paths.size() > 1) answer->paths.resize(1);
    answer->accepted = !answer->paths.empty();
    return true;
}

// Which desktop dialogs this run may use: looked at once, off the UI thread, on first use; one
// that turns out not to answer is left out for the rest of the run.
struct DesktopChoice {
    std::once_flag probed;
    std::atomic<bool> portal{false};
    std::atomic<bool> zenity{false};
    std::atomic<bool> kdialog{false};
};

DesktopChoice& desktopChoice() {
    static DesktopChoice choice;
    return choice;
}

const char* requestTitle(const DialogRequest& r) {
    if (r.kind == DialogKind::Save) return "Guardar como";
    return r.pickFolders ? "Elegir carpeta" : "Abrir";
}

FileFilter firstFilter(const DialogRequest& r) { return r.filters.empty() ? FileFilter{} : r.filters.front(); }

// Worker thread: the desktop's answer, or Unavailable when none of its dialogs answered.
// A way that failed on its own says why in the log before the next one is tried.
void logFailedWay(const platform::DialogResult& result) {
    if (!result.problem.empty())
        std::fprintf(stderr, "di\xC3\xA1logo del escritorio: %s; se prueba el siguiente.\n", result.problem.c_str());
}

platform::DialogResult desktopResult(const DialogRequest& r) {
    DesktopChoice& d = desktopChoice();
    std::call_once(d.probed, [&d] {
        d.portal = platform::portalFileChooserPresent();
        d.zenity = !platform::findExecutable("zenity").empty();
        d.kdialog = !platform::findExecutable("kdialog").empty();
    });
    platform::DialogResult result;
    if (d.portal && r.kind != DialogKind::Question) {
        result = r.kind == DialogKind::Save
                     ? platform::portalSave(requestTitle(r), r.suggestedName, firstFilter(r), r.defaultExtension)
                     : platform::portalOpen(requestTitle(r), r.pickFolders, r.multiSelect, r.filters);
        if (result.outcome != platform::DialogOutcome::Unavailable) return result;
        d.portal = false;
    }
    if (d.zenity) {
        switch (r.kind) {
        case DialogKind::Open: result = platform::zenityOpen(r.pickFolders, r.multiSelect, r.filters); break;
        case DialogKind::Save:
            result = platform::zenitySave(r.suggestedName, firstFilter(r), r.defaultExtension);
            break;
        case DialogKind::Question: result = platform::zenityQuestion(r.text, r.title); break;
        }
        if (result.outcome != platform::DialogOutcome::Unavailable) return result;
        logFailedWay(result);
        d.zenity = false;
    }
    if (d.kdialog) {
        switch (r.kind) {
        case DialogKind::Open: result = platform::kdialogOpen(r.pickFolders, r.multiSelect, r.filters); break;
        case DialogKind::Save:
            result = platform::kdialogSave(r.suggestedName, firstFilter(r), r.defaultExtension);
            break;
        case DialogKind::Question: result = platform::kdialogQuestion(r.text, r.title); break;
        }
        if (result.outcome != platform::DialogOutcome::Unavailable) return result;
        logFailedWay(result);
        d.kdialog = false;
    }
    return result;
}

// While the desktop's dialog is open the window goes on drawing, with a note on it and a way to
// give up on it (its button or Escape); true when the user gave up.
bool drawWaitingNote() {
    bool cancel = ImGui::IsKeyPressed(ImGuiKey_Escape, false);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowBgAlpha(0.9f);
    if (ImGui::Begin("##zol_desktop_dialog", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav)) {
        ImGui::TextUnformatted("Esperando al di\xC3\xA1logo del escritorio\xE2\x80\xA6");
        if (ImGui::Button("Cancelar")) cancel = true;
    }
    ImGui::End();
    return cancel;
}

// One desktop dialog on a thread of its own, shared with the UI thread, which may abandon it.
struct DesktopRun {
    platform::DialogCancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    platform::DialogResult result;
    bool isDone() {
        std::lock_guard<std::mutex> hold(lock);
        return done;
    }
};

// How long an abandoned dialog's thread is given to end its program or request before the
// thread is left to finish on its own.
constexpr auto kAbandonWait = std::chrono::seconds(3);

bool answerFromDesktop(const DialogRequest& request, DialogAnswer* answer) {
    if (!desktopDialogs) return false;
    auto run = std::make_shared<DesktopRun>();
    std::thread([run, request] {
        platform::setThreadDialogCancel(run->cancel);
        platform::DialogResult r = desktopResult(request);
        std::lock_guard<std::mutex> hold(run->lock);
        run->result = std::move(r);
        run->done = true;
        run->finished.notify_all();
    }).detach();
    ModalFrameRunner& runner = runnerSlot();
    bool framesRan = false;
    if (runner) {
        // The frames end when the dialog answers, the user gives up on it, the window is closed
        // or the program is told to end: in the last three the dialog is abandoned.
        framesRan = runner([&run] {
            if (drawWaitingNote()) return false;
            return !run->isDone();
        });
    }
    std::unique_lock<std::mutex> hold(run->lock);
    if (framesRan && !run->done) {
        run->cancel->store(true);
        run->finished.wait_for(hold, kAbandonWait, [&run] { return run->done; });
        // An answer that comes after the dialog was abandoned is not taken.
        *answer = DialogAnswer{};
        return true;
    }
    // Without frames of the window there is nothing to give up from: the answer is waited for.
    run->finished.wait(hold, [&run] { return run->done; });
    const platform::DialogResult r = run->result;
    if (r.outcome == platform::DialogOutcome::Unavailable) return false;
    answer->accepted = r.outcome == platform::DialogOutcome::Chosen;
    answer->paths = answer->accepted ? r.paths : std::vector<std::wstring>{};
    return true;
}

bool answerInApp(const DialogRequest& request, DialogAnswer* answer) {
    ModalFrameRunner& runner = runnerSlot();
    if (!runner) return false;
    FilePicker picker;
    openFilePicker(picker, request);
    if (!runner([&picker] { return !drawFilePicker(picker); })) return false;
    *answer = DialogAnswer{};
    if (picker.finished && picker.accepted) {
        answer->accepted = true;
        answer->paths = picker.result;
    }
    return true;
}

}  // namespace

void setDialogHook(DialogHook hook) { hookSlot() = std::move(hook); }

void setModalFrameRunner(ModalFrameRunner runner) { runnerSlot() = std::move(runner); }

void setDialogProblemReporter(DialogProblemReporter reporter) { reporterSlot() = std::move(reporter); }

void setDesktopDialogsEnabled(bool enabled) { desktopDialogs = enabled; }

DialogAnswer runDialog(const DialogRequest& request) {
    DialogAnswer answer;
    if (hookSlot()) {
        answer = hookSlot()(request);
    } else if (!answerFromEnvironment(request, &answer) && !answerFromDesktop(request, &answer) &&
               !answerInApp(request, &answer)) {
        answer = DialogAnswer{};
        if (reporterSlot()) reporterSlot()(unavailableText(request));
    }
    if (!answer.accepted) answer.paths.clear();
    return answer;
}

}  // namespace zol::ui

namespace zol {

namespace {

std::wstring firstOf(const std::vector<std::wstring>& paths) {
    return paths.empty() ? std::wstring() : paths.front();
}

}  // namespace

std::wstring saveFileDialog(const std::wstring& suggestedName, const std::wstring& filterName,
                            const std::wstring& filterPatterns, const std::wstring& defaultExtension) {
    ui::DialogRequest request;
    request.kind = ui::DialogKind::Save;
    request.filters = {FileFilter{filterName, filterPatterns}};
    request.suggestedName = suggestedName;
    request.defaultExtension = defaultExtension;
    return firstOf(ui::runDialog(request).paths);
}

std::vector<std::wstring> openFileDialog(bool pickFolders, bool multiSelect, const FileFilter* filters,
                                         unsigned filterCount) {
    ui::DialogRequest request;
    request.kind = ui::DialogKind::Open;
    request.pickFolders = pickFolders;
    request.multiSelect = multiSelect;
    if (filters != nullptr) request.filters.assign(filters, filters + filterCount);
    return ui::runDialog(request).paths;
}

std::vector<std::wstring> pickAudioFiles(bool multiSelect) {
    const FileFilter filters[] = {
        {L"Audio (MP3, WAV, FLAC, OGG)", L"*.mp3;*.wav;*.flac;*.ogg"},
        {L"Todos los archivos", L"*.*"},
    };
    return openFileDialog(false, multiSelect, filters, 2);
}

std::wstring pickImage() {
    const FileFilter filter{L"Im\u00e1genes (JPEG, PNG, WebP)", L"*.jpg;*.jpeg;*.png;*.webp;*.bmp"};
    return firstOf(openFileDialog(false, false, &filter, 1));
}

std::wstring pickFolder() { return firstOf(openFileDialog(true, false, nullptr, 0)); }

std::wstring pickFile(const std::wstring& filterName, const std::wstring& filterPatterns) {
    const FileFilter filter{filterName, filterPatterns};
    return firstOf(openFileDialog(false, false, &filter, 1));
}

std::wstring pickM3u() {
    const FileFilter filter{L"Listas M3U", L"*.m3u;*.m3u8"};
    return firstOf(openFileDialog(false, false, &filter, 1));
}

bool askYesNo(const std::wstring& text, const std::wstring& title) {
    ui::DialogRequest request;
    request.kind = ui::DialogKind::Question;
    request.text = text;
    request.title = title;
    return ui::runDialog(request).accepted;
}

}  // namespace zol
