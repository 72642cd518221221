#include "companion/outputs/outputs.h"
#include "posix/safe_files.h"

namespace tolvarin_report {

bool write_chart(const std::string& path, const std::string& content, std::string& error) {
    safe_files::REPLACEMENT file{};
    safe_files::REASON reason{};
    if (!safe_files::begin_replace(path.c_str(), file, reason)) {
        error = reason.text;
        return false;
    }
    if (!safe_files::write_replacement(file, content.data(), content.size(), reason)) {
        safe_files::abandon_replace(file);
        error = reason.text;
        return false;
    }
    if (!safe_files::finish_replace(file, reason)) {
        error = reason.text;
        return false;
    }
    return true;
}

}  // namespace tolvarin_report
