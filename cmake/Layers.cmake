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
# A source that includes a header of a library its own does not use (directly or through the
# libraries it uses) fails the build; see cmake/CheckLayers.cmake. The few uses that run the
# other way are listed at the end of this file, each with its reason. A unit test folder is held to
# the library it links in the same way (tests/CMakeLists.txt).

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
# App methods are defined across these folders (one section of app/app.h per subsystem), so they
# see the App and its shell's records; they link with it as one rescan group (zol_link_program).
zol_allow(decks ui ui_covers ui_browser ui_decks ui_instruments ui_stems
          midi controllers rack mixlab stems vdj selftest
  USES app
  BECAUSE "the App and its views meet here: App methods are defined in these folders")
zol_allow(analysis USES app/app.h
  BECAUSE "key texts follow the App's chosen notation (analysis/key_display.cpp, UI thread only)")
zol_allow(analysis USES library/tags.h
  BECAUSE "the track loader takes a key written in the file's tags, read by the library's reader")
zol_allow(library USES vdj/vdj_discovery.h
  BECAUSE "covers are also looked up in the folders where VirtualDJ keeps its own")
zol_allow(audio_fx USES audio/audio_engine.h
  BECAUSE "the active-effect list reads the engine, and the loop station defines its capture buffer")
zol_allow(audio_fx USES audio/deck/dj_filter.h
  BECAUSE "the effect slot's filter is the deck's DJ filter")
zol_allow(audio_fx USES audio/instruments/instrument_bus.h
  BECAUSE "the loop station defines the instrument bus's looper commands and render")
zol_allow(decks USES midi/midi_actions.h
  BECAUSE "loading a track re-arms the soft takeover of the native pitch action")
zol_allow(decks USES ui/windows/file_helpers.h
  BECAUSE "a recording's file name goes through the interface's safe-name rule")
zol_allow(ui USES controllers/script_controller.h ui/covers/cover_fetcher.h
  BECAUSE "the status bar shows the controller scripts' and the cover search's state")
zol_allow(controllers USES midi/soft_takeover.h
  BECAUSE "the mapping test keeps the native table's soft-takeover rule")
