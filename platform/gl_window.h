// The main window: an SDL2 window with an OpenGL 3.3 core context (3.0 as fallback), Dear ImGui's
// SDL2 and OpenGL3 back-ends, event draining, presenting with the frame limiter, and the message
// box for start-up failures. UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zol::platform {

struct MainWindow; // opaque: SDL window, GL context, limiter state

struct WindowEvents {
    bool closeRequested = false;            // window close button, or a quit request (SIGTERM ...)
    float displayScale = 0.0f;              // the window's display has a new scale; 0 when not
    std::vector<std::wstring> droppedFiles; // in drop order
    float dropX = 0.0f, dropY = 0.0f;       // mouse position at the drop, in window pixels
};

// Restored (not maximised) size of the window in pixels (the size asked for at creation while
// the window keeps the smaller size it opened at to fit the screen), and whether it is
// maximised: now, or, while minimised, whether it goes back to maximised when restored.
struct WindowPlacement {
    bool valid = false;
    int width = 0, height = 0;
    bool maximized = false;
};

// Monitor scale of the primary display (dots per inch / 96), 1 when unknown.
float primaryDisplayScale();

// The window class of the program's windows (WM_CLASS on X11, the application id on Wayland),
// unless the environment names one. Called before anything else here: the display connection
// reads it when it opens.
void setWindowClass(const char* classNameUtf8);

// Creates and shows the window with an OpenGL context made current. The size is kept where the
// display's usable area holds it, else shrunk to that area (never below the minimum). Null, with
// `error` set, when no window or no context could be made.
MainWindow* createMainWindow(const char* titleUtf8, int width, int height, int minWidth, int minHeight,
                             bool maximized, std::string& error);

// The window's icon from size x size pixels of 8-bit RGBA (row by row, no padding).
void setWindowIcon(MainWindow* window, const uint8_t* rgba, int size);
void destroyMainWindow(MainWindow* window);

// Starts Dear ImGui's SDL2 and OpenGL3 back-ends on the window (context must exist).
bool initImGuiBackends(MainWindow* window);
void shutdownImGuiBackends(MainWindow* window);

// Handles every pending event (Dear ImGui sees each one first) and reports what the shell acts on.
void drainEvents(MainWindow* window, WindowEvents& events);

// Minimised or hidden: nothing is drawn while this holds.
bool windowOccluded(MainWindow* window);

void beginImGuiFrame(MainWindow* window);
// Clears the whole drawable with the colour (0..1 channels) and renders Dear ImGui's draw data.
void renderImGuiFrame(MainWindow* window, float r, float g, float b, float a);
// Swaps buffers, then holds the loop to 60 Hz when the swap did not wait for the display.
void presentFrame(MainWindow* window);

// A texture holding the frame last presented (read from the back buffer before anything is drawn
// into it), 0 when it could not be
// read; release it with deleteTexture (platform/gl_texture.h). Drawn under a dialog's frames.
uint64_t captureShownFrame(MainWindow* window);

// Size of the drawable in pixels (what a screenshot captures).
void drawableSize(MainWindow* window, int& width, int& height);

WindowPlacement windowPlacement(MainWindow* window);

// The text always goes to the standard error stream; with `modal` also into an error box when a
// display is there (unattended runs leave the box out: nobody would close it).
void showErrorBox(const char* titleUtf8, const char* textUtf8, bool modal);

} // namespace zol::platform
