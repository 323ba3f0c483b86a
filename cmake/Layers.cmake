# Who may use whom. Each subsystem library links the libraries it uses, down the layers:
#
#   platform, resources
#   app_base        the App's shell-free helpers (texts, paths, the data folder, options)
#   analysis        decode, tempo, key
#   audio           primitives -> effects -> deck chain -> instruments -> engine
#   library
#   decks
#   ui_widgets      the interface's widgets, theme and colours
#   ui and the feature folders (midi, controllers, rack, mixlab, stems, vdj, selftest, ui/*)
#   app             the App, its shell and the entry
#
# A source that reaches a header of a library its own does not use (directly or through the
# libraries it uses), in any spelling of the include or through the headers it includes, fails the
# build, and so does a call of an App method defined in such a library; see cmake/CheckLayers.cmake.
# The uses that run the other way are listed at the end of this file, each with its reason and the
# move that retires it. A unit test folder is held to the library it links in the same way
# (tests/CMakeLists.txt).

zol_uses(app_base platform)
zol_uses(analysis app_base)
zol_uses(audio_primitives)
zol_uses(audio_fx audio_primitives app_base)
zol_uses(audio_deck audio_fx analysis)
zol_uses(audio_instruments audio_deck)
zol_uses(audio audio_instruments)
zol_uses(library analysis)
zol_uses(decks audio library)
zol_uses(ui_widgets app_base)
zol_uses(ui ui_widgets decks resources)
zol_uses(ui_covers ui)
zol_uses(ui_browser ui_covers)
zol_uses(controllers decks resources)
zol_uses(midi ui controllers)
zol_uses(stems ui)
zol_uses(vdj ui)
zol_uses(rack midi)
zol_uses(mixlab ui_browser)
zol_uses(ui_decks ui_browser mixlab midi)
zol_uses(ui_instruments ui_browser)
zol_uses(ui_stems ui_browser stems)
zol_uses(selftest controllers midi rack stems vdj mixlab)
zol_uses(app selftest ui_decks ui_instruments ui_stems)

# ---- Uses that run up the layers --------------------------------------------------------------
# Includes. App methods are defined across these folders (one section of app/app.h per subsystem),
# so they see the App and its shell's records, and through app/app.h what it includes; they link
# with it as one rescan group (zol_link_program).
zol_allow(decks ui ui_covers ui_browser ui_decks ui_instruments ui_stems
          midi controllers rack mixlab stems vdj selftest
  USES app
  BECAUSE "the App and its views meet here: App methods are defined in these folders"
  RETIRED_BY "each folder's App methods become functions of its own structs, given the parts of the App they need")
zol_allow(analysis USES app
  BECAUSE "key texts follow the App's chosen notation (analysis/key_display.cpp includes app/app.h, UI thread only)"
  RETIRED_BY "the key chip's text moves into the widgets with the notation passed in")
zol_allow(analysis USES library/tags.h library/id3v2.h
  BECAUSE "the track loader takes a key written in the file's tags, read by the library's reader"
  RETIRED_BY "the tag reader moves below the track loader, into analysis/")
zol_allow(library USES vdj/vdj_discovery.h
  BECAUSE "covers are also looked up in the folders where VirtualDJ keeps its own"
  RETIRED_BY "the cover lookup is given VirtualDJ's folders by its caller")
zol_allow(audio_fx USES audio
  BECAUSE "the active-effect list reads the engine (audio/audio_engine.h, and with it the deck chain), and the loop station defines its capture buffer"
  RETIRED_BY "the active-effect list and the loop capture move up into audio/, beside the engine")
zol_allow(audio_fx USES audio/deck/dj_filter.h
  BECAUSE "the effect slot's filter is the deck's DJ filter"
  RETIRED_BY "the DJ filter moves down into audio/fx/, which the deck chain uses")
zol_allow(audio_fx USES audio_instruments
  BECAUSE "the loop station defines the instrument bus's looper commands and render (audio/instruments/instrument_bus.h and the instruments it holds)"
  RETIRED_BY "the looper's commands and render move up into audio/instruments/")
zol_allow(decks USES midi/midi_actions.h
  BECAUSE "loading a track re-arms the soft takeover of the native pitch action"
  RETIRED_BY "the soft takeover moves into decks/ as one function with its thresholds")
zol_allow(decks USES ui/windows/file_helpers.h
  BECAUSE "a recording's file name goes through the interface's safe-name rule"
  RETIRED_BY "the safe-name rule moves down into app_base")
zol_allow(ui USES controllers/script_controller.h controllers/control_namespace.h
                  controllers/controller_preset.h ui/covers/cover_fetcher.h
  BECAUSE "the status bar shows the controller scripts' and the cover search's state"
  RETIRED_BY "the status bar is handed the scripts' and the cover search's state by the App")
zol_allow(controllers USES midi/soft_takeover.h
  BECAUSE "the mapping test keeps the native table's soft-takeover rule"
  RETIRED_BY "the soft takeover moves into decks/ as one function with its thresholds")

# Calls of App methods defined in a library the caller does not use (the program links them as one
# rescan group, so these link; each is a call that runs up the layers).
zol_allow(midi controllers rack selftest
  CALLS clearAllFx clearAllFxEverywhere listActiveFx isNearTrackEnd
  BECAUSE "the deck services live with the effect views in ui/decks/active_fx.cpp"
  RETIRED_BY "the deck services of ui/decks/active_fx.cpp move into decks/")
zol_allow(decks CALLS selectNode addToSidelist addFavoriteFolder searchCoversOnline queueStemSeparation
  BECAUSE "loading a track makes the browser's, the cover search's and the stem queue's requests itself"
  RETIRED_BY "the deck loader returns those requests to its caller")
zol_allow(ui_browser CALLS drawKeyChip keySourceName setKeyFilter setManualKey drawCamelotWheel drawKeyPopup
  BECAUSE "the track table and menus draw the key chip and the key views of mixlab/"
  RETIRED_BY "the key chip's text moves into the widgets with the notation passed in, and the key views below the browser")
zol_allow(vdj CALLS refreshDeckKey
  BECAUSE "an import refreshes the loaded decks' keys through the key views of mixlab/"
  RETIRED_BY "the deck key refresh moves into decks/")
zol_allow(ui_instruments CALLS drawMidiLearnMenu
  BECAUSE "the instrument panels offer the rack's MIDI-learn menu"
  RETIRED_BY "the MIDI-learn menu moves below both its users, into midi/")
zol_allow(rack CALLS drawDrumMachine drawPads drawBassSynth
  BECAUSE "the rack panel draws the instrument panels of ui/instruments/"
  RETIRED_BY "the rack panel is handed the instruments' draw functions by the App")
zol_allow(midi CALLS rackMidi sendRackLeds
  BECAUSE "native MIDI hands the rack its messages and its lights"
  RETIRED_BY "the rack registers its MIDI handler and lights with midi/")
zol_allow(midi controllers CALLS moveBrowserSelection selectPlaylistStep
  BECAUSE "native MIDI and the scripts move the browser's selection"
  RETIRED_BY "the browser's selection moves into a service below midi/ and controllers/, in decks/")
zol_allow(ui ui_browser CALLS openVdjImport
  BECAUSE "the top bar, preferences and the browser's menus open the VirtualDJ import"
  RETIRED_BY "the menus raise a request that vdj/ serves")
zol_allow(ui_browser ui_decks CALLS queueStemSeparation openStemSong
  BECAUSE "the browser and the deck's stem bar ask for a separation or a stem song"
  RETIRED_BY "stem requests go through a queue in decks/ that stems/ serves")
zol_allow(ui CALLS coverFetcher drawFxSummaryButton
  BECAUSE "the status bar shows the cover search's state, the top bar the effects' summary"
  RETIRED_BY "the status bar is handed the cover search's state, and the effects' summary moves into ui/windows/ over the deck services in decks/")
zol_allow(ui_browser CALLS drawOverviewWaveform
  BECAUSE "the track details draw the deck's overview waveform"
  RETIRED_BY "the overview waveform's drawing moves into the widgets")
