// The application object: the whole state of one run, owned by the entry function and changed
// only on the UI thread. Members are declared in the order they must be built (and destroyed in
// reverse): service objects that run threads come in a fixed order. Other subsystems add their
// App methods here and define them in their own folders.
#pragma once

#include "analysis/track_loader.h"
#include "app/scheduler.h"
#include "app/settings.h"
#include "app/status_line.h"
#include "audio/audio_engine.h"
#include "audio/audio_output.h"
#include "audio/fx/active_effects.h"
#include "audio/instruments/instrument_section.h"
#include "audio/recorder.h"
#include "decks/automix.h"
#include "decks/deck_loading.h"
#include "decks/deck_state.h"
#include "decks/sampler_pads.h"
#include "library/library.h"
#include "midi/midi_manager.h"
#include "midi/rack_soft_takeover.h"
#include "rack/motion_recorder.h"
#include "rack/rack_file.h"
#include "rack/xy_pad.h"
#include "stems/stem_separator.h"
#include "ui/browser/browser_node.h"
#include "ui/browser/track_list.h"

#include <array>
#include <atomic>
#include <chrono>
#include <ctime>
#include <deque>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <imgui.h>

namespace zol {

namespace platform {
struct MainWindow;
}
namespace ui {
struct DeckLayout;
}
struct TrackTableFrame;

class App {
public:
    App() = default;
    // Stops the audio devices first, so no callback runs while the members are destroyed.
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // ---- Lifecycle (app.cpp)
    // Start-up work after the window, OpenGL and Dear ImGui exist. Always true.
    bool init(platform::MainWindow* window, bool nullAudio);
    // Per-frame work that draws nothing; first thing of every drawn frame.
    void update();
    // Frame step while the window is hidden: releases held momentary controls, then update().
    void updateHidden();
    // Stops, saves and closes before the window goes away.
    void shutdown();

    // ---- Status line and small services (app_services.cpp)
    // Replaces the status message; an empty text is ignored.
    void setStatus(const std::string& text, bool warning);
    // Asked when the window is to close; true when it may.
    bool confirmQuitWhileRecording();
    // Copy of the path selected in the library browser (empty when none).
    std::wstring selectedTrackPath() const;
    // Index of the playlist with exactly this name, created (empty) when there is none.
    int playlistIndex(const std::string& name);

    // ---- Main window (app_main_window.cpp)
    // Draws the whole interface of one frame; runs update() first.
    void drawMainWindow();
    // One horizontal splitter handle across the content width (see ui/layout_splitter.h); saves
    // the settings when the drag ends.
    void layoutSplitter(const char* id, float centreY, float& stored, float currentPx, float minUnits,
                        float maxUnits, bool* collapse);
    // Top bar, view menu and the shared opening step of the audio set-up window (ui/top_bar.cpp).
    void drawTopBar(float height);
    void drawViewMenu();
    void beginAudioSetup();
    // Status bar in p0..p1 (ui/status_bar.cpp).
    void drawStatusBar(const ImVec2& p0, const ImVec2& p1);
    // Windows drawn by the main window (ui/audio_setup_draw.cpp, ui/preferences_window.cpp,
    // ui/about_box.cpp) and the side panel's statistics tab (ui/stats_tab.cpp).
    void drawAudioSetup();
    bool drawAudioChoiceCard(const char* id, const char* glyph, const char* line1, const char* line2,
                             bool selected, const ImVec2& size);
    static std::string audioDeviceLabel(const std::string& name, const std::string& defaultName);
    void drawPreferences();
    void drawAbout();
    void confirmLoadOnPlayingDeck();
    void drawStatsTab();

    // ---- Audio device handling (app_audio.cpp)
    void openAudio();
    void checkAudioDevice();
    // Starts the back-off of the simulated output's retry afresh (after every opening).
    void restartAudioRetry();

    // ---- Deck state and the command path (decks/deck_commands.cpp)
    // Pushes one command into the engine's ring; when the ring is full the command is dropped,
    // the status line says so and the result is false.
    bool sendAudioCommand(int deck, int code, double value, int arg);
    // Length of the deck's acknowledged track, play position and beat length, in seconds.
    double deckDuration(int deck) const;
    double deckPosition(int deck) const;
    double beatSeconds(int deck) const;
    // Cue and hot-cue changes of the audio thread into the deck's analysis and the library.
    void pullDeckCues(int deck, bool force);
    // The deck's tempo and first beat into its DeckControls.
    void publishDeckGrid(int deck);
    // Applies the audio thread's acknowledgements of loads and unloads (once per frame).
    void releaseDeckTracks();

    // ---- Loading tracks onto decks (decks/deck_loading.cpp)
    void loadTrack(unsigned deck, const std::wstring& path, bool force);
    void loadSelectedTrack(int deck, bool play);
    void addFiles(const std::vector<std::wstring>& paths, float dropX, float dropY);
    void finishTrackLoads();
    void ejectDeck(int deck);

    // ---- Transport, sync and master tempo (decks/transport.cpp)
    double tempoRatio(int a, int b) const;
    void togglePlay(int deck);
    void setSync(int deck, bool on);
    void setMaster(int deck);
    void realignPhase(int deck);
    void updateSyncRoles();
    void tapTempo(int deck);
    void applyStartOptions(double posA, double posB, bool play, bool sync);

    // ---- Key matching (decks/key_match.cpp)
    // The key a deck is heard in (tempo change without key lock, transposition); -1 without one.
    int32_t deckKey(int deck) const;
    void matchKey(int deck);

    // ---- Mix recording control (decks/mix_recording.cpp)
    // Starts the recorder on a new file in the recordings folder and opens a fresh tracklist.
    void startRecording();
    // Stops, writes the tracklist, lists the recording in the library and reports; nothing when idle.
    void stopRecording();
    // The setting recFolder, else the default recordings folder.
    std::wstring recordingsFolder() const;
    // Once per frame while recording: a line for each deck seen playing a new track.
    void logTracklistLine();
    void writeTracklistSoFar();
    // At start: a recording left under its ".tmp" name gets its header, name, library entry.
    void recoverInterruptedRecordings();

    // ---- Automix (decks/automix.cpp; the tab in ui/automix_tab.cpp)
    void setAutomix(bool on);
    void updateAutomix();
    void drawAutomixTab();

    // ---- Sampler pads (decks/sampler_pads.cpp)
    // Starts decoding `path` for pad 0..15 on a task of its own; collectPadLoads installs it.
    void loadPadFile(int pad, const std::wstring& path);
    static PadDecodeResult loadPadFileTask(std::wstring path);
    // Once per frame: installs finished loads, releases samples the audio thread has replaced.
    void collectPadLoads();
    // Puts a sound (null to empty) on a pad and sends it to the audio thread (code 31).
    void setPadSample(int pad, const TrackPtr& sample, const std::string& name, const std::wstring& path,
                      int32_t builtIn);
    // Press (1), release (0) or stop all pads (2); dropped silently when the ring is full.
    void sendPadEvent(int pad, int operation);
    // Built-in sounds on pads 1 to 8 where nothing else is and the user emptied nothing.
    void fillDefaultPads();

    // ---- Instrument state (decks/instrument_state.cpp)
    // The "instrumentos" object of "rack.json", compact.
    std::string instrumentsToJson() const;
    // Applies stored instrument settings; false (nothing changed) when the text is not an object.
    bool instrumentsFromJson(const std::string& text);
    // Demonstration patterns (Techno drums, Acid bass) and both sequencers on (--rack-instr).
    void resetInstruments();
    // The instrument section the audio thread plays, inside the engine's FX and instrument bus.
    InstrumentSection& instruments();
    const InstrumentSection& instruments() const;

    // ---- State dump of --dump-state (decks/state_dump.cpp)
    void dumpState(const std::wstring& path);

    // ---- Session recovery (app/session.cpp)
    // Writes "sesion.json" (through a temporary file); clean only at shutdown.
    void saveSession(bool clean);
    // Puts back the decks (loaded paused at their places) and the mixer from "sesion.json".
    void restoreSession();

    // ---- Event scheduler (app/scheduler.cpp, app/scheduler_window.cpp)
    void loadScheduler();
    void saveScheduler();
    // Per-frame step: the final master fade and the once-a-second daily check.
    void updateScheduler();
    void drawScheduler();
    // Ends a running final fade with the master back at the level it started from.
    void settleMasterFade();

    // ---- Deck and mixer views (ui/decks/)
    // One deck panel into min..max (deck_panel.cpp; stem bar and pitch column in stem_bar.cpp and
    // pitch_column.cpp).
    void drawDeck(int deck, const ImVec2& min, const ImVec2& max);
    // The key chip at pos, `height` high; returns its width. No draw list: measures only.
    float drawKeyChip(ImDrawList* drawList, const ImVec2& pos, float height, int32_t key, bool highlight);
    // A status chip 18 u high ending at x on the header's chip row; returns the next x to the left.
    float drawDeckLabel(ImDrawList* drawList, float u, float y, float x, const char* text, uint32_t color);
    // True while a playing deck without a loop is within endWarnSec of its end.
    bool isNearTrackEnd(int deck) const;
    // The mixer column into min..max (mixer_column.cpp).
    void drawMixer(const ImVec2& min, const ImVec2& max);
    void drawChannelStrip(int deck, float x, float y, float w, float h);
    void drawColorFxMenu(const char* popupId);
    // The top bar's "QUITAR FX" button, right-aligned at *right (moved left past it), and a deck
    // header's indicator; returns the x left of it (fx_indicators.cpp).
    void drawFxSummaryButton(float* right, float top, float height);
    float drawDeckFxIndicator(int deck, float right, float top, float height, float maxOne, float maxSeveral);
    // Engaged effects of one deck (or all: -1), switching one or all of them off (active_fx.cpp).
    std::vector<ActiveFxItem> listActiveFx(int deck);
    void clearActiveFx(const ActiveFxItem& item);
    void clearAllFx(int deck);
    // Ends the mouse-held CUE preview and bend buttons; a CUE release the full ring refused is
    // tried again on the next call.
    void releaseHeldDeckButtons();
    // Writes the pitch fraction into the deck and the engine.
    void setDeckPitch(int deck, float pitch);

    // ---- Library folders (ui/browser/browser_folders.cpp)
    // Adds a root folder to the library (rescanned at once); its new tracks are analysed once the
    // scan has ended.
    void addFavoriteFolder(const std::wstring& folder);

    // ---- Library browser: columns and current place (ui/browser/browser_layout.cpp,
    // ui/browser/browser_node.cpp)
    // The browser's columns and splitters in the screen rectangle min..max; every frame.
    void drawBrowser(const ImVec2& min, const ImVec2& max);
    // Makes the node the selected one (nothing when it already is): new rows, empty selection,
    // a folder listing asked of the library, and the place copied into the settings.
    void selectNode(BrowserNode node);
    // The selected node into browseKind and browseRef (the settings file is written elsewhere).
    void saveBrowserState();
    // Start-up: the stored node, or the collection when it no longer exists. Stores nothing.
    void restoreBrowserState();
    // The --browse option: "lista:" + a playlist name, or a folder path (not checked).
    void browseFolder(const std::wstring& text);

    // ---- Library browser: track list (ui/browser/track_list.cpp)
    // Brings trackRows, rowsFromPlaylist and currentRow up to date; returns at once when no
    // input changed. Callers that read records through the rows hold library.mutex around the
    // call and their use of the rows.
    void buildTrackList();
    // Every query word occurs in the record's search text or in its folded user tags.
    bool matchesSearch(const LibraryTrack& track, const std::vector<std::string>& words) const;
    // The rows that fit the reference deck's track, best first, at most 200.
    std::vector<TrackRow> buildSuggestions();
    // The outside state the selected node's rows depend on besides the library.
    uint64_t trackListNodeKey() const;

    // ---- Library browser: track drags (ui/browser/track_drag.cpp)
    // Every frame: a frame without a drag in progress forgets the last drag's origin.
    void settleTrackDragOrigin();
    // Tracks dropped on a deck: the first is loaded (asking first when the deck plays).
    void loadDroppedTracks(int deck, const std::vector<std::wstring>& paths);

    // ---- Library browser: track table (ui/browser/track_table.cpp, track_table_rows.cpp)
    // The table column in the screen rectangle min..max: rows, selection, keys, drops and the
    // load they ask for; every frame.
    void drawTrackTable(const ImVec2& min, const ImVec2& max);
    // Selection-storage id of a row (the storage's UserData is the App): the record index + 1
    // outside playlists, else the row index + 1 with the top bit; 0 outside the rows.
    static ImGuiID rowStorageId(ImGuiSelectionBasicStorage* storage, int index);
    // Paths of the selected rows in row order.
    std::vector<std::wstring> selectedPaths();
    // The playlist the table edits: the shown playlist unless the collection-wide search is on; -1.
    int32_t tableListIndex() const;

    // ---- Library browser: edits and actions (ui/browser/browser_actions.cpp)
    // Swaps the selected entries of the shown playlist one place up (-1) or down (+1).
    void moveSelectedRows(int direction);
    // Erases the entries at these positions of playlist `list`; an invalid list changes nothing.
    void removeFromPlaylist(int list, std::vector<int32_t> positions);
    // Loads onto deck A unless it plays, else deck B unless it plays, else warns.
    void loadToFreeDeck(const std::wstring& path);
    // Moves the table's current row by n (negative = up) and makes it the selection.
    void moveBrowserSelection(int n);
    // Selects the list `step` places away in the cycle collection, Favoritos, user lists,
    // suggestions (wrapping both ways).
    void selectPlaylistStep(int step);
    // The path is in "Favoritos" (never creates the list); isFavorite is false for "".
    bool isFavorite(const std::wstring& path);
    bool inFavorites(const std::wstring& path);
    // Adds the path to "Favoritos", or removes its first copy.
    void toggleFavorite(const std::wstring& path);
    // Appends the paths to "Sidelist".
    void addToSidelist(const std::vector<std::wstring>& paths);

    // ---- MIDI devices (midi/midi_app.cpp)
    // Reopens every MIDI port (the window's "Buscar mandos" and a port change call it).
    void reopenMidiDevices(bool announce);

    // ---- Effects rack: parameters and the loop-station command (rack/rack_params.cpp)
    // Posts one loop-station command (code 30) straight into the ring; Record first makes sure
    // the capture buffers exist. Dropped silently when the ring is full.
    void sendLooperCommand(int32_t operation, int32_t bars);
    // --fx-demo / --fx-demo-tab: both decks' tab, effect and colour-filter kind, deck A's filter.
    void applyFxDemoOption(int32_t deckAEffect, int32_t deckBEffect, int32_t colourKind, float filter, int32_t tab);

    // ---- Effects rack: "rack.json" and presets (rack/rack_file.cpp, rack/rack_presets.cpp)
    // Compact JSON of the whole rack state ("estacion", "xy", "aislador", "loop").
    std::string rackToJson() const;
    // Applies the sections present; false (nothing changed) when the text is not an object.
    bool rackFromJson(const std::string& text);
    void addBuiltinRackPresets();
    // Start-up: presets, the current state, the preset name and the instruments from the file.
    void loadRackPresets();
    // Writes the file (through the background writer); false when a damaged file could not be
    // kept aside first.
    bool saveRackPresets();
    void applyRackPreset(int32_t index);
    void stepRackPreset(int32_t direction);
    // --rack NAME L R M, --rack-loop N, --rack-xy.
    void selectRackPreset(const std::string& name, int32_t left, int32_t right, float macro, int32_t bars, bool hold);

    // ---- Effects rack: MIDI control (rack/rack_midi.cpp, rack/midi_learn_menu.cpp)
    // One command of actions 51 to 104; absolute controls go through the soft-takeover rule.
    void rackMidi(const MidiCommand& command, const RackSoftTakeover& softTakeover);
    // Lights of the rack, instrument and pad actions (only changes are sent).
    void sendRackLeds();
    // Right-click menu of the item drawn just before: learn, current binding, removal.
    void drawMidiLearnMenu(const char* id, const std::vector<int32_t>& actions);
    // Switches off everything engaged on both decks and in the rack (ui/decks/active_fx.cpp).
    void clearAllFxEverywhere();

    // ---- Effects rack: per-frame update and movement recorder (rack/rack_update.cpp,
    // rack/motion_recorder.cpp)
    void updateRack();
    // Beat position of a playing deck with a tempo; false otherwise.
    bool deckBeatPosition(int deck, double& beat) const;
    void updateMotionRecorder();
    // The "MOV." controls of the rack header; a height of 0 or less means 24 u.
    void drawMotionRecorder(const ImVec2& topLeft, float width, float height);
    // What its GRABAR, PARAR and BORRAR buttons do.
    void motionRecordButton();
    void motionStopReplay();
    void motionClear();

    // ---- Effects rack: panel and modules (rack/rack_panel.cpp, rack/fx_station.cpp,
    // rack/rack_widgets.cpp, rack/isolator_panel.cpp, rack/xy_pad.cpp, rack/loop_station_panel.cpp,
    // rack/loop_export.cpp)
    // The whole rack panel in a..b; only the header when not expanded.
    void drawRack(const ImVec2& a, const ImVec2& b, bool expanded);
    void drawRackHeader(const ImVec2& a, const ImVec2& b, bool expanded);
    void drawRackSavePopup();
    void drawRackModule(int32_t module, const ImVec2& a, const ImVec2& b);
    // What the fold button does and says for the current settings.
    void rackFoldClicked(bool expanded);
    const char* rackFoldTooltip(bool expanded) const;
    // Module picked in a column; with two columns a module shown in the other one swaps over.
    void pickRackModule(int column, int32_t module, bool twoColumns);
    bool rackNameIsBuiltIn(const std::string& name) const;
    // Saves the rack state under a user name (replacing presets of that name); false for an empty
    // or built-in name.
    bool saveRackPresetAs(const std::string& name);
    // Index of the last user preset named rackPresetName; -1 none.
    int32_t currentUserRackPreset() const;
    bool deleteCurrentRackPreset();
    void drawFxStation(const ImVec2& a, const ImVec2& b);
    void drawFxSlotColumn(int position, int slot, float x, float width, float top, float bottom);
    // Swaps chain positions from and to (0..3) in one exchange of the slot order.
    void moveSlotInChain(int from, int to);
    bool drawRackSourceSelector(const char* id, std::atomic<int32_t>* field, float width, float height);
    std::string xyTargetItemLabel(int32_t target) const;
    void drawXyTargetCombo(const char* id, const char* caption, std::atomic<int32_t>* field, int32_t action,
                           float columnX, float columnWidth);
    void drawIsolator(const ImVec2& a, const ImVec2& b);
    // "Todo a 0 dB": every band gain to 0.5 and every kill released.
    void resetIsolatorBands();
    void drawXyPad(const ImVec2& a, const ImVec2& b);
    void drawLoopStation(const ImVec2& a, const ImVec2& b);
    // Writes the finished loop to the recordings folder and lists it; results on the status line.
    void exportLoop();

    // ---- Self test (selftest/)
    // True while the scripted self test runs: no rack autosave, no rack save at shutdown.
    bool autotestRunning() const { return selfTestRunning; }

    // ---- Harmonic mixing lab: key views (mixlab/)
    // Where a track's key came from, in words; empty for unknown codes (key_views.cpp).
    static const char* keySourceName(int32_t source);
    // Copies a key the library learnt after the load onto the deck's analysis.
    void refreshDeckKey(int deck);
    // Filters the track list to keys that mix with key; -1 lifts the filter.
    void setKeyFilter(int32_t key);
    // The user's key for a library track, kept by later analyses and imports.
    void setManualKey(const std::wstring& path, int32_t key);
    // The tempo and key row of the mixer column, 18 u high (mix_assistant.cpp).
    void drawMixAssistant(float x, float y, float width);
    // The Camelot wheel; returns the key clicked this frame, -1 none (camelot_wheel.cpp).
    int32_t drawCamelotWheel(const char* id, int32_t trackKey, const ImVec2& topLeft, float size,
                             int32_t* hoveredKey, bool pickMode);
    // The key panel of a library track: filter chip, wheel, its menu and the decks' rows (key_panel.cpp).
    void drawKeyPopup(const std::wstring& path, int32_t trackKey, float width);

    // ---- Members, in construction order
    ImFont* displayFont = nullptr;   // second pointer to the heading face
    ImFont* headFont = nullptr;
    ImFont* boldFont = nullptr;
    ImFont* monoFont = nullptr;

    platform::MainWindow* hwnd = nullptr; // the main window, stored by init()
    // Sampler pads (decks/sampler_pads.cpp). Declared before the engine: the samples they keep
    // alive are read by the audio thread until the device has stopped.
    std::array<PadSlot, kPadSlotCount> pads;
    int32_t padSeq = 0;                       // incremented for every sample installed
    std::vector<PadLoad> padLoads;            // file loads still decoding
    std::vector<RetiredPadSample> padRetired; // replaced samples the audio thread may still read

    // Effects rack (rack/). The rack's settings themselves live in engine.bus.rack.
    std::vector<RackPreset> rackPresets;      // the ten built-in ones first, then the user's
    std::string rackPresetName;               // last applied or saved preset; empty when none
    std::string rackSavedText;                // rackToJson + instrumentsToJson as last loaded or written
    double rackAutosaveAt = 0.0;              // App::now of the next autosave check
    bool rackFileDamaged = false;             // the file did not read as an object: kept as ".bak" first
    std::string rackDamagedBaseline;          // what a save would have written right after that load
    int32_t rackFileWrites = 0;               // writes handed to the background writer
    double xyMidiTime = 0.0;                  // last XY axis or touch input from MIDI
    bool xyMidiActive = false;                // MIDI engaged the pad; updateRack releases it
    bool xyMidiTouch = false;                 // the MIDI touch button is held
    bool xyMouseHeld = false;                 // the mouse drags the pad
    int32_t learnToastAction = -1;            // learn started from a menu, to confirm; -1 none
    MotionRecorder motion;
    // Rack panel (rack/rack_panel.cpp and its modules).
    char rackPresetBuffer[64] = {};           // name edited in the save popup
    float stationMeterHold = 0.0f;            // meter holds of the FX station, isolator, loop station
    float isoMeterHold = 0.0f;
    float loopMeterHold = 0.0f;
    std::deque<XyTrailPoint> xyTrail;         // recent pad touches, at most 0.6 s old
    ImVec2 xyRestMarker{0.0f, 0.0f};          // where the pad's rest ring was drawn (tests read it)
    bool xyControlsShown = false;             // the pad's controls column fitted in the last frame
    int32_t loopTogglesShown = 0;             // option toggles of the loop station that fitted
    std::wstring lastLoopExport;              // full path of the last exported loop
    std::function<std::time_t()> loopExportClock;  // time of an export; empty = the wall clock

    Settings settings;
    AudioEngine engine;              // the real-time engine (decks, mixer, command ring)
    AudioOutput audioOut;            // audio devices; closed before the engine goes
    TrackLoader trackLoader;         // deck loads, with its thread (started by its constructor)
    Recorder recorder;               // mix recorder; its thread exists only while recording
    Library library;                 // music library with its worker threads
    MidiManager midi;                // MIDI ports, learned bindings and "midi.json" (midi/)

    // The decks' UI-side records (decks/). The tracks they keep alive may still be read by the
    // audio thread: the destructor stops the devices before any member goes.
    std::array<DeckState, 2> decks;
    int32_t masterDeck = -1;         // the MASTER deck of SYNC; -1 none
    int32_t followerDeck = -1;       // the deck that followed in the previous frame; -1 none
    int32_t pendingLoadDeck = -1;    // load waiting for the user's confirmation; -1 none
    std::wstring pendingLoadPath;
    std::array<double, 2> loadSeek{-1.0, -1.0};  // seconds to seek to when the next load lands; -1 none
    std::array<bool, 2> playAfterLoad{};        // start when the next load lands
    std::unordered_map<std::wstring, std::string> stemTitles;  // display titles of stem files
    std::array<ScreenRect, 4> deckDropRects{};  // deck A panel and waveform, deck B panel and waveform
    ScreenRect sidePanelRect, trackTableRect, stemsDropRect;

    AudioConfig appliedAudio;        // edited by the audio set-up window, committed by openAudio()

    StatusLine status;

    std::wstring selectedPath;       // track selected in the library browser
    bool trackListDirty = false;     // the browser's track list must be rebuilt
    bool analysisPending = false;    // analysis of the library's new tracks asked for

    double lastSessionSave = 0.0;
    int32_t mainView = 0;            // 0 decks, 1 stem separator, 2 library, 3 docked mixing lab
    double lastLibrarySave = 0.0;
    double now = 0.0;                // seconds since the first update() of the run
    double audioLostSince = -1.0;    // App clock when a lost device was noticed; -1 = none pending
    double lastAudioCheck = 0.0;     // last reopening after a loss or check of the simulated output
    // Retry of the simulated output (app_audio.cpp): a real device is tried when the device list
    // changed since the last try, or when the back-off delay (3 s doubling up to 60 s) has passed.
    double audioRetryDelay = 3.0;
    double lastAudioAttempt = 0.0;
    std::vector<std::string> audioDevicesAtAttempt;
    std::vector<double> audioAttemptTimes;  // App clock of every try (kept for the frame log)
    double longestAudioAttemptMs = 0.0;     // interface time the slowest try took

    // Main window: optional windows (set by menus and buttons, cleared by the windows), master
    // meters and lamps, and the page fade.
    bool showRecordingDialog = false;
    bool showOrganizer = false;
    bool showMixLabWindow = false;
    bool showAudioSetup = false;
    bool showControllerWindow = false;
    bool showPreferences = false;
    bool showAbout = false;
    bool showScheduler = false;
    float masterLevel[2] = {0.0f, 0.0f};
    float masterHold[2] = {0.0f, 0.0f};
    double masterHoldAt[2] = {0.0, 0.0};
    double limiterLampUntil = 0.0;   // App::now until which the top bar's limiter lamp is lit
    double clipLampUntil = 0.0;      // App::now until which the master meters show the clip mark
    int32_t lastMainView = -1;       // page of the previous frame; -1 before the first
    double viewSwitchTime = -10.0;   // App::now of the last page change

    // Library browser (ui/browser/). The browser's current track is selectedPath and its
    // forced rebuild is trackListDirty (both above).
    BrowserNode selectedNode;                   // collection at start
    int32_t nodeSerial = 1;                     // advanced whenever the node's rows must be read again
    std::map<std::string, bool> treeOpen;       // open rows of the folder tree by key; missing = closed
    std::vector<TrackRow> trackRows;            // written only by buildTrackList
    char searchQuery[256] = {};                 // the search box's UTF-8 text
    bool searchAll = false;                     // search words list the whole collection
    int32_t keyFilter = -1;                     // only keys compatible with this one; -1 off
    int32_t sortColumn = -1;                    // column id the rows are sorted by; -1 or 0 source order
    bool sortAscending = true;
    bool rowsFromPlaylist = false;              // the rows are the selected playlist's entries
    int32_t currentRow = -1;                    // row of selectedPath; -1 none
    ImGuiSelectionBasicStorage tableSelection;  // the table's multi-selection
    // Inputs of the last build, for the skip test.
    int32_t builtSerial = 0;
    int64_t builtRevision = 0;
    std::string builtQuery;
    bool builtSearchAll = false;
    bool builtRecursive = false;
    uint64_t builtNodeKey = 0;
    int32_t builtKeyFilter = -1;
    // Origin of the drag in progress: the playlist dragged in its stored order (-2 any other
    // source) and the positions of its dragged entries.
    int32_t dragSourceList = -2;
    std::vector<int32_t> dragRows;

    // Track table (ui/browser/track_table.cpp).
    int32_t autoHiddenColumns = 0;  // value 2: the table switched VALORACIÓN off for lack of width
    bool scrollToCurrent = false;   // centre currentRow on the next draw
    ImGuiID lastCurrentItem = 0;    // item id of the row that last became current

    // Event scheduler (UI thread only).
    std::vector<SchedulerEvent> schedulerEvents;  // in the order the user added them
    double fadeStart = -1.0;         // App::now when the final master fade began; -1 none
    float fadeLevel = 0.0f;          // master volume when the fade began
    double lastSchedulerCheck = 0.0; // App::now of the last daily check
    SchedulerClock schedulerClock;   // local time; empty = the wall clock (tests set their own)
    bool schedulerFileDamaged = false; // the file was not read whole: keep a copy before a save

    // Mix recording (decks/mix_recording.cpp).
    std::array<std::string, 2> tracklistLastPath;  // per deck, the path last written to the tracklist
    std::array<bool, 2> tracklistLogged{};         // per deck, a line was written since the start
    std::vector<std::string> tracklistLines;       // lines of the running (or last) recording
    bool tracklistOn = false;                      // the running recording keeps a tracklist
    int32_t recordingFormat = 0;                   // RecFormat of the running recording
    uint32_t recordingRate = 0;                    // frames per second of the running recording
    std::wstring lastRecordingPath;                // the last stopped recording

    AutomixState automix;

    // Deck and mixer views (ui/decks/).
    std::array<int32_t, 2> hotCueMenuIndex{};  // hot cue the hot-cue menu edits, 0..7
    std::array<bool, 2> cueHeld{};             // CUE pressed (code 5 sent), release not yet queued

    // Harmonic mixing lab: key views (mixlab/).
    int32_t keyMenuKey = -1;  // the key the wheel's right-click menu is about

    // Stem separation (stems/): the engine, its installer and the job worker, with their threads.
    StemSeparator stems;

    // Self test: set while it runs (the self test itself comes later).
    bool selfTestRunning = false;

    // Tests move the App clock forward instead of waiting.
    std::chrono::nanoseconds clockShiftForTest{0};

private:
    // A finished load into the deck and the engine; false when the ring had no room for it.
    bool installLoad(const LoadResult& result);
    // Load (track set) or unload (empty) command with its retired entry; false when the ring is full.
    bool sendTrackCommand(int deck, const std::shared_ptr<Track>& track);

    // Parts of drawDeck (ui/decks/).
    void drawDeckHeader(int deck, const ui::DeckLayout& L, float u);
    void drawDeckTransport(int deck, const ui::DeckLayout& L, float u);
    float drawStemBar(int deck, const ui::DeckLayout& L, float u);
    bool drawPitchPrompt(int deck, const ui::DeckLayout& L, float y, float u);
    void drawPitchColumn(int deck, const ui::DeckLayout& L, float u);
    ActiveFxHolds activeFxHolds();


    // Parts of drawTrackTable (ui/browser/track_table_rows.cpp): one row with its interactions,
    // and the drops the rows recorded, carried out once the table is closed.
    void drawTrackRow(int index, TrackTableFrame* frame);
    void finishTableDrops(TrackTableFrame* frame);

    // Step of update(): play time and the day's history list of one deck.
    void logHistory(int deck, float dt);

    // One fired event's action (app/scheduler.cpp).
    void runSchedulerAction(int32_t action);

    // Steps of init().
    void handSettingsToEngine();
    void rescanLibraryFolders();
    void renameOldSidelist();
    void showLibraryLoadWarning();

    // Clock bookkeeping of update(): kept per App rather than in function statics, so that
    // every App (one per run, several in tests) starts its own clock.
    bool clockStarted = false;
    std::chrono::steady_clock::time_point clockStart{};
    double previousNow = 0.0;
    double lastSecondStep = 0.0;
};

} // namespace zol
