#include "vdj/vdj_reader.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "analysis/key_notation.h"
#include "app/text.h"
#include "platform/regular_file.h"
#include "platform/utf8.h"

namespace zol {

namespace {

constexpr char kRootMarker[] = "<VirtualDJ_Database";
constexpr char kSongOpen[] = "<Song";
constexpr char kSongClose[] = "</Song>";
constexpr size_t kEntityWindow = 12;  // bytes from the "&" in which its ";" must lie
constexpr char32_t kReplacement = 0xFFFD;

const char* kCannotOpen = "No se puede abrir ";
const char* kBadSize = "El archivo está vacío o es demasiado grande.";
const char* kNotVdj = "No parece un database.xml de VirtualDJ.";
const char* kNoSongs = "El database.xml no tiene pistas.";

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

const char* findText(const char* from, const char* end, const char* needle, size_t n) {
    if (from >= end) return nullptr;
    return static_cast<const char*>(memmem(from, size_t(end - from), needle, n));
}

const char* findByte(const char* from, const char* end, char c) {
    if (from >= end) return nullptr;
    return static_cast<const char*>(std::memchr(from, c, size_t(end - from)));
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The leading decimal number of a text (blanks, a sign, a fraction and an exponent allowed);
// nullopt when the text does not start with one. Never reads "inf", "nan" or hexadecimal.
std::optional<double> leadingNumber(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && isBlank(s[i])) ++i;
    const size_t start = i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t digits = 0;
    while (i < s.size() && isDigit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i])) ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        if (j < s.size() && isDigit(s[j])) {
            while (j < s.size() && isDigit(s[j])) ++j;
            i = j;
        }
    }
    const std::string text(s.substr(start, i - start));
    const double v = std::strtod(text.c_str(), nullptr);
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

// The leading integer of a text (blanks and a sign allowed), 0 when there is none; capped far
// above any cue number.
long leadingInteger(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && isBlank(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    long v = 0;
    while (i < s.size() && isDigit(s[i])) {
        if (v < 1000000) v = v * 10 + (s[i] - '0');
        ++i;
    }
    return negative ? -v : v;
}

// Tempo rule: a value below 5 is seconds per beat; 0 or less, or no number, gives 0.
double tempoOf(std::string_view text) {
    const double v = leadingNumber(text).value_or(0.0);
    if (!(v > 0.0)) return 0.0;
    const double bpm = v < 5.0 ? 60.0 / v : v;
    return std::isfinite(bpm) ? bpm : 0.0;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A numeric reference's code point; values no text can hold (NUL, surrogates, above U+10FFFF)
// become U+FFFD so the decoded value is always valid UTF-8 without zero bytes.
char32_t numericReference(std::string_view ref) {
    uint64_t v = 0;
    bool big = false;
    if (!ref.empty() && (ref[0] == 'x' || ref[0] == 'X')) {
        for (size_t i = 1; i < ref.size() && hexValue(ref[i]) >= 0; ++i) {
            v = v * 16 + uint64_t(hexValue(ref[i]));
            if (v > 0x10FFFF) big = true, v = 0x110000;
        }
    } else {
        for (size_t i = 0; i < ref.size() && isDigit(ref[i]); ++i) {
            v = v * 10 + uint64_t(ref[i] - '0');
            if (v > 0x10FFFF) big = true, v = 0x110000;
        }
    }
    if (big || v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return kReplacement;
    return char32_t(v);
}

// The value between b and e with its entities decoded, into out (its storage is reused).
void decodeEntities(const char* b, const char* e, std::string& out) {
    out.clear();
    const char* amp = findByte(b, e, '&');
    if (amp == nullptr) {
        out.assign(b, e);
        return;
    }
    out.reserve(size_t(e - b));
    out.append(b, amp);
    for (const char* p = amp; p < e;) {
        if (*p != '&') {
            out.push_back(*p++);
            continue;
        }
        const char* limit = p + kEntityWindow < e ? p + kEntityWindow : e;
        const char* semi = findByte(p + 1, limit, ';');
        if (semi == nullptr) {
            out.push_back(*p++);
            continue;
        }
        const std::string_view name(p + 1, size_t(semi - p - 1));
        if (name == "amp") out.push_back('&');
        else if (name == "lt") out.push_back('<');
        else if (name == "gt") out.push_back('>');
        else if (name == "quot") out.push_back('"');
        else if (name == "apos") out.push_back('\'');
        else if (!name.empty() && name[0] == '#') platform::appendUtf8(out, numericReference(name.substr(1)));
        else out.append(p, size_t(semi - p + 1));
        p = semi + 1;
    }
}

struct SongScan {
    int32_t tagKey = -1;
    int32_t scanKey = -1;
    double tagBpm = 0.0;
    double scanBpm = 0.0;
    double scanPhase = -1.0;  // seconds of one beat of the Scan's grid; negative when none
};

void applyTags(const VdjXmlTag& t, VdjSong& song, SongScan& w) {
    if (auto v = t.attr("Author")) song.author = std::string(*v);
    if (auto v = t.attr("Title")) song.title = std::string(*v);
    if (auto v = t.attr("Key")) w.tagKey = parseKeyText(*v);
    w.tagBpm = 0.0;
    if (auto v = t.attr("Bpm")) w.tagBpm = tempoOf(*v);
}

void applyScan(const VdjXmlTag& t, SongScan& w) {
    if (auto v = t.attr("Key")) w.scanKey = parseKeyText(*v);
    w.scanBpm = 0.0;
    if (auto v = t.attr("Bpm")) w.scanBpm = tempoOf(*v);
    w.scanPhase = -1.0;
    if (auto v = t.attr("Phase")) w.scanPhase = leadingNumber(*v).value_or(-1.0);
}

void applyInfos(const VdjXmlTag& t, VdjSong& song) {
    if (auto v = t.attr("SongLength")) {
        const double len = leadingNumber(*v).value_or(0.0);
        song.length = len > 0.0 ? len : 0.0;
    }
}

bool startsWithCueWord(std::string_view name) { return name.size() >= 4 && name.substr(0, 4) == "Cue "; }

void applyPoi(const VdjXmlTag& t, VdjSong& song) {
    // VirtualDJ writes hot cues also without a type, as Name, Pos and Num alone: such a Poi is a
    // cue when its Num names a hot-cue slot.
    auto type = t.attr("Type");
    if (!type) {
        const auto num = t.attr("Num");
        if (!num) return;
        const double v = std::trunc(leadingNumber(*num).value_or(0.0));
        if (v < 1.0 || v > 8.0) return;
        type = std::string_view("cue");
    }
    double pos = 0.0;
    if (auto p = t.attr("Pos")) {
        const auto n = leadingNumber(*p);
        if (!n) return;  // a position that is not a number places nothing
        pos = *n;
    }
    if (*type == "beatgrid") {
        if (song.firstBeat < 0.0) song.firstBeat = pos;
        return;
    }
    if (*type != "cue") return;
    const auto name = t.attr("Name");
    long number = 0;
    if (auto num = t.attr("Num")) {
        const double v = std::trunc(leadingNumber(*num).value_or(0.0));
        number = v > 1000.0 ? 1000 : long(v);
    }
    if (number <= 0) {
        if (!name || !startsWithCueWord(*name)) return;
        number = leadingInteger(name->substr(4));
    }
    if (number < 1 || number > 8 || !(pos >= 0.0)) return;
    song.cues.push_back(VdjCue{int32_t(number), pos});
    std::string label;
    if (name && !name->empty()) {
        if (name->size() <= 3) label = std::string(*name);
        else if (!(startsWithCueWord(*name) && leadingInteger(name->substr(4)) > 0)) label = std::string(*name);
    }
    song.cueNames.push_back(std::move(label));
}

void readBody(const char* b, const char* e, VdjSong& song) {
    SongScan w;
    VdjXmlTag tag;
    for (const char* p = b;;) {
        const char* lt = findByte(p, e, '<');
        if (lt == nullptr) break;
        const char* gt = findByte(lt + 1, e, '>');
        if (gt == nullptr) break;
        const char* nameEnd = lt + 1;
        while (nameEnd < gt && !isBlank(*nameEnd) && *nameEnd != '/') ++nameEnd;
        const std::string_view name(lt + 1, size_t(nameEnd - lt - 1));
        if (name == "Tags" || name == "Scan" || name == "Poi" || name == "Infos") {
            parseVdjTag(nameEnd, gt, tag);
            if (name == "Tags") applyTags(tag, song, w);
            else if (name == "Scan") applyScan(tag, w);
            else if (name == "Infos") applyInfos(tag, song);
            else applyPoi(tag, song);
        }
        p = gt + 1;
    }
    song.key = w.tagKey >= 0 ? w.tagKey : w.scanKey;
    song.bpm = w.scanBpm > 0.0 ? w.scanBpm : w.tagBpm;
    // Without a beat-grid marker, the Scan's own grid places the beats: a downbeat lies at its
    // Phase (seconds from the start of the file).
    if (song.firstBeat < 0.0 && w.scanBpm > 0.0)
        song.firstBeat = vdjFirstBeatFromPhase(w.scanPhase, w.scanBpm, song.length);
}

// Whether `rest` holds an empty, "." or ".." component (most paths hold none).
bool needsResolving(const std::wstring& rest) {
    if (rest.empty() || rest.back() == L'\\') return true;
    for (size_t i = 0; i < rest.size(); ++i) {
        const bool start = i == 0 || rest[i - 1] == L'\\';
        if (!start) continue;
        if (rest[i] == L'\\') return true;
        if (rest[i] == L'.' && (i + 1 == rest.size() || rest[i + 1] == L'\\' ||
                                (rest[i + 1] == L'.' && (i + 2 == rest.size() || rest[i + 2] == L'\\'))))
            return true;
    }
    return false;
}

// Resolves "." and ".." of `rest` onto `root`; nullopt when a ".." climbs above the root.
std::optional<std::wstring> resolveOnto(std::wstring root, const std::wstring& rest) {
    if (!needsResolving(rest)) {
        if (!root.empty() && root.back() != L'\\') root += L'\\';
        return root + rest;
    }
    std::vector<std::wstring> parts;
    for (size_t i = 0; i <= rest.size();) {
        size_t j = rest.find(L'\\', i);
        if (j == std::wstring::npos) j = rest.size();
        const std::wstring part = rest.substr(i, j - i);
        if (part == L"..") {
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != L".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    if (parts.empty() && root.empty()) return std::nullopt;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0 || (!root.empty() && root.back() != L'\\')) root += L'\\';
        root += parts[i];
    }
    return root;
}

// The song's path: "\"-separated, completed with the drive prefix when it has no drive of its
// own, and lexically normal; nullopt when it leaves its root.
std::optional<std::wstring> songPath(std::string_view filePath, const std::optional<std::wstring>& prefix) {
    std::wstring w = utf8ToWide(std::string(filePath));
    for (wchar_t& c : w)
        if (c == L'/') c = L'\\';
    if (w.size() >= 2 && w[1] == L':') return vdjNormalPath(w);
    if (w.size() >= 2 && w[0] == L'\\' && w[1] == L'\\') return vdjNormalPath(w);
    if (!prefix) return vdjNormalPath(w);
    // A path completed with the mount point stays below it.
    return resolveOnto(prefix->empty() ? std::wstring(L"\\") : *prefix, w);
}

}  // namespace

std::optional<std::wstring> vdjSongPath(std::string_view filePath, const std::optional<std::wstring>& drivePrefix) {
    return songPath(filePath, drivePrefix);
}

std::optional<std::wstring> vdjPrefixOf(const std::wstring& file) {
    if (file.size() > 2 && file[1] == L':') return file.substr(0, 2);
    return vdjDrivePrefix(file, listDrives());
}

std::optional<std::wstring> vdjNormalPath(const std::wstring& path) {
    if (path.size() >= 2 && path[1] == L':') return resolveOnto(path.substr(0, 2) + L"\\", path.substr(2));
    if (path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\') {
        // A network path: its server and share are the root.
        size_t server = path.find(L'\\', 2);
        if (server == std::wstring::npos) return path;
        size_t share = path.find(L'\\', server + 1);
        if (share == std::wstring::npos) return path;
        return resolveOnto(path.substr(0, share), path.substr(share + 1));
    }
    if (!path.empty() && path[0] == L'\\') return resolveOnto(L"\\", path.substr(1));
    return resolveOnto(L"", path);
}

bool vdjIsNonFileEntry(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    const size_t start = i;
    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '+' ||
                               text[i] == '-' || text[i] == '.'))
        ++i;
    // Two letters at least, so that a drive ("C://…") is not taken for a scheme.
    return i - start >= 2 && text.substr(i, 3) == "://";
}

double vdjFirstBeatFromPhase(double phase, double bpm, double length) {
    if (!std::isfinite(phase) || phase < 0.0 || !(bpm > 0.0) || !std::isfinite(bpm)) return -1.0;
    if (length > 0.0 && phase > length) return -1.0;
    // Phase names a downbeat: the anchor is brought back by whole bars (four beats), so the bar
    // the file knows is kept.
    const double bar = 4.0 * 60.0 / bpm;
    double first = std::fmod(phase, bar);
    if (first < 0.0) first += bar;
    if (first >= bar) first = 0.0;
    return first;
}

std::optional<std::string_view> VdjXmlTag::attr(std::string_view name) const {
    for (const auto& [n, v] : attrs)
        if (n == name) return std::string_view(v);
    return std::nullopt;
}

void parseVdjTag(const char* begin, const char* end, VdjXmlTag& tag) {
    // The pairs already in tag are written over rather than freed, so that one VdjXmlTag read
    // over a whole file keeps its storage; the count is cut to what this tag holds at the end.
    size_t n = 0;
    auto finish = [&] { tag.attrs.resize(n); };
    const char* p = begin;
    for (;;) {
        while (p < end && (isBlank(*p) || *p == '/')) ++p;
        if (p >= end) return finish();
        const char* nameStart = p;
        while (p < end && *p != '=' && !isBlank(*p)) ++p;
        if (p >= end) return finish();
        const char* nameEnd = p;
        while (p < end && isBlank(*p)) ++p;
        if (p >= end || *p != '=') return finish();
        ++p;
        while (p < end && isBlank(*p)) ++p;
        if (p >= end || (*p != '"' && *p != '\'')) return finish();
        const char quote = *p++;
        const char* close = findByte(p, end, quote);
        const char* valueEnd = close ? close : end;
        if (n == tag.attrs.size()) tag.attrs.emplace_back();
        tag.attrs[n].first.assign(nameStart, nameEnd);
        decodeEntities(p, valueEnd, tag.attrs[n].second);
        ++n;
        if (close == nullptr) return finish();
        p = close + 1;
    }
}

std::wstring vdjDrivePrefix(const std::wstring& xmlPath, const std::vector<DriveInfo>& drives) {
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(platform::utf32ToUtf8(xmlPath), ec);
    const std::wstring a = ec ? xmlPath : platform::pathFromNative(abs.lexically_normal().string());
    std::wstring best;
    for (const DriveInfo& d : drives) {
        std::wstring m = d.path;
        while (m.size() > 1 && m.back() == L'/') m.pop_back();
        if (m.empty() || m == L"/") continue;
        const bool holds = a.size() > m.size() && a.compare(0, m.size(), m) == 0 && a[m.size()] == L'/';
        if (holds && m.size() > best.size()) best = m;
    }
    for (wchar_t& c : best)
        if (c == L'/') c = L'\\';
    return best;
}

bool parseVdjBytes(std::string_view bytes, const std::optional<std::wstring>& drivePrefix,
                   std::vector<VdjSong>& songs, std::string& error, const std::atomic<bool>* cancel) {
    songs.clear();
    const char* data = bytes.data();
    const char* end = data + bytes.size();
    if (findText(data, end, kRootMarker, sizeof kRootMarker - 1) == nullptr) {
        error = kNotVdj;
        return false;
    }
    // The searches for song elements are text searches: they end at a NUL byte.
    const char* nul = findByte(data, end, '\0');
    const char* textEnd = nul ? nul : end;
    VdjXmlTag tag;
    for (const char* cursor = data;;) {
        const char* open = findText(cursor, textEnd, kSongOpen, sizeof kSongOpen - 1);
        if (open == nullptr) break;
        const char* after = open + sizeof kSongOpen - 1;
        if (after >= end || !(isBlank(*after) || *after == '>') || *after == '\v' || *after == '\f') {
            cursor = after;
            continue;
        }
        const char* gt = findByte(after, end, '>');
        if (gt == nullptr) break;
        parseVdjTag(after, gt, tag);
        const char* bodyBegin = gt + 1;
        const char* bodyEnd = bodyBegin;
        bool last = false;
        if (gt > after && gt[-1] == '/') {
            cursor = gt + 1;
        } else {
            const char* close = findText(bodyBegin, textEnd, kSongClose, sizeof kSongClose - 1);
            if (close) {
                bodyEnd = close;
                cursor = close + sizeof kSongClose - 1;
            } else {
                bodyEnd = end;
                last = true;
            }
        }
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) return false;
        const auto filePath = tag.attr("FilePath");
        // Entries that are not files (online sources) and paths that climb out of their root
        // are no songs of this machine.
        std::optional<std::wstring> path;
        if (filePath && !filePath->empty() && !vdjIsNonFileEntry(*filePath)) path = songPath(*filePath, drivePrefix);
        if (path) {
            VdjSong song;
            song.path = std::move(*path);
            readBody(bodyBegin, bodyEnd, song);
            songs.push_back(std::move(song));
        }
        if (last) break;
    }
    if (songs.empty()) {
        error = kNoSongs;
        return false;
    }
    return true;
}

bool parseVdjDatabase(const std::wstring& xmlPath, std::vector<VdjSong>& songs, std::string& error,
                      const std::atomic<bool>* cancel) {
    songs.clear();
    FILE* f = platform::openRegularFile(platform::utf32ToUtf8(xmlPath));
    if (f == nullptr) {
        error = kCannotOpen + platform::displayUtf8(xmlPath);
        return false;
    }
    int64_t size = -1;
    if (fseeko(f, 0, SEEK_END) == 0) size = int64_t(ftello(f));
    if (size <= 0 || uint64_t(size) > kVdjMaxDatabaseBytes || fseeko(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        error = kBadSize;
        return false;
    }
    // Not a std::string: filling hundreds of megabytes with zeros first would cost as much as
    // a good part of the scan.
    std::unique_ptr<char[]> buffer(new char[size_t(size)]);
    const size_t got = std::fread(buffer.get(), 1, size_t(size), f);
    std::fclose(f);
    const std::string_view bytes(buffer.get(), got);
    return parseVdjBytes(bytes, vdjPrefixOf(xmlPath), songs, error, cancel);
}

}  // namespace zol
