// What the outputs lend the sections, and use themselves: JSON and CSV
// cells, the warning object, the CSV row writer, the Prometheus exposition
// and its exact decimal shifts. Below both the outputs and the sections:
// nothing here calls either.
#include "companion/outputs/section_outputs.h"

#include <algorithm>
#include <cmath>

namespace tolvarin_report {

namespace {

// A label value as the format quotes it: valid UTF-8, with backslash,
// double quote and line end escaped.
std::string label_value(const std::string& raw) {
    std::string out;
    for (const char c : valid_utf8(raw)) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string non_finite_name(double value) {
    if (std::isnan(value)) {
        return "nan";  // glibc prints "-nan" for a NaN with its sign bit set; the sign means nothing
    }
    return value > 0 ? "inf" : "-inf";
}

// Bytes that are not UTF-8 (a program name in the usage text can hold any)
// become U+FFFD, so the document is always valid JSON.
std::string json_string(const std::string& raw) {
    const std::string text = valid_utf8(raw);
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[(c >> 4) & 0xf];
                out += hex[c & 0xf];
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

std::string csv_text(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string out = "\"";
    for (const char c : text) {
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return out + "\"";
}

std::string json_figure(const FIGURE& figure) { return figure.finite() ? figure.text : "null"; }

std::string csv_figure(const FIGURE& figure) { return figure.finite() ? figure.text : non_finite_name(figure.value); }

std::string json_optional(const std::optional<FIGURE>& figure) { return figure ? json_figure(*figure) : "null"; }

std::string csv_optional(const std::optional<FIGURE>& figure) { return figure ? csv_figure(*figure) : std::string(); }

std::string warning_object(const char* kind, const std::string& cpu, const std::string& policy,
                           const std::string& state, const std::string& cpus) {
    return R"({"kind": ")" + std::string(kind) + R"(", "cpu": )" + cpu + ", \"policy\": " + policy +
           ", \"state\": " + state + ", \"cpus\": " + cpus + "}";
}

std::string json_warning_object(const WARNING_FIELDS& fields) {
    return warning_object(fields.kind, fields.cpu.value_or("null"), fields.policy.value_or("null"),
                          fields.state.value_or("null"));
}

std::string cluster_cell(const REPORT& report, std::int64_t cpu) {
    for (std::size_t c = 0; c < report.clusters.size(); ++c) {
        for (const CPU_ROW& row : report.clusters[c].cpus) {
            if (row.cpu == cpu) {
                return std::to_string(c);
            }
        }
    }
    return {};
}

void append_csv_row(const CSV_ROW& row, std::string& out) {
    const std::vector<std::string>& cells = row.cells();
    for (std::size_t k = 0; k < cells.size(); ++k) {
        if (k != 0) {
            out += ',';
        }
        out += cells[k];
    }
    out += '\n';
}

void CSV_ROWS::add(const CSV_ROW& row) { append_csv_row(row, out_); }

// A decimal number as "%f" prints it ("-12.50", "1262903.39") times
// 10^shift, exactly, in its shortest form ("-0.125", "1262903390").
std::string shifted(std::string_view text, int shift) {
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) {
        text.remove_prefix(1);
    }
    const std::size_t dot = text.find('.');
    std::string digits(text.substr(0, dot));
    if (dot != std::string_view::npos) {
        digits += text.substr(dot + 1);
    }
    long point = static_cast<long>(dot == std::string_view::npos ? text.size() : dot) + shift;
    if (point < 0) {
        digits.insert(0, static_cast<std::size_t>(-point), '0');
        point = 0;
    }
    if (static_cast<std::size_t>(point) > digits.size()) {
        digits.append(static_cast<std::size_t>(point) - digits.size(), '0');
    }
    std::string whole = digits.substr(0, static_cast<std::size_t>(point));
    std::string fraction = digits.substr(static_cast<std::size_t>(point));
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
    fraction.erase(fraction.find_last_not_of('0') + 1);
    std::string out = (whole.empty() ? "0" : whole) + (fraction.empty() ? "" : "." + fraction);
    return negative && out != "0" ? "-" + out : out;
}

std::string hertz(std::int64_t khz) { return khz == 0 ? "0" : std::to_string(khz) + "000"; }

void EXPOSITION::add(const char* name, const char* help, const LABELS& labels, const std::string& value) {
    const auto found =
        std::find_if(families_.begin(), families_.end(), [&](const FAMILY& family) { return family.name == name; });
    FAMILY& family = found != families_.end()
                         ? *found
                         : families_.emplace_back(FAMILY{
                               name, "# HELP " + std::string(name) + " " + help + "\n# TYPE " + name + " gauge\n", {}});
    std::string set;
    for (const auto& [label, content] : labels) {
        set += (set.empty() ? "" : ",") + std::string(label) + "=\"" + label_value(content) + "\"";
    }
    // A hand-made report can name a step or a cluster twice; a series is
    // given once, with its first value.
    if (family.seen.insert(set).second) {
        family.text += family.name + (set.empty() ? "" : "{" + set + "}") + " " + value + "\n";
    }
}

std::string EXPOSITION::text() const {
    std::string out;
    for (const FAMILY& family : families_) {
        out += family.text;
    }
    return out;
}

void PROM_METRICS::add(const char* name, const char* help, LABELS labels, const std::string& value) {
    exposition_.add(name, help, withChip_(std::move(labels)), value);
}

std::optional<std::int64_t> share_hundredths(const FIGURE& figure) {
    // 100 whole windows: beyond any share, and far from overflowing.
    constexpr std::int64_t heldAt = 1000000;
    const std::string& text = figure.text;
    const std::size_t dot = text.find('.');
    if (!figure.finite() || dot == std::string::npos || dot == 0 || text.size() != dot + 3) {
        return std::nullopt;
    }
    if (text.front() == '-') {
        return 0;
    }
    std::int64_t value = 0;
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (k == dot) {
            continue;
        }
        if (text[k] < '0' || text[k] > '9') {
            return std::nullopt;
        }
        value = std::min<std::int64_t>(value * 10 + (text[k] - '0'), heldAt);
    }
    return value;
}

}  // namespace tolvarin_report
