// The verified install with the real pip and the real separation script against a stand-in
// package index on the loopback, shaped like the real set: pure wheels for some packages, source
// archives for demucs and dora-search that build with a stand-in back-end (installed first from
// its own hashed list), and the model files under their publisher-style names. The whole set
// installs and the engine becomes ready; an archive or a model file changed by one byte is
// refused and leaves no environment; the source archives build without anything fetched from
// another index or project.
#include "tests/stems/engine_set_fixture.h"
#include "tests/stems/stem_test_env.h"

#include "platform/child_process.h"
#include "platform/sha256.h"

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>

namespace zol::stemtest {
namespace {

// The interpreter "python3" names on the test machine's PATH, resolved to its real file.
std::string realPython() {
    std::FILE* p = ::popen("python3 -c 'import os,sys;print(os.path.realpath(sys.executable))' 2>/dev/null", "r");
    if (!p) return {};
    char line[4096] = {};
    const bool got = std::fgets(line, sizeof line, p) != nullptr;
    ::pclose(p);
    std::string out = got ? line : "";
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Writes the stand-in index: OUT/simple/<project>/<archive> and OUT/modelos/hybrid_transformer/.
constexpr const char* kMakeSet = R"PY(import io, os, sys, tarfile, zipfile, hashlib
out = sys.argv[1]
simple = os.path.join(out, 'simple')

BACKEND = r'''"""A stand-in build back-end: builds a pure wheel from an sdist's src/ folder."""
import os, zipfile

def _meta():
    name = version = None
    with open('PKG-INFO', encoding='utf-8') as f:
        for line in f:
            if line.startswith('Name: '): name = line[6:].strip()
            if line.startswith('Version: '): version = line[9:].strip()
    return name, version

def get_requires_for_build_wheel(config_settings=None):
    return []

def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    name, version = _meta()
    dist = name.replace('-', '_')
    info = dist + '-' + version + '.dist-info/'
    fn = dist + '-' + version + '-py3-none-any.whl'
    names = []
    with zipfile.ZipFile(os.path.join(wheel_directory, fn), 'w') as z:
        for root, _, files in os.walk('src'):
            for f in sorted(files):
                path = os.path.join(root, f)
                arc = os.path.relpath(path, 'src').replace(os.sep, '/')
                z.write(path, arc)
                names.append(arc)
        z.writestr(info + 'METADATA', 'Metadata-Version: 2.1\nName: %s\nVersion: %s\n' % (name, version))
        z.writestr(info + 'WHEEL', 'Wheel-Version: 1.0\nGenerator: zolconstruye\nRoot-Is-Purelib: true\nTag: py3-none-any\n')
        names += [info + 'METADATA', info + 'WHEEL', info + 'RECORD']
        z.writestr(info + 'RECORD', ''.join(n + ',,\n' for n in names))
    return fn
'''

def wheel(name, version, files, requires=()):
    dist = name.replace('-', '_')
    info = '%s-%s.dist-info/' % (dist, version)
    folder = os.path.join(simple, name.lower().replace('_', '-'))
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, '%s-%s-py3-none-any.whl' % (dist, version))
    with zipfile.ZipFile(path, 'w') as z:
        names = []
        for arc, text in files.items():
            z.writestr(arc, text); names.append(arc)
        z.writestr(info + 'METADATA', 'Metadata-Version: 2.1\nName: %s\nVersion: %s\n' % (name, version) +
                   ''.join('Requires-Dist: %s\n' % r for r in requires))
        z.writestr(info + 'WHEEL', 'Wheel-Version: 1.0\nGenerator: prueba\nRoot-Is-Purelib: true\nTag: py3-none-any\n')
        names += [info + 'METADATA', info + 'WHEEL', info + 'RECORD']
        z.writestr(info + 'RECORD', ''.join(n + ',,\n' for n in names))

def sdist(name, version, files, requires=()):
    dist = name.replace('-', '_')
    folder = os.path.join(simple, name.lower().replace('_', '-'))
    os.makedirs(folder, exist_ok=True)
    top = '%s-%s/' % (dist, version)
    members = {
        'PKG-INFO': 'Metadata-Version: 2.1\nName: %s\nVersion: %s\n' % (name, version) +
                    ''.join('Requires-Dist: %s\n' % r for r in requires),
        'pyproject.toml': '[build-system]\nrequires = ["zolconstruye"]\nbuild-backend = "zolconstruye"\n',
    }
    for arc, text in files.items():
        members['src/' + arc] = text
    with tarfile.open(os.path.join(folder, '%s-%s.tar.gz' % (dist, version)), 'w:gz') as t:
        for arc, text in members.items():
            data = text.encode()
            info = tarfile.TarInfo(top + arc); info.size = len(data); info.mtime = 1700000000
            t.addfile(info, io.BytesIO(data))

# The model files, named as the publisher names them: signature and the first eight hex digits.
weights = {}
for sig, text in (('955717e8', 'pesos cuatro'), ('5c90dfd2', 'pesos seis')):
    data = text.encode()
    name = '%s-%s.th' % (sig, hashlib.sha256(data).hexdigest()[:8])
    path = os.path.join(out, 'modelos', 'hybrid_transformer', name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    open(path, 'wb').write(data)
    weights[sig] = name

PRETRAINED = r'''import os
def get_model(name):
    sig = {'htdemucs': '955717e8', 'htdemucs_6s': '5c90dfd2'}[name]
    folder = os.path.join(os.environ['TORCH_HOME'], 'hub', 'checkpoints')
    found = [f for f in os.listdir(folder) if f.startswith(sig + '-')]
    if len(found) != 1:
        raise RuntimeError('modelo no descargado ' + name)
    return open(os.path.join(folder, found[0]), 'rb').read()
'''
wheel('zolconstruye', '1.0', {'zolconstruye.py': BACKEND})
# Dependencies as the metadata names them, one only from Python 3.12 on (as torch's setuptools).
wheel('torch', '2.5.1', {'torch/__init__.py': ''}, ['typing-zol', 'setuptools-zol ; python_version >= "3.12"'])
wheel('torchaudio', '2.5.1', {'torchaudio/__init__.py': ''}, ['torch==2.5.1'])
wheel('soundfile', '1.0', {'soundfile.py': ''})
wheel('numpy', '1.0', {'numpy/__init__.py': ''})
wheel('typing_zol', '1.0', {'typing_zol.py': ''})
wheel('setuptools_zol', '1.0', {'setuptools_zol.py': ''})
sdist('demucs', '4.0.1', {
    'demucs/__init__.py': '',
    'demucs/pretrained.py': PRETRAINED,
    'demucs/remote/files.txt': ''.join('hybrid_transformer/%s\n' % w for w in weights.values()),
    'demucs/remote/htdemucs.yaml': "models: ['955717e8']\n",
    'demucs/remote/htdemucs_6s.yaml': "models: ['5c90dfd2']\n",
}, ['dora-search', 'torch>=1.8.1', 'torchaudio>=0.8'])
sdist('dora_search', '0.1.12', {'dora/__init__.py': 'VALOR = 1\n'})
)PY";

// Serves a folder on a free loopback port, writes the port into a file once listening, and
// appends every requested path to a log.
constexpr const char* kServe = R"(import functools, http.server, os, sys
class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *a):
        pass
    def do_GET(self):
        with open(sys.argv[3], 'a') as f:
            f.write(self.path + '\n')
        return super().do_GET()
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), functools.partial(Handler, directory=sys.argv[1]))
with open(sys.argv[2] + '.tmp', 'w') as f:
    f.write(str(server.server_address[1]))
os.rename(sys.argv[2] + '.tmp', sys.argv[2])
server.serve_forever()
)";

class VerifiedInstallTest : public StemTest {
protected:
    fixtures::TempDir bin;
    fixtures::TempDir index;
    std::string python;
    platform::SpawnedChild server;
    std::string port;

    void SetUp() override {
        StemTest::SetUp();
        python = realPython();
        if (python.empty()) GTEST_SKIP() << "no python3 on this machine";
        ASSERT_EQ(::symlink(python.c_str(), bin.file("python3").c_str()), 0);
        env.set("PATH", bin.path);
        writeScript(work.file("make_set.py"), kMakeSet);
        writeScript(work.file("serve.py"), kServe);
        ASSERT_TRUE(run({python, work.file("make_set.py"), index.path}));
        const std::string portFile = work.file("port");
        ASSERT_TRUE(platform::spawnChild({python, work.file("serve.py"), index.path, portFile, requestLog()}, "",
                                         platform::environmentWith({}), server));
        ASSERT_TRUE(waitFor([&] { return !readText(portFile).empty(); }, 60.0));
        port = readText(portFile);
    }
    void TearDown() override {
        if (server.pid > 0) {
            platform::killChildGroup(server.pid);
            platform::waitChildEnded(server.pid);
            platform::reapChild(server.pid);
            platform::closeChildOutput(server.readFd);
        }
        StemTest::TearDown();
    }
    std::string requestLog() const { return work.path + "/pedidos.log"; }
    static bool run(const std::vector<std::string>& argv) {
        platform::SpawnedChild c;
        if (!platform::spawnChild(argv, "", platform::environmentWith({}), c)) return false;
        char buf[4096];
        while (platform::readChildOutput(c.readFd, buf, sizeof buf) > 0) {
        }
        platform::waitChildEnded(c.pid);
        const int code = platform::reapChild(c.pid);
        platform::closeChildOutput(c.readFd);
        return code == 0;
    }
    // The archives of one list, as the index holds them: the back-end alone, or everything else.
    std::vector<ListedArchive> archives(bool backEnd) const {
        std::vector<ListedArchive> out;
        for (const auto& project : std::filesystem::directory_iterator(index.path + "/simple")) {
            const std::string name = project.path().filename().string();
            if ((name == "zolconstruye") != backEnd) continue;
            for (const auto& f : std::filesystem::directory_iterator(project.path())) {
                const std::string file = f.path().filename().string();
                std::string version = file.substr(file.find('-') + 1);
                version = version.substr(0, version.find(version.find(".tar.gz") != std::string::npos ? ".tar.gz" : "-"));
                out.push_back({name, version, file, platform::sha256OfFile(f.path().string())});
            }
        }
        return out;
    }
    std::string modelFile(const std::string& signature) const {
        for (const auto& f : std::filesystem::directory_iterator(index.path + "/modelos/hybrid_transformer"))
            if (f.path().filename().string().rfind(signature + "-", 0) == 0) return f.path().string();
        return {};
    }
    // The lists of the stand-in set with the digests of the files as they are now; then the
    // files may be changed to play a download that differs.
    void listTheSet() {
        sep->engineRequirements = requirementsText(archives(false));
        sep->engineBuildRequirements = requirementsText(archives(true));
        sep->engineDependencies = "torch: typing-zol setuptools-zol@3.12+\ntorchaudio: torch\n"
                                  "demucs: dora-search torch torchaudio\ndora-search:\nsoundfile:\nnumpy:\n"
                                  "typing-zol:\nsetuptools-zol:\nzolconstruye:\n";
        // The six-stem model with its whole digest, the four-stem one with the published prefix.
        const std::string six = modelFile("5c90dfd2"), four = modelFile("955717e8");
        sep->engineModelDigests = "htdemucs_6s " + std::filesystem::path(six).filename().string() + " " +
                                  platform::sha256OfFile(six) + "\nhtdemucs " +
                                  std::filesystem::path(four).filename().string() + " " +
                                  std::filesystem::path(four).filename().string().substr(9, 8) + "\n";
        sep->packageIndexes = {"http://127.0.0.1:" + port + "/simple/"};
        sep->modelSource = "http://127.0.0.1:" + port + "/modelos/";
    }
    int32_t install() {
        sep->startInstall();
        EXPECT_TRUE(waitFor([this] { return sep->state.load() != StemEngineInstalling; }, 240.0));
        return sep->state.load();
    }
    std::string log() {
        std::string all;
        for (const std::string& l : sep->logLines()) all += l + "\n";
        return all;
    }
    void expectNothingLeft() {
        EXPECT_FALSE(std::filesystem::exists(engineDir() + "/venv.nuevo"));
        EXPECT_FALSE(std::filesystem::exists(engineDir() + "/venv"));
        EXPECT_FALSE(std::filesystem::exists(engineDir() + "/listo.txt"));
        EXPECT_FALSE(std::filesystem::exists(engineDir() + "/requisitos-motor.txt"));
        EXPECT_FALSE(std::filesystem::exists(engineDir() + "/requisitos-construccion.txt"));
    }
};

TEST_F(VerifiedInstallTest, TheWholeSetInstallsAndSourcesBuildWithNothingElseFetched) {
    make();
    listTheSet();
    ASSERT_EQ(install(), StemEngineReady) << log();
    EXPECT_EQ(readText(engineDir() + "/listo.txt"), "ok");
    EXPECT_NE(log().find("Successfully installed zolconstruye-1.0"), std::string::npos) << log();
    EXPECT_NE(log().find("Successfully built demucs dora-search"), std::string::npos) << log();
    // Every package of the set is importable in the environment now in use, the built ones too.
    EXPECT_TRUE(run({engineDir() + "/venv/bin/python", "-c",
                     "import torch, torchaudio, soundfile, numpy, typing_zol, dora, demucs.pretrained"}));
    // Both models sit checked in the model cache.
    EXPECT_TRUE(sep->modelFilesVerified("htdemucs_6s"));
    EXPECT_TRUE(sep->modelFilesVerified("htdemucs"));
    // Exactly the listed projects were asked for, each once, and the back-end only by its own
    // step: building the source archives fetched nothing.
    std::istringstream requests(readText(requestLog()));
    std::multiset<std::string> pages;
    std::set<std::string> projects;
    for (std::string path; std::getline(requests, path);) {
        if (path.rfind("/simple/", 0) == 0 && path.back() == '/') {
            pages.insert(path);
            projects.insert(path.substr(8, path.size() - 9));
        } else {
            EXPECT_TRUE(path.rfind("/simple/", 0) == 0 || path.rfind("/modelos/hybrid_transformer/", 0) == 0) << path;
        }
    }
    EXPECT_EQ(projects, (std::set<std::string>{"demucs", "dora-search", "numpy", "setuptools-zol", "soundfile", "torch",
                                               "torchaudio", "typing-zol", "zolconstruye"}));
    for (const std::string& p : projects) EXPECT_EQ(pages.count("/simple/" + p + "/"), 1u) << p;
}

// One byte changed in a wheel, a source archive, the build back-end or a model file: the
// install stops with its message and no environment stays.
TEST_F(VerifiedInstallTest, AnArchiveOrModelChangedByOneByteIsRefusedAndNothingStays) {
    make();
    struct Case {
        std::string file, message;
    };
    const std::string packageRefused =
        "Un paquete descargado no coincide con su huella SHA-256: la instalación se detuvo y no se instaló nada.";
    const std::vector<Case> cases = {
        {"/simple/torch/torch-2.5.1-py3-none-any.whl", packageRefused},
        {"/simple/demucs/demucs-4.0.1.tar.gz", packageRefused},
        {"/simple/zolconstruye/zolconstruye-1.0-py3-none-any.whl", packageRefused},
        {"htdemucs", "El modelo htdemucs no coincide con su huella SHA-256 publicada: la instalación se detuvo y no "
                     "se instaló nada."},
    };
    for (const Case& c : cases) {
        listTheSet();
        const std::string path = c.file == "htdemucs" ? modelFile("955717e8") : index.path + c.file;
        const std::string original = readText(path);
        std::string changed = original;
        changed[changed.size() / 2] = char(changed[changed.size() / 2] ^ 1);
        fixtures::writeText(path, changed);
        ASSERT_EQ(install(), StemEngineFailed) << c.file << "\n" << log();
        EXPECT_EQ(sep->statusText(), c.message) << c.file << "\n" << log();
        expectNothingLeft();
        fixtures::writeText(path, original);
        // A changed model file was deleted from the cache, never left for a separation.
        if (c.file == "htdemucs")
            EXPECT_FALSE(std::filesystem::exists(engineDir() + "/modelos/hub/checkpoints/" +
                                                 std::filesystem::path(path).filename().string()));
    }
    // With every file as listed again, the same service installs.
    listTheSet();
    ASSERT_EQ(install(), StemEngineReady) << log();
}

// The refresh script, run against the same index with a pip whose environment holds the
// stand-in back-end: the lists it writes are ones the program accepts as complete, with exactly
// the source-only packages marked for building and the dependencies the archives' metadata names.
TEST_F(VerifiedInstallTest, TheRefreshScriptWritesListsTheProgramAcceptsAsComplete) {
    const std::string venv = work.path + "/pip";
    ASSERT_TRUE(run({python, "-m", "venv", venv}));
    ASSERT_TRUE(run({venv + "/bin/python", "-m", "pip", "install", "--isolated", "--no-input", "--no-deps",
                     "--index-url", "http://127.0.0.1:" + port + "/simple/", "zolconstruye==1.0"}));
    fixtures::writeText(work.file("directos.in"), "# directos\ntorch==2.5.1\ntorchaudio\ndemucs==4.0.1\nsoundfile\nnumpy\n");
    const std::string out = work.path + "/listas";
    ASSERT_TRUE(run({"/usr/bin/env", "PIP=" + venv + "/bin/python -m pip", "PYTHONS=3.11 3.12",
                     "INDEXES=http://127.0.0.1:" + port + "/simple/", "OUT=" + out, "IN=" + work.file("directos.in"),
                     "BACKEND=zolconstruye", "PATH=/usr/bin:/bin:" + bin.path, "bash",
                     std::string(ZOL_SOURCE_DIR) + "/scripts/stem-engine-requirements.sh"}));
    const std::string req = readText(out + "/engine_requirements.txt");
    const std::string build = readText(out + "/engine_build_requirements.txt");
    const std::string deps = readText(out + "/engine_dependencies.txt");
    for (int minor : {11, 12}) {
        const std::vector<std::string> problems = engineSetProblems(req, build, deps, minor);
        std::string all;
        for (const std::string& p : problems) all += p + "\n";
        EXPECT_TRUE(problems.empty()) << all << req << build << deps;
    }
    EXPECT_EQ(sourceOnlyPackages(req, 11), (std::set<std::string>{"demucs", "dora-search"}));
    EXPECT_NE(deps.find("\ntorch: setuptools-zol@3.12+ typing-zol\n"), std::string::npos) << deps;
    EXPECT_NE(deps.find("\ndemucs: dora-search torch torchaudio\n"), std::string::npos) << deps;
    // The digests are the served files' own.
    const EngineRequirementSet set = parseEngineRequirements(req);
    ASSERT_EQ(set.error, "");
    for (const ListedArchive& a : archives(false)) {
        bool found = false;
        for (const EngineRequirement& r : set.requirements)
            for (const EngineArtifact& f : r.artifacts) found = found || (f.file == a.file && f.sha256 == a.sha256);
        EXPECT_TRUE(found) << a.file;
    }
}

} // namespace
} // namespace zol::stemtest
