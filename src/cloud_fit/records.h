// The records of a fitted cloud: one JSON object per cylinder and plane,
// keys and order as arcball-fit --json writes them. The command prints
// them, the Python module hands them over as dictionaries, so a key added
// here appears in both.
//
// CONVENTIONS
//   - A record opens with the same keys for every shape: "file" (when the
//     cloud came from one), "shape" ("cylinder" or "plane"), the shape's
//     number under the shape's name (from 1), "points", "skipped", and
//     "cropped" when a crop box was given. A cylinder's figures follow in
//     the order of fit_figures() (fitting/cylinder_fit.h), then "pieces"
//     (its pieces along the axis, each {"inliers", "start", "end"}; one,
//     from axis_start to axis_end, without a layout), "coaxial_with" (the
//     number of the cylinder whose inner wall it is, or null), "seconds",
//     and "trace" when asked; a plane's "inliers", "normal", "point",
//     "rms", "extent", "pieces" (each {"inliers", "point", "extent"}),
//     "seconds".
//   - Numbers are the fit's doubles as they are: the JSON text writes each
//     with the digits that read back to the same double.
//
// FUNCTIONS
//   cylinder_record plane_record
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "fitting/cylinder_fit.h"
#include "scene/scene.h"

// What every record of one cloud repeats.
struct RecordHead {
  const std::string* file = nullptr;  // null: no "file" key
  std::uint64_t points = 0;           // fitted
  std::uint64_t skipped = 0;          // a coordinate not finite
  bool crop = false;                  // a crop box was given: "cropped" is written
  std::uint64_t cropped = 0;          // outside the box
  double seconds = 0.0;               // written as 0 when not finite
};

// Cylinder `index` (from 0) of a cloud, with what the scene knows of it
// (`layout`, null for a lone fit); its iterations when `trace`.
nlohmann::ordered_json cylinder_record(const RecordHead& head, const CylinderFit& fit,
                                       const CylinderLayout* layout, int index, bool trace);
// Plane `index` (from 0) of a cloud.
nlohmann::ordered_json plane_record(const RecordHead& head, const PlaneFit& plane, int index);
