// Where the App finds the instrument section: inside the engine's FX and instrument bus, which
// plays it on the audio thread. While the bus does not hold one yet, the App's own spare section
// keeps the interface side (panels, stored state, pads) working, unheard; the switch happens by
// itself once the bus has a member `instruments`. Interface thread.
#pragma once

#include "audio/instrument_section.h"

namespace zol {

template <class Bus>
constexpr bool busHostsInstruments = requires(Bus& bus) { bus.instruments; };

template <class Bus>
InstrumentSection& hostedInstruments(Bus& bus, InstrumentSection& spare) {
    if constexpr (busHostsInstruments<Bus>) return bus.instruments;
    else return spare;
}

template <class Bus>
const InstrumentSection& hostedInstruments(const Bus& bus, const InstrumentSection& spare) {
    if constexpr (busHostsInstruments<Bus>) return bus.instruments;
    else return spare;
}

} // namespace zol
