// Audio output devices on miniaudio.
#include "audio/audio_output.h"

#include <time.h>

#include <algorithm>
#include <cstring>

#include <miniaudio.h>

#include "audio/audio_engine.h"
#include "audio/callback_watch.h"

namespace zol {

namespace {

// What the sound system's result code means, in Spanish (its own descriptions are English).
std::string deviceErrorText(ma_result r) {
    switch (r) {
    case MA_FAILED_TO_OPEN_BACKEND_DEVICE: return "el dispositivo no se pudo abrir";
    case MA_FAILED_TO_START_BACKEND_DEVICE: return "el dispositivo no se pudo poner en marcha";
    case MA_FAILED_TO_INIT_BACKEND:
    case MA_NO_BACKEND: return "no hay sistema de sonido disponible";
    case MA_NO_DEVICE:
    case MA_DOES_NOT_EXIST: return "el dispositivo no está";
    case MA_DEVICE_TYPE_NOT_SUPPORTED: return "el dispositivo no admite este uso";
    case MA_SHARE_MODE_NOT_SUPPORTED: return "el dispositivo no admite el modo exclusivo";
    case MA_FORMAT_NOT_SUPPORTED: return "el dispositivo no admite este formato";
    case MA_BUSY:
    case MA_DEVICE_ALREADY_INITIALIZED: return "el dispositivo está en uso";
    case MA_ACCESS_DENIED: return "sin permiso";
    case MA_OUT_OF_MEMORY: return "memoria insuficiente";
    case MA_INVALID_ARGS:
    case MA_INVALID_DEVICE_CONFIG: return "configuración no válida";
    case MA_TIMEOUT: return "tiempo de espera agotado";
    // Codes without a text of their own keep their number, so the message still tells them apart.
    default: return "error de audio " + std::to_string(int(r));
    }
}

} // namespace

namespace {

constexpr const char* kNoSystemReady = "Sistema de audio no disponible.";
constexpr const char* kDefaultDisplayName = "Predeterminado del sistema";
constexpr const char* kSimulatedDeviceName = "Sin salida (modo simulado)";
constexpr const char* kExclusiveRefused =
    "El modo exclusivo no está disponible; se usa el modo compartido.";
// Starts with a space because open() appends it to an error sentence; kSimulatedSuffix does the
// same.
constexpr const char* kUsingDefault = " Se usa el dispositivo predeterminado.";
constexpr const char* kNoOutput = "No hay salida de audio.";
constexpr const char* kSimulatedSuffix = " Funcionando en modo simulado (sin sonido).";
// Frames handled between two updates of the read index, so a long request frees ring space as it
// goes and picks up frames written meanwhile.
constexpr int kChunk = 256;

std::string headphonesMissingNote(const std::string& name) {
    return "Los auriculares (\"" + name + "\") no están conectados: no suenan hasta que vuelvan.";
}

} // namespace

// The reading end of the headphone ring, run on the headphone device's thread. Both indices count
// single samples, two per frame, and keep growing; the mask turns them into places in the buffer.
// Where the ring runs dry it plays silence.
void feedHeadphoneDevice(AudioRing& ring, int headphonePeriod, float* out, uint32_t frames,
                         int c) {
    if (!out || c <= 0) return;
    // At least 1, so the limits below stay above zero.
    const uint64_t hp = uint64_t(std::max(1, headphonePeriod));
    // The two devices' clocks drift apart: bound the headphone latency by skipping ahead.
    {
        const uint64_t w = ring.writeIndex.load(std::memory_order_acquire);
        const uint64_t r = ring.readIndex.load(std::memory_order_relaxed);
        const uint64_t queued = (w - r) / 2;
        // Past six periods it drops the oldest frames and keeps two periods. With a period of 480
        // and 3000 frames queued, it skips 2040 frames (4080 samples) and leaves 960. The skip is
        // a whole number of frames, so left and right stay in place.
        if (queued > 6 * hp) ring.readIndex.store(r + (queued - 2 * hp) * 2, std::memory_order_release);
    }
    uint32_t done = 0;
    while (done < frames) {
        const uint32_t chunk = std::min<uint32_t>(kChunk, frames - done);
        const uint64_t w = ring.writeIndex.load(std::memory_order_acquire);
        const uint64_t r = ring.readIndex.load(std::memory_order_relaxed);
        // Rounded down to an even count, so half a frame is never taken and the channels can't
        // swap: 7 waiting samples give 6.
        const uint64_t avail = std::min<uint64_t>(w - r, uint64_t(chunk) * 2) & ~uint64_t(1);
        for (uint32_t i = 0; i < chunk; ++i) {
            float l = 0.0f, rr = 0.0f;
            if (uint64_t(i) * 2 < avail) {
                l = ring.data[size_t((r + uint64_t(i) * 2) & ring.mask)];
                rr = ring.data[size_t((r + uint64_t(i) * 2 + 1) & ring.mask)];
            }
            float* frame = out + size_t(done + i) * size_t(c);
            if (c >= 4) {
                // With four channels or more the mix goes to both the first and second pair, so
                // it's heard on either output.
                frame[0] = l;
                frame[1] = rr;
                frame[2] = l;
                frame[3] = rr;
                for (int k = 4; k < c; ++k) frame[k] = 0.0f;
            } else if (c >= 2) {
                frame[0] = l;
                frame[1] = rr;
                if (c == 3) frame[2] = 0.0f;
            } else {
                frame[0] = (l + rr) * 0.5f;
            }
        }
        // Published after the copying, because the writer may reuse the space as soon as it sees
        // the new index.
        ring.readIndex.store(r + avail, std::memory_order_release);
        done += chunk;
    }
}

// The device side of AudioOutput, kept on the heap because miniaudio's devices and contexts must
// not move once initialised. The callbacks reach it through pUserData, so the fields they share
// with the UI thread are atomic or are set before the device starts.
struct AudioDeviceState {
    ma_context mainContext{};
    bool mainReady = false;
    ma_context silentContext{};
    bool silentReady = false;
    // Memory owned by mainContext, valid until the next listing or the end of that context. Device
    // ids are taken from here by index, so list and index must come from the same refresh.
    ma_device_info* playbackInfos = nullptr;
    ma_uint32 playbackCount = 0;
    ma_device mainDevice{};
    bool mainInitialised = false;
    ma_device cueDevice{};
    bool cueInitialised = false;
    AudioEngine* engine = nullptr;
    // Set around deliberate stops, so onNotification doesn't report them as a lost device.
    std::atomic<bool> closing{false};
    std::atomic<bool> lost{false};
    std::atomic<bool> cueLost{false};
    // In frames; feedHeadphoneDevice measures its latency limit in this unit.
    int32_t headphonePeriod = 480;
    // The real context's back-end and configuration, to connect again after the server went away.
    ma_backend mainBackend = ma_backend_null;
    // Set once the first connection has worked. Without it refreshDevices doesn't try to connect
    // again, as there is no back-end to return to.
    bool mainBackendKnown = false;
    // The main context is then built on the null back-end, on reconnection too.
    bool mainOnNull = false;
    // The main device runs on the real context (false: on the silent one, or none runs).
    bool mainOnRealContext = false;
    // What the headphone device is opened with when it comes back: the main device's
    // configuration of the last opening and the routing that needs the second device.
    ma_device_config cueTemplate{};
    // The mode wanted before a missing headphone device changed it; reopenHeadphones restores it.
    int32_t cueMode = 0;
    // The main device was opened as the system default (no device named): the sound server
    // moves it along when the desktop's default changes.
    bool followsDefault = false;
    // Callbacks of each device (the device threads count, the UI thread watches).
    std::atomic<uint64_t> mainCallbacks{0};
    std::atomic<uint64_t> cueCallbacks{0};
    CallbackWatch watch;
    // Main callbacks that came later than the device's buffer lasts (its sound ran dry): the
    // main device's thread measures, the UI thread reads. gapNs = 0: not measured.
    std::atomic<uint64_t> callbackGaps{0};
    int64_t gapNs = 0;
    int64_t lastCallbackNs = 0;
};

namespace {

// ---- device callbacks (audio-thread code) ----

void onMainData(ma_device* device, void* output, const void*, ma_uint32 frames) {
    auto* st = static_cast<AudioDeviceState*>(device->pUserData);
    if (!st || !st->engine) return;
    // Counted before the rendering; watchCallbacks sees a stalled device when this stops growing.
    st->mainCallbacks.fetch_add(1, std::memory_order_relaxed);
    if (st->gapNs > 0) {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        const int64_t t = int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
        // The first callback after opening has nothing to compare with, so it just sets the time.
        // With gapNs at 20 ms, a callback 25 ms after the one before counts as one gap.
        if (st->lastCallbackNs > 0 && t - st->lastCallbackNs > st->gapNs)
            st->callbackGaps.fetch_add(1, std::memory_order_relaxed);
        st->lastCallbackNs = t;
    }
    st->engine->process(static_cast<float*>(output), int(frames), int(device->playback.channels));
}

void onCueData(ma_device* device, void* output, const void*, ma_uint32 frames) {
    auto* st = static_cast<AudioDeviceState*>(device->pUserData);
    if (!st || !st->engine) return;
    st->cueCallbacks.fetch_add(1, std::memory_order_relaxed);
    // The engine's own callback writes this ring, so the two device threads meet in the ring and
    // not in process().
    feedHeadphoneDevice(st->engine->cueRing, st->headphonePeriod, static_cast<float*>(output),
                        frames, int(device->playback.channels));
}

// Just sets a flag, because miniaudio doesn't allow a device to be released from its own callback.
// The UI thread reads the flags through deviceLost() and headphonesLost().
void onNotification(const ma_device_notification* n) {
    if (!n || !n->pDevice) return;
    auto* st = static_cast<AudioDeviceState*>(n->pDevice->pUserData);
    if (!st) return;
    // A stop that nobody here asked for means the device went away.
    if (n->type == ma_device_notification_type_stopped && !st->closing.load()) {
        if (n->pDevice == &st->cueDevice) st->cueLost.exchange(true);
        else st->lost.exchange(true);
    }
}

std::string backendText(ma_backend b) {
    switch (b) {
    case ma_backend_pulseaudio: return kTextBackendPulse;
    case ma_backend_alsa: return kTextBackendAlsa;
    case ma_backend_null: return kTextBackendSimulated;
    default: return kTextBackendOther;
    }
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// Stops the device before releasing it. Releasing alone waits for the device thread, which on
// PulseAudio sleeps until its stream sends an event: a stream the server dropped (its sink
// unloaded) never does, and the release would wait for ever. Stopping wakes the thread first.
void releaseDevice(ma_device& device) {
    ma_device_stop(&device);
    ma_device_uninit(&device);
}

} // namespace

AudioOutput::AudioOutput() : state(std::make_unique<AudioDeviceState>()) { resetPublicState(); }

AudioOutput::~AudioOutput() {
    // Devices go before their contexts, since a miniaudio device must not outlive the context it
    // was made from.
    close();
    if (state->mainReady) ma_context_uninit(&state->mainContext);
    if (state->silentReady) ma_context_uninit(&state->silentContext);
    state->mainReady = state->silentReady = false;
}

// Puts the published fields back to the values of a closed output. The device list and the
// counters of restarts and rate changes stay.
void AudioOutput::resetPublicState() {
    outputOpen = false;
    simulated = false;
    backendName.clear();
    deviceName.clear();
    headphoneDeviceName.clear();
    missingHeadphoneDevice.clear();
    sampleRate = 0;
    renderChannels = 0;
    channels = 2;
    periodFrames = 0;
    exclusive = false;
    outputMode = 0;
    speakerPair = 0;
    headphonePair = 1;
    note.clear();
}

// Prepares up to two contexts: a silent one for simulated mode and, unless nullAudio is set, the
// real one. It returns true if either exists, so the result can be true with an error text set:
// output is then possible, but without sound. A second call keeps contexts that already work.
bool AudioOutput::initContext(std::string& error, bool nullAudio, bool mainOnNullBackend) {
    error.clear();
    if (!state->silentReady) {
        const ma_backend nullOnly[] = {ma_backend_null};
        state->silentReady =
            ma_context_init(nullOnly, 1, nullptr, &state->silentContext) == MA_SUCCESS;
    }
    if (!nullAudio && !state->mainReady) {
        state->mainOnNull = mainOnNullBackend;
        if (startMainContext(false)) state->mainBackendKnown = true;
        else error = kAudioNoSystemText;
    }
    refreshDevices();
    return state->mainReady || state->silentReady;
}

bool AudioOutput::startMainContext(bool again) {
    AudioDeviceState& st = *state;
    // Order of preference: ALSA is tried when PulseAudio can't be reached.
    const ma_backend real[] = {ma_backend_pulseaudio, ma_backend_alsa};
    const ma_backend nullOnly[] = {ma_backend_null};
    ma_context_config cfg = ma_context_config_init();
    // The device threads ask for real-time scheduling (granted to root or within the user's
    // real-time limit, else the library falls back to a normal thread): on a busy machine a
    // normal thread misses the sound server's deadlines at short periods.
    cfg.threadPriority = ma_thread_priority_realtime;
    // A connection made again keeps to the audio system found at start: a sound server that is
    // still away must not hand the output to another system for good.
    const ma_backend* list = st.mainOnNull ? nullOnly : real;
    ma_uint32 count = st.mainOnNull ? 1 : 2;
    if (again) {
        list = &st.mainBackend;
        count = 1;
    }
    st.mainReady = ma_context_init(list, count, &cfg, &st.mainContext) == MA_SUCCESS;
    // Remembers which back-end answered, as reconnections use this one alone.
    if (st.mainReady) st.mainBackend = st.mainContext.backend;
    return st.mainReady;
}

// The name is listed as a default device and openDevice refuses it, which lets a test go through
// the failure paths.
void AudioOutput::addUnopenableDeviceForTest(const std::string& name) {
    unopenableTestDevice = name;
    refreshDevices();
}

// Lists the playback devices anew and, if nothing runs on the real context, also repairs a dead
// connection. Earlier device pointers are invalid afterwards. If it returns early, the list is
// empty apart from the test device.
void AudioOutput::refreshDevices() {
    devices.clear();
    // Cleared before any early return, so an index from an older list fails the bounds check
    // against a count of 0.
    state->playbackInfos = nullptr;
    state->playbackCount = 0;
    if (!unopenableTestDevice.empty()) {
        AudioDeviceInfo d;
        d.name = unopenableTestDevice;
        d.isDefault = true;
        // No real entry stands behind it, and lookups demand an index of 0 or more.
        d.index = -1;
        devices.push_back(std::move(d));
    }
    AudioDeviceState& st = *state;
    // Nothing runs on the real context: it may be made anew when it is dead or missing.
    const bool contextFree = !(st.mainInitialised && st.mainOnRealContext) && !st.cueInitialised;
    // The connection failed at an earlier refresh: each later call tries again until the server
    // answers. The headphone device counts as a user of this context because it is opened on it.
    if (!st.mainReady && st.mainBackendKnown && contextFree) {
        if (startMainContext(true)) ++contextRestarts;
    }
    if (!st.mainReady) return;
    ma_device_info* infos = nullptr;
    ma_uint32 count = 0;
    ma_result listed = ma_context_get_devices(&st.mainContext, &infos, &count, nullptr, nullptr);
    // An empty list from a sound server is as good as a dead connection: try once anew.
    if ((listed != MA_SUCCESS || count == 0) && contextFree && st.mainBackendKnown &&
        st.mainBackend == ma_backend_pulseaudio) {
        // The old context must be released before its storage is initialised again. If that fails,
        // mainReady stays false and the next refresh takes the branch above.
        ma_context_uninit(&st.mainContext);
        st.mainReady = false;
        if (!startMainContext(true)) return;
        ++contextRestarts;
        listed = ma_context_get_devices(&st.mainContext, &infos, &count, nullptr, nullptr);
    }
    if (listed != MA_SUCCESS) return;
    state->playbackInfos = infos;
    state->playbackCount = count;
    for (ma_uint32 i = 0; i < count; ++i) {
        AudioDeviceInfo d;
        d.name = infos[i].name;
        d.isDefault = infos[i].isDefault != 0;
        d.index = int32_t(i);
        // Assumed when the device can't be asked for details.
        d.maxChannels = 2;
        ma_device_info detail;
        if (ma_context_get_device_info(&state->mainContext, ma_device_type_playback, &infos[i].id,
                                       &detail) == MA_SUCCESS) {
            int32_t most = 0;
            for (ma_uint32 k = 0; k < detail.nativeDataFormatCount; ++k)
                most = std::max(most, int32_t(detail.nativeDataFormats[k].channels));
            // Can be 0, since miniaudio reports 0 for a format that takes any channel count;
            // openDevice raises it to at least 2.
            d.maxChannels = most;
        }
        devices.push_back(std::move(d));
    }
}

bool AudioOutput::deviceLost() const { return state->lost.load(); }

uint64_t AudioOutput::outputGaps() const { return state->callbackGaps.load(std::memory_order_relaxed); }

// Without an open headphone device an old flag means nothing, so it doesn't count.
bool AudioOutput::headphonesLost() const { return state->cueInitialised && state->cueLost.load(); }

// Finds devices that stop asking for sound without sending a stop notification. It must be called
// regularly with a time in seconds; it compares the callback counts with those seen before and
// sets the flags onNotification would have set.
void AudioOutput::watchCallbacks(double now) {
    AudioDeviceState& st = *state;
    if (!outputOpen || !st.mainInitialised || st.lost.load()) {
        // Starts afresh, so the counts and times of a closed or lost device aren't held against
        // the next one.
        st.watch = CallbackWatch{};
        return;
    }
    const StalledDevice stalled =
        stalledDevice(st.watch, st.mainCallbacks.load(std::memory_order_relaxed),
                      st.cueCallbacks.load(std::memory_order_relaxed), st.cueInitialised, now,
                      kStalledDeviceSeconds);
    if (stalled == StalledDevice::Main) st.lost.store(true);
    else if (stalled == StalledDevice::Headphones) st.cueLost.store(true);
}

void AudioOutput::stopDeviceForTest() {
    // closing stays false here, so the stop is reported as a lost device, which is what the test
    // wants.
    if (state->mainInitialised) ma_device_stop(&state->mainDevice);
}

void AudioOutput::stopHeadphoneDeviceForTest() {
    if (state->cueInitialised) ma_device_stop(&state->cueDevice);
}

// Stops and releases both devices and can be called when none is open. The lost flags stay as they
// are; open() clears them.
void AudioOutput::close() {
    state->closing.store(true);
    if (state->mainInitialised) {
        releaseDevice(state->mainDevice);
        state->mainInitialised = false;
    }
    if (state->cueInitialised) {
        releaseDevice(state->cueDevice);
        state->cueInitialised = false;
    }
    state->closing.store(false);
    // Lets refreshDevices rebuild the real context, now that no device uses it.
    state->mainOnRealContext = false;
    outputOpen = false;
}

// One attempt to open the output, on the real context or on the silent one. It expects close() to
// have run, because it initialises mainDevice in place. On failure it returns false with the
// reason in error and leaves no device open; open() decides what to try next.
bool AudioOutput::openDevice(AudioEngine& engine, const AudioConfig& config, bool silent,
                             std::string& error) {
    AudioDeviceState& st = *state;
    // The test device also stands in for the system default, so an empty name fails as well.
    if (!silent && !unopenableTestDevice.empty() &&
        (config.device.empty() || config.device == unopenableTestDevice)) {
        error = "No se pudo abrir " + quoted(unopenableTestDevice) + " (" +
                deviceErrorText(MA_FAILED_TO_OPEN_BACKEND_DEVICE) + ").";
        return false;
    }
    // 1. Context.
    ma_context* ctx = silent ? &st.silentContext : &st.mainContext;
    if (!(silent ? st.silentReady : st.mainReady)) {
        error = kNoSystemReady;
        return false;
    }
    // 2. Main device.
    std::string display = kDefaultDisplayName;
    std::string mainName;
    const ma_device_id* mainId = nullptr;
    int32_t hint = 2;
    if (!silent) {
        if (config.device.empty()) {
            for (const AudioDeviceInfo& d : devices)
                if (d.isDefault) {
                    // The name serves for display and for comparing with the headphone device.
                    // mainId stays null, so the system itself chooses its default and can move the
                    // stream later.
                    display = mainName = d.name;
                    hint = std::max(2, d.maxChannels);
                }
        } else {
            bool found = false;
            // The first entry with the name wins, and its index must lie inside the current list
            // before its id is used.
            for (const AudioDeviceInfo& d : devices)
                if (d.name == config.device && d.index >= 0 && uint32_t(d.index) < st.playbackCount) {
                    display = mainName = d.name;
                    mainId = &st.playbackInfos[d.index].id;
                    hint = std::max(2, d.maxChannels);
                    found = true;
                    break;
                }
            if (!found) {
                error = "El dispositivo " + quoted(config.device) + " no está conectado.";
                return false;
            }
        }
    }
    // 3-4. Headphone device and routing.
    const std::string h = config.hpDevice.empty() ? mainName : config.hpDevice;
    // For the width alone: the mono choices 4 and 5 need no more than two channels, so they count
    // as pair 0. The engine gets the real values below.
    const int s = (config.audioSpkChan > 3 || config.audioSpkChan < 0) ? 0 : config.audioSpkChan;
    const int p = (config.audioHpChan > 3 || config.audioHpChan < 0) ? 0 : config.audioHpChan;
    // Enough channels for the higher of the two pairs, and at least four so the headphones have a
    // pair: pairs 0 and 1 give 4, pairs 0 and 3 give 8.
    const int wide = std::max(4, 2 * std::max(s, p) + 2);
    int mode = 0, c = 2;
    // Chooses the engine's routing and the channels to open. Separated decks (4) and split cable
    // (3) are asked for outright. Otherwise the headphones share the main device (1) if they're on
    // it or no second one can be told apart, and use their own (2) if the names differ.
    if (config.audioOutMode == 0) {
        mode = 0;
        c = 2;
    } else if (config.audioOutMode == 2) {
        mode = 4;
        c = h == mainName ? wide : 2;
    } else if (config.audioHwMode == 2 || config.hpRouting == 3) {
        mode = 3;
        c = 2;
    } else if (silent || h.empty() || mainName.empty() || h == mainName) {
        mode = 1;
        c = wide;
    } else {
        mode = 2;
        c = 2;
    }
    // 5. Configuration.
    const bool wantExclusive = config.exclusive && !silent;
    ma_device_config dc = ma_device_config_init(ma_device_type_playback);
    dc.playback.format = ma_format_f32;
    dc.playback.channels = ma_uint32(c);
    dc.playback.pDeviceID = mainId;
    dc.playback.channelMixMode = ma_channel_mix_mode_simple;
    dc.playback.shareMode = wantExclusive ? ma_share_mode_exclusive : ma_share_mode_shared;
    // 0 leaves the choice to miniaudio, which then takes the device's own rate; the engine is
    // adapted below.
    dc.sampleRate = ma_uint32(std::max(0, config.sampleRate));
    dc.periodSizeInMilliseconds = ma_uint32(std::clamp(config.periodMs, 2, 100));
    dc.periods = 2;
    dc.performanceProfile = ma_performance_profile_low_latency;
    // Skips miniaudio's clearing of the buffer, because routeToDevice clears each frame itself.
    dc.noPreSilencedOutputBuffer = MA_TRUE;
    dc.noClip = MA_TRUE;
    dc.wasapi.usage = ma_wasapi_usage_pro_audio;
    dc.dataCallback = onMainData;
    dc.notificationCallback = onNotification;
    dc.pUserData = &st;
    // Set before the device starts, since the callbacks render nothing without an engine.
    st.engine = &engine;

    // 6. Initialise, with the retries.
    std::string openNote;
    ma_result r = ma_device_init(ctx, &dc, &st.mainDevice);
    // First retry: the same request in shared mode, with a note for the user if it works.
    if (r != MA_SUCCESS && wantExclusive) {
        dc.playback.shareMode = ma_share_mode_shared;
        r = ma_device_init(ctx, &dc, &st.mainDevice);
        if (r == MA_SUCCESS) openNote = kExclusiveRefused;
    }
    // Second retry: plain stereo in shared mode, for devices that refuse the wide layout. The mode
    // stays as chosen, and routeToDevice copes with two channels.
    if (r != MA_SUCCESS && c != 2) {
        dc.playback.shareMode = ma_share_mode_shared;
        dc.playback.channels = 2;
        r = ma_device_init(ctx, &dc, &st.mainDevice);
    }
    if (r != MA_SUCCESS) {
        error = "No se pudo abrir " + quoted(display) + " (" + deviceErrorText(r) + ").";
        return false;
    }
    st.mainInitialised = true;
    // Two periods of buffer: a callback more than that after the one before left the device
    // without sound (measured on real devices only).
    {
        const double rate = std::max<double>(1.0, double(st.mainDevice.sampleRate));
        const double period = double(std::max<ma_uint32>(1, st.mainDevice.playback.internalPeriodSizeInFrames));
        const ma_uint32 periods = std::max<ma_uint32>(2, st.mainDevice.playback.internalPeriods);
        // Two periods of 480 frames at 48000 make 20,000,000 ns, or 20 ms.
        st.gapNs = silent ? 0 : int64_t(period * periods / rate * 1e9);
        st.lastCallbackNs = 0;
    }
    // Read from the configuration that finally worked, so a fallback to shared mode shows here.
    const bool exclusiveRunning = dc.playback.shareMode == ma_share_mode_exclusive;

    // 7. Engine rate and routing (no callback runs yet). Preparing the engine costs hundreds of
    // milliseconds and cuts effect tails and the loop station, so it only happens when the
    // device really runs at another rate.
    if (double(st.mainDevice.sampleRate) != engine.sampleRate) {
        // Allowed here because the device is initialised but not started, and setSampleRate must
        // not run beside a callback.
        engine.setSampleRate(double(st.mainDevice.sampleRate));
        ++engineRateChanges;
    }
    // The channels of the hardware, not those the engine renders: miniaudio converts between them.
    // routeToDevice needs this count to know if the headphones have outputs of their own.
    int32_t runChannels = int32_t(st.mainDevice.playback.internalChannels);
    if (runChannels == 0) runChannels = hint;
    engine.speakerPair.exchange(std::clamp(config.audioSpkChan, 0, 5));
    engine.headphonePair.exchange(std::clamp(config.audioHpChan, 0, 5));
    engine.deviceChannels.exchange(runChannels);
    engine.outputMode.exchange(mode);

    // 8-9. Headphone device, started first. One that is missing or fails takes the headphone mix
    // with it: the speakers keep the master (a two-channel device in mode 1 would play the
    // headphone mix on them while a deck is cued), and mode 4 keeps deck A on the speakers.
    std::string missingPhones;
    st.cueTemplate = dc;
    // The headphone device is opened at the main device's rate, so the ring's samples need no
    // conversion on this side.
    st.cueTemplate.sampleRate = st.mainDevice.sampleRate;
    // Stored before the fallback below can turn mode into 0.
    st.cueMode = mode;
    if ((mode == 2 || (mode == 4 && h != mainName)) && !silent) {
        // A failure here doesn't fail the opening: the speakers play on, and the name is kept for
        // reopenHeadphones.
        if (!startHeadphoneDevice(engine, h)) {
            missingPhones = h;
            if (mode == 2) mode = 0;
            engine.outputMode.exchange(mode);
        }
    }
    if (ma_device_start(&st.mainDevice) != MA_SUCCESS) {
        // Also releases the headphone device, which may already be running.
        close();
        error = "No se pudo iniciar la reproducción en " + quoted(display) + ".";
        return false;
    }
    // 10. Public state.
    resetPublicState();
    outputOpen = true;
    simulated = silent;
    backendName = backendText(ctx->backend);
    deviceName = silent ? kSimulatedDeviceName : display;
    headphoneDeviceName = st.cueInitialised ? h : std::string();
    missingHeadphoneDevice = missingPhones;
    sampleRate = st.mainDevice.sampleRate;
    renderChannels = st.mainDevice.playback.channels;
    channels = runChannels;
    periodFrames = st.mainDevice.playback.internalPeriodSizeInFrames;
    // These fields report what was obtained, which can differ from what the configuration asked
    // for.
    exclusive = exclusiveRunning;
    outputMode = mode;
    speakerPair = config.audioSpkChan;
    headphonePair = config.audioHpChan;
    note = openNote;
    if (!missingPhones.empty()) note += (note.empty() ? "" : " ") + headphonesMissingNote(missingPhones);
    st.mainOnRealContext = !silent;
    st.followsDefault = !silent && mainId == nullptr && unopenableTestDevice.empty();
    return true;
}

// Returns true if the system default now has another name. The stream isn't reopened, as the
// server has already moved it; just the published name is updated.
bool AudioOutput::followDefaultName() {
    AudioDeviceState& st = *state;
    if (!outputOpen || simulated || !st.followsDefault) return false;
    refreshDevices();
    for (const AudioDeviceInfo& d : devices) {
        if (!d.isDefault || d.name.empty() || d.name == deviceName) continue;
        deviceName = d.name;
        return true;
    }
    return false;
}

// Opens the headphone device by name from the current list and starts it. openDevice must have
// filled cueTemplate first. On failure it leaves cueInitialised false, so a later call can try
// again.
bool AudioOutput::startHeadphoneDevice(AudioEngine& engine, const std::string& name) {
    AudioDeviceState& st = *state;
    for (const AudioDeviceInfo& d : devices) {
        if (d.name != name || d.index < 0 || uint32_t(d.index) >= st.playbackCount) continue;
        ma_device_config hc = st.cueTemplate;
        hc.playback.channels = 2;
        hc.playback.shareMode = ma_share_mode_shared;
        hc.playback.pDeviceID = &st.playbackInfos[d.index].id;
        hc.dataCallback = onCueData;
        hc.notificationCallback = onNotification;
        hc.pUserData = &st;
        if (ma_device_init(&st.mainContext, &hc, &st.cueDevice) != MA_SUCCESS) return false;
        const ma_uint32 per = st.cueDevice.playback.internalPeriodSizeInFrames;
        // Falls back to 480 frames if the device doesn't report a period.
        st.headphonePeriod = per < 1 ? 480 : int32_t(per);
        // Drops whatever is left in the ring from earlier, so the headphones start with current
        // sound. Moving the read index belongs to the reader, whose thread isn't running yet.
        engine.cueRing.readIndex.store(engine.cueRing.writeIndex.load());
        st.cueLost.store(false);
        st.cueInitialised = true;
        if (ma_device_start(&st.cueDevice) == MA_SUCCESS) return true;
        // This device is given up on purpose, so its stop must not count as a loss.
        st.closing.store(true);
        releaseDevice(st.cueDevice);
        st.closing.store(false);
        st.cueInitialised = false;
        return false;
    }
    return false;
}

// Takes a lost headphone device out of use while the main device plays on. A mode that lives from
// the second device changes to speakers only; separated decks stay, with deck A on the speakers.
void AudioOutput::dropHeadphones(AudioEngine& engine) {
    AudioDeviceState& st = *state;
    if (!st.cueInitialised) return;
    // The engine stops feeding the headphone ring before its reader goes.
    if (st.cueMode == 2) engine.outputMode.exchange(0);
    st.closing.store(true);
    releaseDevice(st.cueDevice);
    st.closing.store(false);
    st.cueInitialised = false;
    st.cueLost.store(false);
    // The headphone count is about to stand still, which the old watch state could take for a
    // stall.
    st.watch = CallbackWatch{};
    // The name moves to the missing one, where reopenHeadphones looks for it.
    missingHeadphoneDevice = headphoneDeviceName;
    headphoneDeviceName.clear();
    outputMode = engine.outputMode.load();
}

// Tries to bring missing headphones back without interrupting the speakers. It returns false if
// none are missing, if the output is closed or simulated, or if the device still can't be opened;
// the name then stays for the next try.
bool AudioOutput::reopenHeadphones(AudioEngine& engine) {
    AudioDeviceState& st = *state;
    if (missingHeadphoneDevice.empty() || !outputOpen || simulated || !st.mainInitialised ||
        st.cueInitialised)
        return false;
    refreshDevices();
    if (!startHeadphoneDevice(engine, missingHeadphoneDevice)) return false;
    // Switched after the device has started, so the engine begins to fill the ring when there is a
    // reader.
    engine.outputMode.exchange(st.cueMode);
    st.watch = CallbackWatch{};
    headphoneDeviceName = missingHeadphoneDevice;
    missingHeadphoneDevice.clear();
    outputMode = st.cueMode;
    return true;
}

namespace {

void probeData(ma_device*, void* output, const void*, ma_uint32 frames) {
    // Two channels of float, matching the format set in realDeviceOpens.
    std::memset(output, 0, size_t(frames) * 2 * sizeof(float));
}

} // namespace

// Tests if the real device could be opened, by initialising one and releasing it without starting
// it. The current output and the published state stay untouched.
bool AudioOutput::realDeviceOpens(const AudioConfig& config) {
    if (!unopenableTestDevice.empty() && (config.device.empty() || config.device == unopenableTestDevice))
        return false;
    AudioDeviceState& st = *state;
    if (!st.mainReady) return false;
    const ma_device_id* id = nullptr;
    // An empty name, or one that isn't listed, leaves id null, so the default device is tried,
    // which is also what open() falls back to.
    for (const AudioDeviceInfo& d : devices)
        if (d.name == config.device && d.index >= 0 && uint32_t(d.index) < st.playbackCount)
            id = &st.playbackInfos[d.index].id;
    ma_device_config dc = ma_device_config_init(ma_device_type_playback);
    dc.playback.format = ma_format_f32;
    dc.playback.channels = 2;
    dc.playback.pDeviceID = id;
    dc.playback.shareMode = ma_share_mode_shared;
    dc.sampleRate = ma_uint32(std::max(0, config.sampleRate));
    dc.periodSizeInMilliseconds = ma_uint32(std::clamp(config.periodMs, 2, 100));
    dc.periods = 2;
    dc.dataCallback = probeData;
    ma_device probe;
    if (ma_device_init(&st.mainContext, &dc, &probe) != MA_SUCCESS) return false;
    ma_device_uninit(&probe);
    return true;
}

// Tries the configured device, then the system default, then the silent context, and says in note
// which one it ended with and why. It returns false if even the silent one fails. A simulated
// output counts as success, so callers must look at simulated.
bool AudioOutput::open(AudioEngine& engine, const AudioConfig& config) {
    close();
    // Cleared after close() and before a new device exists, so no flag of the old device is taken
    // for the new one.
    state->lost.store(false);
    state->cueLost.store(false);
    state->watch = CallbackWatch{};
    std::string e;
    if (state->mainReady || !unopenableTestDevice.empty()) {
        if (openDevice(engine, config, false, e)) return true;
        if (!config.device.empty()) {
            AudioConfig fallback = config;
            // An empty name means the system default; the other settings are kept.
            fallback.device.clear();
            std::string e2;
            if (openDevice(engine, fallback, false, e2)) {
                // openDevice has just written its own note, such as the one on missing headphones,
                // so it's kept and put after the reason.
                const std::string left = note;
                note = e + kUsingDefault;
                if (!left.empty()) note += " " + left;
                return true;
            }
            if (e.empty()) e = e2;
        }
    }
    AudioConfig silentConfig = config;
    // There are no real headphones to route to, so the cable split asked for by hpRouting is
    // dropped.
    silentConfig.hpRouting = 0;
    std::string e3;
    if (openDevice(engine, silentConfig, true, e3)) {
        note = (e.empty() ? std::string(kNoOutput) : e) + kSimulatedSuffix;
        return true;
    }
    resetPublicState();
    // The error of the real device is more use to the user than that of the silent one, so it goes
    // first.
    note = e.empty() ? e3 : e;
    return false;
}

} // namespace zol
