// The browser tests' App drawn on a real Dear ImGui context: the tree column at the left of the
// screen and the list-name dialog, with every row the tree drew recorded so that a test can
// click where a row is, open its menu and pick an entry by its label. Dialogs are answered by
// the dialog hook. Test threads only.
#pragma once

#include "tests/fixtures/ui_test_harness.h"
#include "tests/ui/browser/browser_test_app.h"
#include "ui/browser/folder_tree.h"
#include "ui/windows/dialogs.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace zol::browsertest {

class TreeAppTest : public BrowserAppTest {
protected:
    static constexpr float kTreeRight = 300.0f;
    static constexpr float kTreeBottom = 780.0f;

    std::unique_ptr<test::ImGuiHarness> h;
    std::vector<TreeRowRecord> rows;
    std::function<void()> extra;  // drawn after the tree in every frame
    int32_t menuList = -1;        // playlist whose menu the test popup "prueba" shows; -1 none
    bool openMenuNow = false;

    void SetUp() override {
        BrowserAppTest::SetUp();
        h = std::make_unique<test::ImGuiHarness>(16.0f, ImVec2(1280.0f, 800.0f));
        app->folderTreeView->rowLog = &rows;
        ui::setDialogHook([](const ui::DialogRequest&) { return ui::DialogAnswer{}; });
    }
    void TearDown() override {
        ui::setDialogHook(nullptr);
        waitForScan();
        app->library.waitForBackgroundSave();
        app->folderTreeView->rowLog = nullptr;
        h.reset();
        BrowserAppTest::TearDown();
    }

    void body() {
        rows.clear();
        app->drawTree(ImVec2(0.0f, 0.0f), ImVec2(kTreeRight, kTreeBottom));
        if (openMenuNow) {
            ImGui::OpenPopup("prueba");
            openMenuNow = false;
        }
        if (ImGui::BeginPopup("prueba")) {
            app->playlistContextMenu(menuList);
            ImGui::EndPopup();
        }
        if (extra) extra();
        app->drawPlaylistNameDialog();
    }
    void uiFrame() { h->frame([this] { body(); }); }
    void uiFrames(int n) {
        for (int i = 0; i < n; ++i) uiFrame();
    }

    // The row with this label (the first one), or null.
    const TreeRowRecord* row(const std::string& label) const {
        for (const TreeRowRecord& r : rows)
            if (r.label == label) return &r;
        return nullptr;
    }
    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        for (const TreeRowRecord& r : rows) out.push_back(r.label);
        return out;
    }
    ImVec2 rowPoint(const std::string& label) const {
        const TreeRowRecord* r = row(label);
        EXPECT_NE(r, nullptr) << "no row " << label;
        return r ? ImVec2(200.0f, r->top + app->treeRowHeight * 0.5f) : ImVec2(-1, -1);
    }
    // The point over a row's arrow (depth decides where it is).
    ImVec2 arrowPoint(const std::string& label) const {
        const TreeRowRecord* r = row(label);
        EXPECT_NE(r, nullptr) << "no row " << label;
        if (!r) return ImVec2(-1, -1);
        const float u = app->treeRowHeight / 26.0f;
        return ImVec2(app->treeLeft + 4.0f * u + 14.0f * u * float(r->depth) + 8.0f * u, r->top + app->treeRowHeight * 0.5f);
    }

    // A click, then frames enough that the next click is not a double click.
    void clickAt(ImVec2 p, int button = 0) {
        h->mouseMove(p);
        uiFrames(2);
        h->mouseDown(button);
        uiFrame();
        h->mouseUp(button);
        uiFrame();
        h->mouseMove(ImVec2(1200.0f, 790.0f));
        uiFrames(30);
    }
    void clickRow(const std::string& label) { clickAt(rowPoint(label)); }
    void clickArrow(const std::string& label) { clickAt(arrowPoint(label)); }

    // A right click that leaves the row's menu open.
    void openRowMenu(const std::string& label) {
        h->mouseMove(rowPoint(label));
        uiFrames(2);
        h->mouseDown(1);
        uiFrame();
        h->mouseUp(1);
        uiFrames(2);
    }
    // Opens the playlist menu of a list in the test's own popup.
    void openListMenu(int32_t list) {
        menuList = list;
        h->mouseMove(ImVec2(600.0f, 100.0f));
        openMenuNow = true;
        uiFrames(2);
    }

    ImGuiWindow* openPopup() const {
        ImGuiContext& g = *ImGui::GetCurrentContext();
        ImGuiWindow* found = nullptr;
        for (ImGuiWindow* w : g.Windows)
            if (w->Active && (w->Flags & ImGuiWindowFlags_Popup)) found = w;
        return found;
    }
    // Moves the mouse down the open popup until the item with this label is hovered; false when
    // there is none. *disabled tells whether it is drawn disabled.
    bool hoverMenuItem(const std::string& label, bool* disabled = nullptr) {
        ImGuiWindow* w = openPopup();
        if (!w) return false;
        const ImGuiID id = w->GetID(label.c_str());
        const float x = w->Pos.x + 30.0f, y0 = w->Pos.y, y1 = w->Pos.y + w->Size.y;
        for (float y = y0; y <= y1; y += 2.0f) {
            h->mouseMove(ImVec2(x, y));
            uiFrame();
            ImGuiContext& g = *ImGui::GetCurrentContext();
            if (g.HoveredId == id) {
                if (disabled) *disabled = g.HoveredIdIsDisabled;
                return true;
            }
        }
        return false;
    }
    bool menuItemDisabled(const std::string& label) {
        bool disabled = false;
        EXPECT_TRUE(hoverMenuItem(label, &disabled)) << "no menu item " << label;
        return disabled;
    }
    bool clickMenuItem(const std::string& label) {
        bool disabled = false;
        if (!hoverMenuItem(label, &disabled) || disabled) return false;
        h->mouseDown();
        uiFrame();
        h->mouseUp();
        uiFrames(2);
        h->mouseMove(ImVec2(1200.0f, 790.0f));
        uiFrames(30);
        return true;
    }
    // A click where nothing is closes the open menus.
    void closePopups() { clickAt(ImVec2(1200.0f, 790.0f)); }

    bool dialogOpen() const {
        ImGuiWindow* w = ImGui::FindWindowByName("##nombrelista");
        return w && w->Active;
    }
    void typeText(const char* utf8) {
        ImGui::GetIO().AddInputCharactersUTF8(utf8);
        uiFrame();
    }
    void pressKey(ImGuiKey key) {
        h->key(key, true);
        uiFrame();
        h->key(key, false);
        uiFrames(2);
    }
    // Moves the mouse over a button of the list-name dialog; false when it is not there.
    bool hoverDialogButton(const char* id, bool* disabled) {
        ImGuiWindow* w = ImGui::FindWindowByName("##nombrelista");
        if (!w || !w->Active) return false;
        const ImGuiID want = w->GetID(id);
        for (float y = w->Pos.y; y <= w->Pos.y + w->Size.y; y += 3.0f)
            for (float x = w->Pos.x; x <= w->Pos.x + w->Size.x; x += 20.0f) {
                h->mouseMove(ImVec2(x, y));
                uiFrame();
                ImGuiContext& g = *ImGui::GetCurrentContext();
                if (g.HoveredId == want) {
                    *disabled = g.HoveredIdIsDisabled;
                    return true;
                }
            }
        return false;
    }

    void waitForScan() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (app && app->library.scanning.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    int32_t listIndex(const std::string& name) { return app->library.findPlaylist(name); }
    std::vector<std::wstring> entries(int32_t list) {
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        if (list < 0 || size_t(list) >= app->library.playlists.size()) return {};
        return app->library.playlists[size_t(list)].paths;
    }
};

} // namespace zol::browsertest
