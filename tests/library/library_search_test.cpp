// The library's search against a plain scan of every record, on a generated library of 20 000
// records: queries typed one character at a time, shortened, changed, and edits in between.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/text.h"
#include "library/library.h"
#include "tests/library/library_test_env.h"

namespace zol {
namespace {

const char* const kWords[] = {"noche", "techno", "house", "deep", "luna", "fuego", "ritmo", "bajo", "mar",
                              "sol", "Ángel", "camino", "verano", "club", "drop", "mix", "Ñu", "déjà"};
constexpr size_t kWordCount = sizeof kWords / sizeof kWords[0];

class SearchTest : public testing::LibraryTestBase {
protected:
    void fill(Library& lib, int records) {
        std::lock_guard<std::recursive_mutex> lk(lib.mutex);
        uint32_t rng = 11;
        auto next = [&] {
            rng = rng * 1664525u + 1013904223u;
            return rng >> 8;
        };
        for (int i = 0; i < records; ++i) {
            LibraryTrack t;
            t.path = L"/m/c" + std::to_wstring(i % 97) + L"/p" + std::to_wstring(i) + L".mp3";
            t.title = std::string(kWords[next() % kWordCount]) + " " + kWords[next() % kWordCount] + " " +
                      std::to_string(i);
            t.artist = next() % 5 ? std::string("DJ ") + kWords[next() % kWordCount] : "";
            t.fileName = "p" + std::to_string(i) + ".mp3";
            t.genre = i % 3 ? "Tech House" : "Deep";
            t.refreshSearchText();
            lib.upsertTrack(std::move(t));
        }
        lib.markChanged();
    }

    // Every record's text searched as it stands, independently of the library's index.
    static std::vector<size_t> plainScan(Library& lib, const std::string& query, const std::vector<size_t>* among = nullptr) {
        const std::vector<std::string> words = searchWords(query);
        std::lock_guard<std::recursive_mutex> lk(lib.mutex);
        std::vector<size_t> all;
        if (!among)
            for (size_t i = 0; i < lib.tracks.size(); ++i) all.push_back(i);
        std::vector<size_t> out;
        for (size_t i : among ? *among : all) {
            bool ok = true;
            for (const std::string& w : words) ok = ok && lib.tracks[i].searchText.find(w) != std::string::npos;
            if (ok) out.push_back(i);
        }
        return out;
    }

    // Types `text` onto `query` one character at a time, checking each result.
    void type(Library& lib, std::string& query, const std::string& text) {
        for (char c : text) {
            query.push_back(c);
            ASSERT_EQ(lib.search(query, -1), plainScan(lib, query)) << "query «" << query << "»";
        }
    }
    void erase(Library& lib, std::string& query, size_t count) {
        for (size_t k = 0; k < count && !query.empty(); ++k) {
            query.pop_back();
            ASSERT_EQ(lib.search(query, -1), plainScan(lib, query)) << "query «" << query << "»";
        }
    }
};

TEST_F(SearchTest, TwentyThousandRecordsMatchThePlainScanWhileTyping) {
    Library lib;
    fill(lib, 20000);
    std::string query;
    // Grows, shrinks (the narrowing must start over), and grows into other words.
    type(lib, query, "dj luna tech");
    ASSERT_FALSE(lib.search(query, -1).empty());
    erase(lib, query, 6);
    type(lib, query, "a  hou");
    erase(lib, query, 100);
    type(lib, query, "ANGEL 1");
    erase(lib, query, 1);
    type(lib, query, "99");
    // A changed query of the same length, a word moved, repeated, one nothing holds, one byte that
    // is not a letter, and words that end where the text ends.
    for (const std::string q : {"angel 199", "angel 198", "198 angel", "deja deja", "nu mix", "mix nu ",
                                "\tdeep\t", "p1234.mp3", "zzz", "luna zzz", "", "e", "ee", "house e", ".", "3.", "ouse",
                                "eep"}) {
        ASSERT_EQ(lib.search(q, -1), plainScan(lib, q)) << "query «" << q << "»";
    }
}

TEST_F(SearchTest, EditsBetweenKeystrokesAreSeen) {
    Library lib;
    fill(lib, 2000);
    std::string query;
    type(lib, query, "fueg");
    {
        // A record that held the word loses it, another one gains it, without a new keystroke
        // being a fresh search.
        std::lock_guard<std::recursive_mutex> lk(lib.mutex);
        const std::vector<size_t> hits = lib.search(query, -1);
        ASSERT_FALSE(hits.empty());
        LibraryTrack& lost = lib.tracks[hits.front()];
        lost.title = "nada";
        lost.artist = "";
        lost.refreshSearchText();
        LibraryTrack& gained = lib.tracks[hits.front() == 0 ? 1 : 0];
        gained.title = "fuegos artificiales";
        gained.refreshSearchText();
        lib.markChanged();
    }
    type(lib, query, "o");
    // Records removed and added change the count and the storage.
    ASSERT_TRUE(lib.forgetFile(lib.tracks[5].path));
    erase(lib, query, 1);
    fill(lib, 2100);
    type(lib, query, "os");
}

// Edits of every shape between searches (a text made shorter, longer, equal in length, emptied,
// records appended, one removed), each marked as the library's operations mark them: every
// search equals the plain scan, and only the removal builds the index again.
TEST_F(SearchTest, RandomEditsFollowTheRecordsWithoutRebuildingTheIndex) {
    Library lib;
    fill(lib, 3000);
    uint32_t rng = 2024;
    auto next = [&] {
        rng = rng * 1664525u + 1013904223u;
        return rng >> 8;
    };
    const std::vector<std::string> queries = {"dj", "luna", "o", "fuego 1", "deep", "ritmo sol", "x", "mix 2", "nuevo"};
    {
        std::lock_guard<std::recursive_mutex> lk(lib.mutex);
        ASSERT_EQ(lib.search("dj", -1), plainScan(lib, "dj"));
    }
    const size_t buildsBefore = lib.searchIndexBuilds();
    for (int step = 0; step < 400; ++step) {
        {
            std::lock_guard<std::recursive_mutex> lk(lib.mutex);
            const uint32_t kind = next() % 6;
            LibraryTrack& t = lib.tracks[next() % lib.tracks.size()];
            if (kind == 0) t.title = t.title.substr(0, t.title.size() / 2);
            else if (kind == 1) t.title += std::string(" ") + kWords[next() % kWordCount] + " nuevo tema largo";
            else if (kind == 2 && !t.title.empty()) t.title[0] = char('a' + next() % 26);
            else if (kind == 3) t.title.clear(), t.artist.clear(), t.genre.clear();
            if (kind <= 3) {
                t.refreshSearchText();
                lib.markChanged(t.path);
            } else if (kind == 4) {
                LibraryTrack n;
                n.path = L"/m/nuevas/n" + std::to_wstring(step) + L".mp3";
                n.title = std::string(kWords[next() % kWordCount]) + " nuevo " + std::to_string(step);
                n.fileName = "n" + std::to_string(step) + ".mp3";
                n.refreshSearchText();
                lib.upsertTrack(std::move(n));
                lib.markChanged(lib.tracks.back().path);
            }
        }
        const std::string& q = queries[next() % queries.size()];
        std::lock_guard<std::recursive_mutex> lk(lib.mutex);
        ASSERT_EQ(lib.search(q, -1), plainScan(lib, q)) << "step " << step << " query «" << q << "»";
    }
    {
        std::lock_guard<std::recursive_mutex> lk(lib.mutex);
        EXPECT_EQ(lib.searchIndexBuilds(), buildsBefore);
    }
    // A removal moves every later record: the index is built again and still right.
    ASSERT_TRUE(lib.forgetFile(lib.tracks[17].path));
    std::lock_guard<std::recursive_mutex> lk(lib.mutex);
    for (const std::string& q : queries) ASSERT_EQ(lib.search(q, -1), plainScan(lib, q)) << "query «" << q << "»";
    EXPECT_EQ(lib.searchIndexBuilds(), buildsBefore + 1);
}

TEST_F(SearchTest, PlaylistSearchKeepsTheListOrderAndRepeats) {
    Library lib;
    fill(lib, 3000);
    const int32_t list = lib.createPlaylist("Sesión");
    std::vector<std::wstring> paths;
    std::vector<size_t> among;
    for (size_t i = 2999; i > 0; i -= 7) {
        paths.push_back(lib.tracks[i].path);
        among.push_back(i);
        if (i % 5 == 0) {
            paths.push_back(lib.tracks[i].path);
            among.push_back(i);
        }
        if (i < 7) break;
    }
    paths.push_back(L"/no/existe.mp3");
    lib.addToPlaylist(list, paths);
    for (const std::string q : {"", "d", "dj", "dj m", "dj ma", "dj m", "sol", "house 2"})
        ASSERT_EQ(lib.search(q, list), plainScan(lib, q, &among)) << "query «" << q << "»";
}

} // namespace
} // namespace zol
