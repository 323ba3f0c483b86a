// The audio set-up window "CONFIGURACIÓN DE AUDIO": routing cards, the two output rows, the CUE
// panel and the profiles. The choices are plain edits of an AudioConfig (the App's working copy,
// applied and saved by App::openAudio), kept here as functions so they can be checked without a
// window; App::drawAudioSetup draws the window and calls them. UI thread only.
#pragma once

#include <string>
#include <vector>

#include "audio/audio_config.h"
#include "audio/audio_output.h"
#include "ui/widgets/icons.h"

namespace zol::ui {

// Cards of the "SALIDAS" and "HARDWARE" groups.
enum class AudioCard {
    SpeakersOnly,        // "##sal_solo"
    SpeakersHeadphones,  // "##sal_hp"
    DecksSeparated,      // "##sal_decks"
    BuiltIn,             // "##hw_int"
    UsbCard,             // "##hw_usb"
    YSplitter,           // "##hw_ysplit"
    TwoDevices,          // "##hw_2cards"
};

constexpr int kChannelPairCount = 6;
constexpr int kAudioProfileCount = 3;

// "chan 1 & 2" ... "chan 2 (Mono R)"; out-of-range indices are clamped.
const char* channelPairName(int index);
const char* audioProfileName(int index);

// The first device marked default, else the first device; empty for an empty list.
std::string defaultDeviceName(const std::vector<AudioDeviceInfo>& devices);
// What the window shows for a device name (empty = the default device).
std::string audioDeviceLabel(const std::string& name, const std::string& defaultName);

// A card click on the working copy. hpMix is the engine's headphone mix; it is lowered to 0 by
// "##sal_hp" when above 0.5 (hpMixChanged tells the caller to store it). True: apply.
bool applyAudioCard(AudioConfig& c, AudioCard card, const std::vector<AudioDeviceInfo>& devices, float& hpMix,
                    bool& hpMixChanged);
// Whether a card shows as chosen.
bool audioCardSelected(const AudioConfig& c, AudioCard card, const std::vector<AudioDeviceInfo>& devices);
// A new choice in the profile selector; stores the profile's name. True: apply.
bool applyAudioProfile(AudioConfig& c, int profile, const std::vector<AudioDeviceInfo>& devices);
// "⇅": exchanges devices and channel pairs of the two rows.
void swapAudioRows(AudioConfig& c);

// Process-wide state of the window (not saved): the profile selector and the input cards.
struct AudioSetupWindowState {
    int profile = 0;
    bool micOn = false, timecodeOn = false, lineOn = false;
};
AudioSetupWindowState& audioSetupWindowState();

}  // namespace zol::ui
