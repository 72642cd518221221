// Small machine trees on disk for the stage tests.
#pragma once

#include <string>

#include "model/records.h"  // reset_run_state between tests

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
