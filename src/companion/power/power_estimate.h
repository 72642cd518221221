// What a report carries once its power figures were re-estimated from a
// power model instead of the chip's built-in coefficients.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tolvarin_report {

struct CLUSTER_ESTIMATE {
    std::string domain;                 // the model's domain that holds the cluster's first CPU
    std::size_t interpolatedSteps = 0;  // steps whose power lay between two of the model's points
};

struct POWER_ESTIMATE {
    std::string source;  // the model's path as given
    std::string kind;    // "energy model", "power profile" or "csv table"
    std::string unit;    // the model's unit, in which the power figures now are
    bool interpolate = false;
    std::vector<CLUSTER_ESTIMATE> clusters;  // one per cluster of the report
};

}  // namespace tolvarin_report
