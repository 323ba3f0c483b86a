/*
 * Translates the choices of the audio window into AudioConfig values, and device names and indices
 * into the text it shows. Nothing here opens a device: the apply functions edit the configuration
 * they are given and return whether the caller should reopen the output. Which card is lit is
 * derived again from that same configuration, so the two card functions must agree on the mode
 * values. The window's own state lives in one static object shared by its callers.
 */
#include "ui/windows/audio_setup_window.h"

#include "app/technology_texts.h"

#include <algorithm>
#include <cstring>

namespace zol::ui {

namespace {

// The index is what audioSpkChan and audioHpChan hold: 0 to 3 are stereo pairs, 4 and 5 single
// channels. Reordering would change the meaning of stored values and of the numbers set below.
constexpr const char* kPairNames[kChannelPairCount] = {"chan 1 & 2",      "chan 3 & 4",     "chan 5 & 6",
                                                       "chan 7 & 8",      "chan 1 (Mono L)", "chan 2 (Mono R)"};
// The text itself is stored in audioProfile, and applyAudioProfile tests for positions 1 and 2.
constexpr const char* kProfileNames[kAudioProfileCount] = {"config 1", "Cascos WH201A (1&2 + 3&4)",
                                                           "Altavoces + Cascos WH201A"};
// The audio systems this build opens, named after a device as the window shows it.
const std::string& backendTag() {
    // Built on the first call and then reused, since labels are made again in each frame.
    static const std::string tag = std::string(" (") + kTextBackendPulse + "/" + kTextBackendAlsa + ")";
    return tag;
}

bool contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

}  // namespace

const char* channelPairName(int index) { return kPairNames[std::clamp(index, 0, kChannelPairCount - 1)]; }
const char* audioProfileName(int index) { return kProfileNames[std::clamp(index, 0, kAudioProfileCount - 1)]; }

// The first named device flagged as default wins, then the first in the list; an empty list gives
// an empty string.
std::string defaultDeviceName(const std::vector<AudioDeviceInfo>& devices) {
    for (const AudioDeviceInfo& d : devices)
        if (d.isDefault && !d.name.empty()) return d.name;
    return devices.empty() ? std::string() : devices.front().name;
}

// Puts a short name found in parentheses in front. "USB Audio (WH201A)" starts with "WH201A", then
// the backend tag and the full name. "Speakers (High Definition Audio)" has 21 characters inside,
// over the limit of 16, so it stays as it is with the tag after it.
std::string audioDeviceLabel(const std::string& name, const std::string& defaultName) {
    const std::string& n = name.empty() ? defaultName : name;
    if (n.empty()) return "Predeterminado" + backendTag();
    const std::size_t open = n.find('(');
    if (open != std::string::npos) {
        const std::size_t close = n.find(')', open + 1);
        // Rejects a missing closing parenthesis and an empty pair.
        if (close != std::string::npos && close > open + 1) {
            const std::string inner = n.substr(open + 1, close - open - 1);
            // The size is in bytes, so an accented letter in UTF-8 counts as two.
            if (inner.size() <= 16 && !contains(inner, "Realtek")) return inner + backendTag() + "  ·  " + n;
        }
    }
    return n + backendTag();
}

// Returns true when the output should be reopened. hpMix is read and may be changed; hpMixChanged
// tells the caller to store it.
bool applyAudioCard(AudioConfig& c, AudioCard card, const std::vector<AudioDeviceInfo>& devices, float& hpMix,
                    bool& hpMixChanged) {
    hpMixChanged = false;
    switch (card) {
    case AudioCard::SpeakersOnly:
        c.audioOutMode = 0;
        c.hpRouting = 0;
        return true;
    case AudioCard::SpeakersHeadphones:
        c.audioOutMode = 1;
        c.audioSpkChan = 0;
        c.audioHpChan = 1;
        c.hpRouting = 1;
        // A mix leaning towards the master would hide the cue, so it goes to 0, cue alone. Exactly
        // 0.5 is kept.
        if (hpMix > 0.5f) {
            hpMix = 0.0f;
            hpMixChanged = true;
        }
        return true;
    case AudioCard::DecksSeparated:
        c.audioOutMode = 2;
        c.audioSpkChan = 0;
        c.audioHpChan = 1;
        c.hpRouting = 4;
        return true;
    case AudioCard::BuiltIn:
        c.audioHwMode = 0;
        // Channels are reset only in headphone mode; the other modes keep theirs.
        if (c.audioOutMode == 1) {
            c.hpRouting = 1;
            c.audioSpkChan = 0;
            c.audioHpChan = 1;
        }
        return true;
    case AudioCard::UsbCard:
        c.audioHwMode = 1;
        if (c.audioOutMode == 1) {
            c.audioSpkChan = 0;
            c.audioHpChan = 1;
            // A headphone device already chosen is kept; otherwise the first one whose name
            // differs from the main device is taken.
            if (devices.size() >= 2 && c.hpDevice.empty()) {
                for (const AudioDeviceInfo& d : devices) {
                    if (d.name != c.device) {
                        c.hpDevice = d.name;
                        break;
                    }
                }
            }
        }
        return true;
    case AudioCard::YSplitter:
        // One stereo output split in two: speakers on the left channel (4), headphones on the
        // right (5).
        c.hpRouting = 3;
        c.audioOutMode = 1;
        c.audioHwMode = 2;
        c.audioSpkChan = 4;
        c.audioHpChan = 5;
        return true;
    case AudioCard::TwoDevices:
        if (devices.size() < 2) return false;  // the card is not offered then
        c.audioOutMode = 1;
        c.audioHwMode = 0;
        c.audioSpkChan = 0;
        c.audioHpChan = 0;
        // The last match wins for each role, and a name that fits both counts as speakers.
        for (const AudioDeviceInfo& d : devices) {
            if (contains(d.name, "Altavoces") || contains(d.name, "Speakers")) c.device = d.name;
            else if (contains(d.name, "Auriculares") || contains(d.name, "Headphones") || contains(d.name, "WH201A"))
                c.hpDevice = d.name;
        }
        // Without two distinct devices, both choices are replaced by the first two in the list.
        if (c.hpDevice.empty() || c.hpDevice == c.device) {
            c.device = devices[0].name;
            c.hpDevice = devices[1].name;
        }
        c.hpRouting = 2;
        return true;
    }
    return false;
}

// The output cards read audioOutMode and the hardware cards audioHwMode, so one of each kind can
// be lit together. TwoDevices is judged by the device names and can be lit besides them.
bool audioCardSelected(const AudioConfig& c, AudioCard card, const std::vector<AudioDeviceInfo>& devices) {
    switch (card) {
    case AudioCard::SpeakersOnly: return c.audioOutMode == 0;
    case AudioCard::SpeakersHeadphones: return c.audioOutMode == 1;
    case AudioCard::DecksSeparated: return c.audioOutMode == 2;
    case AudioCard::BuiltIn: return c.audioHwMode == 0;
    case AudioCard::UsbCard: return c.audioHwMode == 1;
    case AudioCard::YSplitter: return c.audioHwMode == 2;
    case AudioCard::TwoDevices: {
        const std::string main = c.device.empty() ? defaultDeviceName(devices) : c.device;
        return !c.hpDevice.empty() && c.hpDevice != main;
    }
    }
    return false;
}

// The name is stored even when the result is false. Profile 2 needs two devices to change the
// routing.
bool applyAudioProfile(AudioConfig& c, int profile, const std::vector<AudioDeviceInfo>& devices) {
    profile = std::clamp(profile, 0, kAudioProfileCount - 1);
    c.audioProfile = kProfileNames[profile];
    if (profile == 1) {
        c.audioOutMode = 1;
        c.audioHwMode = 0;
        c.audioSpkChan = 0;
        c.audioHpChan = 1;
        // One device serves both outputs, on channels 1 and 2 for the speakers and 3 and 4 for the
        // headphones.
        c.hpDevice = c.device;
        return true;
    }
    if (profile == 2 && devices.size() >= 2) {
        c.audioOutMode = 1;
        c.audioSpkChan = 0;
        c.audioHpChan = 1;
        // A role without a matching name keeps its current device.
        for (const AudioDeviceInfo& d : devices) {
            if (contains(d.name, "Altavoces")) c.device = d.name;
            else if (contains(d.name, "WH201A")) c.hpDevice = d.name;
            else if (contains(d.name, "Auriculares")) c.hpDevice = d.name;
        }
        return true;
    }
    return false;
}

// Mode and routing stay as they are; only device and channels change places.
void swapAudioRows(AudioConfig& c) {
    std::swap(c.device, c.hpDevice);
    std::swap(c.audioSpkChan, c.audioHpChan);
}

// The object is created on first use and lives until the program ends, so callers may hold the
// reference.
AudioSetupWindowState& audioSetupWindowState() {
    static AudioSetupWindowState state;
    return state;
}

}  // namespace zol::ui
