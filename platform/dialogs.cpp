/*
 * Builds command lines for zenity and kdialog, runs one as a child process and turns its exit
 * status and printed lines into a DialogResult. The open, save and question calls go through
 * runDialogProgram, which finds the program and hands it to runAndCapture; openAnswer or
 * saveAnswer then tidies the paths. Text goes out as UTF-8 and paths come back as wide strings.
 * The state they share is a cancel flag per thread: it must be set on the thread that makes the
 * call, and runAndCapture polls it both while reading and while waiting for the exit.
 */
#include "platform/dialogs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/shell_open.h"
#include "platform/utf8.h"

extern char** environ;

namespace zol::platform {

namespace {

// Stays set until it is replaced, so a flag left at true also abandons the next dialog this thread
// runs.
thread_local DialogCancelFlag threadCancel;

// zenity's filter syntax: "Name | *.mp3 *.wav". Windows' "*.*" means every file.
std::string zenityFilter(const FileFilter& f) {
    std::string patterns;
    std::string item;
    // The added ';' closes the last pattern, so nothing is left over after the loop: "*.mp3;
    // *.wav" gives "*.mp3 *.wav".
    const std::string all = utf32ToUtf8(f.patterns) + ";";
    for (char ch : all) {
        if (ch != ';') {
            item += ch;
            continue;
        }
        while (!item.empty() && item.front() == ' ') item.erase(item.begin());
        while (!item.empty() && item.back() == ' ') item.pop_back();
        if (item == "*.*") item = "*";
        if (!item.empty()) patterns += (patterns.empty() ? "" : " ") + item;
        item.clear();
    }
    // A list that is empty or holds just blanks and semicolons shows every file instead of giving
    // a filter without patterns.
    if (patterns.empty()) patterns = "*";
    std::string name = utf32ToUtf8(f.name);
    // '|' separates name and patterns in zenity's syntax.
    for (char& ch : name) {
        if (ch == '|') ch = '/';
    }
    return "--file-filter=" + name + " | " + patterns;
}

// The added newline ends the last line and blank lines are dropped, so "/a\n/b" and "/a\n/b\n"
// both give two paths.
std::vector<std::wstring> splitLines(const std::string& out) {
    std::vector<std::wstring> lines;
    std::string line;
    for (char ch : out + "\n") {
        if (ch == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) lines.push_back(pathFromNative(line));
            line.clear();
        } else {
            line += ch;
        }
    }
    return lines;
}

// kdialog's filter syntax: "*.mp3 *.wav|Name", one filter a line.
std::string kdialogFilters(const std::vector<FileFilter>& filters) {
    std::string all;
    for (const FileFilter& f : filters) {
        std::string line = zenityFilter(f);
        // The first " | " is the separator, because zenityFilter has already replaced every bar in
        // the name. Swapping the halves turns "--file-filter=Audio | *.mp3" into "*.mp3|Audio".
        const std::size_t bar = line.find(" | ");
        std::string name = line.substr(std::string("--file-filter=").size(), bar - std::string("--file-filter=").size());
        if (!all.empty()) all += "\n";
        all += line.substr(bar + 3) + "|" + name;
    }
    return all;
}

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    // The result is never empty, which kdialogSaveArguments relies on when it looks at the last
    // character.
    return home != nullptr && *home != 0 ? home : "/";
}

// The result starts as Unavailable, and the early returns for no display and no program leave it
// so with an empty problem. A problem text is set when the program was found but failed.
DialogResult runDialogProgram(const char* name, const std::vector<std::string>& args) {
    DialogResult result;
    // Without a display the program exits as if cancelled: the in-app picker must take over.
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((x11 == nullptr || *x11 == 0) && (wayland == nullptr || *wayland == 0)) return result;
    const std::string program = findExecutable(name);
    if (program.empty()) return result;
    std::string out, errors;
    const int status = runAndCapture(program, args, &out, &errors);
    // Must come before the general status test: -2 would otherwise count as a failure, and the
    // caller could open another dialog after the user's was abandoned.
    if (status == kAbandonedStatus) {
        result.outcome = DialogOutcome::Cancelled;
        return result;
    }
    // 0 chosen, 1 cancelled unless its error output says it failed; anything else (could not
    // start, crashed, an error code of its own) lets the caller fall back.
    if (status != 0 && (status != 1 || dialogErrorOutputIsFailure(errors))) {
        std::string firstLine = errors.substr(0, errors.find('\n'));
        if (firstLine.size() > 300) firstLine.resize(300);
        // The literal is split before "digo" because a hex escape takes in every hex digit that
        // follows, and 'd' is one.
        result.problem = std::string(name) + " termin\xC3\xB3 con el c\xC3\xB3" "digo " + std::to_string(status) +
                         (firstLine.empty() ? std::string() : ": " + firstLine);
        return result;
    }
    // Just 0 and a status 1 without real errors get this far, so Cancelled stands unless the
    // status is 0.
    result.outcome = DialogOutcome::Cancelled;
    if (status == 0) {
        result.outcome = DialogOutcome::Chosen;
        result.paths = splitLines(out);
    }
    return result;
}

DialogResult runZenity(const std::vector<std::string>& args) { return runDialogProgram("zenity", args); }

// What a desktop program's open dialog printed, as one path unless many were asked for.
DialogResult openAnswer(DialogResult r, bool multiSelect) {
    // Success without a printed path is no choice; this keeps the rule that an open dialog's
    // Chosen has at least one path.
    if (r.outcome == DialogOutcome::Chosen && r.paths.empty()) r.outcome = DialogOutcome::Cancelled;
    if (!multiSelect && r.paths.size() > 1) r.paths.resize(1);
    return r;
}

// What a desktop program's save dialog printed: one path, with the extension added when missing.
DialogResult saveAnswer(DialogResult r, const std::wstring& defaultExtension) {
    // Cancelled and Unavailable pass through unchanged, with the problem text, so the caller can
    // still fall back.
    if (r.outcome != DialogOutcome::Chosen) return r;
    if (r.paths.empty()) {
        r.outcome = DialogOutcome::Cancelled;
        return r;
    }
    r.paths.resize(1);
    addDefaultExtension(r.paths[0], defaultExtension);
    return r;
}

// Ends an abandoned child and what it started (its own process group): SIGTERM, and SIGKILL
// when it is still there a second later.
void endChild(pid_t pid) {
    ::kill(-pid, SIGTERM);
    // 100 checks with 10 ms sleeps make up the one-second grace period.
    for (int i = 0; i < 100; ++i) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        // Either the child has just been reaped or waitpid has no such child to wait for. In both
        // cases the pid must not be signalled again, since the system may reuse it.
        if (r == pid || (r < 0 && errno != EINTR)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(-pid, SIGKILL);
    int status = 0;
    // SIGKILL cannot be caught or ignored, so a blocking wait will do. It reaps the child, which
    // would otherwise stay as a zombie.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

// Holding a shared pointer keeps the atomic alive while this thread may poll it, even if the
// cancelling side lets go first.
void setThreadDialogCancel(DialogCancelFlag flag) { threadCancel = std::move(flag); }

bool threadDialogCancelled() { return threadCancel && threadCancel->load(); }

// One line that is neither blank nor a known notice decides it. "Gtk-Message: x" is skipped
// because it contains "-Message", while "cannot open display" returns true. Empty output returns
// false, so a silent status 1 is a plain cancel.
bool dialogErrorOutputIsFailure(const std::string& errorOutput) {
    std::string line;
    for (char ch : errorOutput + "\n") {
        if (ch != '\n') {
            line += ch;
            continue;
        }
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        const bool notice = line.empty() || line.find("-Message") != std::string::npos ||
                            line.find("transient parent") != std::string::npos ||
                            line.find("dbind-WARNING") != std::string::npos;
        if (!notice) return true;
        line.clear();
    }
    return false;
}

// Drains the pipes until they close, then waits for the exit. The output strings are written at
// the very end, so a failed start or an abandoned run leaves them untouched.
int runAndCapture(const std::string& program, const std::vector<std::string>& args,
                  std::string* output, std::string* errorOutput) {
    int fds[2];
    // Close-on-exec keeps these ends out of programs that other threads start meanwhile; a write
    // end held open there would delay end of file here. The dup2 actions below give the child
    // copies without that flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
    int errFds[2] = {-1, -1};
    if (errorOutput != nullptr && ::pipe2(errFds, O_CLOEXEC) != 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return -1;
    }
    std::vector<char*> argv;
    // The casts just satisfy the char* signature. The array points into program and args, which
    // outlive the call, and must end with a null pointer.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    if (errorOutput != nullptr) posix_spawn_file_actions_adddup2(&actions, errFds[1], 2);
    else posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The child leads a process group of its own, so that ending an abandoned dialog ends
    // whatever it started too.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group whose id is the child's own pid, which is what lets endChild
    // signal it with kill(-pid).
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    // posix_spawn returns the error number itself, so zero is the one success value.
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The parent must drop its copies of both write ends, or read would never report end of file
    // and the loop below would not finish.
    if (errFds[1] >= 0) ::close(errFds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        if (errFds[0] >= 0) ::close(errFds[0]);
        return -1;
    }
    // Both outputs are read as they come (a full error pipe would stall the child), in steps
    // short enough to notice an abandoned dialog.
    std::string out, errors;
    // poll ignores negative descriptors, which covers an error pipe that was not asked for and,
    // later, a pipe already closed.
    struct pollfd watched[2] = {{fds[0], POLLIN, 0}, {errFds[0], POLLIN, 0}};
    int openPipes = errFds[0] >= 0 ? 2 : 1;
    bool abandoned = false;
    char buffer[4096];
    while (openPipes > 0) {
        if (threadDialogCancelled()) {
            abandoned = true;
            break;
        }
        // The 100 ms timeout bounds how long a cancel goes unnoticed while the dialog is silent.
        const int ready = ::poll(watched, 2, 100);
        if (ready < 0 && errno != EINTR) break;
        for (int i = 0; i < 2 && ready > 0; ++i) {
            // A hang-up without data also leads to a read: it returns what is left in the pipe
            // first and 0 after that.
            if (watched[i].fd < 0 || watched[i].revents == 0) continue;
            const ssize_t n = ::read(watched[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? out : errors).append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(watched[i].fd);
                // With -1 here, poll stops watching this pipe and the clean-up below does not
                // close it a second time.
                watched[i].fd = -1;
                --openPipes;
            }
        }
    }
    // Pipes are still open here when the loop was left by a cancel or a poll error.
    for (struct pollfd& w : watched)
        if (w.fd >= 0) ::close(w.fd);
    if (abandoned) {
        endChild(pid);
        return kAbandonedStatus;
    }
    int status = 0;
    // Closed pipes do not prove that the child has exited. Checking every 20 ms instead of
    // blocking keeps the cancel flag working here too.
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (r < 0 && errno != EINTR) return -1;
        if (threadDialogCancelled()) {
            endChild(pid);
            return kAbandonedStatus;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (output) *output = out;
    if (errorOutput) *errorOutput = errors;
    // The exit code has meaning after a normal exit alone; a child killed by a signal gives -1,
    // which runDialogProgram reports as a problem.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> zenityOpenArguments(bool pickFolders, bool multiSelect,
                                             const std::vector<FileFilter>& filters) {
    // The separator is a real newline in place of zenity's default '|', because splitLines expects
    // one path a line.
    std::vector<std::string> args = {"--file-selection", "--separator=\n"};
    if (pickFolders) args.push_back("--directory");
    if (multiSelect) args.push_back("--multiple");
    if (!pickFolders) {
        for (const FileFilter& f : filters) args.push_back(zenityFilter(f));
    }
    return args;
}

std::vector<std::string> zenitySaveArguments(const std::wstring& suggestedName,
                                             const FileFilter& filter) {
    std::vector<std::string> args = {"--file-selection", "--save", "--confirm-overwrite"};
    // Option and value form a single argument, so spaces in the name need no quoting.
    if (!suggestedName.empty()) args.push_back("--filename=" + utf32ToUtf8(suggestedName));
    args.push_back(zenityFilter(filter));
    return args;
}

std::vector<std::string> zenityQuestionArguments(const std::wstring& text,
                                                 const std::wstring& title) {
    // Without --no-markup, '<' and '&' in the text would be read as markup.
    return {"--question", "--no-markup", "--text=" + utf32ToUtf8(text),
            "--title=" + utf32ToUtf8(title)};
}

std::vector<std::string> kdialogOpenArguments(bool pickFolders, bool multiSelect,
                                              const std::vector<FileFilter>& filters) {
    // Folder picking returns a single folder here: multiSelect and the filters have no effect.
    if (pickFolders) return {"--getexistingdirectory", homeFolder()};
    std::vector<std::string> args = {"--getopenfilename"};
    if (multiSelect) {
        args.push_back("--multiple");
        // Prints one path a line, as splitLines needs.
        args.push_back("--separate-output");
    }
    // The start folder is a positional argument and has to come before the filter.
    args.push_back(homeFolder());
    if (!filters.empty()) args.push_back(kdialogFilters(filters));
    return args;
}

std::vector<std::string> kdialogSaveArguments(const std::wstring& suggestedName, const FileFilter& filter) {
    std::string start = homeFolder();
    // Avoids a double slash: "/home/u" with "a.mp3" gives "/home/u/a.mp3", and "/" gives "/a.mp3".
    if (!suggestedName.empty()) start += (start.back() == '/' ? "" : "/") + utf32ToUtf8(suggestedName);
    return {"--getsavefilename", start, kdialogFilters({filter})};
}

DialogResult kdialogOpen(bool pickFolders, bool multiSelect, const std::vector<FileFilter>& filters) {
    return openAnswer(runDialogProgram("kdialog", kdialogOpenArguments(pickFolders, multiSelect, filters)), multiSelect);
}

DialogResult kdialogSave(const std::wstring& suggestedName, const FileFilter& filter,
                         const std::wstring& defaultExtension) {
    return saveAnswer(runDialogProgram("kdialog", kdialogSaveArguments(suggestedName, filter)), defaultExtension);
}

DialogResult kdialogQuestion(const std::wstring& text, const std::wstring& title) {
    // kdialog exits with 0 for yes and 1 for no, which runDialogProgram already maps to Chosen and
    // Cancelled.
    DialogResult r = runDialogProgram("kdialog", {"--yesno", utf32ToUtf8(text), "--title", utf32ToUtf8(title)});
    r.paths.clear();
    return r;
}

DialogResult zenityOpen(bool pickFolders, bool multiSelect, const std::vector<FileFilter>& filters) {
    return openAnswer(runZenity(zenityOpenArguments(pickFolders, multiSelect, filters)), multiSelect);
}

DialogResult zenitySave(const std::wstring& suggestedName, const FileFilter& filter,
                        const std::wstring& defaultExtension) {
    return saveAnswer(runZenity(zenitySaveArguments(suggestedName, filter)), defaultExtension);
}

void addDefaultExtension(std::wstring& path, const std::wstring& defaultExtension) {
    // Looks at the file name alone, so a dot in a folder does not count: "/my.dir/song" with "mp3"
    // becomes "/my.dir/song.mp3". Any dot in the name itself, even a leading one, leaves the path
    // as it is.
    const std::size_t slash = path.find_last_of(L'/');
    const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    if (!defaultExtension.empty() && name.find(L'.') == std::wstring::npos) path += L"." + defaultExtension;
}

DialogResult zenityQuestion(const std::wstring& text, const std::wstring& title) {
    DialogResult r = runZenity(zenityQuestionArguments(text, title));
    r.paths.clear();
    return r;
}

}  // namespace zol::platform
