// The engine installer against stand-in interpreters on a test PATH: the whole install, rejected
// versions, each step's failure, cancelling a slow step, reusing an environment, the log limit.
#include "tests/stems/fake_python.h"
#include "tests/stems/stem_test_env.h"

namespace zol::stemtest {
namespace {

class InstallerTest : public StemTest {
protected:
    fixtures::TempDir bin;

    void SetUp() override {
        StemTest::SetUp();
        env.set("PATH", bin.path);
        env.unset("FAKE_FAIL");
        env.unset("FAKE_SLOW");
    }
    void addPython(const std::string& name, const std::string& version) {
        writeScript(bin.file(name), fakePython(version));
    }
    int32_t installAndWait() {
        sep->startInstall();
        EXPECT_TRUE(waitFor([this] { return sep->state.load() != StemEngineInstalling; }));
        return sep->state.load();
    }
    std::vector<std::string> stepLines() {
        std::vector<std::string> out;
        for (const std::string& l : sep->logLines())
            if (l.rfind("== ", 0) == 0 || l.rfind("ERROR: ", 0) == 0 || l.rfind("Python ", 0) == 0) out.push_back(l);
        return out;
    }
};

TEST_F(InstallerTest, FullInstallEndsReadyWithItsStepsInOrder) {
    addPython("python3.11", "3.11");
    make();
    EXPECT_EQ(sep->state.load(), StemEngineMissing);
    ASSERT_EQ(installAndWait(), StemEngineReady);
    EXPECT_EQ(readText(engineDir() + "/listo.txt"), "ok");
    EXPECT_EQ(readText(engineDir() + "/zol_separar.py"), separationScriptText());
    EXPECT_EQ(sep->statusText(), "Motor de separación listo.");
    EXPECT_EQ(stepLines(), (std::vector<std::string>{
                               "== Buscando Python 3.10 o superior…",
                               "Python 3.11 (python3.11)",
                               "== Creando el entorno de Python…",
                               "== Descargando PyTorch (CPU) desde pytorch.org…",
                               "== Instalando Demucs y soundfile desde PyPI…",
                               "== Descargando el modelo htdemucs_6s…",
                               "== Descargando el modelo htdemucs…",
                               "== Motor de separación listo.",
                           }));
    // Each step's own output sits right after its step line.
    const std::vector<std::string> log = sep->logLines();
    const auto after = [&log](const std::string& step) {
        auto it = std::find(log.begin(), log.end(), step);
        return it != log.end() && it + 1 != log.end() ? *(it + 1) : std::string();
    };
    EXPECT_EQ(after("== Descargando PyTorch (CPU) desde pytorch.org…"), "Collecting torch");
    EXPECT_EQ(after("== Descargando el modelo htdemucs_6s…"), "ETAPA descargando modelo htdemucs_6s");
    EXPECT_EQ(after("== Descargando el modelo htdemucs…"), "ETAPA descargando modelo htdemucs");
    // pip is pointed at the compiled-in secure index only.
    const std::string calls = readText(engineDir() + "/calls.log");
    EXPECT_NE(calls.find("-m pip install --disable-pip-version-check torch --index-url "
                         "https://download.pytorch.org/whl/cpu\n"),
              std::string::npos)
        << calls;
    EXPECT_EQ(calls.find("--trusted-host"), std::string::npos);
    EXPECT_EQ(calls.find("--extra-index-url"), std::string::npos);
    // A new service sees the finished engine.
    sep.reset();
    EXPECT_EQ(make().state.load(), StemEngineReady);
}

TEST_F(InstallerTest, VersionsOutsideTheRangeAndNonVersionsAreRejected) {
    addPython("python3.12", "3.14");
    addPython("python3.11", "3.9");
    addPython("python3.10", "py: no se encontro Python");
    addPython("python3", "3.10.4");
    addPython("python", "3.13");
    make();
    ASSERT_EQ(installAndWait(), StemEngineReady);
    EXPECT_EQ(stepLines().at(1), "Python 3.13 (python)");
}

TEST_F(InstallerTest, MissingPythonFailsWithItsMessage) {
    make();
    ASSERT_EQ(installAndWait(), StemEngineFailed);
    const std::string msg =
        "No se encontró Python 3.10-3.13. Instálalo desde python.org (gratuito) y vuelve a pulsar Instalar.";
    EXPECT_EQ(sep->statusText(), msg);
    EXPECT_EQ(sep->logLines().back(), "ERROR: " + msg);
}

TEST_F(InstallerTest, EachFailingStepGivesItsMessageAndStateFour) {
    struct Case {
        const char* fail;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"venv", "No se pudo crear el entorno de Python."},
        {"torch", "Falló la instalación de PyTorch (¿sin conexión?)."},
        {"demucs", "Falló la instalación de Demucs."},
        {"htdemucs_6s", "No se pudo descargar el modelo htdemucs_6s."},
        {"htdemucs", "No se pudo descargar el modelo htdemucs."},
    };
    addPython("python3.11", "3.11");
    make();
    for (const Case& c : cases) {
        std::filesystem::remove_all(engineDir() + "/venv");
        env.set("FAKE_FAIL", c.fail);
        ASSERT_EQ(installAndWait(), StemEngineFailed) << c.fail;
        EXPECT_EQ(sep->statusText(), c.message);
        EXPECT_EQ(sep->logLines().back(), std::string("ERROR: ") + c.message);
        EXPECT_FALSE(std::filesystem::exists(engineDir() + "/listo.txt"));
    }
    // After the first model failed, the second was never asked for.
    env.set("FAKE_FAIL", "htdemucs_6s");
    installAndWait();
    const std::vector<std::string> log = sep->logLines();
    const auto lastStart = std::find(log.rbegin(), log.rend(), "== Buscando Python 3.10 o superior…").base();
    EXPECT_EQ(std::count(lastStart, log.end(), "== Descargando el modelo htdemucs…"), 0);
    EXPECT_EQ(std::count(lastStart, log.end(), "== Descargando el modelo htdemucs_6s…"), 1);
}

TEST_F(InstallerTest, CancelDuringASlowStepLeavesStateOne) {
    addPython("python3.11", "3.11");
    env.set("FAKE_SLOW", "torch");
    make();
    sep->startInstall();
    ASSERT_TRUE(waitFor([this] {
        const auto log = sep->logLines();
        return std::find(log.begin(), log.end(), "Downloading torch") != log.end();
    }));
    sep->startInstall(); // while installing: nothing happens
    EXPECT_EQ(sep->state.load(), StemEngineInstalling);
    sep->cancelInstall();
    ASSERT_TRUE(waitFor([this] { return sep->state.load() != StemEngineInstalling; }, 20.0));
    EXPECT_EQ(sep->state.load(), StemEngineMissing);
    EXPECT_EQ(sep->statusText(), "Falló la instalación de PyTorch (¿sin conexión?).");
    EXPECT_EQ(sep->logLines().back(), "ERROR: Falló la instalación de PyTorch (¿sin conexión?).");
}

TEST_F(InstallerTest, AnExistingEnvironmentIsReused) {
    addPython("python3.11", "3.11");
    writeScript(engineDir() + "/venv/bin/python", fakePython("3.11"));
    make();
    EXPECT_EQ(sep->state.load(), StemEngineMissing); // interpreter present, no "listo.txt"
    ASSERT_EQ(installAndWait(), StemEngineReady);
    const std::vector<std::string> log = sep->logLines();
    EXPECT_EQ(std::count(log.begin(), log.end(), "== Creando el entorno de Python…"), 0);
    EXPECT_EQ(readText(engineDir() + "/calls.log").find("-m venv"), std::string::npos);
}

TEST_F(InstallerTest, LogKeepsTheLastTwoHundredLines) {
    make();
    for (int i = 1; i <= 201; ++i) sep->pushLog("linea " + std::to_string(i));
    const std::vector<std::string> log = sep->logLines();
    ASSERT_EQ(log.size(), 200u);
    EXPECT_EQ(log.front(), "linea 2");
    EXPECT_EQ(log.back(), "linea 201");
}

} // namespace
} // namespace zol::stemtest
