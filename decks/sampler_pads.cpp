// Sampler pads on the interface side: background loading with the two-minute limit, installation
// through code 31 commands, release of replaced samples once the audio thread acknowledged them,
// the default built-in sounds and the pad events.
#include "decks/sampler_pads.h"

#include "analysis/track_decoder.h"
#include "app/app.h"
#include "app/paths.h"
#include "app/text.h"
#include "audio/instruments/instrument_controls.h"
#include "decks/one_shots.h"
#include "platform/regular_file.h"

#include <miniaudio.h>

#include <array>
#include <chrono>
#include <future>
#include <exception>

namespace zol {

namespace {

} // namespace

double padFileDeclaredSeconds(const std::wstring& path) {
    const std::string file = wideToUtf8(path);
    if (platform::checkRegularFile(file) != platform::OpenResult::Opened) return -1.0;
    ma_decoder_config config = ma_decoder_config_init(ma_format_f32, 2, 0);
    ma_decoder decoder;
    if (ma_decoder_init_file(file.c_str(), &config, &decoder) != MA_SUCCESS) return -1.0;
    ma_format format = ma_format_unknown;
    ma_uint32 channels = 0, rate = 0;
    ma_uint64 length = 0;
    double seconds = -1.0;
    if (ma_decoder_get_data_format(&decoder, &format, &channels, &rate, nullptr, 0) == MA_SUCCESS && rate > 0 &&
        ma_decoder_get_length_in_pcm_frames(&decoder, &length) == MA_SUCCESS && length > 0)
        seconds = double(length) / double(rate);
    ma_decoder_uninit(&decoder);
    return seconds;
}

namespace {

bool tooLongTrack(const Track& t) {
    return t.sampleRate > 0 && double(t.frameCount) / double(t.sampleRate) > kPadMaxSeconds;
}

} // namespace

PadDecodeResult decodePadFile(const std::wstring& path) {
    PadDecodeResult out;
    try {
        // A long file is refused from its declared length: decoding a whole album side only to
        // throw it away would keep the task busy and the memory taken for nothing.
        if (padFileDeclaredSeconds(path) > kPadMaxSeconds) {
            out.tooLong = true;
            return out;
        }
        std::string error;
        TrackPtr track = decodeTrackFile(path, error, nullptr, nullptr);
        if (track && tooLongTrack(*track)) {
            out.tooLong = true;
            return out;
        }
        out.track = std::move(track);
    } catch (const std::exception&) {
        out = PadDecodeResult{};
    } catch (...) {
        out = PadDecodeResult{};
    }
    return out;
}

std::string padOpenFailedText(int pad) {
    return "No se pudo abrir la muestra del pad " + std::to_string(pad + 1) + ".";
}

std::string padTooLongText(int pad) {
    return "La muestra del pad " + std::to_string(pad + 1) + " dura más de 2 minutos: elige una más corta.";
}

std::string padNameForFile(const std::wstring& path) {
    std::wstring name = fileNameOf(path);
    const size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos && dot > 0) name.resize(dot);
    return wideToUtf8(name);
}

// ---------------------------------------------------------------- App methods

PadDecodeResult App::loadPadFileTask(std::wstring path) { return decodePadFile(path); }

void App::loadPadFile(int pad, const std::wstring& path) {
    if (pad < 0 || pad >= kPadSlotCount || path.empty()) return;
    PadLoad load;
    load.pad = pad;
    load.path = path;
    try {
        load.result = std::async(std::launch::async, &App::loadPadFileTask, path);
    } catch (const std::exception&) {
        setStatus(padOpenFailedText(pad), true);
        return;
    }
    pads[size_t(pad)].loading = true;
    padLoads.push_back(std::move(load));
}

void App::collectPadLoads() {
    for (size_t i = 0; i < padLoads.size();) {
        PadLoad& load = padLoads[i];
        if (!load.result.valid() ||
            load.result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            ++i;
            continue;
        }
        PadDecodeResult result;
        try {
            result = load.result.get();
        } catch (...) {
            result = PadDecodeResult{};
        }
        const int pad = load.pad;
        const std::wstring path = load.path;
        padLoads.erase(padLoads.begin() + ptrdiff_t(i));
        pads[size_t(pad)].loading = false;
        for (const PadLoad& other : padLoads)
            if (other.pad == pad) pads[size_t(pad)].loading = true;
        if (result.tooLong) {
            setStatus(padTooLongText(pad), true);
        } else if (!result.track) {
            setStatus(padOpenFailedText(pad), true);
        } else {
            setPadSample(pad, result.track, padNameForFile(path), path, -1);
        }
    }
    for (size_t i = 0; i < padRetired.size();) {
        const RetiredPadSample& r = padRetired[i];
        const uint32_t ack = instrumentControls(instruments()).padAck[size_t(r.pad)].load(std::memory_order_acquire);
        if (ack >= uint32_t(r.seq)) padRetired.erase(padRetired.begin() + ptrdiff_t(i));
        else ++i;
    }
}

void App::setPadSample(int pad, const TrackPtr& sample, const std::string& name, const std::wstring& path,
                       int32_t builtIn) {
    if (pad < 0 || pad >= kPadSlotCount) return;
    const int32_t seq = padSeq + 1;
    padSeq = seq;
    PadSlot& slot = pads[size_t(pad)];
    if (slot.sample) padRetired.push_back(RetiredPadSample{pad, seq, slot.sample});
    slot.sample = sample;
    slot.name = name;
    slot.path = path;
    slot.builtIn = builtIn;
    AudioCommand c;
    c.code = CmdPad;
    c.deck = 0;
    c.arg = pad;
    c.value = double(PadOpInstall);
    c.object = sample.get();
    c.seq = seq;
    // A full ring drops the installation without a word: the old sound plays on and stays alive
    // on the retired list until a later sample of this pad is acknowledged.
    (void)engine.commands.push(c);
}

bool App::sendPadEvent(int pad, int operation) {
    if (operation != PadOpRelease && operation != PadOpPress && operation != PadOpStopAll) return false;
    if (operation != PadOpStopAll && (pad < 0 || pad >= kPadSlotCount)) return false;
    // A full ring refuses the event with the status line's warning; the caller keeps a release
    // due and sends it again, so a MANTENER pad never keeps sounding.
    return sendAudioCommand(0, CmdPad, double(operation), operation == PadOpStopAll ? 0 : pad);
}

void App::fillDefaultPads() {
    // The sounds are synthesised side by side (start-up waits for them), then put on their pads
    // in order here.
    std::array<std::future<TrackPtr>, kOneShotCount> sounds;
    for (int pad = 0; pad < kOneShotCount; ++pad) {
        const PadSlot& slot = pads[size_t(pad)];
        if (slot.sample || !slot.path.empty() || slot.builtIn != -1 || slot.userEmptied) continue;
        sounds[size_t(pad)] = std::async(std::launch::async, [pad] { return builtInOneShot(pad); });
    }
    for (int pad = 0; pad < kOneShotCount; ++pad)
        if (sounds[size_t(pad)].valid())
            setPadSample(pad, sounds[size_t(pad)].get(), oneShotName(pad), std::wstring(), pad);
}

} // namespace zol
