// A record and a file are one track when their audio says so: encoded files (MP3, Ogg, FLAC,
// WAV) renamed, retagged, swapped, replaced or deleted while the program was closed, read by the
// real scan and reconcile into a real database. Tags and names never decide alone, and a known
// print that differs forbids every match.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "library/audio_fingerprint.h"
#include "library/library.h"
#include "tests/library/library_test_env.h"

namespace zol {
namespace {

using namespace fixtures;
namespace fs = std::filesystem;

// A 20 s loop: kick, snare and hats with `seed`'s noise; `extraHit` adds one hit at that time.
FixtureAudio loop(uint32_t seed, double seconds = 20.0, double extraHit = -1.0) {
    DrumPattern p;
    p.bpm = 120;
    p.seconds = seconds;
    p.seed = seed;
    FixtureAudio a = makeDrumPattern(p);
    if (extraHit >= 0) {
        const size_t at = size_t(extraHit * a.sampleRate) * a.channels;
        for (size_t i = 0; i < 2000 && at + i < a.samples.size(); ++i) a.samples[at + i] += 0.3f * float((i * 37) % 11) / 11.0f;
    }
    return a;
}

// Leading ID3v2 tag size (0 when none).
size_t id3Size(const Bytes& b) {
    if (b.size() < 10 || b[0] != 'I' || b[1] != 'D' || b[2] != '3') return 0;
    return 10 + ((size_t(b[6] & 0x7F) << 21) | (size_t(b[7] & 0x7F) << 14) | (size_t(b[8] & 0x7F) << 7) | size_t(b[9] & 0x7F));
}

// The MP3's audio with a new ID3v2 tag in front (what a tagger that renames from tags writes).
Bytes retaggedMp3(const Bytes& mp3, const std::string& title, const std::string& artist, size_t padding) {
    Id3TagLayout s;
    s.version = 3;
    if (!title.empty()) s.frames.push_back({"TIT2", id3TextBody(title, 0)});
    if (!artist.empty()) s.frames.push_back({"TPE1", id3TextBody(artist, 0)});
    s.padding = padding;
    Bytes out = s.frames.empty() ? Bytes{} : buildId3v2(s);
    out.insert(out.end(), mp3.begin() + long(id3Size(mp3)), mp3.end());
    return out;
}

class IdentityTest : public testing::LibraryTestBase {
protected:
    // Encodes `audio` into music/name ("x.mp3", "x.ogg", "x.flac", "x.wav"), tagged.
    std::wstring encode(const std::string& name, const FixtureAudio& audio, const std::string& title = "Tema",
                        const std::string& artist = "Artista") {
        const std::string out = music.file(name);
        fs::create_directories(fs::path(out).parent_path());
        const std::string wav = out + ".src.wav";
        EXPECT_TRUE(writeWav(wav, audio, WavFormat::Int16));
        const std::string ext = fs::path(out).extension().string();
        if (ext == ".wav") {
            fs::rename(wav, out);
        } else {
            std::vector<std::string> args;
            if (ext == ".mp3" && !title.empty()) args = {"--tt", title, "--ta", artist};
            if (ext == ".ogg" && !title.empty()) args = {"-t", title, "-a", artist};
            if (ext == ".flac" && !title.empty()) args = {"-T", "TITLE=" + title, "-T", "ARTIST=" + artist};
            EXPECT_TRUE(convertAudio(wav, out, args)) << name;
            fs::remove(wav);
        }
        return widen(out);
    }
    // Rewrites the tags only, as a tagger does (the audio bytes stay).
    void retag(const std::wstring& path, const std::string& title, const std::string& artist) {
        const std::string p = narrow(path);
        const std::string ext = fs::path(p).extension().string();
        if (ext == ".mp3") {
            ASSERT_TRUE(writeBytes(p, retaggedMp3(readBytes(p), title, artist, 300)));
        } else if (ext == ".ogg") {
            // A long comment makes the header pages grow: every later page gets a new number.
            ASSERT_TRUE(runTool({"vorbiscomment", "-w", "-t", "TITLE=" + title, "-t", "ARTIST=" + artist, "-t",
                                 "COMMENT=" + std::string(9000, 'x'), p}));
        } else if (ext == ".flac") {
            ASSERT_TRUE(runTool({"metaflac", "--remove-all-tags", "--set-tag=TITLE=" + title,
                                 "--set-tag=ARTIST=" + artist, "--set-tag=COMMENT=" + std::string(9000, 'y'), p}));
        }
    }
    void setWork(Library& lib, const std::wstring& p, double cue, int stars) {
        std::lock_guard<std::recursive_mutex> lk(lib.mutex);
        LibraryTrack* t = lib.find(p);
        ASSERT_NE(t, nullptr);
        t->hotCues[1] = cue;
        t->cueNames[1] = "Entrada";
        t->bpm = 124.0;
        t->anchor = 0.25;
        t->analyzed = true;
        t->analysisVersion = kUserGridVersion;
        t->key = 7;
        t->keyAnalyzed = true;
        t->keySource = kUserKeySource;
        t->rating = stars;
        t->playCount = 5;
        lib.markChanged(p);
    }
    // The start as a user makes it: load, scan the roots, wait; then the caller looks.
    void start(const std::function<void(Library&)>& look = {}) {
        Library lib;
        lib.load();
        lib.rescanFolders();
        ASSERT_TRUE(testing::waitUntil([&] { return !lib.scanning; }));
        if (look) look(lib);
    }
    std::string query(const std::string& sql) { return queryDatabase(data.file("biblioteca.db"), sql); }
    // Each record's first hot cue in order of path: "path=cue;".
    std::string cues() { return query("SELECT path, hotcues FROM tracks ORDER BY path"); }
};

TEST_F(IdentityTest, PrintIsTheSoundUnderAnyTagsAndDiffersForOtherSound) {
    for (const char* ext : {".mp3", ".ogg", ".flac", ".wav"}) {
        const std::string e = ext;
        const std::wstring a = encode("a" + e, loop(1));
        const uint64_t before = audioFingerprint(a);
        ASSERT_NE(before, 0u) << ext;
        retag(a, "Otro titulo mucho mas largo que el de antes", "Otro artista");
        EXPECT_EQ(audioFingerprint(a), before) << ext << ": tags rewritten";
        // Two loops that differ only between the windows the older kind of print reads.
        const std::wstring b = encode("b" + e, loop(1, 20.0, 5.0));
        EXPECT_NE(audioFingerprint(b), before) << ext << ": another loop";
        if (e == ".wav") EXPECT_EQ(windowsFingerprint(b), windowsFingerprint(a)) << "the older kind collides here";
        const std::wstring c = encode("c" + e, loop(2));
        EXPECT_NE(audioFingerprint(c), before) << ext << ": another song";
    }
    // An MP3 with ID3v1, APEv2 and an appended ID3v2 behind its audio prints as without them.
    const std::wstring m = encode("t.mp3", loop(3), "");
    const uint64_t bare = audioFingerprint(m);
    Bytes b = readBytes(narrow(m));
    Bytes ape = bytesOf("APETAGEX");
    ape.resize(32, 0);
    ape[8] = 0xD0, ape[9] = 0x07, ape[12] = 32;
    append(b, ape);
    append(b, buildId3v1("Uno", "Dos", 1));
    ASSERT_TRUE(writeBytes(narrow(m), b));
    EXPECT_EQ(audioFingerprint(m), bare);
    // Damaged or truncated files get none.
    const Bytes wav = readBytes(narrow(encode("w.wav", loop(4, 2.0))));
    EXPECT_EQ(audioFingerprint(put("cortado.wav", Bytes(wav.begin(), wav.begin() + long(wav.size() / 2)))), 0u);
    const Bytes ogg = readBytes(narrow(encode("o.ogg", loop(4, 2.0))));
    EXPECT_EQ(audioFingerprint(put("cortado.ogg", Bytes(ogg.begin(), ogg.end() - 100))), 0u);
    Bytes flac = buildFlac({"TITLE=solo etiquetas"});
    flac.resize(flac.size() - 256); // its frames cut away: only the metadata is left
    EXPECT_EQ(audioFingerprint(put("sin-tramas.flac", flac)), 0u);
}

// Renamed and retagged (every tagger that renames from tags does both), or renamed without any
// tag: the record under the new name holds its cues, grid, key, stars, plays and lists.
TEST_F(IdentityTest, RenameWithRetagOrWithoutTagsIsFollowed) {
    struct Case {
        const char* ext;
        bool tagged;
    } cases[] = {{".mp3", true}, {".ogg", true}, {".flac", true}, {".wav", false}, {".mp3", false}};
    int n = 0;
    for (const Case& c : cases) {
        const std::string dir = "c" + std::to_string(n++);
        const std::wstring old = encode(dir + "/01 Tema" + c.ext, loop(10 + uint32_t(n)), c.tagged ? "Tema" : "");
        {
            Library lib;
            lib.load();
            lib.roots = {music.wfile(dir)};
            lib.markRootsChanged();
            lib.addFiles({old});
            setWork(lib, old, 33.5, 4);
            lib.addToPlaylist(lib.createPlaylist("Lista"), {old});
            lib.save();
        }
        const std::wstring renamed = music.wfile(dir + "/Artista - Tema (Original Mix)" + c.ext);
        fs::rename(narrow(old), narrow(renamed));
        if (c.tagged) retag(renamed, "Tema (Original Mix)", "Artista Nuevo");
        start([&](Library& lib) {
            std::lock_guard<std::recursive_mutex> lk(lib.mutex);
            EXPECT_EQ(lib.lastScanCounts.relocated, 1) << c.ext;
            EXPECT_EQ(lib.find(old), nullptr) << c.ext;
        });
        Library back;
        back.load();
        std::lock_guard<std::recursive_mutex> lk(back.mutex);
        const LibraryTrack* t = back.find(renamed);
        ASSERT_NE(t, nullptr) << c.ext;
        EXPECT_EQ(t->hotCues[1], 33.5) << c.ext;
        EXPECT_EQ(t->cueNames[1], "Entrada") << c.ext;
        EXPECT_EQ(t->analysisVersion, kUserGridVersion) << c.ext;
        EXPECT_EQ(t->keySource, kUserKeySource) << c.ext;
        EXPECT_EQ(t->rating, 4) << c.ext;
        EXPECT_EQ(t->playCount, 5) << c.ext;
        EXPECT_EQ(t->review, 0) << c.ext;
        ASSERT_EQ(back.playlists.size(), 1u);
        EXPECT_EQ(back.playlists[0].paths, std::vector<std::wstring>{renamed}) << c.ext;
        back.tracks.clear();
        back.playlists.clear();
        back.markChanged();
        back.save();
    }
}

// A record whose file was deleted or went out of the roots, beside a different song of the same
// file name (and, in the worst case, the same size): nothing of it goes onto that song, on any
// start or clean-up; it waits for the question.
TEST_F(IdentityTest, ASameNamedStrangerNeverTakesAnotherSongsWork) {
    const std::wstring mine = encode("A/01 Intro.mp3", loop(21));
    const std::wstring stranger = encode("B/01 Intro.mp3", loop(22));
    // Its album folder is still there with its other songs: the record is gone, not held.
    const std::wstring other = encode("A/02 Otra.mp3", loop(23));
    {
        Library lib;
        lib.roots = {music.wfile("A"), music.wfile("B")};
        lib.addFiles({mine, stranger, other});
        setWork(lib, mine, 12.0, 5);
        lib.save();
    }
    for (const char* how : {"deleted", "archived"}) {
        if (std::string(how) == "deleted") fs::rename(narrow(mine), music.file("borrada.bin"));
        else fs::rename(music.file("borrada.bin"), music.file("archivo-01 Intro.mp3"));
        start([&](Library& lib) {
            ReconcileCounts c;
            lib.reconcileKeeping(false, lib.awayRoots(), &c);
            std::lock_guard<std::recursive_mutex> lk(lib.mutex);
            EXPECT_EQ(c.relocated, 0) << how;
            EXPECT_EQ(c.unmatched, 1) << how;
            ASSERT_NE(lib.find(mine), nullptr) << how;
            EXPECT_TRUE(lib.find(mine)->missing) << how;
            const LibraryTrack* s = lib.find(stranger);
            EXPECT_FALSE(s->hasHotCue()) << how;
            EXPECT_EQ(s->rating, 0) << how;
            EXPECT_EQ(s->playCount, 0) << how;
            EXPECT_NE(s->analysisVersion, kUserGridVersion) << how;
        });
    }
}

// Generated: songs in folders, each with its own work; names are shuffled among them (swaps and
// rotations), some retagged. Every record follows its own sound; no song keeps another's work.
TEST_F(IdentityTest, NamesShuffledAmongSongsEachRecordFollowsItsSound) {
    constexpr int kSongs = 5;
    std::vector<std::wstring> paths;
    for (int i = 0; i < kSongs; ++i) paths.push_back(encode("s/pista" + std::to_string(i) + ".mp3", loop(40 + uint32_t(i), 3.0)));
    std::vector<uint64_t> prints;
    for (const auto& p : paths) prints.push_back(audioFingerprint(p));
    {
        Library lib;
        lib.roots = {music.wfile("s")};
        lib.addFiles(paths);
        for (int i = 0; i < kSongs; ++i) setWork(lib, paths[size_t(i)], 10.0 + i, 1 + i % 5);
        lib.addToPlaylist(lib.createPlaylist("Orden"), paths);
        lib.save();
    }
    // The shapes: a swap of two, a rotation of three, the rest untouched.
    const std::vector<int> to = {1, 0, 3, 4, 2};
    for (int i = 0; i < kSongs; ++i) fs::rename(narrow(paths[size_t(i)]), narrow(paths[size_t(i)]) + ".tmpname");
    for (int i = 0; i < kSongs; ++i) {
        fs::rename(narrow(paths[size_t(i)]) + ".tmpname", narrow(paths[size_t(to[size_t(i)])]));
        if (i % 2) retag(paths[size_t(to[size_t(i)])], "Retitulada " + std::to_string(i), "X");
    }
    start();
    Library back;
    back.load();
    std::lock_guard<std::recursive_mutex> lk(back.mutex);
    for (int i = 0; i < kSongs; ++i) {
        const LibraryTrack* t = back.find(paths[size_t(to[size_t(i)])]);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->fingerprint, prints[size_t(i)]) << i;
        EXPECT_EQ(t->hotCues[1], 10.0 + i) << "song " << i << " now at " << to[size_t(i)];
        EXPECT_EQ(t->rating, 1 + i % 5) << i;
        EXPECT_EQ(t->review, 0) << i;
    }
    // The list keeps its songs in their order, under their new names.
    std::vector<std::wstring> want;
    for (int i = 0; i < kSongs; ++i) want.push_back(paths[size_t(to[size_t(i)])]);
    ASSERT_EQ(back.playlists.size(), 1u);
    EXPECT_EQ(back.playlists[0].paths, want);
}

// A file replaced by another loop (the older kind of print cannot tell them apart): the detected
// grid is not kept for the new sound; a hand grid is kept and marked for a look.
TEST_F(IdentityTest, AReplacedLoopDoesNotKeepTheOldGridAndAnOggTagEditKeepsIt) {
    const std::wstring p = encode("l/loop.wav", loop(60));
    const std::wstring o = encode("l/tema.ogg", loop(61, 4.0));
    {
        Library lib;
        lib.roots = {music.wfile("l")};
        lib.addFiles({p, o});
        std::lock_guard<std::recursive_mutex> lk(lib.mutex);
        for (const std::wstring& x : {p, o}) {
            LibraryTrack* t = lib.find(x);
            t->bpm = 120;
            t->analyzed = true;
            t->analysisVersion = 6;
            t->key = 3;
            t->keyAnalyzed = true;
            t->keySource = 1;
        }
        lib.markChanged();
        lib.save();
    }
    encode("l/loop.wav", loop(60, 20.0, 7.0));
    retag(o, "Tema editado", "Alguien");
    start([&](Library& lib) {
        std::lock_guard<std::recursive_mutex> lk(lib.mutex);
        EXPECT_FALSE(lib.find(p)->analyzed);
        EXPECT_EQ(lib.find(o)->bpm, 120);
        EXPECT_EQ(lib.find(o)->key, 3);
        EXPECT_EQ(lib.find(o)->review, 0);
    });
}

// A library written with the older kind of print: its records are never taken as other audio,
// a renamed file is still found, and a scan gives every record a print of the current kind.
TEST_F(IdentityTest, OlderKindOfPrintIsNeverTakenForOtherAudio) {
    const std::wstring kept = encode("v/kept.mp3", loop(70, 3.0));
    const std::wstring old = encode("v/old.mp3", loop(71, 3.0));
    {
        Library lib;
        lib.roots = {music.wfile("v")};
        lib.addFiles({kept, old});
        setWork(lib, kept, 1.5, 2);
        setWork(lib, old, 2.5, 3);
        lib.save();
    }
    // As an earlier version stored them: the older kind, without the current kind's mark.
    for (const std::wstring& x : {kept, old}) {
        std::string sql = "UPDATE track_audio SET fingerprint=" + std::to_string(int64_t(windowsFingerprint(x))) +
                          ", review=0 WHERE path='" + narrow(x) + "'";
        queryDatabase(data.file("biblioteca.db"), sql);
    }
    // Touched (a new time): read again, compared in the older kind.
    fs::last_write_time(narrow(kept), fs::last_write_time(narrow(kept)) + std::chrono::hours(1));
    const std::wstring renamed = music.wfile("v/renombrada.mp3");
    fs::rename(narrow(old), narrow(renamed));
    start([&](Library& lib) {
        std::lock_guard<std::recursive_mutex> lk(lib.mutex);
        EXPECT_EQ(lib.lastScanCounts.relocated, 1);
        ASSERT_NE(lib.find(kept), nullptr);
        EXPECT_EQ(lib.find(kept)->review, 0);
        EXPECT_EQ(lib.find(kept)->hotCues[1], 1.5);
        ASSERT_NE(lib.find(renamed), nullptr);
        EXPECT_EQ(lib.find(renamed)->hotCues[1], 2.5);
    });
    EXPECT_EQ(query("SELECT count(*) FROM track_audio WHERE review & 128 AND fingerprint=" +
                    std::to_string(int64_t(audioFingerprint(kept)))),
              "1|\n");
    EXPECT_EQ(query("SELECT count(*) FROM track_audio WHERE review & 128"), "2|\n");
}

// Two copies of one song (equal prints) and a record whose file went away: the copy its tags or
// name point to takes it; with nothing to choose by, it stays a record of its own.
TEST_F(IdentityTest, EqualPrintsAreChosenByTagsOrLeftAlone) {
    const FixtureAudio a = loop(80, 3.0);
    const std::wstring gone = encode("e/tema.mp3", a, "Tema", "Artista");
    {
        Library lib;
        lib.roots = {music.wfile("e")};
        lib.addFiles({gone});
        setWork(lib, gone, 4.0, 4);
        lib.save();
    }
    const Bytes bytes = readBytes(narrow(gone));
    fs::remove(narrow(gone));
    // Two copies, retagged differently: neither has the record's tags or name.
    put("e/copia1.mp3", retaggedMp3(bytes, "Uno", "X", 0));
    put("e/copia2.mp3", retaggedMp3(bytes, "Dos", "Y", 0));
    start([&](Library& lib) {
        std::lock_guard<std::recursive_mutex> lk(lib.mutex);
        EXPECT_EQ(lib.lastScanCounts.relocated, 0);
        EXPECT_TRUE(lib.find(gone)->missing);
        EXPECT_FALSE(lib.find(music.wfile("e/copia1.mp3"))->hasHotCue());
        EXPECT_FALSE(lib.find(music.wfile("e/copia2.mp3"))->hasHotCue());
    });
    // One of them carries its tags: that one.
    put("e/copia2.mp3", retaggedMp3(bytes, "Tema", "Artista", 0));
    start([&](Library& lib) {
        std::lock_guard<std::recursive_mutex> lk(lib.mutex);
        EXPECT_EQ(lib.lastScanCounts.relocated, 1);
        EXPECT_EQ(lib.find(music.wfile("e/copia2.mp3"))->hotCues[1], 4.0);
        EXPECT_FALSE(lib.find(music.wfile("e/copia1.mp3"))->hasHotCue());
    });
}

// The removal after the question drops only the records it named that are still missing; a
// record whose file came back meanwhile, or one not named, stays.
TEST_F(IdentityTest, RemovalTakesOnlyTheNamedRecordsStillMissing) {
    const std::wstring a = encode("r/a.mp3", loop(90, 2.0));
    const std::wstring b = encode("r/b.mp3", loop(91, 2.0));
    const std::wstring c = encode("r/c.mp3", loop(92, 2.0));
    const std::wstring keep = encode("r/d.mp3", loop(93, 2.0));
    Library lib;
    lib.roots = {music.wfile("r")};
    lib.addFiles({a, b, c, keep});
    lib.addToPlaylist(lib.createPlaylist("L"), {a, b, c, keep});
    for (const std::wstring& p : {a, b, c}) fs::rename(narrow(p), narrow(p) + ".fuera");
    ReconcileCounts asked;
    lib.reconcileKeeping(false, {}, &asked);
    EXPECT_EQ(asked.unmatchedPaths.size(), 3u);
    // b comes back before the answer; c was never named.
    fs::rename(narrow(b) + ".fuera", narrow(b));
    EXPECT_EQ(lib.removeMissing({a, b}), 1);
    std::lock_guard<std::recursive_mutex> lk(lib.mutex);
    EXPECT_EQ(lib.find(a), nullptr);
    EXPECT_NE(lib.find(b), nullptr);
    EXPECT_NE(lib.find(c), nullptr);
    EXPECT_EQ(lib.playlists[0].paths, (std::vector<std::wstring>{b, c, keep}));
}

// A root is its real path: the same folder under another name or through a link, and a link
// into a root, are refused with a reason; the files keep one record each.
TEST_F(IdentityTest, AFolderReachedThroughALinkOrInsideARootIsRefused) {
    encode("raiz/album/a.mp3", loop(95, 2.0));
    fs::create_symlink(music.file("raiz"), music.file("enlace"));
    fs::create_symlink(music.file("raiz/album"), music.file("enlace-album"));
    fs::create_directories(music.file("otra"));
    Library lib;
    EXPECT_EQ(lib.addFolder(music.wfile("raiz")), "");
    ASSERT_TRUE(testing::waitUntil([&] { return !lib.scanning; }));
    struct Case {
        const char* folder;
        const char* says;
    } cases[] = {
        {"enlace", "ya está en la colección"},
        {"enlace/", "ya está en la colección"},
        {"raiz/./album/..", "ya está en la colección"},
        {"enlace-album", "está dentro de"},
        {"enlace//album", "está dentro de"},
    };
    for (const Case& c : cases) {
        const std::string said = lib.addFolder(music.wfile(c.folder));
        EXPECT_NE(said.find(c.says), std::string::npos) << c.folder << ": '" << said << "'";
    }
    // The root named again as it is: a rescan, no refusal; another folder: added.
    EXPECT_EQ(lib.addFolder(music.wfile("raiz")), "");
    EXPECT_EQ(lib.addFolder(music.wfile("otra")), "");
    ASSERT_TRUE(testing::waitUntil([&] { return !lib.scanning; }));
    std::lock_guard<std::recursive_mutex> lk(lib.mutex);
    EXPECT_EQ(lib.roots, (std::vector<std::wstring>{music.wfile("raiz"), music.wfile("otra")}));
    EXPECT_EQ(lib.tracks.size(), 1u);
}

// List entries for files the library holds, in every shape other programs write them, point at
// those records; streams are counted; a file that is no list makes no list.
TEST_F(IdentityTest, ListEntriesInAnyShapeFindTheirRecords) {
    const std::wstring a = encode("m/a.mp3", loop(100, 2.0));
    const std::wstring b = encode("m/b c.mp3", loop(101, 2.0));
    fs::create_directories(music.file("listas"));
    fs::create_symlink(music.file("m"), music.file("enlace"));
    Library lib;
    lib.roots = {music.wfile("m")};
    lib.addFiles({a, b});
    const std::string m = music.path;
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::wstring> want;
        int streams;
    } cases[] = {
        {"listas/rel.m3u", "#EXTM3U\n../m/a.mp3\n..\\m\\b c.mp3\n", {a, b}, 0},
        {"m/here.m3u8", "./a.mp3\r\nb c.mp3\r\n", {a, b}, 0},
        {"listas/dobles.m3u", "#EXTM3U\n..//m//a.mp3\n../m/./../m/b c.mp3\n", {a, b}, 0},
        {"listas/uri.m3u", "#EXTM3U\nfile://" + m + "/m/b%20c.mp3\nfile://localhost" + m + "/m/a.mp3\n", {b, a}, 0},
        {"listas/radio.m3u", "#EXTM3U\nhttp://radio.example/stream.mp3\n../m/a.mp3\nhttps://x.example/y\n", {a}, 2},
        // Through a link: the same file by its sound, not a second record.
        {"listas/enlace.m3u", "#EXTM3U\n../enlace/a.mp3\n", {a}, 0},
    };
    for (const Case& c : cases) {
        const std::wstring list = put(c.name, bytesOf(c.text));
        const int32_t pos = lib.importM3u(list);
        ASSERT_GE(pos, 0) << c.name;
        std::lock_guard<std::recursive_mutex> lk(lib.mutex);
        EXPECT_EQ(lib.playlists[size_t(pos)].paths, c.want) << c.name;
        EXPECT_EQ(lib.m3uStreamsLeftOut, c.streams) << c.name;
        EXPECT_EQ(lib.tracks.size(), 2u) << c.name;
    }
    const size_t lists = lib.playlists.size();
    for (const char* bad : {"<!DOCTYPE html>\n<html><body>hola</body></html>\n", "{\"a\": [1, 2]}\n", ""}) {
        EXPECT_EQ(lib.importM3u(put("listas/no-lista.m3u", bytesOf(bad))), -1) << bad;
    }
    EXPECT_EQ(lib.playlists.size(), lists);
    // With the header, a list whose entries are all gone is still a list (empty).
    EXPECT_GE(lib.importM3u(put("listas/vacia.m3u", bytesOf("#EXTM3U\n../m/no-existe.mp3\n"))), 0);
}

} // namespace
} // namespace zol
