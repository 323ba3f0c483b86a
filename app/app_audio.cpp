// The App's audio device handling: committing and opening the audio configuration, and watching
// the device every frame (lost device, retry of the simulated output). UI thread only.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/audio_retry.h"
#include "audio/engine_controls.h"

namespace zol {

namespace {

constexpr double kLostRetrySeconds = 0.5;
constexpr double kSimulatedCheckSeconds = 3.0;
constexpr double kFirstRetryDelay = 3.0;
constexpr double kLongestRetryDelay = 60.0;
constexpr const char* kRecordingStoppedText = "La grabación se detuvo al cambiar de dispositivo.";
// Dropouts within one window that make a run worth one warning.
constexpr double kDropoutWindowSeconds = 10.0;
constexpr uint64_t kDropoutRun = 10;

std::vector<std::string> deviceNames(const AudioOutput& out) {
    std::vector<std::string> names;
    names.reserve(out.devices.size());
    for (const AudioDeviceInfo& d : out.devices) names.push_back(d.name);
    return names;
}

} // namespace

// Starts the back-off of the simulated output's retry afresh (after every opening).
static void restartAudioRetry(App& app) {
    app.audioRetry->delay = kFirstRetryDelay;
    app.audioRetry->lastAttempt = app.now;
    app.audioRetry->devicesAtAttempt = deviceNames(app.audioOut);
    app.audioRetry->dropoutTimes.clear();
    app.audioRetry->dropoutsSeen = app.engine.latePeriods.load(std::memory_order_relaxed) + app.audioOut.outputGaps();
    app.audioRetry->dropoutsWarned = false;
}

// One warning for a run of dropouts since the last opening, with the advice that helps.
static void watchDropouts(App& app) {
    AudioRetry& r = *app.audioRetry;
    if (r.dropoutsWarned || !app.audioOut.outputOpen || app.audioOut.simulated) return;
    const uint64_t count = app.engine.latePeriods.load(std::memory_order_relaxed) + app.audioOut.outputGaps();
    if (count < r.dropoutsSeen) r.dropoutsSeen = count;
    // Each new dropout is stamped with this frame's time; only the latest run's worth are kept.
    for (uint64_t k = std::min<uint64_t>(count - r.dropoutsSeen, kDropoutRun); k > 0; --k) r.dropoutTimes.push_back(app.now);
    r.dropoutsSeen = count;
    while (r.dropoutTimes.size() > kDropoutRun) r.dropoutTimes.pop_front();
    if (r.dropoutTimes.size() < kDropoutRun || app.now - r.dropoutTimes.front() > kDropoutWindowSeconds) return;
    r.dropoutsWarned = true;
    app.setStatus("Cortes en la salida de audio: " + std::to_string(kDropoutRun) + " o m\xC3\xA1s en " +
                      std::to_string(int(kDropoutWindowSeconds)) +
                      " s. Prueba una latencia mayor (Audio: salida, latencia y auriculares…).",
                  true);
}

void App::openAudio() {
    const bool wasRecording = recorder.running();
    if (wasRecording) stopRecording();
    audioOut.refreshDevices();
    settings.audio = appliedAudio;
    audioOut.open(audioEngine(), settings.audio);
    settings.save();
    if (!audioOut.outputOpen) {
        setStatus("No hay salida de audio: " + audioOut.note, true);
    } else if (!audioOut.note.empty()) {
        setStatus(audioOut.note, audioOut.simulated);
    } else {
        setStatus("Audio: " + audioOut.deviceName + " (" + audioOut.backendName + ", " +
                      std::to_string(audioOut.sampleRate) + " Hz)",
                  false);
    }
    audioLostSince = -1.0;
    restartAudioRetry(*this);
    if (wasRecording) setStatus(kRecordingStoppedText, true);
}

void App::checkAudioDevice() {
    // The device's progress is measured against the steady clock: the device runs in real time,
    // whatever the App clock says.
    audioOut.watchCallbacks(
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count());
    if (audioOut.deviceLost()) {
        if (audioLostSince < 0.0) {
            audioLostSince = now;
            setStatus("Se perdió el dispositivo de audio \"" + audioOut.deviceName +
                          "\". Reintentando...",
                      true);
        }
        if (now - audioLostSince > kLostRetrySeconds) {
            if (recorder.running()) stopRecording();
            // Closed first: a sound server that went away leaves its connection dead, and the
            // device list only makes it anew with no device open on it.
            audioOut.close();
            audioOut.refreshDevices();
            audioOut.open(audioEngine(), settings.audio);
            if (!audioOut.note.empty()) setStatus(audioOut.note, audioOut.simulated);
            else setStatus("Audio restablecido en " + audioOut.deviceName, audioOut.simulated);
            audioLostSince = -1.0;
            lastAudioCheck = now;
            restartAudioRetry(*this);
        }
        return;
    }
    watchDropouts(*this);
    // The headphones' own device went away: the main device, the master and a recording go on
    // untouched; the headphones wait for their device.
    if (audioOut.headphonesLost()) {
        const std::string phones = audioOut.headphoneDeviceName;
        audioOut.dropHeadphones(audioEngine());
        setStatus("Se perdió el dispositivo de auriculares \"" + phones +
                      "\". La salida sigue en \"" + audioOut.deviceName + "\". Reintentando...",
                  true);
        audioRetry->lastHeadphoneCheck = now;
        return;
    }
    if (!audioOut.missingHeadphoneDevice.empty() && audioOut.outputOpen && !audioOut.simulated &&
        !autotest.running && now - audioRetry->lastHeadphoneCheck > kSimulatedCheckSeconds) {
        audioRetry->lastHeadphoneCheck = now;
        if (audioOut.reopenHeadphones(audioEngine()))
            setStatus("Auriculares disponibles: " + audioOut.headphoneDeviceName, false);
        return;
    }
    // An output on the system default goes where the desktop's default goes: its name too.
    if (audioOut.outputOpen && !audioOut.simulated && !autotest.running &&
        now - audioRetry->lastDefaultCheck > kSimulatedCheckSeconds) {
        audioRetry->lastDefaultCheck = now;
        if (audioOut.followDefaultName())
            setStatus("La salida predeterminada del sistema es ahora \"" + audioOut.deviceName + "\".", false);
    }
    // The self test switches devices itself: no retry from the simulated output under it.
    if (audioOut.simulated && !autotest.running && now - lastAudioCheck > kSimulatedCheckSeconds) {
        lastAudioCheck = now;
        audioOut.refreshDevices();
        if (audioOut.devices.empty()) {
            audioRetry->devicesAtAttempt.clear();
            return;
        }
        // A device that failed keeps failing for a while: try again at once only when the list
        // changed, else after the back-off delay. A failed try leaves the simulated output, the
        // engine and a recording untouched.
        std::vector<std::string> names = deviceNames(audioOut);
        const bool listChanged = names != audioRetry->devicesAtAttempt;
        if (!listChanged && now - audioRetry->lastAttempt < audioRetry->delay) return;
        audioRetry->delay = listChanged ? kFirstRetryDelay : std::min(audioRetry->delay * 2.0, kLongestRetryDelay);
        audioRetry->lastAttempt = now;
        audioRetry->devicesAtAttempt = std::move(names);
        audioRetry->attemptTimes.push_back(now);
        const auto tryStart = std::chrono::steady_clock::now();
        const bool opens = audioOut.realDeviceOpens(settings.audio);
        audioRetry->longestAttemptMs = std::max(
            audioRetry->longestAttemptMs,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - tryStart).count());
        if (!opens) return;
        // A recording must not run on across the change of device (and of rate).
        const bool wasRecording = recorder.running();
        if (wasRecording) stopRecording();
        audioOut.open(audioEngine(), settings.audio);
        if (!audioOut.simulated) setStatus("Audio disponible: " + audioOut.deviceName, false);
        if (wasRecording) setStatus(kRecordingStoppedText, true);
        restartAudioRetry(*this);
    }
}

} // namespace zol
