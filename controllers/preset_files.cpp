#include "controllers/preset_files.h"

#include "app/data_dir.h"
#include "app/paths.h"
#include "app/text.h"
#include "platform/known_folders.h"
#include "platform/regular_file.h"
#include "platform/utf8.h"
#include "resources/resources.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace zol {

namespace fs = std::filesystem;

namespace {

// The stand-in for the 1,024-character buffer the variable is read into: a longer value counts
// as unset rather than being cut.
constexpr size_t kMaxExtraDirChars = 1023;

bool isPlainFileName(const std::string& name) {
    return name.find("..") == std::string::npos && name.find_first_of("/\\:") == std::string::npos;
}

fs::path nativePath(const std::wstring& folder, const std::string& fileName) {
    fs::path p(wideToUtf8(folder));
    if (!fileName.empty()) p /= fs::path(fileName);
    return p;
}

} // namespace

std::wstring userPresetDir() { return joinPath(dataDir(), L"mandos"); }

std::wstring extraPresetDir() {
    const auto value = platform::environmentValue("ZOL_MANDOS_DIR");
    if (!value) return {};
    // The folder's bytes as the system gave them, so a name that is not UTF-8 still opens.
    std::wstring wide = platform::pathFromNative(*value);
    if (wide.empty() || wide.size() > kMaxExtraDirChars) return {};
    return wide;
}

bool readTextFile(const std::wstring& folder, const std::string& fileName, std::string& out) {
    if (folder.empty()) return false;
    // Only regular files of at most the limit: a FIFO or a device would block the calling (UI)
    // thread, and a file that grows past the limit while it is read is refused too.
    std::string bytes;
    const std::string path = nativePath(folder, fileName).string();
    if (platform::readRegularFile(path, kMaxPresetFileBytes, bytes) != platform::OpenResult::Opened) return false;
    out = std::move(bytes);
    return true;
}

void listPresetFiles(const std::wstring& folder, std::vector<std::string>& names) {
    if (folder.empty()) return;
    std::error_code ec;
    fs::directory_iterator it(nativePath(folder, {}), fs::directory_options::skip_permission_denied, ec);
    if (ec) return;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code ec2;
        if (!it->is_regular_file(ec2) || ec2) continue;
        std::string name = it->path().filename().string();
        // A name that is not UTF-8 could be neither shown nor stored in the mapping file.
        if (!platform::isValidUtf8(name)) continue;
        names.push_back(std::move(name));
    }
}

std::map<std::string, int> parsePresetIndex() {
    std::map<std::string, int> index;
    const ResourceData blob = findResourceById(kPresetIndexResourceId);
    if (blob.data == nullptr) return index;
    const std::string_view text(reinterpret_cast<const char*>(blob.data), blob.size);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        const size_t tab = line.find('\t');
        if (tab == std::string_view::npos) continue;
        const int id = std::atoi(std::string(line.substr(0, tab)).c_str());
        index[std::string(line.substr(tab + 1))] = id;
    }
    return index;
}

const std::map<std::string, int>& embeddedPresetIndex() {
    static const std::map<std::string, int> index = parsePresetIndex();
    return index;
}

bool readPresetFile(const std::string& fileName, std::string& out) {
    if (!isPlainFileName(fileName)) return false;
    if (readTextFile(userPresetDir(), fileName, out)) return true;
    if (readTextFile(extraPresetDir(), fileName, out)) return true;
    const auto& index = embeddedPresetIndex();
    const auto it = index.find(fileName);
    if (it == index.end()) return false;
    const ResourceData blob = findResourceById(it->second);
    if (blob.data == nullptr) return false;
    out.assign(reinterpret_cast<const char*>(blob.data), blob.size);
    return true;
}

std::vector<std::string> presetFileNames() {
    std::vector<std::string> names;
    listPresetFiles(userPresetDir(), names);
    listPresetFiles(extraPresetDir(), names);
    for (const auto& entry : embeddedPresetIndex()) names.push_back(entry.first);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

} // namespace zol
