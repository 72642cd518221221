// Files for the companion's tests: the CI switch, whole files as bytes, the
// size a PNG says it has, and a private folder for the files of one test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace test_files {

// A whole saved report of one CPU and one step, as the tool prints it.
inline const std::string goodRun =
    "testing 1s\n\ncpuN    300000\tonline\tidle\ncpu0\t5.00%\t10.00%\t90.00%\n"
    "Freq\t50.00%\nsum:\t15000.00kHZ\npower:\t0.00\n\n"
    "\nsum_total:\t15000.00KHZ\npower_total:\t0.00\n\n";

// Under CI a test that cannot set up its environment fails; elsewhere it
// may skip.
inline bool under_ci() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

inline std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A fixture's golden standard output as the tool could have printed it:
// the harness writes the window lengths that -e and a cut-short series
// measure, which differ from run to run, as "S.mmm".
inline std::string read_golden(const std::filesystem::path& path) {
    std::string text = read_bytes(path);
    for (const std::string placeholder : {"measured S.mmms\n", "cut short after S.mmms\n"}) {
        const std::string real = placeholder.substr(0, placeholder.size() - 7) + "0.250s\n";
        for (std::size_t at = text.find(placeholder); at != std::string::npos;
             at = text.find(placeholder, at + real.size())) {
            text.replace(at, placeholder.size(), real);
        }
    }
    return text;
}

// Whether a fixture's run wrote its report to a file of its own (-o): its
// standard output then holds only what a command run by -e printed.
inline bool report_in_a_file(const std::filesystem::path& fixture) {
    std::ifstream args(fixture / "args");
    std::string word;
    while (args >> word) {
        if (word == "-o" || word.rfind("--output", 0) == 0 || word == "--") {
            return word != "--";
        }
        if (word == "-e" || word == "--exec") {
            return false;
        }
    }
    return false;
}

// Width and height of a PNG, from its IHDR chunk.
inline bool png_size(const std::string& png, unsigned& width, unsigned& height) {
    if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || png.compare(12, 4, "IHDR") != 0) {
        return false;
    }
    const auto be32 = [&](std::size_t at) {
        unsigned v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            v = (v << 8) | static_cast<unsigned char>(png[at + k]);
        }
        return v;
    };
    width = be32(16);
    height = be32(20);
    return true;
}

// A folder of its own for each test (`prefix` and the process id, under the
// temporary directory), removed after it.
class TEMP_DIR : public testing::Test {
protected:
    explicit TEMP_DIR(const std::string& prefix)
        : dir_(std::filesystem::temp_directory_path() / (prefix + std::to_string(getpid()))) {}
    void SetUp() override { std::filesystem::create_directories(dir_); }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Writes `content` to the file `name` in the folder; its path.
    std::string file(const std::string& name, const std::string& content) {
        const std::filesystem::path path = dir_ / name;
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }

    std::filesystem::path dir_;
};

}  // namespace test_files
