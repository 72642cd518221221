// Text on a chart: escaped for XML, measured, wrapped, and figures as a
// chart words them.
#include <cmath>
#include <cstddef>
#include <string>

#include "companion/outputs/chart/primitives.h"
#include "companion/outputs/outputs.h"

namespace tolvarin_report::chart {

std::string xml(const std::string& raw) {
    const std::string text = valid_utf8(raw);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (text.compare(i, 3, "\xEF\xBF\xBE") == 0 || text.compare(i, 3, "\xEF\xBF\xBF") == 0) {
            out += "\xEF\xBF\xBD";
            i += 2;
            continue;
        }
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
        }
    }
    return out;
}

double text_width(std::string_view text, double size, bool bold) {
    double ems = 0;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((u & 0xC0U) == 0x80U) {
            continue;  // a continuation byte: its character is counted once
        }
        if (u >= 0x80U) {
            ems += 0.8;
        } else if (std::string_view(" .,:;'!|()[]ilfjtrI-").find(c) != std::string_view::npos) {
            ems += 0.36;
        } else if (std::string_view("mwMW%@").find(c) != std::string_view::npos) {
            ems += 0.95;
        } else if (c >= 'A' && c <= 'Z') {
            ems += 0.72;
        } else {
            ems += 0.62;
        }
    }
    return ems * size * (bold ? 1.18 : 1.0);
}

// `text` broken into lines that each fit `width` at `size`: at spaces where
// it can, inside a word too long for a line of its own. No character is
// lost: the lines joined with spaces give the text back.
std::vector<std::string> wrapped(const std::string& text, double width, double size, bool bold) {
    std::vector<std::string> lines;
    std::string line;
    const auto fits = [&](const std::string& candidate) { return text_width(candidate, size, bold) <= width; };
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string word = text.substr(at, end - at);
        at = end + 1;
        std::string joined = line;
        joined += line.empty() ? "" : " ";
        joined += word;
        if (fits(joined)) {
            line = joined;
            continue;
        }
        if (!line.empty()) {
            lines.push_back(line);
            line.clear();
        }
        // A word wider than a line: cut it between characters.
        while (!fits(word)) {
            std::size_t cut = 0;
            std::size_t next = 0;
            while (next < word.size()) {
                std::size_t after = next + 1;
                while (after < word.size() && (static_cast<unsigned char>(word[after]) & 0xC0U) == 0x80U) {
                    ++after;
                }
                if (!fits(word.substr(0, after)) && cut != 0) {
                    break;
                }
                cut = after;
                next = after;
            }
            lines.push_back(word.substr(0, cut));
            word.erase(0, cut);
        }
        line = word;
    }
    if (!line.empty() || lines.empty()) {
        lines.push_back(line);
    }
    return lines;
}

// Draws `text` wrapped to `width` from (x, y), one line every `leading`
// pixels; returns the number of lines.
std::size_t draw_wrapped(std::string& out, const std::string& text, double x, double y, double width, const char* cls,
                         double size, bool bold, double leading) {
    const std::vector<std::string> lines = wrapped(text, width, size, bold);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"%s\">%s</text>\n", x, y + leading * static_cast<double>(i),
                cls, xml(lines[i]).c_str());
    }
    return lines.size();
}

std::string said(const FIGURE& figure) { return std::isnan(figure.value) ? notANumber : figure.text; }
std::string said_percent(const FIGURE& figure) { return std::isnan(figure.value) ? notANumber : figure.text + "%"; }
std::string label_of(const FIGURE& figure) { return std::isnan(figure.value) ? noFigure : figure.text; }
std::string label_percent(const FIGURE& figure) { return std::isnan(figure.value) ? noFigure : figure.text + "%"; }
FIGURE in_words(FIGURE figure) {
    figure.text = said(figure);
    return figure;
}

std::string ordinal(std::size_t n) {
    const std::size_t tens = n % 100;
    const char* suffix = (tens >= 11 && tens <= 13) ? "th"
                         : n % 10 == 1              ? "st"
                         : n % 10 == 2              ? "nd"
                         : n % 10 == 3              ? "rd"
                                                    : "th";
    return std::to_string(n) + suffix;
}

}  // namespace tolvarin_report::chart
