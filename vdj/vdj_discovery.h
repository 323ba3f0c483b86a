// Where VirtualDJ keeps its "database.xml" on this machine: the candidate folders (the
// ZOL_VDJ_DIR setting, the documents and data folders, the root of every local or removable
// mount), the search that keeps those holding a database, and the path key by which the whole
// import decides that two paths name the same file. Stateless: any thread may call these, also
// several at once.
#pragma once

#include <string>
#include <vector>

#include "platform/drives.h"

namespace zol {

struct VdjDatabase {
    std::wstring xmlPath;  // the candidate folder + "/database.xml", exactly as assembled
    std::wstring folder;   // the candidate folder as it was listed
};

// Value of an environment variable; empty when it is unset, empty or 1024 characters or longer.
std::wstring envVar(const std::wstring& name);

// "/" becomes "\" and ASCII capitals become small letters; every other character stays.
std::wstring pathKey(const std::wstring& path);

// The folders a VirtualDJ folder may be, in search order (duplicates kept). The drive list is an
// input so tests can give a mounts table of their own; network and optical mounts are skipped.
std::vector<std::wstring> vdjCandidateFolders(const std::vector<DriveInfo>& drives);
std::vector<std::wstring> vdjCandidateFolders();

// The candidates holding a "database.xml" (anything that exists there counts), each file once:
// a later candidate naming the same file as an earlier one (by the key of its absolute form)
// is dropped, so the earlier keeps its place and its text.
std::vector<VdjDatabase> findVdjDatabases(const std::vector<DriveInfo>& drives);
std::vector<VdjDatabase> findVdjDatabases();

}  // namespace zol
