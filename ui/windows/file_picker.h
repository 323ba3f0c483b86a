// The in-app file picker and question box, drawn with Dear ImGui when the desktop offers no
// dialog of its own. It lists one folder at a time (folders first, then files matching the
// chosen filter) and keeps all its state in a FilePicker record owned by the caller.
// UI thread only, between NewFrame and Render.
#pragma once

#include <string>
#include <vector>

#include "ui/windows/dialogs.h"

namespace zol::ui {

struct PickerEntry {
    std::wstring name;
    bool folder = false;
};

struct FilePicker {
    DialogRequest request;
    std::wstring folder;               // folder shown, no trailing '/' except for "/"
    std::vector<PickerEntry> entries;  // folders first, each group sorted by name
    std::vector<bool> selected;        // one flag per entry
    std::string nameBuffer;            // Save: the file name typed, UTF-8
    std::string pathBuffer;            // the path field, UTF-8 (the folder shown unless edited)
    int filterIndex = 0;
    bool popupOpened = false;
    bool confirmOverwrite = false;     // Save: the name exists, a second "Guardar" replaces it
    bool unreadable = false;           // the folder shown could not be read (no permission)
    bool finished = false;
    bool accepted = false;
    std::vector<std::wstring> result;
};

// Resets the picker for a request; it starts in the music folder, else $HOME, else "/".
void openFilePicker(FilePicker& picker, const DialogRequest& request);
// Shows another folder (re-reads it; hidden entries left out).
void pickerEnterFolder(FilePicker& picker, const std::wstring& folder);
void pickerGoUp(FilePicker& picker);
// What Enter in the path field does: a folder is shown; an existing file is chosen (open) or a
// name in an existing folder saved to (save, with the overwrite check). True when the picker
// finished. A relative path is taken from the folder shown, "~" is the home folder.
bool pickerGoToPath(FilePicker& picker, const std::wstring& typed);
// What the accept button does; true when the picker finished with a result.
bool pickerAccept(FilePicker& picker);
void pickerCancel(FilePicker& picker);

// Draws the picker as a modal window; returns true once it has finished (accepted or not).
// Escape cancels, Enter accepts.
bool drawFilePicker(FilePicker& picker);

// Whether a file name matches a ';'-separated pattern list ("*.mp3;*.wav", "*.*", "database.xml"),
// ASCII letters compared without regard to case.
bool matchesPatterns(const std::wstring& name, const std::wstring& patterns);

}  // namespace zol::ui
