// Mix recording control: the name a new recording gets in the recordings folder (date and time,
// numbered when taken), the tracklist text kept beside it and the outcome message of a stop.
// The App side (App::startRecording, App::stopRecording, App::recordingsFolder,
// App::logTracklistLine) is declared in app/app.h and defined in decks/mix_recording.cpp.
// UI thread only; the helpers below keep no state.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace zol {

inline constexpr const char* kMixStampFormat = "Mezcla %Y-%m-%d %H-%M-%S.wav";
inline constexpr const char* kTracklistHeader =
    "DJ BRUMO QUINTES — registro de reproducción (no detecta audibilidad del master)";
inline constexpr const char* kRecordingsPlaylist = "Grabaciones";
inline constexpr const char* kRecFolderFailed = "No se puede crear la carpeta de grabación: ";
inline constexpr const char* kTracklistFailed = "No se pudo guardar el listado de la sesión.";
inline constexpr const char* kRecWriteErrorText = "Error de escritura en disco: la grabación puede estar incompleta.";

// "Mezcla 2024-03-01 21-05-09.wav" for that local time.
std::string mixStampText(const std::tm& local);

// The first free path for a recording started at `local`: folder + "/" + the safe form of
// recName + " " + the date and time + ".wav", or the same name with " (2)", " (3)"… before
// ".wav" while a file or folder already stands there.
std::wstring mixRecordingPath(const std::wstring& folder, const std::string& recName, const std::tm& local);

// `first`, or "stem (n).wav" with the lowest n not taken while a file or folder stands there.
std::wstring freeRecordingName(const std::wstring& first);

// The recording's path with its extension replaced by ".txt".
std::wstring tracklistPathFor(const std::wstring& recordingPath);

// One tracklist entry: "1:02.5 | Deck A | artist - title".
std::string tracklistLine(double seconds, int deck, const std::string& artist, const std::string& title);

// The whole tracklist file: the header line, then every entry, each ended by a line feed only.
std::string tracklistText(const std::vector<std::string>& lines);

// What the recording left behind, as read after Recorder::stop.
struct RecordingOutcome {
    bool writeError = false;
    uint64_t droppedValues = 0;   // samples (not frames) the recorder could not take
    int64_t framesWritten = 0;
    uint32_t sampleRate = 0;
    std::string pathUtf8;
    bool tracklistFailed = false; // the tracklist was asked for and could not be written
    bool bigFile = false;         // finished as RF64
};

struct StatusText {
    std::string text;
    bool warning = false;
};

// The one message a stop reports; a tracklist that could not be written is always named in it.
StatusText recordingOutcomeText(const RecordingOutcome& outcome);

} // namespace zol
