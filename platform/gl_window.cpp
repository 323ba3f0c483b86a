#include "platform/gl_window.h"

#include "platform/frame_limiter.h"
#include "platform/utf8.h"
#include "platform/window_fit.h"

#include <SDL.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl2.h>
#include <thread>

#include <GL/gl.h>

namespace zol::platform {

struct MainWindow {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    const char* glslVersion = "#version 330 core";
    FrameLimiter limiter;
    int restoredWidth = 0, restoredHeight = 0; // last size seen while not maximised
    bool maximizedBeforeMinimize = false;      // the state a restore from minimised returns to
    // A window opened smaller than asked to fit the screen reports the size asked for while it
    // keeps the size it opened at: the fit is not the user's choice of size.
    int askedWidth = 0, askedHeight = 0, fittedWidth = 0, fittedHeight = 0;
    float displayScale = 1.0f;                 // of the display the window is on
};

namespace {

double secondsNow() {
    using namespace std::chrono;
    return duration_cast<duration<double>>(steady_clock::now().time_since_epoch()).count();
}

bool sdlVideoUp() {
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
    // SIGTERM and SIGINT are the shell's own (platform/quit_signals.h), not a window close.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    return SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_EVENTS) == 0;
}

void rememberRestoredSize(MainWindow* w) {
    const Uint32 flags = SDL_GetWindowFlags(w->window);
    if (flags & SDL_WINDOW_MINIMIZED) return;
    // What a restore from minimised returns to is the state seen last before it.
    w->maximizedBeforeMinimize = (flags & SDL_WINDOW_MAXIMIZED) != 0;
    if (flags & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_FULLSCREEN)) return;
    SDL_GetWindowSize(w->window, &w->restoredWidth, &w->restoredHeight);
}

float scaleOfDisplay(int display) {
    const float s = ImGui_ImplSDL2_GetContentScaleForDisplay(display);
    // X servers without a physical screen report arbitrary densities; only plausible scales count.
    return s >= 0.5f && s <= 4.0f ? s : 1.0f;
}

// A new scale of the window's display: the window keeps its size in logical pixels, as the
// display's own rescaling would (a maximised window stays as the system placed it).
float noticeDisplayScale(MainWindow* w) {
    const int display = SDL_GetWindowDisplayIndex(w->window);
    if (display < 0) return 0.0f;
    const float scale = changedDisplayScale(w->displayScale, scaleOfDisplay(display));
    if (scale <= 0.0f) return 0.0f;
    const float ratio = scale / w->displayScale;
    w->displayScale = scale;
    if ((SDL_GetWindowFlags(w->window) & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_MINIMIZED | SDL_WINDOW_FULLSCREEN)) == 0) {
        int width = 0, height = 0, minW = 0, minH = 0;
        SDL_GetWindowSize(w->window, &width, &height);
        SDL_GetWindowMinimumSize(w->window, &minW, &minH);
        SDL_Rect area{};
        if (SDL_GetDisplayUsableBounds(display, &area) != 0) area = SDL_Rect{};
        const WindowFit fit = fitWindowToArea(int(float(width) * ratio), int(float(height) * ratio), area.w, area.h,
                                              minW, minH);
        SDL_SetWindowSize(w->window, fit.width, fit.height);
    }
    return scale;
}

} // namespace

void setWindowClass(const char* className) {
    // Read when the video subsystem starts; a class the environment already names is kept.
    if (SDL_WasInit(SDL_INIT_VIDEO) || className == nullptr || *className == '\0') return;
    setenv("SDL_VIDEO_X11_WMCLASS", className, 0);
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", className, 0);
}

float primaryDisplayScale() {
    if (!sdlVideoUp()) return 1.0f;
    return scaleOfDisplay(0);
}

MainWindow* createMainWindow(const char* title, int width, int height, int minWidth, int minHeight, bool maximized,
                             std::string& error) {
    if (!sdlVideoUp()) {
        error = SDL_GetError();
        return nullptr;
    }
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (maximized) flags |= SDL_WINDOW_MAXIMIZED;
    // A window larger than the screen's usable area would hide its own controls: it opens inside
    // that area, centred in it.
    int x = SDL_WINDOWPOS_UNDEFINED, y = SDL_WINDOWPOS_UNDEFINED;
    SDL_Rect area{};
    if (SDL_GetDisplayUsableBounds(0, &area) != 0) area = SDL_Rect{};
    const WindowFit fit = fitWindowToArea(width, height, area.w, area.h, minWidth, minHeight);
    const int askedWidth = width, askedHeight = height;
    if (fit.shrunk) {
        width = fit.width;
        height = fit.height;
        x = area.x + std::max(0, (area.w - width) / 2);
        y = area.y + std::max(0, (area.h - height) / 2);
    }
    SDL_Window* sdlWindow = SDL_CreateWindow(title, x, y, width, height, flags);
    if (!sdlWindow) {
        error = SDL_GetError();
        return nullptr;
    }
    auto* w = new MainWindow;
    w->window = sdlWindow;

    // OpenGL 3.3 core first, 3.0 second.
    struct Attempt {
        int major, minor, profile;
        const char* glsl;
    };
    const Attempt attempts[] = {{3, 3, SDL_GL_CONTEXT_PROFILE_CORE, "#version 330 core"}, {3, 0, 0, "#version 130"}};
    for (const Attempt& a : attempts) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, a.major);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, a.minor);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, a.profile);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
        w->context = SDL_GL_CreateContext(sdlWindow);
        if (w->context) {
            w->glslVersion = a.glsl;
            break;
        }
    }
    if (!w->context) {
        error = SDL_GetError();
        SDL_DestroyWindow(sdlWindow);
        delete w;
        return nullptr;
    }
    SDL_GL_MakeCurrent(sdlWindow, w->context);
    SDL_GL_SetSwapInterval(1);
    SDL_SetWindowMinimumSize(sdlWindow, minWidth, minHeight);
    w->restoredWidth = width;
    w->restoredHeight = height;
    w->maximizedBeforeMinimize = maximized;
    if (fit.shrunk) {
        w->askedWidth = askedWidth;
        w->askedHeight = askedHeight;
        w->fittedWidth = width;
        w->fittedHeight = height;
    }
    const int display = SDL_GetWindowDisplayIndex(sdlWindow);
    w->displayScale = scaleOfDisplay(display < 0 ? 0 : display);
    SDL_ShowWindow(sdlWindow);
    return w;
}

void setWindowIcon(MainWindow* w, const uint8_t* rgba, int size) {
    if (!w || !w->window || !rgba || size <= 0) return;
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(rgba), size, size, 32, size * 4,
                                                           SDL_PIXELFORMAT_RGBA32);
    if (!icon) return;
    SDL_SetWindowIcon(w->window, icon);
    SDL_FreeSurface(icon);
}

void destroyMainWindow(MainWindow* w) {
    if (!w) return;
    if (w->context) SDL_GL_DeleteContext(w->context);
    if (w->window) SDL_DestroyWindow(w->window);
    delete w;
    SDL_Quit();
}

bool initImGuiBackends(MainWindow* w) {
    if (!ImGui_ImplSDL2_InitForOpenGL(w->window, w->context)) return false;
    if (!ImGui_ImplOpenGL3_Init(w->glslVersion)) {
        ImGui_ImplSDL2_Shutdown();
        return false;
    }
    return true;
}

void shutdownImGuiBackends(MainWindow*) {
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
}

void drainEvents(MainWindow* w, WindowEvents& out) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        ImGui_ImplSDL2_ProcessEvent(&e);
        switch (e.type) {
        case SDL_QUIT: out.closeRequested = true; break;
        case SDL_WINDOWEVENT:
            if (e.window.windowID != SDL_GetWindowID(w->window)) break;
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) out.closeRequested = true;
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_RESTORED ||
                e.window.event == SDL_WINDOWEVENT_MAXIMIZED)
                rememberRestoredSize(w);
            // Moved to another display, or the display's settings changed: its scale may differ.
            if (e.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED || e.window.event == SDL_WINDOWEVENT_MOVED) {
                if (const float s = noticeDisplayScale(w); s > 0.0f) out.displayScale = s;
            }
            break;
        case SDL_DISPLAYEVENT:
            if (const float s = noticeDisplayScale(w); s > 0.0f) out.displayScale = s;
            break;
        case SDL_DROPFILE:
            if (e.drop.file) {
                int x = 0, y = 0;
                SDL_GetMouseState(&x, &y);
                out.dropX = static_cast<float>(x);
                out.dropY = static_cast<float>(y);
                out.droppedFiles.push_back(pathFromNative(e.drop.file));
                SDL_free(e.drop.file);
            }
            break;
        default: break;
        }
    }
}

bool windowOccluded(MainWindow* w) {
    const Uint32 flags = SDL_GetWindowFlags(w->window);
    return (flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) != 0;
}

void beginImGuiFrame(MainWindow* w) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    // On X11 the SDL back-end also feeds Dear ImGui SDL's global pointer position, which SDL
    // refreshes only on XInput2 raw motion; a pointer moved through XTEST (screen sharing and
    // remote desktop servers, input drivers) sends none, so each frame the pointer would be put
    // back where it last was and a click would land there. The position SDL keeps from the
    // window's own motion events is the true one while the pointer is over the window.
    int x = 0, y = 0;
    if (w != nullptr && SDL_GetMouseFocus() == w->window && SDL_GetMouseState(&x, &y) == 0)
        ImGui::GetIO().AddMousePosEvent(static_cast<float>(x), static_cast<float>(y));
}

void renderImGuiFrame(MainWindow* w, float r, float g, float b, float a) {
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(w->window, &dw, &dh);
    glViewport(0, 0, dw, dh);
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

void presentFrame(MainWindow* w) {
    SDL_GL_SwapWindow(w->window);
    const double delay = frameLimiterDelay(w->limiter, secondsNow());
    if (delay > 0.0) std::this_thread::sleep_for(std::chrono::duration<double>(delay));
}

uint64_t captureShownFrame(MainWindow* w) {
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(w->window, &dw, &dh);
    if (dw <= 0 || dh <= 0) return 0;
    GLuint tex = 0;
    glGenTextures(1, &tex);
    if (tex == 0) return 0;
    while (glGetError() != GL_NO_ERROR) {
    }
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Nothing has been drawn into the back buffer since the last swap: it holds the frame shown
    // (or the one before it).
    glReadBuffer(GL_BACK);
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 0, 0, dw, dh, 0);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &tex);
        return 0;
    }
    return tex;
}

void drawableSize(MainWindow* w, int& width, int& height) { SDL_GL_GetDrawableSize(w->window, &width, &height); }

WindowPlacement windowPlacement(MainWindow* w) {
    WindowPlacement p;
    if (!w || !w->window) return p;
    rememberRestoredSize(w);
    p.valid = w->restoredWidth > 0 && w->restoredHeight > 0;
    p.width = w->restoredWidth;
    p.height = w->restoredHeight;
    if (w->fittedWidth > 0 && p.width == w->fittedWidth && p.height == w->fittedHeight) {
        p.width = w->askedWidth;
        p.height = w->askedHeight;
    }
    const Uint32 flags = SDL_GetWindowFlags(w->window);
    // Closed while minimised: the state a restore would have returned to.
    p.maximized = (flags & SDL_WINDOW_MINIMIZED) ? w->maximizedBeforeMinimize : (flags & SDL_WINDOW_MAXIMIZED) != 0;
    return p;
}

void showErrorBox(const char* title, const char* text, bool modal) {
    std::fprintf(stderr, "%s\n", text);
    if (modal) SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr);
}

} // namespace zol::platform
