/*
 * Fills one tag record from an audio file, with the lower-cased extension choosing the reader. The
 * ID3 and Vorbis parsers write a field only while it still holds its unset value (empty text,
 * tempo 0, key below 0, rating 0), so the order of calls decides which source wins. RIFF INFO text
 * is the exception: it overwrites, and therefore runs before the WAV file's ID3 chunk. After the
 * reader, the file name supplies a missing title, and only then is the text made valid UTF-8 and
 * the rating clamped. Lengths found in the file are checked against the bytes at hand before they
 * move a position.
 */
#include "library/tags.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "analysis/key_notation.h"
#include "library/file_access.h"
#include "library/text_codec.h"
#include "platform/utf8.h"

namespace zol {

// The position in this table is the genre number stored in files, so entries must not be sorted,
// removed or inserted: 17 has to stay "Rock".
const std::array<const char*, kId3v1GenreCount> id3v1Genres = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal",
    "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial",
    "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop",
    "Vocal", "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game",
    "Sound Clip", "Gospel", "Noise", "AlternRock", "Bass", "Soul", "Punk", "Space", "Meditative",
    "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic", "Darkwave", "Techno-Industrial",
    "Electronic", "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta",
    "Top 40", "Christian Rap", "Pop/Funk", "Jungle", "Native American", "Cabaret", "New Wave",
    "Psychadelic", "Rave", "Showtunes", "Trailer", "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz", "Polka",
    "Retro", "Musical", "Rock & Roll", "Hard Rock", "Folk", "Folk-Rock", "National Folk", "Swing",
    "Fast Fusion", "Bebob", "Latin", "Revival", "Celtic", "Bluegrass", "Avantgarde", "Gothic Rock",
    "Progressive Rock", "Psychedelic Rock", "Symphonic Rock", "Slow Rock", "Big Band", "Chorus",
    "Easy Listening", "Acoustic", "Humour", "Speech", "Chanson", "Opera", "Chamber Music", "Sonata",
    "Symphony", "Booty Bass", "Primus", "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba",
    "Folklore", "Ballad", "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock",
    "Drum Solo", "A capella", "Euro-House", "Dance Hall", "Goa", "Drum & Bass", "Club-House",
    "Hardcore", "Terror", "Indie", "BritPop", "Afro-Punk", "Polsk Punk", "Beat",
    "Christian Gangsta Rap", "Heavy Metal", "Black Metal", "Crossover", "Contemporary Christian",
    "Christian Rock", "Merengue", "Salsa", "Thrash Metal", "Anime", "JPop", "Synthpop",
};

namespace {

// Builds the value byte by byte, so neither alignment nor the host's byte order matters. The
// caller guarantees four readable bytes.
uint32_t le32(const uint8_t* b) {
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

// Standard C conversion: leading blanks, longest valid prefix, 0 when none; non-finite is 0.
double leadingNumber(const std::string& s) {
    double v = std::strtod(s.c_str(), nullptr);
    // strtod also accepts "inf" and "nan" and overflows to infinity on huge input; all of these
    // become 0, which the callers treat as unset.
    return std::isfinite(v) ? v : 0.0;
}

// Halves go away from zero: 2.5 gives 3. Callers bound the value first, because lround has no
// defined result outside long, which is 32 bits on Windows.
long roundHalfAway(double v) { return std::lround(v); }

// Leaves the file position at the end, so a caller that reads sequentially must seek back first.
// Gives -1 when seeking or telling fails.
int64_t fileLength(FILE* f) {
    if (std::fseek(f, 0, SEEK_END) != 0) return -1;
    long n = std::ftell(f);
    return n;
}

// The whole string must be digits, so a genre such as "80s" stays free text instead of becoming
// number 80.
bool allDigits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Reads a decimal number prefix without overflow: values past the genre table saturate.
long smallNumber(const std::string& s, size_t from) {
    long n = 0;
    for (size_t i = from; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        n = n * 10 + (s[i] - '0');
        // Capping on each digit keeps the next step at 1000009 or less, which fits a 32-bit long
        // however many digits follow.
        if (n > 100000) n = 100000;
    }
    return n;
}

std::string genreAt(long n) { return n >= 0 && n < kId3v1GenreCount ? id3v1Genres[size_t(n)] : ""; }

// Acts only when the title is empty; a file with a title but no artist keeps its empty artist. "A
// - B - C.mp3" splits at the first " - " into artist "A" and title "B - C". If the tag already
// gave an artist, that one stays, but the part before the separator is still cut from the title.
void applyFileNameFallback(const std::wstring& path, TrackTags& t) {
    if (!t.title.empty()) return;
    std::wstring name = fileNameOf(path);
    size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos) name.resize(dot);
    size_t p = name.find(L" - ");
    // A name byte that is not UTF-8 shows as U+FFFD: the title is text, not a path.
    if (p != std::wstring::npos) {
        if (t.artist.empty()) t.artist = platform::displayUtf8(name.substr(0, p));
        t.title = platform::displayUtf8(name.substr(p + 3));
    } else {
        t.title = platform::displayUtf8(name);
    }
}

void readMp3(FILE* f, TrackTags& t) {
    applyId3Frames(readId3v2Tag(f, 0), t);
    // The ID3v1 record is the last 128 bytes of the file: title at 3, artist at 33, genre number
    // at 127. It only fills gaps left by ID3v2, whose text is not limited to 30 bytes.
    std::vector<uint8_t> v1 = readFileRange(f, 128, 128, FileOrigin::End);
    if (v1.size() == 128 && v1[0] == 'T' && v1[1] == 'A' && v1[2] == 'G') {
        if (t.title.empty()) t.title = trimTagText(latin1ToUtf8(&v1[3], 30));
        if (t.artist.empty()) t.artist = trimTagText(latin1ToUtf8(&v1[33], 30));
        // Numbers past the table, such as the customary 255 for no genre, leave the genre empty.
        if (t.genre.empty() && v1[127] <= 147) t.genre = id3v1Genres[v1[127]];
    }
}

void readFlac(FILE* f, TrackTags& t) {
    int32_t start = findFlacStart(f);
    if (start >= 0) {
        int64_t pos = int64_t(start) + 4;
        // Offsets are passed as int32_t, so the walk stops beyond 2 GiB; the block limit bounds it
        // on damaged files.
        for (int block = 0; block < 64 && pos <= INT32_MAX; ++block) {
            std::vector<uint8_t> h = readFileRange(f, int32_t(pos), 4, FileOrigin::Start);
            if (h.size() < 4) break;
            // A block header is one byte of flag and type followed by a 24-bit big-endian length,
            // which does not count the header itself.
            uint32_t len = (uint32_t(h[1]) << 16) | (uint32_t(h[2]) << 8) | h[3];
            int type = h[0] & 0x7F;
            // Type 4 is the Vorbis comment block. It is tested before the last-block bit below,
            // since the comment block may itself be the last one.
            if (type == 4) {
                if (pos + 4 <= INT32_MAX) {
                    std::vector<uint8_t> body = readFileRange(f, int32_t(pos + 4), len, FileOrigin::Start);
                    parseVorbisComments(body.data(), body.size(), t);
                }
                break;
            }
            if (h[0] & 0x80) break;
            pos += 4 + int64_t(len);
        }
    }
    // ID3 is consulted only when title or artist is missing, but it may then also fill tempo, key,
    // genre and rating if those are still unset.
    if (t.title.empty() || t.artist.empty()) applyId3Frames(readId3v2Tag(f, 0), t);
}

void readOgg(FILE* f, TrackTags& t) {
    std::vector<uint8_t> b = readFileRange(f, 0, 131072, FileOrigin::Start);
    static const uint8_t sig[7] = {0x03, 'v', 'o', 'r', 'b', 'i', 's'};
    // Searches for the comment packet's signature directly instead of walking Ogg pages. The bound
    // leaves at least one byte after the match, so the address passed on is inside the buffer.
    for (size_t i = 0; i + 7 < b.size(); ++i) {
        if (std::memcmp(&b[i], sig, 7) == 0) {
            parseVorbisComments(&b[i + 7], b.size() - i - 7, t);
            return;
        }
    }
}

void readWav(FILE* f, TrackTags& t) {
    std::vector<uint8_t> h = readFileRange(f, 0, 12, FileOrigin::Start);
    if (h.size() == 12 && std::memcmp(h.data(), "RIFF", 4) == 0 && std::memcmp(&h[8], "WAVE", 4) == 0) {
        int64_t pos = 12;
        for (int chunk = 0; chunk < 256 && pos <= INT32_MAX; ++chunk) {
            std::vector<uint8_t> c = readFileRange(f, int32_t(pos), 8, FileOrigin::Start);
            if (c.size() < 8) break;
            uint32_t size = le32(&c[4]);
            // Larger LIST chunks are stepped over rather than loaded, which keeps this read below
            // 1 MiB.
            if (std::memcmp(c.data(), "LIST", 4) == 0 && size >= 4 && size <= 0xFFFFF && pos + 8 <= INT32_MAX) {
                std::vector<uint8_t> d = readFileRange(f, int32_t(pos + 8), size, FileOrigin::Start);
                if (d.size() >= 12 && std::memcmp(d.data(), "INFO", 4) == 0) {
                    size_t sp = 4;
                    while (d.size() - sp >= 8) {
                        uint32_t ss = le32(&d[sp + 4]);
                        if (ss > d.size() - sp - 8) break;
                        std::string value(reinterpret_cast<const char*>(&d[sp + 8]), ss);
                        value = trimTagText(value);
                        // Assigns without checking for an earlier value, so a repeated entry
                        // replaces the previous one, even with empty text.
                        if (std::memcmp(&d[sp], "INAM", 4) == 0) t.title = value;
                        else if (std::memcmp(&d[sp], "IART", 4) == 0) t.artist = value;
                        // RIFF data is padded to an even length: a 5-byte value advances 8 + 5 + 1
                        // = 14.
                        sp += 8 + size_t(ss) + (ss & 1);
                        // A missing final pad byte puts sp one past the end. Without this break
                        // the unsigned subtraction in the loop condition would wrap and reading
                        // would continue outside the buffer.
                        if (sp > d.size()) break;
                    }
                }
            }
            pos += 8 + int64_t(size) + (size & 1);
        }
    }
    int32_t id3 = findWavId3Chunk(f);
    if (id3 >= 0) applyId3Frames(readId3v2Tag(f, id3), t);
}

} // namespace

// Maps the 0 to 255 popularity byte to stars in bands: 1 to 31 is one star, 32 to 95 two, 96 to
// 159 three, 160 to 223 four, anything higher five. The Vorbis ratings are scaled to this range to
// share the bands.
int32_t popmToStars(int32_t v) {
    if (v <= 0) return 0;
    if (v <= 31) return 1;
    if (v <= 95) return 2;
    if (v <= 159) return 3;
    if (v <= 223) return 4;
    return 5;
}

// Strips leading "(number)" groups one per pass and prefers whatever follows them: "(4)(17)"
// becomes "(17)" and then "Rock", while "(17)Techno" gives "Techno". A number outside the table
// gives empty text, so a later source may still supply the genre.
std::string id3GenreText(const std::string& decoded) {
    std::string s = decoded;
    for (int guard = 0; guard < 1024; ++guard) {
        if (s.empty()) return "";
        if (s.size() >= 2 && s[0] == '(' && s[1] >= '0' && s[1] <= '9' && s.find(')') != std::string::npos) {
            long n = smallNumber(s, 1);
            std::string rest = s.substr(s.find(')') + 1);
            if (rest.empty()) return n <= 147 ? genreAt(n) : "";
            s = rest;
            continue;
        }
        if (allDigits(s)) return genreAt(smallNumber(s, 0));
        if (s == "RX") return "Remix";
        if (s == "CR") return "Cover";
        return s;
    }
    return s;
}

// Version 2.2 tags use three-letter frame names, later ones four. A frame that yields an unset
// value leaves the field open for the next matching frame or tag.
void applyId3Frames(const std::vector<Id3Tag>& tags, TrackTags& t) {
    for (const Id3Tag& tag : tags) {
        const bool v2 = tag.version == 2;
        for (const Id3Frame& f : listId3Frames(tag)) {
            const std::string& id = f.id;
            if (id == (v2 ? "TT2" : "TIT2")) {
                if (t.title.empty()) t.title = decodeId3Text(tag, f);
            } else if (id == (v2 ? "TP1" : "TPE1")) {
                if (t.artist.empty()) t.artist = decodeId3Text(tag, f);
            } else if (id == (v2 ? "TBP" : "TBPM")) {
                if (t.bpm == 0) t.bpm = leadingNumber(decodeId3Text(tag, f));
            } else if (id == (v2 ? "TKE" : "TKEY")) {
                if (t.key < 0) t.key = parseKeyText(decodeId3Text(tag, f));
            } else if (id == (v2 ? "TCO" : "TCON")) {
                if (t.genre.empty()) t.genre = trimTagText(id3GenreText(decodeId3Text(tag, f)));
            } else if (id == (v2 ? "POP" : "POPM")) {
                if (t.rating != 0) continue;
                std::vector<uint8_t> body;
                if (!id3FrameData(tag, f, body)) continue;
                auto nul = std::find(body.begin(), body.end(), uint8_t(0));
                // The body is an owner text ended by a zero byte, then the rating byte; a frame
                // that ends at or before the zero has no rating.
                if (nul == body.end() || nul + 1 == body.end()) continue;
                t.rating = popmToStars(*(nul + 1));
            }
        }
    }
}

void parseVorbisComments(const uint8_t* b, size_t n, TrackTags& t) {
    if (!b || n < 4) return;
    uint64_t vendor = le32(b);
    // Checked by subtraction so that a huge vendor length cannot wrap, and so that the four bytes
    // of the count are present.
    if (vendor > n - 4 || n - 4 - vendor < 4) return;
    size_t pos = 4 + size_t(vendor);
    uint32_t count = le32(b + pos);
    pos += 4;
    if (count == 0) return;
    // The count comes from the file and may be far too large; the remaining bytes end the loop.
    // pos never exceeds n, so n - pos cannot wrap.
    for (uint32_t i = 0; i < count && n - pos >= 4; ++i) {
        uint32_t len = le32(b + pos);
        pos += 4;
        // An entry that overruns the data ends parsing, but fields already set are kept.
        if (len > n - pos) return;
        std::string c(reinterpret_cast<const char*>(b + pos), len);
        pos += len;
        size_t eq = c.find('=');
        if (eq == std::string::npos) continue;
        std::string key = c.substr(0, eq);
        // Vorbis field names are case-insensitive, so "Title" and "TITLE" must match alike.
        for (char& ch : key)
            if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
        std::string value = c.substr(eq + 1);
        if (key == "TITLE") {
            if (t.title.empty()) t.title = trimTagText(value);
        } else if (key == "ARTIST") {
            if (t.artist.empty()) t.artist = trimTagText(value);
        } else if (key == "GENRE") {
            if (t.genre.empty()) t.genre = trimTagText(value);
        } else if (key == "BPM" || key == "TEMPO") {
            if (t.bpm == 0) t.bpm = leadingNumber(value);
        } else if (key == "KEY" || key == "INITIALKEY") {
            if (t.key < 0) t.key = parseKeyText(value);
        } else if (key == "FMPS_RATING") {
            if (t.rating == 0) {
                // This rating is a fraction of 1: 0.8 becomes 204 and so four stars. The limit
                // below also rejects an infinite product before the integer conversion.
                double v = leadingNumber(value) * 255.0;
                if (std::fabs(v) < 1e9) t.rating = popmToStars(int32_t(roundHalfAway(v)));
            }
        } else if (key == "RATING") {
            if (t.rating == 0) {
                double v = leadingNumber(value);
                // The scale is inferred from the size of the number: up to 5 is stars, up to 100 a
                // percentage, above that a popularity byte. So 3.5 gives 4, 60 becomes 153 and
                // gives 3, and 196 gives 4.
                if (v <= 5) {
                    long r = v < -1e9 ? 0 : roundHalfAway(v);
                    t.rating = r < 0 ? 0 : int32_t(r);
                } else if (v <= 100) {
                    t.rating = popmToStars(int32_t(roundHalfAway(v * 2.55)));
                } else {
                    t.rating = popmToStars(v >= 1e9 ? 1000000000 : int32_t(v));
                }
            }
        }
    }
}

// An empty result covers a file that cannot be opened, is empty or exceeds the limit; callers
// cannot tell these apart. A short read shrinks the result to the bytes obtained.
std::vector<uint8_t> readWholeFile(const std::wstring& path) {
    std::vector<uint8_t> out;
    FILE* f = openForReading(path);
    if (!f) return out;
    int64_t n = fileLength(f);
    if (n >= 1 && n <= kWholeFileMax && std::fseek(f, 0, SEEK_SET) == 0) {
        out.resize(size_t(n));
        out.resize(std::fread(out.data(), 1, out.size(), f));
    }
    std::fclose(f);
    return out;
}

// Gives the offset of the "fLaC" mark, stepping over up to four ID3 tags placed before it, or -1
// when something else is found there.
int32_t findFlacStart(FILE* f) {
    std::vector<uint8_t> m = readFileRange(f, 0, 4, FileOrigin::Start);
    if (m.size() == 4 && std::memcmp(m.data(), "fLaC", 4) == 0) return 0;
    int64_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        Id3Tag tag;
        if (pos > INT32_MAX || !readId3TagAt(f, int32_t(pos), tag)) return -1;
        pos += tag.totalSize;
        if (pos > INT32_MAX) return -1;
        m = readFileRange(f, int32_t(pos), 4, FileOrigin::Start);
        if (m.size() == 4 && std::memcmp(m.data(), "fLaC", 4) == 0) return int32_t(pos);
    }
    return -1;
}

// Gives the offset of the chunk's content, just past its 8-byte header, where the ID3 tag starts.
// A chunk claiming more bytes than the file has left ends the search with -1.
int32_t findWavId3Chunk(FILE* f) {
    std::vector<uint8_t> h = readFileRange(f, 0, 12, FileOrigin::Start);
    if (h.size() < 12 || std::memcmp(h.data(), "RIFF", 4) != 0 || std::memcmp(&h[8], "WAVE", 4) != 0) return -1;
    int64_t size = fileLength(f);
    if (size < 0) return -1;
    int64_t pos = 12;
    for (int i = 0; i < 4096 && size - pos >= 8 && pos <= INT32_MAX; ++i) {
        std::vector<uint8_t> c = readFileRange(f, int32_t(pos), 8, FileOrigin::Start);
        if (c.size() < 8) return -1;
        uint32_t cs = le32(&c[4]);
        if (int64_t(cs) > size - pos - 8) return -1;
        if (std::memcmp(c.data(), "id3 ", 4) == 0 || std::memcmp(c.data(), "ID3 ", 4) == 0)
            return pos + 8 <= INT32_MAX ? int32_t(pos + 8) : -1;
        pos += 8 + int64_t(cs) + (cs & 1);
        if (pos > size) return -1;
    }
    return -1;
}

// A file that cannot be opened, or has another extension, still gets a title from its name.
TrackTags readTags(const std::wstring& path) {
    TrackTags t;
    if (FILE* f = openForReading(path)) {
        std::wstring ext = lowerExtension(path);
        if (ext == L".mp3") readMp3(f, t);
        else if (ext == L".flac") readFlac(f, t);
        else if (ext == L".ogg") readOgg(f, t);
        else if (ext == L".wav") readWav(f, t);
        std::fclose(f);
    }
    applyFileNameFallback(path, t);
    // Tags from other programs may carry ill-formed UTF-8; keep them readable as Latin-1.
    t.title = utf8OrLatin1(t.title);
    t.artist = utf8OrLatin1(t.artist);
    t.genre = utf8OrLatin1(t.genre);
    if (!std::isfinite(t.bpm)) t.bpm = 0.0;
    if (t.rating < 0) t.rating = 0;
    if (t.rating > 5) t.rating = 5;
    return t;
}

} // namespace zol
