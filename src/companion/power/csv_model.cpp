// A hand-made power table in CSV:
//
//   first_cpu,khz,power
//   unit,mW
//   0,300000,21.5
//   0,576000,30.25
//   4,652800,80
//
// One row per domain and frequency; a domain is named by its first CPU and
// applies to the cluster that starts there. Blank lines are ignored and a
// CR before a line end is dropped, so a table saved by a spreadsheet reads.
#include <map>

#include "companion/power/model_text.h"
#include "companion/power/power.h"

namespace tolvarin_report {

namespace {

// Yields at least one field: an empty line gives one empty field, and "0,300000," gives three with
// the last empty, so a missing value still counts as a field. Quotes have no special meaning. The
// fields are views into the line, so the text they came from must outlive them.
std::vector<std::string_view> split_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    while (true) {
        const std::size_t comma = line.find(',');
        fields.push_back(model_text::trim(line.substr(0, comma)));
        if (comma == std::string_view::npos) {
            return fields;
        }
        line.remove_prefix(comma + 1);
    }
}

}  // namespace

std::optional<POWER_TABLE> parse_csv_model(const std::string& path, std::string_view text, std::string& error) {
    POWER_TABLE table;
    table.source = path;
    table.kind = "csv table";
    std::map<std::int64_t, std::size_t> domainAt;  // first CPU -> index in table.domains
    std::size_t lineNumber = 0;
    bool unitSeen = false;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Without the test for npos, end + 1 would wrap to 0 on a last line with no line end;
        // nothing would be removed and the loop would not finish.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // Line numbers start at 1 and count blank lines too, so the place matches what an editor
        // shows. It is also stored with the domain and the point, not just used in errors.
        const std::string where = path + ":" + std::to_string(lineNumber);
        // The header has to be on the very first line. This test comes before the one for blank
        // lines, so a blank line above the header is refused as a wrong header.
        if (lineNumber == 1) {
            if (model_text::trim(line) != csvModelHeader) {
                error = where + ": expected the header line \"" + std::string(csvModelHeader) + "\", found " +
                        model_text::shown(line);
                return std::nullopt;
            }
            continue;
        }
        if (model_text::trim(line).empty()) {
            continue;
        }
        const std::vector<std::string_view> fields = split_fields(line);
        // The first line after the header that is not blank must give the unit; data rows are read
        // only after it.
        if (!unitSeen) {
            if (fields.size() != 2 || fields[0] != "unit" || fields[1].empty()) {
                error = where + R"(: expected the unit line "unit,UNIT" (such as "unit,mW") after the header, found )" +
                        model_text::shown(line);
                return std::nullopt;
            }
            for (const char c : fields[1]) {
                // The cast matters where char is signed: the bytes of a non-ASCII unit such as
                // "µW" would be negative there, compare below 0x20 and be refused as control
                // characters.
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '"') {
                    error =
                        where + ": the unit " + model_text::shown(fields[1]) + " holds a control character or a quote";
                    return std::nullopt;
                }
            }
            table.unit = std::string(fields[1]);
            unitSeen = true;
            continue;
        }
        if (fields.size() != 3) {
            error = where + ": expected 3 fields first_cpu,khz,power, found " + std::to_string(fields.size()) + " in " +
                    model_text::shown(line);
            return std::nullopt;
        }
        std::string reason;
        const std::optional<std::vector<std::int64_t>> cpu = model_text::parse_cpu_list(fields[0], reason);
        // Digits alone are one CPU; a list or range that parse_cpu_list takes
        // is still no CPU number here.
        if (!cpu || !model_text::all_digits(fields[0])) {
            // The reason is empty when the field parsed as a list but was not digits alone, as
            // "0-3" would be, so the part in brackets is left out then.
            error = where + ": first_cpu " + model_text::shown(fields[0]) + " is not a CPU number" +
                    (reason.empty() ? std::string() : " (it " + reason + ")");
            return std::nullopt;
        }
        const std::optional<std::int64_t> khz = model_text::parse_khz(fields[1]);
        if (!khz) {
            error =
                where + ": khz " + model_text::shown(fields[1]) + " is not a frequency in kHz (a whole number above 0)";
            return std::nullopt;
        }
        const std::optional<double> power = model_text::parse_power(fields[2], reason);
        if (!power) {
            error = where + ": the power " + model_text::shown(fields[2]);
            error += " " + reason;
            return std::nullopt;
        }
        // The index is taken before the push below, so it is the place the new domain will get.
        // For a CPU seen before, emplace changes nothing and returns the old entry, so rows of one
        // domain need not be adjacent: with rows for 0, 4, 0 the third goes to domains[0]. An
        // index stays valid when the vector grows, where a pointer would not.
        const auto [at, added] = domainAt.emplace(cpu->front(), table.domains.size());
        if (added) {
            POWER_DOMAIN domain;
            domain.name = "first_cpu " + std::to_string(cpu->front());
            domain.cpus = *cpu;
            domain.span = CPU_SPAN::fromFirst;  // the table names a domain by its first CPU only
            domain.where = where;
            table.domains.push_back(std::move(domain));
        }
        table.domains[at->second].points.push_back({*khz, *power, where});
    }
    if (!unitSeen) {
        error = path + ":" + std::to_string(lineNumber + 1) +
                ": an empty model: expected the unit line \"unit,UNIT\" and rows first_cpu,khz,power";
        return std::nullopt;
    }
    if (!model_text::finish_table(table, error)) {
        return std::nullopt;
    }
    return table;
}

}  // namespace tolvarin_report
