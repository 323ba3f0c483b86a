#include "library/library_search_index.h"

#include <algorithm>
#include <array>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zol {

bool searchTextHoldsAll(std::string_view text, const std::vector<std::string>& words) {
    for (const std::string& w : words)
        if (text.size() < w.size() || text.find(w) == std::string_view::npos) return false;
    return true;
}

namespace {

// Bits of the byte mask: one of its own for each letter a-z and digit 0-9 (the folded texts are
// mostly those), the other bytes share the remaining 28.
constexpr int kOwnBits = 36;
constexpr std::array<uint8_t, 256> kByteBit = [] {
    std::array<uint8_t, 256> bits{};
    for (int c = 0; c < 256; ++c) {
        if (c >= 'a' && c <= 'z') bits[size_t(c)] = uint8_t(c - 'a');
        else if (c >= '0' && c <= '9') bits[size_t(c)] = uint8_t(26 + c - '0');
        else bits[size_t(c)] = uint8_t(kOwnBits + c % (64 - kOwnBits));
    }
    return bits;
}();

uint64_t byteMask(unsigned char c) { return uint64_t(1) << kByteBit[c]; }

uint64_t pairMask(unsigned char a, unsigned char b) {
    return uint64_t(1) << ((((uint32_t(a) << 8) | b) * 0x9E3779B1u) >> 26);
}

void addMasks(std::string_view s, uint64_t& bytes, uint64_t& pairs) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    for (size_t i = 0; i < s.size(); ++i) {
        bytes |= byteMask(p[i]);
        if (i + 1 < s.size()) pairs |= pairMask(p[i], p[i + 1]);
    }
}

// Bytes read past the end of the last text by the 16-byte loads below.
constexpr size_t kArenaPadding = 32;

// `word` (two bytes or more, no '\0') occurs in the `size` bytes at `text`, which may be read up
// to 16 bytes past their end.
bool holdsWord(const char* text, size_t size, std::string_view word) {
    const size_t m = word.size();
    if (m > size) return false;
    const size_t last = size - m;  // the last place an occurrence may start
#if defined(__SSE2__)
    // Every place where the word's first two bytes stand, sixteen places at a time.
    const __m128i first = _mm_set1_epi8(word[0]);
    const __m128i second = _mm_set1_epi8(word[1]);
    for (size_t at = 0; at <= last; at += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at + 1));
        unsigned places = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first),
                                                                   _mm_cmpeq_epi8(b, second))));
        if (last - at < 15) places &= (2u << (last - at)) - 1u;
        while (places) {
            const size_t k = at + size_t(__builtin_ctz(places));
            if (std::memcmp(text + k + 2, word.data() + 2, m - 2) == 0) return true;
            places &= places - 1u;
        }
    }
    return false;
#else
    return std::string_view(text, size).find(word) != std::string_view::npos;
#endif
}

LibrarySearchIndex::Query prepare(const std::vector<std::string>& words) {
    LibrarySearchIndex::Query q;
    for (const std::string& w : words) {
        LibrarySearchIndex::Query::Word word;
        word.text = w;
        const auto c = static_cast<unsigned char>(w[0]);
        word.decidedByMask = w.size() == 1 && kByteBit[c] < kOwnBits;
        q.needsText = q.needsText || !word.decidedByMask;
        addMasks(w, q.bytes, q.pairs);
        q.words.push_back(word);
    }
    // The longest word is the likeliest to reject a record: it is looked for first.
    std::stable_sort(q.words.begin(), q.words.end(),
                     [](const auto& a, const auto& b) { return a.text.size() > b.text.size(); });
    return q;
}

// The new words find nothing the old ones did not: each old word is part of a new one.
bool narrows(const std::vector<std::string>& before, const std::vector<std::string>& now) {
    for (const std::string& old : before) {
        bool inside = false;
        for (const std::string& w : now)
            if (w.find(old) != std::string::npos) {
                inside = true;
                break;
            }
        if (!inside) return false;
    }
    return true;
}

bool anyHoldsNul(const std::vector<std::string>& words) {
    for (const std::string& w : words)
        if (w.find('\0') != std::string::npos) return true;
    return false;
}

} // namespace

void LibrarySearchIndex::rebuild(const std::vector<LibraryTrack>& tracks) {
    size_t total = kArenaPadding;
    for (const LibraryTrack& t : tracks) total += t.searchText.size() + 1;
    arena.clear();
    arena.reserve(total + total / 8);
    slots.clear();
    slots.reserve(tracks.size());
    masks.clear();
    masks.reserve(tracks.size());
    arena.append(kArenaPadding, '\0');
    staleBytes = 0;
    for (const LibraryTrack& t : tracks) place(slots.size(), t.searchText);
    ++wholeBuilds;
}

void LibrarySearchIndex::place(size_t k, const std::string& text) {
    Masks m;
    addMasks(text, m.bytes, m.pairs);
    if (k < slots.size() && text.size() <= slots[k].room) {
        Slot& slot = slots[k];
        std::memcpy(arena.data() + slot.start, text.data(), text.size());
        arena[slot.start + text.size()] = '\0';
        slot.size = text.size();
        masks[k] = m;
        return;
    }
    // At the end, before the padding the 16-byte loads may read.
    arena.resize(arena.size() - kArenaPadding);
    const Slot slot{arena.size(), text.size(), text.size()};
    arena += text;
    arena.push_back('\0');
    arena.append(kArenaPadding, '\0');
    if (k < slots.size()) {
        staleBytes += slots[k].room + 1;
        slots[k] = slot;
        masks[k] = m;
    } else {
        slots.push_back(slot);
        masks.push_back(m);
    }
}

void LibrarySearchIndex::touched(size_t record) {
    if (recheck || rebuildWanted) return;
    // Past a quarter of the records, comparing them all costs less than keeping the list.
    if (pendingRecords.size() > 64 && pendingRecords.size() > slots.size() / 4) {
        recheck = true;
        pendingRecords.clear();
        return;
    }
    pendingRecords.push_back(record);
}

void LibrarySearchIndex::refresh(const std::vector<LibraryTrack>& tracks, int64_t revision) {
    if (revision == builtRevision && tracks.size() == builtCount && !rebuildWanted && !recheck && pendingRecords.empty())
        return;
    builtRevision = revision;
    bool moved = true;
    if (rebuildWanted || tracks.size() < slots.size()) {
        rebuild(tracks);
    } else {
        // Only the texts that differ from the arena's are written again.
        std::vector<size_t> rewritten;
        auto follow = [&](size_t k) {
            const std::string& text = tracks[k].searchText;
            const Slot& slot = slots[k];
            if (text.size() == slot.size && std::memcmp(arena.data() + slot.start, text.data(), text.size()) == 0)
                return;
            place(k, text);
            rewritten.push_back(k);
        };
        if (recheck) {
            for (size_t k = 0; k < slots.size(); ++k) follow(k);
        } else {
            for (size_t k : pendingRecords)
                if (k < slots.size()) follow(k);
        }
        const size_t before = slots.size();
        for (size_t k = before; k < tracks.size(); ++k) place(k, tracks[k].searchText);
        rewrittenRecords += rewritten.size();
        moved = !rewritten.empty() || tracks.size() > builtCount;
        if (staleBytes > arena.size() / 2) {
            rebuild(tracks);
        } else if (moved && lastValid && !lastWords.empty()) {
            // The last hits are mended for the records that changed, so the next keystroke
            // still only narrows them.
            const Query query = prepare(lastWords);
            std::sort(rewritten.begin(), rewritten.end());
            rewritten.erase(std::unique(rewritten.begin(), rewritten.end()), rewritten.end());
            for (size_t k : rewritten) {
                const auto at = std::lower_bound(lastHits.begin(), lastHits.end(), k);
                const bool listed = at != lastHits.end() && *at == k;
                const bool holds = holdsAll(k, query);
                if (listed && !holds) lastHits.erase(at);
                else if (!listed && holds) lastHits.insert(at, k);
            }
            for (size_t k = before; k < tracks.size(); ++k)
                if (holdsAll(k, query)) lastHits.push_back(k);
            moved = false;
        }
    }
    pendingRecords.clear();
    recheck = false;
    rebuildWanted = false;
    builtCount = tracks.size();
    // The last hits hold for the texts they were found in.
    if (moved) lastValid = false;
}

bool LibrarySearchIndex::holdsAll(size_t record, const Query& query) const {
    const Masks& m = masks[record];
    if ((m.bytes & query.bytes) != query.bytes || (m.pairs & query.pairs) != query.pairs) return false;
    if (!query.needsText) return true;
    const char* text = arena.data() + slots[record].start;
    const size_t size = slots[record].size;
    for (const Query::Word& w : query.words) {
        if (w.decidedByMask) continue;
        const bool held = w.text.size() == 1 ? std::memchr(text, w.text[0], size) != nullptr
                                             : holdsWord(text, size, w.text);
        if (!held) return false;
    }
    return true;
}

std::vector<size_t> LibrarySearchIndex::searchAll(const std::vector<LibraryTrack>& tracks, int64_t revision,
                                                  const std::vector<std::string>& words) {
    if (anyHoldsNul(words)) {
        std::vector<size_t> out;
        for (size_t i = 0; i < tracks.size(); ++i)
            if (searchTextHoldsAll(tracks[i].searchText, words)) out.push_back(i);
        return out;
    }
    refresh(tracks, revision);
    std::vector<size_t> out;
    if (lastValid && !lastWords.empty() && narrows(lastWords, words)) {
        // The last hits hold every old word: only the words that are new need looking for.
        std::vector<std::string> added;
        for (const std::string& w : words)
            if (std::find(lastWords.begin(), lastWords.end(), w) == lastWords.end()) added.push_back(w);
        if (added.empty()) {
            out = lastHits;
        } else {
            const Query query = prepare(added);
            out.reserve(lastHits.size());
            for (size_t i : lastHits)
                if (holdsAll(i, query)) out.push_back(i);
        }
    } else if (words.empty()) {
        out.resize(builtCount);
        for (size_t i = 0; i < builtCount; ++i) out[i] = i;
    } else {
        const Query query = prepare(words);
        out.reserve(builtCount);
        for (size_t i = 0; i < builtCount; ++i)
            if (holdsAll(i, query)) out.push_back(i);
    }
    lastWords = words;
    lastHits = out;
    lastValid = true;
    return out;
}

std::vector<size_t> LibrarySearchIndex::filter(const std::vector<LibraryTrack>& tracks, int64_t revision,
                                               const std::vector<size_t>& entries,
                                               const std::vector<std::string>& words) {
    std::vector<size_t> out;
    if (anyHoldsNul(words)) {
        for (size_t i : entries)
            if (i < tracks.size() && searchTextHoldsAll(tracks[i].searchText, words)) out.push_back(i);
        return out;
    }
    refresh(tracks, revision);
    const Query query = prepare(words);
    for (size_t i : entries)
        if (i < builtCount && holdsAll(i, query)) out.push_back(i);
    return out;
}

} // namespace zol
