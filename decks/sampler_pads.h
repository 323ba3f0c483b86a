// The App's side of the sixteen sampler pads: the PadSlot records, the pending file loads and the
// replaced samples kept alive until the audio thread has moved on, the pad decoding task with its
// two-minute limit, and the pad texts. The App methods (loadPadFile, collectPadLoads,
// setPadSample, sendPadEvent, fillDefaultPads) are defined in sampler_pads.cpp.
// Interface thread only, except decodePadFile, which runs on the load task's own thread.
#pragma once

#include "analysis/track.h"

#include <cstdint>
#include <future>
#include <string>

namespace zol {

constexpr int kPadSlotCount = 16;
constexpr double kPadMaxSeconds = 120.0;

enum PadOperation : int32_t { PadOpRelease = 0, PadOpPress = 1, PadOpStopAll = 2, PadOpInstall = 3 };

struct PadSlot {
    TrackPtr sample;          // the sound on the pad; null when empty
    std::string name;         // shown on the pad (UTF-8)
    std::wstring path;        // file the sound came from; empty for a built-in sound or nothing
    int32_t builtIn = -1;     // OneShotSound 0..7, -1 otherwise
    bool loading = false;     // a file load for this pad is pending
    bool userEmptied = false; // emptied by the user: the default pads leave it empty
};

// What the pad load task hands back: the decoded sound, or nothing with the reason.
struct PadDecodeResult {
    TrackPtr track;
    bool tooLong = false;     // longer than two minutes (decoding stopped there)
};

struct PadLoad {
    int32_t pad = 0;
    std::wstring path;
    std::future<PadDecodeResult> result;
};

struct RetiredPadSample {
    int32_t pad = 0;
    int32_t seq = 0;
    TrackPtr sample;
};

// Length of the file in seconds as its decoder declares it before decoding; negative when the
// file cannot be opened or does not say (the decoded length is then checked instead).
double padFileDeclaredSeconds(const std::wstring& path);

// Decodes a pad file, refusing it as too long without decoding past kPadMaxSeconds. Never throws.
PadDecodeResult decodePadFile(const std::wstring& path);

// "No se pudo abrir la muestra del pad N." and the two-minute warning (N = pad index + 1).
std::string padOpenFailedText(int pad);
std::string padTooLongText(int pad);

// The pad's name for a file: its name without the extension, UTF-8.
std::string padNameForFile(const std::wstring& path);

} // namespace zol
