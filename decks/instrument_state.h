// The stored form of the instrument section: the "instrumentos" object (clock, drum machine, bass
// line, sampler pads) kept inside "rack.json", and the file access for that object alone. The App
// methods (instrumentsToJson, instrumentsFromJson, resetInstruments, loadInstrumentState,
// updateInstruments, saveInstrumentState) are defined in instrument_state.cpp.
// Interface thread only.
#pragma once

#include <string>

namespace zol {

constexpr const char* kRackFileName = "rack.json";
constexpr const char* kInstrumentsKey = "instrumentos";
constexpr double kInstrumentSaveCheckSeconds = 2.0;

// The compact text of the "instrumentos" value of the rack file at `path`; empty when the file is
// missing, damaged, not an object or has no such key.
std::string readRackInstruments(const std::wstring& path);

// Puts `instruments` (compact JSON text of an object) under "instrumentos" in the rack file at
// `path`, keeping the file's other keys, through "rack.json.tmp" and a rename. A rack file that
// cannot be read as an object is replaced. False when the text is not an object or the write failed.
bool writeRackInstruments(const std::wstring& path, const std::string& instruments);

} // namespace zol
