// The browser tests' App with the whole track table (header strip, missing-files bar, rows,
// track menu) drawn on a real Dear ImGui context, and helpers that find rows by clicking down
// the table, open popups and pick menu entries by their labels. Dialogs are answered by the
// dialog hook (cancelled unless a test sets `answer`). Test threads only.
#pragma once

#include "tests/fixtures/ui_test_harness.h"
#include "tests/ui/browser/browser_test_app.h"
#include "platform/background_writer.h"
#include "ui/windows/dialogs.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zol::browsertest {

class TableMenuTest : public BrowserAppTest {
protected:
    std::unique_ptr<test::ImGuiHarness> h;
    float width = 1000.0f;
    std::vector<std::wstring> answer;  // paths the next dialogs answer with; empty = cancelled
    int dialogsAsked = 0;

    void SetUp() override {
        BrowserAppTest::SetUp();
        h = std::make_unique<test::ImGuiHarness>(16.0f, ImVec2(1600.0f, 900.0f));
        app->settings.rowDensity = 2;
        app->tableSelection.UserData = app.get();
        app->tableSelection.AdapterIndexToStorageId = &App::rowStorageId;
        ui::setDialogHook([this](const ui::DialogRequest&) {
            ++dialogsAsked;
            ui::DialogAnswer a;
            a.accepted = !answer.empty();
            a.paths = answer;
            return a;
        });
    }
    void TearDown() override {
        ui::setDialogHook(nullptr);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (app->library.scanning.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        app->library.waitForBackgroundSave();
        h.reset();
        BrowserAppTest::TearDown();
    }

    void body() {
        app->settleTrackDragOrigin();
        app->drawTrackTable(ImVec2(0, 0), ImVec2(width, 700));
        app->drawPlaylistNameDialog();
    }
    void frames(int n = 1) {
        for (int i = 0; i < n; ++i) h->frame([&] { body(); });
    }
    // Where the header starts: inside the child's 10 px padding at u = 1.
    static constexpr float kX0 = 10.0f, kY0 = 10.0f;

    void click(ImVec2 p, int button = 0) {
        h->mouseMove(p);
        frames(2);
        h->mouseDown(button);
        frames(1);
        h->mouseUp(button);
        frames(2);
    }
    // Clicks, then waits long enough that the next click is no double click, with the mouse away.
    void clickAndSettle(ImVec2 p, int button = 0) {
        click(p, button);
        h->mouseMove(ImVec2(1250.0f, 790.0f));
        frames(30);
    }

    ImGuiTable* table() {
        ImGuiContext& g = *h->context();
        for (int i = 0; i < g.Tables.GetMapSize(); ++i)
            if (ImGuiTable* t = g.Tables.TryGetMapData(i); t && t->ColumnsCount == 13) return t;
        return nullptr;
    }
    // Row 0's top and the row pitch, found by clicking down the table below its header row.
    // Needs two rows; leaves no selection.
    float rowTop = 0.0f, pitch = 0.0f;
    void calibrate() {
        frames(3);
        ASSERT_NE(table(), nullptr);
        const float start = table()->OuterRect.Min.y + 24.0f;
        float y0 = -1.0f;
        for (float y = start; y < start + 120.0f; y += 1.0f) {
            app->currentRow = -1;
            click(ImVec2(300, y));
            if (y0 < 0.0f && app->currentRow == 0) y0 = y;
            if (y0 >= 0.0f && app->currentRow == 1) {
                pitch = y - y0;
                rowTop = y0;
                break;
            }
        }
        ASSERT_GT(pitch, 0.0f);
        app->tableSelection.Clear();
        app->currentRow = -1;
        h->mouseMove(ImVec2(1250.0f, 790.0f));
        frames(30);
    }
    ImVec2 rowPoint(int row) const { return ImVec2(300.0f, rowTop + pitch * (float(row) + 0.5f)); }
    void selectRows(const std::vector<int>& rows) {
        app->tableSelection.Clear();
        for (int r : rows) app->tableSelection.SetItemSelected(App::rowStorageId(&app->tableSelection, r), true);
    }
    // A right click on a row that leaves the track menu open.
    void openTrackMenu(int row) {
        subMenu = nullptr;
        h->mouseMove(rowPoint(row));
        frames(2);
        h->mouseDown(1);
        frames(1);
        h->mouseUp(1);
        frames(2);
    }

    ImGuiWindow* openPopup() const {
        ImGuiContext& g = *ImGui::GetCurrentContext();
        ImGuiWindow* found = nullptr;
        for (ImGuiWindow* w : g.Windows)
            if (w->Active && (w->Flags & ImGuiWindowFlags_Popup)) found = w;
        return found;
    }
    // The open menu itself, not one of its sub-menus.
    ImGuiWindow* rootPopup() const {
        ImGuiContext& g = *ImGui::GetCurrentContext();
        ImGuiWindow* found = nullptr;
        for (ImGuiWindow* w : g.Windows)
            if (w->Active && (w->Flags & ImGuiWindowFlags_Popup) && !(w->Flags & ImGuiWindowFlags_ChildMenu)) found = w;
        return found;
    }
    // The sub-menu openSubMenu entered last; the menu itself when it is gone.
    ImGuiWindow* subMenu = nullptr;
    ImGuiWindow* menuWindow() const {
        if (subMenu && subMenu->Active) return subMenu;
        return rootPopup();
    }
    // Moves the mouse down the menu (or the sub-menu entered) until the item with this label is
    // hovered; false when there is none. *disabled tells whether it is drawn disabled.
    bool hoverMenuItem(const std::string& label, bool* disabled = nullptr) {
        ImGuiWindow* w = menuWindow();
        if (!w) return false;
        const ImGuiID id = w->GetID(label.c_str());
        const float x = w->Pos.x + 30.0f, y0 = w->Pos.y, y1 = w->Pos.y + w->Size.y;
        for (float y = y0; y <= y1; y += 2.0f) {
            h->mouseMove(ImVec2(x, y));
            frames(1);
            ImGuiContext& g = *ImGui::GetCurrentContext();
            if (g.HoveredId == id) {
                if (disabled) *disabled = g.HoveredIdIsDisabled;
                return true;
            }
        }
        return false;
    }
    bool hasMenuItem(const std::string& label) { return hoverMenuItem(label); }
    bool menuItemDisabled(const std::string& label) {
        bool disabled = false;
        EXPECT_TRUE(hoverMenuItem(label, &disabled)) << "no menu item " << label;
        return disabled;
    }
    // Hovers a sub-menu's label and waits until its popup is the newest one.
    bool openSubMenu(const std::string& label) {
        ImGuiWindow* parent = menuWindow();
        if (!hoverMenuItem(label)) return false;
        for (int i = 0; i < 30; ++i) {
            frames(1);
            ImGuiWindow* w = openPopup();
            if (w && w != parent) {
                subMenu = w;
                // Into the sub-menu, level with the label so that it stays open.
                h->mouseMove(ImVec2(w->Pos.x + 30.0f, w->Pos.y + 8.0f));
                frames(2);
                return true;
            }
        }
        return false;
    }
    bool clickMenuItem(const std::string& label) {
        bool disabled = false;
        if (!hoverMenuItem(label, &disabled) || disabled) return false;
        h->mouseDown();
        frames(1);
        h->mouseUp();
        frames(2);
        h->mouseMove(ImVec2(1250.0f, 790.0f));
        frames(30);
        subMenu = nullptr;
        platform::flushBackgroundWrites();
        return true;
    }
    void closePopups() {
        subMenu = nullptr;
        clickAndSettle(ImVec2(1250.0f, 790.0f));
    }

    std::vector<std::wstring> entries(int32_t list) {
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        if (list < 0 || size_t(list) >= app->library.playlists.size()) return {};
        return app->library.playlists[size_t(list)].paths;
    }
    std::string settingsFile() {
        std::ifstream in(dataDir.path + "/ajustes.json");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

} // namespace zol::browsertest
