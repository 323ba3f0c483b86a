// The separation script's text inside the program, written into the engine folder so that the
// script on disk always matches the running program. Installer and worker threads.
#include "stems/stem_separator.h"

#include "app/paths.h"
#include "platform/file_io.h"
#include "stems/separation_script_bytes.h"

namespace zol {

std::string separationScriptText() {
    return std::string(reinterpret_cast<const char*>(kSeparationScriptBytes), kSeparationScriptSize);
}

void StemSeparator::writeHelperScript() {
    // A failure shows up when the interpreter cannot open the script.
    platform::writeFileAtomically(joinPath(stemEngineDir(), L"zol_separar.py"), separationScriptText());
}

} // namespace zol
