// The App's side of the engine's stem player: the open song's Tracks handed to the audio thread
// as stem sets taken from four records in turn, kept owned until a later set is acknowledged so
// no Track is ever freed on the audio thread; transport, time display and the mixer reset.
// UI thread only.
#include "app/app.h"

#include <algorithm>
#include <cmath>

namespace zol {

namespace {

constexpr int kStemRecords = 4;

AudioCommand stemCommandOf(uint8_t code, double value = 0.0) {
    AudioCommand c;
    c.code = code;
    c.value = value;
    return c;
}

} // namespace

bool App::stemSetRecordFree() const {
    // Record (seq + 1) mod 4 was last named by attach seq + 1 - 4; the audio thread copies a
    // record only while it takes that command, and takes attaches in order.
    return stemSetSeq + 1 - kStemRecords <= engine.stemSetAck.load(std::memory_order_acquire);
}

void App::attachStemTracks(const std::vector<TrackPtr>& opened) {
    // 2. The record for the next sequence number, cleared.
    const int32_t seq = stemSetSeq + 1;
    StemSet& record = stemSets[size_t(seq % kStemRecords)];
    record = StemSet{};
    // 3-4. Packed: empty entries are skipped.
    std::array<TrackPtr, kMaxStems> set;
    int i = 0;
    for (size_t j = 0; j < opened.size() && i < kMaxStems; ++j) {
        if (!opened[j]) continue;
        set[size_t(i)] = opened[j];
        record.stems[size_t(i)] = opened[j].get();
        stemNames[size_t(i)] = j < openedStemSong.stems.size() ? openedStemSong.stems[j] : std::string();
        ++i;
    }
    record.count = i;
    stemCount = i;
    // 5.
    stemTracks = set;
    // 6. The owners are recorded before the command can be taken.
    stemSetSeq = seq;
    pendingStemSets.push_back(PendingStemSet{seq, set});
    AudioCommand c = stemCommandOf(CmdStemAttach);
    c.stemSet = &record;
    c.seq = seq;
    stemAttachBacklog.push_back(c);
    flushStemAttachBacklog();
    // 7. Mixer at unity.
    for (size_t k = 0; k < size_t(kMaxStems); ++k) {
        engine.stemPlayerGain[k].exchange(1.0f);
        engine.stemPlayerMute[k].exchange(false);
        engine.stemPlayerSolo[k].exchange(false);
    }
    // 8.
    if (i == 0) setStatus(kStemOpenFailedText, true);
}

void App::flushStemAttachBacklog() {
    size_t sent = 0;
    while (sent < stemAttachBacklog.size() && engine.commands.push(stemAttachBacklog[sent])) ++sent;
    stemAttachBacklog.erase(stemAttachBacklog.begin(), stemAttachBacklog.begin() + long(sent));
}

void App::releaseStemSets() {
    const int32_t ack = engine.stemSetAck.load(std::memory_order_acquire);
    auto it = pendingStemSets.begin();
    while (it != pendingStemSets.end()) {
        if (it->seq > ack) {
            ++it;
            continue;
        }
        if (it->seq == ack) engineStemTracks = std::move(it->tracks);
        it = pendingStemSets.erase(it);
    }
}

void App::detachStems() {
    engine.commands.push(stemCommandOf(CmdStemStop));
    ++stemSetSeq;
    pendingStemSets.push_back(PendingStemSet{stemSetSeq, {}});
    AudioCommand c = stemCommandOf(CmdStemAttach);
    c.seq = stemSetSeq;
    stemAttachBacklog.push_back(c);
    flushStemAttachBacklog();
    stemCount = 0;
    openStemFolder.clear();
}

void App::stemPlayPause() {
    engine.commands.push(stemCommandOf(engine.stemPlayerPlaying.load() ? CmdStemStop : CmdStemPlay));
}

void App::stemStopRewind() {
    engine.commands.push(stemCommandOf(CmdStemStop));
    engine.commands.push(stemCommandOf(CmdStemSeek, 0.0));
}

void App::stemSeekFraction(double fraction) {
    if (!stemTracks[0]) return;
    const double f = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    engine.commands.push(stemCommandOf(CmdStemSeek, double(stemTracks[0]->frameCount) * f));
}

double App::stemPositionSeconds() const {
    if (!stemTracks[0] || stemTracks[0]->sampleRate == 0) return 0.0;
    return engine.stemPlayerPosition.load() / double(stemTracks[0]->sampleRate);
}

double App::stemLengthSeconds() const {
    if (!stemTracks[0] || stemTracks[0]->sampleRate == 0) return 0.0;
    return double(stemTracks[0]->frameCount) / double(stemTracks[0]->sampleRate);
}

int App::voiceStemSlot() const {
    int voice = -1;
    for (int i = 0; i < stemCount && i < kMaxStems; ++i)
        if (stemNames[size_t(i)] == "voz") voice = i;
    return voice;
}

} // namespace zol
