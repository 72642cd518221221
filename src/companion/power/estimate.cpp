#include "companion/power/power.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "companion/outputs/outputs.h"

namespace tolvarin_report {

namespace {

const POWER_DOMAIN* domain_of(const POWER_TABLE& table, std::int64_t cpu) {
    for (const POWER_DOMAIN& domain : table.domains) {
        if (std::binary_search(domain.cpus.begin(), domain.cpus.end(), cpu)) {
            return &domain;
        }
    }
    return nullptr;
}

std::string cluster_name(const CLUSTER& cluster, std::size_t index) {
    return "cluster " + std::to_string(index) + " (" + cpu_span(cluster, "-") + ")";
}

// A figure as the tool prints it, its value read back from the text the way
// the parser reads a printed one.
FIGURE printed(double value) {
    FIGURE figure;
    appendf(figure.text, "%0.2f", value);
    figure.value = value;
    if (std::isfinite(value)) {
        std::from_chars(figure.text.data(), figure.text.data() + figure.text.size(), figure.value);
    }
    return figure;
}

// P at `khz` in the domain's points (ascending kHz): the point itself, or
// with `interpolate` the straight line between the neighbouring points.
bool power_at(const POWER_DOMAIN& domain, std::int64_t khz, bool interpolate, double& power, bool& interpolated,
              std::string& reason) {
    const std::vector<POWER_POINT>& points = domain.points;
    const auto above = std::lower_bound(points.begin(), points.end(), khz,
                                        [](const POWER_POINT& p, std::int64_t k) { return p.khz < k; });
    interpolated = false;
    if (above != points.end() && above->khz == khz) {
        power = above->power;
        return true;
    }
    const std::string range = " (its points run from " + std::to_string(points.front().khz) + " to " +
                              std::to_string(points.back().khz) + " kHz)";
    if (above == points.begin() || above == points.end()) {
        reason = std::string(above == points.begin() ? "below" : "above") + " every point of domain " + domain.name +
                 range + ", and a power outside the model's range is never extrapolated";
        return false;
    }
    const POWER_POINT& below = *(above - 1);
    if (!interpolate) {
        reason = "not a point of domain " + domain.name + " (its neighbours are " + std::to_string(below.khz) +
                 " and " + std::to_string(above->khz) + " kHz); --interpolate joins them linearly";
        return false;
    }
    const double t = static_cast<double>(khz - below.khz) / static_cast<double>(above->khz - below.khz);
    power = below.power + (above->power - below.power) * t;
    interpolated = true;
    return true;
}

bool estimate_report(REPORT& report, const POWER_TABLE& table, bool interpolate, const std::string& inputName,
                     std::string& error) {
    POWER_ESTIMATE estimate;
    estimate.source = table.source;
    estimate.kind = table.kind;
    estimate.unit = table.unit;
    estimate.interpolate = interpolate;
    double total = 0;
    std::vector<FIGURE> powers;
    for (std::size_t c = 0; c < report.clusters.size(); ++c) {
        const CLUSTER& cluster = report.clusters[c];
        const std::string where = inputName + ":" + std::to_string(cluster.line) + ": " + cluster_name(cluster, c);
        const POWER_DOMAIN* domain = domain_of(table, cluster.cpus.front().cpu);
        if (domain == nullptr) {
            error = where + ": no domain of the " + table.kind + " " + table.source + " holds cpu" +
                    std::to_string(cluster.cpus.front().cpu);
            return false;
        }
        CLUSTER_ESTIMATE clusterEstimate{domain->name, 0};
        std::vector<double> stepPower(cluster.steps.size());
        for (std::size_t m = 0; m < cluster.steps.size(); ++m) {
            bool interpolated = false;
            std::string reason;
            if (!power_at(*domain, cluster.steps[m].khz, interpolate, stepPower[m], interpolated, reason)) {
                error = where + ": the " + table.kind + " " + table.source + " has no power for " +
                        std::to_string(cluster.steps[m].khz) + " kHz: it is ";
                error += reason;
                return false;
            }
            clusterEstimate.interpolatedSteps += interpolated ? 1 : 0;
        }
        double power = 0;
        for (const CPU_ROW& row : cluster.cpus) {
            if (!row.online) {
                continue;
            }
            for (std::size_t m = 0; m < cluster.steps.size(); ++m) {
                power += row.busyAtStep[m].value / 100 * stepPower[m];
            }
        }
        total += power;
        powers.push_back(printed(power));
        estimate.clusters.push_back(std::move(clusterEstimate));
    }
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
bool apply_power_model(SAVED_RUN& run, const POWER_TABLE& table, bool interpolate, const std::string& inputName,
                       std::string& error) {
    return !run.report || estimate_report(*run.report, table, interpolate, inputName, error);
}

bool apply_power_model(std::vector<SAVED_RUN>& runs, const POWER_TABLE& table, bool interpolate,
                       const std::string& inputName, std::string& error) {
    for (SAVED_RUN& run : runs) {
        if (!apply_power_model(run, table, interpolate, inputName, error)) {
            return false;
        }
    }
    return true;
}

std::string power_model_label(const POWER_ESTIMATE& estimate) {
    // The path is the user's: a line end in it must not break the line.
    std::string label = "power re-estimated from the " + estimate.kind + " " + model_text::printable(estimate.source) +
                        "; unit: " + estimate.unit;
    if (estimate.interpolate) {
        label += "; steps interpolated per cluster:";
        for (const CLUSTER_ESTIMATE& cluster : estimate.clusters) {
            label += " " + std::to_string(cluster.interpolatedSteps);
        }
    }
    return label;
}

std::string power_model_comment(const POWER_ESTIMATE& estimate) { return "# " + power_model_label(estimate) + "\n"; }

bool POWER::apply(SAVED_RUN& run, const std::string& inputName, std::string& error) const {
    return table == nullptr || apply_power_model(run, *table, interpolate, inputName, error);
}

}  // namespace tolvarin_report
