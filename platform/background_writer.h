// Whole-file writes handed to one background thread, so the interface thread never waits on the
// disk (an fsync beside a running recording can take tens of milliseconds). Each file is written
// through ".tmp", flushed and renamed (writeFileAtomically). Of several writes queued for one
// path only the last is carried out, and a content equal to what this process last wrote there
// is not written again. Any thread may queue; the writer thread is started on first use.
#pragma once

#include <functional>
#include <string>

namespace zol::platform {

// Queues `bytes` for `path`, replacing a write of the same path that has not started yet.
void writeFileInBackground(const std::wstring& path, std::string bytes);

// The same with the content built on the writer thread (for large files whose text is costly
// to build); `build` must own everything it reads.
void writeFileInBackground(const std::wstring& path, std::function<std::string()> build);

// Waits until every write queued before the call has been carried out (or has failed).
void flushBackgroundWrites();

// Whether the last write carried out for `path` failed (false when none was made).
bool lastBackgroundWriteFailed(const std::wstring& path);

} // namespace zol::platform
