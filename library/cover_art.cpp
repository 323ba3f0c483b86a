/*
 * Finds the cover picture of a track and returns its raw bytes. A search starts in findCoverArt: a
 * picture stored for that path in the data folder wins, then pictures embedded in the track,
 * picked by file extension, then image files outside it. The container readers follow lengths
 * taken from the file, so they check these against the bytes at hand and give an empty vector when
 * the structure does not fit. The ID3 and FLAC readers prefer a picture of type 3, the front
 * cover, and otherwise return the first other one. The letter folding and extension test also
 * serve the searches in cover_files.cpp.
 */
#include "library/cover_art.h"

#include <cstdio>
#include <cstring>

#include "app/data_dir.h"
#include "library/cover_files.h"
#include "library/file_access.h"
#include "library/tags.h"

namespace zol {

namespace {

// How far past the picture type byte extractId3Picture looks for an image signature when none
// stands where the description ends.
constexpr size_t kSignatureSlack = 512;
constexpr size_t kMinPicture = 16;
// The size field of an APE tag counts its 32-byte footer too, so this bound on the items alone
// admits a field of up to 32 MiB: 33554432 - 32 = 0x1FFFFE0.
constexpr uint32_t kApeMaxItems = 0x1FFFFE0;
// 24 MiB, tested after a whole page has been added, so the buffer can pass it by one page body
// before the search gives up.
constexpr size_t kOggMaxPacket = 0x1800000;
constexpr int kOggMaxPages = 8192;

uint32_t be32(const uint8_t* b) {
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}
uint32_t le32(const uint8_t* b) {
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

// Maps one unit to one unit without regard to the locale, so a lowered string keeps its length.
// Letters beyond Latin-1, such as Greek capitals, pass unchanged. coverPathHash depends on this
// mapping: changing it would change the names under which stored covers are looked up.
wchar_t lowerUnit(wchar_t c) {
    if (c >= L'A' && c <= L'Z') return wchar_t(c + 32);
    // Latin-1 capitals À..Þ (not ×) have their small letters 32 units later.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return wchar_t(c + 32);
    return c;
}

// Gives -1 when the seek or the tell fails, and leaves the file position at the end.
int64_t fileLength(FILE* f) {
    if (std::fseek(f, 0, SEEK_END) != 0) return -1;
    return std::ftell(f);
}

std::vector<uint8_t> apeCover(FILE* f) {
    int64_t size = fileLength(f);
    if (size < 0) return {};
    // The 32-byte footer either ends the file or stands before a 128-byte ID3v1 tag, which puts it
    // 32 + 128 = 160 bytes from the end.
    for (int64_t back : {int64_t(32), int64_t(160)}) {
        int64_t pos = size - back;
        if (pos < 0 || pos > INT32_MAX) continue;
        std::vector<uint8_t> foot = readFileRange(f, int32_t(pos), 32, FileOrigin::Start);
        if (foot.size() < 32 || std::memcmp(foot.data(), "APETAGEX", 8) != 0) continue;
        // A size field below 32 wraps round to a huge number here, which the kApeMaxItems test
        // then rejects.
        uint32_t itemsSize = le32(&foot[12]) - 32u;
        uint32_t count = le32(&foot[16]);
        if (itemsSize > kApeMaxItems || pos < int64_t(itemsSize)) return {};
        std::vector<uint8_t> items = readFileRange(f, int32_t(pos - itemsSize), itemsSize, FileOrigin::Start);
        size_t at = 0;
        // An item is a 4-byte value size, 4 bytes of flags, a key ended by a zero byte, and the
        // value. The loop also ends when fewer than 8 bytes are left, so a count that is too large
        // does no harm.
        for (uint32_t i = 0; i < count && at + 8 <= items.size(); ++i) {
            uint32_t valueSize = le32(&items[at]);
            size_t keyStart = at + 8;
            size_t z = keyStart;
            while (z < items.size() && items[z] != 0) ++z;
            if (z >= items.size()) return {};
            std::string key(items.begin() + long(keyStart), items.begin() + long(z));
            for (char& c : key)
                if (c >= 'A' && c <= 'Z') c = char(c + 32);
            size_t vStart = z + 1;
            // z lies inside the buffer, so vStart is at most items.size() and the subtraction
            // cannot wrap.
            if (valueSize > items.size() - vStart) return {};
            // Matches keys such as "Cover Art (Front)". The value is a file name, a zero byte and
            // the image; an item with nothing behind that zero is passed over and the next one
            // tried.
            if (key.size() >= 9 && key.compare(0, 9, "cover art") == 0) {
                size_t nul = vStart;
                while (nul < vStart + valueSize && items[nul] != 0) ++nul;
                if (nul + 1 < vStart + valueSize)
                    return std::vector<uint8_t>(items.begin() + long(nul + 1), items.begin() + long(vStart + valueSize));
            }
            at = vStart + valueSize;
        }
        return {};
    }
    return {};
}

std::vector<uint8_t> flacCover(FILE* f) {
    int32_t start = findFlacStart(f);
    if (start < 0) return {};
    std::vector<uint8_t> remembered;
    int64_t pos = int64_t(start) + 4;
    // The bound on pos keeps pos + 4, the start of the block's body, within the 32-bit offset that
    // readFileRange is given.
    for (int block = 0; block < 128 && pos <= INT32_MAX - 4; ++block) {
        std::vector<uint8_t> h = readFileRange(f, int32_t(pos), 4, FileOrigin::Start);
        if (h.size() < 4) break;
        // The 24-bit big-endian length leaves out the 4-byte header: 06 00 10 00 is a picture
        // block of 4096 bytes, with the next header 4100 bytes further on.
        uint32_t len = (uint32_t(h[1]) << 16) | (uint32_t(h[2]) << 8) | h[3];
        if ((h[0] & 0x7F) == 6) {
            std::vector<uint8_t> body = readFileRange(f, int32_t(pos + 4), len, FileOrigin::Start);
            uint32_t type = 0;
            std::vector<uint8_t> pic = parseFlacPicture(body.data(), body.size(), &type);
            if (!pic.empty() && type == 3) return pic;
            if (!pic.empty() && remembered.empty()) remembered = std::move(pic);
        }
        // The top bit marks the last metadata block; audio follows it, so reading on would take
        // sound for headers.
        if (h[0] & 0x80) break;
        pos += 4 + int64_t(len);
    }
    return remembered;
}

// Expects a Vorbis comment packet: type byte 3, the six letters "vorbis", then little-endian
// lengths and texts. Returns the first picture that decodes, in the order of the comments, without
// regard to its picture type.
std::vector<uint8_t> oggCommentPicture(const std::vector<uint8_t>& packet) {
    if (packet.size() <= 6 || packet[0] != 3) return {};
    const uint8_t* b = packet.data() + 7;
    size_t n = packet.size() - 7;
    if (n < 4) return {};
    uint64_t vendor = le32(b);
    if (vendor > n - 4 || n - 4 - vendor < 4) return {};
    size_t pos = 4 + size_t(vendor);
    uint32_t count = le32(b + pos);
    pos += 4;
    if (count == 0) return {};
    for (uint32_t i = 0; i < count; ++i) {
        // pos stays at or below n because a length is compared with n - pos before it is added, so
        // this subtraction cannot wrap.
        if (n - pos < 4) return {};
        uint32_t len = le32(b + pos);
        pos += 4;
        if (len > n - pos) return {};
        std::string c(reinterpret_cast<const char*>(b + pos), len);
        pos += len;
        size_t eq = c.find('=');
        if (eq == std::string::npos) continue;
        std::string key = c.substr(0, eq);
        for (char& ch : key)
            if (ch >= 'a' && ch <= 'z') ch = char(ch - 32);
        // This value is a base64 FLAC picture block with its own header, whereas COVERART holds
        // the base64 image alone.
        if (key == "METADATA_BLOCK_PICTURE") {
            std::vector<uint8_t> raw = decodeBase64(c.substr(eq + 1));
            std::vector<uint8_t> pic = parseFlacPicture(raw.data(), raw.size(), nullptr);
            if (!pic.empty()) return pic;
        } else if (key == "COVERART") {
            std::vector<uint8_t> pic = decodeBase64(c.substr(eq + 1));
            if (!pic.empty()) return pic;
        }
    }
    return {};
}

// Walks the pages from the start of the file and collects the second packet, number 1, which holds
// the comments and may run over many pages. The first packet is counted but not kept.
std::vector<uint8_t> oggCover(FILE* f) {
    int64_t pos = 0;
    int packetNo = 0;
    std::vector<uint8_t> packet;
    for (int page = 0; page < kOggMaxPages && pos <= INT32_MAX; ++page) {
        std::vector<uint8_t> h = readFileRange(f, int32_t(pos), 27, FileOrigin::Start);
        if (h.size() < 27 || std::memcmp(h.data(), "OggS", 4) != 0) return {};
        uint8_t segs = h[26];
        std::vector<uint8_t> lacing = readFileRange(f, int32_t(pos + 27), segs, FileOrigin::Start);
        if (lacing.size() < segs) return {};
        size_t bodySize = 0;
        for (uint8_t l : lacing) bodySize += l;
        std::vector<uint8_t> body = readFileRange(f, int32_t(pos + 27 + segs), bodySize, FileOrigin::Start);
        size_t at = 0;
        for (uint8_t l : lacing) {
            if (packetNo == 1) {
                size_t take = at < body.size() ? std::min<size_t>(l, body.size() - at) : 0;
                packet.insert(packet.end(), body.begin() + long(at), body.begin() + long(at + take));
            }
            at += l;
            // A lacing value below 255 ends a packet. 600 bytes are laced as 255, 255, 90, and 510
            // bytes as 255, 255, 0; a page whose last value is 255 leaves the packet open for the
            // next page.
            if (l < 255) {
                if (packetNo == 1) return oggCommentPicture(packet);
                ++packetNo;
            }
        }
        if (packet.size() > kOggMaxPacket) return {};
        pos += 27 + int64_t(segs) + int64_t(bodySize);
    }
    return {};
}

} // namespace

// C:/Music/A.mp3 and c:\music\a.mp3 give the same hash. The result names files on disk, so a
// change to the folding, the encoding or the constants would cut existing covers off from their
// tracks.
uint64_t coverPathHash(const std::wstring& path) {
    std::wstring p = path;
    for (wchar_t& c : p) c = c == L'/' ? L'\\' : lowerUnit(c);
    std::string u = wideToUtf8(p);
    uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char c : u) {
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    return h;
}

std::wstring coverCachePath(const std::wstring& path) {
    return joinPath(joinPath(dataDir(), L"caratulas"), std::to_wstring(coverPathHash(path)) + L".img");
}

// Judges by the leading bytes alone; the rest of the picture may still be broken. In WebP the
// bytes 4 to 7 hold the RIFF size, hence the second comparison at offset 8.
bool isImageData(const uint8_t* b, size_t n) {
    if (!b) return false;
    if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return true;
    static const uint8_t png[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    if (n >= 8 && std::memcmp(b, png, 8) == 0) return true;
    if (n >= 12 && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "WEBP", 4) == 0) return true;
    if (n >= 6 && std::memcmp(b, "GIF8", 4) == 0 && (b[4] == '7' || b[4] == '9') && b[5] == 'a') return true;
    if (n >= 2 && b[0] == 'B' && b[1] == 'M') return true;
    return false;
}

// Repeats the tests of isImageData, so a format added to one belongs in the other too. Empty input
// gives an empty name, unrecognised bytes "desconocido".
std::string imageFormatName(const std::vector<uint8_t>& v) {
    if (v.empty()) return "";
    const uint8_t* b = v.data();
    size_t n = v.size();
    if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return "JPEG";
    static const uint8_t png[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    if (n >= 8 && std::memcmp(b, png, 8) == 0) return "PNG";
    if (n >= 12 && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "WEBP", 4) == 0) return "WebP";
    if (n >= 6 && std::memcmp(b, "GIF8", 4) == 0 && (b[4] == '7' || b[4] == '9') && b[5] == 'a') return "GIF";
    if (n >= 2 && b[0] == 'B' && b[1] == 'M') return "BMP";
    return "desconocido";
}

// Characters outside the alphabet, among them line breaks and the '=' padding, are skipped, so
// this does not report malformed text. Leftover bits that do not fill a byte are dropped.
std::vector<uint8_t> decodeBase64(const std::string& text) {
    static const auto table = [] {
        std::array<int8_t, 256> t{};
        t.fill(-1);
        const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i) t[uint8_t(a[i])] = int8_t(i);
        return t;
    }();
    std::vector<uint8_t> out;
    out.reserve(text.size() * 3 / 4);
    uint32_t acc = 0;
    int bits = 0;
    for (unsigned char c : text) {
        int v = table[c];
        if (v < 0) continue;
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        // "TW" shows one step: T is 19 and W is 22, so acc is 19 * 64 + 22 = 1238 with 12 bits.
        // The top 8 give 77, 'M', and the low 4 bits, 6, stay for the next character.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(uint8_t(acc >> bits));
            acc &= (1u << bits) - 1;
        }
    }
    return out;
}

// Reads type, MIME text, description, four numbers that are skipped, then the image, with lengths
// in big-endian order. pictureType is written only once the whole block has proved to fit.
std::vector<uint8_t> parseFlacPicture(const uint8_t* b, size_t n, uint32_t* pictureType) {
    if (!b) return {};
    size_t pos = 0;
    auto field = [&](uint32_t& v) {
        if (n - pos < 4 || pos > n) return false;
        v = be32(b + pos);
        pos += 4;
        return true;
    };
    uint32_t type, mime, desc, skip, len;
    if (!field(type) || !field(mime)) return {};
    if (mime > n - pos) return {};
    pos += mime;
    if (!field(desc)) return {};
    if (desc > n - pos) return {};
    pos += desc;
    for (int i = 0; i < 4; ++i)
        if (!field(skip)) return {};
    if (!field(len) || len == 0xFFFFFFFFu || len > n - pos) return {};
    if (pictureType) *pictureType = type;
    return std::vector<uint8_t>(b + pos, b + pos + len);
}

// Looks through the tags in order. A front cover in a later tag beats another kind of picture in
// an earlier one, and the signature search at the end runs only when no frame gave a picture.
std::vector<uint8_t> extractId3Picture(const std::vector<Id3Tag>& tags, std::string* source) {
    std::vector<uint8_t> remembered;
    std::string rememberedText;
    for (const Id3Tag& tag : tags) {
        const std::string version = std::to_string(tag.version);
        for (const Id3Frame& f : listId3Frames(tag)) {
            const bool apic = f.id == "APIC", pic = f.id == "PIC";
            if (!apic && !pic) continue;
            std::vector<uint8_t> body;
            if (!id3FrameData(tag, f, body) || body.size() < 6) continue;
            const uint8_t enc = body[0];
            size_t typeAt;
            if (pic) {
                // PIC has a fixed three-letter format after the encoding byte, so its type is at
                // 4; APIC has a zero-terminated MIME text there instead.
                typeAt = 4;
            } else {
                size_t z = 1;
                while (z < body.size() && body[z] != 0) ++z;
                if (z + 1 >= body.size()) continue;
                typeAt = z + 1;
            }
            const uint8_t type = body[typeAt];
            size_t d = typeAt + 1, end = std::string::npos;
            // UTF-16 descriptions end in two zero bytes, tested pair by pair from d. For "A" in
            // little-endian, 41 00 00 00, a bytewise search would match at the second byte and
            // start the picture one byte early.
            if (enc == 1 || enc == 2) {
                for (size_t k = d; k + 1 < body.size(); k += 2)
                    if (body[k] == 0 && body[k + 1] == 0) { end = k + 2; break; }
            } else {
                for (size_t k = d; k < body.size(); ++k)
                    if (body[k] == 0) { end = k + 1; break; }
            }
            if (end == std::string::npos) continue;
            size_t start = end;
            // Helps with descriptions whose ending does not fit the encoding byte. If no signature
            // turns up either, start stays at the end of the description and the bytes are kept as
            // they are.
            if (!isImageData(body.data() + std::min(start, body.size()), body.size() - std::min(start, body.size()))) {
                for (size_t k = typeAt + 1; k < typeAt + 1 + kSignatureSlack && k < body.size(); ++k)
                    if (isImageData(body.data() + k, body.size() - k)) { start = k; break; }
            }
            if (start >= body.size()) continue;
            std::vector<uint8_t> picture(body.begin() + long(start), body.end());
            if (picture.size() < kMinPicture) continue;
            if (type == 3) {
                if (source) *source = "ID3v2." + version + " (portada)";
                return picture;
            }
            if (remembered.empty()) {
                remembered = std::move(picture);
                rememberedText = "ID3v2." + version + " (imagen)";
            }
        }
    }
    if (!remembered.empty()) {
        if (source) *source = rememberedText;
        return remembered;
    }
    // Damaged tags: a JPEG or PNG signature anywhere in the tag body, taken to its end.
    static const uint8_t png[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    for (const Id3Tag& tag : tags) {
        const auto& d = tag.data;
        for (size_t k = 0; d.size() > 8 && k < d.size() - 8; ++k) {
            // This signature survives ID3 unsynchronisation, which puts a zero after FF when the
            // next byte is E0 or more: FF D8 FF E0 is stored as FF D8 FF 00 E0.
            bool jpeg = d[k] == 0xFF && d[k + 1] == 0xD8 && d[k + 2] == 0xFF;
            if (!jpeg && std::memcmp(&d[k], png, 8) != 0) continue;
            // ID3v2.4 applies unsynchronisation frame by frame, and no frame is being decoded
            // here, so it is undone on the bytes found.
            std::vector<uint8_t> picture = tag.version == 4 ? removeId3Unsync(&d[k], d.size() - k)
                                                            : std::vector<uint8_t>(d.begin() + long(k), d.end());
            if (source) *source = "ID3v2." + std::to_string(tag.version) + " (recuperada de una etiqueta dañada)";
            return picture;
        }
    }
    return {};
}

// A track that cannot be opened, or whose extension has no reader here, still gets the searches
// outside the file. source stays empty when no picture is found.
std::vector<uint8_t> findCoverArt(const std::wstring& path, std::string* source) {
    if (source) source->clear();
    std::vector<uint8_t> img = readWholeFile(coverCachePath(path));
    if (!img.empty()) {
        if (source) *source = "asignada en DJ Brumo Quintes";
        return img;
    }
    if (FILE* f = openForReading(path)) {
        const std::wstring ext = lowerExtension(path);
        if (ext == L".mp3") {
            img = extractId3Picture(readId3v2Tag(f, 0), source);
            if (img.empty()) {
                img = apeCover(f);
                if (!img.empty() && source) *source = "APEv2";
            }
        } else if (ext == L".wav") {
            // Without an ID3 chunk the tag is looked for at offset 0.
            int32_t at = findWavId3Chunk(f);
            img = extractId3Picture(readId3v2Tag(f, at >= 0 ? at : 0), source);
        } else if (ext == L".flac") {
            img = flacCover(f);
            if (!img.empty()) {
                if (source) *source = "FLAC (PICTURE)";
            } else {
                img = extractId3Picture(readId3v2Tag(f, 0), source);
            }
        } else if (ext == L".ogg") {
            img = oggCover(f);
            if (!img.empty() && source) *source = "OGG (METADATA_BLOCK_PICTURE)";
        }
        std::fclose(f);
    }
    if (img.empty()) img = findLocalCover(path, source);
    if (img.empty()) img = findVdjCover(path, source);
    return img;
}

// Makes a loose key for comparing file names: "Canción_(Remix)" becomes "cancion remix". A run of
// other characters becomes one space, with none at either end, and a name without Latin letters or
// digits becomes empty. Both sides of a comparison must go through it.
std::string foldAccents(const std::wstring& name) {
    // The two tables run in parallel: a letter's index here picks its replacement in to, so
    // entries must be added to both at the same place.
    static const wchar_t from[] = L"áàäâãéèëêíìïîóòöôõúùüûñç";
    static const char to[] = "aaaaaeeeeiiiiooooouuuunc";
    std::string out;
    for (wchar_t c0 : name) {
        wchar_t c = lowerUnit(c0);
        char o = 0;
        for (size_t i = 0; from[i]; ++i)
            if (from[i] == c) { o = to[i]; break; }
        if (!o && ((c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9'))) o = char(c);
        if (o) {
            out.push_back(o);
        } else if (!out.empty() && out.back() != ' ') {
            out.push_back(' ');
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

bool isImageExtension(const std::wstring& e) {
    return e == L".jpg" || e == L".jpeg" || e == L".png" || e == L".webp" || e == L".bmp" || e == L".gif";
}

std::wstring toLowerWide(const std::wstring& s) {
    std::wstring out = s;
    for (wchar_t& c : out) c = lowerUnit(c);
    return out;
}

} // namespace zol
