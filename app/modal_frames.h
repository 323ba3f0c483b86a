// The frame loop of the program's own dialogs (ui/windows/dialogs.h): while a picker or a question is
// open it runs frames of a second Dear ImGui context on the main window, over the frame last
// shown, so the window keeps drawing and answering even when the dialog was opened in the middle
// of the main frame. The audio and the recorder run on their own threads meanwhile. UI thread only.
#pragma once

namespace zol {

namespace platform {
struct MainWindow;
}

// Makes the loop the dialogs' modal frame runner (after the main context's back-ends started).
void installModalFrames(platform::MainWindow* window);
// Removes it and releases its context (before the main context's back-ends shut down).
void shutdownModalFrames();

} // namespace zol
