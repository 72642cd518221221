#include "fixture_tree.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "model/kernel_files.h"
#include "model/records.h"

namespace fs = std::filesystem;

FixtureTree::FixtureTree() {
    std::string pattern = (fs::temp_directory_path() / "tolvarin-fixture-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    root_ = pattern;
    if (!set_kernel_root(root_.c_str())) {
        throw std::runtime_error("fixture root too long");
    }
}

FixtureTree::~FixtureTree() {
    set_kernel_root("");
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

void FixtureTree::write(const std::string& path, const std::string& content) const {
    const fs::path full = fs::path(root_) / path;
    fs::create_directories(full.parent_path());
    std::ofstream(full, std::ios::binary) << content;
}

void FixtureTree::make_dir(const std::string& path) const { fs::create_directories(fs::path(root_) / path); }

void FixtureTree::remove(const std::string& path) const { fs::remove_all(fs::path(root_) / path); }

std::string FixtureTree::read(const std::string& path) const {
    std::ifstream in(fs::path(root_) / path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool FixtureTree::exists(const std::string& path) const { return fs::exists(fs::path(root_) / path); }

void FixtureTree::policy(int first, const std::string& timeInState) const {
    write("sys/devices/system/cpu/cpufreq/policy" + std::to_string(first) + "/stats/time_in_state", timeInState);
}

void FixtureTree::online(int cpu, const std::string& text) const {
    write("sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/online", text);
}
