#include "companion/fit/fit.h"

#include <Eigen/Dense>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "companion/outputs/outputs.h"
#include "companion/sections/energy/energy.h"

namespace tolvarin_report {

namespace {

// One window the fit can use.
struct FIT_WINDOW {
    std::size_t run = 0;     // from 1, in the log's order
    double measured = 0;     // mean mW or mA over the window
    Eigen::VectorXd shares;  // busy CPUs per (cluster, step), clusters in order
};

// The clusters as the first informative window has them: first CPU and
// steps.
struct LAYOUT {
    std::vector<std::int64_t> firstCpu;
    std::vector<std::vector<std::int64_t>> stepsKhz;
    std::size_t unknowns() const {
        std::size_t n = 0;
        for (const auto& steps : stepsKhz) {
            n += steps.size();
        }
        return n;
    }
};

LAYOUT layout_of(const REPORT& report) {
    LAYOUT layout;
    for (const CLUSTER& cluster : report.clusters) {
        layout.firstCpu.push_back(cluster.cpus.empty() ? -1 : cluster.cpus.front().cpu);
        std::vector<std::int64_t> steps;
        for (const STEP& step : cluster.steps) {
            steps.push_back(step.khz);
        }
        layout.stepsKhz.push_back(std::move(steps));
    }
    return layout;
}

bool same_layout(const LAYOUT& a, const LAYOUT& b) { return a.firstCpu == b.firstCpu && a.stepsKhz == b.stepsKhz; }

std::string figure_text(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The sensor's line in the window's section, or null.
const ENERGY_SENSOR_LINE* sensor_in(const ENERGY_SECTION& section, const std::string& wanted) {
    for (const ENERGY_LINE& entry : section.lines) {
        if (entry.type != ENERGY_LINE::TYPE::sensor) {
            continue;
        }
        const ENERGY_SENSOR_LINE& s = entry.sensor;
        const bool figure = s.reading == ENERGY_READING::charge ? s.mah.has_value() : s.joules.has_value();
        const bool kind = s.reading == ENERGY_READING::counter || s.reading == ENERGY_READING::drawn ||
                          s.reading == ENERGY_READING::charge;
        if (!kind || (wanted.empty() && !figure)) {
            continue;
        }
        if (wanted.empty() || energy_source(s) + " " + energy_sensor_text(s) == wanted) {
            return &s;
        }
    }
    return nullptr;
}

// Lawson and Hanson's non-negative least squares: x >= 0 minimising
// |A x - b|. Each subproblem on the passive columns is solved by Eigen's
// column-pivoting Householder QR.
Eigen::VectorXd nonnegative_least_squares(const Eigen::MatrixXd& a, const Eigen::VectorXd& b) {
    const Eigen::Index n = a.cols();
    Eigen::VectorXd x = Eigen::VectorXd::Zero(n);
    std::vector<bool> passive(static_cast<std::size_t>(n), false);
    const double tolerance = 1e-10 * std::max(1.0, a.norm() * b.norm());
    const auto solve_passive = [&](Eigen::VectorXd& s) {
        std::vector<Eigen::Index> columns;
        for (Eigen::Index j = 0; j < n; ++j) {
            if (passive[static_cast<std::size_t>(j)]) {
                columns.push_back(j);
            }
        }
        Eigen::MatrixXd sub(a.rows(), static_cast<Eigen::Index>(columns.size()));
        for (std::size_t k = 0; k < columns.size(); ++k) {
            sub.col(static_cast<Eigen::Index>(k)) = a.col(columns[k]);
        }
        const Eigen::VectorXd z = sub.colPivHouseholderQr().solve(b);
        s = Eigen::VectorXd::Zero(n);
        for (std::size_t k = 0; k < columns.size(); ++k) {
            s(columns[k]) = z(static_cast<Eigen::Index>(k));
        }
    };
    for (int outer = 0; outer < 3 * n + 10; ++outer) {
        const Eigen::VectorXd w = a.transpose() * (b - a * x);
        Eigen::Index best = -1;
        for (Eigen::Index j = 0; j < n; ++j) {
            if (!passive[static_cast<std::size_t>(j)] && w(j) > tolerance && (best < 0 || w(j) > w(best))) {
                best = j;
            }
        }
        if (best < 0) {
            break;
        }
        passive[static_cast<std::size_t>(best)] = true;
        Eigen::VectorXd s;
        for (int inner = 0; inner < 3 * n + 10; ++inner) {
            solve_passive(s);
            double alpha = 1;
            bool feasible = true;
            for (Eigen::Index j = 0; j < n; ++j) {
                if (passive[static_cast<std::size_t>(j)] && s(j) <= 0) {
                    feasible = false;
                    alpha = std::min(alpha, x(j) / (x(j) - s(j)));
                }
            }
            if (feasible) {
                break;
            }
            x += alpha * (s - x);
            for (Eigen::Index j = 0; j < n; ++j) {
                if (passive[static_cast<std::size_t>(j)] && x(j) <= tolerance) {
                    passive[static_cast<std::size_t>(j)] = false;
                    x(j) = 0;
                }
            }
        }
        x = s.cwiseMax(0.0);
    }
    return x;
}

std::string xml_profile(const LAYOUT& layout, const std::vector<double>& coefficient, const std::string& comment) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- " + comment + " -->\n<device name=\"Android\">\n";
    std::size_t k = 0;
    for (std::size_t c = 0; c < layout.firstCpu.size(); ++c) {
        out += "  <array name=\"cpu.scaling_step_power.policy" + std::to_string(layout.firstCpu[c]) + "\">\n";
        for (std::size_t m = 0; m < layout.stepsKhz[c].size(); ++m, ++k) {
            out += "    <value>" + figure_text("%.3f", coefficient[k]) + "</value>  <!-- " +
                   std::to_string(layout.stepsKhz[c][m]) + " kHz -->\n";
        }
        out += "  </array>\n";
    }
    return out + "</device>\n";
}

std::string csv_table(const LAYOUT& layout, const std::vector<double>& coefficient, const std::string& unit) {
    std::string out = "first_cpu,khz,power\nunit," + unit + "\n";
    std::size_t k = 0;
    for (std::size_t c = 0; c < layout.firstCpu.size(); ++c) {
        for (std::size_t m = 0; m < layout.stepsKhz[c].size(); ++m, ++k) {
            out += std::to_string(layout.firstCpu[c]) + "," + std::to_string(layout.stepsKhz[c][m]) + "," +
                   figure_text("%.3f", coefficient[k]) + "\n";
        }
    }
    return out;
}

}  // namespace

bool fit_power_model(const std::vector<SAVED_RUN>& runs, const FIT_OPTIONS& options, FIT_RESULT& result,
                     std::string& error) {
    double volts = 0;
    if (options.voltage) {
        const std::string& v = *options.voltage;
        const auto [end, failed] = std::from_chars(v.data(), v.data() + v.size(), volts);
        if (failed != std::errc{} || end != v.data() + v.size() || !(volts > 0)) {
            error = "--voltage " + v + ": not a positive number of volts";
            return false;
        }
    }
    std::string sensor = options.sensor;
    std::optional<bool> charge;  // the sensor's figure is a charge (mAh), not an energy (J)
    std::optional<LAYOUT> layout;
    std::vector<FIT_WINDOW> windows;
    std::size_t withSection = 0;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const SAVED_RUN& run = runs[r];
        const ENERGY_SECTION* section = run.report ? energy_of(*run.report) : nullptr;
        if (section == nullptr || section->none) {
            continue;
        }
        ++withSection;
        const ENERGY_SENSOR_LINE* s = sensor_in(*section, sensor);
        const std::optional<std::string> length = run.window_length();
        double seconds = 0;
        if (length) {
            std::from_chars(length->data(), length->data() + length->size(), seconds);
        }
        if (s == nullptr || !(seconds > 0)) {
            continue;
        }
        if (sensor.empty()) {
            sensor = energy_source(*s) + " " + energy_sensor_text(*s);
        }
        const bool isCharge = s->reading == ENERGY_READING::charge;
        charge = charge.value_or(isCharge);
        const std::optional<FIGURE>& figure = isCharge ? s->mah : s->joules;
        if (!figure || !figure->finite()) {
            continue;  // the window's figure was not formed: a warning said why
        }
        const LAYOUT here = layout_of(*run.report);
        if (!layout) {
            layout = here;
        } else if (!same_layout(*layout, here)) {
            error = "run " + std::to_string(r + 1) +
                    ": its clusters or frequency steps differ from the first window's; fit the windows of one "
                    "machine and kernel";
            return false;
        }
        FIT_WINDOW w;
        w.run = r + 1;
        // mAh over the window is mean mA times hours; J is mean W times s.
        w.measured = isCharge ? figure->value * 3600 / seconds : figure->value * 1000 / seconds;
        w.shares = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(layout->unknowns()));
        bool finite = true;
        Eigen::Index k = 0;
        for (const CLUSTER& cluster : run.report->clusters) {
            for (std::size_t m = 0; m < cluster.steps.size(); ++m, ++k) {
                for (const CPU_ROW& row : cluster.cpus) {
                    if (row.online && m < row.busyAtStep.size()) {
                        w.shares(k) += row.busyAtStep[m].value / 100;
                        finite = finite && std::isfinite(row.busyAtStep[m].value);
                    }
                }
            }
        }
        if (finite) {
            windows.push_back(std::move(w));
        }
    }
    if (withSection == 0) {
        error = "no run of the log has an energy section: measure the windows with tolvarin --energy";
        return false;
    }
    if (!layout || windows.empty()) {
        error = options.sensor.empty()
                    ? "no window has a sensor with an energy or a charge over the window"
                    : "no window has the sensor \"" + options.sensor + "\" with an energy or a charge over the window";
        return false;
    }
    const bool current = *charge || (!options.csv && volts > 0);
    if (!*charge && !options.csv && !(volts > 0)) {
        error = "the sensor \"" + sensor +
                "\" measures energy, and a power profile holds currents (mA): give --voltage V to turn its power "
                "into current, fit a charge counter, or write the CSV model (--fit=csv)";
        return false;
    }
    if (!*charge && current) {
        for (FIT_WINDOW& w : windows) {
            w.measured /= volts;  // mW / V = mA
        }
    }
    const std::string unit = current ? "mA" : "mW";

    // The columns: the base term, then each step some window visited.
    const std::size_t steps = layout->unknowns();
    std::vector<std::size_t> visited;
    for (std::size_t k = 0; k < steps; ++k) {
        const bool any = std::any_of(windows.begin(), windows.end(),
                                     [&](const FIT_WINDOW& w) { return w.shares(static_cast<Eigen::Index>(k)) > 0; });
        if (any) {
            visited.push_back(k);
        }
    }
    const std::size_t unknowns = 1 + visited.size();
    if (windows.size() < unknowns) {
        error = "the log has " + std::to_string(windows.size()) + " informative window" +
                (windows.size() == 1 ? "" : "s") + " for " + std::to_string(unknowns) + " unknowns (a base term and " +
                std::to_string(visited.size()) + " visited steps): it needs at least as many windows as unknowns";
        return false;
    }
    const auto rows = static_cast<Eigen::Index>(windows.size());
    const auto cols = static_cast<Eigen::Index>(unknowns);
    Eigen::MatrixXd a(rows, cols);
    Eigen::VectorXd b(rows);
    for (Eigen::Index i = 0; i < rows; ++i) {
        const FIT_WINDOW& w = windows[static_cast<std::size_t>(i)];
        a(i, 0) = 1;
        for (std::size_t j = 0; j < visited.size(); ++j) {
            a(i, static_cast<Eigen::Index>(j + 1)) = w.shares(static_cast<Eigen::Index>(visited[j]));
        }
        b(i) = w.measured;
    }
    // Columns scaled to unit length, so the condition says how well the
    // windows tell the unknowns apart, not how large the shares are.
    Eigen::VectorXd scale = a.colwise().norm().transpose();
    const Eigen::MatrixXd scaled = a * scale.cwiseInverse().asDiagonal();
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(scaled);
    const Eigen::VectorXd& singular = svd.singularValues();
    const double condition = singular(singular.size() - 1) > 0 ? singular(0) / singular(singular.size() - 1)
                                                               : std::numeric_limits<double>::infinity();
    Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(scaled);
    qr.setThreshold(1e-9);
    if (qr.rank() < cols) {
        error = "the windows do not tell the unknowns apart (rank " + std::to_string(qr.rank()) + " of " +
                std::to_string(cols) +
                "): their busy shares move together; measure windows with the steps loaded in other mixes";
        return false;
    }
    const Eigen::VectorXd x = nonnegative_least_squares(scaled, b).cwiseQuotient(scale);

    std::vector<double> coefficient(steps, 0);
    for (std::size_t j = 0; j < visited.size(); ++j) {
        coefficient[visited[j]] = x(static_cast<Eigen::Index>(j + 1));
    }
    const Eigen::VectorXd fitted = a * x;
    std::string& report = result.report;
    report = "fit: " + std::to_string(windows.size()) + " windows of " + std::to_string(runs.size()) +
             " runs, sensor " + sensor + ", unit " + unit +
             (volts > 0 && !*charge ? " at " + *options.voltage + " V" : "") + "\nfit: base " +
             figure_text("%.3f", x(0)) + " " + unit + "\n";
    std::size_t k = 0;
    for (std::size_t c = 0; c < layout->firstCpu.size(); ++c) {
        for (std::size_t m = 0; m < layout->stepsKhz[c].size(); ++m, ++k) {
            const bool used = std::find(visited.begin(), visited.end(), k) != visited.end();
            report += "fit: policy" + std::to_string(layout->firstCpu[c]) + " " +
                      std::to_string(layout->stepsKhz[c][m]) + " kHz " +
                      (used ? figure_text("%.3f", coefficient[k]) + " " + unit +
                                  (coefficient[k] == 0 ? " (held at the bound 0)" : "")
                            : std::string("unfitted: no window was busy at this step; written as 0")) +
                      "\n";
        }
    }
    report += "fit: condition " + (std::isfinite(condition) ? figure_text("%.1f", condition) : std::string("inf")) +
              " (columns scaled to unit length)\n";
    double squares = 0;
    for (Eigen::Index i = 0; i < rows; ++i) {
        const double residual = b(i) - fitted(i);
        squares += residual * residual;
        report += "fit: run " + std::to_string(windows[static_cast<std::size_t>(i)].run) + " measured " +
                  figure_text("%.3f", b(i)) + " fitted " + figure_text("%.3f", fitted(i)) + " residual " +
                  figure_text("%.3f", residual) + " " + unit + "\n";
    }
    report +=
        "fit: residual rms " + figure_text("%.3f", std::sqrt(squares / static_cast<double>(rows))) + " " + unit + "\n";
    const std::string comment = "fitted by tolvarin-report from " + std::to_string(windows.size()) +
                                " windows, sensor " + sensor + "; base term " + figure_text("%.3f", x(0)) + " " + unit +
                                ", which the profile has no place for";
    result.model = options.csv ? csv_table(*layout, coefficient, unit) : xml_profile(*layout, coefficient, comment);
    return true;
}

}  // namespace tolvarin_report
