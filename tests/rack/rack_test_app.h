// A whole App for the rack tests: the deck tests' App with its temporary data folder and offline
// engine, plus a scripted MIDI port ("Mando", in and out) so lights and learning can be read.
// Test thread only.
#pragma once

#include "platform/background_writer.h"
#include "audio/audio_engine.h"
#include "platform/file_io.h"
#include "tests/decks/deck_test_app.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <optional>
#include <string>

namespace zol::racktest {

class RackAppTest : public decktest::DeckAppTest {
protected:
    std::optional<std::string> oldFake;

    void SetUp() override {
        if (const char* v = std::getenv("ZOL_MIDI_FAKE")) oldFake = v;
        const std::string script = dataDir.file("fake.json");
        EXPECT_TRUE(platform::writeFileAtomically(
            fixtures::widen(script), R"({"inputs": [{"name": "Mando"}], "outputs": [{"name": "Mando"}]})"));
        setenv("ZOL_MIDI_FAKE", script.c_str(), 1);
        DeckAppTest::SetUp();
        app->midi.openDevices();
    }
    void TearDown() override {
        platform::flushBackgroundWrites();
        DeckAppTest::TearDown();
        if (oldFake) setenv("ZOL_MIDI_FAKE", oldFake->c_str(), 1);
        else unsetenv("ZOL_MIDI_FAKE");
    }

    RackParams& rack() { return app->audioEngine().bus.rack; }

    std::wstring rackPath() const { return dataDir.wfile("rack.json"); }
    void writeRack(const std::string& text) { ASSERT_TRUE(platform::writeFileAtomically(rackPath(), text)); }
    std::string readRack() const {
        platform::flushBackgroundWrites();
        std::string bytes;
        platform::readWholeFile(rackPath(), bytes);
        return bytes;
    }
    nlohmann::json rackJson() const { return nlohmann::json::parse(readRack(), nullptr, false); }

    // A note binding of a global action on channel 0.
    void bindNote(int32_t action, uint8_t note) {
        MidiBinding b;
        b.action = action;
        b.type = kMidiTypeNote;
        b.data1 = note;
        app->midi.addBinding(b);
    }
    // Velocity last sent to the note's light; -1 when nothing was sent.
    int led(uint8_t note) const {
        const auto it = app->midi.ledCache.find(0x90 << 8 | note);
        return it == app->midi.ledCache.end() ? -1 : it->second;
    }
};

} // namespace zol::racktest
