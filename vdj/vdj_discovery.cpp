#include "vdj/vdj_discovery.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/paths.h"
#include "platform/known_folders.h"
#include "platform/regular_file.h"
#include "platform/utf8.h"

namespace zol {

namespace {

constexpr size_t kEnvBufferUnits = 1024;  // terminator included: values of 1024 or more are unset
constexpr const wchar_t* kVdjFolder = L"VirtualDJ";
constexpr const wchar_t* kDatabaseName = L"/database.xml";

std::wstring knownFolderWide(platform::KnownFolder which) {
    const std::string f = platform::knownFolder(which, false);
    return f.empty() ? std::wstring() : platform::pathFromNative(f);
}

// The absolute, lexically normal form of a path ("./", "//" and ".." resolved on the text).
std::wstring absoluteForm(const std::wstring& path) {
    std::error_code ec;
    const std::filesystem::path p(platform::utf32ToUtf8(path));
    const std::filesystem::path a = std::filesystem::absolute(p, ec);
    if (ec) return path;
    return platform::pathFromNative(a.lexically_normal().string());
}

}  // namespace

std::wstring envVar(const std::wstring& name) {
    const char* v = std::getenv(platform::utf32ToUtf8(name).c_str());
    if (v == nullptr || *v == '\0') return {};
    std::wstring w = platform::pathFromNative(v);
    if (w.size() >= kEnvBufferUnits) return {};
    return w;
}

std::wstring pathKey(const std::wstring& path) {
    std::wstring k = path;
    for (wchar_t& c : k) {
        if (c == L'/') c = L'\\';
        else if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return k;
}

std::vector<std::wstring> vdjCandidateFolders(const std::vector<DriveInfo>& drives) {
    std::vector<std::wstring> out;
    const std::wstring setting = envVar(L"ZOL_VDJ_DIR");
    if (!setting.empty()) out.push_back(setting);
    const std::wstring docs = knownFolderWide(platform::KnownFolder::Documents);
    if (!docs.empty()) out.push_back(joinPath(docs, kVdjFolder));
    const std::wstring home = envVar(L"HOME");
    if (!home.empty()) {
        out.push_back(joinPath(joinPath(home, L"Documents"), kVdjFolder));
        out.push_back(joinPath(joinPath(joinPath(home, L"OneDrive"), L"Documents"), kVdjFolder));
        out.push_back(joinPath(joinPath(joinPath(home, L"OneDrive"), L"Documentos"), kVdjFolder));
    }
    const std::wstring local = knownFolderWide(platform::KnownFolder::LocalAppData);
    if (!local.empty()) out.push_back(joinPath(local, kVdjFolder));
    const std::wstring roaming = knownFolderWide(platform::KnownFolder::RoamingAppData);
    if (!roaming.empty()) out.push_back(joinPath(roaming, kVdjFolder));
    for (const DriveInfo& d : drives) {
        if (d.kind != DriveKind::Local && d.kind != DriveKind::Removable) continue;
        if (d.path.empty()) continue;
        out.push_back(joinPath(d.path, kVdjFolder));
    }
    return out;
}

std::vector<std::wstring> vdjCandidateFolders() { return vdjCandidateFolders(listDrives()); }

std::vector<VdjDatabase> findVdjDatabases(const std::vector<DriveInfo>& drives) {
    std::vector<VdjDatabase> found;
    std::vector<std::wstring> keys;
    for (const std::wstring& folder : vdjCandidateFolders(drives)) {
        const std::wstring xml = folder + kDatabaseName;
        platform::PathInfo info;
        if (!platform::statPath(platform::utf32ToUtf8(xml), info)) continue;
        const std::wstring key = pathKey(absoluteForm(xml));
        bool seen = false;
        for (const std::wstring& k : keys)
            if (k == key) seen = true;
        if (seen) continue;
        keys.push_back(key);
        found.push_back(VdjDatabase{xml, folder});
    }
    return found;
}

std::vector<VdjDatabase> findVdjDatabases() { return findVdjDatabases(listDrives()); }

}  // namespace zol
