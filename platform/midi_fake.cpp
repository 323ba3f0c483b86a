/*
 * Plays the part of MIDI devices from memory: messages go in through receive, by hand or from a
 * thread that follows the script's clock, and sent messages are recorded in a vector and
 * optionally a file. Two mutexes split the work: one guards the open inputs and is held during
 * delivery, the other guards only the stop flag of the timed thread. stopTimed must not be called
 * with the first one held, since it joins a thread that may be waiting for it.
 */
#include "platform/midi_fake.h"

#include "platform/file_io.h"
#include "platform/utf8.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include "platform/json_read.h"
#include <unistd.h>

namespace zol::platform {

namespace {

// The SysEx pointer refers to the caller's bytes, so it is good only during the call. A short
// message is packed low byte first: 144, 11, 127 become 0x7F0B90, and bytes after the third are
// ignored.
void deliver(const FakeMidi::Open& o, const std::vector<uint8_t>& bytes, bool asSysex) {
    MidiInputData data;
    if (asSysex || (!bytes.empty() && bytes[0] == 0xF0)) {
        data.sysex = bytes.data();
        data.sysexCount = bytes.size();
    } else {
        for (size_t i = 0; i < bytes.size() && i < 3; ++i)
            data.shortMessage |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    }
    o.proc(o.instance, data);
}

void appendLine(const std::wstring& path, const FakeMidiSent& s) {
    std::string line = std::to_string(s.output);
    // Room for a space, two hex digits and the terminating zero.
    char hex[4];
    for (uint8_t b : s.bytes) {
        std::snprintf(hex, sizeof hex, " %02X", b);
        line += hex;
    }
    line += '\n';
    const std::string p = utf32ToUtf8(path);
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // A file that cannot be opened loses the line only; the record in memory is already made.
    if (fd < 0) return;
    const ssize_t n = ::write(fd, line.data(), line.size());
    (void)n;
    ::close(fd);
}

} // namespace

bool FakeMidi::receive(int32_t input, const std::vector<uint8_t>& bytes, bool asSysex) {
    // Held while the procedure runs, so clearing the list waits for it. The mutex is not
    // recursive: a procedure must not call receive or close the inputs itself.
    std::lock_guard<std::mutex> lock(mutex);
    for (const Open& o : open) {
        if (o.input != input) continue;
        deliver(o, bytes, asSysex);
        return true;
    }
    return false;
}

int32_t FakeMidi::openInputCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<int32_t>(open.size());
}

FakeMidi::~FakeMidi() { stopTimed(); }

void FakeMidi::startTimed() {
    // A joinable thread means one was started and not yet joined, so opening a second input starts
    // no second thread.
    if (timedNext >= timed.size() || timedThread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(timedMutex);
        // stopTimed leaves the flag set; without this the new thread would return at once.
        timedStop = false;
    }
    // The script's clock starts with the first opening; a reopening goes on where it stopped.
    if (!timedClockStarted) {
        timedClockStarted = true;
        timedStart = std::chrono::steady_clock::now();
    }
    timedThread = std::thread([this] {
        while (timedNext < timed.size()) {
            const FakeMidiTimed& t = timed[timedNext];
            std::unique_lock<std::mutex> lock(timedMutex);
            const auto due = timedStart + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                              std::chrono::duration<double>(t.at));
            // On a stop the index has not moved, so this message is the first one after a
            // reopening. If its time has passed by then, the wait ends at once and it is delivered
            // late.
            if (timedWake.wait_until(lock, due, [this] { return timedStop; })) return;
            // Released before delivery so that stopTimed can set the flag while an input procedure
            // runs.
            lock.unlock();
            receive(t.input, t.bytes);
            // Counts the message as done even when its input was not open.
            ++timedNext;
        }
    });
}

void FakeMidi::stopTimed() {
    {
        std::lock_guard<std::mutex> lock(timedMutex);
        // Set under the mutex so that the change cannot fall between the thread's test of the flag
        // and its sleep, which would lose the wake-up.
        timedStop = true;
    }
    timedWake.notify_all();
    if (timedThread.joinable()) timedThread.join();
}

void FakeMidi::recordSent(int32_t output, std::vector<uint8_t> bytes) {
    sent.push_back({output, std::move(bytes)});
    if (!sentFile.empty()) appendLine(sentFile, sent.back());
}

bool loadFakeMidiScript(const std::wstring& path, FakeMidi& fake) {
    std::string text;
    if (!readWholeFile(path, text, nullptr, size_t(1) << 20)) return false;  // a script of a few ports
    const nlohmann::json j = parseJson(text);
    if (j.is_discarded() || !j.is_object()) return false;
    auto ports = [](const nlohmann::json& list, std::vector<FakeMidiPort>& out) {
        if (!list.is_array()) return;
        for (const auto& p : list) {
            // Skipped entries take no index, so later ports move down by one. A field of the wrong
            // type keeps its default.
            if (!p.is_object()) continue;
            FakeMidiPort port;
            if (p.contains("name") && p["name"].is_string()) port.name = p["name"].get<std::string>();
            if (p.contains("technology") && p["technology"].is_number_integer())
                port.technology = p["technology"].get<int32_t>();
            if (p.contains("fail") && p["fail"].is_boolean()) port.failOpen = p["fail"].get<bool>();
            out.push_back(std::move(port));
        }
    };
    if (j.contains("inputs")) ports(j["inputs"], fake.inputs);
    if (j.contains("outputs")) ports(j["outputs"], fake.outputs);
    if (j.contains("messages") && j["messages"].is_array()) {
        for (const auto& m : j["messages"]) {
            if (!m.is_object() || !m.contains("bytes") || !m["bytes"].is_array()) continue;
            FakeMidiTimed t;
            if (m.contains("at") && m["at"].is_number()) t.at = m["at"].get<double>();
            if (m.contains("port") && m["port"].is_number_integer()) t.input = m["port"].get<int32_t>();
            for (const auto& b : m["bytes"])
                if (b.is_number_unsigned() && b.get<uint64_t>() <= 0xFF) t.bytes.push_back(b.get<uint8_t>());
            // Kept in file order, which is also delivery order: a message with an earlier time
            // than the one before it goes out right after that one.
            fake.timed.push_back(std::move(t));
        }
    }
    if (j.contains("sent") && j["sent"].is_string()) fake.sentFile = utf8ToUtf32(j["sent"].get<std::string>());
    return true;
}

} // namespace zol::platform
