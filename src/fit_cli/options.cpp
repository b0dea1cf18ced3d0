// The command line of arcball-fit, parsed with CLI11.
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cloud_fit/option_text.h"
#include "fit_cli/fit_cli.h"

namespace {

const char* const kFooter =
    "FILE is a text (x y z per line), PLY, PCD or LAS point file; \"-\" reads standard input\n"
    "(a file named -NAME is read when it exists; or write -- -NAME, or ./-NAME).\n"
    "\n"
    "Exit status:\n"
    "  0  every file gave its cylinders\n"
    "  1  some file could not be read, or held no cylinder (the others are still\n"
    "     reported); this wins over 3\n"
    "  2  usage error\n"
    "  3  some fit stopped at --max-steps";

// CLI11's check of a value: "" when parse(text) takes it, else why not.
template <class Parse>
CLI::Validator value_check(const char* name, Parse parse) {
  return CLI::Validator(
      [parse](std::string& text) {
        std::string why;
        return parse(text, &why) ? std::string() : why;
      },
      "", name);
}

// === Files whose names start with '-'
//
// A word such as "-pipe.txt" that names no option would be taken for
// options by the parser. When a file of that name exists it is read: the
// word reaches the parser behind kFileMark, which makes it a FILE, and
// loses the mark again. Otherwise the message says how to name such a
// file. Words after "--", and an option's value, are left alone.

constexpr char kFileMark = '\x1f';  // no name begins with a unit separator

bool starts_like_option(const char* word) { return word[0] == '-' && word[1] != '\0'; }

// Whether `word` is, or begins, an option of app that takes a value.
bool takes_value(const CLI::App& app, const std::string& word) {
  if (word.compare(0, 2, "--") != 0 || word.find('=') != std::string::npos) return false;
  const CLI::Option* o = app.get_option_no_throw(word);
  return o != nullptr && o->get_items_expected_min() > 0;
}

// The words for the parser; false with *why for a word that starts with
// '-' and is neither an option nor a file.
bool mark_dash_files(const CLI::App& app, int argc, const char* const* argv,
                     std::vector<std::string>* words, std::string* why) {
  words->assign(argv, argv + argc);
  for (int i = 1; i < argc; ++i) {
    std::string& w = (*words)[i];
    if (w == "--") break;
    if (takes_value(app, w)) {
      ++i;
      continue;
    }
    if (w[0] == kFileMark) w.insert(0, 1, kFileMark);  // keeps its own mark
    if (!starts_like_option(w.c_str()) || w.compare(0, 2, "--") == 0 ||
        app.get_option_no_throw(w) != nullptr)
      continue;
    struct stat st;
    if (::lstat(w.c_str(), &st) == 0) {
      w.insert(0, 1, kFileMark);
      continue;
    }
    *why = w + ": no such option or file; a file whose name starts with '-' is written -- " + w +
           " or ./" + w;
    return false;
  }
  return true;
}

void unmark_files(std::vector<std::string>& files) {
  for (std::string& f : files)
    if (!f.empty() && f[0] == kFileMark) f.erase(0, 1);
}

}  // namespace

int parse_cli(int argc, const char* const* argv, CliOptions* out, std::FILE* out_stream,
              std::FILE* err_stream) {
  CliOptions o;
  CLI::App app{"Fits cylinders to 3D point clouds and reports their radius, axis and fit.",
               "arcball-fit"};
  app.set_version_flag("--version", std::string("arcball-fit ") + ARCBALL_VERSION,
                       "Print the version and exit");
  app.footer(kFooter);

  std::string radius = "auto", outliers = "auto", radius_range, axis, crop;
  const CLI::Validator at_least_one =
      CLI::Range(1, std::numeric_limits<int>::max()).description("");
  app.add_option("FILE", o.files, "Point files to fit (\"-\": standard input)")->required();
  app.add_option("--radius", radius, "Fixed radius R, or auto to estimate it")
      ->type_name("R|auto")
      ->default_str("auto")
      ->check(value_check("radius", [](const std::string& text, std::string* why) {
        bool automatic;
        double r;
        return parse_radius(text, &automatic, &r, why);
      }));
  app.add_option("--radius-range", radius_range,
                 "Keep only cylinders whose radius lies in MIN to MAX (0 < MIN <= MAX)")
      ->type_name("MIN:MAX")
      ->check(value_check("radius range", [](const std::string& text, std::string* why) {
        double lo, hi;
        return parse_radius_range(text, &lo, &hi, why);
      }));
  app.add_option("--axis", axis,
                 "Keep only cylinders whose axis lies within DEG degrees (default 5) of X,Y,Z")
      ->type_name("X,Y,Z[:DEG]")
      ->check(value_check("axis", [](const std::string& text, std::string* why) {
        SceneOptions so;
        return parse_axis(text, &so, why);
      }));
  app.add_option("--crop", crop, "Keep only the points inside the box, before anything else")
      ->type_name("XMIN:XMAX,YMIN:YMAX,ZMIN:ZMAX")
      ->check(value_check("crop box", [](const std::string& text, std::string* why) {
        CropBox box;
        return parse_crop(text, &box, why);
      }));
  app.add_option("--cylinders", o.cylinders, "Find up to N cylinders, each on its own points")
      ->type_name("N")
      ->default_val(1)
      ->check(at_least_one);
  app.add_option("--outliers", outliers,
                 "auto: points that do not fit get no weight; none: every point counts")
      ->type_name("auto|none")
      ->default_str("auto")
      ->check(CLI::IsMember({"auto", "none"}).description(""));
  app.add_option("--max-steps", o.max_steps, "Iteration limit")
      ->type_name("N")
      ->default_val(200)
      ->check(at_least_one);
  app.add_flag("--planes", o.planes, "Also report the planes found (floors, tables, walls)");
  app.add_flag("--json", o.json, "One JSON object per fitted cylinder, one per line");
  app.add_flag("--wide", o.wide,
               "The table with every figure: axis point and ends, axis error, max, steps, stop");
  app.add_flag("--trace", o.trace, "Also report every iteration");
  app.add_option("--map", o.map_path, "Write the deviation map of the first cylinder (PNG)")
      ->type_name("FILE.png");
  app.add_option("--residuals", o.residuals_path,
                 "Write x,y,z,distance,cylinder,inlier for every point (CSV)")
      ->type_name("FILE.csv");
  app.add_option("--segments", o.segments_path,
                 "Write every point with its shape, distance and colour (PLY)")
      ->type_name("FILE.ply");
  app.add_option("--mesh", o.mesh_path, "Write the fitted shapes as triangles (PLY)")
      ->type_name("FILE.ply");
  app.add_option("--gui-steps", o.gui_steps,
                 "Print exactly what the desktop program prints after loading the "
                 "file and pressing ICP K times, and nothing else")
      ->type_name("K")
      ->check(CLI::Range(0, std::numeric_limits<int>::max()).description(""));
  app.add_option("--threads", o.threads, "Worker threads (default: all cores)")
      ->type_name("N")
      ->check(at_least_one);
  std::ostringstream so, se;
  try {
    std::vector<std::string> words;
    std::string why;
    if (!mark_dash_files(app, argc, argv, &words, &why)) throw CLI::ValidationError(why);
    std::vector<const char*> marked;
    for (const std::string& w : words) marked.push_back(w.c_str());
    app.parse(argc, marked.data());
    unmark_files(o.files);
    // Checks that need the whole line. The desktop session has none of
    // the fitting or output options; with it they could only mislead.
    if (o.gui_steps >= 0)
      for (const char* other : {"--radius", "--radius-range", "--axis", "--crop", "--cylinders",
                                "--outliers", "--max-steps", "--planes", "--json", "--wide",
                                "--trace", "--map", "--residuals", "--segments", "--mesh"})
        if (app.count(other) > 0)
          throw CLI::ValidationError("--gui-steps",
                                     std::string("cannot be combined with ") + other);
    if (app.count("--radius") > 0 && app.count("--radius-range") > 0)
      throw CLI::ValidationError("--radius-range", "cannot be combined with --radius");
    if (o.files.size() != 1) {
      const char* which = o.gui_steps >= 0            ? "--gui-steps"
                          : !o.map_path.empty()       ? "--map"
                          : !o.residuals_path.empty() ? "--residuals"
                          : !o.segments_path.empty()  ? "--segments"
                          : !o.mesh_path.empty()      ? "--mesh"
                                                      : nullptr;
      if (which) throw CLI::ValidationError(std::string(which), "takes exactly one FILE");
    }
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() != 0) {
      // One line, as every other complaint of the program.
      std::fprintf(err_stream, "arcball-fit: %s (see --help)\n", e.what());
      return kExitUsage;
    }
    app.exit(e, so, se);  // the help or the version
    std::fputs(so.str().c_str(), out_stream);
    std::fputs(se.str().c_str(), err_stream);
    std::fflush(out_stream);
    return kExitOk;
  }
  // The values were checked above: these parse.
  std::string why;
  parse_radius(radius, &o.radius_auto, &o.radius, &why);
  o.radius_range =
      !radius_range.empty() && parse_radius_range(radius_range, &o.radius_min, &o.radius_max, &why);
  if (!axis.empty()) {
    SceneOptions so;
    parse_axis(axis, &so, &why);
    o.axis_constrained = true;
    for (int k = 0; k < 3; ++k) o.axis[k] = so.axis[k];
    o.axis_tolerance_deg = so.axis_tolerance_deg;
  }
  o.crop = !crop.empty() && parse_crop(crop, &o.crop_box, &why);
  o.outliers_auto = outliers == "auto";
  *out = o;
  return -1;
}
