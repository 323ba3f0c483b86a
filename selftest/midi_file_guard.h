// The user's "midi.json" while the self test has the DDJ-WeGO preset in its place: a copy
// beside it ("midi.json.prueba") from before the preset is loaded until the user's bindings are
// back, so a run that dies in between leaves the copy, and the next start puts it back.
#pragma once

#include <string>

namespace zol {

// "midi.json.prueba" beside "midi.json".
std::wstring midiTestCopyPath();

// Copies "midi.json" to the copy; a missing "midi.json" gives an empty copy (there was no file).
// False when the copy could not be written.
bool keepMidiFileForTest();

// Puts the copy back over "midi.json" (an empty copy removes "midi.json") and removes the copy.
// True when a copy was there. Called at start-up before the bindings are read, and by the test
// once the user's bindings are back in memory.
bool restoreMidiFileAfterTest();

} // namespace zol
