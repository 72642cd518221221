// A power model read by the reader of its format, told from what the model
// is; and what to do when one under debugfs cannot be opened.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "companion/power/model_text.h"
#include "companion/power/power.h"

namespace tolvarin_report {

namespace {

// The first line of a text without its line end (and a CR before it).
std::string_view first_line(std::string_view text) {
    std::string_view line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}

}  // namespace

std::string debugfs_advice(const std::string& path, std::string_view mounts) {
    constexpr std::string_view debugfs = "/sys/kernel/debug";
    if (path.rfind(debugfs, 0) != 0 || (path.size() > debugfs.size() && path[debugfs.size()] != '/')) {
        return "";
    }
    // /proc/self/mounts: "SOURCE TARGET TYPE OPTIONS 0 0" per line.
    bool mounted = false;
    while (!mounts.empty() && !mounted) {
        const std::string_view line = mounts.substr(0, mounts.find('\n'));
        mounts.remove_prefix(std::min(mounts.size(), line.size() + 1));
        const std::size_t target = line.find(' ');
        const std::size_t type = target == std::string_view::npos ? target : line.find(' ', target + 1);
        mounted = type != std::string_view::npos && line.substr(target + 1, type - target - 1) == debugfs &&
                  line.substr(type + 1, line.find(' ', type + 1) - type - 1) == "debugfs";
    }
    const std::string needs =
        "reading it needs root, and the kernel must have an energy model (CONFIG_ENERGY_MODEL, with a cpufreq "
        "driver that registers one)";
    if (!mounted) {
        return "debugfs is not mounted: mount it with \"mount -t debugfs none /sys/kernel/debug\" (as root); " + needs;
    }
    return "debugfs is mounted: " + needs;
}

std::optional<POWER_TABLE> load_power_model(const std::string& path, std::string& error) {
    std::error_code code;
    const std::filesystem::file_status status = std::filesystem::status(path, code);
    if (code) {
        error = path + ": " + code.message();
        std::ifstream mounts("/proc/self/mounts");
        const std::string advice = debugfs_advice(path, std::string(std::istreambuf_iterator<char>(mounts), {}));
        if (!advice.empty()) {
            error += "; " + advice;
        }
        return std::nullopt;
    }
    if (std::filesystem::is_directory(status)) {
        return read_energy_model(path, error);
    }
    const std::optional<std::string> text = model_text::read_file(path, error);
    if (!text) {
        return std::nullopt;
    }
    std::string_view start = *text;
    if (start.substr(0, 3) == "\xEF\xBB\xBF") {  // a UTF-8 byte order mark, as Windows editors write
        start.remove_prefix(3);
    }
    if (model_text::trim(start).substr(0, 1) == "<") {
        return parse_power_profile(path, *text, error);
    }
    if (model_text::trim(first_line(start)) == csvModelHeader) {
        return parse_csv_model(path, start, error);
    }
    error = path +
            ": not a power model: expected the kernel's energy model (a directory such as "
            "/sys/kernel/debug/energy_model), an Android power_profile.xml, or a CSV table whose first line is \"" +
            std::string(csvModelHeader) + "\"";
    return std::nullopt;
}

}  // namespace tolvarin_report
