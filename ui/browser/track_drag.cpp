// Encoding and decoding of the track payload, and the App's side of a drag: the origin reset and
// the drop on a deck.
#include "ui/browser/track_drag.h"

#include "app/app.h"

#include <cstdint>
#include <cstring>
#include <imgui.h>

namespace zol::ui {

namespace {

constexpr char16_t kLineFeed = 0x000A;
constexpr char32_t kReplacement = 0xFFFD;

void appendUtf16(std::u16string& out, wchar_t ch) {
    char32_t c = static_cast<char32_t>(ch);
    if (c > 0x10FFFF) c = kReplacement;
    if (c >= 0x10000) {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
        // Lone surrogates (the escapes of undecodable file-name bytes) travel as they are.
        out.push_back(static_cast<char16_t>(c));
    }
}

bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::u16string trackPayloadUnits(const std::vector<std::wstring>& paths) {
    std::u16string units;
    for (size_t i = 0; i < paths.size(); ++i) {
        if (i > 0) units.push_back(kLineFeed);
        for (wchar_t c : paths[i]) appendUtf16(units, c);
    }
    units.push_back(u'\0');
    return units;
}

std::vector<std::wstring> decodeTrackPayload(const void* data, int sizeBytes) {
    std::vector<std::wstring> paths;
    if (data == nullptr || sizeBytes <= 0) return paths;
    const size_t n = static_cast<size_t>(sizeBytes) / 2;
    const auto* bytes = static_cast<const unsigned char*>(data);
    // The data may sit at any address: read each unit by copy.
    auto unitAt = [bytes](size_t i) {
        char16_t u;
        std::memcpy(&u, bytes + 2 * i, sizeof u);
        return u;
    };
    std::wstring current;
    for (size_t i = 0; i < n; ++i) {
        const char16_t u = unitAt(i);
        if (u == u'\0') break;
        if (u == kLineFeed) {
            if (!current.empty()) paths.push_back(std::move(current));
            current.clear();
            continue;
        }
        if (isHighSurrogate(u) && i + 1 < n && isLowSurrogate(unitAt(i + 1))) {
            const char16_t low = unitAt(++i);
            const char32_t c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
            current.push_back(static_cast<wchar_t>(c));
            continue;
        }
        current.push_back(static_cast<wchar_t>(u));
    }
    if (!current.empty()) paths.push_back(std::move(current));
    return paths;
}

void setTrackDragPayload(const std::vector<std::wstring>& paths) {
    const std::u16string units = trackPayloadUnits(paths);
    ImGui::SetDragDropPayload(kTrackPayloadType, units.data(), units.size() * sizeof(char16_t), ImGuiCond_Always);
}

std::vector<std::wstring> dragPayloadPaths(const ImGuiPayload* payload) {
    if (payload == nullptr) return {};
    return decodeTrackPayload(payload->Data, payload->DataSize);
}

std::vector<std::wstring> acceptTrackDrop() {
    return dragPayloadPaths(ImGui::AcceptDragDropPayload(kTrackPayloadType, 0));
}

}  // namespace zol::ui

namespace zol {

void App::settleTrackDragOrigin() {
    // Sources that never write the origin (the mixing lab) must not inherit the last list's.
    if (ImGui::GetDragDropPayload() == nullptr) {
        dragSourceList = ui::kNoDragSource;
        dragRows.clear();
    }
}

void App::loadDroppedTracks(int deck, const std::vector<std::wstring>& paths) {
    if (paths.empty()) return;
    loadTrack(static_cast<unsigned>(deck), paths.front(), false);
}

}  // namespace zol
