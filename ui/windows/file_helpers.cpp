/*
 * Lists the subfolders of a folder and makes names fit to be used as file names. Paths are wide
 * strings inside the program and are converted to UTF-8 for the file system calls. File system
 * errors are taken through error codes and end in false, a skipped entry or a shorter list.
 */
#include "ui/windows/file_helpers.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/text.h"
#include "platform/utf8.h"

namespace zol {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxNameChars = 100;
// Linux allows 255 bytes per name; callers append dates and extensions to these names.
constexpr std::size_t kMaxNameBytes = 200;

// ASCII only, so the result doesn't depend on the locale; accented letters pass unchanged.
wchar_t asciiLower(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c; }
wchar_t asciiUpper(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c; }

// Returns -1, 0 or 1. "Ab" and "aB" are equal, and a prefix sorts first: "ab" before "abc".
int compareNoCase(const std::wstring& a, const std::wstring& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const wchar_t x = asciiLower(a[i]), y = asciiLower(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Expects upper case. Matches the device names Windows reserves, such as COM1, but not longer
// words such as CONSOLE.
bool isReservedBase(const std::wstring& base) {
    if (base == L"CON" || base == L"PRN" || base == L"AUX" || base == L"NUL") return true;
    return base.size() == 4 && (base.compare(0, 3, L"COM") == 0 || base.compare(0, 3, L"LPT") == 0) &&
           base[3] >= L'0' && base[3] <= L'9';
}

void trimTrailingDotsAndBlanks(std::wstring& s) {
    while (!s.empty() && (s.back() == L'.' || s.back() == L' ')) s.pop_back();
}

}  // namespace

// True for directories only: a regular file gives false, as do an empty path and a failed lookup.
bool pathExists(const std::wstring& path) {
    if (path.empty()) return false;
    std::error_code ec;
    return fs::is_directory(fs::path(wideToUtf8(path)), ec);
}

// Returns full paths, folder included. Hidden entries are left out, and a folder that can't be
// opened gives an empty list.
std::vector<std::wstring> listDirectory(const std::wstring& folder) {
    std::wstring prefix = folder;
    if (prefix.empty() || prefix.back() != L'/') prefix += L'/';
    std::vector<std::wstring> out;
    std::error_code ec;
    fs::directory_iterator it(fs::path(wideToUtf8(prefix)), fs::directory_options::skip_permission_denied, ec);
    if (ec) return out;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().native();
        if (name.empty() || name == "." || name == ".." || name[0] == '.' || name[0] == '$' ||
            name == "lost+found") {
            continue;
        }
        // Has its own error code, so one unreadable entry is skipped without ending the listing.
        std::error_code typeError;
        if (!it->is_directory(typeError) || typeError) continue;
        // The entry's bytes as they are (a Latin-1 name keeps its bytes; shown with U+FFFD).
        out.push_back(prefix + platform::pathFromNative(name));
    }
    std::sort(out.begin(), out.end(), [](const std::wstring& a, const std::wstring& b) {
        const int c = compareNoCase(a, b);
        // Names differing only in case fall back to an exact comparison, which keeps their order
        // fixed.
        return c != 0 ? c < 0 : a < b;
    });
    return out;
}

std::wstring sanitizeFileName(std::wstring name) {
    for (wchar_t& c : name) {
        if (static_cast<unsigned long>(c) < 0x20 || c == L'<' || c == L'>' || c == L':' || c == L'"' ||
            c == L'/' || c == L'\\' || c == L'|' || c == L'?' || c == L'*') {
            c = L'_';
        }
    }
    // Both limits apply: 100 "€" signs pass this one but take 300 bytes, so the next step cuts
    // them to 66 (198 bytes).
    if (name.size() > kMaxNameChars) name.resize(kMaxNameChars);
    while (!name.empty() && wideToUtf8(name).size() > kMaxNameBytes) name.pop_back();
    // Comes after the cuts, since shortening can leave a dot or blank at the end.
    trimTrailingDotsAndBlanks(name);
    if (name.empty()) name = L"Sin t\u00edtulo";

    // Only the part before the first dot is tested: "con.txt" gives "CON" and becomes "_con.txt".
    // The underscore can take the name one past the limits.
    std::wstring base = name.substr(0, name.find(L'.'));
    for (wchar_t& c : base) c = asciiUpper(c);
    if (isReservedBase(base)) name.insert(name.begin(), L'_');
    return name;
}

}  // namespace zol
