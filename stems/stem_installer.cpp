// The engine installer: finds a Python 3.10 to 3.13 on PATH, makes the private environment,
// installs PyTorch (CPU), Demucs and soundfile with pip, lets the script fetch both models and
// writes the ready marker. Runs on the installer thread; status and log go through the mutex.
#include "stems/stem_separator.h"

#include "app/paths.h"
#include "app/text.h"
#include "platform/child_process.h"
#include "platform/shell_open.h"
#include "platform/file_io.h"
#include "platform/utf8.h"

#include <cstdio>

namespace zol {

namespace {

// Probe names in the order tried: specific versions first, then whatever "python3" is.
constexpr const char* kPythonProbes[] = {"python3.12", "python3.11", "python3.10", "python3", "python"};
constexpr const char* kVersionOneLiner = "import sys;print('%d.%d'%sys.version_info[:2])";
constexpr const char* kModels[] = {"htdemucs_6s", "htdemucs"};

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

void StemSeparator::installThread() {
    const std::wstring engine = stemEngineDir();
    const LineHandler logOutputLine = [this](const std::string& line) { pushLog(line); };

    installStep("Buscando Python 3.10 o superior…");
    std::wstring python;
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
        break;
    }
    if (python.empty()) {
        failInstall("No se encontró Python 3.10-3.13. Instálalo desde python.org (gratuito) y vuelve a pulsar "
                    "Instalar.");
        return;
    }

    const std::wstring interpreter = pythonPath();
    if (!platform::fileExists(interpreter)) {
        installStep("Creando el entorno de Python…");
        if (!runProcess({python, L"-m", L"venv", joinPath(engine, L"venv")}, engine, logOutputLine,
                        &installCancelRequested)) {
            failInstall("No se pudo crear el entorno de Python.");
            return;
        }
    }

    installStep("Descargando PyTorch (CPU) desde pytorch.org…");
    if (!runProcess({interpreter, L"-m", L"pip", L"install", L"--disable-pip-version-check", L"torch", L"--index-url",
                     utf8ToWide(kTorchCpuIndex)},
                    engine, logOutputLine, &installCancelRequested)) {
        failInstall("Falló la instalación de PyTorch (¿sin conexión?).");
        return;
    }

    installStep("Instalando Demucs y soundfile desde PyPI…");
    if (!runProcess({interpreter, L"-m", L"pip", L"install", L"--disable-pip-version-check", L"demucs", L"soundfile"},
                    engine, logOutputLine, &installCancelRequested)) {
        failInstall("Falló la instalación de Demucs.");
        return;
    }

    writeHelperScript();
    const std::wstring script = joinPath(engine, L"zol_separar.py");
    for (const char* model : kModels) {
        installStep(std::string("Descargando el modelo ") + model + "…");
        if (!runProcess({interpreter, script, L"--descargar", utf8ToWide(model)}, engine, logOutputLine,
                        &installCancelRequested)) {
            failInstall(std::string("No se pudo descargar el modelo ") + model + ".");
            return;
        }
    }

    // Without the marker the next start offers the install again, which repeats the same steps.
    platform::writeFileAtomically(joinPath(engine, L"listo.txt"), "ok");
    installStep("Motor de separación listo.");
    state = StemEngineReady;
}

} // namespace zol
