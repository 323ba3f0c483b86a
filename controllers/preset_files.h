// Controller preset files (Mixxx mappings and their scripts) found by plain file name in three
// sources, always in this order: the user's folder "mandos" in the data folder, the folder named
// by ZOL_MANDOS_DIR, and the collection built into the program. Contents are raw bytes, never
// interpreted here. Any thread may call these; nothing but the embedded index is shared, and it
// is built once, thread-safely.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace zol {

// A preset file larger than this is not read: the largest of the collection is about 0.54 MB.
constexpr size_t kMaxPresetFileBytes = size_t(8) << 20;

// <data folder>/mandos; never created here.
std::wstring userPresetDir();
// ZOL_MANDOS_DIR when it holds 1 to 1,023 characters, otherwise empty (no extra folder).
std::wstring extraPresetDir();

// The whole file from the first source that has it. Names holding "..", "/", "\" or ":" are
// refused, so nothing outside the three sources is reachable. `out` is untouched on false.
bool readPresetFile(const std::string& fileName, std::string& out);

// Every file name the three sources offer, in byte order, each once.
std::vector<std::string> presetFileNames();

// Appends the names of the folder's regular files (links followed, sub-folders not entered).
// A missing or unreadable folder adds nothing.
void listPresetFiles(const std::wstring& folder, std::vector<std::string>& names);

// `folder`/`fileName` into `out` (replaced). False for an empty folder, a file that is not a
// regular file, one larger than kMaxPresetFileBytes or one that cannot be read.
bool readTextFile(const std::wstring& folder, const std::string& fileName, std::string& out);

// Name -> resource id from the embedded index blob; empty when the blob is missing.
std::map<std::string, int> parsePresetIndex();
// The same map, built on first use and kept for the run.
const std::map<std::string, int>& embeddedPresetIndex();

} // namespace zol
