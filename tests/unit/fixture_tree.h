// Small machine trees on disk for the stage tests.
#pragma once

#include <string>
#include <vector>

#include "model/records.h"
#include "sections/sections.h"  // reset_run_state between tests

// A temporary directory laid out like the root of a machine, removed again at
// the end of the test. While it lives, the stages read it instead of the live
// /sys and /proc.
class FixtureTree {
public:
    FixtureTree();
    ~FixtureTree();
    FixtureTree(const FixtureTree&) = delete;
    FixtureTree& operator=(const FixtureTree&) = delete;

    // Writes a file, creating its directories; path is relative to the root.
    void write(const std::string& path, const std::string& content) const;
    void make_dir(const std::string& path) const;
    void remove(const std::string& path) const;
    std::string read(const std::string& path) const;
    bool exists(const std::string& path) const;
    const std::string& root() const { return root_; }

    // A cluster's policy directory with its time_in_state.
    void policy(int first, const std::string& timeInState) const;
    // cpuN/online holding text.
    void online(int cpu, const std::string& text) const;

private:
    std::string root_;
};

// Watches the file layer while it lives: every path that read_file_text or
// path_exists is handed must be the tree's own and match one of the allowed
// patterns (fnmatch, relative to the root; '*' stays within one name), or
// the test fails naming the path. seen() lists the paths in order.
class FileAccess {
public:
    FileAccess(const FixtureTree& tree, std::vector<std::string> allowed);
    ~FileAccess();
    FileAccess(const FileAccess&) = delete;
    FileAccess& operator=(const FileAccess&) = delete;

    void allow(const std::string& pattern) { allowed_.push_back(pattern); }
    const std::vector<std::string>& seen() const { return seen_; }

private:
    static void observe(const char* path, void* self);

    std::string prefix_;  // the root and its '/'
    std::vector<std::string> allowed_;
    std::vector<std::string> seen_;
};

// The report of the program-wide records, as result_fprintf writes it.
std::string report_text();

// Runs fn with standard output captured and returns what it printed.
template <typename Fn>
std::string captured_stdout(Fn fn);

#include <gtest/gtest.h>

#include <cstdio>

template <typename Fn>
std::string captured_stdout(Fn fn) {
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    fn();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}
