// The one drag-and-drop payload that carries tracks between the views ("ZOL_PISTA"): its
// encoder, which every drag source calls, and its decoder, which every drop target calls. The
// data is a run of 16-bit units: the paths in UTF-16, one line feed between two paths, one NUL
// at the end. The App's drag origin (dragSourceList, dragRows) lives in app/app.h. UI thread
// only, between NewFrame and Render for the two ImGui functions; the byte helpers are pure.
#pragma once

#include <string>
#include <vector>

struct ImGuiPayload;

namespace zol::ui {

inline constexpr const char* kTrackPayloadType = "ZOL_PISTA";

// dragSourceList when the drag did not come from a list shown in its stored order.
inline constexpr int kNoDragSource = -2;

// The payload's units, the closing NUL included: the data handed to Dear ImGui is
// 2 x size() bytes. Code points above U+FFFF become surrogate pairs.
std::u16string trackPayloadUnits(const std::vector<std::wstring>& paths);

// The decoder's rules on raw data: an odd last byte is ignored, reading stops at the first NUL
// or at the end of the data, a line feed ends a path, empty paths vanish, every other unit
// (carriage return included) is kept; a surrogate pair becomes one character again.
std::vector<std::wstring> decodeTrackPayload(const void* data, int sizeBytes);

// Sets the payload of the drag source that is open (BeginDragDropSource returned true this
// frame), with ImGuiCond_Always. Dear ImGui copies the bytes.
void setTrackDragPayload(const std::vector<std::wstring>& paths);

// The paths of a delivered payload (AcceptDragDropPayload's result for kTrackPayloadType);
// empty for null or for data with nothing usable in it.
std::vector<std::wstring> dragPayloadPaths(const ImGuiPayload* payload);

// Inside an open drop target: accepts the track payload with flags 0 and returns its paths once
// it is delivered (the mouse released over the target); empty in every other frame.
std::vector<std::wstring> acceptTrackDrop();

}  // namespace zol::ui
