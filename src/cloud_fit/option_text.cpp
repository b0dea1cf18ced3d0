// Option values from their text.
#include "cloud_fit/option_text.h"

#include <cmath>
#include <vector>

namespace {

// The whole of `text` as one number.
bool whole_number(const std::string& text, double* v) {
  std::size_t used = 0;
  // std::stod throws when no number opens the text and when the value is out of a double's range,
  // as with "1e999"; both become a plain refusal.
  try {
    *v = std::stod(text, &used);
  } catch (...) {
    return false;
  }
  // used counts leading blanks as well, so " 1" fills its field while "1 " does not.
  return used > 0 && used == text.size();
}

// `text` cut at every `separator`.
std::vector<std::string> fields(const std::string& text, char separator) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = text.find(separator, from);
    // Empty fields are kept: "1::2" gives three, so a count check sees the doubled separator. Text
    // without a separator, even empty text, gives one field.
    out.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return out;
    from = at + 1;
  }
}

// Exactly `count` numbers separated by `separator`.
bool numbers(const std::string& text, char separator, std::size_t count, double* v) {
  const std::vector<std::string> f = fields(text, separator);
  if (f.size() != count) return false;
  // A failure part way leaves the earlier numbers in v, which is why the parsers below read into
  // locals first.
  for (std::size_t k = 0; k < count; ++k)
    if (!whole_number(f[k], &v[k])) return false;
  return true;
}

bool refuse(const std::string& reason, const std::string& text, std::string* why) {
  *why = reason + ": " + text;
  return false;
}

}  // namespace

bool parse_radius(const std::string& text, bool* automatic, double* radius, std::string* why) {
  *automatic = text == "auto";
  // *radius is left as it was for auto.
  if (*automatic) return true;
  double r = 0.0;
  if (!whole_number(text, &r)) return refuse("radius must be a number or auto", text, why);
  if (!std::isfinite(r) || !(r > 0)) return refuse("radius must be finite and above 0", text, why);
  *radius = r;
  return true;
}

bool parse_radius_range(const std::string& text, double* lo, double* hi, std::string* why) {
  double v[2];
  if (!numbers(text, ':', 2, v)) return refuse("radius range must be MIN:MAX", text, why);
  // Equal ends pass, so "2:2" pins the radius to one value.
  if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !(v[0] > 0) || !(v[0] <= v[1]))
    return refuse("radius range must have 0 < MIN <= MAX, both finite", text, why);
  *lo = v[0], *hi = v[1];
  return true;
}

bool parse_axis(const std::string& text, SceneOptions* options, std::string* why) {
  const std::vector<std::string> parts = fields(text, ':');
  double a[3], deg = kDefaultAxisToleranceDeg;
  // fields returns at least one entry, so parts[0] exists. "0,0,1:5" splits into "0,0,1" and "5";
  // without the second part deg keeps its default.
  if (parts.size() > 2 || !numbers(parts[0], ',', 3, a) ||
      (parts.size() == 2 && !whole_number(parts[1], &deg)))
    return refuse("axis must be X,Y,Z or X,Y,Z:DEG", text, why);
  // std::hypot does not underflow as squaring would, so a direction as short as 1e-200 still has a
  // length above 0.
  if (!(std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2])) ||
      !(std::hypot(std::hypot(a[0], a[1]), a[2]) > 0.0))
    return refuse("axis must be a finite direction of some length", text, why);
  // Written as a negated range so that a NaN, which fails both comparisons, is refused too.
  if (!(deg > 0.0 && deg <= 90.0))
    return refuse("axis tolerance must be above 0 and at most 90 degrees", text, why);
  // options is written only from here on, so a refused value leaves it unchanged. The axis keeps
  // the length it was given.
  options->axis_constrained = true;
  for (int k = 0; k < 3; ++k) options->axis[k] = a[k];
  options->axis_tolerance_deg = deg;
  return true;
}

bool parse_crop(const std::string& text, CropBox* box, std::string* why) {
  const std::vector<std::string> axes = fields(text, ',');
  double v[3][2];
  bool read = axes.size() == 3;
  // The size test comes first and read stops the loop, so axes[k] is not indexed past a short
  // list.
  for (std::size_t k = 0; read && k < 3; ++k) read = numbers(axes[k], ':', 2, v[k]);
  if (!read) return refuse("crop box must be XMIN:XMAX,YMIN:YMAX,ZMIN:ZMAX", text, why);
  for (int k = 0; k < 3; ++k)
    if (!std::isfinite(v[k][0]) || !std::isfinite(v[k][1]) || !(v[k][0] <= v[k][1]))
      return refuse("crop box must have MIN <= MAX on each axis, all finite", text, why);
  // The box changes only after all three axes have passed.
  for (int k = 0; k < 3; ++k) box->min[k] = v[k][0], box->max[k] = v[k][1];
  return true;
}
