// The eleven audio-output settings: the first member of Settings, the App's applied copy edited
// by the audio set-up window, and the argument of AudioOutput::open. Plain data, UI thread.
#pragma once

#include <cstdint>
#include <string>

namespace zol {

struct AudioConfig {
    std::string device;                // main output device by name (UTF-8); empty = default
    int32_t periodMs = 10;             // clamped into 2..100 when opening
    int32_t sampleRate = 0;            // 0 or negative = the device's own rate
    bool exclusive = false;
    int32_t hpRouting = 1;             // 0..4, the engine's output modes; only 3 matters on open
    std::string hpDevice;              // separate headphone device; empty = the main device
    int32_t audioOutMode = 1;          // 0 speakers only, 1 speakers + headphones, 2 decks separated
    int32_t audioHwMode = 0;           // 0 built-in, 1 audio interface, 2 stereo-to-mono Y splitter
    int32_t audioSpkChan = 0;          // 0..3 channel pairs 1-2..7-8, 4 channel 1 mono, 5 channel 2 mono
    int32_t audioHpChan = 1;
    std::string audioProfile = "config 1";
};

} // namespace zol
