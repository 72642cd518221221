// End-to-end runs of the built tolvarin on the fixture machines under
// tests/fixtures/. run-fixture.sh binds each machine's tree over the kernel
// files in a private mount namespace and runs the binary for real; this test
// compares what the run left with the machine's expected/ files: stdout
// through compare-golden.sh, the exit status and the identification file.
//
// The namespace needs root and mounts that can be made private
// (namespace-check.sh). Without them the tests skip, naming the cause and the
// fix, except under CI (CI=true), where an e2e test that cannot run its
// environment fails.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#ifndef TOLVARIN_BIN
#error "TOLVARIN_BIN must name the tolvarin binary"
#endif
#ifndef TOLVARIN_FIXTURES_DIR
#error "TOLVARIN_FIXTURES_DIR must name the fixture directory"
#endif
#ifndef TOLVARIN_RUN_FIXTURE
#error "TOLVARIN_RUN_FIXTURE must name run-fixture.sh"
#endif
#ifndef TOLVARIN_COMPARE_GOLDEN
#error "TOLVARIN_COMPARE_GOLDEN must name compare-golden.sh"
#endif
#ifndef TOLVARIN_NAMESPACE_CHECK
#error "TOLVARIN_NAMESPACE_CHECK must name namespace-check.sh"
#endif

namespace fs = std::filesystem;

namespace {

// A fixture machine is a directory with an expected/ status; anything else
// under tests/fixtures/ belongs to other tests.
std::vector<std::string> fixture_names() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(TOLVARIN_FIXTURES_DIR, ec)) {
        if (fs::exists(entry.path() / "expected" / "status")) {
            names.push_back(entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// Runs argv to completion; returns its exit status, or -1 when it did not
// exit normally.
int run(const std::vector<std::string>& argv, bool quiet) {
    std::vector<char*> args;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        if (quiet) {
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0) {
                dup2(null, STDOUT_FILENO);
                dup2(null, STDERR_FILENO);
            }
        }
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// Why this machine cannot host the runs, with the fix, or "" when it can:
// the one line of namespace-check.sh, which tries the namespace set-up that
// every run makes.
const std::string& environment_problem() {
    static const std::string problem = [] {
        const std::string command = std::string("bash '") + TOLVARIN_NAMESPACE_CHECK + "' 2>&1";
        std::FILE* check = popen(command.c_str(), "r");
        if (check == nullptr) {
            return std::string("cannot start namespace-check.sh");
        }
        std::string text;
        char chunk[512];
        for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, check)) > 0;) {
            text.append(chunk, got);
        }
        const int status = pclose(check);
        if (status == 0) {
            return std::string();
        }
        text = trimmed(text);
        return text.empty() ? std::string("namespace-check.sh failed") : text;
    }();
    return problem;
}

bool under_ci() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && (std::strcmp(ci, "true") == 0 || std::strcmp(ci, "1") == 0);
}

class Machine : public testing::TestWithParam<std::string> {};

TEST_P(Machine, MatchesGolden) {
    if (const std::string& problem = environment_problem(); !problem.empty()) {
        if (under_ci()) {
            FAIL() << "end-to-end test cannot run under CI: " << problem;
        }
        GTEST_SKIP() << "end-to-end tests skipped: " << problem;
    }

    const fs::path fixture = fs::path(TOLVARIN_FIXTURES_DIR) / GetParam();
    const fs::path expected = fixture / "expected";
    std::string pattern = (fs::temp_directory_path() / "tolvarin-e2e-out.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << "cannot create an output directory";
    const fs::path out = pattern;

    // The tool with the stepped window clock, for fixtures that ask for it.
    setenv("TOLVARIN_STEPPED_CLOCK", TOLVARIN_STEPPED_CLOCK_BIN, 1);
    const int rc = run({"bash", TOLVARIN_RUN_FIXTURE, TOLVARIN_BIN, fixture.string(), out.string()}, false);
    ASSERT_EQ(rc, 0) << "run-fixture.sh failed for " << GetParam() << " (status " << rc << "); its output is kept in "
                     << out.string();

    EXPECT_EQ(
        run({"bash", TOLVARIN_COMPARE_GOLDEN, (expected / "stdout").string(), (out / "stdout").string(), TOLVARIN_BIN},
            false),
        0)
        << "stdout differs from the golden (the differences are printed above)";

    EXPECT_EQ(trimmed(read_file(out / "status")), trimmed(read_file(expected / "status"))) << "exit status";

    if (fs::exists(expected / "no-deviceId")) {
        EXPECT_FALSE(fs::exists(out / "deviceId.txt"))
            << "the run left /mnt/data/deviceId.txt: " << read_file(out / "deviceId.txt");
    } else {
        EXPECT_TRUE(fs::exists(out / "deviceId.txt")) << "the run left no /mnt/data/deviceId.txt";
        if (fs::exists(out / "deviceId.txt")) {
            EXPECT_EQ(read_file(out / "deviceId.txt"), read_file(expected / "deviceId.txt")) << "identification file";
        }
    }

    const std::string tool_stderr = read_file(out / "stderr");
    // Only where the fixture says what goes to stderr: elsewhere the shell's
    // own complaints (their wording varies between shells) may stand there.
    if (fs::exists(expected / "stderr")) {
        EXPECT_EQ(tool_stderr, read_file(expected / "stderr")) << "standard error";
    }
    if (fs::exists(expected / "after")) {
        EXPECT_EQ(read_file(out / "after"), read_file(expected / "after")) << "what after.sh saw after the run";
    }
    if (!HasFailure()) {
        fs::remove_all(out);
    } else if (!tool_stderr.empty()) {
        std::cerr << "tolvarin's stderr:\n" << tool_stderr;
    }
}

std::string test_name(const testing::TestParamInfo<std::string>& info) {
    std::string name = info.param;
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Machine, testing::ValuesIn(fixture_names()), test_name);

}  // namespace
