// The stem separation service: the private Python engine's folders and state, its installer
// thread, the queue of separation jobs with the worker thread that runs them one at a time, the
// child process both threads drive, and the counter that tells the interface the list of
// separated songs changed. One instance lives in the App. Public operations run on the UI thread;
// the installer and the worker share `mutex` with it and never hold it while a child runs.
#pragma once

#include "stems/stem_songs.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zol {

// "<engine root>": the XDG data folder when it names 1 to 259 characters, else the program data
// folder, + "/TaveloDJ". Created (one level), like the engine folder inside it.
std::wstring stemEngineRoot();
// Engine root + "/separador".
std::wstring stemEngineDir();

// Decodes `source` (any format the decoder reads) into a 44.1 kHz stereo 32-bit float WAV at
// `wavPath`, block by block, stopping after a full block once `cancel` is set. Empty on success,
// else the failure text for the job; a partial WAV is left for the caller to delete.
std::string convertToEngineInput(const std::wstring& source, const std::wstring& wavPath,
                                 const std::atomic<bool>& cancel);

// The separation script, byte for byte as it is written to the engine folder.
std::string separationScriptText();

struct StemJob {
    std::wstring path;
    std::string title;
    std::string model;                 // "htdemucs_6s" or "htdemucs"
    std::atomic<float> progress{0.0f}; // 0..1
    std::string status = "En cola";    // under the service mutex
    bool done = false;                 // under the service mutex; never goes back
    bool failed = false;               // under the service mutex; never goes back
};

struct StemJobView {
    std::wstring path;
    std::string title;
    std::string model;
    std::string status;
    float progress = 0.0f;
    bool done = false;
    bool failed = false;
};

enum StemEngineState : int32_t {
    StemEngineUnknown = 0,
    StemEngineMissing = 1,
    StemEngineInstalling = 2,
    StemEngineReady = 3,
    StemEngineFailed = 4,
};

class StemSeparator {
public:
    using LineHandler = std::function<void(const std::string&)>;

    StemSeparator();
    ~StemSeparator();
    StemSeparator(const StemSeparator&) = delete;
    StemSeparator& operator=(const StemSeparator&) = delete;

    std::atomic<int32_t> state{StemEngineUnknown};
    std::atomic<int64_t> changeCounter{1};
    // Rounds the worker has begun over the queue (each one looks at `state` first), so that a
    // wait on the worker can be a wait on its rounds rather than on the clock.
    std::atomic<int64_t> workerRounds{0};

    // --- UI thread
    void startInstall();
    void cancelInstall();
    void cancelJob();
    void enqueue(const std::wstring& path, const std::string& title, const std::string& model);
    std::vector<StemJobView> jobs();
    void clearFinished();
    std::vector<std::string> logLines();
    std::string statusText();
    std::wstring stemsDir() const;
    std::wstring pythonPath() const;
    std::vector<StemSong> listSongs();
    void removeSong(const StemSong& song);

    // --- installer and worker threads (public for the tests that drive them directly)
    // Runs argv (argv[0] an absolute path) in `workDir` (empty: the current folder), hands every
    // non-empty output line to `handler`, and is true only for exit code 0 with `cancel` clear.
    bool runProcess(const std::vector<std::wstring>& argv, const std::wstring& workDir,
                    const LineHandler& handler, std::atomic<bool>* cancel);
    void pushLog(const std::string& line);
    void writeHelperScript();
    std::wstring songFolderFor(const StemJob& job);
    void parseProgressLine(StemJob& job, const std::string& line, std::string& lastError);
    // The four variables only the engine's children see: the model caches inside the engine
    // folder and UTF-8 output. The program's own environment is never changed.
    std::vector<std::pair<std::string, std::string>> childVariables() const;
    // The verified lists the install goes by (stems/engine_lists.h): the program's own unless a
    // test sets others before startInstall.
    std::string engineRequirements;
    std::string engineBuildRequirements;
    std::string engineDependencies;
    std::string engineModelDigests;
    // The package indexes pip may read, the first as its index and the others as extra ones: the
    // PyTorch CPU index and PyPI unless a test names its own.
    std::vector<std::string> packageIndexes;
    // Where the script fetches the model files; empty for the publisher's own address (a test
    // names a loopback server). Reaches the script as ZOL_MODELOS_URL.
    std::string modelSource;
    // Whether every listed file of `model` in the model cache has its published SHA-256 (or the
    // published prefix of it); files that do not are deleted. A model without listed files fails.
    bool modelFilesVerified(const std::string& model);

private:
    void checkInstalled();
    void installThread();
    void installStep(const std::string& message);
    void failInstall(const std::string& message);
    std::string installIntoStaging(const std::wstring& python, const std::wstring& staging, int minor);
    bool runPip(const std::wstring& interpreter, const std::vector<std::wstring>& options, bool& hashRefused);
    void workerThread();
    void runJob(const std::shared_ptr<StemJob>& job);
    void setJobStatus(StemJob& job, const std::string& status, bool done, bool failed);

    std::string status;
    std::mutex mutex;
    std::deque<std::string> log;
    std::thread installer;
    std::thread worker;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> installCancelRequested{false};
    std::atomic<bool> jobCancelRequested{false};
    std::deque<std::shared_ptr<StemJob>> queue;
    std::condition_variable wake;
    int child = 0; // process group of the running child; 0 when none (under `mutex`)
};

} // namespace zol
