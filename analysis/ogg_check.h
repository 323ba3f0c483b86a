// A structural check of an Ogg Vorbis file's comment header, made before the file reaches the
// Vorbis reader. That reader trusts the comment lengths: a damaged length makes an allocation fail
// part-way, after which its clean-up frees pointers that were never set and the process crashes.
// Stateless; any worker thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zol {

// False only when the first logical stream is Vorbis and its comment header is inconsistent (a
// length or count running past the end of the packet). Files it cannot read far enough, and
// streams of other codecs, are left to the decoder and give true.
bool oggVorbisCommentsSound(const std::string& utf8Path);

// The same check on the comment packet itself (starting with 0x03 "vorbis").
bool vorbisCommentPacketSound(const uint8_t* packet, size_t size);

} // namespace zol
