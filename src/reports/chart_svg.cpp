/*
 * Draws a static SVG chart of an envelope of model, implementation and difference columns, built
 * from fixed-size string pieces with no script needed. chart_svg first merges the columns down to
 * chart_svg_columns, then uses chart_reach to find the value range and the difference reach. It
 * builds linear axes from those and stacks the frame, the value bands, the value ticks, the
 * differences panel, an optional dashed first-fault line and the index labels. Every helper
 * returns SVG text that chart_svg concatenates in drawing order, so later pieces paint over
 * earlier ones.
 */
#include "decimal/reports/chart_svg.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "decimal/numbers/display.hpp"

namespace decimal {
namespace {

// Layout in viewBox pixels: y grows downward, so each panel's top is a smaller number than its
// bottom, and the values panel sits above the differences panel.
constexpr int width = 800;
constexpr int left = 70;  // room for the axes' labels
constexpr int right = 790;
constexpr int values_top = 10;
constexpr int values_bottom = 190;
constexpr int differences_top = 210;
constexpr int differences_bottom = 330;
constexpr int height = 350;

// Neighbouring columns merged until no more than chart_svg_columns are left.
std::vector<envelope_column> merged(const std::vector<envelope_column>& columns) {
  // Group size is a ceiling division, so the output never exceeds chart_svg_columns; with 250
  // columns and a limit of 100, per is 3 and 84 columns result. An empty input gives per 0, but
  // the loop never runs.
  const std::size_t per = (columns.size() + chart_svg_columns - 1) / chart_svg_columns;
  std::vector<envelope_column> out;
  for (std::size_t i = 0; i < columns.size(); i += per) {
    envelope_column m = columns[i];
    for (std::size_t j = i + 1; j < std::min(columns.size(), i + per); ++j) widen(m, columns[j]);
    out.push_back(m);
  }
  return out;
}

// A linear map from [from_low, from_high] onto [to_low, to_high].
struct axis {
  double from_low, from_high, to_low, to_high;
  double operator()(double v) const {
    const double span = from_high - from_low;
    // A zero span means every value is equal; it maps to the middle of the target range rather
    // than dividing by zero.
    return span == 0 ? (to_low + to_high) / 2 : to_low + (v - from_low) / span * (to_high - to_low);
  }
};

// An axis's end, as its ticks would show it: 4 significant digits.
std::string tick(double v) {
  std::array<char, 32> text;
  // Negative zero is passed as 0.0 so a tick never reads "-0".
  const int n = std::snprintf(text.data(), text.size(), "%.4g", v == 0 ? 0.0 : v);
  return std::string(text.data(), static_cast<std::size_t>(n));
}

// A whole pixel.
std::string at(double v) { return std::to_string(std::lround(v)); }

// A band between the least and greatest of a series, through each
// column's middle, as a path of whole pixels in relative steps (the page
// holds a hundred of them), broken into pieces where no entry is known.
std::string band(const std::vector<envelope_column>& columns, const axis& x, const axis& y,
                 double envelope_column::*low, double envelope_column::*high, const char* fill,
                 const char* stroke) {
  const auto middle = [&](const envelope_column& c) {
    // Centre of the column's half-open index range [first, last+1): a column covering 10 to 13
    // sits at x(12).
    return std::lround(x((static_cast<double>(c.first) + static_cast<double>(c.last) + 1) / 2));
  };
  std::string path;
  for (std::size_t i = 0; i < columns.size();) {
    if (!columns[i].known()) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < columns.size() && columns[end].known()) ++end;
    // Each run of known columns becomes one closed subpath: it moves to the first column's high,
    // steps forward along the highs, then back along the lows.
    long px = middle(columns[i]);
    long py = std::lround(y(columns[i].*high));
    path += 'M';
    path += std::to_string(px) + " " + std::to_string(py) + "l";
    const auto step = [&](const envelope_column& c, double envelope_column::*edge) {
      const long nx = middle(c);
      const long ny = std::lround(y(c.*edge));
      // Offsets are taken from the previous rounded point, so rounding errors never accumulate
      // along the path.
      path += std::to_string(nx - px) + " " + std::to_string(ny - py) + " ";
      px = nx;
      py = ny;
    };
    for (std::size_t k = i + 1; k < end; ++k) step(columns[k], high);
    // Reverse walk over the lows closes the outline; a run of one column gives a single vertical
    // step from its high to its low.
    for (std::size_t k = end; k-- > i;) step(columns[k], low);
    // The trailing space after the last step becomes 'z', closing the subpath.
    path.back() = 'z';
    i = end;
  }
  if (path.empty()) return {};
  return "<path d=\"" + path + "\" fill=\"" + fill + "\" stroke=\"" + stroke +
         "\" stroke-width=\"1\"/>";
}

std::string label(double x, double y, const std::string& text, const char* anchor = "end") {
  return "<text x=\"" + at(x) + "\" y=\"" + at(y) + "\" text-anchor=\"" + anchor +
         "\" font-size=\"11\" font-family=\"sans-serif\" fill=\"#333\">" + xml_text(text) +
         "</text>";
}

// How far the values and the differences reach: the values' least and
// greatest, and the differences' reach, within which an outlier far past
// the rest (four times their 99th percentile) is drawn at the edge, as the
// interactive chart does, so that smaller faults stay in sight.
struct chart_reach {
  double least = 0;
  double greatest = 0;
  double reach = 0;

  chart_reach(const std::vector<envelope_column>& columns, double tolerance)
      : reach(tolerance + 1) {
    least = std::numeric_limits<double>::infinity();
    greatest = -least;
    std::vector<double> outers;
    for (const envelope_column& c : columns) {
      if (!c.known()) continue;
      least = std::min({least, c.model_min, c.implementation_min});
      greatest = std::max({greatest, c.model_max, c.implementation_max});
      reach = std::max({reach, std::fabs(c.difference_min), std::fabs(c.difference_max)});
      outers.push_back(std::max(std::fabs(c.difference_min), std::fabs(c.difference_max)));
    }
    // When no column is known, the infinities are replaced by 0 so the axes stay finite.
    if (least > greatest) least = greatest = 0;
    std::sort(outers.begin(), outers.end());
    if (!outers.empty()) {
      // Example: 200 columns with outer difference 3 and one of 1000, tolerance 0. Index 198 holds
      // 3, so rest is 3; since 1000 > 12, reach becomes 6. With fewer than 101 columns the index
      // is the last one, so no outlier is cut.
      const double rest = std::max(outers[outers.size() * 99 / 100], tolerance + 1);
      if (outers.back() > 4 * rest) reach = 2 * rest;
    }
  }
  // A factor of 1.05 lies inside the axis's 1.1, so clipped marks end just short of the panel's
  // border.
  double clipped(double d) const { return std::clamp(d, -reach * 1.05, reach * 1.05); }
};

// The chart's frame: the picture and the two panels' borders.
std::string chart_frame(const std::string& title) {
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"static-chart\" width=\"" +
                    std::to_string(width) + "\" height=\"" + std::to_string(height) +
                    "\" viewBox=\"0 0 " + std::to_string(width) + " " + std::to_string(height) +
                    "\" role=\"img\"><title>" + xml_text(title) + "</title>";
  svg += "<rect x=\"0\" y=\"0\" width=\"" + std::to_string(width) + "\" height=\"" +
         std::to_string(height) + "\" fill=\"#fff\"/>";
  for (const int top : {values_top, differences_top}) {
    const int bottom = top == values_top ? values_bottom : differences_bottom;
    svg += "<rect x=\"" + std::to_string(left) + "\" y=\"" + std::to_string(top) + "\" width=\"" +
           std::to_string(right - left) + "\" height=\"" + std::to_string(bottom - top) +
           "\" fill=\"none\" stroke=\"#999\"/>";
  }
  return svg;
}

// Below: the tolerance band, the differences, those beyond it (the first
// few drawn at the edge saying their value) and the unknown.
std::string differences_panel(const std::vector<envelope_column>& columns, const axis& x,
                              const axis& difference, const chart_reach& r, double tolerance) {
  std::string svg;
  if (tolerance > 0) {
    // Because the axis is inverted, difference(tolerance) is the band's upper edge and the height
    // is measured downward to -tolerance.
    svg += "<rect x=\"" + std::to_string(left) + "\" y=\"" + at(difference(tolerance)) +
           "\" width=\"" + std::to_string(right - left) + "\" height=\"" +
           at(difference(-tolerance) - difference(tolerance)) + "\" fill=\"#e8f5e9\"/>";
  }
  // Only a copy is clipped, for the grey band; the red lines and labels test the unclipped values.
  std::vector<envelope_column> in_reach = columns;
  for (envelope_column& c : in_reach) {
    if (!c.known()) continue;
    c.difference_min = r.clipped(c.difference_min);
    c.difference_max = r.clipped(c.difference_max);
  }
  svg += band(in_reach, x, difference, &envelope_column::difference_min,
              &envelope_column::difference_max, "#7f7f7f", "#7f7f7f");
  int off_scale_labels = 0;
  for (const envelope_column& c : columns) {
    const double middle = x((static_cast<double>(c.first) + static_cast<double>(c.last) + 1) / 2);
    if (c.known()) {
      for (const double d : {c.difference_min, c.difference_max}) {
        if (std::fabs(d) <= tolerance) continue;
        svg += "<line x1=\"" + at(middle) + "\" y1=\"" + at(difference(0)) + "\" x2=\"" +
               at(middle) + "\" y2=\"" + at(difference(r.clipped(d))) +
               "\" stroke=\"#d62728\" stroke-width=\"2\"/>";
        // At most five labels are drawn. Positive ones are placed 10 px below the clipped end near
        // the top, negative ones 2 px above it near the bottom, keeping both inside the panel.
        if (r.clipped(d) != d && off_scale_labels < 5) {
          ++off_scale_labels;
          svg += label(middle + 4, difference(r.clipped(d)) + (d > 0 ? 10 : -2),
                       shortest_decimal(d) + " (off the scale)", "start");
        }
      }
    }
    // The marker for unknown entries sits on the zero line and is drawn whether or not the column
    // has known entries.
    if (c.unknown != 0) {
      svg += "<rect x=\"" + at(middle - 3) + "\" y=\"" + at(difference(0) - 3) +
             "\" width=\"6\" height=\"6\" fill=\"#6a1b9a\"/>";
    }
  }
  return svg;
}

}  // namespace

std::string chart_svg(const envelope& entries, const chart_marks& marks) {
  const std::vector<envelope_column> columns = merged(entries.columns());
  if (columns.empty()) return {};
  // LSB-to-real factor for the value ticks: with 15 fraction bits, 16384 LSB shows as 0.5.
  const double unit = std::ldexp(1.0, -marks.fraction_bits);
  const chart_reach r(columns, marks.tolerance);
  // Padding is 5% of the range and at least 1 LSB, so a flat series still gets a visible panel.
  const double pad = std::max((r.greatest - r.least) / 20, 1.0);
  const axis x{static_cast<double>(columns.front().first),
               static_cast<double>(columns.back().last) + 1, left, right};
  // Low values map to the panel's bottom and high values to its top.
  const axis value{r.least - pad, r.greatest + pad, values_bottom, values_top};
  // The axis extends 1.1 times the reach, leaving a margin above the clipping at 1.05.
  const axis difference{-r.reach * 1.1, r.reach * 1.1, differences_bottom, differences_top};
  std::string svg = chart_frame(marks.title);
  // Above: the values in real units.
  svg += band(columns, x, value, &envelope_column::model_min, &envelope_column::model_max,
              "#9ecae1", "#9ecae1");
  svg += band(columns, x, value, &envelope_column::implementation_min,
              &envelope_column::implementation_max, "none", "#08306b");
  svg += label(left - 4, values_top + 10, tick((r.greatest + pad) * unit));
  svg += label(left - 4, values_bottom, tick((r.least - pad) * unit));
  svg += differences_panel(columns, x, difference, r, marks.tolerance);
  if (marks.first_beyond) {
    // Adding 0.5 centres the line on the entry's index slot rather than its left edge.
    const std::string fx = at(x(static_cast<double>(*marks.first_beyond) + 0.5));
    svg += "<line x1=\"" + fx + "\" y1=\"" + std::to_string(values_top) + "\" x2=\"" + fx +
           "\" y2=\"" + std::to_string(differences_bottom) +
           "\" stroke=\"#d62728\" stroke-dasharray=\"8,4\"/>";
  }
  svg += label(left - 4, differences_top + 10, tick(r.reach * 1.1));
  svg += label(left - 4, differences_bottom, tick(-r.reach * 1.1));
  svg += label(left, height - 4, std::to_string(columns.front().first), "start");
  // The label shows the last index inclusive, while the x axis ends one past it.
  svg += label(right, height - 4, std::to_string(columns.back().last), "end");
  svg += label((left + right) / 2.0, height - 4, "index; above: values, below: difference (LSB)",
               "middle");
  return svg + "</svg>";
}

}  // namespace decimal
