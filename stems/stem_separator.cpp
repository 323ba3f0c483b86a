#include "stems/stem_separator.h"

#include "app/data_dir.h"
#include "app/paths.h"
#include "app/text.h"
#include "platform/child_process.h"
#include "platform/file_io.h"
#include "platform/known_folders.h"
#include "platform/utf8.h"
#include "stems/engine_lists.h"

#include <chrono>

namespace zol {

namespace {

constexpr size_t kMaxPathChars = 259;
constexpr size_t kMaxLogLines = 200;
// A child's output line longer than this is cut and dropped (an engine gone wrong may write
// gigabytes without a line end).
constexpr size_t kMaxOutputLineBytes = 64 * 1024;
// How often a run with no output looks at its stop request and at the child's end.
constexpr int kOutputPollMs = 100;
// How long the output of a child that has ended is still read (what it wrote last is in the pipe).
constexpr std::chrono::seconds kOutputAfterExit{2};

std::wstring createdFolder(const std::wstring& path) {
    platform::makeFolder(platform::utf32ToUtf8(path));
    return path;
}

} // namespace

std::wstring stemEngineRoot() {
    const std::string xdg = platform::knownFolder(platform::KnownFolder::LocalAppData, false);
    const std::wstring base = (!xdg.empty() && utf8ToWide(xdg).size() <= kMaxPathChars) ? platform::pathFromNative(xdg)
                                                                                         : dataDir();
    return createdFolder(joinPath(base, L"TaveloDJ"));
}

std::wstring stemEngineDir() { return createdFolder(joinPath(stemEngineRoot(), L"separador")); }

std::wstring StemSeparator::stemsDir() const {
    if (const auto value = platform::environmentValue("ZOL_DATA_DIR")) {
        const std::wstring dir = platform::pathFromNative(*value);
        if (!dir.empty() && dir.size() <= kMaxPathChars) return createdFolder(joinPath(dir, L"stems"));
    }
    return createdFolder(joinPath(stemEngineRoot(), L"stems"));
}

std::wstring StemSeparator::pythonPath() const { return joinPath(stemEngineDir(), L"venv/bin/python"); }

std::vector<std::pair<std::string, std::string>> StemSeparator::childVariables() const {
    const std::string engine = platform::utf32ToUtf8(stemEngineDir());
    std::vector<std::pair<std::string, std::string>> vars = {{"TORCH_HOME", engine + "/modelos"},
                                                             {"HF_HOME", engine + "/modelos/hf"},
                                                             {"PYTHONIOENCODING", "utf-8"},
                                                             {"PYTHONUTF8", "1"}};
    if (!modelSource.empty()) vars.push_back({"ZOL_MODELOS_URL", modelSource});
    return vars;
}

StemSeparator::StemSeparator()
    : engineRequirements(embeddedEngineRequirements()),
      engineBuildRequirements(embeddedEngineBuildRequirements()),
      engineDependencies(embeddedEngineDependencies()),
      engineModelDigests(embeddedModelDigests()),
      packageIndexes({"https://download.pytorch.org/whl/cpu", "https://pypi.org/simple"}) {
    // Computing the engine folder creates it (and the engine root) before anything runs there.
    stemEngineDir();
    checkInstalled();
    worker = std::thread([this] { workerThread(); });
}

StemSeparator::~StemSeparator() {
    stopRequested = true;
    installCancelRequested = true;
    jobCancelRequested = true;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (child) platform::killChildGroup(child);
    }
    wake.notify_all();
    if (installer.joinable()) installer.join();
    if (worker.joinable()) worker.join();
}

void StemSeparator::checkInstalled() {
    if (state.load() == StemEngineInstalling) return;
    if (!platform::fileExists(pythonPath())) state = StemEngineMissing;
    else if (!platform::fileExists(joinPath(stemEngineDir(), L"listo.txt"))) state = StemEngineMissing;
    else state = StemEngineReady;
}

void StemSeparator::startInstall() {
    if (state.load() == StemEngineInstalling) return;
    if (installer.joinable()) installer.join();
    installCancelRequested = false;
    state = StemEngineInstalling;
    installer = std::thread([this] { installThread(); });
}

void StemSeparator::cancelInstall() {
    installCancelRequested = true;
    std::lock_guard<std::mutex> lock(mutex);
    if (child) platform::killChildGroup(child);
}

void StemSeparator::cancelJob() {
    jobCancelRequested = true;
    std::lock_guard<std::mutex> lock(mutex);
    if (child) platform::killChildGroup(child);
}

void StemSeparator::enqueue(const std::wstring& path, const std::string& title, const std::string& model) {
    auto job = std::make_shared<StemJob>();
    job->path = path;
    job->title = title;
    job->model = model;
    std::lock_guard<std::mutex> lock(mutex);
    queue.push_back(std::move(job));
    wake.notify_all();
}

std::vector<StemJobView> StemSeparator::jobs() {
    std::vector<StemJobView> out;
    std::lock_guard<std::mutex> lock(mutex);
    out.reserve(queue.size());
    for (const auto& job : queue)
        out.push_back({job->path, job->title, job->model, job->status, job->progress.load(), job->done, job->failed});
    return out;
}

void StemSeparator::clearFinished() {
    std::lock_guard<std::mutex> lock(mutex);
    std::deque<std::shared_ptr<StemJob>> kept;
    for (auto& job : queue)
        if (!job->done && !job->failed) kept.push_back(std::move(job));
    queue.swap(kept);
}

std::vector<std::string> StemSeparator::logLines() {
    std::lock_guard<std::mutex> lock(mutex);
    return {log.begin(), log.end()};
}

std::string StemSeparator::statusText() {
    std::lock_guard<std::mutex> lock(mutex);
    return status;
}

void StemSeparator::pushLog(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    log.push_back(line);
    while (log.size() > kMaxLogLines) log.pop_front();
}

bool StemSeparator::runProcess(const std::vector<std::wstring>& argv, const std::wstring& workDir,
                               const LineHandler& handler, std::atomic<bool>* cancel) {
    std::vector<std::string> args;
    args.reserve(argv.size());
    for (const std::wstring& a : argv) args.push_back(platform::utf32ToUtf8(a));
    platform::SpawnedChild spawned;
    const std::vector<std::string> env = platform::environmentWith(childVariables());
    if (!platform::spawnChild(args, platform::utf32ToUtf8(workDir), env, spawned)) return false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        child = spawned.pid;
    }
    const auto killGroup = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        if (child) platform::killChildGroup(child);
    };
    const auto stopAsked = [&] { return stopRequested.load() || (cancel && cancel->load()); };
    char buffer[4096];
    std::string line;
    bool lineTooLong = false;
    int longLines = 0;
    const auto endLine = [&] {
        if (lineTooLong) ++longLines;  // cut and dropped: no handler can make sense of it
        else if (!line.empty()) handler(line);
        line.clear();
        lineTooLong = false;
    };
    // The output is read until it ends; but a grandchild that keeps the pipe open after the child
    // has ended does not hold the run: after a short while the group is ended and reading stops.
    // The cancel flag is looked at after every chunk (cancelJob and the destructor end the group
    // themselves); a run whose child has ended stops reading at once when asked to stop.
    std::chrono::steady_clock::time_point endedAt{};
    bool ended = false;
    for (;;) {
        if (platform::waitChildOutput(spawned.readFd, kOutputPollMs)) {
            const long n = platform::readChildOutput(spawned.readFd, buffer, sizeof buffer);
            if (n <= 0) break;
            for (long i = 0; i < n; ++i) {
                const char c = buffer[i];
                if (c == '\r' || c == '\n') endLine();
                else if (line.size() < kMaxOutputLineBytes) line.push_back(c);
                else lineTooLong = true;
            }
            if (stopAsked()) killGroup();
        }
        if (!ended && platform::childHasEnded(spawned.pid)) {
            ended = true;
            endedAt = std::chrono::steady_clock::now();
        }
        if (ended && std::chrono::steady_clock::now() - endedAt > kOutputAfterExit) {
            killGroup();
            break;
        }
        if (ended && stopAsked()) break;
    }
    endLine();
    if (longLines > 0)
        pushLog(std::to_string(longLines) + " línea(s) de salida demasiado larga(s) descartada(s).");
    // The pid stays reserved until it is reaped: forget it first, so that no kill can ever reach
    // a process that later got the same number.
    platform::waitChildEnded(spawned.pid);
    {
        std::lock_guard<std::mutex> lock(mutex);
        child = 0;
    }
    const int code = platform::reapChild(spawned.pid);
    platform::closeChildOutput(spawned.readFd);
    return code == 0 && !(cancel && cancel->load()) && !stopRequested.load();
}

} // namespace zol
