/*
 * Reads ID3v2 tags from an open file into memory and takes frames and text out of them.
 * readId3v2Tag collects the tags through readId3TagAt, which checks the header and loads the body;
 * listId3Frames then finds the frame positions, and id3FrameData and decodeId3Text turn a frame
 * into plain bytes or UTF-8. Frames hold offsets into Id3Tag::data, not copies, so a frame must be
 * used with the tag it was listed from.
 */
#include "library/id3v2.h"

#include "app/text.h"
#include "library/text_codec.h"

namespace zol {

namespace {

// A synchsafe byte carries seven bits, so a set top bit means the four bytes are not such a size.
bool sizeBytesSynchsafe(const uint8_t* b) {
    return b[0] < 0x80 && b[1] < 0x80 && b[2] < 0x80 && b[3] < 0x80;
}

// Joins four groups of seven bits: 00 00 02 01 gives 2 * 128 + 1 = 257.
uint32_t synchsafe(const uint8_t* b) {
    return (uint32_t(b[0]) << 21) | (uint32_t(b[1]) << 14) | (uint32_t(b[2]) << 7) | uint32_t(b[3]);
}

uint32_t be32(const uint8_t* b) {
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

// Leaves the file position at the end, so a caller has to seek before it reads.
int64_t fileLength(FILE* file) {
    if (std::fseek(file, 0, SEEK_END) != 0) return -1;
    long n = std::ftell(file);
    return n < 0 ? -1 : int64_t(n);
}

bool isIdChar(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

} // namespace

std::vector<uint8_t> readFileRange(FILE* file, int32_t offset, size_t length, FileOrigin origin) {
    std::vector<uint8_t> out;
    if (!file) return out;
    int64_t size = fileLength(file);
    if (size < 0) return out;
    // From the end the offset counts backwards: offset 10 in a file of 1000 bytes starts at 990.
    int64_t pos = origin == FileOrigin::Start ? int64_t(offset) : size - int64_t(offset);
    if (pos < 0) return out;
    if (std::fseek(file, long(pos), SEEK_SET) != 0) return out;
    // Never reserve more than the file can give back, whatever the caller asked for.
    int64_t avail = size > pos ? size - pos : 0;
    size_t want = length < uint64_t(avail) ? length : size_t(avail);
    out.resize(want);
    size_t got = want ? std::fread(out.data(), 1, want, file) : 0;
    out.resize(got);
    return out;
}

// Drops the zero that follows an FF byte. The zero is skipped without being looked at again, so FF
// 00 00 becomes FF 00 and not FF.
std::vector<uint8_t> removeId3Unsync(const uint8_t* bytes, size_t length) {
    std::vector<uint8_t> out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        out.push_back(bytes[i]);
        if (bytes[i] == 0xFF && i + 1 < length && bytes[i + 1] == 0x00) ++i;
    }
    return out;
}

// Trailing zeros, tabs, line ends and spaces go, but at the front only spaces do.
std::string trimTagText(const std::string& text) {
    size_t end = text.size();
    while (end > 0) {
        char c = text[end - 1];
        if (c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' ') --end;
        else break;
    }
    size_t start = 0;
    while (start < end && text[start] == ' ') ++start;
    return text.substr(start, end - start);
}

std::string latin1ToUtf8(const uint8_t* bytes, size_t length) {
    std::string out;
    for (size_t i = 0; i < length && bytes[i] != 0; ++i) appendUtf8(out, bytes[i]);
    return out;
}

// Stops at the first zero unit; an odd last byte is ignored.
std::string utf16BytesToUtf8(const uint8_t* bytes, size_t length, bool bigEndian) {
    std::u16string units;
    for (size_t i = 0; i + 1 < length; i += 2) {
        char16_t u = bigEndian ? char16_t((bytes[i] << 8) | bytes[i + 1])
                               : char16_t((bytes[i + 1] << 8) | bytes[i]);
        if (u == 0) break;
        units.push_back(u);
    }
    return utf16UnitsToUtf8(units.data(), units.size());
}

// Writes to tag only on success. A size of zero counts as failure because the body is empty, while
// a body cut short by the end of the file is accepted.
bool readId3TagAt(FILE* file, int32_t offset, Id3Tag& tag) {
    if (offset < 0) return false;
    std::vector<uint8_t> h = readFileRange(file, offset, 10, FileOrigin::Start);
    if (h.size() < 10) return false;
    if (h[0] != 'I' || h[1] != 'D' || h[2] != '3') return false;
    if (h[3] < 2 || h[3] > 4 || h[4] == 0xFF || !sizeBytesSynchsafe(&h[6])) return false;
    uint32_t size = synchsafe(&h[6]);
    if (size > kId3MaxBody) return false;
    int64_t bodyStart = int64_t(offset) + 10;
    if (bodyStart > INT32_MAX) return false;
    std::vector<uint8_t> body = readFileRange(file, int32_t(bodyStart), size, FileOrigin::Start);
    if (body.empty()) return false;

    Id3Tag t;
    t.version = h[3];
    t.flags = h[5];
    // Taken from the header, not from the bytes kept, because the caller uses it to step to the
    // next tag in the file.
    t.totalSize = int32_t(size) + 10;
    if (t.version == 2) {
        if (t.flags & 0x40) return false; // compressed tag, no known way to read it
        // In versions 2 and 3 the scheme covers the whole body, so it is undone before any frame
        // offset is worked out. Version 4 is left as stored and undone for each frame in
        // id3FrameData.
        if (t.flags & 0x80) body = removeId3Unsync(body.data(), body.size());
    } else if (t.version == 3) {
        if (t.flags & 0x80) body = removeId3Unsync(body.data(), body.size());
        // The version 3 size leaves out its own four bytes: a stored 6 puts the first frame at 10.
        // The version 4 size below includes them, so nothing is added there.
        if ((t.flags & 0x40) && body.size() > 3) t.frameStart = size_t(be32(body.data())) + 4;
    } else {
        if ((t.flags & 0x40) && body.size() > 3) t.frameStart = synchsafe(body.data());
        if (t.flags & 0x10) t.totalSize += 10;
    }
    // An extended header size that points past the body is ignored and the walk starts at 0.
    if (t.frameStart >= body.size()) t.frameStart = 0;
    t.data = std::move(body);
    tag = std::move(t);
    return true;
}

std::vector<Id3Tag> readId3v2Tag(FILE* file, int32_t offset) {
    std::vector<Id3Tag> tags;
    if (!file) return tags;
    int64_t pos = offset;
    // Tags and steps over padding share these four attempts, which bounds the work on a strange
    // file.
    for (int attempt = 0; attempt < 4 && pos <= INT32_MAX; ++attempt) {
        Id3Tag t;
        if (readId3TagAt(file, int32_t(pos), t)) {
            pos += t.totalSize;
            tags.push_back(std::move(t));
            continue;
        }
        if (tags.empty()) break;
        // Some writers leave zero padding between consecutive tags; step over it.
        std::vector<uint8_t> w = readFileRange(file, int32_t(pos), 4096, FileOrigin::Start);
        size_t zeros = 0;
        while (zeros < w.size() && w[zeros] == 0) ++zeros;
        if (zeros == 0) break;
        // With a tag ending at 1000 and 200 zeros after it, an "ID3" at 1200 moves pos there for
        // the next attempt. The whole ten-byte header must lie within the window just read.
        if (w.size() - zeros >= 10 && w[zeros] == 'I' && w[zeros + 1] == 'D' && w[zeros + 2] == '3')
            pos += int64_t(zeros);
        else
            break;
    }
    if (offset == 0) {
        int64_t size = fileLength(file);
        // The footer of an appended tag sits in the last 10 bytes, or 138 from the end when a
        // 128-byte ID3v1 tag follows it.
        for (int d : {10, 138}) {
            if (size < d) continue;
            std::vector<uint8_t> f = readFileRange(file, d, 10, FileOrigin::End);
            if (f.size() < 10 || f[0] != '3' || f[1] != 'D' || f[2] != 'I' || !sizeBytesSynchsafe(&f[6]))
                continue;
            // Steps back over footer, body and header: size 5000, d 10 and a body of 980 give
            // 4000. A start of 0 is left out below, as the loop above has already tried it.
            int64_t start = size - d - int64_t(synchsafe(&f[6])) - 10;
            if (start > 0 && start <= INT32_MAX) {
                Id3Tag t;
                if (readId3TagAt(file, int32_t(start), t)) tags.push_back(std::move(t));
            }
            break;
        }
    }
    return tags;
}

// Follows frame headers until padding or too little room for another header, which sets cleanEnd.
// A bad identifier or size stops the walk with cleanEnd false, and the frames found so far are
// still returned.
std::vector<Id3Frame> walkId3Frames(const Id3Tag& tag, bool synchsafeSizes, bool& cleanEnd) {
    std::vector<Id3Frame> frames;
    const size_t header = tag.version == 2 ? 6 : 10;
    const size_t idLen = tag.version == 2 ? 3 : 4;
    const auto& d = tag.data;
    size_t pos = tag.frameStart;
    cleanEnd = false;
    for (;;) {
        // The first test keeps the unsigned subtraction in the second from wrapping.
        if (pos > d.size() || d.size() - pos < header) { cleanEnd = true; break; }
        if (d[pos] == 0) { cleanEnd = true; break; }
        bool idOk = true;
        for (size_t k = 0; k < idLen; ++k) idOk = idOk && isIdChar(d[pos + k]);
        if (!idOk) break;
        uint64_t size;
        if (tag.version == 2) {
            size = (uint32_t(d[pos + 3]) << 16) | (uint32_t(d[pos + 4]) << 8) | d[pos + 5];
        } else if (synchsafeSizes) {
            if (!sizeBytesSynchsafe(&d[pos + 4])) break;
            size = synchsafe(&d[pos + 4]);
        } else {
            size = be32(&d[pos + 4]);
        }
        uint64_t bodyStart = pos + header;
        if (size > d.size() - bodyStart) break;
        Id3Frame f;
        f.id.assign(reinterpret_cast<const char*>(&d[pos]), idLen);
        f.dataOffset = bodyStart;
        f.size = uint32_t(size);
        f.formatFlags = tag.version == 2 ? 0 : d[pos + 9];
        frames.push_back(std::move(f));
        pos = size_t(bodyStart + size);
    }
    return frames;
}

// Version 4 sizes should be synchsafe, yet some files hold plain ones, and the two differ from 128
// up: 00 00 01 00 is 128 or 256. The reading that ends cleanly wins, synchsafe first; if neither
// does, the longer list is taken, and a tie stays with synchsafe.
std::vector<Id3Frame> listId3Frames(const Id3Tag& tag) {
    bool clean = false;
    if (tag.version != 4) return walkId3Frames(tag, false, clean);
    std::vector<Id3Frame> safe = walkId3Frames(tag, true, clean);
    if (clean) return safe;
    bool plainClean = false;
    std::vector<Id3Frame> plain = walkId3Frames(tag, false, plainClean);
    if (plainClean) return plain;
    return plain.size() > safe.size() ? plain : safe;
}

bool id3FrameData(const Id3Tag& tag, const Id3Frame& frame, std::vector<uint8_t>& out) {
    out.clear();
    if (frame.dataOffset > tag.data.size() || frame.size > tag.data.size() - frame.dataOffset) return false;
    const uint8_t* p = tag.data.data() + frame.dataOffset;
    std::vector<uint8_t> body(p, p + frame.size);
    const uint8_t ff = frame.formatFlags;
    if (tag.version == 4) {
        // Undone before the prefix bytes are removed, since it was the last step when the frame
        // was written.
        if ((ff & 0x02) || (tag.flags & 0x80)) body = removeId3Unsync(body.data(), body.size());
        // Compressed or encrypted frames are refused, and out stays empty.
        if (ff & 0x08 || ff & 0x04) return false;
        if (ff & 0x40) {
            if (body.empty()) return false;
            body.erase(body.begin());
        }
        // The four-byte data length is dropped unread; the size of the body already gives the
        // length.
        if (ff & 0x01) {
            if (body.size() <= 3) return false;
            body.erase(body.begin(), body.begin() + 4);
        }
    } else if (tag.version == 3) {
        if (ff & 0x80 || ff & 0x40) return false;
        if (ff & 0x20) {
            if (body.empty()) return false;
            body.erase(body.begin());
        }
    }
    out = std::move(body);
    return true;
}

// The first byte names the encoding and the rest is text, of which only the part before the first
// zero is decoded. A frame that cannot be unpacked gives an empty string.
std::string decodeId3Text(const Id3Tag& tag, const Id3Frame& frame) {
    std::vector<uint8_t> b;
    if (!id3FrameData(tag, frame, b) || b.empty()) return {};
    const uint8_t* t = b.data() + 1;
    size_t n = b.size() - 1;
    std::string s;
    switch (b[0]) {
    case 0:
        s = latin1ToUtf8(t, n);
        break;
    case 1:
        // The byte order mark picks the order and is not decoded; without one the units are read
        // as little-endian.
        if (n >= 2 && t[0] == 0xFE && t[1] == 0xFF) s = utf16BytesToUtf8(t + 2, n - 2, true);
        else if (n >= 2 && t[0] == 0xFF && t[1] == 0xFE) s = utf16BytesToUtf8(t + 2, n - 2, false);
        else s = utf16BytesToUtf8(t, n, false);
        break;
    case 2:
        s = utf16BytesToUtf8(t, n, true);
        break;
    default: {
        size_t len = 0;
        while (len < n && t[len] != 0) ++len;
        // A frame that claims UTF-8 but is not is kept readable as Latin-1.
        s = utf8OrLatin1(std::string(reinterpret_cast<const char*>(t), len));
        break;
    }
    }
    return trimTagText(s);
}

} // namespace zol
