// Lifecycle of the App: init, the per-frame update, the hidden-window step and shutdown, each
// written as its list of steps, one call per step.
#include "app/app.h"

#include "app/audio_retry.h"
#include "app/data_dir.h"

#include "platform/known_folders.h"

#include "app/session.h"
#include "midi/controller_window.h"
#include "midi/midi_dispatch_state.h"
#include "rack/rack_panel.h"
#include "selftest/midi_file_guard.h"
#include "ui/browser/browser_folders.h"
#include "ui/browser/folder_tree.h"
#include "ui/browser/organize_panel.h"
#include "ui/browser/track_table_view.h"
#include "ui/covers/cover_fetcher.h"
#include "ui/decks/deck_panel_view.h"
#include "ui/instruments/instrument_rules.h"
#include "vdj/vdj_lookup.h"

#include <cstdio>
#include <ctime>
#include <future>
#include <imgui.h>
#include <mutex>

namespace zol {

namespace {

constexpr double kLibrarySaveInterval = 15.0; // seconds between timed saves of library and settings
constexpr double kOnceASecond = 1.0;
constexpr double kHistorySeconds = 30.0; // play time after which a load enters the day's history
constexpr const char* kSyncedText = "Listas, estilos y Hot Cues sincronizados en vivo desde BrumoKey Studio ⚡";

} // namespace

// Steps of init(), then the history step of update().
static void handSettingsToEngine(App& app);
static void rescanLibraryFolders(App& app);
static void showLibraryLoadWarning(App& app);
static void renameOldSidelist(App& app);
// Play time and the day's history list of one deck.
static void logHistory(App& app, int deck, float dt);

App::App()
    : rackPanelView(std::make_unique<RackPanelView>()),
      audioRetry(std::make_unique<AudioRetry>()),
      folderTreeView(std::make_unique<FolderTreeView>()),
      trackTableView(std::make_unique<TrackTableView>()),
      relocation(std::make_unique<LibraryRelocation>()),
      midiDispatchState(std::make_unique<MidiDispatchState>()),
      controllerWindowView(std::make_unique<ControllerWindowView>()),
      deckPanelView(std::make_unique<DeckPanelView>()),
      instrumentPanelsView(std::make_unique<InstrumentPanelsView>()),
      organizeForm(std::make_unique<OrganizeForm>()) {}

App::~App() {
    audioOut.close();
    // The controllers' shutdown scripts still write decks and mixer, which go before the host.
    controllers.reset();
}

bool App::init(platform::MainWindow* window, bool nullAudio) {
    // 1. Remember the window.
    hwnd = window;
    // 2. Read the settings again (the entry function read them before the window existed).
    settings.load();
    // 3. The library: tag-key flag, database, check of the keys in tags.
    library.useTagKeys.store(settings.useTagKeys);
    library.load();
    library.checkTagKeys(false);
    // 4. The MIDI mappings, then the devices (a self test that died with the DDJ-WeGO preset in
    // place leaves the user's file beside it: it comes back first).
    restoreMidiFileAfterTest();
    midi.load();
    midi.openDevices();
    // 5. The controller host, with every recognised controller announced.
    controllers = std::make_unique<ControllerHost>(this);
    controllers->openControllers(true);
    // 6. The audio system.
    std::string audioError;
    // End-to-end runs without a sound card list the null back-end's device as an output that opens.
    const bool testDevice = platform::environmentValue("ZOL_TEST_NULL_OUTPUT").has_value();
    if (!audioOut.initContext(audioError, nullAudio && !testDevice, testDevice)) setStatus(audioError, true);
    // 7. Mixer and deck settings into the engine.
    handSettingsToEngine(*this);
    // 8. The audio configuration the audio set-up window edits starts as the stored one.
    appliedAudio = settings.audio;
    // 9. Open the output. The library's warning comes after the audio status, which would
    // otherwise replace it before the first frame.
    openAudio();
    recoverInterruptedRecordings();
    showLibraryLoadWarning(*this);
    // 10. Rescan the library's folders.
    rescanLibraryFolders(*this);
    // 11. The old name of the side list.
    renameOldSidelist(*this);
    // 12. The loader's VirtualDJ grid hook, with an empty cache read at the first look-up.
    trackLoader.gridLookup = lookupVdjGrid(std::make_shared<VdjLookup>());
    // 13. The scheduler's events, then the decks and the mixer of the last run, then the
    // browser's place.
    loadScheduler();
    loadRackPresets();
    restoreSession();
    restoreBrowserState();
    checkUserDirsFile();
    if (const auto problems = dataFileProblems(); !problems.empty()) setStatus(problems.back(), true);
    // 15. The table's selection storage maps row indices to ids through this App.
    tableSelection.UserData = this;
    tableSelection.AdapterIndexToStorageId = &App::rowStorageId;
    // 16. The search for VirtualDJ, until its import has been offered once.
    if (!settings.vdjOffered) vdjDetection = std::async(std::launch::async, &App::detectVdjTask);
    return true;
}

static void handSettingsToEngine(App& app) {
    app.engine.crossfaderCurve.exchange(app.settings.xfCurve);
    app.engine.masterVolume.exchange(app.settings.masterVol);
    app.engine.headphoneVolume.exchange(app.settings.hpVol);
    app.engine.headphoneMix.exchange(app.settings.hpMix);
    for (auto& deck : app.engine.controls) {
        deck.colorFxKind.exchange(app.settings.colorFx);
        deck.quantize.exchange(app.settings.quantize);
        deck.barSync.exchange(app.settings.syncBar);
    }
}

static void rescanLibraryFolders(App& app) {
    bool haveRoots = false;
    {
        std::lock_guard<std::recursive_mutex> lock(app.library.mutex);
        haveRoots = !app.library.roots.empty();
    }
    if (haveRoots) app.library.rescanFolders();
}

static void showLibraryLoadWarning(App& app) {
    std::string warning;
    {
        std::lock_guard<std::recursive_mutex> lock(app.library.mutex);
        warning.swap(app.library.loadWarning);
    }
    if (warning.empty()) return;
    // Said on standard error as well, as the data files' problems are.
    std::fprintf(stderr, "%s\n", warning.c_str());
    app.setStatus(warning, true);
}

static void renameOldSidelist(App& app) {
    std::lock_guard<std::recursive_mutex> lock(app.library.mutex);
    for (const Playlist& p : app.library.playlists)
        if (p.name == "Sidelist") return;
    for (Playlist& p : app.library.playlists) {
        if (p.name == "Preparación") {
            p.name = "Sidelist";
            app.library.markListsChanged();
            return;
        }
    }
}

void App::update() {
    // 1. The App clock.
    const auto tick = std::chrono::steady_clock::now() + clockShiftForTest;
    if (!clockStarted) {
        clockStarted = true;
        clockStart = tick;
        previousNow = 0.0;
    }
    now = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(tick - clockStart).count()) / 1e9;
    // Frame time, kept within 0..1 s.
    float dt = static_cast<float>(now - previousNow);
    if (dt < 0.0f) dt = 0.0f;
    if (dt > 1.0f) dt = 1.0f;
    previousNow = now;
    frameStep = dt;

    // 2. Finished deck loads and released tracks, devices, MIDI, then the SYNC roles.
    finishTrackLoads();
    releaseDeckTracks();
    checkAudioDevice();
    // The MIDI dispatch, then the rack (pad loads, movement, XY release, learn, autosave). The
    // self test's jog-rim messages of this frame go in first, as a device's would.
    runJogRimInjector();
    pollMidi();
    updateRack();
    updateSyncRoles();
    collectReanalysis();
    // Automix, then the tracklist of a running recording.
    updateAutomix();
    // Covers: finished online searches, then the background walk.
    collectCoverResults();
    updateCoverBatch();
    logTracklistLine();

    // 4. Per deck: the day's history once a load has played 30 s in all (never for the self
    // test's playing).
    if (!autotest.running)
        for (size_t d = 0; d < decks.size(); ++d) logHistory(*this, static_cast<int>(d), dt);

    // 5. Analysis of new library tracks, once no scan runs.
    if (analysisPending && !library.scanning.load()) {
        analysisPending = false;
        library.queueAnalysis(settings.minBpm, settings.maxBpm);
    }

    // 6. The scheduler, then the stem songs, player and exports.
    updateScheduler();
    pollStems();

    // 7. The session file, every 5 s, marked unclean until shutdown (not under the self test).
    if (!autotest.running && now - lastSessionSave > kSessionSaveInterval) {
        lastSessionSave = now;
        saveSession(false);
    }

    // 8. Once-a-second step.
    if (now - lastSecondStep > kOnceASecond) {
        lastSecondStep = now;
        refreshDeckKey(0);
        pullDeckCues(0, false);
        refreshDeckKey(1);
        pullDeckCues(1, false);
        const bool wasDeferred = library.loadDeferred.load();
        if (library.pollSyncFile()) {
            trackListDirty = true;
            // A load that only caught up after a busy database reports nothing synced.
            if (!wasDeferred) setStatus(kSyncedText, false);
        }
        // Warnings of loads and of saves (some run on a thread of their own).
        showLibraryLoadWarning(*this);
    }

    // 9. The VirtualDJ detection and import.
    pollVdjImport();

    // 10. The lab's A→B rehearsal.
    runLabRehearsal();

    // 11. The report of a relocation whose scan has ended, and a list import's progress.
    finishRelocation();
    pollM3uImport();

    // 11. Timed saves (the settings hold still while the self test runs: Settings::save).
    if (now - lastLibrarySave > kLibrarySaveInterval) {
        lastLibrarySave = now;
        library.saveInBackground();
        settings.save();
    }

    // 12. The self test's step, last.
    updateAutotest();
}

static void logHistory(App& app, int deck, float dt) {
    DeckState& d = app.decks[static_cast<size_t>(deck)];
    if (d.track && app.engine.status[static_cast<size_t>(deck)].playing.load()) d.playedSeconds += dt;
    if (d.playedSeconds < kHistorySeconds || d.historyAdded) return;
    d.historyAdded = true;
    const std::time_t t = std::time(nullptr);
    std::tm local {};
    localtime_r(&t, &local);
    char name[48];
    std::strftime(name, sizeof name, "Historial %d-%m-%Y", &local);
    const int list = app.playlistIndex(name);
    app.library.addToPlaylist(list, {d.path});
    app.library.markPlayed(d.path);
}

void App::updateHidden() {
    if (ImGui::GetCurrentContext() == nullptr) return;
    // A hidden window never sees the button release: let go of the platters held with the mouse.
    for (size_t d = 0; d < decks.size(); ++d) {
        if (!decks[d].jogHeld && !decks[d].held) continue;
        engine.controls[d].jogTouched.exchange(false);
        engine.controls[d].scratchRate.exchange(0.0f);
        decks[d].jogHeld = false;
        decks[d].held = false;
    }
    // Nor the CUE preview and the bend buttons, the rolls, reverse and effect holds of the tabs,
    // nor the pads held with the mouse.
    releaseHeldDeckButtons();
    releaseHeldDeckTabs();
    releaseHeldPads();
    update();
}

void App::shutdown() {
    // 1. A running recording ends first, so its tracklist is written too.
    if (recorder.running()) stopRecording();
    // 2. The decks' cue points into the library.
    pullDeckCues(0, true);
    pullDeckCues(1, true);
    // 3. The session, marked clean (the self test leaves the user's session file alone).
    if (!autotest.running && !mappingTestRunning) saveSession(true);
    // 4. The browser's place into the settings.
    saveBrowserState();
    // 5. The live mixer values back into the settings; a final fade still running gives the
    // master back the level the user had set, not the faded one.
    settleMasterFade();
    settings.masterVol = engine.masterVolume.load();
    settings.hpVol = engine.headphoneVolume.load();
    settings.hpMix = engine.headphoneMix.load();
    settings.xfCurve = engine.crossfaderCurve.load();
    settings.colorFx = engine.controls[0].colorFxKind.load();
    // 6. Settings (not after the mapping self test, which drove the live App).
    if (!mappingTestRunning) settings.save();
    // 7. Library; a timed save still writing in the background finishes first.
    library.waitForBackgroundSave();
    if (!mappingTestRunning) library.save();
    else library.dirty = false;  // what the mapping test did to the library is dropped, not saved on exit
    // 8. The rack file, with the instruments (not while either self test runs).
    if (!autotestRunning() && !mappingTestRunning) saveRackPresets();
    // 9. The controllers stop and the host goes before the MIDI mappings are saved.
    if (controllers) controllers->closeAll();
    controllers.reset();
    // 10. The MIDI mappings (always, also under the self test).
    midi.save();
    // 11. The online cover search's memory.
    coverFetcher().saveSearchCache();
    // 12. Audio devices.
    audioOut.close();
}

} // namespace zol
