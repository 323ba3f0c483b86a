// The program's entry sequence: crash hooks, options, the App, the window with OpenGL and Dear
// ImGui, App::init, the main loop and the shutdown order. Runs on the UI (main) thread.
#pragma once

namespace zol {

// Returns the process exit code (0..255).
int runProgram(int argc, char** argv);

} // namespace zol
