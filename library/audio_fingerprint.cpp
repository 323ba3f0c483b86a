#include "library/audio_fingerprint.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "library/file_access.h"

namespace zol {

namespace {

constexpr int64_t kWindow = 4096;

struct Region {
    int64_t start = 0;
    int64_t end = 0;
};

bool readAt(FILE* f, int64_t at, uint8_t* into, size_t n) {
    if (at < 0 || fseeko(f, off_t(at), SEEK_SET) != 0) return false;
    return std::fread(into, 1, n, f) == n;
}

uint32_t synchsafe(const uint8_t* b) {
    return (uint32_t(b[0] & 0x7F) << 21) | (uint32_t(b[1] & 0x7F) << 14) | (uint32_t(b[2] & 0x7F) << 7) |
           uint32_t(b[3] & 0x7F);
}

uint32_t le32(const uint8_t* b) { return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24; }

// Past every leading ID3v2 tag and the zero fill some writers leave between and after them.
int64_t pastLeadingTags(FILE* f, int64_t size) {
    int64_t pos = 0;
    for (int i = 0; i < 8 && pos + 10 <= size; ++i) {
        uint8_t h[10];
        if (!readAt(f, pos, h, sizeof h)) break;
        if (h[0] == 'I' && h[1] == 'D' && h[2] == '3') {
            pos += int64_t(synchsafe(h + 6)) + 10 + ((h[5] & 0x10) ? 10 : 0);
            continue;
        }
        if (h[0] != 0) break;
        std::array<uint8_t, 4096> w{};
        const size_t n = size_t(std::min<int64_t>(int64_t(w.size()), size - pos));
        if (!readAt(f, pos, w.data(), n)) break;
        size_t z = 0;
        while (z < n && w[z] == 0) ++z;
        pos += int64_t(z);
        if (z < n) continue;
        break;
    }
    return std::min(pos, size);
}

// Before a trailing ID3v1 tag and an ID3v2 tag appended behind the audio.
int64_t beforeTrailingTags(FILE* f, int64_t start, int64_t end) {
    uint8_t b[10];
    if (end - start >= 128 && readAt(f, end - 128, b, 3) && std::memcmp(b, "TAG", 3) == 0) end -= 128;
    if (end - start >= 10 && readAt(f, end - 10, b, 10) && b[0] == '3' && b[1] == 'D' && b[2] == 'I') {
        const int64_t tag = int64_t(synchsafe(b + 6)) + 20;
        if (tag <= end - start) end -= tag;
    }
    return end;
}

bool wavData(FILE* f, int64_t size, Region& r) {
    uint8_t h[12];
    if (!readAt(f, 0, h, sizeof h) || std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WAVE", 4) != 0)
        return false;
    int64_t pos = 12;
    for (int i = 0; i < 64 && pos + 8 <= size; ++i) {
        uint8_t c[8];
        if (!readAt(f, pos, c, sizeof c)) return false;
        const int64_t len = le32(c + 4);
        if (std::memcmp(c, "data", 4) == 0) {
            r.start = pos + 8;
            r.end = std::min(size, r.start + len);
            return true;
        }
        pos += 8 + len + (len & 1);
    }
    return false;
}

bool flacFrames(FILE* f, int64_t from, int64_t size, Region& r) {
    uint8_t m[4];
    if (!readAt(f, from, m, 4) || std::memcmp(m, "fLaC", 4) != 0) return false;
    int64_t pos = from + 4;
    for (int i = 0; i < 256 && pos + 4 <= size; ++i) {
        uint8_t b[4];
        if (!readAt(f, pos, b, 4)) return false;
        pos += 4 + (int64_t(b[1]) << 16 | int64_t(b[2]) << 8 | int64_t(b[3]));
        if (b[0] & 0x80) break;
    }
    r.start = std::min(pos, size);
    r.end = size;
    return true;
}

uint64_t fnv(uint64_t h, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}


// The payload print: every byte of the audio when it is short enough, else evenly spread
// windows over all of it, so two songs, loops or intros of any length do not collide.
constexpr int64_t kWholeLimit = int64_t(8) << 20;
constexpr int64_t kSpreadWindow = int64_t(64) << 10;
constexpr int64_t kSpreadWindows = 128;
constexpr size_t kReadChunk = size_t(1) << 20;

struct PayloadHash {
    uint64_t h = 0x9E3779B97F4A7C15ull;
    void mix(uint64_t w) {
        h ^= w;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    void add(const uint8_t* p, size_t n) {
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            mix(w);
        }
        for (; i < n; ++i) mix(uint64_t(p[i]) | 0x100);
    }
    void addNumber(int64_t v) { mix(uint64_t(v) ^ 0xC2B2AE3D27D4EB4Full); }
    uint64_t done() const {
        uint64_t x = h;
        x ^= x >> 33;
        x *= 0xC4CEB9FE1A85EC53ull;
        x ^= x >> 33;
        return x == 0 ? 1 : x;
    }
};

bool hashRange(FILE* f, int64_t at, int64_t end, PayloadHash& ph, std::vector<uint8_t>& buf) {
    while (at < end) {
        const size_t n = size_t(std::min<int64_t>(int64_t(buf.size()), end - at));
        if (!readAt(f, at, buf.data(), n)) return false;
        ph.add(buf.data(), n);
        at += int64_t(n);
    }
    return true;
}

bool hashRegion(FILE* f, const Region& r, PayloadHash& ph, std::vector<uint8_t>& buf) {
    const int64_t length = r.end - r.start;
    ph.addNumber(length);
    if (length <= kWholeLimit) return hashRange(f, r.start, r.end, ph, buf);
    const int64_t step = (length - kSpreadWindow) / (kSpreadWindows - 1);
    for (int64_t i = 0; i < kSpreadWindows; ++i) {
        const int64_t at = r.start + step * i;
        if (!hashRange(f, at, at + kSpreadWindow, ph, buf)) return false;
    }
    return true;
}

// Before the tags some taggers append behind MP3 audio: ID3v1, APEv2, Lyrics3 v2 and an
// appended ID3v2, in any order.
int64_t beforeAllTrailingTags(FILE* f, int64_t start, int64_t end) {
    for (int round = 0; round < 6; ++round) {
        uint8_t b[32];
        const int64_t was = end;
        if (end - start >= 128 && readAt(f, end - 128, b, 3) && std::memcmp(b, "TAG", 3) == 0) end -= 128;
        if (end - start >= 32 && readAt(f, end - 32, b, 32) && std::memcmp(b, "APETAGEX", 8) == 0) {
            const int64_t tag = int64_t(le32(b + 12)) + ((le32(b + 20) & 0x80000000u) ? 32 : 0);
            if (tag >= 32 && tag <= end - start) end -= tag;
        }
        if (end - start >= 15 && readAt(f, end - 15, b, 15) && std::memcmp(b + 6, "LYRICS200", 9) == 0) {
            int64_t n = 0;
            bool digits = true;
            for (int i = 0; i < 6; ++i) {
                digits = digits && b[i] >= '0' && b[i] <= '9';
                n = n * 10 + (b[i] - '0');
            }
            if (digits && n + 15 <= end - start) end -= n + 15;
        }
        if (end - start >= 10 && readAt(f, end - 10, b, 10) && b[0] == '3' && b[1] == 'D' && b[2] == 'I') {
            const int64_t tag = int64_t(synchsafe(b + 6)) + 20;
            if (tag <= end - start) end -= tag;
        }
        if (end == was) break;
    }
    return end;
}

enum class Found { No, Yes, Damaged };

// A WAV file's "data" chunk; damaged when it runs past the end of the file.
Found wavPayload(FILE* f, int64_t size, Region& r) {
    uint8_t h[12];
    if (!readAt(f, 0, h, sizeof h) || std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WAVE", 4) != 0)
        return Found::No;
    int64_t pos = 12;
    for (int i = 0; i < 64 && pos + 8 <= size; ++i) {
        uint8_t c[8];
        if (!readAt(f, pos, c, sizeof c)) return Found::Damaged;
        const int64_t len = le32(c + 4);
        if (std::memcmp(c, "data", 4) == 0) {
            r.start = pos + 8;
            // A writer that streamed the file left the length open.
            if (len == 0 || len == 0xFFFFFFFFll) r.end = size;
            else if (r.start + len > size) return Found::Damaged;
            else r.end = r.start + len;
            return Found::Yes;
        }
        pos += 8 + len + (len & 1);
    }
    return Found::Damaged;
}

// A FLAC stream's frames, past its metadata blocks (tags, pictures, padding).
Found flacPayload(FILE* f, int64_t from, int64_t size, Region& r) {
    uint8_t m[4];
    if (!readAt(f, from, m, 4) || std::memcmp(m, "fLaC", 4) != 0) return Found::No;
    int64_t pos = from + 4;
    bool last = false;
    for (int i = 0; i < 1024 && !last; ++i) {
        uint8_t b[4];
        if (pos + 4 > size || !readAt(f, pos, b, 4)) return Found::Damaged;
        pos += 4 + (int64_t(b[1]) << 16 | int64_t(b[2]) << 8 | int64_t(b[3]));
        last = (b[0] & 0x80) != 0;
    }
    if (!last || pos >= size) return Found::Damaged;
    r.start = pos;
    r.end = beforeAllTrailingTags(f, pos, size);
    return Found::Yes;
}

// An Ogg stream's audio pages: the bodies of the pages after the header packets (the comment
// header, which holds the tags, among them), with their granule positions. Page headers
// (sequence numbers, checksums) change when the tags grow and are left out.
Found oggPayload(FILE* f, int64_t size, PayloadHash& ph, std::vector<uint8_t>& buf) {
    uint8_t h[27];
    if (!readAt(f, 0, h, 4) || std::memcmp(h, "OggS", 4) != 0) return Found::No;
    int64_t pos = 0, hashed = 0, audio = 0;
    int headers = 0, packets = 0;
    bool first = true;
    while (pos + 27 <= size) {
        if (!readAt(f, pos, h, 27) || std::memcmp(h, "OggS", 4) != 0) return Found::Damaged;
        uint8_t lace[255];
        const size_t segments = h[26];
        if (segments > 0 && !readAt(f, pos + 27, lace, segments)) return Found::Damaged;
        int64_t body = 0;
        int ends = 0;
        for (size_t i = 0; i < segments; ++i) {
            body += lace[i];
            if (lace[i] < 255) ++ends;
        }
        const int64_t bodyAt = pos + 27 + int64_t(segments);
        if (bodyAt + body > size) return Found::Damaged;
        if (first) {
            uint8_t id[8] = {};
            if (body >= 8 && !readAt(f, bodyAt, id, 8)) return Found::Damaged;
            headers = std::memcmp(id, "\x01vorbis", 7) == 0 ? 3 : (std::memcmp(id, "OpusHead", 8) == 0 ? 2 : 1);
            first = false;
        }
        if (packets < headers) {
            packets += ends;
        } else {
            ph.mix(le32(h + 6) | uint64_t(le32(h + 10)) << 32);
            ph.addNumber(body);
            if (hashed + body <= kWholeLimit) {
                if (!hashRange(f, bodyAt, bodyAt + body, ph, buf)) return Found::Damaged;
                hashed += body;
            }
            audio += body;
        }
        pos = bodyAt + body;
    }
    // What is left is no page: a page cut short (the file was truncated) is a damaged file.
    uint8_t rest[4] = {};
    const size_t left = size_t(std::min<int64_t>(4, size - pos));
    if (left > 0 && readAt(f, pos, rest, left) && std::memcmp(rest, "OggS", left) == 0) return Found::Damaged;
    return audio > 0 ? Found::Yes : Found::Damaged;
}

} // namespace

uint64_t windowsFingerprint(const std::wstring& path) {
    FILE* f = openForReading(path);
    if (!f) return 0;
    uint64_t h = 0;
    if (fseeko(f, 0, SEEK_END) == 0) {
        const int64_t size = int64_t(ftello(f));
        Region r;
        if (!wavData(f, size, r)) {
            r.start = pastLeadingTags(f, size);
            if (!flacFrames(f, r.start, size, r)) r.end = beforeTrailingTags(f, r.start, size);
        }
        const int64_t length = r.end - r.start;
        if (length > 0) {
            h = 14695981039346656037ull;
            h = fnv(h, reinterpret_cast<const uint8_t*>(&length), sizeof length);
            std::vector<uint8_t> w(size_t(std::min(kWindow, length)));
            bool read = true;
            for (int64_t at : {r.start, r.start + (length - int64_t(w.size())) / 2, r.end - int64_t(w.size())}) {
                read = read && readAt(f, at, w.data(), w.size());
                if (read) h = fnv(h, w.data(), w.size());
            }
            if (!read) h = 0;
            else if (h == 0) h = 1;
        }
    }
    std::fclose(f);
    return h;
}

} // namespace zol

namespace zol {

uint64_t audioFingerprint(const std::wstring& path) {
    FILE* f = openForReading(path);
    if (!f) return 0;
    uint64_t print = 0;
    if (fseeko(f, 0, SEEK_END) == 0) {
        const int64_t size = int64_t(ftello(f));
        std::vector<uint8_t> buf(kReadChunk);
        PayloadHash ph;
        Region r;
        Found found = wavPayload(f, size, r);
        if (found == Found::No) {
            r.start = pastLeadingTags(f, size);
            found = flacPayload(f, r.start, size, r);
        }
        if (found == Found::No) {
            found = oggPayload(f, size, ph, buf);
            if (found == Found::Yes) print = ph.done();
            else if (found == Found::No) {
                r.start = pastLeadingTags(f, size);
                r.end = beforeAllTrailingTags(f, r.start, size);
                found = r.end > r.start ? Found::Yes : Found::Damaged;
            }
        }
        if (print == 0 && found == Found::Yes && r.end > r.start && hashRegion(f, r, ph, buf)) print = ph.done();
    }
    std::fclose(f);
    return print;
}

uint64_t fingerprintOfKind(const std::wstring& path, uint8_t kind) {
    if (kind == kPrintWindows) return windowsFingerprint(path);
    return kind == kPrintPayload ? audioFingerprint(path) : 0;
}

} // namespace zol
