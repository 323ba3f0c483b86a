// The per-user folders of the desktop (XDG base and user directories), folder creation and
// environment look-ups. Stateless: every call reads the environment and the files again, so any
// thread may call these.
#pragma once

#include <optional>
#include <string>

namespace zol::platform {

enum class KnownFolder {
    RoamingAppData, // $XDG_DATA_HOME, default ~/.local/share
    LocalAppData,   // $XDG_DATA_HOME as well: Linux has no roaming/local split
    Music,          // XDG_MUSIC_DIR of user-dirs.dirs, else $HOME/Music
    Documents,      // XDG_DOCUMENTS_DIR, else $HOME/Documents
    Desktop,        // XDG_DESKTOP_DIR, else $HOME/Desktop
    Downloads,      // XDG_DOWNLOAD_DIR, else $HOME/Downloads
};

// Path of the folder (UTF-8, no trailing separator), or empty when it cannot be named
// (no $HOME and no XDG variable). The folder is created when `create` is set (one level).
std::string knownFolder(KnownFolder which, bool create);

// The user's home: $HOME, else the home of the account's entry in the password database when
// that folder exists; empty when there is none. The bytes as the system gives them.
std::string homeFolder();

// The desktop's user-dirs file: $XDG_CONFIG_HOME/user-dirs.dirs, else ~/.config/user-dirs.dirs;
// empty without either. It is read only when it is a regular file of at most kUserDirsFileLimit.
std::string userDirsPath();
constexpr size_t kUserDirsFileLimit = size_t(64) << 10;

// The value of `key` ("XDG_MUSIC_DIR", "XDG_VIDEOS_DIR" ...) in the desktop's user-dirs.dirs
// ($XDG_CONFIG_HOME, else ~/.config), "$HOME" expanded; empty when the file, a regular file of
// at most kUserDirsFileLimit, does not hold an absolute path for it.
std::string userDirsEntry(const char* key);

// Value of an environment variable; nullopt when it is not set.
std::optional<std::string> environmentValue(const char* name);

// Creates one folder level; failures (existing folder, missing parent) are ignored.
void makeFolder(const std::string& pathUtf8);

// Creates the folder with every missing parent; true when it exists as a folder afterwards.
bool makeFolders(const std::string& pathUtf8);

// Whether a file can be created in the folder now (a probe file is made and removed again;
// permission bits alone do not tell, for instance on a read-only mount).
bool folderWritable(const std::string& pathUtf8);

} // namespace zol::platform
