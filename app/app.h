// The application object: the whole state of one run, owned by the entry function and changed
// only on the UI thread. Members are declared in the order they must be built (and destroyed in
// reverse): service objects that run threads come in a fixed order. Other subsystems add their
// App methods here and define them in their own folders.
//
// Sections (search for "// ---- " and the title):
//   Operations: Lifecycle · Status line and small services · Main window · Audio device handling
//   Decks: Deck state and the command path · Loading tracks onto decks · Transport, sync and
//     master tempo · Play, pause, CUE, loops, rolls, hot cues and pitch · Key matching · Mix
//     recording control · Automix · Sampler pads · Instrument state · State dump · Session
//     recovery · Event scheduler
//   Deck views: Deck and mixer views · Waveforms and phase meter · Deck tabs, menus, jog and
//     next-track suggestions · Instrument panels · Recording dialog
//   Library browser: Library folders · columns and current place · folder tree · folder and
//     playlist menus, list-name dialog · track list · track drags · track table · edits and
//     actions · table header and track menu · organise panel · side panel and details · Cover
//     searches from the browser
//   MIDI and controllers: MIDI devices · Per-frame MIDI dispatch · Controller window ·
//     Controller host and mapping self test
//   Effects rack: parameters and the loop-station command · "rack.json" and presets · MIDI
//     control · per-frame update and movement recorder · panel and modules
//   Self test · Harmonic mixing lab (key views, lab window and its tabs, A→B bank) · Stem
//     separation in the App · VirtualDJ import
//   Members, in construction order; then the private steps and the clock bookkeeping.
// A view's state between frames is a plain struct in the view's own header, held here through a
// pointer (rackPanelView, audioRetry, folderTreeView, trackTableView, relocation,
// midiDispatchState, controllerWindowView, deckPanelView, instrumentPanelsView, organizeForm)
// and made by the App's constructor (app.cpp).
#pragma once

#include "analysis/track_loader.h"
#include "app/scheduler.h"
#include "app/settings.h"
#include "app/status_line.h"
#include "audio/engine_controls.h"
#include "audio/audio_output.h"
#include "audio/recorder.h"
#include "decks/automix.h"
#include "decks/deck_loading.h"
#include "decks/deck_state.h"
#include "decks/sampler_pads.h"
#include "library/library.h"
#include "controllers/controller_host.h"
#include "midi/midi_manager.h"
#include "midi/rack_soft_takeover.h"
#include "midi/soft_takeover.h"
#include "mixlab/lab_rehearsal.h"
#include "rack/motion_recorder.h"
#include "rack/rack_file.h"
#include "selftest/autotest_state.h"
#include "stems/stem_app_types.h"
#include "stems/stem_separator.h"
#include "ui/browser/browser_node.h"
#include "ui/browser/track_details.h"
#include "ui/browser/track_list.h"
#include "ui/decks/deck_overview.h"
#include "ui/stems/stem_panel_rules.h"
#include "vdj/vdj_discovery.h"
#include "vdj/vdj_import.h"

#include <array>
#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <future>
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
class CoverCache;
class CoverFetcher;
struct StatusBarInput;
}
struct ActiveFxHolds;
struct ActiveFxItem;
struct AudioRetry;
struct ControllerWindowView;
struct DeckPanelView;
struct FolderTreeView;
struct InstrumentPanelsView;
struct InstrumentSection;
struct LibraryRelocation;
struct MidiDispatchState;
struct OrganizeForm;
struct RackPanelView;
struct TrackTableFrame;
struct TrackTableView;
struct VdjLookup;

class App {
public:
    // Makes the views' state (app.cpp, where their types are complete).
    App();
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
    // One horizontal splitter handle across the content width (see ui/widgets/layout_splitter.h); saves
    // the settings when the drag ends.
    void layoutSplitter(const char* id, float centreY, float& stored, float currentPx, float minUnits,
                        float maxUnits, bool* collapse);
    // Top bar, view menu and the shared opening step of the audio set-up window (ui/windows/top_bar.cpp).
    void drawTopBar(float height);
    void drawViewMenu();
    void beginAudioSetup();
    // Status bar in p0..p1 (ui/windows/status_bar.cpp).
    void drawStatusBar(const ImVec2& p0, const ImVec2& p1);
    // Windows drawn by the main window (ui/windows/audio_setup_draw.cpp, ui/windows/preferences_window.cpp,
    // ui/windows/about_box.cpp) and the side panel's statistics tab (ui/windows/stats_tab.cpp).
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
    // A track made in memory (no file behind it) onto deck 0 or 1 as a finished load lands;
    // false when the command ring is full.
    bool installTrack(int deck, const TrackPtr& track);

    // ---- Transport, sync and master tempo (decks/transport.cpp)
    double tempoRatio(int a, int b) const;
    void togglePlay(int deck);
    void setSync(int deck, bool on);
    void setMaster(int deck);
    void realignPhase(int deck);
    void updateSyncRoles();
    void tapTempo(int deck);
    void applyStartOptions(double posA, double posB, bool play, bool sync);

    // ---- Play, pause, CUE, loops, rolls, hot cues and pitch, alike from every input
    // (decks/deck_actions.cpp). Queued for a deck loaded or not (the engine ignores them on an
    // empty deck, and a press right after a load request acts once the track is in); false only
    // when the command ring was full.
    bool playDeck(int deck);
    bool pauseDeck(int deck);
    bool cueButton(int deck, bool pressed);            // pressed, else released
    bool beatLoop(int deck, double beats);
    bool loopIn(int deck);
    bool loopOut(int deck);
    bool loopExit(int deck);
    bool reloop(int deck);
    bool halveLoop(int deck);
    bool doubleLoop(int deck);
    bool loopRoll(int deck, double beats, bool held);  // held: start the roll, else end it
    bool hotCue(int deck, int index);                  // store when unset, else jump and play
    bool clearHotCue(int deck, int index);
    void setHeadphoneCue(int deck, bool on);
    void setKeyLock(int deck, bool on);
    // The pitch fraction into the deck and the engine; a move takes a follower out of SYNC.
    void setDeckPitch(int deck, float pitch, PitchWrite write = PitchWrite::Place);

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
    // Once per frame while recording: a line for each deck seen starting to play (a new track or a
    // resume after a pause).
    void logTracklistLine();
    // At start: a recording left under its ".tmp" name gets its header, name, library entry.
    void recoverInterruptedRecordings();

    // ---- Automix (decks/automix.cpp; the tab in ui/windows/automix_tab.cpp)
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
    // Press (1), release (0) or stop all pads (2); false when the ring is full and the event was
    // dropped (the status line says so) or the arguments are out of range.
    bool sendPadEvent(int pad, int operation);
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
    // Engaged effects of one deck (or all: -1), switching one or all of them off (active_fx.cpp);
    // clearAllFx returns the number switched off.
    std::vector<ActiveFxItem> listActiveFx(int deck);
    void clearActiveFx(const ActiveFxItem& item);
    int clearAllFx(int deck);
    // Ends the mouse-held CUE preview and bend buttons; a CUE release the full ring refused is
    // tried again on the next call.
    void releaseHeldDeckButtons();

    // ---- Waveforms and phase meter (ui/decks/waveform_area.cpp, overview_waveform.cpp,
    // zoom_waveform.cpp, zoom_menu.cpp, compact_deck.cpp, phase_meter.cpp, deck_overview.cpp)
    // The deck's bars, breaks and drops for its track and grid, recomputed only when they change.
    DeckOverview& analyzeOverview(int deck);
    // The deck's summary reduced to `width` columns (three widths cached per deck).
    WaveformColumns& waveformLevels(int deck, int32_t width);
    // The row of two zoomed waveforms with their info columns, in min..max.
    void drawWaveforms(const ImVec2& min, const ImVec2& max);
    // The scrolling waveform of one deck around its play position; scratch, zoom, menu, drop.
    void drawZoomWaveform(int deck, const ImVec2& min, const ImVec2& max);
    // The menu "zwmenu%d" of the zoomed waveform, while it is open.
    void drawZoomMenu(int deck);
    // The whole track in one strip: structure, markers, playhead; a click or drag seeks.
    void drawOverviewWaveform(int deck, const ImVec2& min, const ImVec2& max);
    // The two one-line deck cards side by side, in min..max.
    void drawCompactDeck(const ImVec2& min, const ImVec2& max);
    // 1 + pitch + bend of the deck, at least 0.25.
    float deckRate(int deck) const;
    // This deck's phase against the other in beats, [-0.5, 0.5); 0 and *valid false without one.
    double phaseOffset(int deck, bool* valid = nullptr) const;
    // The phase gauge in min..max, with its tooltip.
    void drawPhaseMeter(int deck, const ImVec2& min, const ImVec2& max);

    // ---- Deck tabs, menus, jog and next-track suggestions (ui/decks/deck_tabs*.cpp,
    // motion_settings.cpp, jog.cpp, deck_menus.cpp, hot_cue_menu.cpp, reanalysis.cpp,
    // next_track_popup.cpp)
    // The tab area of a deck into the screen rectangle (x, y) .. (x + width, y + height).
    void drawDeckTabs(int deck, float x, float y, float width, float height);
    // One row of the FX tab's effect list (inside its combo).
    void drawDeckFxChooser(int deck, int type);
    // The VINILO tab's controls at the cursor.
    void drawMotionSettings(int deck);
    // The platter of a deck around centre, radius in pixels; scratches and nudges with the mouse.
    void drawJog(int deck, const ImVec2& centre, float radius);
    // Items of the SYNC options (inside a popup or menu), the deck's options menu, and the
    // hot-cue menu (begins and ends the popup "hotcuemenu"; nothing while it is closed).
    void drawSyncMenu(int deck);
    void drawDeckMenu(int deck);
    void drawHotCueMenu(int deck);
    // Right click on a set hot cue: the hot-cue menu edits cue `index` of the deck.
    void openHotCueMenu(int deck, int index);
    // The deck panel's pieces of these views: the STEMS and "Siguiente" chips (right to left from
    // x; returns the next x), the options or deck-menu button at (x, y), and the popups they open.
    float drawDeckExtraChips(int deck, float x, float x0, float chipY, float u);
    void drawDeckMenuButton(int deck, bool deckMenu, float x, float y, float height, float u);
    void drawDeckPopups(int deck);
    // The popup "nextrec_popup": library tracks that would mix well after the deck's track.
    void drawNextTrackPopup(int deck);
    // Starts the tempo and grid analysis of the deck's track again, on a task of its own; nothing
    // when the deck is empty or one already runs for it.
    void reanalyze(int deck);
    static BeatInfo reanalyzeTask(TrackPtr track, double minBpm, double maxBpm);
    // Once per frame from update(): finished re-analyses into the decks and the library.
    void collectReanalysis();
    // The deck's tempo and first beat to the engine and, with the analysed flag and the grid
    // source, into the library record (nothing else of the record changes).
    void storeDeckGrid(int deck);
    // Ends the mouse-held rolls (a roll end the full ring refused is tried again on the next
    // call), reverse holds and effect-button holds (as a release); called while the left button
    // is up and in every hidden frame.
    void releaseHeldDeckTabs();

    // ---- Instrument panels (ui/instruments/): the instruments' clock button and its popup
    // (instrument_clock.cpp), the drum machine (drum_machine_panel.cpp), the bass line
    // (bass_synth_panel.cpp) and the sampler pads (pads_panel.cpp), each in the rectangle the
    // rack gives it.
    void drawInstrumentClock(const ImVec2& pos, float width, float height);
    void drawDrumMachine(const ImVec2& min, const ImVec2& max);
    void drawBassSynth(const ImVec2& min, const ImVec2& max);
    void drawPads(const ImVec2& min, const ImVec2& max);
    // Sends the release of every held pad; one the full ring refused stays due for the next call.
    void releaseHeldPads();

    // ---- Recording dialog (ui/decks/recording_dialog.cpp)
    // The window "Grabación de la sesión" while showRecordingDialog is set: folder, name, format
    // and tracklist of the next recording, free space, and the start or the running state.
    void drawRecordingDialog();

    // ---- Library folders (ui/browser/browser_folders.cpp)
    // Adds a root folder to the library (rescanned at once); its new tracks are analysed once the
    // scan has ended. False, the reason on the status line, when the library refuses it (the
    // same folder as a root under another name, or a link into one).
    bool addFavoriteFolder(const std::wstring& folder);
    // Every relocation entry: the moves the library can see now are followed (their count is
    // returned), the database is written, then a whole-PC scan starts. Nothing is dropped
    // unasked: once the scan has ended, finishRelocation says how many records were relocated
    // and how many matched no file, and asks before dropping those.
    int32_t relocateLibrary();
    // Every frame: once the relocation's scan has ended, its report and the question. Where no
    // question can be shown (or it was answered "No") the status line warns with the names and
    // nothing is dropped; the next relocation asks again.
    void finishRelocation();
    // Every clean-up entry: follows what moved, then asks with the names before dropping the
    // records of files that are gone (never those under a root that cannot be reached now).
    // Returns how many records went; -1 when the user said "No" (the status line says so).
    int32_t cleanMissingTracks();
    // The one question before records of missing files are dropped: names them (after `lead`,
    // the relocation's report, when not empty); on "Sí" drops those still missing and writes the
    // database. Returns how many went, or -1 on "No".
    int32_t askAndRemoveMissing(const std::string& lead, const std::vector<std::wstring>& paths);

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

    // ---- Library browser: folder tree (ui/browser/folder_tree.cpp, folder_nodes.cpp)
    // One folder of the tree (a favourite folder, a root of "Este equipo" or a sub-folder).
    struct FsNode {
        std::wstring path;               // the folder (a drive's mount point for drives)
        std::string name;                // label of the row, UTF-8
        int32_t icon = 6;                // ui::Icon id
        bool listed = false;             // the sub-folders have been listed once
        std::vector<FsNode> children;    // in listing order
        std::string openKey;             // its treeOpen key, made when it is first drawn
    };
    // The tree column in the screen rectangle min..max: filter, rows and footer; every frame.
    void drawTree(const ImVec2& min, const ImVec2& max);
    // One row; bit 0 of the result: clicked, bit 1: double-clicked. open may be null.
    int drawTreeRow(const char* id, int depth, int32_t icon, uint32_t color, const char* label, const char* count,
                    bool selected, bool expandable, bool* open);
    // A section title with its "+" button; true when the button was clicked.
    bool drawSectionHeader(const char* title, const char* buttonId, const char* tooltip);
    // A folder row with its tooltip and menu, and its sub-folders while open (listed on first use).
    void drawFolderNode(FsNode& node, int depth, const char* prefix);
    // Filter mode: the node when its name matches, then every child already listed.
    void drawFolderMatches(const FsNode& node);
    // The roots under "Este equipo": user folders, then drives.
    void rebuildPcTree();
    // Makes the row just drawn a drop target for tracks appended to playlist `list`.
    void playlistDropTarget(int list);

    // ---- Library browser: folder and playlist menus, list-name dialog (ui/browser/tree_menus.cpp,
    // ui/browser/list_name_dialog.cpp)
    // The playlist menu's entries, inside a popup the caller has opened; nothing for a stale index.
    void playlistContextMenu(int list);
    // Deletes a playlist; the selected node keeps pointing at the same list (or the collection).
    void removePlaylist(int list);
    // Opens the list-name dialog on the next frame: 0 rename (renameIndex), 1 new list, 2 the
    // Sidelist saved as a list, 3 a new list with the given tracks.
    void openNameDialog(int32_t mode, const std::string& name, std::vector<std::wstring> paths);
    // The modal "##nombrelista"; called last by drawBrowser.
    void drawPlaylistNameDialog();
    // --sidelist: imports the M3U/M3U8 list and appends its entries to "Sidelist"; a list that
    // cannot be read changes nothing and says nothing.
    void appendPlaylistToSidelist(const std::wstring& listFile);
    // Every frame: the progress of a list import on the library's worker in the status line,
    // and once it has ended, its list selected (and for the --sidelist option appended to the
    // "Sidelist"), or the warning that the file could not be read as a list.
    void pollM3uImport();
    int32_t m3uImportPurpose = -1;  // -1 none, 0 the menu's import, 1 the --sidelist option

    // ---- Library browser: track list (ui/browser/track_list.cpp)
    // Brings trackRows, rowsFromPlaylist and currentRow up to date; returns at once when no
    // input changed. Callers that read records through the rows hold library.mutex around the
    // call and their use of the rows.
    void buildTrackList();
    // Every query word occurs in the record's search text or in its folded user tags.
    bool matchesSearch(const LibraryTrack& track, const std::vector<std::string>& words) const;
    // The rows that fit the reference deck's track, best first, at most 200.
    std::vector<TrackRow> buildSuggestions();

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

    // ---- Library browser: table header and track menu (ui/browser/track_header.cpp,
    // track_header_menus.cpp, track_menu.cpp, cover_assign.cpp)
    // The track menu's entries for these paths, inside a popup the caller has opened; nothing for
    // an empty list. inPlaylist: the rows are the shown playlist's entries.
    void trackContextMenu(const std::vector<std::wstring>& paths, bool inPlaylist);
    // The image (at most 16 MiB) becomes the track's cover without touching the audio file;
    // reports success or the system's error in the status line.
    bool assignCoverImage(const std::wstring& track, const std::wstring& image);
    // Back to the cover of the file's tags or folder; false (with a warning) when the assigned
    // file could not be deleted.
    bool removeAssignedCover(const std::wstring& track);
    // The picker a header menu or the track menu asked for, once the library is free.
    void runTablePicker();

    // ---- Library browser: organise panel (ui/browser/organize_panel.cpp)
    // The window "Organización y sugerencias" while showOrganizer is set.
    void drawOrganizePanel();

    // ---- Library browser: side panel and details (ui/browser/side_panel.cpp, sidelist.cpp,
    // track_details.cpp, cover_box.cpp)
    // The side panel in min..max: title, menu, the tab's content, drop zone and tabs.
    void drawSidePanel(const ImVec2& min, const ImVec2& max);
    // The Sidelist tab's table; holds library.mutex while it draws and edits.
    void drawSidelist();
    // The details column in min..max: the track selected, else the one playing (deck B first).
    void drawTrackDetails(const ImVec2& min, const ImVec2& max);
    // Where the track's cover comes from, with the online search and the assigning buttons.
    void drawCoverBox(const std::wstring& path, const std::string& artist, const std::string& title, float width);

    // ---- Cover searches from the browser (ui/covers/cover_search_app.cpp)
    // Queues online searches for these tracks: a deck load (force false) or the user's pick.
    void searchCoversOnline(const std::vector<std::wstring>& paths, bool force);
    // Every frame: finished searches into the cover views, the offline pause and the texts.
    void collectCoverResults();
    // Every frame: one pass a second of the background walk over the whole collection.
    void updateCoverBatch();
    // The cover services this App uses: the program's own unless a test gave others.
    ui::CoverFetcher& coverFetcher();
    const ui::CoverFetcher& coverFetcher() const;
    ui::CoverCache& coverCache();

    // ---- MIDI devices (midi/midi_app.cpp)
    // Reopens every MIDI port (the window's "Buscar mandos" and a port change call it).
    void reopenMidiDevices(bool announce);

    // ---- Per-frame MIDI dispatch (midi/midi_dispatch.cpp, midi/midi_feedback.cpp)
    // The frame's MIDI: commands of the learned bindings, the port check every 2 s, the jog
    // model into each deck's bend and scratch speed, then the LEDs. Once per frame from update().
    void pollMidi();
    // Carries out one command (its activity stamped first); numbers outside 0..121 do nothing.
    void dispatchMidiCommand(const MidiCommand& c);
    // The callable the rack's MIDI control receives for its continuous parameters.
    RackSoftTakeover rackSoftTakeover();
    // The snapshot the status bar draws (ui/windows/status_bar.cpp).
    ui::StatusBarInput statusBarInput() const;

    // ---- Controller window (midi/controller_window.cpp, midi/controller_wizard.cpp,
    // midi/controller_tabs.cpp): "Mando MIDI" while showControllerWindow is set, its port cards,
    // the learn wizard and the assignments, settings, monitor and catalogue tabs.
    void drawControllerWindow();
    void drawControllerWizard();
    void drawControllerMappings();
    void drawControllerSettings();
    void drawControllerMonitor();
    void drawControllerCatalog();

    // ---- Controller host and mapping self test (controllers/controller_list.cpp,
    // controllers/mapping_self_test.cpp). The host itself is the member `controllers`.
    // Set while --mandos-prueba drives the App: no recording starts, shutdown saves nothing of
    // the user's (settings, library, session, rack).
    bool mappingTestRunning = false;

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
    // Switches off everything engaged on both decks and in the rack and returns the number
    // switched off (ui/decks/active_fx.cpp).
    int clearAllFxEverywhere();

    // ---- Effects rack: per-frame update and movement recorder (rack/rack_update.cpp,
    // rack/motion_recorder.cpp)
    void updateRack();
    // Beat position of a playing deck with a tempo; false otherwise.
    bool deckBeatPosition(int deck, double& beat) const;
    void updateMotionRecorder();
    // The "MOV." controls of the rack header; a height of 0 or less means 24 u.
    void drawMotionRecorder(const ImVec2& topLeft, float width, float height);
    // What its GRABAR and BORRAR buttons do.
    void motionRecordButton();
    void motionClear();

    // ---- Effects rack: panel and modules (rack/rack_panel.cpp, rack/fx_station.cpp,
    // rack/rack_widgets.cpp, rack/isolator_panel.cpp, rack/xy_pad.cpp, rack/loop_station_panel.cpp,
    // rack/loop_export.cpp)
    // The whole rack panel in a..b; only the header when not expanded.
    void drawRack(const ImVec2& a, const ImVec2& b, bool expanded);
    // What the fold button says for the current settings.
    const char* rackFoldTooltip(bool expanded) const;
    bool rackNameIsBuiltIn(const std::string& name) const;
    // Saves the rack state under a user name (replacing presets of that name); false for an empty
    // or built-in name.
    bool saveRackPresetAs(const std::string& name);
    // Index of the last user preset named rackPresetName; -1 none.
    int32_t currentUserRackPreset() const;
    bool deleteCurrentRackPreset();
    void drawFxStation(const ImVec2& a, const ImVec2& b);
    bool drawRackSourceSelector(const char* id, std::atomic<int32_t>* field, float width, float height);
    void drawXyTargetCombo(const char* id, const char* caption, std::atomic<int32_t>* field, int32_t action,
                           float columnX, float columnWidth);
    void drawIsolator(const ImVec2& a, const ImVec2& b);
    // "Todo a 0 dB": every band gain to 0.5 and every kill released.
    void resetIsolatorBands();
    void drawXyPad(const ImVec2& a, const ImVec2& b);
    void drawLoopStation(const ImVec2& a, const ImVec2& b);
    // Writes the finished loop to the recordings folder and lists it; results on the status line.
    void exportLoop();

    // ---- Self test (selftest/autotest_frame.cpp, selftest/playback_steps.cpp,
    //      selftest/midi_automix_steps.cpp, selftest/browser_stem_steps.cpp,
    //      selftest/controller_steps.cpp, selftest/rack_steps.cpp)
    // True while the scripted self test runs: no rack autosave, no rack save at shutdown.
    bool autotestRunning() const { return autotest.running; }
    // --autotest: a fresh test record with the two tracks and the report path; loads onto a
    // playing deck stop asking and the settings file stays as it is.
    void startAutotest(const std::wstring& trackA, const std::wstring& trackB, const std::wstring& reportPath);
    // Last call of update(): the step whose id is autotest.step; at most one step completes.
    void updateAutotest();
    // The steps of loading, playback, sync, loop, hot cue, bad file, recording, devices and
    // drop; false when autotest.step is none of them.
    bool runPlaybackStep(double elapsed);
    // The drop check, MIDI through the DDJ-WeGO preset, key lock, automix and the scheduler
    // event; false when autotest.step is none of them.
    bool runMidiStep(double elapsed);
    // The browser step and the stem steps; false likewise.
    bool runBrowserStemStep(double elapsed);
    // The simulated controllers: the script built (or the group skipped) and run record by
    // record; false when autotest.step is neither of their steps.
    bool runControllerStep(double elapsed);
    // Every frame while the test runs, right before pollMidi: the jog-rim messages owed to the
    // test controller, and the largest nudge of deck A seen while they flow.
    void runJogRimInjector();
    // The rack, loop-station, instrument and movement-recorder steps (selftest/rack_steps.cpp);
    // false likewise.
    bool runRackStep(double elapsed);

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

    // ---- Harmonic mixing lab: lab window and its tabs (mixlab/)
    // The docked lab over the main area min..max, the floating window and one frame of the body,
    // which holds library.mutex throughout (lab_window.cpp).
    void drawMixLabDocked(const ImVec2& min, const ImVec2& max);
    void drawMixLabWindow();
    void drawMixLab();
    std::string mixLabDeckLabel(int deck);
    // The destination playlist, send button and "+ Crear y enviar" under a lab list (send_widget.cpp).
    void sendToPlaylistWidget(const std::vector<std::wstring>& paths, const char* label);
    // Tab 0 (discover_tab.cpp) and its key wheel (discover_wheel.cpp).
    void drawDiscoverTab(float s);
    void drawDiscoverWheel(float s);

    // ---- Harmonic mixing lab: A→B bank (bank_tab.cpp), its rehearsal (lab_rehearsal.cpp), the
    // auto-set (auto_set_tab.cpp) and the ideas and tools tab (tools_tab.cpp)
    void drawBankTab(float s);
    // The record tab 02 shows for side 0 (A) or 1 (B), markers proposed; null without a track.
    const LibraryTrack* bankTrack(int side);
    // "Guardar marcas en la pista": the proposed markers go into the side's stored record.
    void storeBankMarkers(int side);
    void startLabRehearsal();
    void stopLabRehearsal();
    // Per-frame step of a running rehearsal (App::update, after the VirtualDJ poll).
    void runLabRehearsal();
    void drawAutoSetTab(float s);
    void drawToolsTab(float s);
    // Tools of tab 3, also reached by tests: new markers for the whole library (count of tracks
    // changed), the style of the browser's selection, the relocation and a tempo fix (x2 or /2).
    int32_t ensureLibraryMarkers();
    void assignStyleToSelection(const std::string& style);
    int32_t relocateFromLab();
    void fixAuditTempo(const std::wstring& path, double factor);

    // ---- Stem separation in the App: songs (stems/stem_songs_app.cpp), the stem player's
    // hand-over and controls (stems/stem_player_app.cpp), mix exports (stems/stem_export.cpp),
    // the stems page (ui/stems/)
    // Queues the file for separation with the title the library knows; refuses other formats.
    void queueStemSeparation(const std::wstring& path);
    // Starts decoding the song's stems on a task of its own; ignored while an opening runs.
    void openStemSong(const StemSong& song);
    // Loads one stem file of the open song onto deck 0 or 1, titled after the song and the stem.
    void loadStemToDeck(int deck, const std::string& stem);
    // Once per frame from update(): song list and automatic opening, attach of opened stems,
    // release of sets the audio thread no longer reads, finished exports.
    void pollStems();
    // Body of the opening task: one entry per name, empty where a file does not decode.
    static std::vector<TrackPtr> openStemSongTask(std::vector<std::string> names, std::wstring folder);
    // Steps of pollStems: whether the record the next attach uses is free again (the audio
    // thread took the attach that used it four sets ago); the attach of freshly opened stems;
    // attaches a full ring refused, pushed in order; release of sets no longer read.
    bool stemSetRecordFree() const;
    void attachStemTracks(const std::vector<TrackPtr>& opened);
    void flushStemAttachBacklog();
    void releaseStemSets();
    // Stops the player and attaches an empty set (the open song is being deleted).
    void detachStems();
    void stemPlayPause();
    void stemStopRewind();
    void stemSeekFraction(double fraction);
    double stemPositionSeconds() const;
    double stemLengthSeconds() const;
    // Last slot below stemCount named exactly "voz"; -1 when the song has no voice.
    int voiceStemSlot() const;
    // Starts writing the mix (or the instrumental) to path; deck 0/1 loads it when done, -1 none.
    void exportStemMix(const std::wstring& path, bool instrumental, int deck);
    // Body of the export task: "" or the message for the status line.
    static std::string exportStemMixTask(std::vector<TrackPtr> tracks, std::vector<float> gains, std::wstring path);
    // Saves one stem alone (a solo for the length of the request) through the save dialog.
    void saveStemAsWav(int slot);
    void drawStemsWindow(const ImVec2& p0, const ImVec2& p1);
    void drawSeparatorPanel(const ImVec2& p0, const ImVec2& p1);
    void drawStemPlayer(const ImVec2& p0, const ImVec2& p1);

    // ---- VirtualDJ import (vdj/vdj_app.cpp, vdj/vdj_dialog.cpp)
    // The start-up detection task's body: the databases found on this machine.
    static std::vector<VdjDatabase> detectVdjTask();
    // The import task's body, on a thread of its own at below-normal priority.
    VdjImportReport vdjImportTask(std::wstring xmlPath, VdjImportOptions options);
    // The track loader's grid hook, holding the only reference to the look-up cache.
    static GridLookup lookupVdjGrid(std::shared_ptr<VdjLookup> cache);
    // Opens the import window by hand (menus, Preferences): searches the databases again.
    void openVdjImport();
    // Once per frame: the detection's offer, the import's report, the decks and the status line.
    void pollVdjImport();
    // The window "Importar de VirtualDJ", while vdjDialogOpen.
    void drawVdjImportDialog();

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
    // Rack panel and its modules' own state between frames (rack/rack_panel.h).
    std::unique_ptr<RackPanelView> rackPanelView;
    std::wstring lastLoopExport;              // full path of the last exported loop
    std::function<std::time_t()> loopExportClock;  // time of an export; empty = the wall clock

    Settings settings;
    AudioEnginePtr engineCore = makeAudioEngine();                // the real-time engine
    EngineControls& engine = engineControls(*engineCore);         // its decks, mixer, command ring
    AudioEngine& audioEngine() { return *engineCore; }            // with the bus and the players
    const AudioEngine& audioEngine() const { return *engineCore; }
    AudioOutput audioOut;            // audio devices; closed before the engine goes
    TrackLoader trackLoader;         // deck loads, with its thread (started by its constructor)
    Recorder recorder;               // mix recorder; its thread exists only while recording
    Library library;                 // music library with its worker threads
    MidiManager midi;                // MIDI ports, learned bindings and "midi.json" (midi/)
    // The script-driven controllers (controllers/controller_list.cpp): made by init, gone at shutdown.
    std::unique_ptr<ControllerHost> controllers;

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
    bool sessionFileRefused = false; // "sesion.json" is not a regular file: neither read nor written
    int32_t mainView = 0;            // 0 decks, 1 stem separator, 2 library, 3 docked mixing lab
    double lastLibrarySave = 0.0;
    double now = 0.0;                // seconds since the first update() of the run
    double audioLostSince = -1.0;    // App clock when a lost device was noticed; -1 = none pending
    double lastAudioCheck = 0.0;     // last reopening after a loss or check of the simulated output
    // Retry of the simulated output (app/audio_retry.h).
    std::unique_ptr<AudioRetry> audioRetry;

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

    // Side panel (ui/browser/sidelist.cpp).
    int32_t sidelistSelected = -1;  // selected row of the Sidelist tab; -1 none
    // Details column (ui/browser/track_details.cpp, cover_box.cpp): what it drew last.
    ui::DetailsFrame detailsFrame;

    // Folder tree (ui/browser/folder_tree.cpp, folder_nodes.cpp).
    std::vector<FsNode> pcRoots;         // the roots under "Este equipo"
    std::vector<FsNode> favouriteRoots;  // one per library root, in the library's order
    bool pcTreeBuilt = false;
    float treeLeft = 0.0f, treeRight = 0.0f;  // screen x of the row area, set every frame
    float treeRowHeight = 0.0f;               // 26 u, set every frame
    char treeFilter[64] = {};                 // the filter box's UTF-8 text
    // The tree's own state between frames (ui/browser/folder_tree.h).
    std::unique_ptr<FolderTreeView> folderTreeView;

    // List-name dialog (ui/browser/list_name_dialog.cpp).
    int32_t nameDialogMode = 1;
    bool nameDialogRequest = false;      // open the dialog on the next frame
    std::vector<std::wstring> nameDialogPaths;
    int32_t renameIndex = -1;            // the list mode 0 renames
    char nameBuffer[96] = {};

    // Track table (ui/browser/track_table.cpp).
    int32_t autoHiddenColumns = 0;  // value 2: the table switched VALORACIÓN off for lack of width
    bool scrollToCurrent = false;   // centre currentRow on the next draw

    // The table's own state between frames: header, menus, pickers (ui/browser/track_table_view.h).
    std::unique_ptr<TrackTableView> trackTableView;
    // The library relocation's own state between frames (ui/browser/browser_folders.h).
    std::unique_ptr<LibraryRelocation> relocation;

    // Per-frame MIDI dispatch (midi/midi_dispatch.cpp). Tables indexed action * 2 + (deck & 1).
    std::array<double, kMidiSlotCount> midiActivity{};          // App::now of each pair's last command
    std::array<SoftTakeoverSlot, kMidiSlotCount> softTakeover{};
    double softTakeoverBlockedAt = -10.0;  // App::now of the last value soft takeover held back
    double lightTestUntil = 0.0;           // every button LED lit while App::now is below it
    // SHIFT between commands and the light test's LEDs (midi/midi_dispatch_state.h).
    std::unique_ptr<MidiDispatchState> midiDispatchState;
    double nextMidiScan = 0.0;             // App::now of the next port check
    float frameStep = 0.0f;                // seconds between the last two updates (0..1)

    // Controller window (midi/controller_window.cpp, controller_wizard.cpp, controller_tabs.cpp).
    int32_t wizardStep = -1;          // -1 not running, 0..47 the step shown, 48 and above finished
    double wizardFlashUntil = 0.0;    // App::now until which the step shows what it just learned
    std::string wizardLastText;       // description of that binding
    // The window's own state between frames (midi/controller_window.h).
    std::unique_ptr<ControllerWindowView> controllerWindowView;

    // VirtualDJ import (vdj/). The tasks' futures come after the library, so a task still
    // running when the App goes is waited for while the library exists.
    bool vdjDialogOpen = false;
    bool vdjOffer = false;                     // opened by the start-up offer
    std::vector<VdjDatabase> vdjCandidates;    // the databases the window lists
    int32_t vdjSelected = 0;
    VdjImportOptions vdjOptions;               // in memory only, defaults at every start
    std::future<VdjImportReport> vdjImport;    // the running import; invalid when none
    std::future<std::vector<VdjDatabase>> vdjDetection;  // the start-up detection
    std::atomic<float> vdjProgress{0.0f};
    std::atomic<bool> vdjCancel{false};
    std::string vdjMessage;                    // result text at the bottom of the window
    bool vdjMessageWarn = false;

    // Event scheduler (UI thread only).
    std::vector<SchedulerEvent> schedulerEvents;  // in the order the user added them
    double fadeStart = -1.0;         // App::now when the final master fade began; -1 none
    float fadeLevel = 0.0f;          // master volume when the fade began
    double lastSchedulerCheck = 0.0; // App::now of the last daily check
    SchedulerClock schedulerClock;   // local time; empty = the wall clock (tests set their own)
    bool schedulerFileDamaged = false; // the file was not read whole: keep a copy before a save

    // Mix recording (decks/mix_recording.cpp).
    std::array<std::string, 2> tracklistLastPath;  // per deck, the path last written to the tracklist
    std::array<bool, 2> tracklistLogged{};         // per deck, the current play has its line
    std::vector<std::string> tracklistLines;       // lines of the running (or last) recording
    bool tracklistOn = false;                      // the running recording keeps a tracklist
    int32_t recordingFormat = 0;                   // RecFormat of the running recording
    uint32_t recordingRate = 0;                    // frames per second of the running recording
    std::wstring lastRecordingPath;                // the last stopped recording

    AutomixState automix;

    // Deck and mixer views (ui/decks/).
    std::array<int32_t, 2> hotCueMenuIndex{};  // hot cue the hot-cue menu edits, 0..7
    std::array<bool, 2> cueHeld{};             // CUE pressed (code 5 sent), release not yet queued

    // Waveforms and phase meter (ui/decks/).
    std::array<DeckOverview, 2> deckOverviews;             // per deck: bars, drops and overview columns
    std::array<double, 2> zoomMenuTime{};                  // track time under the right click of "zwmenu%d"

    // Deck tabs, menus, jog and next-track suggestions (ui/decks/).
    std::array<bool, 2> rollHeld{};            // a ROLL button holds a roll (code 25 sent, 26 not yet queued)
    std::array<bool, 2> reverseHeld{};         // "REV mantener" holds the reverse
    std::array<float, 2> motionSeconds{1.0f, 1.0f};  // SPIN and FRENO duration, 0.15..4 s; not saved
    // The hot-cue menu's name field and the zoomed waveforms' columns (ui/decks/deck_panel_view.h).
    std::unique_ptr<DeckPanelView> deckPanelView;

    // Instrument panels (ui/instruments/).
    std::unique_ptr<InstrumentPanelsView> instrumentPanelsView;  // the drum lamps (instrument_rules.h)
    int32_t selectedPad = 0;                   // the pad the side column shows
    std::array<bool, kPadSlotCount> padHeld{}; // press sent, release still due

    // Organise panel: the new smart list's form, kept for the run (ui/browser/organize_panel.h).
    std::unique_ptr<OrganizeForm> organizeForm;

    // Cover searches from the browser (ui/covers/cover_search_app.cpp); they live for the run.
    bool coverSearchActive = false;      // a forced search of several tracks runs; its summary is due
    uint64_t coverBatchCursor = 0;       // library track index where the walk goes on
    uint64_t coverBatchDoneCount = 0;    // library track count when the walk last reached the end
    bool coverBatchDone = false;
    double coverBatchLastTick = 0.0;     // App::now of the last pass
    double coverBatchPausedUntil = 0.0;  // App::now until which the walk rests; 0 none
    double coverCacheLastSave = 0.0;     // App::now of the last timed save of the search cache
    int32_t coverOfflineStreak = 0;      // automatic results with status 5 in a row
    int32_t coversDownloaded = 0;        // status 3 since the last forced search of several tracks
    int32_t coversNotFound = 0;          // status 4 or 5 since then
    ui::CoverFetcher* coverFetcherForTest = nullptr;
    ui::CoverCache* coverCacheForTest = nullptr;

    // Harmonic mixing lab: key views (mixlab/).
    int32_t keyMenuKey = -1;  // the key the wheel's right-click menu is about

    // Harmonic mixing lab: the A→B rehearsal, run by update() (mixlab/lab_rehearsal.cpp).
    LabRehearsal labRehearsal;

    // Stem separation (stems/): the engine, its installer and the job worker, with their threads.
    StemSeparator stems;

    // Stem songs, the stem player's UI side and exports (stems/). The Tracks held here may be
    // read by the audio thread; they are dropped only on the UI thread once a later set is taken.
    std::vector<StemSong> stemSongs;             // as last listed, newest first
    uint64_t stemListVersion = 0;                // separator change counter of that listing
    std::wstring openStemFolder;                 // song opened last; emptied when it is deleted
    StemSong openedStemSong;                     // copy of the song opened last
    std::future<std::vector<TrackPtr>> stemOpenTask;
    bool sixStems = true;                        // the panel's stem-count choice
    std::array<TrackPtr, kMaxStems> stemTracks;  // open stems, packed from slot 0
    std::array<std::string, kMaxStems> stemNames;
    int32_t stemCount = 0;
    std::array<StemSet, 4> stemSets{};           // record of sequence s is s mod 4
    int32_t stemSetSeq = 0;                      // last sequence given to an attach
    std::vector<PendingStemSet> pendingStemSets; // sent (or waiting) and not yet seen taken
    std::vector<AudioCommand> stemAttachBacklog; // attaches the full ring refused, oldest first
    std::array<TrackPtr, kMaxStems> engineStemTracks;  // the set the audio thread took last
    std::future<std::string> stemExportTask;
    std::wstring stemExportPath;
    int32_t stemExportDeck = -1;
    StemPageFrame stemPageFrame;                 // what the stems page drew last

    // Re-analyses of the decks' tracks (ui/decks/reanalysis.cpp): the running task's future and
    // the path it belongs to, per deck. Last members but the clock shift: a task still running
    // when the App goes is waited for before anything else is destroyed.
    std::array<std::future<BeatInfo>, 2> reanalysisFutures;
    std::array<std::wstring, 2> reanalysisPaths;

    // Tests move the App clock forward instead of waiting.
    std::chrono::nanoseconds clockShiftForTest{0};

    // Self test (selftest/): while `running` is set, saves and background work pause and status
    // and load lines go to its report; `finished` ends the main loop.
    AutotestState autotest;

private:
    // A finished load into the deck and the engine; false when the ring had no room for it.
    bool installLoad(const LoadResult& result);
    // Load (track set) or unload (empty) command with its retired entry; false when the ring is full.
    bool sendTrackCommand(int deck, const std::shared_ptr<Track>& track);

    // Parts of drawDeck (ui/decks/).
    float drawStemBar(int deck, const ui::DeckLayout& L, float u);
    bool drawPitchPrompt(int deck, const ui::DeckLayout& L, float y, float u);
    void drawPitchColumn(int deck, const ui::DeckLayout& L, float u);


    // Parts of drawTrackTable (ui/browser/track_table_rows.cpp): one row with its interactions,
    // and the drops the rows recorded, carried out once the table is closed.
    void drawTrackRow(int index, TrackTableFrame* frame);
    void finishTableDrops(TrackTableFrame* frame);

    // Parts of drawTrackTable (ui/browser/track_header*.cpp): the header strip, its menus and
    // the missing-files bar.
    void drawTrackHeader(TrackTableFrame* frame, ImVec2 origin, float width);
    void trackListMenu(const std::string& title, int32_t listIndex, int32_t density);
    void trackAddMenu(int32_t listIndex);
    void drawMissingBar(float u);

    // Folder tree helpers (ui/browser/folder_tree.cpp, tree_menus.cpp).
    void drawFullTree();
    void drawTreeMatches(const std::string& foldedFilter);
    void collectionContextMenu();
    void folderContextMenu(FsNode& node);
    void syncFavouriteRoots();

    // Steps of pollMidi (midi/midi_feedback.cpp).
    void checkMidiPorts();
    void runJogModel(int deck);
    void sendMidiLeds();

    // Clock bookkeeping of update(): kept per App rather than in function statics, so that
    // every App (one per run, several in tests) starts its own clock.
    bool clockStarted = false;
    std::chrono::steady_clock::time_point clockStart{};
    double previousNow = 0.0;
    double lastSecondStep = 0.0;
};

} // namespace zol
