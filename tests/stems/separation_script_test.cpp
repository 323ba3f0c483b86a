// The real separation script: it compiles, and it runs under the system Python with numpy and
// soundfile and small stand-in torch and demucs packages that the test writes, so that its
// command lines, printed lines, exit codes and FLAC files are checked without the real engine.
#include "tests/stems/stem_test_env.h"

#include "app/text.h"

namespace zol::stemtest {
namespace {

const char* kStubTorch = R"(import contextlib
import numpy as np

class Tensor(np.ndarray):
    def cpu(self):
        return self
    def numpy(self):
        return np.asarray(self)

def from_numpy(a):
    return np.asarray(a).view(Tensor)

threads = None
def set_num_threads(n):
    global threads
    threads = n
    assert n >= 1

@contextlib.contextmanager
def no_grad():
    yield
)";

const char* kStubPretrained = R"(class Model:
    samplerate = 44100
    def __init__(self, name):
        base = ["drums", "bass", "other", "vocals"]
        self.sources = base + ["guitar", "piano"] if name == "htdemucs_6s" else base
    def eval(self):
        return self

def get_model(name):
    if name not in ("htdemucs", "htdemucs_6s"):
        raise ValueError("modelo desconocido " + name)
    return Model(name)
)";

const char* kStubApply = R"(import sys
import numpy as np
import torch

def apply_model(model, mix, device=None, shifts=None, split=None, overlap=None, progress=None):
    assert device == "cpu" and shifts == 1 and split is True and overlap == 0.25 and progress is True
    assert mix.shape[0] == 1
    print(" 50%|#####     | 1/2", file=sys.stderr, flush=True)
    out = np.stack([mix[0] * (0.1 * (i + 1)) for i in range(len(model.sources))])[None]
    return out.view(torch.Tensor)
)";

// First system interpreter that has numpy and soundfile (Debian's python3-numpy and
// python3-soundfile, which scripts/setup-deps.sh installs).
std::string systemPython() {
    for (const char* p : {"/usr/bin/python3", "/usr/local/bin/python3"}) {
        if (!std::filesystem::exists(p)) continue;
        if (fixtures::runTool({p, "-c", "import numpy, soundfile"})) return p;
    }
    return {};
}

struct FlacInfo {
    uint32_t rate = 0, channels = 0, bits = 0;
};

FlacInfo flacInfo(const std::string& path) {
    const std::vector<uint8_t> b = fixtures::readBytes(path);
    FlacInfo out;
    if (b.size() < 42 || b[0] != 'f' || b[1] != 'L' || b[2] != 'a' || b[3] != 'C') return out;
    const uint8_t* s = b.data() + 8; // STREAMINFO after the marker and the block header
    out.rate = (uint32_t(s[10]) << 12) | (uint32_t(s[11]) << 4) | (s[12] >> 4);
    out.channels = ((s[12] >> 1) & 7) + 1;
    out.bits = (((s[12] & 1) << 4) | (s[13] >> 4)) + 1;
    return out;
}

class ScriptTest : public StemTest {
protected:
    std::string python;
    std::vector<std::string> lines;

    void SetUp() override {
        StemTest::SetUp();
        python = systemPython();
        ASSERT_FALSE(python.empty()) << "python3 with numpy and soundfile is needed (scripts/setup-deps.sh)";
        const std::string stubs = work.file("stubs");
        writeScript(stubs + "/torch/__init__.py", kStubTorch);
        // Importing the package or its loader leaves a mark: the download mode must do neither.
        writeScript(stubs + "/demucs/__init__.py", "open('importado.txt', 'a').write('demucs\\n')\n");
        writeScript(stubs + "/demucs/remote/files.txt", "# lista\nhybrid_transformer/955717e8-00000000.th\n"
                                                        "hybrid_transformer/5c90dfd2-11111111.th\n");
        writeScript(stubs + "/demucs/remote/htdemucs.yaml", "models: ['955717e8']\n");
        writeScript(stubs + "/demucs/remote/htdemucs_6s.yaml", "models: ['5c90dfd2']\n");
        writeScript(stubs + "/demucs/remote/sinarchivo.yaml", "models: ['abcdef12']\n");
        writeScript(work.file("servidor/hybrid_transformer/955717e8-00000000.th"), "pesos del modelo");
        env.set("ZOL_MODELOS_URL", "file://" + work.file("servidor"));
        writeScript(stubs + "/demucs/pretrained.py", kStubPretrained);
        writeScript(stubs + "/demucs/apply.py", kStubApply);
        env.set("PYTHONPATH", stubs);
        env.set("PYTHONDONTWRITEBYTECODE", "1");
        make().writeHelperScript();
    }
    bool run(const std::vector<std::string>& args) {
        std::vector<std::wstring> argv = {fixtures::widen(python), fixtures::widen(engineDir() + "/zol_separar.py")};
        for (const std::string& a : args) argv.push_back(fixtures::widen(a));
        lines.clear();
        return sep->runProcess(argv, fixtures::widen(engineDir()), [this](const std::string& l) { lines.push_back(l); },
                               nullptr);
    }
    std::string wav(const std::string& name, uint32_t rate) {
        const std::string path = work.file(name);
        EXPECT_TRUE(fixtures::writeWav(path, fixtures::makeSine(330.0, 1.0, rate)));
        return path;
    }
};

TEST_F(ScriptTest, IsAsciiWithLineFeedsAndCompiles) {
    const std::string text = separationScriptText();
    EXPECT_EQ(text.rfind("# Tavelo DJ - separador de pistas (Demucs, MIT)\n", 0), 0u);
    for (unsigned char c : text) {
        EXPECT_LT(c, 128);
        EXPECT_NE(c, '\r');
    }
    EXPECT_EQ(readText(engineDir() + "/zol_separar.py"), text);
    EXPECT_TRUE(fixtures::runTool({python, "-m", "py_compile", engineDir() + "/zol_separar.py"}));
}

TEST_F(ScriptTest, FourStemModelWritesSixteenBitFlacs) {
    const std::string out = work.file("salida") + "/";
    std::filesystem::create_directories(out);
    ASSERT_TRUE(run({wav("entrada.wav", 44100), out, "htdemucs"}));
    EXPECT_EQ(lines, (std::vector<std::string>{"ETAPA cargando modelo", "ETAPA leyendo audio", "ETAPA separando",
                                               " 50%|#####     | 1/2", "ETAPA guardando", "HECHO"}));
    for (const char* s : {"voz", "bateria", "bajo", "otros"}) {
        const FlacInfo info = flacInfo(out + s + ".flac");
        EXPECT_EQ(info.rate, 44100u) << s;
        EXPECT_EQ(info.channels, 2u) << s;
        EXPECT_EQ(info.bits, 16u) << s;
    }
    EXPECT_FALSE(std::filesystem::exists(out + "guitarra.flac"));
    EXPECT_FALSE(std::filesystem::exists(out + "piano.flac"));
}

TEST_F(ScriptTest, SixStemModelAddsGuitarAndPiano) {
    const std::string out = work.file("seis") + "/";
    std::filesystem::create_directories(out);
    ASSERT_TRUE(run({wav("entrada.wav", 44100), out, "htdemucs_6s"}));
    for (const char* s : {"voz", "bateria", "bajo", "otros", "guitarra", "piano"})
        EXPECT_EQ(flacInfo(out + s + ".flac").bits, 16u) << s;
}

TEST_F(ScriptTest, WrongRateExitsTwoBeforeSeparating) {
    const std::string out = work.file("otra") + "/";
    std::filesystem::create_directories(out);
    EXPECT_FALSE(run({wav("alta.wav", 48000), out, "htdemucs"}));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "ERROR frecuencia 48000 distinta de 44100");
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "ETAPA separando"), lines.end());
    // The exit code itself: run the same through the shell's $?.
    EXPECT_TRUE(fixtures::runTool({"/bin/sh", "-c",
                                   "\"$0\" \"$1\" \"$2\" \"$3\" htdemucs >/dev/null; test $? -eq 2", python,
                                   engineDir() + "/zol_separar.py", work.file("alta.wav"), out}));
}

// The download mode fetches the model's files into the model cache and loads nothing: neither
// the package nor its loader is imported before the program has checked the files.
TEST_F(ScriptTest, DownloadModeFetchesWithoutLoadingAndItsLookAlike) {
    ASSERT_TRUE(run({"--descargar", "htdemucs"}));
    EXPECT_EQ(lines, (std::vector<std::string>{"ETAPA descargando modelo htdemucs", "descargado 955717e8-00000000.th",
                                               "HECHO"}));
    EXPECT_EQ(readText(engineDir() + "/modelos/hub/checkpoints/955717e8-00000000.th"), "pesos del modelo");
    EXPECT_FALSE(std::filesystem::exists(engineDir() + "/modelos/hub/checkpoints/955717e8-00000000.th.tmp"));
    EXPECT_FALSE(std::filesystem::exists(engineDir() + "/importado.txt"));
    // A file already in the cache is not fetched again (the program checks it either way).
    ASSERT_TRUE(run({"--descargar", "htdemucs"}));
    EXPECT_EQ(lines, (std::vector<std::string>{"ETAPA descargando modelo htdemucs", "HECHO"}));
    // The load mode is the one that imports the loader.
    ASSERT_TRUE(run({"--cargar", "htdemucs"}));
    EXPECT_EQ(lines, (std::vector<std::string>{"ETAPA cargando modelo", "HECHO"}));
    EXPECT_TRUE(std::filesystem::exists(engineDir() + "/importado.txt"));
    // "--descargar" alone is a separation command line with too few arguments.
    EXPECT_FALSE(run({"--descargar"}));
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "HECHO"), lines.end());
    // An unknown model, a model whose file is not listed, a file the server lacks: each fails
    // with an error line and leaves no file behind.
    for (const char* model : {"nada", "sinarchivo", "htdemucs_6s"}) {
        ASSERT_FALSE(run({"--descargar", model})) << model;
        bool sawError = false;
        for (const std::string& l : lines) sawError = sawError || l.find("Error") != std::string::npos;
        EXPECT_TRUE(sawError) << model;  // the traceback's last line carries the Python error name
    }
    EXPECT_FALSE(std::filesystem::exists(engineDir() + "/modelos/hub/checkpoints/5c90dfd2-11111111.th"));
}

} // namespace
} // namespace zol::stemtest
