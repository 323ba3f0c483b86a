/*
 * Turns a request for files, a folder or a yes/no into one DialogAnswer by trying sources in turn:
 * an installed hook, the ZOL_DIALOG_ANSWER variable, the zenity desktop dialogs, then a picker
 * drawn inside the app. The last three fill the answer and return true, or return false to pass
 * the request on. runDialog strips the paths from a refused answer, so the zol wrappers at the end
 * return paths without checking acceptance. The hook, the frame runner and the desktop switch are
 * process-wide state and must be set before the dialog that relies on them.
 */
#include "ui/dialogs.h"

#include <cstdlib>
#include <utility>

#include "app/text.h"
#include "ui/file_picker.h"

namespace zol::ui {

namespace {

// A function-local static is built on first use, so a setter called during static initialization
// elsewhere still finds a constructed object. The runner slot works the same way.
DialogHook& hookSlot() {
    static DialogHook hook;
    return hook;
}

ModalFrameRunner& runnerSlot() {
    static ModalFrameRunner runner;
    return runner;
}

bool desktopDialogs = true;

// ZOL_DIALOG_ANSWER: empty = cancel; for questions "si"/"sí"/"yes"/"1" = yes; for files one path
// per line.
bool answerFromEnvironment(const DialogRequest& request, DialogAnswer* answer) {
    const char* value = std::getenv("ZOL_DIALOG_ANSWER");
    // A variable that is set but empty still counts as an answer and cancels the dialog; an unset
    // one passes the request on.
    if (value == nullptr) return false;
    const std::string text = value;
    *answer = DialogAnswer{};
    if (request.kind == DialogKind::Question) {
        answer->accepted = text == "si" || text == "s\xC3\xAD" || text == "yes" || text == "1";
        return true;
    }
    std::string line;
    // The added newline sends the last line through the same branch as the others. Blank lines are
    // skipped, so "a", an empty line and "b" give two paths.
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

bool answerFromDesktop(const DialogRequest& request, DialogAnswer* answer) {
    if (!desktopDialogs) return false;
    platform::DialogResult r;
    switch (request.kind) {
    case DialogKind::Open:
        r = platform::zenityOpen(request.pickFolders, request.multiSelect, request.filters);
        break;
    case DialogKind::Save:
        r = platform::zenitySave(request.suggestedName,
                                 request.filters.empty() ? FileFilter{} : request.filters.front(),
                                 request.defaultExtension);
        break;
    case DialogKind::Question:
        r = platform::zenityQuestion(request.text, request.title);
        break;
    }
    // Cancelling the desktop dialog returns true with accepted false, so the in-app picker does
    // not ask a second time. Unavailable is the outcome that falls through.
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
    // The lambda holds the local picker by reference, so the runner must not keep it after
    // returning. If the runner comes back before the picker has finished, the answer stays a
    // cancel.
    runner([&picker] { return !drawFilePicker(picker); });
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

void setDesktopDialogsEnabled(bool enabled) { desktopDialogs = enabled; }

DialogAnswer runDialog(const DialogRequest& request) {
    DialogAnswer answer;
    // An installed hook replaces the whole chain, so even its refusal is final. Without one,
    // short-circuit evaluation stops at the first source that returns true.
    if (hookSlot()) {
        answer = hookSlot()(request);
    } else if (!answerFromEnvironment(request, &answer) && !answerFromDesktop(request, &answer) &&
               !answerInApp(request, &answer)) {
        answer = DialogAnswer{};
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
    // Null filters leave the list empty, whatever filterCount says.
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

// False covers a no, a cancel and the case where no source could ask; the caller cannot tell them
// apart.
bool askYesNo(const std::wstring& text, const std::wstring& title) {
    ui::DialogRequest request;
    request.kind = ui::DialogKind::Question;
    request.text = text;
    request.title = title;
    return ui::runDialog(request).accepted;
}

}  // namespace zol
