// File-system questions the library asks about tracks, lists and folders (size and time of a
// file, whether a folder exists, opening a file for raw reading, listing a folder), all on wide
// paths. Only the C++ standard library is used; any thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/paths.h"
#include "app/text.h"

namespace zol {

// Size in bytes and last-write time as a FILETIME count (100 ns units since 1601-01-01 UTC).
// False when the path cannot be queried or is a folder.
bool fileSizeAndTime(const std::wstring& path, int64_t& size, int64_t& mtime);

bool isExistingFolder(const std::wstring& path);
// The id of the file system (device) that holds `path`; false when it cannot be asked.
bool folderDevice(const std::wstring& path, uint64_t& device);
bool isExistingFile(const std::wstring& path); // a regular file, links followed
// Whether this process may list a folder and look at the files in it now (read and search
// permission); false for a folder that is not there.
bool folderReadable(const std::wstring& path);

// Opens a regular file for reading without text translation; null on failure and for folders,
// named pipes and devices (which could block the reader). The caller closes it.
FILE* openForReading(const std::wstring& path);

// The path with every symbolic link, ".", ".." and repeated separator resolved; empty when it
// cannot be resolved (it is not there).
std::wstring realPathOf(const std::wstring& path);

struct DirEntry {
    std::wstring path;
    std::wstring name;
    bool isFolder = false;    // links followed
    bool isFile = false;      // regular file, links followed
    bool isSymlink = false;   // the entry itself is a symbolic link
};

// Entries of a folder in the order the file system lists them; empty when it cannot be read.
std::vector<DirEntry> listFolder(const std::wstring& folder);

// Deletes a file; false when it could not be deleted.
bool removeFile(const std::wstring& path);

// Current time, Unix seconds.
int64_t unixNow();

} // namespace zol
