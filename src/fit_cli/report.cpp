// What arcball-fit writes: JSON Lines, the table for people, the residuals.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cloud_fit/records.h"
#include "cloud_io/output_file.h"
#include "fit_cli/fit_cli.h"
#include "fitting/cylinder.h"

namespace {

using Json = nlohmann::ordered_json;

std::string display_name(const std::string& path) { return path == "-" ? "stdin" : path; }

std::string fmt(const char* format, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

std::string vec(const double v[3], const char* format) {
  return "(" + fmt(format, v[0]) + ", " + fmt(format, v[1]) + ", " + fmt(format, v[2]) + ")";
}

// Characters on the screen: UTF-8 continuation bytes take no column.
std::size_t columns(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// Rows of cells printed with each column as wide as its widest cell, two
// blanks apart, after `indent`.
std::string aligned(const std::vector<std::vector<std::string>>& rows, const std::string& indent) {
  std::vector<std::size_t> width;
  for (const auto& row : rows)
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (width.size() <= c) width.resize(c + 1, 0);
      width[c] = std::max(width[c], columns(row[c]));
    }
  std::string text;
  for (const auto& row : rows) {
    std::string line = indent;
    for (std::size_t c = 0; c < row.size(); ++c) {
      line += row[c];
      if (c + 1 < row.size()) line.append(width[c] - columns(row[c]) + 2, ' ');
    }
    text += line + "\n";
  }
  return text;
}

// The table's columns after "cyl": each a figure of the fit, its heading
// and its printf format (counts and names are printed as they are; a
// format of nullptr marks coordinates, printed by `coordinate`), and
// whether the default table shows it: the figures a person reads first,
// about 100 columns wide so that it fits a 120-column terminal; --wide
// shows them all (some 250 columns; the coordinates are in the JSON too).
struct Column {
  const char* heading;
  FitFigureId figure;
  const char* format;
  const char* prefix;
  bool in_default;
};

constexpr const char* kCoordinate = nullptr;

constexpr Column kColumns[] = {
    {"radius", FitFigureId::kRadius, "%.6g", "", true},
    {"± stderr", FitFigureId::kRadiusStderr, "%.2g", "± ", true},
    {"axis point", FitFigureId::kAxisPoint, kCoordinate, "", false},
    {"direction", FitFigureId::kAxisDirection, "%.5f", "", true},
    {"axis ± deg", FitFigureId::kAxisStderrDeg, "%.2g", "", false},
    {"inliers", FitFigureId::kInliers, "", "", true},
    {"rms", FitFigureId::kRms, "%.4g", "", true},
    {"max", FitFigureId::kMaxAbsDistance, "%.4g", "", false},
    {"length", FitFigureId::kLength, "%.6g", "", true},
    {"arc deg", FitFigureId::kArcDeg, "%.4g", "", true},
    {"steps", FitFigureId::kSteps, "", "", false},
    {"stop", FitFigureId::kStopReason, "", "", false},
    {"axis start", FitFigureId::kAxisStart, kCoordinate, "", false},
    {"axis end", FitFigureId::kAxisEnd, kCoordinate, "", false},
};

// Significant digits for coordinates: at least these, and enough to
// resolve what six significant digits resolve of the shape's size (a
// cylinder's radius, a plane's smaller extent), so that coordinates far
// from the origin (survey coordinates of 1e7, whose millimetres %.6g would
// round to tens of metres) keep the fit's detail.
constexpr int kCoordinateDigits = 6;
constexpr int kMostDigits = 17;  // a double's every digit

std::string coordinate(double v, double size) {
  int digits = kCoordinateDigits;
  if (v != 0 && size > 0 && std::isfinite(v) && std::isfinite(size)) {
    const double decades = std::floor(std::log10(std::fabs(v))) - std::floor(std::log10(size));
    digits = (int)std::clamp(kCoordinateDigits + decades, (double)kCoordinateDigits,
                             (double)kMostDigits);
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*g", digits, v);
  return buf;
}

std::string point_cell(const double v[3], double size) {
  return "(" + coordinate(v[0], size) + ", " + coordinate(v[1], size) + ", " +
         coordinate(v[2], size) + ")";
}

// The trace table's formats, one per figure of trace_figures(); its
// headings are their keys with blanks for underscores.
constexpr const char* kTraceFormats[kTraceFigureCount] = {"%.6g", "%.8g", "%.3g", "%.3g"};

std::string cell(const Column& column, const CylinderFit& fit) {
  const FitFigure figure = fit_figure(column.figure);
  const FigureValue v = figure.value(fit);
  if (column.format == kCoordinate) return point_cell(v.number, fit.cylinder.radius);
  switch (figure.kind) {
    case FigureKind::kCount: return std::to_string(v.count);
    case FigureKind::kNumber: return column.prefix + fmt(column.format, v.number[0]);
    case FigureKind::kTriple: return vec(v.number, column.format);
    case FigureKind::kName: break;
  }
  return v.name;
}

std::string trace_heading(const char* key) {
  std::string heading = key;
  std::replace(heading.begin(), heading.end(), '_', ' ');
  return heading;
}

// Lines under the cylinders' rows for what the columns do not say: a
// cylinder in several pieces along its axis, an inner wall.
std::string cylinder_notes(const FileReport& report) {
  std::string text;
  for (std::size_t i = 0; i < report.fit.layout.size(); ++i) {
    const CylinderLayout& l = report.fit.layout[i];
    const std::string name = "  cylinder " + std::to_string(i + 1);
    if (l.coaxial_with >= 0)
      text += name + ": the inner wall of cylinder " + std::to_string(l.coaxial_with + 1) +
              " (on its axis)\n";
    if (l.pieces.size() < 2) continue;
    text += name + ": " + std::to_string(l.pieces.size()) + " pieces along the axis, ";
    for (std::size_t k = 0; k < l.pieces.size(); ++k) {
      const AxisPiece& p = l.pieces[k];
      const double d[3] = {p.end[0] - p.start[0], p.end[1] - p.start[1], p.end[2] - p.start[2]};
      text += (k == 0                     ? ""
               : k + 1 == l.pieces.size() ? " and "
                                          : ", ") +
              fmt("%.6g", std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2])) + " long (" +
              std::to_string(p.inliers) + " inliers)";
    }
    text += "\n";
  }
  return text;
}

// The cylinders' rows under their headings, and each one's iterations.
std::string cylinder_table(const FileReport& report, bool trace, bool wide) {
  std::string text;
  std::vector<std::string> header = {"cyl"};
  for (const Column& column : kColumns)
    if (wide || column.in_default) header.push_back(column.heading);
  std::vector<std::vector<std::string>> rows = {header};
  for (std::size_t i = 0; i < report.fit.cylinders.size(); ++i) {
    std::vector<std::string> row = {std::to_string(i + 1)};
    for (const Column& column : kColumns)
      if (wide || column.in_default) row.push_back(cell(column, report.fit.cylinders[i]));
    rows.push_back(row);
  }
  text += aligned(rows, "  ");
  text += cylinder_notes(report);
  if (trace) {
    std::vector<std::string> trace_header = {"step"};
    for (const TraceFigure& figure : trace_figures())
      trace_header.push_back(trace_heading(figure.key));
    for (std::size_t i = 0; i < report.fit.cylinders.size(); ++i) {
      const CylinderFit& c = report.fit.cylinders[i];
      text += "  cylinder " + std::to_string(i + 1) + ", iterations:\n";
      std::vector<std::vector<std::string>> steps = {trace_header};
      for (const TraceStep& t : c.trace) {
        std::vector<std::string> row = {std::to_string(t.step)};
        for (int k = 0; k < kTraceFigureCount; ++k)
          row.push_back(fmt(kTraceFormats[k], t.*trace_figures()[k].value));
        steps.push_back(row);
      }
      text += aligned(steps, "    ");
    }
  }
  return text;
}

// The planes' rows under their headings.
std::string plane_table(const FileReport& report) {
  std::vector<std::vector<std::string>> rows = {
      {"plane", "normal", "point", "inliers", "rms", "extent"}};
  for (std::size_t i = 0; i < report.fit.planes.size(); ++i) {
    const PlaneFit& p = report.fit.planes[i];
    const double size = p.extent[1] > 0 ? p.extent[1] : p.extent[0];
    rows.push_back({std::to_string(i + 1), vec(p.normal, "%.5f"), point_cell(p.point, size),
                    std::to_string(p.inliers), fmt("%.4g", p.rms),
                    fmt("%.6g", p.extent[0]) + " x " + fmt("%.6g", p.extent[1])});
  }
  std::string text = aligned(rows, "  ");
  for (std::size_t i = 0; i < report.fit.planes.size(); ++i) {
    const PlaneFit& p = report.fit.planes[i];
    if (p.pieces.size() < 2) continue;
    text +=
        "  plane " + std::to_string(i + 1) + ": " + std::to_string(p.pieces.size()) + " pieces, ";
    for (std::size_t k = 0; k < p.pieces.size(); ++k)
      text += (k == 0                     ? ""
               : k + 1 == p.pieces.size() ? " and "
                                          : ", ") +
              std::to_string(p.pieces[k].inliers);
    text += " inliers\n";
  }
  return text;
}

}  // namespace

// === JSON Lines

namespace {

RecordHead record_head(const FileReport& report) {
  RecordHead head;
  head.file = &report.file;
  head.points = report.points;
  head.skipped = report.skipped;
  head.crop = report.crop;
  head.cropped = report.cropped;
  head.seconds = report.seconds;
  return head;
}

// One JSON Lines record. A file name need not be UTF-8 (a Latin-1 name on
// a Linux disk is a valid name): its bytes that are not become U+FFFD, as
// JSON can only carry text.
std::string json_line(const Json& j) {
  return j.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace

nlohmann::ordered_json cylinder_json(const FileReport& report, int index, bool trace) {
  const CylinderLayout* layout =
      index < (int)report.fit.layout.size() ? &report.fit.layout[index] : nullptr;
  return cylinder_record(record_head(report), report.fit.cylinders[index], layout, index, trace);
}

nlohmann::ordered_json plane_json(const FileReport& report, int index) {
  return plane_record(record_head(report), report.fit.planes[index], index);
}

std::string file_json_lines(const FileReport& report, bool trace, bool planes) {
  std::string text;
  if (report.ok)
    for (int i = 0; i < (int)report.fit.cylinders.size(); ++i)
      text += json_line(cylinder_json(report, i, trace));
  if (planes)
    for (int i = 0; i < (int)report.fit.planes.size(); ++i)
      text += json_line(plane_json(report, i));
  if (!report.ok) {
    Json j{{"file", report.file}, {"error", report.error}};
    if (report.read) j["skipped"] = report.skipped;
    if (report.read && report.crop) j["cropped"] = report.cropped;
    text += json_line(j);
  }
  return text;
}

// === Table

std::string file_table(const FileReport& report, bool trace, bool planes, bool wide) {
  const bool plane_rows = planes && report.read && !report.fit.planes.empty();
  if (!report.ok && !plane_rows) return "";
  std::string text = display_name(report.file) + ": " + std::to_string(report.points) + " points";
  std::string left_out;
  if (report.skipped > 0) left_out = std::to_string(report.skipped) + " skipped";
  if (report.cropped > 0)
    left_out += (left_out.empty() ? "" : ", ") + std::to_string(report.cropped) + " cropped";
  if (!left_out.empty()) text += " (" + left_out + ")";
  text += ", " + std::string(scan_format_name(report.format)) + ", " + fmt("%.2f", report.seconds) +
          " s\n";
  if (report.ok) text += cylinder_table(report, trace, wide);
  if (plane_rows) text += plane_table(report);
  return text;
}

// === Residuals

bool write_residuals(const std::string& path, CloudView cloud, const SceneResult& fit,
                     std::string* error) {
  OutputFile f;
  if (!f.open(path)) {
    *error = f.error();
    return false;
  }
  f.write("x,y,z,distance,cylinder,inlier\n");
  const int count = (int)fit.cylinders.size();
  char line[160];
  for (std::size_t i = 0; i < cloud.n; ++i) {
    const double x = cloud.x[i], y = cloud.y[i], z = cloud.z[i];
    int which = i < fit.assignment.size() ? fit.assignment[i] : -1;
    const bool inlier = which >= 0 && which < count;
    double d = 0;
    if (inlier) {
      d = signed_distance_unit_axis(fit.cylinders[which].cylinder, x, y, z);
    } else {
      // The nearest fitted cylinder; the first among equals.
      which = 0;
      d = signed_distance_unit_axis(fit.cylinders[0].cylinder, x, y, z);
      for (int k = 1; k < count; ++k) {
        const double dk = signed_distance_unit_axis(fit.cylinders[k].cylinder, x, y, z);
        if (std::fabs(dk) < std::fabs(d)) d = dk, which = k;
      }
    }
    if (!std::isfinite(d)) {
      *error = path + ": the distance of point " + std::to_string(i + 1) + " is not finite";
      return false;  // f removes what it wrote
    }
    char* p = line;
    char* end = line + sizeof line;
    for (double v : {x, y, z, d}) {
      p = std::to_chars(p, end, v).ptr;
      *p++ = ',';
    }
    p = std::to_chars(p, end, which + 1).ptr;
    *p++ = ',';
    *p++ = inlier ? '1' : '0';
    *p++ = '\n';
    if (!f.write(line, (std::size_t)(p - line))) break;
  }
  if (f.commit()) return true;
  *error = f.error();
  return false;
}
