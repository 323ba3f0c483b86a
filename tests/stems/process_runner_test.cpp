// The child process runner on small programs the tests write: line splitting, exit codes, a
// missing program, cancelling a whole process group, literal arguments and the child's own
// environment.
#include "tests/stems/stem_test_env.h"

#include "platform/child_process.h"
#include "platform/shell_open.h"

#include <atomic>
#include <future>

namespace zol::stemtest {
namespace {

// Runs short shell scripts through runProcess and checks which output lines reach the handler,
// what result comes back and what the child saw of its arguments, folder and environment. A test
// calls make() before it uses sep, then writes its program and passes the returned path as the
// first argument. The received lines pile up in one shared list across runs, so a test that runs
// several programs either clears it or counts on the sum. runProcess blocks until the child is
// finished, so the cancelling tests run it on a second thread. A last test covers the lookup of
// programs on PATH.
class RunnerTest : public StemTest {
protected:
    std::vector<std::string> lines;
    // Appends without a lock, so read the list only once runProcess has returned or its future has
    // been collected.
    StemSeparator::LineHandler collect = [this](const std::string& l) { lines.push_back(l); };

    // Writes a shell script into the work folder and returns its absolute path.
    std::wstring script(const std::string& name, const std::string& body) {
        const std::string path = work.file(name);
        writeScript(path, "#!/bin/sh\n" + body);
        return fixtures::widen(path);
    }
};

TEST_F(RunnerTest, SplitsAtEveryLineEndAndDropsEmptyLines) {
    struct Case {
        const char* printf;
        std::vector<std::string> expected;
    };
    // The doubled backslashes leave the escapes for the shell's printf to interpret, and "%%"
    // prints a single percent sign: "10%%|\\r" arrives as "10%|". The last case has no final line
    // end, yet "tres" must still be delivered.
    const std::vector<Case> cases = {
        {"a\\r\\nb", {"a", "b"}},
        {"\\r\\n\\n\\r\\r", {}},
        {"10%%|\\r20%%|\\r30%%|\\n", {"10%|", "20%|", "30%|"}},
        {"uno\\ndos\\n\\ntres", {"uno", "dos", "tres"}},
    };
    make();
    for (const Case& c : cases) {
        lines.clear();
        const std::wstring s = script("out.sh", std::string("printf '") + c.printf + "'\n");
        EXPECT_TRUE(sep->runProcess({s}, L"", collect, nullptr)) << c.printf;
        EXPECT_EQ(lines, c.expected) << c.printf;
    }
}

TEST_F(RunnerTest, ExitCodeDecidesTheResult) {
    make();
    EXPECT_TRUE(sep->runProcess({script("ok.sh", "exit 0\n")}, L"", collect, nullptr));
    EXPECT_FALSE(sep->runProcess({script("two.sh", "exit 2\n")}, L"", collect, nullptr));
    EXPECT_TRUE(lines.empty());
}

TEST_F(RunnerTest, MissingProgramFailsWithoutCallingTheHandler) {
    make();
    int calls = 0;
    const auto count = [&calls](const std::string&) { ++calls; };
    EXPECT_FALSE(sep->runProcess({fixtures::widen(work.file("no-such-program"))}, L"", count, nullptr));
    // A bare name is never looked up on PATH or in the working folder.
    EXPECT_FALSE(sep->runProcess({L"sh", L"-c", L"echo hi"}, L"", count, nullptr));
    // With no arguments there is no program to start, which must be a plain failure.
    EXPECT_FALSE(sep->runProcess({}, L"", count, nullptr));
    EXPECT_EQ(calls, 0);
}

TEST_F(RunnerTest, WorkingFolderIsUsedAndEmptyMeansCurrentFolder) {
    make();
    const std::wstring s = script("pwd.sh", "pwd\n");
    ASSERT_TRUE(sep->runProcess({s}, fixtures::widen(data.path), collect, nullptr));
    ASSERT_TRUE(sep->runProcess({s}, L"", collect, nullptr));
    ASSERT_EQ(lines.size(), 2u);
    // Both sides are made canonical because the same folder can be spelled differently through
    // symbolic links.
    EXPECT_EQ(std::filesystem::canonical(lines[0]), std::filesystem::canonical(data.path));
    EXPECT_EQ(std::filesystem::canonical(lines[1]), std::filesystem::current_path());
}

TEST_F(RunnerTest, ArgumentsArriveLiterally) {
    make();
    const std::string marker = work.file("planted");
    // A shell would alter or run nearly every piece of this text. Either touch command would
    // create the marker, so its absence at the end shows that nothing was expanded.
    const std::string tricky = "a \"b\" 'c'; rm -rf x; $(touch " + marker + ") `touch " + marker + "` $HOME \\ *";
    const std::wstring s = script("args.sh", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done\n");
    ASSERT_TRUE(sep->runProcess({s, fixtures::widen(tricky), L"dos palabras", L""}, L"", collect, nullptr));
    // Three arguments are sent but two lines expected: the empty one prints an empty line, which
    // the runner drops.
    EXPECT_EQ(lines, (std::vector<std::string>{tricky, "dos palabras"}));
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(RunnerTest, ChildSeesTheEngineVariablesAndTheParentDoesNot) {
    ScopedEnv extra;
    extra.set("ZOL_TEST_INHERITED", "si");
    make();
    ASSERT_TRUE(sep->runProcess({script("env.sh", "env\n")}, L"", collect, nullptr));
    const auto has = [this](const std::string& entry) {
        return std::find(lines.begin(), lines.end(), entry) != lines.end();
    };
    EXPECT_TRUE(has("TORCH_HOME=" + engineDir() + "/modelos"));
    EXPECT_TRUE(has("HF_HOME=" + engineDir() + "/modelos/hf"));
    EXPECT_TRUE(has("PYTHONIOENCODING=utf-8"));
    EXPECT_TRUE(has("PYTHONUTF8=1"));
    EXPECT_TRUE(has("ZOL_TEST_INHERITED=si"));
    for (const char* v : {"TORCH_HOME", "HF_HOME", "PYTHONIOENCODING", "PYTHONUTF8"}) EXPECT_EQ(std::getenv(v), nullptr) << v;
}

// A process is gone once /proc has no entry for it or shows it as a zombie waiting for its parent.
bool processGone(const std::string& pid) {
    const std::string stat = readText("/proc/" + pid + "/stat");
    if (stat.empty()) return true;
    // The process name stands in parentheses and may itself contain some, so the last one is
    // sought; the state letter follows after a space. In "123 (sleep) Z" the parenthesis is at 10
    // and the state at 12.
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

TEST_F(RunnerTest, CancelKillsTheChildAndItsGrandchild) {
    make();
    const std::string pidFile = work.file("grandchild.pid");
    // The pid is written before "listo" is printed, so the file is complete once that line is
    // seen.
    const std::wstring s = script("slow.sh", "sleep 30 &\necho $! > '" + pidFile + "'\necho listo\nsleep 30\n");
    std::atomic<bool> sawReady{false};
    // If an assertion leaves the test early, the future's destructor still waits for the run,
    // which keeps the locals captured by reference alive.
    auto run = std::async(std::launch::async, [&] {
        return sep->runProcess({s}, L"", [&](const std::string& l) { if (l == "listo") sawReady = true; }, nullptr);
    });
    ASSERT_TRUE(waitFor([&] { return sawReady.load(); }));
    const std::string grandchild = readText(pidFile).substr(0, readText(pidFile).find('\n'));
    ASSERT_FALSE(grandchild.empty());
    sep->cancelJob();
    // Far below the children's 30 s: the group was killed, not waited for.
    ASSERT_EQ(run.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_FALSE(run.get());
    EXPECT_TRUE(waitFor([&] { return processGone(grandchild); }, 20.0));
}

TEST_F(RunnerTest, CancelFlagStopsAChildAtItsFirstOutput) {
    make();
    // Set before the start, yet "uno" is still expected.
    std::atomic<bool> cancel{true};
    const std::wstring s = script("talk.sh", "echo uno\nsleep 30\necho dos\n");
    auto run = std::async(std::launch::async, [&] { return sep->runProcess({s}, L"", collect, &cancel); });
    ASSERT_EQ(run.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_FALSE(run.get());
    EXPECT_EQ(lines, std::vector<std::string>{"uno"});
    // A child that succeeds while the flag is set still counts as failed.
    lines.clear();
    EXPECT_FALSE(sep->runProcess({script("fast.sh", "exit 0\n")}, L"", collect, &cancel));
}

TEST(FindExecutable, SearchesOnlyAbsolutePathFolders) {
    fixtures::TempDir bin;
    ScopedEnv env;
    writeScript(bin.file("zolprog"), "#!/bin/sh\n");
    fixtures::writeText(bin.file("plain"), "not executable");
    env.set("PATH", "relative:" + bin.path);
    EXPECT_EQ(platform::findExecutable("zolprog"), bin.file("zolprog"));
    EXPECT_EQ(platform::findExecutable("plain"), "");
    EXPECT_EQ(platform::findExecutable("missing"), "");
    // The file exists and is executable, but a name that is already a path is not accepted.
    EXPECT_EQ(platform::findExecutable(bin.file("zolprog")), "");
}

} // namespace
} // namespace zol::stemtest
