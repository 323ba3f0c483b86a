// Whole-file reads and crash-safe whole-file writes. Paths are the program's wide paths and are
// converted to UTF-8 only here, at the system call. Any thread may call these; callers make sure
// two threads never write the same file at once.
#pragma once

#include "platform/regular_file.h"

#include <string>

namespace zol::platform {

// The limit of a read that names none: a file the program only compares or copies.
constexpr size_t kDefaultReadLimit = size_t(64) << 20;

// Reads the whole file; false when it cannot be opened or read, is not a regular file (a named
// pipe, a device, a socket or a folder is refused without waiting on it) or holds more than
// `limit` bytes. The reason goes to `why` when given. Each file the program reads passes the
// limit that fits what it can hold.
bool readWholeFile(const std::wstring& path, std::string& bytes, OpenResult* why = nullptr,
                   size_t limit = kDefaultReadLimit);

// Stops every later writeFileAtomically of `path` in this process (a file the program declined
// to read is never written over). Any thread.
void keepUnwritten(const std::wstring& path);
bool isKeptUnwritten(const std::wstring& path);

// Keeps a copy of `path` as path + `suffix` (a second name for the same file when the file system
// allows, else a copy through ".tmp"), without reading it into memory. False when `path` is not a
// regular file or the copy fails.
bool keepCopyBeside(const std::wstring& path, const std::wstring& suffix);

// Writes `bytes` to path + ".tmp", flushes it to disk and renames it over `path` in one step,
// so a crash leaves either the old file or the new one. False (target untouched) on any failure,
// and when `path` is something other than a regular file (a named pipe, a device, a folder, or a
// link to one: a way users keep a program from saving) or was given to keepUnwritten.
bool writeFileAtomically(const std::wstring& path, const std::string& bytes);

bool fileExists(const std::wstring& path);
bool isDirectory(const std::wstring& path);
// A regular file (links followed), asked without opening it.
bool isRegularFile(const std::wstring& path);

// Renames a file (same file system); false on failure.
bool renameFile(const std::wstring& from, const std::wstring& to);

} // namespace zol::platform
