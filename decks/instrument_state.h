// The stored form of the instrument section: the "instrumentos" object (clock, drum machine, bass
// line, sampler pads) that "rack.json" keeps (rack/rack_file.cpp reads and writes the file). The
// App methods (instrumentsToJson, instrumentsFromJson, resetInstruments) are defined in
// instrument_state.cpp. Interface thread only.
#pragma once

namespace zol {

constexpr const char* kInstrumentsKey = "instrumentos";

} // namespace zol
