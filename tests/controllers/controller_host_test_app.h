// The headless deck App with a controller host over it, and a look at the commands a write
// queued before the offline audio thread takes them. Test threads only.
#pragma once

#include "controllers/controller_host.h"
#include "tests/decks/deck_test_app.h"

#include <memory>
#include <vector>

namespace zol::hosttest {

class HostAppTest : public decktest::DeckAppTest {
protected:
    std::unique_ptr<ControllerHost> host;

    void SetUp() override {
        DeckAppTest::SetUp();
        host = std::make_unique<ControllerHost>(app.get());
        // Cue points and hot cues land exactly where they are written.
        for (DeckControls& c : app->engine.controls) c.quantize.store(false);
    }
    void TearDown() override {
        host.reset();
        DeckAppTest::TearDown();
    }

    // Every command queued since the last call, taken out of the ring (the audio thread never
    // sees them).
    std::vector<AudioCommand> takeCommands() {
        std::vector<AudioCommand> out;
        AudioCommand c;
        while (app->engine.commands.take(c)) out.push_back(c);
        return out;
    }
    static int count(const std::vector<AudioCommand>& cs, int code) {
        int n = 0;
        for (const AudioCommand& c : cs) n += c.code == code ? 1 : 0;
        return n;
    }
    double framePosition(int deck) const { return app->engine.status[size_t(deck)].position.load(); }
    // Seeks a paused deck and lets the audio thread apply it.
    void seekTo(int deck, double seconds) {
        ASSERT_TRUE(app->sendAudioCommand(deck, CmdSeek, seconds * 44100.0, 0));
        audioPeriod();
    }
};

} // namespace zol::hosttest
