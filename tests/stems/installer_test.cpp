// The engine installer against stand-in interpreters on a test PATH: the whole install, the
// refusal of incomplete verified lists, rejected versions, each step's failure (a hash or model
// digest that differs among them) leaving nothing half-made, cancelling a slow step, replacing an
// environment, the log limit.
#include "tests/stems/engine_set_fixture.h"
#include "tests/stems/fake_python.h"
#include "tests/stems/stem_test_env.h"

#include "platform/sha256.h"
#include "stems/engine_lists.h"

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
        env.unset("FAKE_BAD_MODEL");
    }
    void addPython(const std::string& name, const std::string& version) {
        writeScript(bin.file(name), fakePython(version));
    }
    // Complete verified lists for the stand-in: the root packages hashed, no build back-end
    // (every package has a wheel), and the digests of the weights the stand-in download writes.
    StemSeparator& makeWithLists() {
        make();
        sep->engineRequirements = requirementsText(standInRoots());
        sep->engineBuildRequirements = "";
        sep->engineDependencies = standInDependencies();
        sep->engineModelDigests = "# modelos\n";
        for (const char* m : {"htdemucs_6s", "htdemucs"})
            sep->engineModelDigests += std::string(m) + " " + m + ".th " + platform::sha256Hex(std::string("modelo ") + m) + "\n";
        return *sep;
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
    makeWithLists();
    EXPECT_EQ(sep->state.load(), StemEngineMissing);
    ASSERT_EQ(installAndWait(), StemEngineReady);
    EXPECT_EQ(readText(engineDir() + "/listo.txt"), "ok");
    EXPECT_EQ(readText(engineDir() + "/zol_separar.py"), separationScriptText());
    EXPECT_EQ(sep->statusText(), "Motor de separación listo.");
    EXPECT_EQ(stepLines(), (std::vector<std::string>{
                               "== Buscando Python 3.10 o superior…",
                               "Python 3.11 (python3.11)",
                               "== Creando el entorno de Python…",
                               "== Instalando PyTorch (CPU), Demucs y soundfile (versiones fijas y verificadas)…",
                               "== Descargando el modelo htdemucs_6s…",
                               "== Comprobando el modelo htdemucs_6s…",
                               "== Descargando el modelo htdemucs…",
                               "== Comprobando el modelo htdemucs…",
                               "== Motor de separación listo.",
                           }));
    // Each step's own output sits right after its step line.
    const std::vector<std::string> log = sep->logLines();
    const auto after = [&log](const std::string& step) {
        auto it = std::find(log.begin(), log.end(), step);
        return it != log.end() && it + 1 != log.end() ? *(it + 1) : std::string();
    };
    EXPECT_EQ(after("== Instalando PyTorch (CPU), Demucs y soundfile (versiones fijas y verificadas)…"), "Collecting pip");
    EXPECT_EQ(after("== Descargando el modelo htdemucs_6s…"), "ETAPA descargando modelo htdemucs_6s");
    EXPECT_EQ(after("== Descargando el modelo htdemucs…"), "ETAPA descargando modelo htdemucs");
    // pip installs exactly the hashed list, isolated from any configuration, and the list is
    // gone afterwards; the environment was made beside and put in place at the end.
    const std::string calls = readText(engineDir() + "/calls.log");
    EXPECT_NE(calls.find("-m pip install --isolated --no-input --disable-pip-version-check --require-hashes --no-deps "
                         "--no-cache-dir --index-url https://download.pytorch.org/whl/cpu --extra-index-url "
                         "https://pypi.org/simple --no-build-isolation --use-pep517 --only-binary=:all: -r " +
                         engineDir() + "/requisitos-motor.txt\n"),
              std::string::npos)
        << calls;
    // Without source archives in the list, no build back-end is installed and nothing is built.
    EXPECT_EQ(calls.find("requisitos-construccion"), std::string::npos) << calls;
    EXPECT_EQ(calls.find("--no-binary"), std::string::npos) << calls;
    // Each model is loaded only after its download was checked.
    EXPECT_LT(calls.find("zol_separar.py --descargar htdemucs_6s"), calls.find("zol_separar.py --cargar htdemucs_6s"));
    EXPECT_NE(calls.find("-m venv " + engineDir() + "/venv.nuevo\n"), std::string::npos) << calls;
    EXPECT_FALSE(std::filesystem::exists(engineDir() + "/requisitos-motor.txt"));
    EXPECT_FALSE(std::filesystem::exists(engineDir() + "/venv.nuevo"));
    EXPECT_TRUE(std::filesystem::exists(engineDir() + "/venv/bin/python"));
    // A new service sees the finished engine.
    sep.reset();
    EXPECT_EQ(make().state.load(), StemEngineReady);
}

// The program's own lists are not complete yet (some digests could not be confirmed): with
// incomplete or damaged lists nothing at all is started or made, and the log names the fault.
TEST_F(InstallerTest, IncompleteVerifiedListsInstallNothing) {
    addPython("python3.11", "3.11");
    makeWithLists();
    const std::string good = sep->engineRequirements;
    const std::string goodModels = sep->engineModelDigests;
    const std::string hash = std::string(64, 'd');
    struct Case {
        std::string requirements, models, logPart;
    };
    const std::vector<Case> cases = {
        {embeddedEngineRequirements(), embeddedModelDigests(), "falta torchaudio"},
        {"torch==2.5.1+cpu\n", goodModels, "no tiene ninguna huella"},
        {"torch --hash=sha256:" + hash + "\n", goodModels, "no está fijado"},
        {"torch==1 --hash=sha256:abc\n", goodModels, "no es una huella"},
        {"", goodModels, "vacía"},
        {"# solo comentarios\n", goodModels, "vacía"},
        {good + "--index-url http://otro.example/simple\n", goodModels, "opción no admitida"},
        {good + "--extra-index-url http://otro.example/simple\n", goodModels, "opción no admitida"},
        {good + "extra==1 --hash=sha256:" + hash + "\n", goodModels, "no tiene su línea"},
        {good, "htdemucs a.th " + std::string(64, 'c') + "\n", "modelos"},
        {good, goodModels + "htdemucs roto\n", "modelos"},
        {good, "", "modelos"},
    };
    for (const Case& c : cases) {
        sep->engineRequirements = c.requirements;
        sep->engineModelDigests = c.models;
        ASSERT_EQ(installAndWait(), StemEngineFailed) << c.requirements;
        EXPECT_EQ(sep->statusText(), "La lista verificada de paquetes y modelos del motor no está completa en esta "
                                     "versión del programa: no se ha instalado nada.");
        const std::vector<std::string> log = sep->logLines();
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& l) {
            return l.rfind("Lista incompleta: ", 0) == 0 && l.find(c.logPart) != std::string::npos;
        })) << c.requirements << c.models;
    }
    EXPECT_FALSE(std::filesystem::exists(engineDir() + "/calls.log"));
    EXPECT_FALSE(std::filesystem::exists(engineDir() + "/venv.nuevo"));
    EXPECT_FALSE(std::filesystem::exists(engineDir() + "/venv"));
}

// A list complete for other Pythons only: the Python found is refused and the log says which
// Pythons the list serves.
TEST_F(InstallerTest, AListWithoutWheelsForThePythonFoundInstallsNothing) {
    addPython("python3.11", "3.11");
    makeWithLists();
    std::vector<ListedArchive> set = standInRoots();
    set[0].file = "torch-1.0-cp312-cp312-linux_x86_64.whl";
    sep->engineRequirements = requirementsText(set);
    ASSERT_EQ(installAndWait(), StemEngineFailed);
    const std::vector<std::string> log = sep->logLines();
    EXPECT_NE(std::find(log.begin(), log.end(), "La lista está completa para Python 3.12."), log.end());
    EXPECT_FALSE(std::filesystem::exists(engineDir() + "/calls.log"));
}

// A package published only as a source archive: the build back-end's list is installed first,
// wheels only, and the set then builds exactly that package from source, without isolation.
TEST_F(InstallerTest, SourceOnlyPackagesAreBuiltWithTheBackEndInstalledFirst) {
    addPython("python3.11", "3.11");
    makeWithLists();
    std::vector<ListedArchive> set = standInRoots();
    set[2].file = "demucs-1.0.tar.gz";
    set.push_back({"dora_search", "0.1", "dora_search-0.1.tar.gz", platform::sha256Hex("dora")});
    sep->engineRequirements = requirementsText(set);
    sep->engineDependencies = standInDependencies() + "dora-search:\nconstruye:\n";
    sep->engineDependencies.replace(sep->engineDependencies.find("demucs: "), 8, "demucs: dora-search ");
    sep->engineBuildRequirements =
        requirementsText({{"construye", "1.0", "construye-1.0-py3-none-any.whl", platform::sha256Hex("c")}});
    ASSERT_EQ(installAndWait(), StemEngineReady) << [&] {
        std::string all;
        for (const std::string& l : sep->logLines()) all += l + "\n";
        return all;
    }();
    const std::string calls = readText(engineDir() + "/calls.log");
    const size_t build = calls.find("--only-binary=:all: -r " + engineDir() + "/requisitos-construccion.txt\n");
    const size_t main = calls.find("--no-build-isolation --use-pep517 --only-binary=:all: --no-binary=demucs,dora-search -r " +
                                   engineDir() + "/requisitos-motor.txt\n");
    ASSERT_NE(build, std::string::npos) << calls;
    ASSERT_NE(main, std::string::npos) << calls;
    EXPECT_LT(build, main);
    EXPECT_FALSE(std::filesystem::exists(engineDir() + "/requisitos-construccion.txt"));
}

TEST_F(InstallerTest, VersionsOutsideTheRangeAndNonVersionsAreRejected) {
    addPython("python3.12", "3.14");
    addPython("python3.11", "3.9");
    addPython("python3.10", "py: no se encontro Python");
    addPython("python3", "3.10.4");
    addPython("python", "3.13");
    makeWithLists();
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

TEST_F(InstallerTest, EachFailingStepGivesItsMessageAndLeavesNothingHalfMade) {
    struct Case {
        const char* fail;
        const char* badModel;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"venv", "", "No se pudo crear el entorno de Python."},
        {"pip", "", "Falló la instalación de PyTorch y Demucs (¿sin conexión?)."},
        {"hash", "", "Un paquete descargado no coincide con su huella SHA-256: la instalación se detuvo y no se instaló nada."},
        {"htdemucs_6s", "", "No se pudo descargar el modelo htdemucs_6s."},
        {"htdemucs", "", "No se pudo descargar el modelo htdemucs."},
        {"cargar", "", "No se pudo cargar el modelo htdemucs_6s."},
        {"", "htdemucs", "El modelo htdemucs no coincide con su huella SHA-256 publicada: la instalación se detuvo y no se "
                         "instaló nada."},
    };
    addPython("python3.11", "3.11");
    makeWithLists();
    for (const Case& c : cases) {
        env.set("FAKE_FAIL", c.fail);
        env.set("FAKE_BAD_MODEL", c.badModel);
        ASSERT_EQ(installAndWait(), StemEngineFailed) << c.fail;
        EXPECT_EQ(sep->statusText(), c.message);
        EXPECT_EQ(sep->logLines().back(), std::string("ERROR: ") + c.message);
        EXPECT_FALSE(std::filesystem::exists(engineDir() + "/listo.txt"));
        EXPECT_FALSE(std::filesystem::exists(engineDir() + "/venv.nuevo")) << c.fail;
        EXPECT_FALSE(std::filesystem::exists(engineDir() + "/venv")) << c.fail;
    }
    // The weights that did not match were deleted, never left for a separation.
    EXPECT_FALSE(std::filesystem::exists(engineDir() + "/modelos/hub/checkpoints/htdemucs.th"));
    // After the first model failed, the second was never asked for.
    env.set("FAKE_BAD_MODEL", "");
    env.set("FAKE_FAIL", "htdemucs_6s");
    installAndWait();
    const std::vector<std::string> log = sep->logLines();
    const auto lastStart = std::find(log.rbegin(), log.rend(), "== Buscando Python 3.10 o superior…").base();
    EXPECT_EQ(std::count(lastStart, log.end(), "== Descargando el modelo htdemucs…"), 0);
    EXPECT_EQ(std::count(lastStart, log.end(), "== Descargando el modelo htdemucs_6s…"), 1);
}

TEST_F(InstallerTest, CancelDuringASlowStepLeavesStateOne) {
    addPython("python3.11", "3.11");
    env.set("FAKE_SLOW", "pip");
    makeWithLists();
    sep->startInstall();
    ASSERT_TRUE(waitFor([this] {
        const auto log = sep->logLines();
        return std::find(log.begin(), log.end(), "Downloading pip") != log.end();
    }));
    sep->startInstall(); // while installing: nothing happens
    EXPECT_EQ(sep->state.load(), StemEngineInstalling);
    sep->cancelInstall();
    ASSERT_TRUE(waitFor([this] { return sep->state.load() != StemEngineInstalling; }, 20.0));
    EXPECT_EQ(sep->state.load(), StemEngineMissing);
    EXPECT_EQ(sep->statusText(), "Falló la instalación de PyTorch y Demucs (¿sin conexión?).");
    EXPECT_EQ(sep->logLines().back(), "ERROR: Falló la instalación de PyTorch y Demucs (¿sin conexión?).");
    EXPECT_FALSE(std::filesystem::exists(engineDir() + "/venv.nuevo"));
}

// An environment in use stays whole while a new install fails, and is replaced by a complete one.
TEST_F(InstallerTest, TheEnvironmentInUseIsReplacedOnlyByACompleteOne) {
    addPython("python3.11", "3.11");
    writeScript(engineDir() + "/venv/bin/python", fakePython("3.11"));
    fixtures::writeText(engineDir() + "/venv/antiguo", "si");
    makeWithLists();
    EXPECT_EQ(sep->state.load(), StemEngineMissing); // interpreter present, no "listo.txt"
    env.set("FAKE_FAIL", "htdemucs");
    ASSERT_EQ(installAndWait(), StemEngineFailed);
    EXPECT_EQ(readText(engineDir() + "/venv/antiguo"), "si");
    env.set("FAKE_FAIL", "");
    ASSERT_EQ(installAndWait(), StemEngineReady);
    EXPECT_FALSE(std::filesystem::exists(engineDir() + "/venv/antiguo"));
    EXPECT_TRUE(std::filesystem::exists(engineDir() + "/venv/bin/python"));
    EXPECT_FALSE(std::filesystem::exists(engineDir() + "/venv.anterior"));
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
