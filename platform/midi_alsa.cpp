#include "platform/midi_alsa.h"

#include <cctype>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace zol::platform {

namespace {

constexpr const char* kClientName = "DJ Brumo Quintes";
constexpr int kPollMs = 50;  // how soon the input thread notices it must stop

void silentAlsaError(const char*, int, const char*, int, const char*, ...) {}

bool endsWithDigits(const std::string& s, size_t from) {
    if (from >= s.size()) return false;
    for (size_t i = from; i < s.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

// " MIDI 1" and " 20:0" at the end of a name.
std::string stripAlsaSuffixes(std::string s) {
    for (bool changed = true; changed;) {
        changed = false;
        const size_t colon = s.rfind(':');
        const size_t space = s.rfind(' ');
        if (colon != std::string::npos && space != std::string::npos && space < colon &&
            endsWithDigits(s.substr(0, colon), space + 1) && endsWithDigits(s, colon + 1)) {
            s.resize(space);
            changed = true;
        }
        const size_t midi = s.rfind(" MIDI ");
        if (midi != std::string::npos && endsWithDigits(s, midi + 6)) {
            s.resize(midi);
            changed = true;
        }
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

int32_t technologyOf(unsigned type) {
    if (type & SND_SEQ_PORT_TYPE_SOFTWARE) return kMidiTechSoftSynth;
    if (type & (SND_SEQ_PORT_TYPE_SYNTH | SND_SEQ_PORT_TYPE_SYNTHESIZER)) return kMidiTechSynth;
    return kMidiTechPort;
}

size_t shortLength(uint8_t status) {
    switch (status & 0xF0) {
    case 0xC0:
    case 0xD0: return 2;
    case 0xF0:
        if (status == 0xF1 || status == 0xF3) return 2;
        if (status == 0xF2) return 3;
        return 1;
    default: return 3;
    }
}

void inputLoop(AlsaMidi* a) {
    const int count = snd_seq_poll_descriptors_count(a->seq, POLLIN);
    std::vector<pollfd> fds(static_cast<size_t>(count > 0 ? count : 1));
    snd_seq_poll_descriptors(a->seq, fds.data(), static_cast<unsigned>(fds.size()), POLLIN);
    unsigned char bytes[256];
    while (!a->stop.load()) {
        if (::poll(fds.data(), fds.size(), kPollMs) <= 0) continue;
        for (;;) {
            snd_seq_event_t* ev = nullptr;
            int got = 0;
            {
                std::lock_guard<std::mutex> lock(a->seqMutex);
                got = snd_seq_event_input(a->seq, &ev);
            }
            if (got == -ENOSPC) continue;  // overrun: the lost events are gone, go on
            if (got < 0 || ev == nullptr) break;
            const int32_t from = ev->source.client << 8 | ev->source.port;
            std::lock_guard<std::mutex> lock(a->routesMutex);
            for (AlsaMidi::Route& r : a->routes) {
                if (r.address != from) continue;
                MidiInputData data;
                if (ev->type == SND_SEQ_EVENT_SYSEX) {
                    data.sysex = static_cast<const uint8_t*>(ev->data.ext.ptr);
                    data.sysexCount = ev->data.ext.len;
                    r.proc(r.instance, data);
                    break;
                }
                const long n = snd_midi_event_decode(r.decoder, bytes, sizeof bytes, ev);
                if (n <= 0) break;
                for (long i = 0; i < n && i < 3; ++i) data.shortMessage |= static_cast<uint32_t>(bytes[i]) << (8 * i);
                r.proc(r.instance, data);
                break;
            }
        }
    }
}

} // namespace

AlsaMidi::~AlsaMidi() {
    alsaCloseInputs(*this);
    alsaCloseOutputs(*this);
    if (encoder) snd_midi_event_free(encoder);
    if (seq) snd_seq_close(seq);
}

std::unique_ptr<AlsaMidi> alsaMidiOpen() {
    if (::access("/dev/snd/seq", R_OK | W_OK) != 0) return nullptr;
    auto a = std::make_unique<AlsaMidi>();
    snd_lib_error_set_handler(silentAlsaError);
    const int rc = snd_seq_open(&a->seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
    snd_lib_error_set_handler(nullptr);
    if (rc < 0) {
        a->seq = nullptr;
        return nullptr;
    }
    snd_seq_set_client_name(a->seq, kClientName);
    a->client = snd_seq_client_id(a->seq);
    a->inPort = snd_seq_create_simple_port(a->seq, "entrada", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                           SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    a->outPort = snd_seq_create_simple_port(a->seq, "salida", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                            SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (a->inPort < 0 || a->outPort < 0 || snd_midi_event_new(256, &a->encoder) < 0) return nullptr;
    snd_midi_event_no_status(a->encoder, 1);
    return a;
}

std::string alsaPortName(const std::string& clientName, const std::string& portName) {
    std::string name = stripAlsaSuffixes(clientName);
    if (name.empty()) name = stripAlsaSuffixes(portName);
    return name;
}

std::vector<MidiPortInfo> alsaListPorts(AlsaMidi& a, bool inputs) {
    std::vector<MidiPortInfo> out;
    std::lock_guard<std::mutex> lock(a.seqMutex);
    snd_seq_client_info_t* cinfo = nullptr;
    snd_seq_port_info_t* pinfo = nullptr;
    snd_seq_client_info_alloca(&cinfo);
    snd_seq_port_info_alloca(&pinfo);
    snd_seq_client_info_set_client(cinfo, -1);
    const unsigned want = inputs ? (SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ)
                                 : (SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE);
    while (snd_seq_query_next_client(a.seq, cinfo) >= 0) {
        const int c = snd_seq_client_info_get_client(cinfo);
        if (c == SND_SEQ_CLIENT_SYSTEM || c == a.client) continue;
        const char* cn = snd_seq_client_info_get_name(cinfo);
        const std::string clientName = cn ? cn : "";
        if (clientName == "Midi Through") continue;
        snd_seq_port_info_set_client(pinfo, c);
        snd_seq_port_info_set_port(pinfo, -1);
        while (snd_seq_query_next_port(a.seq, pinfo) >= 0) {
            const unsigned caps = snd_seq_port_info_get_capability(pinfo);
            if ((caps & want) != want || (caps & SND_SEQ_PORT_CAP_NO_EXPORT)) continue;
            const char* pn = snd_seq_port_info_get_name(pinfo);
            MidiPortInfo info;
            info.name = alsaPortName(clientName, pn ? pn : "");
            info.technology = technologyOf(snd_seq_port_info_get_type(pinfo));
            info.address = c << 8 | snd_seq_port_info_get_port(pinfo);
            out.push_back(std::move(info));
        }
    }
    return out;
}

int32_t alsaOpenInput(AlsaMidi& a, const MidiPortInfo& port, MidiInputProc proc, void* instance) {
    {
        std::lock_guard<std::mutex> lock(a.seqMutex);
        if (snd_seq_connect_from(a.seq, a.inPort, port.address >> 8, port.address & 0xFF) < 0) return -1;
    }
    AlsaMidi::Route r;
    r.address = port.address;
    r.proc = proc;
    r.instance = instance;
    if (snd_midi_event_new(256, &r.decoder) < 0) return -1;
    snd_midi_event_no_status(r.decoder, 1);  // a note-on with velocity 0 stays a note-on
    int32_t handle = 0;
    {
        std::lock_guard<std::mutex> lock(a.routesMutex);
        handle = static_cast<int32_t>(a.routes.size());
        a.routes.push_back(r);
    }
    if (!a.inputThread.joinable()) {
        a.stop.store(false);
        a.inputThread = std::thread(inputLoop, &a);
    }
    return handle;
}

void alsaCloseInputs(AlsaMidi& a) {
    a.stop.store(true);
    if (a.inputThread.joinable()) a.inputThread.join();
    std::lock_guard<std::mutex> lock(a.routesMutex);
    for (AlsaMidi::Route& r : a.routes) {
        {
            std::lock_guard<std::mutex> seqLock(a.seqMutex);
            snd_seq_disconnect_from(a.seq, a.inPort, r.address >> 8, r.address & 0xFF);
        }
        snd_midi_event_free(r.decoder);
    }
    a.routes.clear();
}

int32_t alsaOpenOutput(AlsaMidi& a, const MidiPortInfo& port) {
    std::lock_guard<std::mutex> lock(a.seqMutex);
    if (snd_seq_connect_to(a.seq, a.outPort, port.address >> 8, port.address & 0xFF) < 0) return -1;
    a.outputs.push_back(port.address);
    return static_cast<int32_t>(a.outputs.size() - 1);
}

namespace {

void sendEvent(AlsaMidi& a, int32_t output, snd_seq_event_t& ev) {
    snd_seq_ev_set_source(&ev, a.outPort);
    snd_seq_ev_set_dest(&ev, a.outputs[static_cast<size_t>(output)] >> 8, a.outputs[static_cast<size_t>(output)] & 0xFF);
    snd_seq_ev_set_direct(&ev);
    snd_seq_event_output_direct(a.seq, &ev);
}

} // namespace

void alsaSendShort(AlsaMidi& a, int32_t output, uint32_t message) {
    if (output < 0 || static_cast<size_t>(output) >= a.outputs.size()) return;
    const uint8_t bytes[3] = {static_cast<uint8_t>(message), static_cast<uint8_t>(message >> 8),
                              static_cast<uint8_t>(message >> 16)};
    std::lock_guard<std::mutex> lock(a.seqMutex);
    snd_seq_event_t ev;
    snd_seq_ev_clear(&ev);
    snd_midi_event_reset_encode(a.encoder);
    const long used = snd_midi_event_encode(a.encoder, bytes, static_cast<long>(shortLength(bytes[0])), &ev);
    if (used <= 0 || ev.type == SND_SEQ_EVENT_NONE) return;
    sendEvent(a, output, ev);
}

void alsaSendSysex(AlsaMidi& a, int32_t output, const uint8_t* bytes, size_t count) {
    if (output < 0 || static_cast<size_t>(output) >= a.outputs.size() || count == 0) return;
    std::lock_guard<std::mutex> lock(a.seqMutex);
    snd_seq_event_t ev;
    snd_seq_ev_clear(&ev);
    // Direct output writes the whole event to the sequencer during the call: nothing is kept.
    snd_seq_ev_set_sysex(&ev, static_cast<unsigned>(count), const_cast<uint8_t*>(bytes));
    sendEvent(a, output, ev);
}

void alsaCloseOutputs(AlsaMidi& a) {
    std::lock_guard<std::mutex> lock(a.seqMutex);
    for (int32_t address : a.outputs) snd_seq_disconnect_to(a.seq, a.outPort, address >> 8, address & 0xFF);
    a.outputs.clear();
}

} // namespace zol::platform
