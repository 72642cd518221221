// The SVG document around a chart's body.
#include <cmath>
#include <string>

#include "companion/outputs/chart/primitives.h"
#include "companion/outputs/outputs.h"

namespace tolvarin_report::chart {

std::string document(double width, double height, const std::string& title, const std::string& style,
                     std::string body) {
    std::string out;
    appendf(out,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\">\n",
            width, height, width, height);
    out += "<title>" + xml(title) + "</title>\n";
    out +=
        "<style>\n"
        "text { font-family: 'DejaVu Sans', Verdana, Arial, Helvetica, sans-serif; fill: #222; }\n"
        ".title { font-size: 22px; font-weight: bold; }\n"
        ".head { font-size: 15px; font-weight: bold; }\n"
        ".warn { font-size: 13px; fill: #a00000; }\n"
        ".tick { font-size: 11px; fill: #444; }\n"
        ".value { font-size: 10px; fill: #555; }\n"
        ".axis { font-size: 12px; fill: #444; }\n"
        ".legend { font-size: 12px; }\n"
        ".muted { fill: #777; }\n"
        ".note { font-size: 13px; fill: #555; font-style: italic; }\n"
        ".grid { stroke: #e2e2e2; stroke-width: 1; }\n"
        ".axisline { stroke: #555; stroke-width: 1; }\n"
        ".bar { fill: #c9ced6; stroke: #7b8594; stroke-width: 1; }\n";
    out += style;
    out += "</style>\n";
    out += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    body.insert(0, out);
    body += "</svg>\n";
    return body;
}

}  // namespace tolvarin_report::chart
