#include "app/modal_frames.h"

#include "platform/gl_texture.h"
#include "platform/gl_window.h"
#include "platform/quit_signals.h"
#include "ui/windows/dialogs.h"

#include <SDL.h>
#include <chrono>
#include <cstdint>
#include <functional>
#include <imgui.h>
#include <imgui_internal.h>
#include <thread>

namespace zol {

namespace {

constexpr float kClearColor[4] = {13.0f / 255.0f, 15.0f / 255.0f, 19.0f / 255.0f, 1.0f};
constexpr auto kHiddenStep = std::chrono::milliseconds(10);

platform::MainWindow* modalWindow = nullptr;
ImGuiContext* modalContext = nullptr;
bool running = false;

// The dialogs' context: it shares the main context's font atlas, so its faces are the same.
bool enterModalContext(ImGuiContext* mainContext) {
    ImGuiIO& mainIo = ImGui::GetIO();
    const ImGuiStyle style = ImGui::GetStyle();
    ImFont* font = mainIo.FontDefault;
    const ImGuiConfigFlags flags = mainIo.ConfigFlags;
    if (modalContext == nullptr) {
        modalContext = ImGui::CreateContext(mainIo.Fonts);
        ImGui::SetCurrentContext(modalContext);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.ConfigErrorRecoveryEnableDebugLog = false;
        io.ConfigErrorRecoveryEnableTooltip = false;
        if (!platform::initImGuiBackends(modalWindow)) {
            ImGui::DestroyContext(modalContext);
            modalContext = nullptr;
            ImGui::SetCurrentContext(mainContext);
            return false;
        }
    }
    ImGui::SetCurrentContext(modalContext);
    // What happened since the last dialog went to the main context: the keys and buttons this
    // one last saw held (the Escape that closed it) are let go.
    ImGui::GetIO().ClearInputKeys();
    ImGui::GetIO().ClearInputMouse();
    ImGui::GetStyle() = style;
    ImGui::GetIO().FontDefault = font;
    ImGui::GetIO().ConfigFlags = flags;
    return true;
}

// A close of the window while a dialog is open ends the dialog (as a cancel) and stays a close
// request for the main loop.
void repostClose() {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
}

bool runModalFrames(const std::function<bool()>& frame) {
    ImGuiContext* mainContext = ImGui::GetCurrentContext();
    if (running || modalWindow == nullptr || mainContext == nullptr) return false;
    if (!enterModalContext(mainContext)) return false;
    running = true;
    const uint64_t shown = platform::captureShownFrame(modalWindow);
    for (bool more = true; more;) {
        platform::WindowEvents events;
        platform::drainEvents(modalWindow, events);
        if (events.closeRequested) repostClose();
        if (events.closeRequested || platform::quitSignalReceived()) break;
        if (platform::windowOccluded(modalWindow)) {
            std::this_thread::sleep_for(kHiddenStep);
            continue;
        }
        platform::beginImGuiFrame(modalWindow);
        ImGui::NewFrame();
        if (shown != 0)
            ImGui::GetBackgroundDrawList()->AddImage(ImTextureRef(static_cast<ImTextureID>(shown)), ImVec2(0, 0),
                                                     ImGui::GetIO().DisplaySize, ImVec2(0, 1), ImVec2(1, 0));
        more = frame();
        ImGui::Render();
        platform::renderImGuiFrame(modalWindow, kClearColor[0], kClearColor[1], kClearColor[2], kClearColor[3]);
        platform::presentFrame(modalWindow);
    }
    platform::deleteTexture(shown);
    // A dialog left by a close or a signal leaves no popup behind for the next one.
    ImGui::GetCurrentContext()->OpenPopupStack.clear();
    ImGui::SetCurrentContext(mainContext);
    // The main context saw the press that opened the dialog but not what followed: it forgets
    // the keys and buttons it holds.
    ImGui::GetIO().AddFocusEvent(false);
    ImGui::GetIO().AddFocusEvent(true);
    running = false;
    return true;
}

} // namespace

void installModalFrames(platform::MainWindow* window) {
    modalWindow = window;
    ui::setModalFrameRunner(&runModalFrames);
}

void shutdownModalFrames() {
    ui::setModalFrameRunner(nullptr);
    if (modalContext != nullptr) {
        ImGuiContext* mainContext = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(modalContext);
        platform::shutdownImGuiBackends(modalWindow);
        ImGui::DestroyContext(modalContext);
        modalContext = nullptr;
        ImGui::SetCurrentContext(mainContext);
    }
    modalWindow = nullptr;
}

} // namespace zol
