// The companion's power-model parsers on arbitrary bytes, each input read as
// an Android power profile and as a CSV table. Whatever they are given, they
// either refuse it with a message that names the file, or yield a table an
// estimate can use: domains with points in ascending kHz, no kHz twice (or
// values by position, without kHz), no CPU in two domains, every power a
// finite number not below 0.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "companion/power/power.h"
#include "fuzz_check.h"

namespace {

void check(const std::optional<tolvarin_report::POWER_TABLE>& table, const std::string& error) {
    if (!table) {
        FUZZ_CHECK(error.rfind("model", 0) == 0);
        return;
    }
    FUZZ_CHECK(!table->domains.empty());
    std::set<std::int64_t> cpus;
    for (const tolvarin_report::POWER_DOMAIN& domain : table->domains) {
        FUZZ_CHECK(!domain.points.empty() && !domain.cpus.empty());
        for (const std::int64_t cpu : domain.cpus) {
            FUZZ_CHECK(cpu >= 0 && cpu <= tolvarin_report::maxModelCpu);
            FUZZ_CHECK(cpus.insert(cpu).second);
        }
        if (domain.ownPower) {
            FUZZ_CHECK(std::isfinite(*domain.ownPower) && *domain.ownPower >= 0);
        }
        for (std::size_t i = 0; i < domain.points.size(); ++i) {
            // Values by position (a per-policy profile) carry no kHz.
            FUZZ_CHECK(domain.byPosition ? domain.points[i].khz == 0 : domain.points[i].khz > 0);
            FUZZ_CHECK(std::isfinite(domain.points[i].power) && domain.points[i].power >= 0);
            FUZZ_CHECK(domain.byPosition || i == 0 || domain.points[i - 1].khz < domain.points[i].khz);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    check(tolvarin_report::parse_power_profile("model", text, error), error);
    error.clear();
    check(tolvarin_report::parse_csv_model("model", text, error), error);
    return 0;
}
