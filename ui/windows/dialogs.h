// Open and save dialogs with the program's fixed filters, and the yes/no question. They hold
// the caller like a system dialog until the user answers, while the window goes on drawing
// through the modal frame runner. Order of answers: the test hook when one is set; the
// ZOL_DIALOG_ANSWER variable when set (automation); the desktop's dialog (the portal, zenity,
// kdialog; one that fails on its own is logged and the next is tried), which runs on a thread of
// its own and is abandoned on Escape, its "Cancelar", the window's close or SIGTERM; else the
// in-app picker drawn through the modal frame runner the shell installs. With none of them
// available the dialog counts as cancelled and the problem reporter says so. A cancelled
// dialog gives an empty result.
// UI thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/dialogs.h"

namespace zol {

using FileFilter = platform::FileFilter;

std::wstring saveFileDialog(const std::wstring& suggestedName, const std::wstring& filterName,
                            const std::wstring& filterPatterns, const std::wstring& defaultExtension);
std::vector<std::wstring> openFileDialog(bool pickFolders, bool multiSelect, const FileFilter* filters,
                                         unsigned filterCount);

std::vector<std::wstring> pickAudioFiles(bool multiSelect);
std::wstring pickImage();
std::wstring pickFolder();
std::wstring pickFile(const std::wstring& filterName, const std::wstring& filterPatterns);
std::wstring pickM3u();

bool askYesNo(const std::wstring& text, const std::wstring& title);

}  // namespace zol

namespace zol::ui {

enum class DialogKind { Open, Save, Question };

struct DialogRequest {
    DialogKind kind = DialogKind::Open;
    bool pickFolders = false;
    bool multiSelect = false;
    std::vector<FileFilter> filters;
    std::wstring suggestedName;     // Save
    std::wstring defaultExtension;  // Save, without dot
    std::wstring text;              // Question
    std::wstring title;             // Question
};

struct DialogAnswer {
    bool accepted = false;            // false: cancelled / "No"
    std::vector<std::wstring> paths;  // Open and Save
};

// Tests answer dialogs with a hook; an empty function removes it.
using DialogHook = std::function<DialogAnswer(const DialogRequest&)>;
void setDialogHook(DialogHook hook);

// Runs a modal frame loop for the in-app picker: it calls `frame` once per frame between
// Dear ImGui's NewFrame and Render until `frame` returns false (or the program must quit). It
// returns false when it could show no frame at all (no window, or a dialog already open).
using ModalFrameRunner = std::function<bool(const std::function<bool()>& frame)>;
void setModalFrameRunner(ModalFrameRunner runner);

// Where a dialog that could not be shown is reported (the shell's status line); the text is
// Spanish UTF-8. An empty function removes it.
using DialogProblemReporter = std::function<void(const std::string& text)>;
void setDialogProblemReporter(DialogProblemReporter reporter);

// Whether the desktop's zenity dialogs may be used (on by default).
void setDesktopDialogsEnabled(bool enabled);

// Answers one request through the order described at the top of this file.
DialogAnswer runDialog(const DialogRequest& request);

}  // namespace zol::ui
