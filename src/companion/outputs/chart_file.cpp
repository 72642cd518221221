/*
 * Writes an output file through a safe_files replacement in three steps: begin, any number of
 * writes, then finish. pending_ is true while a replacement is open, and write and finish refuse
 * to work without one. write_output runs the whole sequence for content already in memory.
 */
#include "companion/outputs/outputs.h"
#include "posix/safe_files.h"

namespace tolvarin_report {

OUTPUT_FILE::OUTPUT_FILE() : file_(std::make_unique<safe_files::REPLACEMENT>()) {}

// Leaving before finish, as write_output does after a failed write, drops an open replacement.
OUTPUT_FILE::~OUTPUT_FILE() {
    if (pending_) {
        safe_files::abandon_replace(*file_);
    }
}

bool OUTPUT_FILE::begin(const std::string& path, std::string& error) {
    safe_files::REASON reason{};
    // pending_ is tested first, so a second begin leaves the open replacement untouched.
    if (pending_ || !safe_files::begin_replace(path.c_str(), *file_, reason)) {
        error = pending_ ? path + ": already being written" : std::string(reason.text);
        return false;
    }
    pending_ = true;
    return true;
}

bool OUTPUT_FILE::write(std::string_view piece, std::string& error) {
    safe_files::REASON reason{};
    if (!pending_) {
        error = "no output file is being written";
        return false;
    }
    if (!safe_files::write_replacement(*file_, piece.data(), piece.size(), reason)) {
        safe_files::abandon_replace(*file_);
        pending_ = false;
        error = reason.text;
        return false;
    }
    return true;
}

bool OUTPUT_FILE::finish(std::string& error) {
    safe_files::REASON reason{};
    if (!pending_) {
        error = "no output file is being written";
        return false;
    }
    // Cleared before the call, so the destructor does not abandon a replacement already handed to
    // finish_replace.
    pending_ = false;
    if (!safe_files::finish_replace(*file_, reason)) {
        error = reason.text;
        return false;
    }
    return true;
}

bool write_output(const std::string& path, std::string_view content, std::string& error) {
    OUTPUT_FILE file;
    return file.begin(path, error) && file.write(content, error) && file.finish(error);
}

}  // namespace tolvarin_report
