// The Python module arcball_fit: arcball-fit's segmentation and fitter on
// numpy arrays, through the same library calls as the command (cloud_fit),
// so its figures are the command's --json figures bit for bit.
//
// CONVENTIONS
//   - Points are an (N, 3) array of float64 or float32 (anything else that
//     numpy can turn into float64 is converted first), any strides. The
//     core reads three arrays x, y, z (a CloudView): an array whose
//     columns are contiguous float64 (column order, as read() returns) is
//     read where it lies; any other layout, float32, a crop box or a row
//     with a coordinate that is not finite costs one copy of the points
//     kept into three arrays (24 bytes a point), nothing more.
//   - As the command: rows with a coordinate that is not finite are
//     skipped and counted, then the crop box keeps its points, then the
//     segmentation runs on what is left, in the rows' order.
//   - Records are dictionaries with the keys and values of the command's
//     JSON objects (cloud_fit/records.h), less "file".
//   - labels and distances have one entry per row of the array given:
//     --segments' shape numbers and signed distances; a row skipped or
//     cropped has label 0 and distance NaN.
//   - Option values are written as the command's text (numbers with all
//     their digits) and parsed by the same functions (cloud_fit/
//     option_text.h), so a value is refused with the command's reason, as
//     ValueError; a file that cannot be opened is OSError, any other
//     reason ValueError, with the command's line.
//   - The work runs with the GIL released.
//
// FUNCTIONS
//   segment fit_cylinder read
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "cloud_fit/cloud_fit.h"
#include "cloud_fit/option_text.h"
#include "cloud_fit/records.h"
#include "cloud_io/scan_reader.h"
#include "fitting/cylinder_fit.h"

namespace py = pybind11;

namespace {

// === Option values

// A number with all its digits, as the command's text would hold it.
std::string number_text(const py::handle& value, const char* what) {
  double v = 0.0;
  try {
    v = value.cast<double>();
  } catch (const py::cast_error&) {
    throw py::value_error(std::string(what) + " must hold numbers");
  }
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// The items of a sequence of `count`, else a ValueError naming `form`.
std::vector<py::handle> items(const py::handle& value, std::size_t count, const char* form) {
  if (py::isinstance<py::str>(value) || !py::isinstance<py::sequence>(value) ||
      py::len(value) != count)
    throw py::value_error(std::string(form));
  std::vector<py::handle> out;
  for (const py::handle& item : value) out.push_back(item);
  return out;
}

void check(bool parsed, const std::string& why) {
  if (!parsed) throw py::value_error(why);
}

void set_radius(const py::object& radius, const py::object& radius_range, SceneOptions* so) {
  std::string why;
  if (!radius.is_none() && !radius_range.is_none())
    throw py::value_error("radius_range cannot be combined with radius");
  if (!radius.is_none()) {
    const std::string text = py::isinstance<py::str>(radius) ? radius.cast<std::string>()
                                                             : number_text(radius, "radius");
    bool automatic = true;
    check(parse_radius(text, &automatic, &so->radius, &why), why);
    if (!automatic) so->radius_mode = RadiusMode::kFixed;
  }
  if (!radius_range.is_none()) {
    const auto v = items(radius_range, 2, "radius_range must be (MIN, MAX)");
    const std::string text =
        number_text(v[0], "radius_range") + ":" + number_text(v[1], "radius_range");
    check(parse_radius_range(text, &so->radius_min, &so->radius_max, &why), why);
    so->radius_mode = RadiusMode::kRange;
  }
}

void set_axis(const py::object& axis, double axis_deg, SceneOptions* so) {
  if (axis.is_none()) return;
  const auto v = items(axis, 3, "axis must be (X, Y, Z)");
  const py::float_ deg(axis_deg);
  const std::string text = number_text(v[0], "axis") + "," + number_text(v[1], "axis") + "," +
                           number_text(v[2], "axis") + ":" + number_text(deg, "axis_deg");
  std::string why;
  check(parse_axis(text, so, &why), why);
}

// The crop box, or false for none.
bool crop_box(const py::object& crop, CropBox* box) {
  if (crop.is_none()) return false;
  const char* form = "crop must be ((XMIN, XMAX), (YMIN, YMAX), (ZMIN, ZMAX))";
  std::string text;
  for (const py::handle& axis : items(crop, 3, form)) {
    const auto v = items(axis, 2, form);
    text += (text.empty() ? "" : ",") + number_text(v[0], "crop") + ":" + number_text(v[1], "crop");
  }
  std::string why;
  check(parse_crop(text, box, &why), why);
  return true;
}

bool robust_weights(const std::string& outliers) {
  if (outliers != "auto" && outliers != "none")
    throw py::value_error("outliers must be auto or none: " + outliers);
  return outliers == "auto";
}

int steps(int max_steps) {
  if (max_steps < 1) throw py::value_error("max_steps must be at least 1");
  return max_steps;
}

int thread_count(int threads) {
  if (threads < 0) throw py::value_error("threads must be 0 (all cores) or more");
  return threads;
}

// === Points from numpy

// An (N, 3) array as the module reads it: its bytes, strides and type.
struct ArrayPoints {
  py::array array;  // held while the work runs
  const char* data = nullptr;
  std::size_t rows = 0;
  std::ptrdiff_t row_stride = 0, column_stride = 0;
  bool single = false;  // float32

  double at(std::size_t i, int k) const {
    const char* p = data + static_cast<std::ptrdiff_t>(i) * row_stride + k * column_stride;
    if (single) {
      float f;
      std::memcpy(&f, p, sizeof f);
      return f;
    }
    double d;
    std::memcpy(&d, p, sizeof d);
    return d;
  }
  bool finite(std::size_t i) const {
    return std::isfinite(at(i, 0)) && std::isfinite(at(i, 1)) && std::isfinite(at(i, 2));
  }
};

ArrayPoints array_points(const py::object& points) {
  ArrayPoints a;
  if (py::isinstance<py::array_t<double>>(points) || py::isinstance<py::array_t<float>>(points)) {
    a.array = points.cast<py::array>();
  } else {
    // Lists, integers, other byte orders: float64, converted once.
    a.array = py::array_t<double, py::array::forcecast>::ensure(points);
    if (!a.array) {
      PyErr_Clear();
      throw py::value_error("points must be an (N, 3) array of numbers");
    }
  }
  if (a.array.ndim() != 2 || a.array.shape(1) != 3) {
    std::string shape;
    for (py::ssize_t k = 0; k < a.array.ndim(); ++k)
      shape += (k ? ", " : "") + std::to_string(a.array.shape(k));
    if (a.array.ndim() == 1) shape += ",";
    throw py::value_error("points must be an (N, 3) array, not of shape (" + shape + ")");
  }
  a.single = py::isinstance<py::array_t<float>>(a.array);
  a.data = static_cast<const char*>(a.array.data());
  a.rows = static_cast<std::size_t>(a.array.shape(0));
  a.row_stride = a.array.strides(0);
  a.column_stride = a.array.strides(1);
  return a;
}

// The points fitted: where they lie, or copied.
struct Prepared {
  PointCloud copy;  // when copied
  CloudView view;
  std::uint64_t skipped = 0, cropped = 0;
};

// Whether row i is fitted: finite and, when there is a box, inside it.
bool kept(const ArrayPoints& a, std::size_t i, const CropBox* box) {
  return a.finite(i) && (!box || box->contains(a.at(i, 0), a.at(i, 1), a.at(i, 2)));
}

// Skips the rows that are not finite and crops, as the command's reader
// and --crop do. Runs without the GIL.
Prepared prepare(const ArrayPoints& a, const CropBox* box) {
  Prepared p;
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.rows; ++i) {
    if (!a.finite(i))
      ++p.skipped;
    else if (box && !box->contains(a.at(i, 0), a.at(i, 1), a.at(i, 2)))
      ++p.cropped;
    else
      ++n;
  }
  const bool columns = !a.single && a.row_stride == static_cast<std::ptrdiff_t>(sizeof(double)) &&
                       a.column_stride % static_cast<std::ptrdiff_t>(sizeof(double)) == 0 &&
                       reinterpret_cast<std::uintptr_t>(a.data) % alignof(double) == 0;
  if (columns && n == a.rows) {
    const double* x = reinterpret_cast<const double*>(a.data);
    const std::ptrdiff_t next = a.column_stride / static_cast<std::ptrdiff_t>(sizeof(double));
    p.view = {x, x + next, x + 2 * next, a.rows};
    return p;
  }
  p.copy.x.resize(n);
  p.copy.y.resize(n);
  p.copy.z.resize(n);
  std::size_t j = 0;
  for (std::size_t i = 0; i < a.rows; ++i) {
    if (!kept(a, i, box)) continue;
    p.copy.x[j] = a.at(i, 0);
    p.copy.y[j] = a.at(i, 1);
    p.copy.z[j] = a.at(i, 2);
    ++j;
  }
  p.view = p.copy.view();
  return p;
}

// === Results

py::object to_python(const nlohmann::ordered_json& j) {
  using Type = nlohmann::ordered_json::value_t;
  switch (j.type()) {
    case Type::object: {
      py::dict d;
      for (const auto& item : j.items()) d[py::str(item.key())] = to_python(item.value());
      return std::move(d);
    }
    case Type::array: {
      py::list l;
      for (const auto& v : j) l.append(to_python(v));
      return std::move(l);
    }
    case Type::string: return py::str(j.get_ref<const std::string&>());
    case Type::boolean: return py::bool_(j.get<bool>());
    case Type::number_integer: return py::int_(j.get<std::int64_t>());
    case Type::number_unsigned: return py::int_(j.get<std::uint64_t>());
    case Type::number_float: return py::float_(j.get<double>());
    default: break;
  }
  return py::none();
}

// What segment() returns.
struct Segmentation {
  py::list cylinders, planes;
  py::array_t<std::int32_t> labels;
  py::array_t<float> distances;
  std::uint64_t points = 0, skipped = 0, cropped = 0;
};

// labels and distances of every row: --segments' figures for the rows
// fitted (the k-th row kept is the cloud's point k), 0 and NaN for the rest.
void fill_rows(const ArrayPoints& a, const CropBox* box, CloudView cloud, const SceneResult& scene,
               bool planes, std::int32_t* labels, float* distances) {
  std::size_t k = 0;
  for (std::size_t i = 0; i < a.rows; ++i) {
    if (!kept(a, i, box)) {
      labels[i] = 0;
      distances[i] = std::numeric_limits<float>::quiet_NaN();
      continue;
    }
    const std::int32_t s = segment_assignment(scene, k, planes);
    double d = std::numeric_limits<double>::quiet_NaN();
    if (!segment_distance(cloud, k, s, scene, &d)) d = std::numeric_limits<double>::quiet_NaN();
    labels[i] = shape_number(s);
    distances[i] = static_cast<float>(d);
    ++k;
  }
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Segmentation segment(const py::object& points, int cylinders, bool planes, const py::object& radius,
                     const py::object& radius_range, const py::object& axis, double axis_deg,
                     const py::object& crop, const std::string& outliers, int max_steps, bool trace,
                     int threads) {
  const auto start = std::chrono::steady_clock::now();
  SceneOptions so;
  so.max_cylinders = cylinders;
  so.all_planes = planes;
  set_radius(radius, radius_range, &so);
  set_axis(axis, axis_deg, &so);
  CropBox box;
  const CropBox* cropping = crop_box(crop, &box) ? &box : nullptr;
  so.robust = robust_weights(outliers);
  so.max_steps = steps(max_steps);
  so.trace = trace;
  so.threads = thread_count(threads);
  const ArrayPoints a = array_points(points);

  Segmentation out;
  out.labels = py::array_t<std::int32_t>(static_cast<py::ssize_t>(a.rows));
  out.distances = py::array_t<float>(static_cast<py::ssize_t>(a.rows));
  std::int32_t* labels = out.labels.mutable_data();
  float* distances = out.distances.mutable_data();
  Prepared p;
  CloudFit fit;
  {
    py::gil_scoped_release free;
    p = prepare(a, cropping);
    fit = fit_cloud(p.view, so);
    if (fit.ok || fit.error == kNoCylinderFound)
      fill_rows(a, cropping, p.view, fit.scene, planes, labels, distances);
  }
  // A cloud without a cylinder still has its planes; anything else that
  // stops the fit is an error.
  if (!fit.ok && fit.error != kNoCylinderFound) throw py::value_error(fit.error);
  out.points = p.view.n;
  out.skipped = p.skipped;
  out.cropped = p.cropped;
  RecordHead head;
  head.points = out.points;
  head.skipped = p.skipped;
  head.crop = cropping != nullptr;
  head.cropped = p.cropped;
  head.seconds = seconds_since(start);
  const SceneResult& s = fit.scene;
  for (std::size_t k = 0; fit.ok && k < s.cylinders.size(); ++k)
    out.cylinders.append(to_python(cylinder_record(
        head, s.cylinders[k], k < s.layout.size() ? &s.layout[k] : nullptr, (int)k, trace)));
  for (std::size_t j = 0; planes && j < s.planes.size(); ++j)
    out.planes.append(to_python(plane_record(head, s.planes[j], (int)j)));
  return out;
}

py::dict fit_cylinder(const py::object& points, const py::object& radius,
                      const std::string& outliers, int max_steps, bool trace, int threads) {
  const auto start = std::chrono::steady_clock::now();
  SceneOptions so;  // read for the radius only
  set_radius(radius, py::none(), &so);
  FitOptions fo;
  fo.fixed_radius = so.radius_mode == RadiusMode::kFixed;
  fo.radius = so.radius;
  fo.robust = robust_weights(outliers);
  fo.max_cylinders = 1;
  fo.max_steps = steps(max_steps);
  fo.trace = trace;
  fo.threads = thread_count(threads);
  const ArrayPoints a = array_points(points);
  Prepared p;
  FitResult fit;
  {
    py::gil_scoped_release free;
    p = prepare(a, nullptr);
    fit = fit_cylinders(p.view, fo);
  }
  if (!fit.ok || fit.cylinders.empty()) throw py::value_error(fit.error);
  if (!fit_is_finite(fit.cylinders[0])) throw py::value_error("the fit gave a non-finite figure");
  RecordHead head;
  head.points = p.view.n;
  head.skipped = p.skipped;
  head.seconds = seconds_since(start);
  return to_python(cylinder_record(head, fit.cylinders[0], nullptr, 0, trace));
}

py::tuple read_scan(const std::string& path) {
  ScanReadResult r;
  int open_error = 0;
  {
    py::gil_scoped_release free;
    // A file that cannot be opened is the system's error; the reader says
    // the same in its line.
    const int fd = path == "-" ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
      open_error = errno;
    else if (fd != STDIN_FILENO)
      ::close(fd);
    r = read_scan_file(path);
  }
  if (!r.ok) {
    if (open_error == 0) throw py::value_error(r.error);
    py::object e = py::module_::import("builtins").attr("OSError")(r.error);
    // errno alone: a filename would make the message Python's, not the line.
    e.attr("errno") = open_error;
    PyErr_SetObject(PyExc_OSError, e.ptr());
    throw py::error_already_set();
  }
  // Column order: each coordinate's column is contiguous, as the core
  // reads it, so segment() reads this array where it lies. Each of the
  // reader's arrays is freed once copied.
  const std::size_t n = r.cloud.size();
  py::array_t<double, py::array::f_style> points({static_cast<py::ssize_t>(n), py::ssize_t{3}});
  double* out = points.mutable_data();
  {
    py::gil_scoped_release free;
    for (std::vector<double>* column : {&r.cloud.x, &r.cloud.y, &r.cloud.z}) {
      std::copy(column->begin(), column->end(), out);
      out += n;
      std::vector<double>().swap(*column);
    }
  }
  return py::make_tuple(points, r.skipped);
}

}  // namespace

PYBIND11_MODULE(arcball_fit, m) {
  m.doc() = R"(Cylinders and planes in 3D point clouds: arcball-fit on numpy arrays.

segment(points, ...)       the cylinders (and planes) of a scene, as arcball-fit finds them
fit_cylinder(points, ...)  one cylinder fitted to all the points, robustly
read(path)                 a text, PLY, PCD or LAS scan as an (N, 3) array

The figures are arcball-fit --json's, bit for bit: each cylinder or plane
is a dict with the keys of its JSON object (less "file"). Points are an
(N, 3) array of float64 or float32, any layout; rows with a coordinate
that is not finite are skipped and counted, as the reader skips them.
Errors raise ValueError (OSError for a file that cannot be opened) with
the program's one-line reason.)";

  py::class_<Segmentation>(m, "Segmentation",
                           "What segment() found: cylinders, planes, labels and distances.")
      .def_readonly("cylinders", &Segmentation::cylinders,
                    "A dict per cylinder, best supported first: the keys of arcball-fit's JSON "
                    "(radius, radius_stderr, axis_point, axis_direction, inliers, ...). Empty "
                    "when no cylinder is supported.")
      .def_readonly("planes", &Segmentation::planes,
                    "A dict per plane (with planes=True), in the order found: normal, point, "
                    "inliers, rms, extent, ...")
      .def_readonly("labels", &Segmentation::labels,
                    "int32, one per row: k for cylinder k, -j for plane j (with planes=True), "
                    "0 for none (and for rows skipped or cropped), as --segments numbers them.")
      .def_readonly("distances", &Segmentation::distances,
                    "float32, one per row: the signed distance to the row's shape, or to the "
                    "nearest cylinder for none; NaN for rows skipped or cropped.")
      .def_readonly("points", &Segmentation::points, "Rows fitted.")
      .def_readonly("skipped", &Segmentation::skipped,
                    "Rows left out for a coordinate that is not finite.")
      .def_readonly("cropped", &Segmentation::cropped, "Rows left out by the crop box.")
      .def("__repr__", [](const Segmentation& s) {
        return "<arcball_fit.Segmentation: " + std::to_string(py::len(s.cylinders)) +
               " cylinders, " + std::to_string(py::len(s.planes)) + " planes, " +
               std::to_string(s.points) + " points>";
      });

  m.def("segment", &segment, py::arg("points"), py::kw_only(), py::arg("cylinders") = 1,
        py::arg("planes") = false, py::arg("radius") = py::none(),
        py::arg("radius_range") = py::none(), py::arg("axis") = py::none(),
        py::arg("axis_deg") = kDefaultAxisToleranceDeg, py::arg("crop") = py::none(),
        py::arg("outliers") = "auto", py::arg("max_steps") = 200, py::arg("trace") = false,
        py::arg("threads") = 0,
        R"(The cylinders (and planes) of a scene, as arcball-fit finds them.

points        (N, 3) array of float64 or float32
cylinders     find up to this many (--cylinders)
planes        also report the planes: floors, tables, walls (--planes)
radius        None or "auto": estimated; a number: only cylinders of that
              radius, held fixed (--radius)
radius_range  (MIN, MAX): only cylinders whose radius lies in it
axis          (X, Y, Z): only cylinders whose axis lies within axis_deg
              degrees of it, either way (--axis X,Y,Z:DEG)
crop          ((XMIN, XMAX), (YMIN, YMAX), (ZMIN, ZMAX)): only the rows
              inside the box, before anything else (--crop)
outliers      "auto": points that do not fit get no weight; "none"
max_steps     iteration limit of each cylinder's fit (--max-steps)
trace         each cylinder's dict gets its iterations under "trace"
threads       0: all cores; the result is the same whatever the number

Returns a Segmentation: .cylinders and .planes (dicts with arcball-fit's
JSON keys), .labels and .distances (one per row), .points, .skipped,
.cropped. A cloud without a supported cylinder gives no cylinder (its
planes are still there); bad options and too few points raise
ValueError.)");

  m.def("fit_cylinder", &fit_cylinder, py::arg("points"), py::kw_only(),
        py::arg("radius") = py::none(), py::arg("outliers") = "auto", py::arg("max_steps") = 200,
        py::arg("trace") = false, py::arg("threads") = 0,
        R"(One cylinder fitted to the points by the robust fitter, without the
scene segmentation: the least-squares cylinder in the orthogonal distance,
points that do not fit weighted out (outliers="auto"), with its standard
errors (radius_stderr, axis_stderr_deg).

radius  None or "auto": estimated; a number: held fixed

Returns a dict with the keys of arcball-fit's JSON for a cylinder. Raises
ValueError when the points support no cylinder (too few, on a line or a
plane), with the fitter's reason.)");

  m.def("read", &read_scan, py::arg("path"),
        R"(Reads a text, PLY, PCD or LAS scan (the format from its content) as
arcball-fit does. Returns (points, skipped): an (N, 3) float64 array in
column order, which segment() and fit_cylinder() read without a copy,
and the number of points left out for a coordinate that is not finite.
Raises OSError when the file cannot be opened, ValueError when it cannot
be read (the line says where and why).)");
}
