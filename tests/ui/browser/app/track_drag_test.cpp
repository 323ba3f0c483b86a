// The track payload: its bytes as Dear ImGui carries them, the decoder's rules on good and bad
// data, real drags between a source and a target on a Dear ImGui context, the drag origin that
// never outlives a drag, and tracks dropped on a deck.
#include "ui/browser/track_drag.h"

#include "tests/decks/deck_test_app.h"
#include "tests/fixtures/ui_test_harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

namespace zol {
namespace {

using DragAppTest = decktest::DeckAppTest;
using Units = std::u16string;
using Paths = std::vector<std::wstring>;

Paths decode(const Units& units) {
    return ui::decodeTrackPayload(units.data(), int(units.size() * sizeof(char16_t)));
}

TEST(TrackPayload, PathsJoinedByLineFeedsAndClosedByOneNul) {
    EXPECT_EQ(ui::trackPayloadUnits({L"/a.mp3"}), Units(u"/a.mp3\0", 7));
    const Units three = ui::trackPayloadUnits({L"/a", L"/b", L"/c"});
    EXPECT_EQ(three, Units(u"/a\n/b\n/c\0", 9));
    EXPECT_EQ(std::count(three.begin(), three.end(), u'\n'), 2);
    // Nothing is escaped or normalised.
    EXPECT_EQ(ui::trackPayloadUnits({L"/x y/\"q\"\\r"}), Units(u"/x y/\"q\"\\r\0", 11));
}

TEST(TrackPayload, AnEmptyListIsOneNul) {
    const Units empty = ui::trackPayloadUnits({});
    EXPECT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0], u'\0');
    EXPECT_TRUE(decode(empty).empty());
}

TEST(TrackPayload, DecoderRules) {
    struct Case { const char* what; Units units; Paths expected; };
    const Case cases[] = {
        {"empty lines vanish, a trailing line feed adds nothing", Units(u"a\n\nb\n", 5), {L"a", L"b"}},
        {"carriage return kept", Units(u"/a.mp3\r\n/b.mp3\0", 15), {L"/a.mp3\r", L"/b.mp3"}},
        {"units after the NUL ignored", Units(u"/a\0/b", 5), {L"/a"}},
        {"no NUL: read up to the size", Units(u"/a\n/b", 5), {L"/a", L"/b"}},
        {"only line feeds", Units(u"\n\n\0", 3), {}},
        {"leading NUL", Units(u"\0/a", 3), {}},
        {"blanks are part of the path", Units(u" /a \0", 5), {L" /a "}},
    };
    for (const Case& c : cases) EXPECT_EQ(decode(c.units), c.expected) << c.what;
}

TEST(TrackPayload, OddAndTinySizes) {
    const Units units(u"/ab\0", 4);
    const char* bytes = reinterpret_cast<const char*>(units.data());
    // An odd size ignores the last byte: 5 bytes are 2 units.
    EXPECT_EQ(ui::decodeTrackPayload(bytes, 5), (Paths{L"/a"}));
    EXPECT_TRUE(ui::decodeTrackPayload(bytes, 1).empty());
    EXPECT_TRUE(ui::decodeTrackPayload(bytes, 0).empty());
    EXPECT_TRUE(ui::decodeTrackPayload(bytes, -4).empty());
    EXPECT_TRUE(ui::decodeTrackPayload(nullptr, 8).empty());
    EXPECT_TRUE(ui::dragPayloadPaths(nullptr).empty());
    // Data at an odd address decodes the same.
    std::vector<char> shifted(1 + units.size() * 2);
    std::memcpy(shifted.data() + 1, units.data(), units.size() * 2);
    EXPECT_EQ(ui::decodeTrackPayload(shifted.data() + 1, int(units.size() * 2)), (Paths{L"/ab"}));
}

TEST(TrackPayload, CharactersAboveTheBasicPlaneTravelAsSurrogatePairs) {
    const std::wstring path = L"/música/\U0001F3B5 \U00010348.flac";
    const Units units = ui::trackPayloadUnits({path, L"/b"});
    EXPECT_EQ(units.size(), path.size() + 2 + 1 + 2 + 1);  // two pairs, a line feed, "/b", the NUL
    const size_t at = units.find(char16_t(0xD83C));
    ASSERT_NE(at, Units::npos);
    EXPECT_EQ(units[at + 1], char16_t(0xDFB5));
    EXPECT_EQ(decode(units), (Paths{path, L"/b"}));
    // The escapes of undecodable file-name bytes are lone low surrogates: they come back unchanged.
    const std::wstring escaped = std::wstring(L"/m/") + wchar_t(0xDCE9) + L".mp3";
    EXPECT_EQ(decode(ui::trackPayloadUnits({escaped})), (Paths{escaped}));
    // A high surrogate without its partner stays a unit of its own.
    EXPECT_EQ(decode(Units{u'/', char16_t(0xD83C), u'x', u'\0'}), (Paths{std::wstring{L'/', wchar_t(0xD83C), L'x'}}));
}

// A source button at (20, 20) and a target button at (20, 200); one drag from the first to the
// second. `source` runs every frame in which the drag source is open, `target` with the paths of
// every frame (empty until delivery), `everyFrame` first thing in every frame.
struct DragRun {
    std::function<void()> everyFrame;
    std::function<void()> source;
    std::function<void(const Paths&)> target;
    int deliveries = 0;
    int payloadBytes = -1;

    void run(test::ImGuiHarness& ui) {
        auto body = [&] {
            if (everyFrame) everyFrame();
            ImGui::SetCursorScreenPos(ImVec2(20, 20));
            ImGui::Button("origen", ImVec2(100, 30));
            if (ImGui::BeginDragDropSource()) {
                source();
                if (const ImGuiPayload* p = ImGui::GetDragDropPayload()) payloadBytes = p->DataSize;
                ImGui::TextUnformatted("pistas");
                ImGui::EndDragDropSource();
            }
            ImGui::SetCursorScreenPos(ImVec2(20, 200));
            ImGui::Button("destino", ImVec2(100, 30));
            if (ImGui::BeginDragDropTarget()) {
                const Paths paths = ui::acceptTrackDrop();
                if (ImGui::IsMouseReleased(0)) ++deliveries;
                if (target) target(paths);
                ImGui::EndDragDropTarget();
            }
        };
        ui.mouseMove(ImVec2(60, 35));
        ui.frames(2, body);  // the window exists from the first frame on, hovered from the second
        ui.mouseDown();
        ui.frame(body);
        for (int y = 45; y <= 215; y += 10) {
            ui.mouseMove(ImVec2(60, float(y)));
            ui.frame(body);
        }
        ui.mouseUp();
        ui.frame(body);
        ui.frames(3, body);
    }
};

TEST(TrackDrag, TwoEightUnitPathsAre36BytesAndArriveWhole) {
    test::ImGuiHarness ui;
    Paths got;
    DragRun d;
    d.source = [] { ui::setTrackDragPayload({L"C:\\a.mp3", L"C:\\b.wav"}); };
    d.target = [&](const Paths& p) { if (!p.empty()) got = p; };
    d.run(ui);
    EXPECT_EQ(d.payloadBytes, 36);
    EXPECT_EQ(got, (Paths{L"C:\\a.mp3", L"C:\\b.wav"}));
}

TEST(TrackDrag, AnEmptyListIsTwoBytesAndDeliversNothing) {
    test::ImGuiHarness ui;
    int nonEmpty = 0;
    DragRun d;
    d.source = [] { ui::setTrackDragPayload({}); };
    d.target = [&](const Paths& p) { nonEmpty += p.empty() ? 0 : 1; };
    d.run(ui);
    EXPECT_EQ(d.payloadBytes, 2);
    EXPECT_EQ(d.deliveries, 1);
    EXPECT_EQ(nonEmpty, 0);
}

TEST(TrackDrag, AnotherPayloadTypeIsNotTaken) {
    test::ImGuiHarness ui;
    int nonEmpty = 0;
    DragRun d;
    d.source = [] {
        const int position = 3;
        ImGui::SetDragDropPayload("ZOL_AMPOS", &position, sizeof position);
    };
    d.target = [&](const Paths& p) { nonEmpty += p.empty() ? 0 : 1; };
    d.run(ui);
    EXPECT_EQ(nonEmpty, 0);
}

// The list's drag writes its origin; a later drag from a source that writes none (as the mixing
// lab's) must find -2 when it is dropped, or it would be taken for a reorder of that list.
TEST_F(DragAppTest, DragOriginNeverOutlivesItsDrag) {
    test::ImGuiHarness ui;
    std::vector<int32_t> originAtDrop;
    DragRun fromList;
    fromList.everyFrame = [&] { app->settleTrackDragOrigin(); };
    fromList.source = [&] {
        app->dragSourceList = 3;
        app->dragRows = {0, 2};
        ui::setTrackDragPayload({L"/m/a.mp3"});
    };
    fromList.target = [&](const Paths& p) { if (!p.empty()) originAtDrop.push_back(app->dragSourceList); };
    fromList.run(ui);
    ASSERT_EQ(originAtDrop, (std::vector<int32_t>{3}));
    // Frames without a drag have already put the origin back.
    EXPECT_EQ(app->dragSourceList, ui::kNoDragSource);

    // Even an origin left behind by a drag that ended outside every target goes.
    app->dragSourceList = 5;
    DragRun fromLab;
    fromLab.everyFrame = [&] { app->settleTrackDragOrigin(); };
    fromLab.source = [&] { ui::setTrackDragPayload({L"/m/b.mp3"}); };
    fromLab.target = [&](const Paths& p) { if (!p.empty()) originAtDrop.push_back(app->dragSourceList); };
    fromLab.run(ui);
    EXPECT_EQ(originAtDrop, (std::vector<int32_t>{3, ui::kNoDragSource}));
}

TEST_F(DragAppTest, ThreePathsDroppedOnADeckLoadTheFirst) {
    Paths files;
    for (const char* name : {"uno.wav", "dos.wav", "tres.wav"})
        files.push_back(fixtures::widen(fixtures::writeAudioFile(dataDir, name, fixtures::makeSine(440.0, 2.0))));
    test::ImGuiHarness ui;
    DragRun d;
    d.source = [&] { ui::setTrackDragPayload(files); };
    d.target = [&](const Paths& p) { app->loadDroppedTracks(1, p); };
    d.run(ui);
    EXPECT_EQ(app->trackLoader.loading[0].load(), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!app->decks[1].track && std::chrono::steady_clock::now() < deadline) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(app->decks[1].track);
    EXPECT_EQ(app->decks[1].path, files[0]);
    // Nothing else was asked of the loader afterwards.
    for (int i = 0; i < 20; ++i) frame();
    EXPECT_EQ(app->trackLoader.loading[1].load(), 0);
    EXPECT_EQ(app->decks[1].path, files[0]);
    EXPECT_FALSE(app->decks[0].track);
}

TEST_F(DragAppTest, UnusablePayloadsLoadNothing) {
    test::ImGuiHarness ui;
    for (const std::function<void()>& source : std::vector<std::function<void()>>{
             [] { ui::setTrackDragPayload({}); },
             [] { const char odd = 'x'; ImGui::SetDragDropPayload(ui::kTrackPayloadType, &odd, 1); },
             [] { const char16_t lf[2] = {u'\n', u'\n'}; ImGui::SetDragDropPayload(ui::kTrackPayloadType, lf, sizeof lf); }}) {
        DragRun d;
        d.source = source;
        d.target = [&](const Paths& p) { app->loadDroppedTracks(0, p); };
        d.run(ui);
        EXPECT_EQ(d.deliveries, 1);
    }
    EXPECT_EQ(app->trackLoader.loading[0].load(), 0);
    EXPECT_TRUE(app->decks[0].loadError.empty());
    EXPECT_EQ(app->pendingLoadDeck, -1);
}

} // namespace
} // namespace zol
