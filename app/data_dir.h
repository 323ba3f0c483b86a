// The per-user data folder and the other per-user folders the program writes into. Nothing is
// cached: each call reads the environment again and creates the folder again. Any thread.
#pragma once

#include "platform/known_folders.h"

#include <string>
#include <vector>

namespace zol {

using KnownFolder = platform::KnownFolder;

// `sub` inside the known folder (its bytes as the system gives them), created when missing, with its
// parents. When the system names no home at all, `sub` is taken inside a folder made for this run
// in the temporary folder: never the current directory, and nothing is kept for the next run.
std::wstring knownFolderPath(KnownFolder folder, const std::wstring& sub);

// ZOL_DATA_DIR when it holds 1 to 259 characters (created with its missing parents, returned
// unchanged), otherwise "TaveloDJ" in the per-user data folder.
std::wstring dataDir();

// Empty when files can be written into the data folder; otherwise the message that tells the
// user nothing will be saved (or, without any home, where this run's data goes).
std::string unwritableDataDirMessage();

// How readDataFile found a file.
enum class DataFileRead {
    Read,      // the bytes are the file's
    Missing,   // no file under the name
    Refused,   // not a regular file, not readable, or a read error: left alone for the run
    TooLarge,  // a regular file over the caller's limit: damaged, by that file's own rule
};

// Reads a file of the data folder whole, as platform::readWholeFile does, with `limit`, the most
// bytes the file can hold. A name there that is not a regular file (a named pipe, a device, a
// socket, a folder, a link to one), or that cannot be read, is never waited on and never written
// over for the rest of the run (platform::keepUnwritten); it is said once on standard error and
// kept for dataFileProblems, and the caller leaves it as it stands, as it leaves a damaged file.
// A file over `limit` is said the same way, read as nothing, and counts as damaged. True only
// when the bytes were read; the finding goes to `how` when given.
bool readDataFile(const std::wstring& path, std::string& bytes, size_t limit, DataFileRead* how = nullptr);

// The messages readDataFile gave so far this run (the status line shows the last one at start).
std::vector<std::string> dataFileProblems();

// Asks the desktop's user-dirs file as the known folders read it, and keeps a message for
// dataFileProblems when it is not a regular file or is over its limit (it is then passed over).
void checkUserDirsFile();

// Forgets those messages, as a new run starts without them (for tests that start several Apps).
void forgetDataFileProblems();

// "DJ Brumo Quintes - Grabaciones" in the user's Music folder, created when missing.
std::wstring defaultRecordingsDir();

} // namespace zol
