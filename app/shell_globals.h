// Process-wide state of the shell, set by the entry function. UI thread only.
#pragma once

namespace zol {

class App;
namespace platform {
struct MainWindow;
}

extern platform::MainWindow* mainWindow; // null until the window exists
extern App* theApp;                       // null until just before App::init
extern float dpiScale;                    // monitor scale, 1 before start-up sets it

} // namespace zol
