#include "analysis/key_notation.h"

#include <cstdio>

namespace zol {

namespace {

constexpr const char* kStandard[24] = {
    "C",  "Db",  "D",  "Eb",  "E",  "F",  "F#",  "G",  "Ab",  "A",  "Bb",  "B",
    "Cm", "Dbm", "Dm", "Ebm", "Em", "Fm", "F#m", "Gm", "Abm", "Am", "Bbm", "Bm",
};

constexpr const char* kSpanish[24] = {
    "Do Mayor",  "Reb Mayor",  "Re Mayor",  "Mib Mayor",  "Mi Mayor",  "Fa Mayor",
    "Fa# Mayor", "Sol Mayor",  "Lab Mayor", "La Mayor",   "Sib Mayor", "Si Mayor",
    "Do menor",  "Reb menor",  "Re menor",  "Mib menor",  "Mi menor",  "Fa menor",
    "Fa# menor", "Sol menor",  "Lab menor", "La menor",   "Sib menor", "Si menor",
};

constexpr const char* kCamelot[24] = {
    "8B", "3B",  "10B", "5B", "12B", "7B", "2B",  "9B", "4B", "11B", "6B", "1B",
    "5A", "12A", "7A",  "2A", "9A",  "4A", "11A", "6A", "1A", "8A",  "3A", "10A",
};

constexpr int32_t kCamelotNumber[24] = {
    8, 3, 10, 5, 12, 7, 2, 9, 4, 11, 6, 1,
    5, 12, 7, 2, 9, 4, 11, 6, 1, 8, 3, 10,
};

constexpr const char* kMiddleDot = " \xC2\xB7 ";  // blank, U+00B7, blank


std::string twoDigitCode(int32_t key) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d%c", kCamelotNumber[key], isMajorKey(key) ? 'B' : 'A');
    return buf;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

} // namespace

const char* keyNameStandard(int32_t key) { return validKey(key) ? kStandard[key] : kNoKeyText; }
const char* camelotCode(int32_t key) { return validKey(key) ? kCamelot[key] : kNoKeyText; }
const char* keyNameSpanish(int32_t key) { return validKey(key) ? kSpanish[key] : kNoKeyText; }
int32_t camelotNumber(int32_t key) { return validKey(key) ? kCamelotNumber[key] : -1; }
bool isMajorKey(int32_t key) { return static_cast<uint32_t>(key) < 12u; }

int32_t keyFromCamelot(int32_t number, bool major) {
    if (number < 1 || number > 12) return -1;
    const int32_t base = major ? 0 : 12;
    for (int32_t k = base; k < base + 12; ++k)
        if (kCamelotNumber[k] == number) return k;
    return -1;
}

std::string openKeyCode(int32_t key) {
    if (!validKey(key)) return kNoKeyText;
    return std::to_string((kCamelotNumber[key] + 4) % 12 + 1) + (isMajorKey(key) ? "d" : "m");
}

int32_t keyWheelCode(int32_t key) {
    if (key < 0) return -1;
    if (!validKey(key)) return -1;  // no Camelot number to place it by
    return kCamelotNumber[key] * 2 + (isMajorKey(key) ? 1 : 0);
}

std::string keyNameShortSpanish(int32_t key) {
    const std::string name = keyNameSpanish(key);
    size_t at = name.find(" menor");
    if (at != std::string::npos) return name.substr(0, at) + " m";
    at = name.find(" Mayor");
    if (at != std::string::npos) return name.substr(0, at);
    return name;
}

std::string keyNameForNotation(int32_t notation, int32_t key) {
    if (!validKey(key)) return kNoKeyText;
    switch (notation) {
    case 4: return twoDigitCode(key);
    case 5: return openKeyCode(key);
    default: return kCamelot[key];
    }
}

std::string keyNameLongForNotation(int32_t notation, int32_t key) {
    if (!validKey(key)) return kNoKeyText;
    switch (notation) {
    case 4: return twoDigitCode(key) + kMiddleDot + kStandard[key];
    case 5: return openKeyCode(key) + kMiddleDot + kStandard[key];
    case 1: return kCamelot[key];
    case 2: return kStandard[key];
    case 3: return kSpanish[key];
    default: return std::string(kCamelot[key]) + kMiddleDot + kSpanish[key];
    }
}

std::string keyNameShortForNotation(int32_t notation, int32_t key) {
    if (!validKey(key)) return std::string();
    switch (notation) {
    case 2: return kStandard[key];
    case 3: return kSpanish[key];
    default: return keyNameShortSpanish(key);
    }
}

int32_t parseKeyText(std::string_view text) {
    if (text.empty()) return -1;

    std::string t;
    t.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\t' || c == ' ' || c == '-' || c == '_') continue;
        if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x99) {
            const unsigned char third = static_cast<unsigned char>(text[i + 2]);
            if (third == 0xAF) t.push_back('#');
            else if (third == 0xAD) t.push_back('b');
            i += 2;
            continue;
        }
        t.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : static_cast<char>(c));
    }
    if (t.empty()) return -1;

    if (isDigit(t[0])) {
        size_t i = 0;
        long n = 0;
        while (i < t.size() && isDigit(t[i])) {
            if (n < 1000) n = n * 10 + (t[i] - '0');  // anything this large is out of range anyway
            ++i;
        }
        if (i + 1 != t.size() || n < 1 || n > 12) return -1;
        const int32_t number = static_cast<int32_t>(n);
        switch (t[i]) {
        case 'a': return keyFromCamelot(number, false);
        case 'b': return keyFromCamelot(number, true);
        case 'm': return keyFromCamelot((number + 6) % 12 + 1, false);
        case 'd': return keyFromCamelot((number + 6) % 12 + 1, true);
        default: return -1;
        }
    }

    struct Solfege { const char* name; int pitch; };
    static constexpr Solfege kSolfege[] = {
        {"sol", 7}, {"do", 0}, {"re", 2}, {"mi", 4}, {"fa", 5}, {"la", 9}, {"si", 11},
    };
    std::string_view rest(t);
    int pitch = -1;
    for (const Solfege& s : kSolfege) {
        const std::string_view name(s.name);
        if (!startsWith(rest, name)) continue;
        const std::string_view after = rest.substr(name.size());
        if (after.empty() || after[0] == '#' || after[0] == 'b' || after[0] == 'm' || startsWith(after, "sostenido")) {
            pitch = s.pitch;
            rest = after;
            break;
        }
    }
    if (pitch < 0) {
        static constexpr int kLetterPitch[7] = {9, 11, 0, 2, 4, 5, 7};  // a..g
        const char c = rest[0];
        if (c < 'a' || c > 'g') return -1;
        pitch = kLetterPitch[c - 'a'];
        rest = rest.substr(1);
    }

    if (startsWith(rest, "bemol")) {
        pitch -= 1;
        rest = rest.substr(5);
    } else if (startsWith(rest, "sostenido")) {
        pitch += 1;
        rest = rest.substr(9);
    } else if (!rest.empty() && rest[0] == '#') {
        pitch += 1;
        rest = rest.substr(1);
    } else if (!rest.empty() && rest[0] == 'b') {
        pitch -= 1;
        rest = rest.substr(1);
    }
    pitch = ((pitch % 12) + 12) % 12;

    if (rest.empty()) return pitch;
    static constexpr std::string_view kMinor[] = {"m", "mi", "min", "moll", "minor", "menor"};
    static constexpr std::string_view kMajor[] = {"ma", "maj", "dur", "major", "mayor"};
    for (std::string_view m : kMinor)
        if (rest == m) return pitch + 12;
    for (std::string_view m : kMajor)
        if (rest == m) return pitch;
    return -1;
}

bool keysCompatible(int32_t a, int32_t b) {
    if (!validKey(a) || !validKey(b)) return false;
    const int32_t na = kCamelotNumber[a], nb = kCamelotNumber[b];
    if (na == nb) return true;
    if (isMajorKey(a) != isMajorKey(b)) return false;
    const int32_t diff = na > nb ? na - nb : nb - na;
    return diff == 1 || diff == 11;
}

bool keysCompatibleShifted(int32_t a, int32_t b) {
    if (!validKey(a) || !validKey(b) || keysCompatible(a, b)) return false;
    const bool major = isMajorKey(b);
    const int32_t up = major ? (b + 1) % 12 : 12 + ((b - 12 + 1) % 12);
    if (keysCompatible(a, up)) return true;
    const int32_t down = major ? (b + 11) % 12 : 12 + ((b - 12 + 11) % 12);
    return keysCompatible(a, down);
}

} // namespace zol
