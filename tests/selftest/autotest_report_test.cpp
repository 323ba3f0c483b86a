// The self test's checks, result line, report file, exit code and recording measurements.
#include "analysis/track.h"
#include "platform/file_io.h"
#include "selftest/autotest_state.h"
#include "selftest/recording_checks.h"
#include "tests/fixtures/audio_fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zol {
namespace {

// Each line opens with a six-character prefix, "OK" padded to the width of "FALLO ", so the names
// line up. An empty name still gives a line, trailing spaces included, and text outside ASCII
// passes through unchanged.
TEST(AutotestCheck, WritesOneLinePerCheckAndCountsOnlyFailures) {
    AutotestState s;
    autotestCheck(s, true, "uno");
    autotestCheck(s, false, "dos");
    autotestCheck(s, true, "");
    autotestCheck(s, false, "tres ñ");
    const std::vector<std::string> want = {"OK    uno", "FALLO dos", "OK    ", "FALLO tres ñ"};
    EXPECT_EQ(s.lines, want);
    EXPECT_EQ(s.failures, 2);
}

TEST(AutotestResult, ResultLineForNoneAndSeveralFailures) {
    EXPECT_EQ(autotestResultLine(0), "RESULTADO: todo correcto");
    EXPECT_EQ(autotestResultLine(3), "RESULTADO: 3 fallo(s)");
    EXPECT_EQ(autotestResultLine(1), "RESULTADO: 1 fallo(s)");
}

// A preset of -1 means no result was set, so the failure count becomes the code; any other preset
// wins over the count. Both are capped at 255, because an exit status cut to its low eight bits
// would turn 256 failures into 0, a success. A preset of 300 likewise gives 255, not 44.
TEST(AutotestResult, ExitCodeKeepsEightBitsWithoutWrappingToZero) {
    struct Case { int32_t preset, failures, want; };
    const Case cases[] = {
        {-1, 0, 0}, {-1, 3, 3}, {-1, 255, 255}, {-1, 256, 255}, {-1, 100000, 255},
        {0, 7, 0},    // the preset test's own result wins when it ran
        {4, 0, 4}, {300, 0, 255},
    };
    for (const Case& c : cases)
        EXPECT_EQ(autotestExitCode(c.preset, c.failures), c.want) << c.preset << " " << c.failures;
}

// The expected bytes are the UTF-8 byte order mark, then each line closed by CR LF, the last one
// too. The old 500-byte file is longer than the new report, so any remainder of it would show in
// the comparison.
TEST(AutotestReport, FileStartsWithTheMarkAndEndsEveryLineWithCrLf) {
    fixtures::TempDir dir;
    AutotestState s;
    s.reportPath = dir.wfile("informe.txt");
    s.lines = {"== cabecera ==", "OK    algo"};
    // An older report is replaced, not appended to.
    ASSERT_TRUE(platform::writeFileAtomically(s.reportPath, std::string(500, 'x')));
    // An empty return value means the report was written, and the failure count then stays as it
    // was.
    EXPECT_EQ(writeAutotestReport(s), "");
    std::string bytes;
    ASSERT_TRUE(platform::readWholeFile(s.reportPath, bytes));
    EXPECT_EQ(bytes, "\xEF\xBB\xBF== cabecera ==\r\nOK    algo\r\n");
    EXPECT_EQ(s.failures, 0);
    // With no lines the text is still the mark alone, not an empty string.
    EXPECT_EQ(autotestReportText({}), "\xEF\xBB\xBF");
}

TEST(AutotestReport, AReportThatCannotBeWrittenIsOneMoreFailureWithAMessage) {
    fixtures::TempDir dir;
    // A plain file where the folder should be stops the write for every user, root included.
    ASSERT_TRUE(platform::writeFileAtomically(dir.wfile("no_carpeta"), "x"));
    AutotestState s;
    // Starting from two failures shows that a failed write adds to the count instead of setting
    // it.
    s.failures = 2;
    s.reportPath = dir.wfile("no_carpeta/informe.txt");
    const std::string message = writeAutotestReport(s);
    EXPECT_NE(message.find("No se pudo escribir el informe"), std::string::npos) << message;
    EXPECT_NE(message.find("no_carpeta/informe.txt"), std::string::npos) << message;
    EXPECT_EQ(s.failures, 3);
}

// Deck index 0 is shown as A and 1 as B. The tempo is printed with six decimals, and an
// unknown-looking 0.0 is printed like any other value.
TEST(AutotestMirrors, StatusAndLoadLines) {
    EXPECT_EQ(autotestStatusLine("Grabando", false), "  [info] Grabando");
    EXPECT_EQ(autotestStatusLine("Sin audio", true), "  [aviso] Sin audio");
    EXPECT_EQ(autotestLoadLine(0, "Tema", 128.0), "  cargada en A: Tema (128.000000 BPM)");
    EXPECT_EQ(autotestLoadLine(1, "Otro", 0.0), "  cargada en B: Otro (0.000000 BPM)");
}

// Builds an interleaved stereo track at a constant level, so its RMS equals that level: 0.05 gives
// 20*log10(0.05), about -26 dBFS. The optional peak goes in negative, on the right channel of the
// second frame, so a measurement that ignored the sign or one channel would miss it. A rate of 0
// gives no frames, hence the check for empty samples.
Track recordingOf(double seconds, float level, float peakSample = 0.0f, uint32_t rate = 1000) {
    Track t;
    t.sampleRate = rate;
    t.frameCount = uint64_t(seconds * rate + 0.5);
    t.samples.assign(size_t(t.frameCount) * 2, level);
    if (peakSample != 0.0f && !t.samples.empty()) t.samples[3] = -peakSample;
    return t;
}

// The master span a recording of t's length was made of, at t's rate.
RecordedSpan spanOf(const Track& t) { return RecordedSpan{t.frameCount, double(t.sampleRate)}; }

TEST(AutotestRecording, LengthLevelAndPeakLimits) {
    struct Case {
        const char* name;
        Track track;
        // Compared by position with the lines of the check: duration, level, peak, lost samples.
        // An empty string skips its position, and a shorter list leaves the rest unchecked.
        std::vector<std::string> want;
    };
    // Both ends of the duration range are excluded, so 16.5 s and 19.5 s fail, while a peak of
    // 0.9661 still passes. The level limit lies between 0.0063 (-44.0 dBFS) and 0.0056 (-45.0
    // dBFS). Silence reads as -200 dBFS instead of minus infinity.
    const std::vector<Case> cases = {
        {"17 s, loud enough", recordingOf(17.0, 0.05f),
         {"OK    duración de la grabación 0:17.0", "OK    nivel RMS de la grabación -26 dBFS",
          "OK    sin saturación (pico 0.050000)", "OK    sin muestras perdidas"}},
        {"quiet, just above the limit", recordingOf(17.0, 0.0063f), {"", "OK    nivel RMS de la grabación -44 dBFS"}},
        {"quiet, below the limit", recordingOf(17.0, 0.0056f), {"", "FALLO nivel RMS de la grabación -45 dBFS"}},
        {"exactly 16.5 s", recordingOf(16.5, 0.1f), {"FALLO duración de la grabación 0:16.5"}},
        {"exactly 19.5 s", recordingOf(19.5, 0.1f), {"FALLO duración de la grabación 0:19.5"}},
        {"peak exactly at the limit", recordingOf(17.0, 0.1f, 0.9661f),
         {"", "", "OK    sin saturación (pico 0.966100)"}},
        {"peak above the limit", recordingOf(17.0, 0.1f, 0.97f), {"", "", "FALLO sin saturación (pico 0.970000)"}},
        {"digital silence", recordingOf(17.0, 0.0f), {"", "FALLO nivel RMS de la grabación -200 dBFS"}},
        {"no rate", recordingOf(17.0, 0.1f, 0.0f, 0), {"FALLO duración de la grabación 0:00.0"}},
    };
    for (const Case& c : cases) {
        AutotestState s;
        Track t = c.track;
        // At rate 0 the helper made an empty track. Real samples are put in here so that the case
        // tests a missing rate, not missing audio.
        if (t.sampleRate == 0) {
            t.frameCount = 17000;
            t.samples.assign(34000, 0.1f);
        }
        checkRecording(s, measureRecording(t), 0, 0, spanOf(t));
        ASSERT_EQ(s.lines.size(), 4u) << c.name;
        for (size_t i = 0; i < c.want.size(); ++i)
            if (!c.want[i].empty()) EXPECT_EQ(s.lines[i], c.want[i]) << c.name;
    }
    AutotestState lost;
    // The file matches its span exactly, so the 12 reported as lost are enough by themselves to
    // fail the last check.
    checkRecording(lost, measureRecording(recordingOf(17.0, 0.1f)), 12, 0, spanOf(recordingOf(17.0, 0.1f)));
    EXPECT_EQ(lost.lines[3], "FALLO sin muestras perdidas");
    EXPECT_EQ(lost.failures, 1);
    // A master driven into the limiter: the file stays below the ceiling, the check does not.
    AutotestState limited;
    // A peak of 0.9 is under the limit, so the failure comes from the 7 limited blocks. The extra
    // info line adds no failure of its own.
    checkRecording(limited, measureRecording(recordingOf(17.0, 0.1f, 0.9f)), 0, 7, spanOf(recordingOf(17.0, 0.1f)));
    ASSERT_EQ(limited.lines.size(), 5u);
    EXPECT_EQ(limited.lines[2], "FALLO sin saturación (pico 0.900000)");
    EXPECT_EQ(limited.lines[4], "  [info] el limitador del master recortó 7 bloques de la grabación");
    EXPECT_EQ(limited.failures, 1);
}

// The recorder against the master it records: a file that lacks what the master offered it lost
// samples, whatever the recorder's own counter says.
TEST(AutotestRecording, FileAgainstTheMasterItRecorded) {
    struct Case {
        const char* name;
        uint64_t fileFrames;     // at 44.1 kHz
        uint64_t tappedFrames;   // offered by the master while recording
        double engineRate;
        bool ok;
    };
    // The 48 kHz case offers 840000 frames, also 17.5 s, which is 840000 * 44100 / 48000 = 771750
    // frames at the file's rate. Comparing raw frame counts would fail it.
    const uint64_t span = 771750;  // 17.5 s at 44.1 kHz
    for (const Case& c : {Case{"every frame", span, span, 44100, true},
                          Case{"one block of 256 in a hundred lost", span - span / 100, span, 44100, false},
                          Case{"one block of 256 lost", span - 256, span, 44100, false},
                          Case{"two frames lost", span - 2, span, 44100, false},
                          Case{"more than the master gave", span + 512, span, 44100, false},
                          Case{"engine at 48 kHz, file at 44.1 kHz", span, 840000, 48000, true}}) {
        SCOPED_TRACE(c.name);
        AutotestState s;
        // This call just supplies the rate; the frame count and samples are both replaced below,
        // at two samples per frame, so that they agree.
        Track file = recordingOf(1.0, 0.1f, 0.0f, 44100);
        file.frameCount = c.fileFrames;
        file.samples.assign(size_t(c.fileFrames) * 2, 0.1f);
        checkRecording(s, measureRecording(file), 0, 0, RecordedSpan{c.tappedFrames, c.engineRate});
        ASSERT_GE(s.lines.size(), 4u);
        EXPECT_EQ(s.lines[3], c.ok ? "OK    sin muestras perdidas" : "FALLO sin muestras perdidas");
        EXPECT_EQ(s.lines.size(), c.ok ? 4u : 5u);
        // Searching backwards from position 0 can match at the start alone, which makes this a
        // prefix test.
        if (!c.ok) EXPECT_EQ(s.lines[4].rfind("  [info] la grabación tiene ", 0), 0u) << s.lines[4];
    }
}

} // namespace
} // namespace zol
