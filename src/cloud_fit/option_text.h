// The option values arcball-fit takes as text, parsed once for the command
// line and the Python module (which writes the numbers it is given in the
// same form, each to all its digits), so that both refuse the same values
// with the same reason.
//
// CONVENTIONS
//   - A number is read as std::stod reads it and must fill its whole
//     field: "1e3" and "inf" read, "1x" and "" do not; where a finite
//     number is needed, "inf" and "nan" are refused after reading.
//   - --radius R|auto: R finite and above 0.
//   - --radius-range MIN:MAX: both finite, 0 < MIN <= MAX.
//   - --axis X,Y,Z[:DEG]: a finite direction of some length, DEG (default
//     kDefaultAxisToleranceDeg) above 0 and at most 90.
//   - --crop XMIN:XMAX,YMIN:YMAX,ZMIN:ZMAX: all finite, MIN <= MAX on each
//     axis.
//   - A value refused gives false and *why: one line ending in ": TEXT".
//
// FUNCTIONS
//   parse_radius parse_radius_range parse_axis parse_crop
#pragma once

#include <string>

#include "cloud_fit/cloud_fit.h"
#include "scene/scene.h"

// "auto" gives *automatic; otherwise *radius.
bool parse_radius(const std::string& text, bool* automatic, double* radius, std::string* why);
bool parse_radius_range(const std::string& text, double* lo, double* hi, std::string* why);
// Sets options->axis_constrained, axis and axis_tolerance_deg.
bool parse_axis(const std::string& text, SceneOptions* options, std::string* why);
bool parse_crop(const std::string& text, CropBox* box, std::string* why);
