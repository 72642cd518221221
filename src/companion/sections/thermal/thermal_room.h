// The thermal section as one of the companion's sections: what the reader,
// the outputs and the chart ask of it (companion/sections/section.h), on
// the plain data of thermal_section.h.
#pragma once

#include "companion/sections/section.h"
#include "companion/sections/thermal/thermal_section.h"

namespace tolvarin_report {

extern const SECTION_KIND thermalKind;

class THERMAL_ROOM : public SECTION {
public:
    THERMAL_SECTION data;

    const SECTION_KIND& kind() const override { return thermalKind; }
    void render(std::string& out) const override;
    void for_each_warning(const std::function<void(const MESSAGE&)>& each) const override;
    std::string json() const override;
    void csv_rows(const REPORT& report, CSV_ROWS& rows) const override;
    void metrics(PROM_METRICS& metrics) const override;
    void diff(const SECTION& after, std::string& body) const override;
    double chart_panel(std::string& out, const std::vector<CLUSTER>& clusters, const chart::CHART& chart,
                       std::size_t columns, double y) const override;
};

}  // namespace tolvarin_report
