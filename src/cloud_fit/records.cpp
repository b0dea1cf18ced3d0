// JSON records of the shapes of a cloud.
#include "cloud_fit/records.h"

#include <cmath>

namespace {

using Json = nlohmann::ordered_json;

Json triple(const double v[3]) { return Json::array({v[0], v[1], v[2]}); }

Json figure_json(const FitFigure& figure, const CylinderFit& fit) {
  const FigureValue v = figure.value(fit);
  switch (figure.kind) {
    case FigureKind::kCount: return v.count;
    case FigureKind::kNumber: return v.number[0];
    case FigureKind::kTriple: return triple(v.number);
    case FigureKind::kName: break;
  }
  // Names leave the switch and end here; a kind added without its own case would be written as a
  // name too.
  return v.name;
}

// The keys every shape's record opens with.
Json shape_head(const RecordHead& head, const char* shape, int index) {
  // ordered_json keeps keys in the order they are first assigned, so the order of these statements
  // is the order in the output.
  Json j;
  if (head.file) j["file"] = *head.file;
  j["shape"] = shape;
  j[shape] = index + 1;
  j["points"] = head.points;
  j["skipped"] = head.skipped;
  if (head.crop) j["cropped"] = head.cropped;
  return j;
}

// JSON has no infinity or NaN, and the library would write null for them; 0 keeps the value a
// number.
double seconds(const RecordHead& head) { return std::isfinite(head.seconds) ? head.seconds : 0.0; }

}  // namespace

nlohmann::ordered_json cylinder_record(const RecordHead& head, const CylinderFit& fit,
                                       const CylinderLayout* layout, int index, bool trace) {
  Json j = shape_head(head, "cylinder", index);
  // The keys come from the table, so a figure added to fit_figures() appears here without a change
  // to this function.
  for (const FitFigure& figure : fit_figures()) j[figure.key] = figure_json(figure, fit);
  Json pieces = Json::array();
  auto piece = [&](std::uint64_t inliers, const double start[3], const double end[3]) {
    // The library turns a list of pairs that each open with a string into an object, so this
    // appends one object, not nested arrays.
    pieces.push_back({{"inliers", inliers}, {"start", triple(start)}, {"end", triple(end)}});
  };
  // A layout with no pieces is treated like no layout: the whole fit becomes the single piece.
  if (layout && !layout->pieces.empty()) {
    for (const AxisPiece& p : layout->pieces) piece(p.inliers, p.start, p.end);
  } else {
    piece(fit.inliers, fit.axis_start, fit.axis_end);
  }
  j["pieces"] = pieces;
  // Json() is null. The index counts from 0 and the record from 1, so coaxial_with 0 is written as
  // 1 and a negative one as null.
  j["coaxial_with"] = layout && layout->coaxial_with >= 0 ? Json(layout->coaxial_with + 1) : Json();
  j["seconds"] = seconds(head);
  // Without trace the key is absent; with it, a fit that recorded no steps gives an empty array.
  if (trace) {
    Json steps = Json::array();
    for (const TraceStep& t : fit.trace) {
      Json step = Json::object();
      step["step"] = t.step;
      for (const TraceFigure& figure : trace_figures()) step[figure.key] = t.*figure.value;
      steps.push_back(step);
    }
    j["trace"] = steps;
  }
  return j;
}

nlohmann::ordered_json plane_record(const RecordHead& head, const PlaneFit& p, int index) {
  Json j = shape_head(head, "plane", index);
  j["inliers"] = p.inliers;
  j["normal"] = triple(p.normal);
  j["point"] = triple(p.point);
  j["rms"] = p.rms;
  j["extent"] = Json::array({p.extent[0], p.extent[1]});
  // Unlike a cylinder's, a plane's list has no fallback piece: a plane without pieces gives an
  // empty array.
  Json pieces = Json::array();
  for (const PlanePiece& q : p.pieces)
    pieces.push_back({{"inliers", q.inliers},
                      {"point", triple(q.point)},
                      {"extent", Json::array({q.extent[0], q.extent[1]})}});
  j["pieces"] = pieces;
  j["seconds"] = seconds(head);
  return j;
}
