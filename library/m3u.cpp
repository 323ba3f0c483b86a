#include "library/m3u.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <thread>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "analysis/key_notation.h"
#include "library/audio_fingerprint.h"
#include "library/file_access.h"
#include "platform/file_io.h"
#include "library/library.h"
#include "library/text_codec.h"

namespace zol {

namespace {

// Lenient number: leading blanks and a sign, decimal point, exponent; 0 when nothing fits.
double lenientNumber(const std::string& s) {
    double v = std::strtod(s.c_str(), nullptr);
    return std::isfinite(v) ? v : 0.0;
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t p = s.find(sep, start);
        out.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
        if (p == std::string::npos) break;
        start = p + 1;
    }
    return out;
}

void parseCues(const std::string& list, M3uExtras& out) {
    size_t slot = 0;
    for (const std::string& el : split(list, ',')) {
        if (slot >= kHotCueCount) break;
        size_t c1 = el.find(':');
        if (c1 == std::string::npos) continue;
        double t = lenientNumber(el.substr(0, c1));
        if (t < 0 || t > 7200) continue;
        size_t c2 = el.find(':', c1 + 1);
        std::string label, name;
        if (c2 == std::string::npos) {
            label = el.substr(c1 + 1);
            name = "Cue " + std::to_string(slot + 1);
        } else {
            label = el.substr(c1 + 1, c2 - c1 - 1);
            name = el.substr(c2 + 1);
        }
        if (!label.empty() && !name.empty()) name += " " + label;
        out.cueTimes[slot] = t;
        out.cueNames[slot] = utf8OrLatin1(name);
        ++slot;
    }
}

bool isWellBuiltUtf8Line(const std::string& s) {
    // The walk of the list reader: lead bytes and continuation counts only.
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    size_t n = s.size();
    for (size_t i = 0; i < n;) {
        unsigned char c = p[i];
        size_t need;
        if (c < 0x80) need = 0;
        else if ((c & 0xE0) == 0xC0) need = 1;
        else if ((c & 0xF0) == 0xE0) need = 2;
        else if ((c & 0xF8) == 0xF0) need = 3;
        else return false;
        if (n - i - 1 < need) return false;
        for (size_t k = 1; k <= need; ++k)
            if ((p[i + k] & 0xC0) != 0x80) return false;
        i += need + 1;
    }
    return true;
}

// Windows-1252, the ANSI code page of the systems where most such lists are written.
const char32_t kCp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
};

std::wstring decodeCp1252(const std::string& s) {
    std::wstring out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        if (c >= 0x80 && c < 0xA0) out.push_back(wchar_t(kCp1252High[c - 0x80]));
        else out.push_back(wchar_t(c));
    }
    return out;
}

// A list of a few hundred thousand entries fits well inside; a longer file is not a list.
constexpr size_t kListFileLimit = size_t(64) << 20;

bool readAllBytes(const std::wstring& path, std::string& out) {
    return !path.empty() && platform::readWholeFile(path, out, nullptr, kListFileLimit);
}

} // namespace

std::vector<std::string> m3uLines(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t nl = bytes.find('\n', start);
        size_t end = nl == std::string::npos ? bytes.size() : nl;
        std::string line = bytes.substr(start, end - start);
        start = nl == std::string::npos ? bytes.size() : nl + 1;
        if (line.size() > 2 && uint8_t(line[0]) == 0xEF && uint8_t(line[1]) == 0xBB && uint8_t(line[2]) == 0xBF)
            line.erase(0, 3);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        if (!line.empty()) lines.push_back(std::move(line));
    }
    return lines;
}

bool parseM3uExtrasLine(const std::string& line, M3uExtras& out) {
    static const char kPrefix[] = "#EXTBRUMO:";
    if (line.compare(0, sizeof kPrefix - 1, kPrefix) != 0) return false;
    out = M3uExtras{};
    out.valid = true;
    for (const std::string& item : split(line.substr(sizeof kPrefix - 1), ';')) {
        if (item.empty()) continue;
        size_t eq = item.find('=');
        if (eq == std::string::npos) continue;
        std::string key = item.substr(0, eq);
        std::string value = item.substr(eq + 1);
        if (key == "bpm") {
            double v = lenientNumber(value);
            if (v >= 20 && v <= 400) out.bpm = v;
        } else if (key == "grid") {
            double v = lenientNumber(value);
            if (v >= 0 && v <= 30) out.grid = v;
        } else if (key == "energy") {
            double v = lenientNumber(value);
            if (v >= 1 && v <= 10) out.energy = v;
        } else if (key == "key") {
            int32_t k = parseKeyText(value);
            if (k >= 0) out.key = k;
        } else if (key == "genre") {
            if (!value.empty()) out.genre = utf8OrLatin1(value);
        } else if (key == "cues") {
            if (!value.empty()) parseCues(value, out);
        }
    }
    return true;
}

void LibraryTrack::applyM3uExtras(const M3uExtras& x) {
    if (!x.valid) return;
    if (x.bpm >= 20) {
        tagBpm = x.bpm;
        bpm = x.bpm;
        if (x.grid >= 0) anchor = x.grid;
        analyzed = true;
        analysisVersion = 3;
    }
    if (x.key >= 0) {
        key = x.key;
        keyAnalyzed = true;
        keySource = 5;
    }
    if (x.energy >= 1 && rating == 0) rating = int32_t(std::clamp(std::lround(x.energy * 0.5), 1L, 5L));
    if (!x.genre.empty()) {
        genre = x.genre;
        refreshSearchText();
    }
    bool cueSet = false;
    for (size_t s = 0; s < kHotCueCount; ++s) {
        if (x.cueTimes[s] < 0) continue;
        hotCues[s] = x.cueTimes[s];
        cueNames[s] = x.cueNames[s];
        if (!cueSet) {
            cue = x.cueTimes[s];
            cueSet = true;
        }
    }
}

namespace {

int hexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return int(c - L'0');
    if (c >= L'a' && c <= L'f') return int(c - L'a') + 10;
    if (c >= L'A' && c <= L'F') return int(c - L'A') + 10;
    return -1;
}

// A "file://" address as desktop players write it: the host ("localhost" or none) dropped and
// every %XX escape decoded as the bytes of a UTF-8 name.
std::wstring pathOfFileUri(const std::wstring& uri) {
    std::wstring rest = uri.substr(7);
    if (!rest.empty() && rest[0] != L'/') {
        const size_t slash = rest.find(L'/');
        rest = slash == std::wstring::npos ? std::wstring() : rest.substr(slash);
    }
    std::string bytes;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == L'%' && i + 2 < rest.size() && hexValue(rest[i + 1]) >= 0 && hexValue(rest[i + 2]) >= 0) {
            bytes.push_back(char(hexValue(rest[i + 1]) * 16 + hexValue(rest[i + 2])));
            i += 2;
        } else {
            bytes += wideToUtf8(rest.substr(i, 1));
        }
    }
    return utf8ToWide(bytes);
}

bool startsWithNoCase(const std::wstring& s, const wchar_t* prefix) {
    size_t i = 0;
    for (; prefix[i]; ++i)
        if (i >= s.size() || wchar_t(std::towlower(wint_t(s[i]))) != prefix[i]) return false;
    return true;
}

// "." and empty components dropped, ".." taking the one before it (never above the start).
std::wstring normalisedPath(const std::wstring& p) {
    size_t start = 0;
    std::wstring head;
    if (p.size() > 1 && p[1] == L':') {
        head = p.substr(0, 2);
        start = 2;
    } else if (p.size() > 2 && p[0] == L'/' && p[1] == L'/' && p[2] != L'/') {
        head = L"/"; // a share of another system ("//server/…") keeps its two slashes
        start = 1;
    }
    const bool rooted = start < p.size() && p[start] == L'/';
    std::vector<std::wstring> parts;
    size_t i = start;
    while (i <= p.size()) {
        size_t j = p.find(L'/', i);
        if (j == std::wstring::npos) j = p.size();
        std::wstring part = p.substr(i, j - i);
        if (part == L"..") {
            if (!parts.empty() && parts.back() != L"..") parts.pop_back();
            else if (!rooted) parts.push_back(part);
        } else if (!part.empty() && part != L".") {
            parts.push_back(std::move(part));
        }
        i = j + 1;
    }
    std::wstring out = head + (rooted ? L"/" : L"");
    for (size_t k = 0; k < parts.size(); ++k) out += (k ? L"/" : L"") + parts[k];
    return out;
}

} // namespace

bool isStreamAddress(const std::wstring& line) {
    const size_t scheme = line.find(L"://");
    if (scheme == std::wstring::npos || scheme < 2 || startsWithNoCase(line, L"file://")) return false;
    return std::all_of(line.begin(), line.begin() + long(scheme), [](wchar_t c) {
        return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'+' ||
               c == L'-' || c == L'.';
    });
}

std::wstring resolveListPath(const std::wstring& line, const std::wstring& listFolder) {
    std::wstring p = startsWithNoCase(line, L"file://") ? pathOfFileUri(line) : line;
    for (wchar_t& c : p)
        if (c == L'\\') c = L'/';
    // Absolute: a Linux root, a drive letter or a share written by another system.
    bool absolute = (!p.empty() && p[0] == L'/') || (p.size() > 1 && p[1] == L':');
    if (!absolute) p = joinPath(listFolder, p);
    return normalisedPath(p);
}

bool Library::exportM3u(int32_t position, const std::wstring& target) {
    std::lock_guard<std::recursive_mutex> lk(mutex);
    if (position < 0 || size_t(position) >= playlists.size()) return false;
    std::string out = "\xEF\xBB\xBF#EXTM3U\r\n";
    for (const std::wstring& p : playlists[size_t(position)].paths) {
        auto it = pathIndex.find(p);
        if (it != pathIndex.end()) {
            const LibraryTrack& t = tracks[it->second];
            double d = std::isfinite(t.duration) ? std::trunc(t.duration) : 0.0;
            long long secs = d > 9.2e18 || d < -9.2e18 ? 0 : (long long)d;
            out += "#EXTINF:" + std::to_string(secs) + ",";
            if (!t.artist.empty()) out += t.artist + " - ";
            out += t.title + "\r\n";
        }
        out += wideToUtf8(p) + "\r\n";
    }
    // Written beside the target and moved over it, so a failed write never leaves half a list.
    const std::string finalName = wideToUtf8(target);
    const std::string tmpName = finalName + ".tmp";
    FILE* f = std::fopen(tmpName.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (ok) ok = std::rename(tmpName.c_str(), finalName.c_str()) == 0;
    if (!ok) std::remove(tmpName.c_str());
    return ok;
}

namespace {

// A playlist is text: a file holding NUL bytes or other control characters than tab, line ends,
// form feed and the old end-of-file mark is something else named .m3u, and no list is made of it.
bool isListText(const std::string& bytes) {
    return std::none_of(bytes.begin(), bytes.end(), [](char ch) {
        const unsigned char c = static_cast<unsigned char>(ch);
        return c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1A;
    });
}

struct ListRead {
    std::vector<std::wstring> paths;
    std::vector<std::pair<std::wstring, M3uExtras>> pairs;
    std::string name;
    int32_t streams = 0; // stream addresses, which no record can hold
};

// Reads and decodes a list, without the library's lock. False when the file cannot be opened or
// is no list.
bool readList(const std::wstring& listPath, ListRead& out) {
    std::string bytes;
    if (!readAllBytes(listPath, bytes) || !isListText(bytes)) return false;
    size_t slash = listPath.find_last_of(L"/\\");
    std::wstring base = slash == std::wstring::npos ? std::wstring() : listPath.substr(0, slash + 1);
    const bool utf8List = lowerExtension(listPath) == L".m3u8";

    M3uExtras pending;
    bool header = false;
    int32_t audioLines = 0;
    for (const std::string& line : m3uLines(bytes)) {
        M3uExtras x;
        if (parseM3uExtrasLine(line, x)) {
            pending = std::move(x);
            continue;
        }
        if (line.compare(0, 7, "#EXTM3U") == 0) header = true;
        if (line[0] == '#') continue;
        std::wstring w = (utf8List || isWellBuiltUtf8Line(line)) ? utf8ToWide(line) : decodeCp1252(line);
        if (isStreamAddress(w)) {
            ++out.streams;
            pending = M3uExtras{};
            continue;
        }
        std::wstring p = resolveListPath(w, base);
        if (isAudioFile(lowerExtension(p))) ++audioLines;
        out.paths.push_back(p);
        if (pending.valid) out.pairs.emplace_back(p, pending);
        pending = M3uExtras{};
    }
    // A web page, a JSON file or an empty file named ".m3u" is no list: without the header and
    // without a line that names an audio file (or a stream), no list is made of it.
    if (!header && audioLines == 0 && out.streams == 0) return false;
    std::wstring name = fileNameOf(listPath);
    size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos) name.resize(dot);
    out.name = utf8OrLatin1(wideToUtf8(name));
    return true;
}

// The records are built outside the lock; the extension lines and the new list follow under it.
int32_t importRead(Library& lib, ListRead list, std::atomic<int32_t>* progress) {
    // An entry is its record: by path, or, for a file the library holds under another path, by
    // the sound of the file.
    // Only a file of the size of a present record is read for its print (the same file under
    // another name: a link, another spelling of its folder), so a list of new files is read once.
    std::vector<size_t> unknown;
    std::unordered_set<int64_t> sizes;
    {
        std::lock_guard<std::recursive_mutex> lk(lib.mutex);
        for (size_t i = 0; i < list.paths.size(); ++i)
            if (!lib.find(list.paths[i])) unknown.push_back(i);
        if (!unknown.empty())
            for (const LibraryTrack& t : lib.tracks)
                if (!t.missing && t.fingerprint != 0) sizes.insert(t.size);
    }
    std::vector<std::pair<size_t, uint64_t>> prints;
    for (size_t i : unknown) {
        if (progress && lib.stopping) return -1;
        int64_t size = 0, mtime = 0;
        if (!fileSizeAndTime(list.paths[i], size, mtime) || !sizes.count(size)) continue;
        if (const uint64_t print = audioFingerprint(list.paths[i])) prints.emplace_back(i, print);
    }
    if (!prints.empty()) {
        std::lock_guard<std::recursive_mutex> lk(lib.mutex);
        std::unordered_map<uint64_t, std::wstring> byPrint;
        for (const LibraryTrack& t : lib.tracks)
            if (t.fingerprint != 0 && t.printKind == kPrintPayload && !t.missing) byPrint.emplace(t.fingerprint, t.path);
        for (const auto& [i, print] : prints)
            if (const auto it = byPrint.find(print); it != byPrint.end()) list.paths[i] = it->second;
    }
    std::vector<std::wstring> taken = lib.addFiles(list.paths, progress);
    if (progress && lib.stopping) return -1;
    std::lock_guard<std::recursive_mutex> lk(lib.mutex);
    lib.m3uStreamsLeftOut = list.streams;
    if (!list.pairs.empty()) {
        for (const auto& [p, x] : list.pairs)
            if (LibraryTrack* t = lib.find(p)) {
                t->applyM3uExtras(x);
                lib.markChanged(p);
            }
    }
    int32_t pos = lib.createPlaylist(list.name);
    lib.addToPlaylist(pos, taken);
    return pos;
}

} // namespace

int32_t Library::importM3u(const std::wstring& listPath) {
    ListRead list;
    if (!readList(listPath, list)) return -1;
    return importRead(*this, std::move(list), nullptr);
}

bool Library::startM3uImport(const std::wstring& listPath) {
    if (m3uImporting.exchange(true)) return false;
    if (m3uWorker.joinable()) m3uWorker.join();
    m3uImportDone = 0;
    m3uImportTotal = 0;
    m3uFinished = false;
    m3uWorker = std::thread([this, listPath] {
        ListRead list;
        int32_t pos = -1;
        if (readList(listPath, list)) {
            m3uImportTotal = int32_t(std::min<size_t>(list.paths.size(), INT32_MAX));
            pos = importRead(*this, std::move(list), &m3uImportDone);
        }
        m3uResult = pos;
        m3uFinished = true;
    });
    return true;
}

bool Library::takeM3uImport(int32_t& position) {
    if (!m3uFinished.exchange(false)) return false;
    position = m3uResult;
    m3uImporting = false;
    return true;
}

} // namespace zol
