// The separation worker: takes queued jobs one at a time while the engine is ready, turns each
// source into a 44.1 kHz stereo float WAV in the song's folder, runs the separation script on it,
// follows its output for progress and writes "info.json". Runs on the worker thread; the mutex is
// taken only for the job choice and each status update.
#include "stems/stem_separator.h"

#include "app/paths.h"
#include "app/text.h"
#include "library/file_access.h"
#include "library/library.h"
#include "library/tags.h"
#include "platform/file_io.h"
#include "platform/utf8.h"
#include "platform/known_folders.h"
#include "ui/windows/file_helpers.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cwctype>
#include <miniaudio.h>
#include <nlohmann/json.hpp>
#include <regex>
#include <vector>

namespace zol {

namespace {

constexpr ma_uint32 kEngineRate = 44100;
constexpr ma_uint32 kEngineChannels = 2;
constexpr ma_uint64 kBlockFrames = 8192;
constexpr size_t kMaxErrorBytes = 200;
const char* const kUnreadable = "No se puede leer el archivo (formato no compatible).";
const char* const kUnwritable = "No se puede escribir en la carpeta de stems.";

// The WAV goes through our own file handle so that every write and the final close are checked:
// a full disk must fail the job, not hand the script a cut file.
struct WavSink {
    FILE* file = nullptr;
    bool failed = false;
};

ma_result sinkWrite(ma_encoder* encoder, const void* data, size_t bytes, size_t* written) {
    auto* sink = static_cast<WavSink*>(encoder->pUserData);
    const size_t n = std::fwrite(data, 1, bytes, sink->file);
    if (written) *written = n;
    if (n != bytes) {
        sink->failed = true;
        return MA_ERROR;
    }
    return MA_SUCCESS;
}

ma_result sinkSeek(ma_encoder* encoder, ma_int64 offset, ma_seek_origin origin) {
    auto* sink = static_cast<WavSink*>(encoder->pUserData);
    const int whence = origin == ma_seek_origin_start ? SEEK_SET : origin == ma_seek_origin_end ? SEEK_END : SEEK_CUR;
    if (std::fseek(sink->file, long(offset), whence) != 0) {
        sink->failed = true;
        return MA_ERROR;
    }
    return MA_SUCCESS;
}

} // namespace

std::wstring StemSeparator::songFolderFor(const StemJob& job) {
    int64_t size = 0, mtime = 0;
    if (!fileSizeAndTime(job.path, size, mtime)) size = mtime = 0;
    std::wstring lowered = job.path;
    for (wchar_t& c : lowered) c = wchar_t(std::towlower(wint_t(c)));
    const std::string key = wideToUtf8(lowered) + "|" + std::to_string(uint32_t(uint64_t(size))) + "|" +
                            std::to_string(uint32_t(uint64_t(mtime)));
    const std::wstring id = utf8ToWide(stemJobId(key));
    const std::wstring root = stemsDir();
    const std::wstring idFolder = joinPath(root, id);
    if (platform::fileExists(joinPath(idFolder, L"info.json"))) return idFolder;

    const TrackTags tags = readTags(job.path);
    std::wstring name = tags.artist.empty() ? utf8ToWide(tags.title) : utf8ToWide(tags.artist + " - " + tags.title);
    if (name.empty()) {
        name = fileNameOf(job.path);
        const size_t dot = name.rfind(L'.');
        if (dot != std::wstring::npos) name.resize(dot);
    }
    return joinPath(root, sanitizeFileName(name) + L" [" + id + L"]");
}

void StemSeparator::parseProgressLine(StemJob& job, const std::string& line, std::string& lastError) {
    static const std::regex progressBar("(\\d+)%\\|", std::regex::ECMAScript);
    std::smatch m;
    if (std::regex_search(line, m, progressBar)) {
        const std::string digits = m[1].str();
        int value = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (ec != std::errc() || end != digits.data() + digits.size()) return; // too large: not a percentage
        value = std::clamp(value, 0, 100);
        job.progress = float(value) / 100.0f;
        setJobStatus(job, "Separando… " + std::to_string(value) + " %", false, false);
        return;
    }
    if (line.size() > 5 && line.rfind("ETAPA ", 0) == 0) {
        const std::string stage = line.substr(6);
        std::string shown = stage;
        if (stage == "separando") shown = "Separando…";
        else if (stage == "guardando") shown = "Guardando las pistas…";
        else if (stage == "cargando modelo") shown = "Cargando el modelo…";
        setJobStatus(job, shown, false, false);
        return;
    }
    if (line.rfind("ERROR", 0) == 0 || line.find("Error") != std::string::npos) lastError = line;
}

void StemSeparator::setJobStatus(StemJob& job, const std::string& text, bool done, bool failed) {
    std::lock_guard<std::mutex> lock(mutex);
    job.status = text;
    job.done = job.done || done;
    job.failed = job.failed || failed;
}

std::string convertToEngineInput(const std::wstring& source, const std::wstring& wavPath,
                                 const std::atomic<bool>& cancel) {
    ma_decoder_config decConfig = ma_decoder_config_init(ma_format_f32, kEngineChannels, kEngineRate);
    ma_decoder decoder;
    const std::string sourceFile = platform::utf32ToUtf8(source);
    // A pipe or device under the track's name would block the decoder's open.
    if (platform::checkRegularFile(sourceFile) != platform::OpenResult::Opened) return kUnreadable;
    if (ma_decoder_init_file(sourceFile.c_str(), &decConfig, &decoder) != MA_SUCCESS) return kUnreadable;

    WavSink sink;
    sink.file = std::fopen(platform::utf32ToUtf8(wavPath).c_str(), "wb");
    if (!sink.file) {
        ma_decoder_uninit(&decoder);
        return kUnwritable;
    }
    ma_encoder_config encConfig =
        ma_encoder_config_init(ma_encoding_format_wav, ma_format_f32, kEngineChannels, kEngineRate);
    ma_encoder encoder;
    if (ma_encoder_init(sinkWrite, sinkSeek, &sink, &encConfig, &encoder) != MA_SUCCESS) {
        ma_decoder_uninit(&decoder);
        std::fclose(sink.file);
        return kUnwritable;
    }

    std::string failure;
    std::vector<float> block(size_t(kBlockFrames) * kEngineChannels); // 65,536 bytes
    for (;;) {
        ma_uint64 got = 0;
        const ma_result r = ma_decoder_read_pcm_frames(&decoder, block.data(), kBlockFrames, &got);
        if (r != MA_SUCCESS && r != MA_AT_END) {
            failure = kUnreadable;
            break;
        }
        if (got == 0) break;
        ma_uint64 written = 0;
        if (ma_encoder_write_pcm_frames(&encoder, block.data(), got, &written) != MA_SUCCESS || written != got ||
            sink.failed) {
            failure = kUnwritable;
            break;
        }
        if (got < kBlockFrames) break;
        if (cancel.load()) break;
    }
    // Uninit writes the final header sizes through the sink; the close flushes the buffer.
    ma_encoder_uninit(&encoder);
    ma_decoder_uninit(&decoder);
    const bool closeFailed = std::fclose(sink.file) != 0;
    if (failure.empty() && (sink.failed || closeFailed)) failure = kUnwritable;
    return failure;
}

void StemSeparator::workerThread() {
    for (;;) {
        std::shared_ptr<StemJob> job;
        {
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait_for(lock, std::chrono::milliseconds(500), [this] { return stopRequested.load(); });
            if (stopRequested.load()) return;
            workerRounds.fetch_add(1);
            if (state.load() != StemEngineReady) continue;
            for (const auto& candidate : queue) {
                if (!candidate->done && !candidate->failed) {
                    job = candidate;
                    break;
                }
            }
            if (!job) continue;
            job->status = "Preparando…";
        }
        runJob(job);
    }
}

void StemSeparator::runJob(const std::shared_ptr<StemJob>& job) {
    jobCancelRequested = false;
    const std::wstring folder = songFolderFor(*job);
    platform::makeFolder(platform::utf32ToUtf8(folder));
    const std::wstring wav = joinPath(folder, L"entrada.wav");

    const std::string conversionFailure = convertToEngineInput(job->path, wav, jobCancelRequested);
    if (!conversionFailure.empty()) {
        removeFile(wav);
        setJobStatus(*job, conversionFailure, false, true);
        return;
    }
    if (jobCancelRequested.load()) {
        removeFile(wav);
        setJobStatus(*job, "Cancelado.", false, true);
        return;
    }

    // The model's weights are used only as published: a changed file is deleted and the job fails.
    if (!modelFilesVerified(job->model)) {
        removeFile(wav);
        setJobStatus(*job,
                     "El modelo " + job->model +
                         " no coincide con su huella SHA-256 publicada: vuelve a instalar el motor.",
                     false, true);
        return;
    }
    writeHelperScript();
    setJobStatus(*job, "Cargando el modelo…", false, false);
    const std::wstring engine = stemEngineDir();
    std::string lastError;
    const LineHandler handler = [this, &job, &lastError](const std::string& line) {
        parseProgressLine(*job, line, lastError);
    };
    const bool ok = runProcess({pythonPath(), joinPath(engine, L"zol_separar.py"), wav, folder, utf8ToWide(job->model)},
                               engine, handler, &jobCancelRequested);
    removeFile(wav);

    if (!ok) {
        if (jobCancelRequested.load()) setJobStatus(*job, "Cancelado.", false, true);
        else setJobStatus(*job, utf8Cut("Falló la separación. " + lastError, kMaxErrorBytes), false, true);
        return;
    }

    // Exit code 0 alone is not a result: the stems must be there and the record must be written.
    bool anyStem = false;
    for (const char* name : kStemNames) anyStem = anyStem || isExistingFile(joinPath(folder, utf8ToWide(name) + L".flac"));
    if (!anyStem) {
        setJobStatus(*job, utf8Cut("Falló la separación. El separador no escribió ninguna pista.", kMaxErrorBytes),
                     false, true);
        return;
    }
    nlohmann::json info = nlohmann::json::object();
    info["created"] = unixNow();
    info["model"] = job->model;
    info["source"] = platform::pathToJsonText(job->path);
    info["title"] = job->title;
    const std::string text = info.dump(1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (!platform::writeFileAtomically(joinPath(folder, L"info.json"), text)) {
        setJobStatus(*job, "Falló la separación. No se pudo escribir info.json.", false, true);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        job->progress = 1.0f;
        job->done = true;
        job->status = "Terminado";
    }
    changeCounter.fetch_add(1);
}

} // namespace zol
