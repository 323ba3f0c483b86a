/*
 * Runs a modal question box or folder browser and leaves its outcome in a FilePicker record.
 * openFilePicker comes first: it resets the record and reads the starting folder. drawFilePicker
 * is then called once per frame until it returns true, after which the caller reads accepted and
 * result. Folder changes go through pickerEnterFolder, which rebuilds the entries and their
 * selection flags together, and each outcome goes through finish. Paths are kept as wide strings
 * and converted to UTF-8 for ImGui and std::filesystem.
 */
#include "ui/windows/file_picker.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <imgui.h>
#include <misc/cpp/imgui_stdlib.h>

#include "app/paths.h"
#include "app/text.h"
#include "platform/user_folders.h"
#include "platform/utf8.h"
#include "ui/widgets/buttons.h"
#include "ui/windows/file_helpers.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/view_preamble.h"

namespace zol::ui {

namespace {

namespace fs = std::filesystem;

// Folds ASCII capitals alone ('A', 65, gives 'a', 97); a letter such as Ñ passes unchanged and
// matches just itself.
wchar_t lowerAscii(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c; }

// '*' matches any run of characters, '?' one character.
bool globMatch(const wchar_t* p, const wchar_t* s) {
    // The pattern must use up the whole name: "*.mp" does not match "a.mp3".
    if (*p == 0) return *s == 0;
    // The star first tries to stand for nothing, then swallows one character and stays in place.
    // For "*.mp3" and "a.mp3" it swallows the 'a', and the rest is compared letter by letter.
    if (*p == L'*') return globMatch(p + 1, s) || (*s != 0 && globMatch(p, s + 1));
    // Tested after the star, so that a trailing star can still match an empty rest; it also keeps
    // s + 1 from stepping past the terminator.
    if (*s == 0) return false;
    if (*p == L'?' || lowerAscii(*p) == lowerAscii(*s)) return globMatch(p + 1, s + 1);
    return false;
}

// The error_code overload makes a failed lookup give false instead of throwing. A folder of that
// name counts as existing too.
bool fileExistsUtf8(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::path(path), ec);
}

// ImGui hides what follows "##" but derives the popup's identity from the string, so OpenPopup and
// BeginPopupModal must get the same title. It depends on the request alone, which stays the same
// while the picker is open.
const char* windowTitle(const DialogRequest& r) {
    switch (r.kind) {
    case DialogKind::Question: return "##zol_question";
    case DialogKind::Save: return "Guardar como##zol_picker";
    case DialogKind::Open: return r.pickFolders ? "Elegir carpeta##zol_picker" : "Abrir##zol_picker";
    }
    return "##zol_picker";
}

std::wstring childPath(const FilePicker& p, const std::wstring& name) {
    return joinPath(p.folder, name);
}

// Sets the flag that ends the picker. Paths are dropped unless accepted, so a cancelled picker has
// an empty result.
void finish(FilePicker& p, bool accepted, std::vector<std::wstring> paths) {
    p.finished = true;
    p.accepted = accepted;
    p.result = accepted ? std::move(paths) : std::vector<std::wstring>{};
}

// Answers through finish without paths: for a question the caller reads accepted, as result is
// empty for both answers. Either Enter key means yes.
void drawQuestion(FilePicker& p) {
    const std::string text = wideToUtf8(p.request.text);
    const std::string title = wideToUtf8(p.request.title);
    if (!title.empty()) {
        ImGui::TextUnformatted(title.c_str());
        ImGui::Separator();
    }
    // The question window sizes itself to its content, so without a wrap position a long text
    // would widen it to the length of its longest line.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420.0f * unit());
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
    const float u = unit();
    if (button("S\xC3\xAD##zol_yes", palette.accent, true, ImVec2(90 * u, 0))) finish(p, true, {});
    ImGui::SameLine();
    if (button("No##zol_no", palette.accent, false, ImVec2(90 * u, 0))) finish(p, false, {});
    if (ImGui::IsKeyPressed(ImGuiKey_Enter) || ImGui::IsKeyPressed(ImGuiKey_KeypadEnter)) finish(p, true, {});
}

// Draws the browser from top to bottom and acts on input as it goes. Any step may replace the
// listing or finish the picker, hence the early returns and the checks of finished between steps.
void drawBrowser(FilePicker& p) {
    const float u = unit();
    const DialogRequest& r = p.request;
    if (iconButton("##zol_up", Icon::ArrowUp, ImVec2(ImGui::GetFrameHeight(), ImGui::GetFrameHeight()),
                   palette.accent)) {
        pickerGoUp(p);
    }
    ImGui::SetItemTooltip("Subir a la carpeta superior");
    ImGui::SameLine();
    // The folder shown, as an editable path: Enter goes there (Ctrl+L focuses it).
    if (ImGui::IsKeyChordPressed(ImGuiMod_Ctrl | ImGuiKey_L)) ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(-1.0f);
    // With this flag the field reports true on Enter and not on each edit, so a half-typed path is
    // not followed.
    const bool pathEntered = ImGui::InputText("##zol_path", &p.pathBuffer, ImGuiInputTextFlags_EnterReturnsTrue);
    // Remembers that this frame's Enter belongs to the path field. Pressing Enter deactivates the
    // field, so IsItemActive alone would miss it and the test at the end would accept the
    // selection as well.
    const bool typingPath = pathEntered || ImGui::IsItemActive();
    // While nobody edits the field it follows the folder shown, which also discards a path typed
    // but not entered.
    if (!ImGui::IsItemActive() && !pathEntered) p.pathBuffer = wideToUtf8(p.folder);
    ImGui::SetItemTooltip("Escribe una ruta y pulsa Intro (Ctrl+L)");
    if (pathEntered && pickerGoToPath(p, platform::pathFromNative(p.pathBuffer))) return;

    if (!r.pickFolders && r.filters.size() > 1) {
        const std::string current = wideToUtf8(r.filters[p.filterIndex].name);
        ImGui::SetNextItemWidth(-1.0f);
        if (ImGui::BeginCombo("##zol_filter", current.c_str())) {
            for (int i = 0; i < static_cast<int>(r.filters.size()); ++i) {
                if (ImGui::Selectable(wideToUtf8(r.filters[i].name).c_str(), i == p.filterIndex)) {
                    p.filterIndex = i;
                    // The filter is applied while the folder is read, so a new filter needs a new
                    // reading.
                    pickerEnterFolder(p, p.folder);
                }
            }
            ImGui::EndCombo();
        }
    }

    // Height kept free under the list: the button row, plus the name field's row when saving. The
    // negative child height below makes the list stop that far from the bottom.
    const float footer = ImGui::GetFrameHeightWithSpacing() * (r.kind == DialogKind::Save ? 2.0f : 1.0f) +
                         ImGui::GetStyle().ItemSpacing.y;
    // A double-clicked folder is noted here and entered after the loop, because entering rebuilds
    // the entries that the loop and its reference e are using.
    std::wstring enter;
    if (ImGui::BeginChild("##zol_entries", ImVec2(0, -footer), ImGuiChildFlags_Borders)) {
        for (std::size_t i = 0; i < p.entries.size(); ++i) {
            const PickerEntry& e = p.entries[i];
            // The index after "##" keeps the ids apart when two names display alike: folder "Rock"
            // in first place becomes "Rock/##e0".
            const std::string label = platform::displayUtf8(e.name) + (e.folder ? "/" : "") + "##e" + std::to_string(i);
            if (ImGui::Selectable(label.c_str(), p.selected[i], ImGuiSelectableFlags_AllowDoubleClick)) {
                const bool keep = r.multiSelect && ImGui::GetIO().KeyCtrl;
                if (!keep) std::fill(p.selected.begin(), p.selected.end(), false);
                // After a plain click the others are already cleared and this entry is set; Ctrl
                // with multiple selection leaves them and toggles this one.
                p.selected[i] = !keep || !p.selected[i];
                if (r.kind == DialogKind::Save && !e.folder) p.nameBuffer = wideToUtf8(e.name);
                if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
                    if (e.folder) {
                        enter = childPath(p, e.name);
                    } else {
                        pickerAccept(p);
                    }
                }
            }
        }
        // The literal is split because a hex escape takes in every hex digit after it, and the 'a'
        // would be read as part of \xAD.
        if (p.unreadable) ImGui::TextDisabled("No se puede leer esta carpeta");
        else if (p.entries.empty()) ImGui::TextDisabled("(carpeta vac\xC3\xAD" "a)");
    }
    ImGui::EndChild();
    if (!enter.empty()) pickerEnterFolder(p, enter);
    if (p.finished) return;

    if (r.kind == DialogKind::Save) {
        ImGui::SetNextItemWidth(-1.0f);
        // Editing the name withdraws a pending confirmation, since that was given for the name
        // before the edit.
        if (ImGui::InputTextWithHint("##zol_name", "Nombre del archivo", &p.nameBuffer)) {
            p.confirmOverwrite = false;
        }
    }
    const char* acceptLabel = r.kind == DialogKind::Save ? "Guardar##zol_ok"
                              : r.pickFolders            ? "Elegir carpeta##zol_ok"
                                                         : "Abrir##zol_ok";
    if (button(acceptLabel, palette.accent, true, ImVec2(130 * u, 0))) pickerAccept(p);
    ImGui::SameLine();
    if (button("Cancelar##zol_cancel", palette.accent, false, ImVec2(110 * u, 0))) pickerCancel(p);
    if (p.confirmOverwrite) {
        ImGui::SameLine();
        ImGui::TextColored(toVec4(palette.caution), "Ya existe: pulsa Guardar otra vez para reemplazarlo.");
    }
    // Enter acts as the accept button, unless the path field used it or a button has already
    // finished the picker in this frame.
    if (!p.finished && !typingPath &&
        (ImGui::IsKeyPressed(ImGuiKey_Enter) || ImGui::IsKeyPressed(ImGuiKey_KeypadEnter))) {
        pickerAccept(p);
    }
}

}  // namespace

// Splits the list at each ';' and tries the items in turn. For "*.mp3; *.wav" and "Tema.WAV" the
// first fails, the blank is dropped, and the second matches without regard to case.
bool matchesPatterns(const std::wstring& name, const std::wstring& patterns) {
    std::wstring item;
    // The added ';' lets the last pattern be tested by the same branch as the others.
    for (wchar_t c : patterns + L";") {
        if (c != L';') {
            if (c != L' ') item += c;
            continue;
        }
        // "*.*" accepts any name, even one without a dot, which globMatch would refuse. Empty
        // items are skipped, so an empty list matches nothing.
        if (item == L"*.*" || (!item.empty() && globMatch(item.c_str(), name.c_str()))) return true;
        item.clear();
    }
    return false;
}

// Assigning a fresh record clears the flags, filter choice and result of an earlier use before the
// new request goes in.
void openFilePicker(FilePicker& picker, const DialogRequest& request) {
    picker = FilePicker{};
    picker.request = request;
    picker.nameBuffer = wideToUtf8(request.suggestedName);
    std::wstring start = userFolderPath(1);
    if (start.empty()) {
        // getenv gives null for an unset variable, and a std::string must not be built from null.
        const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
        start = pathExists(platform::pathFromNative(home)) ? platform::pathFromNative(home) : L"/";
    }
    pickerEnterFolder(picker, start);
}

void pickerEnterFolder(FilePicker& picker, const std::wstring& folder) {
    // Works on a copy because callers may pass picker.folder itself, which is overwritten below.
    // Trailing slashes then go, down to one character: "/musica//" becomes "/musica", while "/"
    // stays.
    std::wstring f = folder.empty() ? L"/" : folder;
    while (f.size() > 1 && f.back() == L'/') f.pop_back();
    picker.folder = f;
    picker.pathBuffer = wideToUtf8(f);
    picker.entries.clear();
    picker.confirmOverwrite = false;
    {
        // A folder the user may not read lists nothing, which is not the same as empty.
        std::error_code ec;
        // Opened just for its error code: the listing further down skips denied folders silently
        // and could not tell them from empty ones.
        fs::directory_iterator probe(fs::path(wideToUtf8(f)), ec);
        picker.unreadable = static_cast<bool>(ec);
    }
    std::vector<PickerEntry> files;
    for (const std::wstring& sub : listDirectory(f)) {
        picker.entries.push_back({fileNameOf(sub), true});
    }
    const DialogRequest& r = picker.request;
    if (!r.pickFolders) {
        std::error_code ec;
        fs::directory_iterator it(fs::path(wideToUtf8(f)), fs::directory_options::skip_permission_denied, ec);
        // The loop ends at the first reading error and keeps what was found so far; increment(ec)
        // reports a failure instead of throwing.
        for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().native();
            if (name.empty() || name[0] == '.') continue;
            std::error_code typeError;
            // Folders were added above from listDirectory. The test follows links, so a link to a
            // folder is not listed as a file.
            if (it->is_directory(typeError)) continue;
            const std::wstring wide = platform::pathFromNative(name);
            // Without filters every visible file is shown; otherwise the index is capped at the
            // last filter.
            const bool shown = r.filters.empty() ||
                               matchesPatterns(wide, r.filters[std::min<std::size_t>(picker.filterIndex, r.filters.size() - 1)].patterns);
            if (shown) files.push_back({wide, false});
        }
        std::sort(files.begin(), files.end(), [](const PickerEntry& a, const PickerEntry& b) {
            return a.name < b.name;
        });
    }
    picker.entries.insert(picker.entries.end(), files.begin(), files.end());
    // Flags and entries are matched by index, so both must have the same length after each
    // reading.
    picker.selected.assign(picker.entries.size(), false);
}

bool pickerGoToPath(FilePicker& picker, const std::wstring& typed) {
    std::wstring path = typed;
    while (!path.empty() && (path.back() == L'\n' || path.back() == L'\r')) path.pop_back();
    if (path.empty()) return false;
    // With HOME "/home/dj", "~/sets" becomes "/home/dj/sets". "~sets" is not expanded and counts
    // as a relative name.
    if (path == L"~" || path.compare(0, 2, L"~/") == 0) {
        const char* home = std::getenv("HOME");
        path = platform::pathFromNative(home ? home : "") + path.substr(1);
    }
    if (path[0] != L'/') path = joinPath(picker.folder, path);
    std::error_code ec;
    const fs::path native(wideToUtf8(path));
    // Folders are tried first, whatever the request. The picker stays open showing the folder,
    // hence false.
    if (fs::is_directory(native, ec)) {
        pickerEnterFolder(picker, path);
        return false;
    }
    const DialogRequest& r = picker.request;
    const std::wstring parent = parentPath(path);
    const std::wstring name = fileNameOf(path);
    if (r.kind == DialogKind::Save) {
        if (parent.empty() || !fs::is_directory(fs::path(wideToUtf8(parent)), ec)) return false;
        // The parent is entered before accepting because pickerAccept joins the name to the folder
        // shown. Entering also clears confirmOverwrite, so an existing file is asked about first.
        pickerEnterFolder(picker, parent);
        picker.nameBuffer = wideToUtf8(name);
        return pickerAccept(picker);
    }
    // A typed path is not checked against the filter; it just has to be a regular file.
    if (r.kind == DialogKind::Open && !r.pickFolders && fs::is_regular_file(native, ec)) {
        finish(picker, true, {path});
        return true;
    }
    return false;
}

void pickerGoUp(FilePicker& picker) {
    if (picker.folder == L"/") return;
    const std::wstring parent = parentPath(picker.folder);
    pickerEnterFolder(picker, parent.empty() ? L"/" : parent);
}

// Turns the selection or the typed name into the result for the kind of request. False means that
// the picker stays open: nothing usable was chosen, a folder was entered, or an overwrite awaits
// confirmation.
bool pickerAccept(FilePicker& picker) {
    const DialogRequest& r = picker.request;
    std::vector<std::wstring> chosen;
    for (std::size_t i = 0; i < picker.entries.size(); ++i) {
        if (picker.selected[i]) chosen.push_back(childPath(picker, picker.entries[i].name));
    }
    switch (r.kind) {
    case DialogKind::Question:
        finish(picker, true, {});
        return true;
    case DialogKind::Save: {
        std::wstring name = platform::pathFromNative(picker.nameBuffer);
        // The name must stand for an entry of the folder shown, so separators and the two dot
        // names are refused.
        if (name.empty() || name.find(L'/') != std::wstring::npos || name == L"." || name == L"..") return false;
        // With extension "m3u", "mezcla" becomes "mezcla.m3u"; a name with a dot anywhere, such as
        // "mezcla.final", is left as typed.
        if (!r.defaultExtension.empty() && name.find(L'.') == std::wstring::npos) name += L"." + r.defaultExtension;
        const std::wstring path = childPath(picker, name);
        // Checked after the extension is added, so the test is on the path that will be returned.
        // The first press sets the flag and the next one passes.
        if (fileExistsUtf8(wideToUtf8(path)) && !picker.confirmOverwrite) {
            picker.confirmOverwrite = true;
            return false;
        }
        finish(picker, true, {path});
        return true;
    }
    case DialogKind::Open:
        if (r.pickFolders) {
            // With nothing selected, the folder being shown is the choice.
            finish(picker, true, {chosen.empty() ? picker.folder : chosen.front()});
            return true;
        }
        // A selected folder is entered rather than returned.
        for (std::size_t i = 0; i < picker.entries.size(); ++i) {
            if (picker.selected[i] && picker.entries[i].folder) {
                // Must return at once: entering replaces the entries and flags this loop walks
                // through.
                pickerEnterFolder(picker, childPath(picker, picker.entries[i].name));
                return false;
            }
        }
        if (chosen.empty()) return false;
        if (!r.multiSelect) chosen.resize(1);
        finish(picker, true, chosen);
        return true;
    }
    return false;
}

void pickerCancel(FilePicker& picker) { finish(picker, false, {}); }

bool drawFilePicker(FilePicker& picker) {
    // Calls made after the end draw nothing and keep returning true, so the result stays
    // available.
    if (picker.finished) return true;
    const char* title = windowTitle(picker.request);
    // OpenPopup is called once per request; repeating it would open the popup again after it had
    // been closed.
    if (!picker.popupOpened) {
        ImGui::OpenPopup(title);
        picker.popupOpened = true;
    }
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (picker.request.kind != DialogKind::Question) {
        const float u = unit();
        // At one pixel per unit, a 1280 x 500 viewport gives 720 x 450: the width fits and the
        // height is held to 90 %. The condition applies this when the window appears, so later
        // resizing is kept.
        ImGui::SetNextWindowSize(ImVec2(std::min(720.0f * u, vp->Size.x * 0.9f), std::min(480.0f * u, vp->Size.y * 0.9f)),
                                 ImGuiCond_Appearing);
    }
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoSavedSettings |
                                   (picker.request.kind == DialogKind::Question ? ImGuiWindowFlags_AlwaysAutoResize : 0);
    if (ImGui::BeginPopupModal(title, nullptr, flags)) {
        if (picker.request.kind == DialogKind::Question) {
            drawQuestion(picker);
        } else {
            drawBrowser(picker);
        }
        // The check of finished keeps Escape from overturning an answer given earlier in the same
        // frame.
        if (!picker.finished && ImGui::IsKeyPressed(ImGuiKey_Escape)) pickerCancel(picker);
        // Has to run inside the popup, before EndPopup, since it closes the popup being drawn.
        if (picker.finished) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    } else if (picker.popupOpened) {
        // Closed from outside (another modal took over): counts as cancelled.
        pickerCancel(picker);
    }
    return picker.finished;
}

}  // namespace zol::ui
