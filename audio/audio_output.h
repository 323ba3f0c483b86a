// The audio device manager: starts the audio contexts (PulseAudio/ALSA and a silent null
// back-end), lists playback devices, opens the main output (and a second headphone device) from
// an AudioConfig with fallbacks to the default device and then to a silent simulated output, and
// notices a device that stopped on its own. open/close/refreshDevices and the destructor run on
// the UI thread; the data callbacks run on the devices' threads (audio-thread code); the
// notification callback on a thread of the audio library.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/technology_texts.h"
#include "audio/audio_config.h"

namespace zol {

class AudioEngine;
struct AudioRing;

// The headphone device's callback body (audio-thread code): trims the headphone ring when more
// than six device periods are queued, then fills `frames` frames of `channels` channels from it,
// with silence where it ran dry.
void feedHeadphoneDevice(AudioRing& ring, int headphonePeriod, float* out, uint32_t frames,
                         int channels);

struct AudioDeviceInfo {
    std::string name;
    bool isDefault = false;
    int32_t maxChannels = 2;
    int32_t index = 0;
};

struct AudioDeviceState;  // the audio library's objects; audio_output.cpp only

class AudioOutput {
public:
    AudioOutput();
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Starts the silent context always and the real one unless nullAudio; true when either is
    // ready. mainOnNullBackend runs the "real" context on the null back-end too (tests: it lists
    // one device and opens it without hardware).
    bool initContext(std::string& error, bool nullAudio, bool mainOnNullBackend = false);
    // Rebuilds the device list. A sound server that went away (restarted after an update or a
    // crash) leaves its connection dead: with no device open on it, the connection is made anew
    // (at most once a call), so the list shows the server's devices again once it is back.
    void refreshDevices();
    int32_t contextRestarts = 0;  // connections to the audio system made anew
    bool open(AudioEngine& engine, const AudioConfig& config);
    bool openDevice(AudioEngine& engine, const AudioConfig& config, bool silent, std::string& error);
    void close();
    bool deviceLost() const;
    // Times since start the main device's callback came later than its buffer lasts, so that
    // the sound server played silence (an underrun): counted on real devices only.
    uint64_t outputGaps() const;
    // The headphone device (a second device) stopped or stalled while the main one runs on.
    bool headphonesLost() const;
    // Releases a lost headphone device and leaves the main device, the engine's rate and a
    // running recording alone: the headphone mix then goes nowhere (never onto the speakers);
    // missingHeadphoneDevice names the device to wait for.
    void dropHeadphones(AudioEngine& engine);
    // Opens the missing headphone device again when it is listed (refreshDevices first) and
    // routes the headphones back to it; true when it runs.
    bool reopenHeadphones(AudioEngine& engine);
    // Run by the UI thread every frame with the seconds of a steady clock: a device whose
    // callbacks have not come for kStalledDeviceSeconds while it should be playing is counted as
    // lost. A sound server can drop a stream (its sink unloaded) without the audio library ever
    // reporting the device stopped.
    void watchCallbacks(double now);
    static constexpr double kStalledDeviceSeconds = 1.5;

    // Test hook: stops the running main device behind the output's back, as an unplugged
    // device does; the library's stop notification then raises the lost flag.
    void stopDeviceForTest();
    // Test hook: the headphone device stops behind the output's back.
    void stopHeadphoneDeviceForTest();
    // Test hook: lists one more device under this name, the system default, which can never be
    // opened (a listed sound card that refuses to open). Works without the real context too.
    void addUnopenableDeviceForTest(const std::string& name);

    // Whether a real device for this configuration (the named one, else the system default)
    // would open now: it is initialised without being started and released again, so the
    // running output, the engine and its callbacks are left as they are.
    bool realDeviceOpens(const AudioConfig& config);

    // An output opened on the system default follows the sound server's default when the
    // desktop changes it: the device list is read again and deviceName becomes the name of the
    // current default. True when the name changed.
    bool followDefaultName();

    std::unique_ptr<AudioDeviceState> state;
    int32_t engineRateChanges = 0;  // openings that found the device at another rate than the engine
    std::vector<AudioDeviceInfo> devices;

    // Public state of the open output (UI thread).
    bool outputOpen = false;  // "open" in the device model; the name is taken by open()
    bool simulated = false;
    std::string backendName;
    std::string deviceName;
    std::string headphoneDeviceName;
    // The second device the headphones are set to and which does not run (not connected, failed
    // or lost); empty when none is missing. The headphones are silent meanwhile.
    std::string missingHeadphoneDevice;
    uint32_t sampleRate = 0;
    uint32_t renderChannels = 0;
    int32_t channels = 2;
    uint32_t periodFrames = 0;
    bool exclusive = false;
    int32_t outputMode = 0;
    int32_t speakerPair = 0;
    int32_t headphonePair = 1;
    std::string note;

private:
    void resetPublicState();
    bool startMainContext(bool again);
    // Opens and starts the headphone device named `name` from the last opening's configuration.
    bool startHeadphoneDevice(AudioEngine& engine, const std::string& name);
    std::string unopenableTestDevice;
};

} // namespace zol
