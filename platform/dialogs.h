// The desktop's own file and question dialogs through zenity or kdialog, started from an argument
// vector (never a shell string) and waited for: the call blocks until the user answers, so the
// caller runs it off the UI thread. Each call says whether the program was there and answered at
// all, so the caller can fall back to the next one and to the in-app picker.
// Any thread.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace zol::platform {

// One file-type filter: display name and patterns separated by ';' ("*.mp3;*.wav").
struct FileFilter {
    std::wstring name;
    std::wstring patterns;
};

enum class DialogOutcome { Unavailable, Cancelled, Chosen };

struct DialogResult {
    DialogOutcome outcome = DialogOutcome::Unavailable;
    std::vector<std::wstring> paths;  // Chosen: at least one path
    // Unavailable because the dialog program failed on its own (its exit code, its error
    // output), for the log; empty when it was simply not there.
    std::string problem;
};

// The dialog the calling thread runs can be abandoned from any thread through this flag: a
// dialog program is ended, a portal request closed, and the call reports Cancelled. Set on the
// thread that runs the dialog, before it starts; null = the dialog cannot be abandoned.
using DialogCancelFlag = std::shared_ptr<std::atomic<bool>>;
void setThreadDialogCancel(DialogCancelFlag flag);
// Whether the calling thread's dialog was abandoned.
bool threadDialogCancelled();

// Whether a dialog program that exited with status 1 failed rather than was cancelled: its
// error output says more than the toolkit's usual notices ("Gtk-Message: ...", a dialog
// "mapped without a transient parent", the accessibility bus's warnings).
bool dialogErrorOutputIsFailure(const std::string& errorOutput);

// The argument vectors (after the program name), built without any quoting: exposed for tests.
std::vector<std::string> zenityOpenArguments(bool pickFolders, bool multiSelect,
                                             const std::vector<FileFilter>& filters);
std::vector<std::string> zenitySaveArguments(const std::wstring& suggestedName,
                                             const FileFilter& filter);
std::vector<std::string> zenityQuestionArguments(const std::wstring& text,
                                                 const std::wstring& title);

DialogResult zenityOpen(bool pickFolders, bool multiSelect, const std::vector<FileFilter>& filters);
// The default extension (without dot) is added when the chosen name has none.
DialogResult zenitySave(const std::wstring& suggestedName, const FileFilter& filter,
                        const std::wstring& defaultExtension);
// A saved name without an extension gets the default one (without dot; none when empty).
void addDefaultExtension(std::wstring& path, const std::wstring& defaultExtension);

// Chosen with no paths means yes; Cancelled means no.
DialogResult zenityQuestion(const std::wstring& text, const std::wstring& title);

// The same through KDE's kdialog, the next choice when zenity is not there.
std::vector<std::string> kdialogOpenArguments(bool pickFolders, bool multiSelect,
                                              const std::vector<FileFilter>& filters);
std::vector<std::string> kdialogSaveArguments(const std::wstring& suggestedName, const FileFilter& filter);
DialogResult kdialogOpen(bool pickFolders, bool multiSelect, const std::vector<FileFilter>& filters);
DialogResult kdialogSave(const std::wstring& suggestedName, const FileFilter& filter,
                         const std::wstring& defaultExtension);
DialogResult kdialogQuestion(const std::wstring& text, const std::wstring& title);

// Runs program with args, standard input on /dev/null, and returns its exit status (-1 when it
// could not be started or did not exit normally), its standard output and, when errorOutput is
// given, its error output (else it goes to /dev/null). When the calling thread's dialog is
// abandoned (threadDialogCancelled) the program is ended (SIGTERM, then SIGKILL a second later)
// and kAbandonedStatus comes back.
constexpr int kAbandonedStatus = -2;
int runAndCapture(const std::string& program, const std::vector<std::string>& args,
                  std::string* output, std::string* errorOutput = nullptr);

}  // namespace zol::platform
