#include "decks/state_dump.h"

#include "app/app.h"
#include "app/text.h"
#include "platform/file_io.h"

#include <locale>
#include <sstream>

namespace zol {

std::string stateDumpText(const std::array<DumpedDeck, 2>& decks, float crossfader) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    for (size_t d = 0; d < decks.size(); ++d) {
        const DumpedDeck& k = decks[d];
        out << "plato " << d << " | " << k.path << " | pos " << k.position << " | pitch " << k.pitch << " | keylock "
            << (k.keyLock ? 1 : 0) << " | fader " << k.fader << "\r\n";
    }
    out << "crossfader " << crossfader << "\r\n";
    return out.str();
}

void App::dumpState(const std::wstring& path) {
    std::array<DumpedDeck, 2> shown;
    for (int d = 0; d < 2; ++d) {
        DumpedDeck& k = shown[size_t(d)];
        k.path = wideToUtf8(decks[size_t(d)].path);
        k.position = deckPosition(d);
        k.pitch = decks[size_t(d)].pitch;
        k.keyLock = engine.controls[size_t(d)].keyLock.load(std::memory_order_relaxed);
        k.fader = engine.controls[size_t(d)].fader.load(std::memory_order_relaxed);
    }
    // Written whole through a temporary file, so a reader never sees half a report; a report that
    // cannot be written is not reported (the run ends all the same).
    platform::writeFileAtomically(path, stateDumpText(shown, engine.crossfader.load(std::memory_order_relaxed)));
}

} // namespace zol
