#include "app/entry.h"
#include "audio/engine_bus_parts.h"

#include "platform/utf8.h"
#include "app/app.h"
#include "app/audio_retry.h"
#include "app/crash_report.h"
#include "app/data_dir.h"
#include "app/fonts.h"
#include "app/modal_frames.h"
#include "app/options.h"
#include "app/shell_globals.h"
#include "app/technology_texts.h"
#include "app/text.h"
#include "app/paths.h"
#include "app/textures.h"
#include "audio/deck/key_lock_lookahead.h"
#include "controllers/mapping_self_test.h"
#include "controllers/script_controller.h"
#include "decks/one_shots.h"
#include "platform/background_writer.h"
#include "platform/file_io.h"
#include "platform/gl_window.h"
#include "platform/known_folders.h"
#include "platform/quit_signals.h"
#include "ui/covers/cover_cache.h"
#include "ui/covers/cover_fetcher.h"
#include "ui/windows/dialogs.h"
#include "ui/widgets/logo_icon.h"
#include "ui/widgets/theme.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <imgui.h>
#include <memory>
#include <thread>
#include <string>
#include <utility>
#include <vector>

namespace zol {

platform::MainWindow* mainWindow = nullptr;
App* theApp = nullptr;
float dpiScale = 1.0f;

namespace {

constexpr const char* kWindowTitle = "DJ Brumo Quintes";
// The window class desktops group the program's windows by and find its launcher with.
constexpr const char* kWindowClass = "TaveloDJ";
constexpr int kIconSize = 64;
// The key lock's look-ahead tables, one line per sample rate (a cache: a damaged file is
// measured again and rewritten).
constexpr const wchar_t* kKeyLockCacheFile = L"estirador.txt";
constexpr int kMinWindowWidth = 1024;
constexpr int kMinWindowHeight = 640;
constexpr float kClearColor[4] = {13.0f / 255.0f, 15.0f / 255.0f, 19.0f / 255.0f, 1.0f};
constexpr auto kHiddenStep = std::chrono::milliseconds(10);

std::vector<std::wstring> argumentsAfterProgram(int argc, char** argv) {
    std::vector<std::wstring> args;
    // A name that is not UTF-8 keeps its bytes: it must open the file it names.
    for (int i = 1; i < argc; ++i) args.push_back(platform::pathFromNative(argv[i]));
    return args;
}

// Start-up actions of the options that the shell itself carries out.
void applyStartOptions(App& app, const CommandLineOptions& o) {
    // 3. --load: both decks, without the question asked before loading onto a playing deck.
    if (!o.loadPathA.empty()) {
        app.loadTrack(0, o.loadPathA, true);
        app.loadTrack(1, o.loadPathB, true);
    }
    // 4. View options.
    if (o.noWaves) app.settings.showWaves = false;
    if (o.collapse) app.settings.decksCollapsed = true;
    if (o.stemPage) app.mainView = 1;
    if (o.libraryPage) app.mainView = 2;
    if (o.openControllerWindow) app.showControllerWindow = true;
    // 5. Browser options.
    if (!o.favouriteFolder.empty()) app.addFavoriteFolder(o.favouriteFolder);
    if (!o.listFile.empty()) app.appendPlaylistToSidelist(o.listFile);
    if (!o.browseTarget.empty()) app.browseFolder(o.browseTarget);
    if (!o.selectPath.empty()) app.selectedPath = o.selectPath;
}

// Frame times of the run, written at exit to the file ZOL_FRAME_LOG names: the wall-clock time of
// the first presented frame (a start-up benchmark subtracts its own exec time), the frame count,
// the main thread's and the whole process's CPU time to it, the longest interval between two
// presented frames after the first, the opening attempts of the
// simulated output's retry, the output in use, the loop station's state, the status line's
// last message with the frames presented since it came, and the script controllers' last log
// lines.
class FrameLog {
public:
    explicit FrameLog(std::string path) : path_(std::move(path)) { intervalsMs_.reserve(1 << 16); }

    void framePresented(const App& app) {
        const auto t = std::chrono::steady_clock::now();
        // The frames since the status line last changed, and the longest interval among them.
        if (app.status.text != statusText_ || app.status.time != statusTime_) {
            statusText_ = app.status.text;
            statusTime_ = app.status.time;
            framesAfterStatus_ = 0;
            overAfterStatus_ = 0;
            longestAfterStatusMs_ = 0.0;
        } else if (frames_ > 0) {
            const double ms = std::chrono::duration<double, std::milli>(t - last_).count();
            ++framesAfterStatus_;
            if (ms > 50.0) ++overAfterStatus_;
            longestAfterStatusMs_ = std::max(longestAfterStatusMs_, ms);
        }
        if (frames_ == 0) {
            firstFrameWall_ = std::chrono::system_clock::now();
            // CPU time to the first frame: what start-up costs whatever else the machine runs.
            firstFrameThreadCpu_ = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            firstFrameProcessCpu_ = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        }
        else intervalsMs_.push_back(std::chrono::duration<double, std::milli>(t - last_).count());
        last_ = t;
        ++frames_;
    }

    void write(const App& app) const {
        std::FILE* f = std::fopen(path_.c_str(), "w");
        if (!f) return;
        const double first =
            std::chrono::duration<double>(firstFrameWall_.time_since_epoch()).count();
        double longest = 0.0;
        int over50 = 0;
        for (double ms : intervalsMs_) {
            longest = std::max(longest, ms);
            if (ms > 50.0) ++over50;
        }
        std::fprintf(f, "first_frame_unix %.6f\n", first);
        std::fprintf(f, "first_frame_thread_cpu %.6f\n", firstFrameThreadCpu_);
        std::fprintf(f, "first_frame_process_cpu %.6f\n", firstFrameProcessCpu_);
        std::fprintf(f, "frames %lld\n", static_cast<long long>(frames_));
        std::fprintf(f, "longest_frame_ms %.3f\n", longest);
        std::fprintf(f, "frames_over_50ms %d\n", over50);
        std::fprintf(f, "audio_simulated %d\n", app.audioOut.simulated ? 1 : 0);
        std::fprintf(f, "audio_attempts");
        for (double t : app.audioRetry->attemptTimes) std::fprintf(f, " %.3f", t);
        std::fprintf(f, "\n");
        std::fprintf(f, "longest_audio_try_ms %.3f\n", app.audioRetry->longestAttemptMs);
        std::fprintf(f, "engine_rate_changes %d\n", app.audioOut.engineRateChanges);
        // The output in use at exit: what the status bar shows of it.
        std::fprintf(f, "audio_device %s\n", app.audioOut.deviceName.c_str());
        std::fprintf(f, "audio_headphone_device %s\n", app.audioOut.headphoneDeviceName.c_str());
        std::fprintf(f, "audio_output_mode %d\n", app.audioOut.outputMode);
        std::fprintf(f, "audio_rate %u\n", app.audioOut.sampleRate);
        std::fprintf(f, "audio_period_frames %u\n", app.audioOut.periodFrames);
        std::fprintf(f, "engine_periods %llu\n", static_cast<unsigned long long>(app.engine.periodsRendered.load()));
        std::fprintf(f, "engine_late_periods %llu\n", static_cast<unsigned long long>(app.engine.latePeriods.load()));
        std::fprintf(f, "audio_output_gaps %llu\n", static_cast<unsigned long long>(app.audioOut.outputGaps()));
        const RackParams& rack = rackParams(app.audioEngine());
        std::fprintf(f, "looper_state %d\n", rack.looperState.load());
        std::fprintf(f, "loop_bars %d\n", rack.loopRecordedBars.load());
        std::fprintf(f, "loop_seconds %.3f\n", double(rack.loopSeconds.load()));
        // The status line's last message: what it said, whether as a warning, and how long ago
        // (seconds of the App clock at exit), so a run can tell what the bar showed at the end.
        std::fprintf(f, "status_warning %d\n", app.status.warning ? 1 : 0);
        std::fprintf(f, "status_age %.3f\n", app.status.text.empty() ? -1.0 : app.now - app.status.time);
        std::fprintf(f, "status_text %s\n", app.status.text.c_str());
        std::fprintf(f, "frames_after_status %lld\n", static_cast<long long>(framesAfterStatus_));
        std::fprintf(f, "longest_frame_after_status_ms %.3f\n", longestAfterStatusMs_);
        std::fprintf(f, "frames_over_50ms_after_status %d\n", overAfterStatus_);
        for (const std::string& line : controllerLog_) std::fprintf(f, "controller_log %s\n", line.c_str());
        std::fclose(f);
    }

    // The last lines of each script controller's log, as its card in the controller window
    // shows them, taken before the shutdown closes the controllers.
    void takeControllerLog(const App& app) {
        controllerLog_.clear();
        if (!app.controllers) return;
        for (const auto& c : app.controllers->controllers) {
            const size_t n = c->logLines.size();
            for (size_t i = n > kControllerLogLines ? n - kControllerLogLines : 0; i < n; ++i)
                controllerLog_.push_back(c->portName + ": " + c->logLines[i]);
        }
    }

private:
    static constexpr size_t kControllerLogLines = 4;
    std::string path_;
    int64_t frames_ = 0;
    std::string statusText_;
    double statusTime_ = 0.0;
    int64_t framesAfterStatus_ = 0;
    int overAfterStatus_ = 0;
    double longestAfterStatusMs_ = 0.0;
    std::vector<std::string> controllerLog_;
    static double cpuSeconds(clockid_t clock) {
        timespec ts{};
        return clock_gettime(clock, &ts) == 0 ? double(ts.tv_sec) + double(ts.tv_nsec) / 1e9 : 0.0;
    }

    std::chrono::system_clock::time_point firstFrameWall_{};
    double firstFrameThreadCpu_ = 0.0, firstFrameProcessCpu_ = 0.0;
    std::chrono::steady_clock::time_point last_{};
    std::vector<double> intervalsMs_;
};

double secondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A start that ends before the main loop: the threads begun beside the start-up end here, so
// none of them still runs while the program's statics are destroyed.
int endFailedStart(std::unique_ptr<App>& app, int exitCode) {
    app.reset();
    keylock_lookahead::stopBackground();
    finishBuiltInOneShots();
    platform::flushBackgroundWrites();
    return exitCode;
}

} // namespace

int runProgram(int argc, char** argv) {
    // 1-2. Crash report path and hooks, before anything else exists.
    installCrashReporting();
    platform::installQuitSignalHandlers();
    // A data folder that cannot be written loses every change: say so at once, here and (after
    // App::init) on the status line.
    const std::string dataDirProblem = unwritableDataDirMessage();
    if (!dataDirProblem.empty()) std::fprintf(stderr, "%s\n", dataDirProblem.c_str());
    // 4. Options (only noted here).
    const CommandLineOptions options = parseOptions(argumentsAfterProgram(argc, argv));
    // 5. Monitor scale (the display connection opens here, with the program's window class).
    platform::setWindowClass(kWindowClass);
    dpiScale = platform::primaryDisplayScale();
    // The engine the App builds prepares its key locks: their look-ahead tables come from the
    // data folder's cache or are measured beside the start-up instead of before the first frame.
    if (dataDirProblem.empty())
        keylock_lookahead::measureInBackground(joinPath(dataDir(), kKeyLockCacheFile));
    else
        keylock_lookahead::measureInBackground(std::wstring());
    // The built-in pad sounds the rack file or the default pads put on the pads at App::init.
    startBuiltInOneShots();
    // 6. The App.
    auto app = std::make_unique<App>();
    // 7. Settings, then the --theme option.
    app->settings.load();
    if (options.theme >= 0) app->settings.theme = options.theme;

    // Runs driven by automation options have nobody to answer a message box.
    const bool unattended = !options.screenshotPath.empty() || !options.dumpPath.empty() || options.autotestGiven ||
                            options.presetTestGiven;

    // 8-13. The window with its OpenGL context.
    std::string error;
    const bool maximized = app->settings.maximized && !options.autotestGiven;
    mainWindow = platform::createMainWindow(kWindowTitle, static_cast<int>(app->settings.winW * dpiScale),
                                            static_cast<int>(app->settings.winH * dpiScale), kMinWindowWidth,
                                            kMinWindowHeight, maximized, error);
    if (!mainWindow) {
        platform::showErrorBox(kWindowTitle, kTextGraphicsStartFailed, !unattended);
        return endFailedStart(app, 1);
    }

    // 14. Dear ImGui.
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.IniFilename = nullptr;
    io.ConfigErrorRecoveryEnableDebugLog = false;
    io.ConfigErrorRecoveryEnableTooltip = false;

    // 15. Style and fonts.
    float scale = dpiScale * static_cast<float>(app->settings.uiScale) / 100.0f;
    applyStyleMetrics(scale, app->settings.theme);
    loadFonts(*app);
    // The window's icon: the logo's record badge in the theme's colours.
    {
        const std::vector<uint8_t> icon = ui::logoIconPixels(kIconSize);
        platform::setWindowIcon(mainWindow, icon.data(), kIconSize);
    }

    // 16. Back-ends.
    if (!platform::initImGuiBackends(mainWindow)) {
        platform::showErrorBox(kWindowTitle, kTextGraphicsStartFailed, !unattended);
        ImGui::DestroyContext();
        platform::destroyMainWindow(mainWindow);
        mainWindow = nullptr;
        return endFailedStart(app, 1);
    }

    // The program's own pickers and questions run their frames on this window.
    installModalFrames(mainWindow);

    // 17. Cover textures are made and released through the window's OpenGL context.
    ui::CoverCache::setTextureCallbacks({&createTextureRgba, &releaseTexture});

    // 18. The interface layout of the last run, from the settings.
    if (!app->settings.imguiIni.empty())
        ImGui::LoadIniSettingsFromMemory(app->settings.imguiIni.c_str(), app->settings.imguiIni.size());

    // End-to-end runs stand in a listed sound card that refuses to open.
    if (const auto name = platform::environmentValue("ZOL_TEST_UNOPENABLE_OUTPUT"); name && !name->empty())
        app->audioOut.addUnopenableDeviceForTest(*name);

    // 19. App::init.
    theApp = app.get();
    app->init(mainWindow, options.nullAudio);

    if (!dataDirProblem.empty()) app->setStatus(dataDirProblem, true);
    ui::setDialogProblemReporter([&app](const std::string& text) { app->setStatus(text, true); });

    // The self test starts before the other start-up options (--load among them) act.
    if (options.autotestGiven)
        app->startAutotest(options.autotestTrackA, options.autotestTrackB, options.autotestReport);

    // --mandos-prueba: the mapping self test; a result of 0 or more skips the main loop.
    int32_t presetResult = -1;
    if (options.presetTestGiven && !options.presetTestReport.empty())
        presetResult = runMappingSelfTest(*app, options.presetTestReport);

    // 20. Start-up actions of the options.
    applyStartOptions(*app, options);

    // 21. Screenshot timing.
    AutomationState automation;
    automation.shotDelaySeconds = screenshotDelayFromEnvironment();
    automation.shotMinFrames = screenshotFramesFromEnvironment();
    const std::wstring shotAfterFile = screenshotAfterFileFromEnvironment();
    const std::string shotStatus = screenshotStatusFromEnvironment();
    automation.shotAwaits = !shotAfterFile.empty() || !shotStatus.empty();
    bool shotFileSeen = shotAfterFile.empty(), shotStatusSeen = shotStatus.empty();
    const auto t0 = std::chrono::steady_clock::now();

    // ZOL_FRAME_LOG: frame times and start-up figures for the benchmarks and end-to-end runs.
    std::unique_ptr<FrameLog> frameLog;
    if (const auto path = platform::environmentValue("ZOL_FRAME_LOG"); path && !path->empty())
        frameLog = std::make_unique<FrameLog>(*path);

    // Main loop.
    bool quit = false;
    while (presetResult < 0) {
        // 1. Events.
        platform::WindowEvents events;
        platform::drainEvents(mainWindow, events);
        if (!events.droppedFiles.empty()) app->addFiles(events.droppedFiles, events.dropX, events.dropY);
        // The window's display changed its scale (or the window moved to another one): step 5
        // restyles with it.
        if (events.displayScale > 0.0f) dpiScale = events.displayScale;
        // SIGTERM, SIGINT, SIGHUP: nobody can answer, the shutdown ends the recording cleanly.
        if (platform::quitSignalReceived()) quit = true;
        if (!quit && events.closeRequested && app->confirmQuitWhileRecording()) quit = true;
        if (quit) break;

        // 2. Hidden or minimised: keep the App's work going without drawing.
        if (platform::windowOccluded(mainWindow)) {
            std::this_thread::sleep_for(kHiddenStep);
            app->updateHidden();
            continue;
        }

        // 5. A changed interface scale restyles (fonts follow the style's font scale).
        const float wanted = static_cast<float>(app->settings.uiScale) * dpiScale / 100.0f;
        if (std::fabs(wanted - scale) > 0.001f) {
            applyStyleMetrics(wanted, ui::currentThemeIndex());
            scale = wanted;
        }

        // 6-7. The frame.
        platform::beginImGuiFrame(mainWindow);
        ui::CoverCache::instance().update();
        ImGui::NewFrame();
        app->drawMainWindow();

        // 8. Render.
        ImGui::Render();
        platform::renderImGuiFrame(mainWindow, kClearColor[0], kClearColor[1], kClearColor[2], kClearColor[3]);

        // 9-10. Frame counter and automation (before the frame is presented).
        ++automation.frame;
        AutomationInputs inputs;
        inputs.secondsSinceStart = secondsSince(t0);
        inputs.anyDeckLoading = app->trackLoader.loading[0].load() != 0 || app->trackLoader.loading[1].load() != 0;
        inputs.bothDecksHaveTracks = app->decks[0].track && app->decks[1].track;
        if (automation.shotAwaits && automation.shotAwaitedFrame < 0) {
            if (!shotFileSeen) shotFileSeen = platform::fileExists(shotAfterFile);
            if (!shotStatusSeen) shotStatusSeen = app->status.text.rfind(shotStatus, 0) == 0;
            inputs.shotAwaitedThere = shotFileSeen && shotStatusSeen;
        }
        const AutomationActions act = automationAfterFrame(options, automation, inputs);
        if (act.dumpState) app->dumpState(options.dumpPath);
        if (act.applyStartOptions) {
            app->applyStartOptions(options.startPositionA, options.startPositionB, options.play, options.sync);
            // --rack (with --rack-loop and --rack-xy): a preset, the modules shown, the macro.
            if (options.rackGiven)
                app->selectRackPreset(wideToUtf8(options.rackPreset), options.rackLeft, options.rackRight,
                                      options.rackMacro, options.rackLoopBars, options.rackXy);
            // --rack-instr: the demonstration drum and bass patterns start with the decks.
            if (options.rackInstruments) app->resetInstruments();
            // --fx-demo / --fx-demo-tab.
            if (options.fxDeckA >= 0)
                app->applyFxDemoOption(options.fxDeckA, options.fxDeckB, options.fxColorKind, options.fxColorAmount,
                                       options.fxDeckTab);
        }
        if (act.takeScreenshot) saveScreenshot(options.screenshotPath);
        if (act.quit) quit = true;
        // The self test wrote its report: this frame is the last (its picture first when asked).
        if (options.autotestGiven && app->autotest.finished) {
            if (!options.screenshotPath.empty()) saveScreenshot(options.screenshotPath);
            quit = true;
        }

        // 11. Present.
        platform::presentFrame(mainWindow);
        if (frameLog) frameLog->framePresented(*app);

        // 13.
        if (quit) break;
    }

    // Shutdown.
    // 1. Window size (only a size above 1023 x 639 logical pixels is kept) and maximised state.
    const platform::WindowPlacement place = platform::windowPlacement(mainWindow);
    if (place.valid) {
        const int w = static_cast<int>(static_cast<float>(place.width) / dpiScale);
        const int h = static_cast<int>(static_cast<float>(place.height) / dpiScale);
        if (w > 1023 && h > 639) {
            app->settings.winW = w;
            app->settings.winH = h;
        }
        app->settings.maximized = place.maximized;
    }
    // 2. Dear ImGui's layout text goes into the settings.
    size_t iniSize = 0;
    const char* ini = ImGui::SaveIniSettingsToMemory(&iniSize);
    app->settings.imguiIni = (ini && iniSize > 0) ? std::string(ini, iniSize) : std::string();
    // 3. The files the shutdown saved are on disk before anything else goes.
    if (frameLog) frameLog->takeControllerLog(*app);
    app->shutdown();
    // 4. Every cover texture goes while the OpenGL context exists; then both cover workers stop,
    // so none reads files while the program's statics are destroyed.
    ui::CoverCache::instance().clear();
    ui::CoverCache::instance().shutdown();
    ui::CoverFetcher::instance().shutdown();
    platform::flushBackgroundWrites();
    // A look-ahead measurement still running ends before the program's statics go.
    keylock_lookahead::waitUntilIdle();
    // 5. Exit code: the mapping self test's failures when it ran, else the self test's.
    const int exitCode =
        presetResult >= 0 || options.autotestGiven ? autotestExitCode(presetResult, app->autotest.failures) : 0;
    if (frameLog) frameLog->write(*app);
    // 6-8. Back-ends, context, window.
    ui::setDialogProblemReporter(nullptr);
    shutdownModalFrames();
    platform::shutdownImGuiBackends(mainWindow);
    ImGui::DestroyContext();
    platform::destroyMainWindow(mainWindow);
    mainWindow = nullptr;
    // 9. The App (its members stop and join their threads).
    theApp = nullptr;
    app.reset();
    // 10.
    return exitCode;
}

} // namespace zol
