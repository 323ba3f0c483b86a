/*
 * Saves the mapping file's bytes to a sibling copy and later puts them back, with the copy's
 * existence alone marking a restore as pending.
 */
#include "selftest/midi_file_guard.h"

#include "app/text.h"
#include "midi/midi_mapping_file.h"
#include "platform/file_io.h"

#include <filesystem>
#include <system_error>

namespace zol {

namespace {

void removePath(const std::wstring& path) {
    std::error_code ec;
    // With an error_code, a failed removal is ignored instead of throwing.
    std::filesystem::remove(std::filesystem::path(wideToUtf8(path)), ec);
}

} // namespace

std::wstring midiTestCopyPath() { return midiMappingPath() + L".prueba"; }

bool keepMidiFileForTest() {
    std::string bytes;
    if (!platform::fileExists(midiMappingPath()) || !platform::readWholeFile(midiMappingPath(), bytes)) bytes.clear();
    return platform::writeFileAtomically(midiTestCopyPath(), bytes);
}

bool restoreMidiFileAfterTest() {
    const std::wstring copy = midiTestCopyPath();
    if (!platform::fileExists(copy)) return false;
    std::string bytes;
    if (!platform::readWholeFile(copy, bytes)) return false;
    if (bytes.empty()) {
        // The copy goes last, so a run that dies between the two removals still finds it and
        // repeats them.
        removePath(midiMappingPath());
        removePath(copy);
        return true;
    }
    // A successful rename consumes the copy; the bytes already read serve only the fallback write.
    if (!platform::renameFile(copy, midiMappingPath())) {
        // The copy stays for the next start when the file cannot be replaced now.
        if (!platform::writeFileAtomically(midiMappingPath(), bytes)) return true;
        removePath(copy);
    }
    return true;
}

} // namespace zol
