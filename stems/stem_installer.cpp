// The engine installer: finds a Python 3.10 to 3.13 on PATH, refuses to start unless the verified
// lists are complete for it, makes a fresh private environment, installs the pinned build
// back-end and then the pinned packages with pip (every download checked against its SHA-256,
// source archives only for the packages that have no wheel), lets the script download both models
// without loading them, checks them against their published SHA-256 and only then loads each
// once, then puts the environment in place and writes the ready marker. Runs on the installer
// thread; status and log go through the mutex.
#include "stems/stem_separator.h"

#include "app/paths.h"
#include "app/text.h"
#include "library/file_access.h"
#include "platform/child_process.h"
#include "platform/shell_open.h"
#include "platform/file_io.h"
#include "platform/sha256.h"
#include "platform/utf8.h"
#include "stems/engine_lists.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace zol {

namespace {

// Probe names in the order tried: specific versions first, then whatever "python3" is.
constexpr const char* kPythonProbes[] = {"python3.12", "python3.11", "python3.10", "python3", "python"};
constexpr const char* kVersionOneLiner = "import sys;print('%d.%d'%sys.version_info[:2])";
constexpr const char* kModels[] = {"htdemucs_6s", "htdemucs"};
constexpr const wchar_t* kRequirementsFile = L"requisitos-motor.txt";
constexpr const wchar_t* kBuildRequirementsFile = L"requisitos-construccion.txt";
constexpr const char* kIncompleteListsText =
    "La lista verificada de paquetes y modelos del motor no está completa en esta versión del programa: no se ha "
    "instalado nada.";
constexpr const char* kHashMismatchText =
    "Un paquete descargado no coincide con su huella SHA-256: la instalación se detuvo y no se instaló nada.";

// Removes a folder the installer made, with everything in it (links are removed, not followed).
void removeTree(const std::wstring& path) {
    std::error_code ec;
    std::filesystem::remove_all(platform::utf32ToUtf8(path), ec);
}

bool acceptedVersion(const std::string& text) {
    int major = 0, minor = 0;
    char extra = 0;
    if (std::sscanf(text.c_str(), "%d.%d%c", &major, &minor, &extra) != 2) return false;
    return major == 3 && minor >= 10 && minor <= 13;
}

} // namespace

void StemSeparator::installStep(const std::string& message) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        status = message;
    }
    pushLog("== " + message);
}

void StemSeparator::failInstall(const std::string& message) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        status = message;
    }
    pushLog("ERROR: " + message);
    state = installCancelRequested.load() ? StemEngineMissing : StemEngineFailed;
}

bool StemSeparator::modelFilesVerified(const std::string& model) {
    const std::string cache = platform::utf32ToUtf8(joinPath(stemEngineDir(), L"modelos/hub/checkpoints"));
    bool ok = false;
    for (const ModelFileDigest& d : parseModelDigests(engineModelDigests)) {
        if (d.model != model) continue;
        const std::string file = cache + "/" + d.file;
        const std::string digest = platform::sha256OfFile(file);
        if (digest.size() == 64 && digest.compare(0, d.sha256.size(), d.sha256) == 0) {
            ok = true;
            continue;
        }
        pushLog("El archivo " + d.file + " del modelo " + model + " no coincide con su huella SHA-256 publicada.");
        std::error_code ec;
        std::filesystem::remove(file, ec);  // never used, and fetched again by the next install
        return false;
    }
    return ok;
}

// One pip run in the new environment, pinned and hashed: --isolated keeps pip's configuration
// files and environment variables from adding indexes or folders of other packages, and only
// the indexes of `packageIndexes` are read. `hashRefused` tells a download that did not match.
bool StemSeparator::runPip(const std::wstring& interpreter, const std::vector<std::wstring>& options,
                           bool& hashRefused) {
    std::vector<std::wstring> argv = {interpreter,        L"-m",           L"pip",
                                      L"install",         L"--isolated",   L"--no-input",
                                      L"--disable-pip-version-check",      L"--require-hashes",
                                      L"--no-deps",       L"--no-cache-dir"};
    for (size_t k = 0; k < packageIndexes.size(); ++k) {
        argv.push_back(k == 0 ? L"--index-url" : L"--extra-index-url");
        argv.push_back(utf8ToWide(packageIndexes[k]));
    }
    argv.insert(argv.end(), options.begin(), options.end());
    const LineHandler pipOutput = [this, &hashRefused](const std::string& line) {
        if (line.find("DO NOT MATCH THE HASHES") != std::string::npos) hashRefused = true;
        pushLog(line);
    };
    return runProcess(argv, stemEngineDir(), pipOutput, &installCancelRequested);
}

// Steps 3 to 7 into a fresh environment beside the one in use: empty on success, else the
// failure's message (the caller removes the environment before it reports the failure).
std::string StemSeparator::installIntoStaging(const std::wstring& python, const std::wstring& staging, int minor) {
    const std::wstring engine = stemEngineDir();
    const LineHandler logOutputLine = [this](const std::string& line) { pushLog(line); };

    installStep("Creando el entorno de Python…");
    if (!runProcess({python, L"-m", L"venv", staging}, engine, logOutputLine, &installCancelRequested)) {
        return "No se pudo crear el entorno de Python.";
    }
    const std::wstring interpreter = joinPath(staging, L"bin/python");
    bool hashRefused = false;

    // The build back-end first, wheels only, so that the source archives of the set build with
    // it alone.
    if (!parseEngineRequirements(engineBuildRequirements).requirements.empty()) {
        const std::wstring buildList = joinPath(engine, kBuildRequirementsFile);
        if (!platform::writeFileAtomically(buildList, engineBuildRequirements)) {
            return "No se pudo escribir la lista de paquetes del motor.";
        }
        installStep("Instalando las herramientas de construcción (versiones fijas y verificadas)…");
        const bool built = runPip(interpreter, {L"--only-binary=:all:", L"-r", buildList}, hashRefused);
        removeFile(buildList);
        if (!built) return hashRefused ? kHashMismatchText : "Falló la instalación de las herramientas de construcción del motor (¿sin conexión?).";
    }

    // Then the set: wheels for everything that has one, source archives exactly for the packages
    // published only as sources, built without isolation (nothing else is fetched for them).
    const std::wstring requirements = joinPath(engine, kRequirementsFile);
    if (!platform::writeFileAtomically(requirements, engineRequirements)) {
        return "No se pudo escribir la lista de paquetes del motor.";
    }
    std::vector<std::wstring> options = {L"--no-build-isolation", L"--use-pep517", L"--only-binary=:all:"};
    std::string sources;
    for (const std::string& name : sourceOnlyPackages(engineRequirements, minor))
        sources += (sources.empty() ? "" : ",") + name;
    if (!sources.empty()) options.push_back(L"--no-binary=" + utf8ToWide(sources));
    options.insert(options.end(), {L"-r", requirements});
    installStep("Instalando PyTorch (CPU), Demucs y soundfile (versiones fijas y verificadas)…");
    const bool installed = runPip(interpreter, options, hashRefused);
    removeFile(requirements);
    if (!installed) {
        return hashRefused ? kHashMismatchText : "Falló la instalación de PyTorch y Demucs (¿sin conexión?).";
    }

    // Each model is downloaded without being loaded, checked against its published digest, and
    // only then loaded once (a model file is a pickle: loading it runs code).
    writeHelperScript();
    const std::wstring script = joinPath(engine, L"zol_separar.py");
    for (const char* model : kModels) {
        installStep(std::string("Descargando el modelo ") + model + "…");
        if (!runProcess({interpreter, script, L"--descargar", utf8ToWide(model)}, engine, logOutputLine,
                        &installCancelRequested)) {
            return std::string("No se pudo descargar el modelo ") + model + ".";
        }
        if (!modelFilesVerified(model)) {
            return std::string("El modelo ") + model +
                   " no coincide con su huella SHA-256 publicada: la instalación se detuvo y no se instaló nada.";
        }
        installStep(std::string("Comprobando el modelo ") + model + "…");
        if (!runProcess({interpreter, script, L"--cargar", utf8ToWide(model)}, engine, logOutputLine,
                        &installCancelRequested)) {
            return std::string("No se pudo cargar el modelo ") + model + ".";
        }
    }
    return {};
}

void StemSeparator::installThread() {
    const std::wstring engine = stemEngineDir();

    installStep("Buscando Python 3.10 o superior…");
    std::wstring python;
    std::string pythonVersion;
    for (const char* probe : kPythonProbes) {
        const std::string found = platform::findExecutable(probe);
        if (found.empty()) continue;
        std::string kept;
        const LineHandler keepProbeOutput = [&kept](const std::string& line) { kept = line; };
        const std::vector<std::wstring> argv = {platform::pathFromNative(found), L"-c", utf8ToWide(kVersionOneLiner)};
        if (!runProcess(argv, L"", keepProbeOutput, &installCancelRequested)) continue;
        if (!acceptedVersion(kept)) continue;
        pushLog("Python " + kept + " (" + probe + ")");
        python = argv[0];
        pythonVersion = kept;
        break;
    }
    if (python.empty()) {
        failInstall("No se encontró Python 3.10-3.13. Instálalo desde python.org (gratuito) y vuelve a pulsar "
                    "Instalar.");
        return;
    }
    // Nothing unchecked is ever installed: without complete verified lists for this Python
    // nothing starts, and the log says what is missing.
    int major = 0, minor = 0;
    std::sscanf(pythonVersion.c_str(), "%d.%d", &major, &minor);
    std::vector<std::string> problems =
        engineSetProblems(engineRequirements, engineBuildRequirements, engineDependencies, minor);
    if (!modelDigestsComplete(engineModelDigests, {std::begin(kModels), std::end(kModels)}))
        problems.push_back("la lista de modelos está incompleta o dañada");
    if (!problems.empty()) {
        for (const std::string& p : problems) pushLog("Lista incompleta: " + p + ".");
        std::string served;
        for (int m : engineSetPythons(engineRequirements, engineBuildRequirements, engineDependencies))
            served += (served.empty() ? "3." : ", 3.") + std::to_string(m);
        if (!served.empty()) pushLog("La lista está completa para Python " + served + ".");
        failInstall(kIncompleteListsText);
        return;
    }

    // Everything goes into a new environment first; the one in use (if any) is replaced only
    // when the new one is complete and verified, and a failure leaves nothing half-made.
    const std::wstring staging = joinPath(engine, L"venv.nuevo");
    const std::wstring current = joinPath(engine, L"venv");
    const std::wstring previous = joinPath(engine, L"venv.anterior");
    removeTree(staging);
    if (const std::string failure = installIntoStaging(python, staging, minor); !failure.empty()) {
        removeTree(staging);
        failInstall(failure);
        return;
    }
    removeTree(previous);
    if (platform::fileExists(current) && !platform::renameFile(current, previous)) {
        removeTree(staging);
        failInstall("No se pudo sustituir el entorno de Python anterior.");
        return;
    }
    if (!platform::renameFile(staging, current)) {
        platform::renameFile(previous, current);
        removeTree(staging);
        failInstall("No se pudo sustituir el entorno de Python anterior.");
        return;
    }
    removeTree(previous);

    // Without the marker the next start offers the install again, which repeats the same steps.
    platform::writeFileAtomically(joinPath(engine, L"listo.txt"), "ok");
    installStep("Motor de separación listo.");
    state = StemEngineReady;
}

} // namespace zol
