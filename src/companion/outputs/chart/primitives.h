// The chart's drawing primitives, shared by its panels: text measured,
// wrapped and escaped for XML, figures as a chart words them, value scales
// and their ticks, labels under a row of slots, markers and legend entries,
// the heat map's colours and the SVG document around a body.
//
// Colours are a palette that stays apart for colour-blind readers; each CPU
// also has its own marker shape and line dash, so a chart reads in grey
// print as well.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "companion/reading/reading.h"

namespace tolvarin_report::chart {

constexpr double chartWidth = 1000;
constexpr double legendRow = 18;
constexpr double valueFont = 10;
constexpr double tickFont = 11;

constexpr const char* palette[] = {"#D55E00", "#0072B2", "#009E73", "#CC79A7", "#E69F00", "#56B4E9", "#000000"};
constexpr std::size_t paletteSize = sizeof palette / sizeof palette[0];
constexpr const char* dashes[] = {"", "6 3", "2 2", "8 3 2 3"};
constexpr std::size_t shapeCount = 4;
constexpr double markerRadius = 4.5;

// Text for an XML document declared UTF-8: the markup characters escaped,
// control characters (which XML 1.0 does not allow) as spaces, and bytes
// that are not UTF-8 as U+FFFD. Of the code points that valid UTF-8 can
// carry, XML 1.0 also leaves out U+FFFE and U+FFFF (EF BF BE and EF BF BF):
// they become U+FFFD too. Surrogates are not UTF-8, so valid_utf8 has
// replaced them already.
std::string xml(const std::string& raw);

// How wide a text is drawn, in pixels, at `size` pixels in the chart's
// sans-serif face: a reckoning per character from the face's widths,
// generous so that a line reckoned to fit does fit.
double text_width(std::string_view text, double size, bool bold = false);

// `text` broken into lines that each fit `width` at `size`: at spaces where
// it can, inside a word too long for a line of its own. No character is
// lost: the lines joined with spaces give the text back.
std::vector<std::string> wrapped(const std::string& text, double width, double size, bool bold = false);

// Draws `text` wrapped to `width` from (x, y), one line every `leading`
// pixels; returns the number of lines.
std::size_t draw_wrapped(std::string& out, const std::string& text, double x, double y, double width, const char* cls,
                         double size, bool bold, double leading);

// The tool's percentages are 0 to 100 on a sound run and can reach any
// double on a broken one (a counter that went back divides by almost
// nothing). Drawn values are held within this much, so that every
// coordinate, and the axis range above the largest value, stays finite; the
// labels keep the printed text.
constexpr double drawnLimit = 1e12;

inline double drawn(double value) { return std::clamp(value, -drawnLimit, drawnLimit); }
inline double drawn(const FIGURE& figure) { return drawn(figure.value); }

// A figure as the chart writes it. The tool prints a share that divides by
// no time as "-nan" or "nan" (glibc's printf); a reader is told what that
// is: "not a number" in words where a sentence has room, "–" on a label
// over a bar or in a segment. Infinities and finite figures keep their
// printed text.
constexpr const char* notANumber = "not a number";
constexpr const char* noFigure = "\u2013";
std::string said(const FIGURE& figure);
std::string said_percent(const FIGURE& figure);
std::string label_of(const FIGURE& figure);
std::string label_percent(const FIGURE& figure);
FIGURE in_words(FIGURE figure);

// "every 3rd", "every 2nd", for the note of thinned labels.
std::string ordinal(std::size_t n);

// The smallest of 1, 2, 2.5, 5 times a power of ten at or above `value`.
double nice_ceiling(double value);

// A vertical value axis `height` high with its top at `top`.
struct SCALE {
    double top;
    double height;
    double low;
    double high;
    double y(double v) const { return top + height - (v - low) / (high - low) * height; }
};

// The scale over values from `low` (at most 0) to `high` (at least 0),
// widened at both ends to nice_ceiling, and at least `least` high so that a
// chart of nothing but zeros still has an axis.
SCALE nice_scale(double top, double height, double low, double high, double least);

// Frequencies as the chart prints them: in GHz when its highest step is at
// least 1 GHz, else in MHz, with the fewest decimals (two or three for GHz,
// none for MHz, more only if needed) that keep every two steps apart.
struct FREQUENCY_UNIT {
    const char* name = "MHz";
    double khzPerUnit = 1000;
    int decimals = 0;

    std::string text(double khz) const;
    // For an axis: as many decimals as the tick needs, none more.
    std::string tick(double khz) const;
};

FREQUENCY_UNIT frequency_unit(const std::vector<std::int64_t>& steps);

enum class TICKS {
    percent,  // "12.5%"
    plain,    // "12.5"
    whole,    // "13"
};

// Grid lines across the plot from `left`, `width` wide, at five divisions
// of the scale, each labelled left of the plot.
void draw_grid(std::string& out, const SCALE& scale, double left, double width, TICKS ticks,
               const FREQUENCY_UNIT* unit = nullptr);

// The line of 0 across the plot, drawn over the bars.
void draw_zero_line(std::string& out, const SCALE& scale, double left, double width);

// An axis title turned to run up beside the axis, centred on (x, y).
void draw_axis_title(std::string& out, double x, double y, const std::string& title);

// Labels under a row of slots, `slot` wide from `left`: level where the
// widest fits its slot, else turned; where even turned labels would touch,
// every `every`-th is drawn, and the caller says so (each slot's tooltip
// still names it).
struct SLOT_LABELS {
    double height = 0;      // how far below `y` they reach
    std::size_t every = 1;  // 1: every label drawn
};

SLOT_LABELS slot_label_layout(const std::vector<std::string>& labels, double slot, double size);
SLOT_LABELS draw_slot_labels(std::string& out, const std::vector<std::string>& labels, double left, double slot,
                             double y, double size, const char* cls = "tick");

// Machines with one policy per CPU have as many clusters as CPUs; their
// timeline panels go into columns so the chart stays within what renderers
// take (librsvg stops at 32767 pixels a side): up to 10 in one column, up
// to 32 rows beyond that.
std::size_t column_count(std::size_t clusters);

// A marker centred on (x, y), one shape per CPU slot.
void marker(std::string& out, std::size_t slot, double x, double y, const char* colour, double r = markerRadius);

// A colour of the heat map for a share from 0 to 1, light to dark, that
// keeps its order in grey.
std::string heat_colour(double share);

// An entry of a cluster's legend: a CPU's marker with its busy and idle
// percentages and, for a flagged CPU, why it is not to be trusted.
struct LEGEND_ENTRY {
    std::size_t slot = 0;
    bool online = false;
    std::string text;
    std::string warning;
};

void draw_legend_entry(std::string& out, const LEGEND_ENTRY& e, double x, double y);
// How many legend rows the entry takes.
inline double entry_rows(const LEGEND_ENTRY& e) { return e.warning.empty() ? 1 : 2; }

// The SVG document around a chart's body, with the timeline's own style
// rules after the shared ones. The head goes in front of the body in place,
// so a long timeline is not held twice.
std::string document(double width, double height, const std::string& title, const std::string& style, std::string body);

}  // namespace tolvarin_report::chart
