// The texts of the VirtualDJ import window and of its result: pure functions, so the window and
// the polling write exactly what the tests read. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vdj/vdj_discovery.h"
#include "vdj/vdj_import.h"

namespace zol {

// "49 KB", "1 KB", "3.3 MB": below 0.1 MiB in KB (at least 1), else in MB with one decimal.
std::string vdjSizeText(uint64_t bytes);

// The size and local time of the last write: "%s · modificado el %02d-%02d-%04d %02d:%02d".
std::string vdjFileLine(uint64_t bytes, int64_t mtimeSeconds);

// The summary of a finished import (without the deck lines).
std::string vdjReportMessage(const VdjImportReport& report);

// "VirtualDJ importado: N pistas al día[, M listas]".
std::string vdjStatusText(const VdjImportReport& report);

// The import button is enabled only with a selected candidate and something to bring.
bool vdjImportEnabled(const std::vector<VdjDatabase>& candidates, int32_t selected, const VdjImportOptions& o);

// A file picked by hand: the row to select, appending it when no candidate names it (letter case
// ignored; the last match wins).
int32_t vdjAddPicked(std::vector<VdjDatabase>& candidates, const std::wstring& picked);

}  // namespace zol
