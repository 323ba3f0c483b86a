// Starting desktop programs without a shell: finding a program on PATH, starting it detached
// from an argument vector, and opening or revealing an existing file with the desktop's
// associated program through xdg-open. No argument ever passes through a shell, so quotes, ';'
// or "$(...)" in a path are just characters of that path. UI thread (any thread may call
// findExecutable and spawnDetached).
#pragma once

#include <string>
#include <vector>

namespace zol::platform {

// Absolute path of an executable named `name` in the folders of $PATH; empty when none.
std::string findExecutable(const std::string& name);

// Starts program (an absolute path) with args (argv[1..]) and the current environment, standard
// input and output on /dev/null, in its own process group; a detached thread reaps it.
// False when it could not be started.
bool spawnDetached(const std::string& program, const std::vector<std::string>& args);

// The path made absolute against the current folder, so a name beginning with '-' can never be
// read as an option of the program it is given to.
std::string absoluteUtf8(const std::wstring& path);

}  // namespace zol::platform

namespace zol {

// Opens a file or folder with its associated program (xdg-open). A path that does not exist,
// or a desktop without xdg-open, has no effect; nothing is reported.
void shellOpen(const std::wstring& path);

// Shows the folder that holds the file (for a folder: its parent) in the file manager.
void revealInExplorer(const std::wstring& path);

}  // namespace zol
