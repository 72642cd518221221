/*
 * Provides a temporary directory that the stages read as the machine's root, a watch on the paths
 * they touch, and the report as a string. FixtureTree creates the directory and hands it to
 * set_kernel_root, and its destructor takes both back. FileAccess registers itself as the file
 * observer and checks each path against the tree's root. Root and observer are program-wide
 * settings, so a test should hold one tree and one watch at a time.
 */
#include "fixture_tree.h"

#include <fnmatch.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "model/kernel_files.h"
#include "model/records.h"
#include "report/report.h"

namespace fs = std::filesystem;

FixtureTree::FixtureTree() {
    std::string pattern = (fs::temp_directory_path() / "tolvarin-fixture-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable buffer, and pattern holds
    // the real path afterwards.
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
    // The overload with an error code does not throw when the removal fails; an exception leaving
    // a destructor would end the test program.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

void FixtureTree::write(const std::string& path, const std::string& content) const {
    // path must not start with '/': joining an absolute path drops root_ and would write outside
    // the tree.
    const fs::path full = fs::path(root_) / path;
    fs::create_directories(full.parent_path());
    // The temporary stream closes at the end of the statement, so the content is in the file
    // before a stage reads it.
    std::ofstream(full, std::ios::binary) << content;
}

void FixtureTree::make_dir(const std::string& path) const { fs::create_directories(fs::path(root_) / path); }

void FixtureTree::remove(const std::string& path) const { fs::remove_all(fs::path(root_) / path); }

// A missing file also reads as an empty string; exists() tells the two apart.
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

FileAccess::FileAccess(const FixtureTree& tree, std::vector<std::string> allowed)
    : prefix_(tree.root() + "/"), allowed_(std::move(allowed)) {
    // The observer keeps a plain pointer to this object, so the destructor has to unregister it.
    set_file_observer(&FileAccess::observe, this);
}

FileAccess::~FileAccess() { set_file_observer(nullptr, nullptr); }

void FileAccess::observe(const char* path, void* self) {
    auto& access = *static_cast<FileAccess*>(self);
    const std::string full = path;
    if (full.compare(0, access.prefix_.size(), access.prefix_) != 0) {
        ADD_FAILURE() << "a file outside the fixture tree was touched: " << full;
        return;
    }
    const std::string relative = full.substr(access.prefix_.size());
    // Recorded before the patterns are tried, so seen() also lists paths that fail the test, but
    // none from outside the tree.
    access.seen_.push_back(relative);
    for (const std::string& pattern : access.allowed_) {
        if (fnmatch(pattern.c_str(), relative.c_str(), FNM_PATHNAME) == 0) {
            return;
        }
    }
    ADD_FAILURE() << "a file the test does not allow was touched: " << relative;
}

std::string report_text() {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    result_fprintf(out, cpu_result_info.data(), cpu_result_print.data());
    // open_memstream makes buffer and size final only on a flush or close, so the stream is closed
    // before they are used. The buffer then belongs to the caller, who frees it.
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}
