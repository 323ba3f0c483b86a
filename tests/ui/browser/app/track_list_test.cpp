// The track list model on a real Library: every source, the search with its folding and the
// user tags, the key filter, the skip test (which allocates nothing), the selection and current
// row, the column sort inside a rebuild, and the suggestions for the playing deck.
#include "ui/browser/track_list.h"

#include "analysis/key_notation.h"
#include "tests/ui/browser/alloc_counter.h"
#include "tests/ui/browser/browser_test_app.h"
#include "ui/browser/track_order.h"

#include <gtest/gtest.h>

namespace zol {
namespace {

using browsertest::BrowserAppTest;
using browsertest::Record;
using Paths = std::vector<std::wstring>;
using Titles = std::vector<std::string>;

// 8B and 9A pass the filter for 8A, while 3B fails it. The suggestion tests rely on the same
// split: they use 9A as a compatible key and 3B as an incompatible one.
const int32_t k8A = keyFromCamelot(8, false);
const int32_t k8B = keyFromCamelot(8, true);
const int32_t k9A = keyFromCamelot(9, false);
const int32_t k3B = keyFromCamelot(3, true);

// std::tm counts years from 1900 and months from zero, so month 2 is March and the expected text
// is 07-03, day first.
TEST(TrackListNames, HistoryListOfTheLocalDay) {
    std::tm day{};
    day.tm_year = 2026 - 1900;
    day.tm_mon = 2;
    day.tm_mday = 7;
    day.tm_hour = 12;
    // A negative value lets mktime work out whether daylight saving applies. Together with the
    // midday hour, this keeps the local date at the 7th in every time zone.
    day.tm_isdst = -1;
    EXPECT_EQ(historyListName(std::mktime(&day)), "Historial 07-03-2026");
    EXPECT_EQ(todayHistoryName().rfind("Historial ", 0), 0u);
    // The current date cannot be written into the test, so only the prefix and the length are
    // checked. Equal length proves that day and month are padded to two digits.
    EXPECT_EQ(todayHistoryName().size(), std::string("Historial 07-03-2026").size());
}

// A tempo above one and a half times the reference is halved and one below three quarters is
// doubled; the distance is then taken as a percentage of the reference. With reference 100, 151
// becomes 75.5 and gives 24.5, while 74 becomes 148 and gives 48, not the 26 of a direct
// comparison. The limits themselves are left as they are: 150 gives 50 and 75 gives 25.
TEST(TrackListNames, TempoDistanceCountsHalfAndDoubleAsNear) {
    struct Case { double bpm, ref, distance; };
    const Case cases[] = {{160, 100, 20}, {200, 100, 0}, {50, 100, 0}, {102, 100, 2}, {74, 100, 48},
                          {151, 100, 24.5}, {150, 100, 50}, {75, 100, 25}};
    for (const Case& c : cases) EXPECT_NEAR(suggestionTempoDistance(c.bpm, c.ref), c.distance, 1e-9) << c.bpm;
}

TEST_F(BrowserAppTest, CollectionListsEveryRecordInLibraryOrderMissingOnesToo) {
    add(L"/m/b.mp3", "Bravo");
    Record gone{L"/m/a.mp3", "Alfa"};
    gone.missing = true;
    add(gone);
    add(L"/m/c.mp3", "Charlie");
    EXPECT_EQ(titles(), (Titles{"Bravo", "Alfa", "Charlie"}));
    EXPECT_FALSE(app->rowsFromPlaylist);
    // A listPos of -1 marks a row that does not come from a playlist entry, and the label stays
    // empty because the text is taken from the library record.
    for (const TrackRow& r : app->trackRows) {
        EXPECT_EQ(r.listPos, -1);
        EXPECT_TRUE(r.label.empty());
    }
}

// The two modes differ in order as well as depth. Direct children are sorted by file name without
// regard to case, so A comes before b, while the recursive listing keeps the order in which the
// records were added.
TEST_F(BrowserAppTest, FolderListsDirectChildrenByFileNameOrTheSubtreeInLibraryOrder) {
    add(L"/M/House/b.mp3", "b");
    add(L"/M/House/deep/z.mp3", "z");
    add(L"/M/House/A.mp3", "A");
    add(L"/M/Housework/x.mp3", "x");  // same prefix, another folder
    add(L"/M/House/c.mp3", "c");
    add(L"/m/house/d.mp3", "d");      // case counts
    select(kNodeFolder, L"/M/House");
    EXPECT_EQ(titles(), (Titles{"A", "b", "c"}));
    // No dirty flag is needed here, because this setting is one of the inputs the skip test
    // compares.
    app->settings.browseRecursive = true;
    EXPECT_EQ(titles(), (Titles{"b", "z", "A", "c"}));
    // A folder given with its trailing separator lists the same.
    app->settings.browseRecursive = false;
    select(kNodeFolder, L"/M/House/");
    EXPECT_EQ(titles(), (Titles{"A", "b", "c"}));
    select(kNodeFolder, L"/M/Nada");
    EXPECT_TRUE(paths().empty());
}

TEST_F(BrowserAppTest, PlaylistWithADuplicateAndAnEntryWithoutRecord) {
    add(L"/m/uno.mp3", "Uno");
    add(L"/m/dos.mp3", "Dos", 0.0, k8A);
    // An empty playlist in first place makes index 1 meaningful: reading the wrong list would give
    // no rows at all.
    playlist("Favoritos", {});
    playlist("Set", {L"/m/dos.mp3", L"/x/Perdida Ñ.mp3", L"/m/uno.mp3", L"/m/dos.mp3"});
    select(kNodePlaylist, L"", 1);
    EXPECT_EQ(titles(), (Titles{"Dos", "Perdida Ñ.mp3", "Uno", "Dos"}));
    EXPECT_TRUE(app->rowsFromPlaylist);
    ASSERT_EQ(app->trackRows.size(), 4u);
    EXPECT_EQ(app->trackRows[0].listPos, 0);
    EXPECT_EQ(app->trackRows[3].listPos, 3);
    // Both copies of the entry point to the same library record, so only listPos tells them apart.
    // Code that acts on one playlist entry has to use listPos, not track.
    EXPECT_EQ(app->trackRows[0].track, app->trackRows[3].track);
    EXPECT_EQ(app->trackRows[1].track, -1);
    EXPECT_EQ(app->trackRows[1].label, "Perdida Ñ.mp3");  // not folded

    // The entry without record is searched by its file name only.
    search("perdida n");
    EXPECT_EQ(titles(), (Titles{"Perdida Ñ.mp3"}));
    // listPos is the position in the stored playlist, not in the filtered rows, so the only row
    // left still carries 1.
    EXPECT_EQ(app->trackRows[0].listPos, 1);
    EXPECT_TRUE(app->rowsFromPlaylist);
    search("dos");
    EXPECT_EQ(titles(), (Titles{"Dos", "Dos"}));
    EXPECT_EQ(app->trackRows[1].listPos, 3);

    // A key filter drops the row without record.
    search("");
    // An entry without a record has no key to compare, so any active key filter removes it. Both
    // copies of the 8A track remain.
    app->keyFilter = k8A;
    EXPECT_EQ(titles(), (Titles{"Dos", "Dos"}));

    // An index out of range lists nothing.
    select(kNodePlaylist, L"", 7);
    EXPECT_TRUE(paths().empty());
    EXPECT_FALSE(app->rowsFromPlaylist);
}

TEST_F(BrowserAppTest, SearchAllListsTheCollectionOnlyOnceThereIsAWord) {
    add(L"/m/uno.mp3", "Uno");
    add(L"/m/dos.mp3", "Dos");
    playlist("Set", {L"/m/dos.mp3"});
    select(kNodePlaylist, L"", 0);
    app->searchAll = true;
    search(" \t ");  // blanks and tabs only: no words
    EXPECT_EQ(titles(), (Titles{"Dos"}));
    EXPECT_TRUE(app->rowsFromPlaylist);
    // Uno is not in the selected playlist, so finding it proves that the source switched to the
    // whole collection. The rows then lose their playlist positions too.
    search("u");
    EXPECT_EQ(titles(), (Titles{"Uno"}));
    EXPECT_FALSE(app->rowsFromPlaylist);
    EXPECT_EQ(app->trackRows[0].listPos, -1);
}

// Query and record text are folded the same way: accents that decompose are removed and only ASCII
// letters are lowered. Each word may match anywhere inside the text, which is why "n" also finds
// Øresund, and the artist is searched along with the title.
TEST_F(BrowserAppTest, SearchFoldsAccentsAndAsciiCaseOnly) {
    Record r{L"/m/1.mp3", "Noche"};
    r.artist = "Café Tacvba";
    add(r);
    add(L"/m/2.mp3", "ÁBACO");
    add(L"/m/3.mp3", "Ñandú");
    add(L"/m/4.mp3", "Øresund");
    add(L"/m/5.mp3", "Жук");
    struct Case { const char* query; Titles expected; };
    const Case cases[] = {
        {"cafe", {"Noche"}},
        {"CAFÉ tacv", {"Noche"}},
        {"abaco", {"ÁBACO"}},
        {"Ábaco", {"ÁBACO"}},
        {"n", {"Noche", "Ñandú", "Øresund"}},
        {"nandu", {"Ñandú"}},
        {"oresund", {}},     // Ø has no decomposition
        {"øresund", {}},     // and its capital is not lowered
        {"Øresund", {"Øresund"}},
        {"жук", {}},         // only ASCII letters are lowered
        {"Жук", {"Жук"}},
        {"noche cafe", {"Noche"}},
        {"noche abaco", {}},  // every word must occur
    };
    for (const Case& c : cases) {
        search(c.query);
        EXPECT_EQ(titles(), c.expected) << c.query;
    }
}

TEST_F(BrowserAppTest, AWordOnlyInTheUserTagsFindsTheTrackInEverySource) {
    add(L"/M/f/uno.mp3", "Uno", 120.0, k8A);
    add(L"/M/f/dos.mp3", "Dos", 120.0, k8A);
    // Tags are kept in the settings rather than in the record, under the path written as UTF-8.
    app->settings.trackTags["/M/f/dos.mp3"] = "Pico de Gallo";
    playlist("Set", {L"/M/f/uno.mp3", L"/M/f/dos.mp3", L"/x/gallo.mp3"});
    app->settings.smartLists.resize(1);
    search("gallo");
    select(kNodeCollection);
    EXPECT_EQ(titles(), (Titles{"Dos"}));
    select(kNodeFolder, L"/M/f");
    EXPECT_EQ(titles(), (Titles{"Dos"}));
    select(kNodePlaylist, L"", 0);
    // The entry without a record matches by its file name, never by tags.
    EXPECT_EQ(titles(), (Titles{"Dos", "gallo.mp3"}));
    // Tags stored under a path that has no library record are ignored, so this playlist entry is
    // still found by its file name alone.
    app->settings.trackTags["/x/gallo.mp3"] = "nada";
    search("nada");
    EXPECT_TRUE(paths().empty());
    search("gallo");
    select(kNodeSmartList, L"", 0);
    EXPECT_EQ(titles(), (Titles{"Dos"}));
    // Suggestions: deck A holds a third track at the same tempo and key.
    loaded(0, 120.0, L"/M/otra.mp3", k8A);
    select(kNodeSuggestions);
    EXPECT_EQ(titles(), (Titles{"Dos"}));
    // A word split between the search text and the tags matches neither.
    search("dos pico");
    EXPECT_EQ(titles(), (Titles{"Dos"}));
    search("dospico");
    EXPECT_TRUE(paths().empty());
}

// Generated records and user tags (added, changed and removed between searches, on paths with
// accents too): in every source the rows are exactly the records the search rule accepts, read
// through matchesSearch, which looks each record's tags up by its path.
TEST_F(BrowserAppTest, TaggedSearchesListWhatTheRuleAcceptsInEverySource) {
    const char* const words[] = {"luna", "sol", "Pico", "gallo", "café", "mar", "noche", "ritmo"};
    uint32_t rng = 77;
    auto next = [&] {
        // The fixed seed makes the run repeatable. The low bits of such a generator repeat after
        // short periods, and the callers take small remainders, so the lowest eight bits are
        // dropped first.
        rng = rng * 1664525u + 1013904223u;
        return rng >> 8;
    };
    std::vector<std::wstring> all;
    for (int i = 0; i < 400; ++i) {
        // Even numbers go to the ñ folder and odd ones to f, so the folder source sees half of the
        // records and its path needs correct UTF-8 conversion to find the tags.
        const std::wstring path = L"/M/" + std::wstring(i % 2 ? L"f" : L"ñ") + L"/t" + std::to_wstring(i) + L".mp3";
        // The tempos run from 100 to 149, inside the start range of a smart list, so that source
        // accepts every record and only the search filters it.
        add(path, std::string(words[next() % 8]) + " " + std::to_string(i), 100.0 + double(i % 50));
        all.push_back(path);
    }
    // The list holds one record twice and one path without a record, so the comparison also covers
    // duplicates and failed lookups.
    playlist("Set", {all[3], all[9], all[3], all[200], L"/x/sin ficha.mp3"});
    app->settings.smartLists.resize(1);
    const std::vector<std::string> queries = {"gallo", "pico luna", "cafe", "sol 1", "noche gallo", "ritmo"};
    for (int round = 0; round < 12; ++round) {
        // Tags come, change and go.
        for (int k = 0; k < 30; ++k) {
            const std::string key = wideToUtf8(all[next() % all.size()]);
            // About one step in four removes a tag and the others add or replace one, so later
            // rounds meet tracks whose old tags must no longer match.
            if (next() % 4 == 0) app->settings.trackTags.erase(key);
            else app->settings.trackTags[key] = std::string(words[next() % 8]) + " " + words[next() % 8];
        }
        // Six queries over twelve rounds means each one runs twice, the second time against
        // changed tags. The text differs from the round before, which forces a rebuild.
        const std::string& q = queries[size_t(round) % queries.size()];
        search(q);
        const std::vector<std::string> w = searchWords(q);
        for (int32_t kind : {kNodeCollection, kNodeFolder, kNodePlaylist, kNodeSmartList}) {
            select(kind, kind == kNodeFolder ? L"/M/ñ" : L"", 0);
            app->searchAll = round % 3 == 0;
            const std::vector<std::wstring> got = paths();
            std::vector<std::wstring> want;
            std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
            // This repeats the rule for searching everywhere: the switch counts only when the
            // query has at least one word, and then the selected source is ignored.
            const bool wide = app->searchAll && !w.empty();
            if (wide || kind == kNodeCollection || kind == kNodeSmartList) {
                for (const LibraryTrack& t : app->library.tracks)
                    if (app->matchesSearch(t, w)) want.push_back(t.path);
            } else if (kind == kNodeFolder) {
                for (size_t i : app->library.tracksInFolder(L"/M/ñ", false))
                    if (app->matchesSearch(app->library.tracks[i], w)) want.push_back(app->library.tracks[i].path);
            } else {
                // The entry without a record is skipped here. That agrees with the model because
                // "sin ficha.mp3" contains none of the queries, so it would not match by file name
                // either.
                for (const std::wstring& p : app->library.playlists[0].paths)
                    if (const LibraryTrack* t = app->library.find(p); t && app->matchesSearch(*t, w)) want.push_back(p);
            }
            if (kind == kNodeFolder && !wide) {
                // In file-name order, which the sort tests cover: compared as sets here.
                std::sort(want.begin(), want.end());
                std::vector<std::wstring> sortedGot = got;
                std::sort(sortedGot.begin(), sortedGot.end());
                EXPECT_EQ(sortedGot, want) << "round " << round << " folder, query «" << q << "»";
            } else {
                EXPECT_EQ(got, want) << "round " << round << " source " << kind << ", query «" << q << "»";
            }
        }
    }
}

TEST_F(BrowserAppTest, SmartListsFromTheirStartValuesAndWithTheirLimits) {
    Record slow{L"/m/lenta.mp3", "Lenta", {}, {}, 80.0};
    slow.rating = 2;
    add(slow);
    add(L"/m/sin.mp3", "Sin tempo", 0.0);
    add(L"/m/tope.mp3", "Tope", 250.0);
    add(L"/m/rapida.mp3", "Rápida", 250.5);
    Record gone{L"/m/falta.mp3", "Falta", {}, {}, 120.0};
    gone.missing = true;
    add(gone);
    Record played{L"/m/oida.mp3", "Oída", {}, "Techno", 130.0};
    played.playCount = 2;
    played.rating = 5;
    add(played);
    app->settings.smartLists.resize(1);
    select(kNodeSmartList, L"", 0);
    // The start values accept a record without tempo and include 250 itself, but drop 250.5 and
    // the missing file.
    EXPECT_EQ(titles(), (Titles{"Lenta", "Sin tempo", "Tope", "Oída"}));

    struct Case { const char* what; SmartList list; Titles expected; };
    auto list = [](float lo, float hi, bool unplayed, int32_t rating, const char* tag) {
        SmartList s;
        s.minBpm = lo;
        s.maxBpm = hi;
        s.unplayed = unplayed;
        s.minRating = rating;
        s.tag = tag;
        return s;
    };
    // Both tempo limits are inclusive: with 80 to 130, Lenta at 80 and Oída at 130 stay, while the
    // record with tempo 0 goes. The tag text is split into folded words that must all occur, so
    // "TECHNO oida" is met by Techno and the title Oída together.
    const Case cases[] = {
        {"maxBpm below minBpm", list(130, 120, false, 0, ""), {}},
        {"tempo range", list(80, 130, false, 0, ""), {"Lenta", "Oída"}},
        {"unplayed", list(0, 250, true, 0, ""), {"Lenta", "Sin tempo", "Tope"}},
        {"rating", list(0, 250, false, 2, ""), {"Lenta", "Oída"}},
        {"tag words in the haystack", list(0, 250, false, 0, "TECHNO oida"), {"Oída"}},
    };
    for (const Case& c : cases) {
        app->settings.smartLists[0] = c.list;
        app->trackListDirty = true;  // settings edits reach the list through the dirty flag
        EXPECT_EQ(titles(), c.expected) << c.what;
    }
    // There is only one smart list, so index 3 is out of range and gives an empty table.
    select(kNodeSmartList, L"", 3);
    EXPECT_TRUE(paths().empty());
}

TEST_F(BrowserAppTest, SourcesThatListNothing) {
    add(L"/m/uno.mp3", "Uno");
    // The collection holds a record, so the empty result comes from the node itself. The
    // suggestions have no loaded deck to refer to, and smart list 0 does not exist because none
    // was added.
    for (const BrowserNode& n : {BrowserNode{kNodeSeparatedSong, L"/stems/uno", -1}, BrowserNode{9, L"", -1},
                                 BrowserNode{kNodeSuggestions, L"", -1}, BrowserNode{kNodeSmartList, L"", 0}}) {
        app->selectNode(n);
        EXPECT_TRUE(paths().empty()) << n.kind;
        EXPECT_FALSE(app->rowsFromPlaylist);
    }
}

// For 8A the compatible keys here are 8A itself, 8B and 9A. A record of unknown key is dropped
// while a filter is active, and a filter of -1 lets everything through again.
TEST_F(BrowserAppTest, KeyFilterKeepsOnlyCompatibleKeys) {
    add(L"/m/1.mp3", "Ocho A", 0, k8A);
    add(L"/m/2.mp3", "Ocho B", 0, k8B);
    add(L"/m/3.mp3", "Nueve A", 0, k9A);
    add(L"/m/4.mp3", "Tres B", 0, k3B);
    add(L"/m/5.mp3", "Sin tono", 0, -1);
    EXPECT_EQ(paths().size(), 5u);
    app->keyFilter = k8A;
    EXPECT_EQ(titles(), (Titles{"Ocho A", "Ocho B", "Nueve A"}));
    app->keyFilter = -1;
    EXPECT_EQ(paths().size(), 5u);
}

TEST_F(BrowserAppTest, AnUnchangedCallReturnsAtOnceWithoutAllocating) {
    for (int i = 0; i < 50; ++i) add(L"/m/pista número " + std::to_wstring(i) + L".mp3", "Pista larga de título " + std::to_string(i));
    search("pista larga de título con una consulta bastante larga");
    app->trackListDirty = true;
    search("pista larga");
    // The mutex is recursive, so holding it here does not block further locking by the same
    // thread. It also keeps the library unchanged during the counted calls.
    std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
    app->buildTrackList();
    ASSERT_EQ(app->trackRows.size(), 50u);
    const TrackRow* rows = app->trackRows.data();
    // The count starts after the first build, whose allocations are expected. It covers this
    // thread only, so work on other threads cannot disturb it.
    const size_t before = browsertest::allocationsOfThisThread();
    for (int i = 0; i < 100; ++i) app->buildTrackList();
    EXPECT_EQ(browsertest::allocationsOfThisThread(), before);
    EXPECT_EQ(app->trackRows.data(), rows);  // not rebuilt
    // The suggestions' node key is computed without allocating too.
    app->selectNode(BrowserNode{kNodeSuggestions, L"", -1});
    // Changing the node forces one real rebuild, which has to be over before counting starts
    // again.
    app->buildTrackList();
    const size_t again = browsertest::allocationsOfThisThread();
    for (int i = 0; i < 100; ++i) app->buildTrackList();
    EXPECT_EQ(browsertest::allocationsOfThisThread(), again);
}

TEST_F(BrowserAppTest, EveryInputOfTheSkipTestRebuilds) {
    add(L"/m/uno.mp3", "Uno", 120, k8A);
    // The first build brings the rows up to date, then a false extra row is added. A skipped call
    // leaves two rows and a rebuild leaves one. This works only while every change keeps exactly
    // one matching track, so "u" and the 8A filter are chosen to still accept Uno.
    auto rebuilt = [&](const std::function<void()>& change) {
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        app->buildTrackList();
        app->trackRows.push_back(TrackRow{});  // a marker only a rebuild removes
        change();
        app->buildTrackList();
        return app->trackRows.size() == 1;
    };
    // This is the control case: with no change the marker must survive, or the checks below would
    // prove nothing.
    EXPECT_FALSE(rebuilt([] {}));
    EXPECT_TRUE(rebuilt([&] { app->library.markChanged(); }));
    EXPECT_TRUE(rebuilt([&] { search("u"); }));
    EXPECT_TRUE(rebuilt([&] { ++app->nodeSerial; }));
    EXPECT_TRUE(rebuilt([&] { app->searchAll = !app->searchAll; }));
    EXPECT_TRUE(rebuilt([&] { app->settings.browseRecursive = !app->settings.browseRecursive; }));
    EXPECT_TRUE(rebuilt([&] { app->keyFilter = k8A; }));
    EXPECT_TRUE(rebuilt([&] { app->keyFilter = -1; }));
    EXPECT_TRUE(rebuilt([&] { app->trackListDirty = true; }));
    // The build clears the flag itself; otherwise every later call would rebuild.
    EXPECT_FALSE(app->trackListDirty);
    // The sort is not part of the test: the table sets the dirty flag when it changes it.
    EXPECT_FALSE(rebuilt([&] { app->sortColumn = kColumnTitle; }));
    // The suggestions' node key follows the decks.
    select(kNodeSuggestions);
    loaded(0, 120.0, L"/m/deck.mp3", k8A);
    EXPECT_TRUE(rebuilt([&] { app->engine.status[0].playing.store(true); }));
    EXPECT_TRUE(rebuilt([&] { app->engine.controls[0].pitch.store(0.01f); }));   // 121.2: another half step
    EXPECT_FALSE(rebuilt([&] { app->engine.controls[0].pitch.store(0.0102f); })); // 121.22: the same one
    // Deck B is empty, so the suggested row stays the same, but moving the crossfader still counts
    // as a change of input.
    EXPECT_TRUE(rebuilt([&] { app->engine.crossfader.store(0.9f); }));
}

TEST_F(BrowserAppTest, SelectionIsClearedWhenTheNodeChangesNotForANewSearch) {
    add(L"/m/uno.mp3", "Uno");
    add(L"/m/dos.mp3", "Dos");
    // This build uses up the pending node change. Without it the next build would clear the
    // selection for that reason, and the search would look at fault.
    paths();
    app->tableSelection.SetItemSelected(1, true);
    search("o");
    paths();
    EXPECT_EQ(app->tableSelection.Size, 1);
    // A node change counted without selectNode (as the tree's clean-up does) still clears it.
    ++app->nodeSerial;
    paths();
    EXPECT_EQ(app->tableSelection.Size, 0);
}

// currentRow is the place of selectedPath among the rows as shown, so sorting moves it. It becomes
// -1 when a search hides the track or when no path matches exactly, case included.
TEST_F(BrowserAppTest, CurrentRowFollowsTheCurrentTrack) {
    add(L"/m/c.mp3", "Charlie");
    add(L"/m/a.mp3", "Alfa");
    add(L"/m/b.mp3", "Bravo");
    app->selectedPath = L"/m/a.mp3";
    paths();
    EXPECT_EQ(app->currentRow, 1);
    app->sortColumn = kColumnTitle;
    app->trackListDirty = true;
    EXPECT_EQ(titles(), (Titles{"Alfa", "Bravo", "Charlie"}));
    EXPECT_EQ(app->currentRow, 0);
    app->sortAscending = false;
    app->trackListDirty = true;
    EXPECT_EQ(titles(), (Titles{"Charlie", "Bravo", "Alfa"}));
    EXPECT_EQ(app->currentRow, 2);
    search("bravo");
    paths();
    EXPECT_EQ(app->currentRow, -1);
    search("");
    app->selectedPath = L"/M/A.mp3";  // case counts
    app->trackListDirty = true;
    paths();
    EXPECT_EQ(app->currentRow, -1);
}

// Rows that compare equal keep library order in both directions. Sorting downwards puts the 128
// pair first but still lists abaco before Ábaco, so the order is not a plain reversal. Column -1
// turns sorting off.
TEST_F(BrowserAppTest, ColumnSortIsStableAndSourceOrderComesBack) {
    add(L"/m/1.mp3", "abaco", 128);
    add(L"/m/2.mp3", "Zeta", 120);
    add(L"/m/3.mp3", "Ábaco", 128);
    add(L"/m/4.mp3", "Beta", 120);
    app->sortColumn = kColumnTitle;
    EXPECT_EQ(titles(), (Titles{"abaco", "Ábaco", "Beta", "Zeta"}));
    app->sortColumn = kColumnBpm;
    app->trackListDirty = true;
    EXPECT_EQ(titles(), (Titles{"Zeta", "Beta", "abaco", "Ábaco"}));
    app->sortAscending = false;
    app->trackListDirty = true;
    EXPECT_EQ(titles(), (Titles{"abaco", "Ábaco", "Zeta", "Beta"}));
    app->sortColumn = -1;
    app->trackListDirty = true;
    EXPECT_EQ(titles(), (Titles{"abaco", "Zeta", "Ábaco", "Beta"}));
}

// ---- Suggestions

class SuggestionTest : public BrowserAppTest {
protected:
    void SetUp() override {
        BrowserAppTest::SetUp();
        // Selecting after the base set-up puts every test of this class on the suggestions node
        // from the start.
        select(kNodeSuggestions);
    }
};

TEST_F(SuggestionTest, NoTrackOnEitherDeckGivesNone) {
    add(L"/m/uno.mp3", "Uno", 120, k8A);
    EXPECT_TRUE(paths().empty());
}

// With equal keys the score is the tempo distance alone, and ties keep library order: Doble and
// Mitad both score 0, Cerca 5 and Borde 7. Missing files are left out, and so are records without
// tempo when the deck has one.
TEST_F(SuggestionTest, TempoDistancesAgainstTheReferenceDeck) {
    loaded(0, 100.0, L"/m/deck.mp3", k8A);
    add(L"/m/deck.mp3", "En el plato", 100, k8A);  // loaded: never suggested
    add(L"/m/doble.mp3", "Doble", 200, k8A);
    add(L"/m/mitad.mp3", "Mitad", 50, k8A);
    add(L"/m/lejos.mp3", "Lejos", 160, k8A);       // compared as 80: 20 %
    add(L"/m/cerca.mp3", "Cerca", 105, k8A);
    add(L"/m/borde.mp3", "Borde", 107, k8A);       // 7 %, inside the 8 % limit
    add(L"/m/sin.mp3", "Sin tempo", 0, k8A);
    Record gone{L"/m/falta.mp3", "Falta", {}, {}, 100, k8A};
    gone.missing = true;
    add(gone);
    EXPECT_EQ(titles(), (Titles{"Doble", "Mitad", "Cerca", "Borde"}));
    // Raising the limit to 25 admits the track at 160, whose distance is 20, and its score puts it
    // last.
    app->settings.suggestBpmPercent = 25.0f;
    app->trackListDirty = true;
    EXPECT_EQ(titles(), (Titles{"Doble", "Mitad", "Cerca", "Borde", "Lejos"}));
}

// The lowest score comes first. It adds the tempo distance, 0 for the same key or 1 for another
// compatible one, and 4 if the track is in today's history list. The incompatible track is dropped
// outright, although its tempo is the nearest.
TEST_F(SuggestionTest, PlayedTodayWeighsFour) {
    loaded(0, 100.0, L"/m/deck.mp3", k8A);
    add(L"/m/oida.mp3", "Misma tonalidad, oída hoy", 102, k8A);  // 2 + 4 = 6
    add(L"/m/otra.mp3", "Tonalidad vecina", 102, k9A);           // 2 + 1 = 3
    add(L"/m/lejana.mp3", "Incompatible", 100, k3B);              // skipped
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The name is read before the build and compared afterwards. If the date changed in
        // between, the playlist belongs to the wrong day, so the attempt is repeated with the new
        // name.
        const std::string today = todayHistoryName();
        playlist(today, {L"/m/oida.mp3"});
        app->trackListDirty = true;
        const Titles got = titles();
        if (todayHistoryName() != today) continue;  // midnight passed during the build
        EXPECT_EQ(got, (Titles{"Tonalidad vecina", "Misma tonalidad, oída hoy"}));
        break;
    }
}

// With the rule off, keys affect only the score: 0 for the same key, 1 for the incompatible 3B and
// 2.5 for an unknown one. The totals are 1.5, 2, 2 and 2.5, which gives the expected order.
TEST_F(SuggestionTest, WithoutTheKeyRuleUnknownKeysScoreTwoAndAHalf) {
    loaded(0, 100.0, L"/m/deck.mp3", k8A);
    app->settings.suggestKey = false;
    add(L"/m/a.mp3", "Sin tono", 100, -1);       // 0 + 2.5
    add(L"/m/b.mp3", "Lejana", 100.5, k3B);     // 0.5 + 1
    add(L"/m/c.mp3", "Igual", 102, k8A);        // 2
    add(L"/m/d.mp3", "Igual también", 102, k8A); // 2, after c by index
    EXPECT_EQ(titles(), (Titles{"Lejana", "Igual", "Igual también", "Sin tono"}));
    // A deck without a key: every record is "unknown".
    app->decks[0].analysis.key = -1;
    app->trackListDirty = true;
    EXPECT_EQ(titles(), (Titles{"Sin tono", "Lejana", "Igual", "Igual también"}));
    // With the key rule on and no deck key there is nothing to suggest.
    app->settings.suggestKey = true;
    app->trackListDirty = true;
    EXPECT_TRUE(paths().empty());
}

TEST_F(SuggestionTest, ADeckWithoutTempoSkipsNoRecordForTempo) {
    // A tempo of 0 on the deck leaves nothing to measure against, so the tempo limit is not
    // applied. Both records score the same and stay in library order.
    loaded(0, 0.0, L"/m/deck.mp3", k8A);
    add(L"/m/a.mp3", "Lenta", 60, k8A);
    add(L"/m/b.mp3", "Sin tempo", 0, k8A);
    EXPECT_EQ(titles(), (Titles{"Lenta", "Sin tempo"}));
}

TEST_F(SuggestionTest, AtMostTwoHundredOfTheBest) {
    loaded(0, 100.0, L"/m/deck.mp3", k8A);
    for (int i = 0; i < 300; ++i) {
        // The tempos run from 105.98 down to 100, all within the 8 % limit, so only the cap of 200
        // removes anything. Records 299 to 100 remain, nearest first.
        const double bpm = 100.0 + double(299 - i) * 0.02;  // later records are nearer
        add(L"/m/" + std::to_wstring(i) + L".mp3", std::to_string(i), bpm, k8A);
    }
    const Titles got = titles();
    ASSERT_EQ(got.size(), 200u);
    EXPECT_EQ(got.front(), "299");
    EXPECT_EQ(got.back(), "100");
    // A search inside the suggestions looks only at those 200.
    search("50");
    EXPECT_EQ(titles(), (Titles{"250", "150"}));
}

TEST_F(SuggestionTest, TheReferenceDeck) {
    loaded(0, 100.0, L"/m/a.mp3", k8A);
    add(L"/m/cerca-a.mp3", "Cerca de A", 100, k8A);
    // Each track suits one deck only. Against deck A this one is 40 % away and in an incompatible
    // key, so the title listed shows which deck was used as reference.
    add(L"/m/cerca-b.mp3", "Cerca de B", 140, k3B);
    EXPECT_EQ(titles(), (Titles{"Cerca de A"}));  // only A has a track
    // suggestDeck 2 with deck B empty: none, even while A plays.
    app->engine.status[0].playing.store(true);
    app->settings.suggestDeck = 2;
    app->trackListDirty = true;
    EXPECT_TRUE(paths().empty());
    loaded(1, 140.0, L"/m/b.mp3", k3B);
    // No dirty flag was set after loading deck B: the node key follows the decks and causes the
    // rebuild.
    EXPECT_EQ(titles(), (Titles{"Cerca de B"}));
    // Automatic: the running deck; both running, the crossfader decides.
    app->settings.suggestDeck = 0;
    app->engine.status[0].playing.store(true);  // the offline period above published both stopped
    app->trackListDirty = true;
    EXPECT_EQ(titles(), (Titles{"Cerca de A"}));
    app->engine.status[0].playing.store(true);
    app->engine.status[1].playing.store(true);
    app->engine.crossfader.store(0.6f);
    EXPECT_EQ(titles(), (Titles{"Cerca de B"}));
    // The exact centre counts as deck A's side, while 0.6 already chose deck B.
    app->engine.crossfader.store(0.5f);
    EXPECT_EQ(titles(), (Titles{"Cerca de A"}));
    // Neither running: deck A first.
    app->engine.status[0].playing.store(false);
    app->engine.status[1].playing.store(false);
    EXPECT_EQ(titles(), (Titles{"Cerca de A"}));
}

} // namespace
} // namespace zol
