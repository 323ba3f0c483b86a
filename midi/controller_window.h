// Texts every MIDI view uses to describe a learned binding and a received message, and the
// byte-safe cut of a text shown in the controller window.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace zol {

// "SHIFT+CC 1 · nº 33 · 14 bits": layer, "CC" for type 11 (else "Nota"), channel + 1, number and
// the 14-bit mark. At most 63 bytes.
std::string describeBinding(uint8_t type, uint8_t channel, uint8_t data1, bool shift, bool hiRes);
// "CC 7 (0x07) · canal 1 · valor 64" for control changes; every other status reads as a note,
// "pulsada" only for a note-on with a velocity. At most 95 bytes.
std::string describeMidiMessage(uint8_t status, uint8_t data1, uint8_t data2);
// The first `maxBytes` bytes of a UTF-8 text, shortened further so that no character is cut.
std::string utf8Prefix(const std::string& text, size_t maxBytes);

} // namespace zol
