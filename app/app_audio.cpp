// The App's audio device handling: committing and opening the audio configuration, and watching
// the device every frame (lost device, retry of the simulated output). UI thread only.
#include <string>

#include "app/app.h"

namespace zol {

namespace {

constexpr double kLostRetrySeconds = 0.5;
constexpr double kSimulatedRetrySeconds = 3.0;

} // namespace

void App::openAudio() {
    const bool wasRecording = recorder.running();
    if (wasRecording) stopRecording();
    audioOut.refreshDevices();
    settings.audio = appliedAudio;
    audioOut.open(engine, settings.audio);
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
    if (wasRecording) setStatus("La grabación se detuvo al cambiar de dispositivo.", true);
}

void App::checkAudioDevice() {
    if (audioOut.deviceLost()) {
        if (audioLostSince < 0.0) {
            audioLostSince = now;
            setStatus("Se perdió el dispositivo de audio \"" + audioOut.deviceName +
                          "\". Reintentando...",
                      true);
        }
        if (now - audioLostSince > kLostRetrySeconds) {
            if (recorder.running()) stopRecording();
            audioOut.refreshDevices();
            audioOut.open(engine, settings.audio);
            if (!audioOut.note.empty()) setStatus(audioOut.note, audioOut.simulated);
            else setStatus("Audio restablecido en " + audioOut.deviceName, audioOut.simulated);
            audioLostSince = -1.0;
            lastAudioCheck = now;
        }
        return;
    }
    if (audioOut.simulated && now - lastAudioCheck > kSimulatedRetrySeconds) {
        lastAudioCheck = now;
        audioOut.refreshDevices();
        if (audioOut.devices.empty()) return;
        audioOut.open(engine, settings.audio);
        if (!audioOut.simulated) setStatus("Audio disponible: " + audioOut.deviceName, false);
    }
}

} // namespace zol
