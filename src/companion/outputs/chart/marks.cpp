// Markers, legend entries and the heat map's colours.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "companion/outputs/chart/primitives.h"
#include "companion/outputs/outputs.h"

namespace tolvarin_report::chart {

void marker(std::string& out, std::size_t slot, double x, double y, const char* colour, double r) {
    switch ((slot / paletteSize + slot) % shapeCount) {
    case 0:
        appendf(out, "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"%.1f\" fill=\"%s\" stroke=\"#fff\" stroke-width=\"1\"/>\n", x,
                y, r, colour);
        break;
    case 1:
        appendf(out,
                "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"%s\" stroke=\"#fff\" "
                "stroke-width=\"1\"/>\n",
                x - r, y - r, 2 * r, 2 * r, colour);
        break;
    case 2:
        appendf(out, "<path d=\"M%.1f %.1fL%.1f %.1fL%.1f %.1fZ\" fill=\"%s\" stroke=\"#fff\" stroke-width=\"1\"/>\n",
                x, y - r - 1, x + r + 1, y + r, x - r - 1, y + r, colour);
        break;
    default:
        appendf(out,
                "<path d=\"M%.1f %.1fL%.1f %.1fL%.1f %.1fL%.1f %.1fZ\" fill=\"%s\" stroke=\"#fff\" "
                "stroke-width=\"1\"/>\n",
                x, y - r - 1, x + r + 1, y, x, y + r + 1, x - r - 1, y, colour);
    }
}

void draw_legend_entry(std::string& out, const LEGEND_ENTRY& e, double x, double y) {
    if (!e.online) {
        appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"legend muted\">%s</text>\n", x + 22, y + 4,
                xml(e.text).c_str());
        return;
    }
    marker(out, e.slot, x + 7, y, palette[e.slot % paletteSize]);
    appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"legend\">%s</text>\n", x + 22, y + 4, xml(e.text).c_str());
    if (!e.warning.empty()) {
        appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"legend warn\">%s</text>\n", x + 22, y + legendRow + 4,
                e.warning.c_str());
    }
}

constexpr const char* heatStops[] = {"#f7fbff", "#c6dbef", "#6baed6", "#2171b5", "#08306b"};

std::string heat_colour(double share) {
    const double t = std::clamp(share, 0.0, 1.0) * 4;
    const auto low = static_cast<std::size_t>(std::min(3.0, std::floor(t)));
    const double f = t - static_cast<double>(low);
    unsigned a[3];
    unsigned b[3];
    std::sscanf(heatStops[low], "#%2x%2x%2x", &a[0], &a[1], &a[2]);      // NOLINT(cert-err34-c)
    std::sscanf(heatStops[low + 1], "#%2x%2x%2x", &b[0], &b[1], &b[2]);  // NOLINT(cert-err34-c)
    std::string out;
    appendf(out, "#%02x%02x%02x", static_cast<unsigned>(std::lround(a[0] + (b[0] - static_cast<double>(a[0])) * f)),
            static_cast<unsigned>(std::lround(a[1] + (b[1] - static_cast<double>(a[1])) * f)),
            static_cast<unsigned>(std::lround(a[2] + (b[2] - static_cast<double>(a[2])) * f)));
    return out;
}

}  // namespace tolvarin_report::chart
