// A whole App for the browser tests (the deck tests' fixture: data folder in a temporary
// directory, offline engine, tracks delivered to the decks), with helpers that put records
// straight into its real Library (as a scan would leave them) and playlists beside them.
// Test threads only.
#pragma once

#include "app/app.h"
#include "app/paths.h"
#include "app/text.h"
#include "tests/decks/deck_test_app.h"
#include "tests/fixtures/audio_fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zol::browsertest {

struct Record {
    std::wstring path;
    std::string title, artist, genre;
    double bpm = 0.0;
    int32_t key = -1;
    bool missing = false;
    int32_t playCount = 0;
    int32_t rating = 0;
    double duration = 0.0;
    int64_t firstSeen = 0;
};

class BrowserAppTest : public decktest::DeckAppTest {
protected:

    // Appends a record in library order and returns its index.
    int32_t add(const Record& r) {
        LibraryTrack t;
        t.path = r.path;
        t.title = r.title;
        t.artist = r.artist;
        t.genre = r.genre;
        t.fileName = wideToUtf8(fileNameOf(r.path));
        t.bpm = r.bpm;
        t.analyzed = r.bpm > 0.0;
        t.key = r.key;
        t.keyAnalyzed = r.key >= 0;
        t.missing = r.missing;
        t.playCount = r.playCount;
        t.rating = r.rating;
        t.duration = r.duration;
        t.firstSeen = r.firstSeen;
        t.refreshSearchText();
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        const int32_t index = int32_t(app->library.tracks.size());
        app->library.upsertTrack(std::move(t));
        app->library.markChanged();
        return index;
    }
    int32_t add(const std::wstring& path, const std::string& title, double bpm = 0.0, int32_t key = -1) {
        Record r;
        r.path = path;
        r.title = title;
        r.bpm = bpm;
        r.key = key;
        return add(r);
    }

    int32_t playlist(const std::string& name, const std::vector<std::wstring>& paths) {
        const int32_t i = app->library.createPlaylist(name);
        app->library.addToPlaylist(i, paths);
        return i;
    }

    void search(const std::string& text) {
        std::snprintf(app->searchQuery, sizeof app->searchQuery, "%s", text.c_str());
    }

    // Builds and returns the rows' paths.
    std::vector<std::wstring> paths() {
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        app->buildTrackList();
        std::vector<std::wstring> out;
        for (const TrackRow& r : app->trackRows) out.push_back(rowPath(r, app->library.tracks));
        return out;
    }
    // The titles of the rows' records (the label for rows without one).
    std::vector<std::string> titles() {
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        app->buildTrackList();
        std::vector<std::string> out;
        for (const TrackRow& r : app->trackRows)
            out.push_back(r.track >= 0 ? app->library.tracks[size_t(r.track)].title : r.label);
        return out;
    }

    // Runs deck frames until the deck shows a track (or a minute has passed); its path.
    std::wstring waitForDeck(int deck) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!app->decks[size_t(deck)].track && std::chrono::steady_clock::now() < deadline) {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return app->decks[size_t(deck)].track ? app->decks[size_t(deck)].path : std::wstring();
    }

    void select(int32_t kind, const std::wstring& folder = L"", int32_t index = -1) {
        app->selectNode(BrowserNode{kind, folder, index});
    }
};

} // namespace zol::browsertest
