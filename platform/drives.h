// The drive list shown under "Este equipo": the root file system and the mount points of
// removable, network and optical media, read from /proc/self/mounts. UI thread (no state; any
// thread may call it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zol {

enum class DriveKind : std::int32_t { Local = 0, Removable = 1, Network = 2, Optical = 3 };

struct DriveInfo {
    std::wstring path;  // the mount point
    std::string label;  // UTF-8: volume name or default name, then " (" + mount point + ")"
    DriveKind kind = DriveKind::Local;
};

// "/" first, then the other mount points in mount order; never fails (empty when unreadable).
std::vector<DriveInfo> listDrives();

}  // namespace zol

namespace zol::platform {

// The drives listed by a mounts table in the /proc/self/mounts format.
std::vector<DriveInfo> drivesFromMounts(const std::string& mountsText);

// Mount points in the table escape blanks, tabs, line feeds and backslashes as \ooo.
std::string unescapeMountField(const std::string& field);

}  // namespace zol::platform
