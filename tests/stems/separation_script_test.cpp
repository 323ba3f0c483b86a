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
        writeScript(stubs + "/demucs/__init__.py", "");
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

TEST_F(ScriptTest, DownloadModeAndItsLookAlike) {
    ASSERT_TRUE(run({"--descargar", "htdemucs"}));
    EXPECT_EQ(lines, (std::vector<std::string>{"ETAPA descargando modelo htdemucs", "HECHO"}));
    // "--descargar" alone is a separation command line with too few arguments.
    EXPECT_FALSE(run({"--descargar"}));
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "HECHO"), lines.end());
    ASSERT_FALSE(run({"--descargar", "nada"}));
    bool sawError = false;
    for (const std::string& l : lines) sawError = sawError || l.find("Error") != std::string::npos;
    EXPECT_TRUE(sawError); // the traceback's last line carries the Python error name
}

} // namespace
} // namespace zol::stemtest
