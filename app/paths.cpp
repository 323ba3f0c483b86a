#include "app/paths.h"

namespace zol {

namespace {
bool isSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }
} // namespace

std::wstring fileNameOf(const std::wstring& path) {
    const size_t pos = path.find_last_of(L"/\\");
    return pos == std::wstring::npos ? path : path.substr(pos + 1);
}

std::wstring lowerExtension(const std::wstring& path) {
    const size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos) return {};
    const size_t sep = path.find_last_of(L"/\\");
    if (sep != std::wstring::npos && sep > dot) return {};
    std::wstring ext = path.substr(dot);
    for (wchar_t& c : ext)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return ext;
}

bool isAudioFile(const std::wstring& extension) {
    return extension == L".mp3" || extension == L".wav" || extension == L".flac" || extension == L".ogg";
}

std::wstring joinPath(const std::wstring& a, const std::wstring& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    std::wstring out = a;
    const bool aEnds = isSeparator(out.back());
    const bool bStarts = isSeparator(b.front());
    if (aEnds && bStarts) out.append(b, 1, std::wstring::npos);
    else if (aEnds || bStarts) out += b;
    else out += L'/' + b;
    return out;
}

std::wstring parentPath(const std::wstring& path) {
    std::wstring p = path;
    while (p.size() > 1 && isSeparator(p.back())) p.pop_back();
    const size_t pos = p.find_last_of(L"/\\");
    if (pos == std::wstring::npos) return {};
    if (pos == 0) return L"/";
    return p.substr(0, pos);
}

bool isAbsolutePath(const std::wstring& path) { return !path.empty() && path.front() == L'/'; }

bool samePath(const std::wstring& a, const std::wstring& b) {
    // A folder named with or without its trailing separators is the same folder; "/" keeps its own.
    auto trimmedLength = [](const std::wstring& p) {
        size_t n = p.size();
        while (n > 1 && p[n - 1] == L'/') --n;
        return n;
    };
    const size_t na = trimmedLength(a), nb = trimmedLength(b);
    return na == nb && a.compare(0, na, b, 0, nb) == 0;
}

} // namespace zol
