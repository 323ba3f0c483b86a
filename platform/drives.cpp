/*
 * Turns the system's mount table into the list of drives to show: the root, and what is mounted
 * below /media, /run/media or /mnt. listDrives reads the table and passes its text to
 * drivesFromMounts, which depends on that text alone and so can be run on any sample. Each line is
 * split, unescaped, filtered and then given a kind and a label. Nothing is kept between calls.
 */
#include "platform/drives.h"

#include <fstream>
#include <sstream>

#include "platform/utf8.h"

namespace zol::platform {

namespace {

bool startsWith(const std::string& s, const char* prefix) {
    // Searching backwards from position 0 can match just at the start, so the rest of the string
    // is not scanned.
    return s.rfind(prefix, 0) == 0;
}

bool isNetworkFs(const std::string& fs) {
    static const char* const kTypes[] = {"nfs",  "nfs4",  "cifs", "smb3", "smbfs",
                                         "9p",   "davfs", "afs",  "ceph", "glusterfs"};
    for (const char* t : kTypes) {
        if (fs == t) return true;
    }
    // These are compared in full; a "fuse." type not named here is classed by its mount point, as
    // Removable or Local.
    return fs == "fuse.sshfs" || fs == "fuse.rclone" || fs == "fuse.davfs2";
}

bool isOpticalFs(const std::string& fs) { return fs == "iso9660" || fs == "udf"; }

// Kernel and placeholder file systems never hold the user's files.
bool isPseudoFs(const std::string& fs) {
    static const char* const kTypes[] = {"proc",    "sysfs",   "devpts", "devtmpfs", "cgroup",
                                         "cgroup2", "autofs",  "securityfs", "debugfs", "tracefs",
                                         "pstore",  "mqueue",  "hugetlbfs", "configfs", "fusectl",
                                         "binfmt_misc", "bpf", "overlay", "squashfs", "nsfs"};
    for (const char* t : kTypes) {
        if (fs == t) return true;
    }
    return false;
}

bool isListedMountPoint(const std::string& mp) {
    if (mp == "/") return true;
    for (const char* prefix : {"/media/", "/run/media/", "/mnt/"}) {
        // The size test rejects a bare "/mnt/", while "/mnt/data" passes.
        if (startsWith(mp, prefix) && mp.size() > std::string(prefix).size()) return true;
    }
    return false;
}

std::string lastComponent(const std::string& mp) {
    const std::size_t cut = mp.find_last_of('/');
    return cut == std::string::npos ? mp : mp.substr(cut + 1);
}

}  // namespace

std::string unescapeMountField(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // The mount table writes blanks and backslashes as three octal digits: "My\040Disk"
        // becomes "My Disk", since octal 040 is 32, a space. An incomplete escape is copied as it
        // stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string::npos) {
                out += static_cast<char>(std::stoi(digits, nullptr, 8));
                // Together with the loop's own step this passes the whole escape. Decoded output
                // is not scanned again, so "\134040" gives the text "\040".
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

std::vector<DriveInfo> drivesFromMounts(const std::string& mountsText) {
    std::vector<DriveInfo> drives;
    std::istringstream in(mountsText);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string device, mountPoint, fs;
        // Splitting at blanks works because those inside a field are still escaped, so unescaping
        // has to come afterwards. Lines with fewer than three fields are skipped.
        if (!(fields >> device >> mountPoint >> fs)) continue;
        mountPoint = unescapeMountField(mountPoint);
        if (isPseudoFs(fs) || !isListedMountPoint(mountPoint)) continue;
        while (mountPoint.size() > 1 && mountPoint.back() == '/') mountPoint.pop_back();

        DriveInfo d;
        d.path = pathFromNative(mountPoint);
        std::string name;
        if (isNetworkFs(fs)) {
            d.kind = DriveKind::Network;
            name = "Unidad de red";
        } else if (isOpticalFs(fs)) {
            d.kind = DriveKind::Optical;
            name = "Unidad de CD/DVD";
        } else {
            // udisks mounts removable media under /media and /run/media, named by their label.
            const bool removable = startsWith(mountPoint, "/media/") || startsWith(mountPoint, "/run/media/");
            d.kind = removable ? DriveKind::Removable : DriveKind::Local;
            // The root has no last component and takes the default, "Disco local (/)";
            // "/media/u/USB" becomes "USB (/media/u/USB)".
            name = mountPoint == "/" ? std::string() : lastComponent(mountPoint);
            if (name.empty()) name = removable ? "Unidad extraíble" : "Disco local";
        }
        d.label = name + " (" + mountPoint + ")";

        // A later mount over the same point hides the earlier one.
        for (auto it = drives.begin(); it != drives.end(); ++it) {
            if (it->path == d.path) {
                // Paths are unique in the list, so one removal is enough; erase also invalidates
                // the iterator, so the loop must stop here.
                drives.erase(it);
                break;
            }
        }
        // The root comes first wherever it stands in the table; the others follow in mount order.
        if (mountPoint == "/") {
            drives.insert(drives.begin(), d);
        } else {
            drives.push_back(d);
        }
    }
    return drives;
}

}  // namespace zol::platform

namespace zol {

std::vector<DriveInfo> listDrives() {
    std::ifstream in("/proc/self/mounts");
    // An unreadable table gives an empty list, not an error.
    if (!in) return {};
    std::ostringstream text;
    // Files under /proc report a size of zero, so the text is read as a stream up to its end.
    text << in.rdbuf();
    return platform::drivesFromMounts(text.str());
}

}  // namespace zol
