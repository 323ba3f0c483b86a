#include "app/data_dir.h"

#include "app/paths.h"
#include "app/text.h"
#include "platform/file_io.h"
#include "platform/utf8.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <mutex>

namespace zol {

namespace {

// The folder that stands in for a home when the system names none: made once per run in the
// temporary folder, so nothing is written into the current folder and nothing is kept.
std::wstring runOnlyFolder() {
    static const std::wstring folder = [] {
        std::vector<std::string> bases;
        if (const auto tmp = platform::environmentValue("TMPDIR"); tmp && !tmp->empty() && (*tmp)[0] == '/')
            bases.push_back(*tmp);
        bases.push_back("/tmp");
        for (const std::string& base : bases) {
            std::string pattern = base + "/TaveloDJ-sin-carpeta-personal-XXXXXX";
            if (::mkdtemp(pattern.data())) return platform::pathFromNative(pattern);
        }
        // Nowhere to put even that: a path under a device, where nothing can ever be made, so
        // nothing is written at all (and never into the current folder).
        return std::wstring(L"/dev/null/TaveloDJ");
    }();
    return folder;
}

// Neither ZOL_DATA_DIR nor any home: the data go to the run-only folder.
bool hasNoHome() {
    if (const auto value = platform::environmentValue("ZOL_DATA_DIR"); value && !value->empty()) return false;
    return platform::knownFolder(KnownFolder::RoamingAppData, false).empty();
}

} // namespace

std::wstring knownFolderPath(KnownFolder folder, const std::wstring& sub) {
    // The folder's bytes as the system gave them, so a name that is not UTF-8 is the same folder.
    std::wstring base = platform::pathFromNative(platform::knownFolder(folder, true));
    if (base.empty()) base = runOnlyFolder();
    const std::wstring path = joinPath(base, sub);
    platform::makeFolders(wideToUtf8(path));
    return path;
}

std::string unwritableDataDirMessage() {
    if (hasNoHome())
        return "No se encuentra la carpeta personal (ni HOME ni la cuenta la indican): los datos y las grabaciones "
               "de esta sesión van a «" + platform::displayUtf8(runOnlyFolder()) + "» y no se conservarán.";
    const std::wstring dir = dataDir();
    if (platform::folderWritable(wideToUtf8(dir))) return {};
    return "No se puede escribir en la carpeta de datos «" + platform::displayUtf8(dir) +
           "»: los cambios no se guardarán.";
}

std::wstring dataDir() {
    // The 259-character limit keeps the classic path buffer of the crash report meaningful.
    constexpr size_t kMaxChars = 259;
    if (const auto value = platform::environmentValue("ZOL_DATA_DIR")) {
        const std::wstring dir = platform::pathFromNative(*value);
        if (!dir.empty() && dir.size() <= kMaxChars) {
            platform::makeFolders(*value);
            return dir;
        }
    }
    return knownFolderPath(KnownFolder::RoamingAppData, L"TaveloDJ");
}

namespace {

std::mutex problemsMutex;
std::vector<std::string> problems;

} // namespace

namespace {

void noteProblem(const std::string& text) {
    std::lock_guard<std::mutex> lock(problemsMutex);
    if (std::find(problems.begin(), problems.end(), text) == problems.end()) {
        problems.push_back(text);
        std::fprintf(stderr, "%s\n", text.c_str());
    }
}

std::string megabytes(size_t bytes) {
    const size_t mb = bytes >> 20;
    return mb > 0 ? std::to_string(mb) + " MB" : std::to_string(bytes >> 10) + " KB";
}

} // namespace

bool readDataFile(const std::wstring& path, std::string& bytes, size_t limit, DataFileRead* how) {
    platform::OpenResult why = platform::OpenResult::Failed;
    const bool read = platform::readWholeFile(path, bytes, &why, limit);
    DataFileRead found = DataFileRead::Read;
    const std::string name = "«" + platform::displayUtf8(fileNameOf(path)) + "»";
    const char kUnsaved[] = " Los cambios de esta sesión no se guardan en él.";
    switch (why) {
    case platform::OpenResult::Opened: break;
    case platform::OpenResult::Missing: found = DataFileRead::Missing; break;
    case platform::OpenResult::TooLarge:
        found = DataFileRead::TooLarge;
        noteProblem(name + " es demasiado grande (más de " + megabytes(limit) + "): se trata como dañado.");
        break;
    case platform::OpenResult::NotRegular:
        found = DataFileRead::Refused;
        noteProblem(name + " no es un archivo normal: no se lee ni se cambia." + kUnsaved);
        break;
    case platform::OpenResult::Denied:
        found = DataFileRead::Refused;
        noteProblem(name + " no se puede leer (sin permiso): no se cambia." + kUnsaved);
        break;
    case platform::OpenResult::Failed:
        found = DataFileRead::Refused;
        noteProblem(name + " no se pudo leer (error de lectura del disco): no se cambia." + kUnsaved);
        break;
    }
    if (found == DataFileRead::Refused) platform::keepUnwritten(path);
    if (how) *how = found;
    return read;
}

void checkUserDirsFile() {
    const std::string path = platform::userDirsPath();
    if (path.empty()) return;
    std::string bytes;
    const platform::OpenResult r = platform::readRegularFile(path, platform::kUserDirsFileLimit, bytes);
    const char kNames[] = ": las carpetas del escritorio (Música, Descargas…) se toman con sus nombres de siempre.";
    if (r == platform::OpenResult::NotRegular) noteProblem(std::string("«user-dirs.dirs» no es un archivo normal") + kNames);
    else if (r == platform::OpenResult::TooLarge)
        noteProblem(std::string("«user-dirs.dirs» es demasiado grande (más de 64 KB)") + kNames);
}

void forgetDataFileProblems() {
    std::lock_guard<std::mutex> lock(problemsMutex);
    problems.clear();
}

std::vector<std::string> dataFileProblems() {
    std::lock_guard<std::mutex> lock(problemsMutex);
    return problems;
}

std::wstring defaultRecordingsDir() {
    return knownFolderPath(KnownFolder::Music, L"DJ Brumo Quintes - Grabaciones");
}

} // namespace zol
