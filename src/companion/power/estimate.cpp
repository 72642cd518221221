#include "companion/power/model_text.h"
#include "companion/power/power.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "companion/outputs/outputs.h"
#include "companion/sections/devfreq/devfreq.h"

namespace tolvarin_report {

namespace {

// The domain that holds `cpu`, or none (see CPU_SPAN). The domains are
// sorted by first CPU, and a table's domains are all of one span.
const POWER_DOMAIN* domain_of(const POWER_TABLE& table, std::int64_t cpu) {
    const POWER_DOMAIN* before = nullptr;
    for (const POWER_DOMAIN& domain : table.domains) {
        switch (domain.span) {
        case CPU_SPAN::every:
        case CPU_SPAN::eachAlone:
            return &domain;
        case CPU_SPAN::listed:
            if (std::binary_search(domain.cpus.begin(), domain.cpus.end(), cpu)) {
                return &domain;
            }
            break;
        case CPU_SPAN::fromFirst:
            if (domain.cpus.front() <= cpu) {
                before = &domain;
            }
            break;
        }
    }
    return before;
}

// "cluster1 (cpu4-cpu6)"; a domain named by its first CPU only is its name.
std::string domain_label(const POWER_DOMAIN& domain) {
    if (domain.span != CPU_SPAN::listed) {
        return domain.name + (domain.span == CPU_SPAN::fromFirst ? "" : " (every CPU)");
    }
    std::string cpus;
    for (std::size_t i = 0; i < domain.cpus.size();) {
        std::size_t j = i;
        while (j + 1 < domain.cpus.size() && domain.cpus[j + 1] == domain.cpus[j] + 1) {
            ++j;
        }
        cpus += (cpus.empty() ? "" : ",") + cpu_span(domain.cpus[i], domain.cpus[j], "-");
        i = j + 1;
    }
    return domain.name + " (" + cpus + ")";
}

std::string cluster_name(const CLUSTER& cluster, std::size_t index) {
    return "cluster " + std::to_string(index) + " (" + cpu_span(cluster, "-") + ")";
}

// Other kinds of table get an empty note, so callers can append the result without a test.
std::string keys_note(const POWER_TABLE& table) {
    return table.kind == "power profile" ? model_text::cpu_keys_note(table.cpuKeys) : std::string();
}

// A figure as the tool prints it, its value read back from the text the way
// the parser reads a printed one.
FIGURE printed(double value) {
    FIGURE figure;
    appendf(figure.text, "%0.2f", value);
    figure.value = value;
    // A value that is not finite stays as it is. A finite one is replaced by its rounded text, so
    // 12.346 becomes "12.35" and 12.35, and later sums agree with what a reader of the output
    // sees.
    if (std::isfinite(value)) {
        std::from_chars(figure.text.data(), figure.text.data() + figure.text.size(), figure.value);
    }
    return figure;
}

// Tells how a step got its power; the name goes into the estimate beside the figure. Steps priced
// by position skip this and are marked "position" instead.
enum class PRICED { exact, tolerance, interpolated, clamped };

const char* priced_name(PRICED how) {
    switch (how) {
    case PRICED::tolerance:
        return "tolerance";
    case PRICED::interpolated:
        return "interpolated";
    case PRICED::clamped:
        return "clamped";
    case PRICED::exact:
        break;
    }
    return "exact";
}

// P at `khz` in the domain's points (ascending kHz): the point itself; or,
// as `pricing` allows, the nearest point within the tolerance, the straight
// line between the neighbouring points, or the nearer end outside them.
bool power_at(const POWER_DOMAIN& domain, std::int64_t khz, const PRICING& pricing, double& power, PRICED& how,
              std::string& reason) {
    const std::vector<POWER_POINT>& points = domain.points;
    const auto above = std::lower_bound(points.begin(), points.end(), khz,
                                        [](const POWER_POINT& p, std::int64_t k) { return p.khz < k; });
    how = PRICED::exact;
    if (above != points.end() && above->khz == khz) {
        power = above->power;
        return true;
    }
    if (pricing.toleranceKhz) {
        // The nearer neighbour; of two as near, the lower.
        const POWER_POINT* nearest = nullptr;
        if (above != points.begin()) {
            nearest = &*(above - 1);
        }
        if (above != points.end() && (nearest == nullptr || above->khz - khz < khz - nearest->khz)) {
            nearest = &*above;
        }
        if (nearest != nullptr && std::abs(nearest->khz - khz) <= *pricing.toleranceKhz) {
            power = nearest->power;
            how = PRICED::tolerance;
            return true;
        }
    }
    const std::string range = " (its points run from " + std::to_string(points.front().khz) + " to " +
                              std::to_string(points.back().khz) + " kHz)";
    if (above == points.begin() || above == points.end()) {
        if (pricing.clamp) {
            power = above == points.begin() ? points.front().power : points.back().power;
            how = PRICED::clamped;
            return true;
        }
        reason = std::string(above == points.begin() ? "below" : "above") + " every point of domain " + domain.name +
                 range + ", and a power outside the model's range is never extrapolated; --clamp prices it at the " +
                 (above == points.begin() ? "lowest" : "highest") + " point's power";
        return false;
    }
    const POWER_POINT& below = *(above - 1);
    if (!pricing.interpolate) {
        reason = "not a point of domain " + domain.name + " (its neighbours are " + std::to_string(below.khz) +
                 " and " + std::to_string(above->khz) + " kHz); --interpolate joins them linearly";
        return false;
    }
    // The weight of the upper point grows from 0 at `below` to 1 at `above`.
    const double t = static_cast<double>(khz - below.khz) / static_cast<double>(above->khz - below.khz);
    power = below.power + (above->power - below.power) * t;
    how = PRICED::interpolated;
    return true;
}

// The domain of the cluster's first CPU, if every CPU of the cluster lies
// in it and it holds no CPU of another cluster.
const POWER_DOMAIN* fitting_domain(const REPORT& report, std::size_t c, const POWER_TABLE& table,
                                   const std::string& where, std::string& error) {
    const CLUSTER& cluster = report.clusters[c];
    const std::int64_t first = cluster.cpus.front().cpu;
    const POWER_DOMAIN* domain = domain_of(table, first);
    if (domain == nullptr || (domain->span == CPU_SPAN::fromFirst && domain->cpus.front() != first)) {
        if (table.form == "per-policy") {
            error = where + ": the power profile " + table.source + " has no cpu.scaling_step_power.policy" +
                    std::to_string(first) + " for cpufreq policy" + std::to_string(first) + keys_note(table);
        } else {
            error = where + ": no domain of the " + table.kind + " " + table.source + " holds cpu" +
                    std::to_string(first) + keys_note(table);
        }
        return nullptr;
    }
    const std::string misfit = "; the model does not fit this device's clusters";
    for (const CPU_ROW& row : cluster.cpus) {
        const POWER_DOMAIN* other = domain_of(table, row.cpu);
        if (other != domain) {
            error = where + ": its CPUs lie in more than one domain of the " + table.kind + " " + table.source +
                    ": cpu" + std::to_string(first) + " in " + domain_label(*domain) + ", cpu" +
                    std::to_string(row.cpu) + " in " + (other == nullptr ? "none" : domain_label(*other));
            error += misfit;
            return nullptr;
        }
    }
    // A domain named by its first CPU ends where the next cluster starts;
    // a cluster without its own domain is refused as missing above. The
    // oldest profiles' single list prices each CPU alone, whatever cluster
    // it is in: clusters may share it.
    const bool shared = domain->span == CPU_SPAN::fromFirst || domain->span == CPU_SPAN::eachAlone;
    for (std::size_t o = 0; o < report.clusters.size() && !shared; ++o) {
        if (o == c) {
            continue;
        }
        for (const CPU_ROW& row : report.clusters[o].cpus) {
            if (domain_of(table, row.cpu) == domain) {
                const std::size_t low = std::min(c, o);
                const std::size_t high = std::max(c, o);
                error = where + ": domain " + domain_label(*domain) + " of the " + table.kind + " " + table.source +
                        " holds CPUs of two clusters, " + cluster_name(report.clusters[low], low) + " and " +
                        cluster_name(report.clusters[high], high);
                error += misfit;
                return nullptr;
            }
        }
    }
    return domain;
}

// Each measured device of the run's --devfreq section, priced like a
// cluster: the power of the model's domain of the device's name at each of
// its frequencies (the model keeps kHz for every device: Hz / 1000), times
// the share of the window the device spent there,
//
//     sum over its frequencies f of  share(f) / 100 * P(f),
//
// added to `total`. A device whose name no domain has, whose domain does
// not read or is on another scale than the CPUs', or one of whose
// frequencies the domain cannot price (the same rules as a cluster's
// steps) stays unpriced and says why; so does a device without figures.
void estimate_devices(const REPORT& report, const POWER_TABLE& table, const PRICING& pricing, double volts,
                      POWER_ESTIMATE& estimate, double& total) {
    const DEVFREQ_SECTION* section = devfreq_of(report);
    if (section == nullptr) {
        return;
    }
    for (const DEVFREQ_DEVICE_BLOCK& device : section->devices) {
        DEVICE_ESTIMATE priced{device.name, std::nullopt, {}};
        const auto domain = std::find_if(table.devices.begin(), table.devices.end(),
                                         [&](const DEVICE_DOMAIN& d) { return d.domain.name == device.name; });
        if (device.state != DEVFREQ_STATE::measured) {
            priced.unpriced = "no figures";
        } else if (domain == table.devices.end()) {
            priced.unpriced = "no domain of that name in the " + table.kind;
        } else if (!domain->problem.empty()) {
            priced.unpriced = "its domain does not read: " + domain->problem;
        } else if (domain->unit != table.unit) {
            priced.unpriced = "its domain is in " + domain->unit + ", the CPUs' in " + table.unit;
        } else {
            double power = 0;
            for (const DEVFREQ_STEP& step : device.steps) {
                double at = 0;
                PRICED how = PRICED::exact;
                std::string reason;
                if (!power_at(domain->domain, step.hz / 1000, pricing, at, how, reason)) {
                    priced.unpriced = "no power for " + std::to_string(step.hz / 1000) + " kHz: it is " + reason;
                    break;
                }
                if (!step.share || !step.share->finite()) {
                    priced.unpriced = "a share of the window that is not a number";
                    break;
                }
                power += step.share->value / 100 * at;
            }
            if (priced.unpriced.empty()) {
                power *= volts;
                total += power;
                priced.power = printed(power).text;
            }
        }
        estimate.devices.push_back(std::move(priced));
    }
}

bool estimate_report(REPORT& report, const POWER_TABLE& table, const PRICING& pricing, const std::string& inputName,
                     std::string& error) {
    POWER_ESTIMATE estimate;
    estimate.source = table.source;
    estimate.kind = table.kind;
    estimate.unit = table.unit;
    estimate.interpolate = pricing.interpolate;
    estimate.clamp = pricing.clamp;
    estimate.toleranceKhz = pricing.toleranceKhz;
    estimate.modelUnit = table.unit;
    // A current times the voltage is power: mA times V is mW.
    double volts = 1;
    if (pricing.voltage) {
        const std::string& text = *pricing.voltage;
        std::from_chars(text.data(), text.data() + text.size(), volts);
        estimate.voltage = text;
        estimate.unit = power_unit_at_voltage(table.unit);
    }
    double total = 0;
    std::vector<FIGURE> powers;
    for (std::size_t c = 0; c < report.clusters.size(); ++c) {
        const CLUSTER& cluster = report.clusters[c];
        const std::string where = inputName + ":" + std::to_string(cluster.line) + ": " + cluster_name(cluster, c);
        const POWER_DOMAIN* domain = fitting_domain(report, c, table, where, error);
        if (domain == nullptr) {
            return false;
        }
        CLUSTER_ESTIMATE clusterEstimate;
        clusterEstimate.domain = domain->name;
        std::vector<double> stepPower(cluster.steps.size());
        if (domain->byPosition) {
            // One value per step, in the order the kernel lists the
            // policy's speeds, which is the order of the report's columns.
            if (domain->points.size() != cluster.steps.size()) {
                error = where + ": cpu.scaling_step_power." + domain->name + " of the " + table.kind + " " +
                        table.source + " holds " + model_text::counted(domain->points.size(), "value", "values") +
                        ", but the cluster has " + model_text::counted(cluster.steps.size(), "step", "steps") +
                        ": a per-policy profile gives one power per step of " + domain->name +
                        ", in the kernel's order";
                return false;
            }
            for (std::size_t m = 0; m < cluster.steps.size(); ++m) {
                stepPower[m] = domain->points[m].power;
                clusterEstimate.steps.push_back({stepPower[m], "position"});
            }
        }
        for (std::size_t m = 0; m < cluster.steps.size() && !domain->byPosition; ++m) {
            PRICED how = PRICED::exact;
            std::string reason;
            if (!power_at(*domain, cluster.steps[m].khz, pricing, stepPower[m], how, reason)) {
                error = where + ": the " + table.kind + " " + table.source + " has no power for " +
                        std::to_string(cluster.steps[m].khz) + " kHz: it is ";
                error += reason;
                return false;
            }
            clusterEstimate.interpolatedSteps += how == PRICED::interpolated ? 1 : 0;
            clusterEstimate.toleranceSteps += how == PRICED::tolerance ? 1 : 0;
            clusterEstimate.clampedSteps += how == PRICED::clamped ? 1 : 0;
            clusterEstimate.steps.push_back({stepPower[m], priced_name(how)});
        }
        double power = 0;
        std::vector<double> mostBusy(cluster.steps.size(), 0);
        for (const CPU_ROW& row : cluster.cpus) {
            if (!row.online) {
                continue;
            }
            for (std::size_t m = 0; m < cluster.steps.size(); ++m) {
                const double share = row.busyAtStep[m].value / 100;
                power += share * stepPower[m];
                // A share that is not a number makes the lower bound one too.
                mostBusy[m] = std::isnan(share) || std::isnan(mostBusy[m]) ? share : std::max(mostBusy[m], share);
            }
        }
        if (domain->ownPower) {
            for (const double share : mostBusy) {
                power += share * *domain->ownPower;
            }
            clusterEstimate.ownPowerAdded = true;
        }
        power *= volts;
        total += power;
        powers.push_back(printed(power));
        estimate.clusters.push_back(std::move(clusterEstimate));
    }
    estimate_devices(report, table, pricing, volts, estimate, total);
    for (std::size_t c = 0; c < report.clusters.size(); ++c) {
        report.clusters[c].power = std::move(powers[c]);
    }
    report.powerTotal = printed(total);
    report.powerEstimate = std::move(estimate);
    return true;
}

}  // namespace

// cppcheck does not see that the report is written through the optional.
// cppcheck-suppress constParameter
bool apply_power_model(SAVED_RUN& run, const POWER_TABLE& table, const PRICING& pricing, const std::string& inputName,
                       std::string& error) {
    // A run without a report has nothing to price and counts as success, so it does not stop a
    // series of runs.
    if (!run.report) {
        return true;
    }
    if (!estimate_report(*run.report, table, pricing, inputName, error)) {
        return false;
    }
    // estimate_report has just replaced the whole estimate, so the window has to be set after it;
    // set earlier, it would be lost.
    run.report->powerEstimate->windowSeconds = run.window_length();
    return true;
}

bool apply_power_model(std::vector<SAVED_RUN>& runs, const POWER_TABLE& table, const PRICING& pricing,
                       const std::string& inputName, std::string& error) {
    // Stops at the first run that fails. Runs before it keep their new figures, so after a false
    // return the series may be partly priced.
    for (SAVED_RUN& run : runs) {
        if (!apply_power_model(run, table, pricing, inputName, error)) {
            return false;
        }
    }
    return true;
}

bool apply_power_model(SAVED_RUN& run, const POWER_TABLE& table, bool interpolate, const std::string& inputName,
                       std::string& error) {
    // This short form allows exact points and, if asked for, interpolation; it sets no clamping,
    // tolerance or voltage.
    return apply_power_model(run, table, PRICING{interpolate, false, std::nullopt, std::nullopt}, inputName, error);
}

bool apply_power_model(std::vector<SAVED_RUN>& runs, const POWER_TABLE& table, bool interpolate,
                       const std::string& inputName, std::string& error) {
    return apply_power_model(runs, table, PRICING{interpolate, false, std::nullopt, std::nullopt}, inputName, error);
}

std::string devices_note(const POWER_ESTIMATE& estimate) {
    if (!estimate.devicesNote.empty() || estimate.devices.empty()) {
        return estimate.devicesNote;
    }
    std::string in;
    std::string out;
    for (const DEVICE_ESTIMATE& device : estimate.devices) {
        const std::string name = model_text::printable(device.name);
        if (device.power) {
            in += (in.empty() ? "" : ", ") + name + " " + *device.power;
        } else {
            out += (out.empty() ? "" : ", ") + name + " (" + model_text::printable(device.unpriced) + ")";
        }
    }
    std::string note;
    if (!in.empty()) {
        note += std::string(devicesPricedPart) + in;
    }
    if (!out.empty()) {
        note += std::string(devicesUnpricedPart) + out;
    }
    return note;
}

std::string power_model_label(const POWER_ESTIMATE& estimate) {
    // The path is the user's: a line end in it must not break the line.
    std::string label = quantity(estimate) + " re-estimated from the " + estimate.kind + " " +
                        model_text::printable(estimate.source) + "; unit: " + estimate.unit;
    if (estimate.voltage) {
        label += "; at " + *estimate.voltage + " V";
    }
    const auto per_cluster = [&](const std::string& what, auto value) {
        label += "; " + what + " per cluster:";
        for (const CLUSTER_ESTIMATE& cluster : estimate.clusters) {
            label += " " + value(cluster);
        }
    };
    if (estimate.interpolate) {
        per_cluster("steps interpolated",
                    [](const CLUSTER_ESTIMATE& c) { return std::to_string(c.interpolatedSteps); });
    }
    if (estimate.toleranceKhz) {
        per_cluster("steps matched within " + std::to_string(*estimate.toleranceKhz) + " kHz",
                    [](const CLUSTER_ESTIMATE& c) { return std::to_string(c.toleranceSteps); });
    }
    if (estimate.clamp) {
        per_cluster("steps clamped", [](const CLUSTER_ESTIMATE& c) { return std::to_string(c.clampedSteps); });
    }
    if (estimate.kind == "power profile") {
        per_cluster("policy or cluster power added",
                    [](const CLUSTER_ESTIMATE& c) { return std::string(c.ownPowerAdded ? "yes" : "no"); });
    }
    label += devices_note(estimate);
    return label;
}

std::string power_model_comment(const POWER_ESTIMATE& estimate) { return "# " + power_model_label(estimate) + "\n"; }

// A unit that is not listed here is treated as a power, an abstract scale included.
bool is_current_unit(std::string_view unit) { return unit == "mA" || unit == "A" || unit == "uA" || unit == "\u00b5A"; }

// Looks at the unit after any voltage was applied, so a table in mA priced at a voltage is
// labelled as power.
std::string quantity(const POWER_ESTIMATE& estimate) { return is_current_unit(estimate.unit) ? "current" : "power"; }

// Swaps the last byte for W, so the unit must end in A: "mA" becomes "mW". The two bytes of a
// micro sign come before it and are kept whole.
std::string power_unit_at_voltage(std::string_view currentUnit) {
    return std::string(currentUnit.substr(0, currentUnit.size() - 1)) + "W";
}

// Must agree with the divisor in window_energy: "mA" gives "mAh", "mW" gives "mJ", and a unit that
// is not known gets " s" appended, since its figure is just multiplied by seconds.
std::string energy_unit(std::string_view unit) {
    if (is_current_unit(unit)) {
        return std::string(unit) + "h";
    }
    if (unit == "mW" || unit == "W" || unit == "uW" || unit == "\u00b5W") {
        return std::string(unit.substr(0, unit.size() - 1)) + "J";
    }
    return std::string(unit) + " s";
}

std::optional<FIGURE> window_energy(const POWER_ESTIMATE& estimate, const FIGURE& figure) {
    double seconds = 0;
    // Without a window, or with a figure that is not finite, there is no energy to state, and
    // energy_comment then leaves its line out.
    if (!estimate.windowSeconds || !figure.finite()) {
        return std::nullopt;
    }
    const std::string& text = *estimate.windowSeconds;
    std::from_chars(text.data(), text.data() + text.size(), seconds);
    const bool current = is_current_unit(estimate.unit);
    // An hour is 3600 s: a current's charge is in ampere-hours.
    const double energy = figure.value * seconds / (current ? 3600 : 1);
    FIGURE out;
    // Charges are smaller by the factor 3600, so they get four decimals where energies get two.
    // The value is then read back from the text so that both agree.
    appendf(out.text, current ? "%0.4f" : "%0.2f", energy);
    std::from_chars(out.text.data(), out.text.data() + out.text.size(), out.value);
    return out;
}

std::string energy_comment(const REPORT& report) {
    if (!report.powerEstimate) {
        return {};
    }
    const POWER_ESTIMATE& estimate = *report.powerEstimate;
    // A result here also means that windowSeconds is set, which the return below relies on when it
    // reads it.
    const std::optional<FIGURE> energy = window_energy(estimate, report.powerTotal);
    if (!energy) {
        return {};
    }
    return std::string(energyCommentPrefix) + *estimate.windowSeconds + " s window: " + energy->text + " " +
           energy_unit(estimate.unit) + "\n";
}

bool POWER::apply(SAVED_RUN& run, const std::string& inputName, std::string& error) const {
    // No table means no model was chosen: the run keeps its figures and the call succeeds.
    return table == nullptr || apply_power_model(run, *table, pricing, inputName, error);
}

}  // namespace tolvarin_report
