// scene_score: scores the scene segmentation on labelled real scans, object
// by object. Each scan is read with its per-point field "label" and
// segmented exactly as `arcball-fit --planes --cylinders N` does (the
// command line's own parser and options record, N 8 by default); then every
// cylinder is traced back to the labels of its inliers.
//
// Usage: scene_score [--cylinders N] [--objects FILE] [--markdown]
//                    [--fit-objects] [--threads N] SCAN...
//
// LABELS (as the Object Segmentation Database stores them)
//   0 an invalid pixel (or an unlabelled point), 1-9 the table, 10-19 the
//   background, L >= 20 object L / 10 - 1 (the parts of one object, such
//   as a mug and its handle, share the group of ten). Points without
//   finite coordinates are not read, so only labelled points count.
//
// WHEN A CYLINDER BELONGS TO AN OBJECT
//   Its inliers are grouped by label: the table, the background, each
//   object. The group holding the most of them is where the cylinder
//   comes from, printed with its share of the inliers. A cylinder belongs
//   to an object (or to the table, or the background) when at least half
//   of its inliers carry that object's labels; with no group at half it
//   lies over "several objects". The verdicts:
//     object K                  the first (best supported) cylinder on the
//                               cylindrical object K: K is found
//     second on object K        a later one on an object already found
//     a box/non-cylindrical object
//                               on an object whose kind is not cylinder
//                               (the kind is printed: box, bowl, other)
//     table, background, several objects
//   Every verdict but "object K" is a false cylinder. A cylindrical object
//   that no cylinder belongs to is missed.
//
// THE OBJECTS TABLE
//   Which objects are cylinders the labels do not say: FILE (default
//   tools/osd_objects.tsv beside this source) holds, one object a line,
//   "SCENE<TAB>OBJECT<TAB>KIND<TAB>WHAT", SCENE being the scan's file
//   name without its extension and KIND one of cylinder, box, bowl, other;
//   '#' starts a comment. An object missing from it is of kind "?": its
//   cylinders are neither found nor false, and standard error says so.
//
// OUTPUT
//   Per scan: the cylinders (radius, inliers, the group they come from and
//   its share, the verdict), the objects (kind, points, the cylinders that
//   belong to them) and a summary line. --markdown prints instead one
//   table row per scan and a total row, for docs/accuracy.md.
//   --fit-objects adds, per object, the robust fitter's single cylinder on
//   the object's own points (radius, rms against radius, share of inliers,
//   arc covered): a second opinion on its kind, and a weak one where the
//   object's flat lid outweighs its wall (the fit then takes the lid as a
//   cylinder of huge radius over an arc of a degree or two).
//   Exit status: 0, or 1 when a scan could not be read or segmented, 2 on
//   a usage error.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cloud_io/scan_reader.h"
#include "fit_cli/fit_cli.h"
#include "fitting/cylinder_fit.h"
#include "scene/scene.h"

#ifndef ARCBALL_SOURCE_DIR
#define ARCBALL_SOURCE_DIR "."
#endif

namespace {

constexpr int kDefaultCylinders = 8;
// A cylinder belongs to a group holding at least this share of its inliers.
constexpr double kBelongShare = 0.5;
constexpr char kLabelField[] = "label";

// === Labels

// Where a labelled point belongs: the table, the background, or object k
// (k >= 1).
struct Group {
  enum Kind { kTable, kBackground, kObject } kind;
  int object;
  bool operator<(const Group& o) const {
    return kind != o.kind ? kind < o.kind : object < o.object;
  }
};

Group group_of(double label) {
  const long l = static_cast<long>(label);
  if (l >= 1 && l <= 9) return {Group::kTable, 0};
  if (l >= 20) return {Group::kObject, static_cast<int>(l / 10 - 1)};
  return {Group::kBackground, 0};
}

std::string group_name(const Group& g) {
  switch (g.kind) {
    case Group::kTable: return "table";
    case Group::kBackground: return "background";
    case Group::kObject: break;
  }
  return "object " + std::to_string(g.object);
}

// === The objects table

struct ObjectInfo {
  std::string kind = "?";
  std::string what;
};

using ObjectTable = std::map<std::string, std::map<int, ObjectInfo>>;  // scene -> object -> info

bool read_objects(const std::string& path, ObjectTable* table) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "scene_score: %s: cannot be read\n", path.c_str());
    return false;
  }
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cells;
    std::stringstream s(line);
    for (std::string cell; std::getline(s, cell, '\t');) cells.push_back(cell);
    char* end = nullptr;
    const long object = cells.size() >= 3 ? std::strtol(cells[1].c_str(), &end, 10) : 0;
    const bool kind_ok = cells.size() >= 3 && (cells[2] == "cylinder" || cells[2] == "box" ||
                                               cells[2] == "bowl" || cells[2] == "other");
    if (cells.size() < 3 || object < 1 || *end != '\0' || !kind_ok) {
      std::fprintf(stderr,
                   "scene_score: %s:%d: expected SCENE, OBJECT (from 1), KIND (cylinder, box, "
                   "bowl or other) and WHAT, separated by tabs\n",
                   path.c_str(), number);
      return false;
    }
    ObjectInfo& info = (*table)[cells[0]][static_cast<int>(object)];
    info.kind = cells[2];
    info.what = cells.size() > 3 ? cells[3] : "";
  }
  return true;
}

// === Scoring one scan

struct CylinderScore {
  Group source{Group::kBackground, 0};  // the group holding the most inliers
  double share = 0.0;                   // its share of the inliers
  std::string verdict;
};

struct ObjectScore {
  std::uint64_t points = 0;
  ObjectInfo info;
  std::vector<int> cylinders;  // 1-based numbers of the cylinders that belong to it
};

struct SceneScore {
  std::string scene;
  std::uint64_t points = 0;
  double seconds = 0.0;
  SceneResult result;
  std::vector<CylinderScore> cylinders;
  std::map<int, ObjectScore> objects;
  int cylindrical = 0, found = 0, missed = 0;
  // False cylinders by what they lie on.
  int on_table = 0, on_background = 0, on_several = 0, on_non_cylinder = 0, second = 0;
  int false_cylinders() const {
    return on_table + on_background + on_several + on_non_cylinder + second;
  }
};

std::string scene_name(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  const std::size_t dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

void score(const std::vector<double>& labels, const ObjectTable& table, SceneScore& s) {
  const auto known = table.find(s.scene);
  for (double label : labels) {
    const Group g = group_of(label);
    if (g.kind != Group::kObject) continue;
    ObjectScore& o = s.objects[g.object];
    if (o.points++ == 0 && known != table.end()) {
      const auto info = known->second.find(g.object);
      if (info != known->second.end()) o.info = info->second;
    }
  }
  for (const auto& entry : s.objects) {
    if (entry.second.info.kind == "?")
      std::fprintf(stderr, "scene_score: %s: object %d is not in the objects table\n",
                   s.scene.c_str(), entry.first);
    if (entry.second.info.kind == "cylinder") ++s.cylindrical;
  }

  const std::size_t k_count = s.result.cylinders.size();
  std::vector<std::map<Group, std::uint64_t>> from(k_count);
  std::vector<std::uint64_t> inliers(k_count, 0);
  for (std::size_t i = 0; i < s.result.assignment.size(); ++i) {
    const std::int32_t k = s.result.assignment[i];
    if (k < 0) continue;
    ++from[k][group_of(labels[i])];
    ++inliers[k];
  }
  for (std::size_t k = 0; k < k_count; ++k) {
    CylinderScore c;
    std::uint64_t most = 0;
    for (const auto& g : from[k])
      if (g.second > most) {
        most = g.second;
        c.source = g.first;
      }
    c.share = inliers[k] ? static_cast<double>(most) / static_cast<double>(inliers[k]) : 0.0;
    if (c.share < kBelongShare) {
      c.verdict = "several objects";
      ++s.on_several;
    } else if (c.source.kind == Group::kTable) {
      c.verdict = "table";
      ++s.on_table;
    } else if (c.source.kind == Group::kBackground) {
      c.verdict = "background";
      ++s.on_background;
    } else {
      ObjectScore& o = s.objects[c.source.object];
      const std::string name = group_name(c.source);
      o.cylinders.push_back(static_cast<int>(k) + 1);
      if (o.info.kind == "?") {
        c.verdict = name + " (kind unknown)";
      } else if (o.info.kind != "cylinder") {
        c.verdict = "a box/non-cylindrical object (" + name + ", " + o.info.kind + ")";
        ++s.on_non_cylinder;
      } else if (o.cylinders.size() > 1) {
        c.verdict = "second on " + name;
        ++s.second;
      } else {
        c.verdict = name;
        ++s.found;
      }
    }
    s.cylinders.push_back(c);
  }
  s.missed = s.cylindrical - s.found;
}

// The robust fitter's one cylinder on each object's own points.
void fit_objects(const PointCloud& cloud, const std::vector<double>& labels, int threads,
                 const SceneScore& s) {
  std::printf("  object  fit: radius   rms/radius  inliers share  arc deg\n");
  for (const auto& entry : s.objects) {
    PointCloud own;
    for (std::size_t i = 0; i < cloud.size(); ++i) {
      const Group g = group_of(labels[i]);
      if (g.kind == Group::kObject && g.object == entry.first)
        own.push_back(cloud.x[i], cloud.y[i], cloud.z[i]);
    }
    FitOptions options;
    options.threads = threads;
    const FitResult fit = fit_cylinders(own.view(), options);
    if (!fit.ok) {
      std::printf("  %-6d  no cylinder: %s\n", entry.first, fit.error.c_str());
      continue;
    }
    const CylinderFit& f = fit.cylinders.front();
    std::printf("  %-6d  %-11.4g  %-10.3g  %-13.2f  %.0f\n", entry.first, f.cylinder.radius,
                f.rms / f.cylinder.radius, static_cast<double>(f.inliers) / own.size(), f.arc_deg);
  }
}

// === Printing

std::string numbers(const std::vector<int>& v) {
  if (v.empty()) return "-";
  std::string out;
  for (int k : v) out += (out.empty() ? "" : ",") + std::to_string(k);
  return out;
}

std::string false_kinds(const SceneScore& s) {
  return "table " + std::to_string(s.on_table) + ", background " + std::to_string(s.on_background) +
         ", several objects " + std::to_string(s.on_several) + ", non-cylindrical " +
         std::to_string(s.on_non_cylinder) + ", second on an object " + std::to_string(s.second);
}

void print_scene(const SceneScore& s) {
  std::printf("%s: %llu labelled points, %zu cylinders, %zu planes, %.2f s\n", s.scene.c_str(),
              static_cast<unsigned long long>(s.points), s.result.cylinders.size(),
              s.result.planes.size(), s.seconds);
  if (!s.result.cylinders.empty())
    std::printf("  cyl  radius     inliers  from         share  verdict\n");
  for (std::size_t k = 0; k < s.cylinders.size(); ++k) {
    const CylinderFit& f = s.result.cylinders[k];
    const CylinderScore& c = s.cylinders[k];
    std::printf("  %-3zu  %-9.4g  %-7llu  %-11s  %-5.2f  %s\n", k + 1, f.cylinder.radius,
                static_cast<unsigned long long>(f.inliers), group_name(c.source).c_str(), c.share,
                c.verdict.c_str());
  }
  std::printf("  object  kind      points  cylinders  what\n");
  for (const auto& entry : s.objects) {
    const ObjectScore& o = entry.second;
    std::printf("  %-6d  %-8s  %-6llu  %-9s  %s\n", entry.first, o.info.kind.c_str(),
                static_cast<unsigned long long>(o.points), numbers(o.cylinders).c_str(),
                o.info.what.c_str());
  }
  std::printf(
      "  summary: cylindrical objects %d, found %d, missed %d, false cylinders %d (%s), %.2f s\n",
      s.cylindrical, s.found, s.missed, s.false_cylinders(), false_kinds(s).c_str(), s.seconds);
}

void print_markdown_row(const SceneScore& s, const char* name) {
  std::printf("| %s | %d | %d | %d | %d | %d | %d | %d | %d | %d | %.1f |\n", name, s.cylindrical,
              s.found, s.missed, s.false_cylinders(), s.on_table, s.on_background, s.on_several,
              s.on_non_cylinder, s.second, s.seconds);
}

int usage() {
  std::fprintf(stderr,
               "usage: scene_score [--cylinders N] [--objects FILE] [--markdown] [--fit-objects] "
               "[--threads N] SCAN...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string cylinders = std::to_string(kDefaultCylinders), threads;  // empty: all cores
  std::string objects_path = std::string(ARCBALL_SOURCE_DIR) + "/tools/osd_objects.tsv";
  bool markdown = false, fit_each_object = false;
  std::vector<std::string> scans;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--cylinders" && has_value) {
      cylinders = argv[++i];
    } else if (a == "--threads" && has_value) {
      threads = argv[++i];
    } else if (a == "--objects" && has_value) {
      objects_path = argv[++i];
    } else if (a == "--markdown") {
      markdown = true;
    } else if (a == "--fit-objects") {
      fit_each_object = true;
    } else if (!a.empty() && a[0] == '-') {
      return usage();
    } else {
      scans.push_back(a);
    }
  }
  if (scans.empty()) return usage();

  // The options record arcball-fit's own command line gives.
  std::vector<const char*> args = {"arcball-fit", "--planes", "--cylinders", cylinders.c_str()};
  if (!threads.empty()) {
    args.push_back("--threads");
    args.push_back(threads.c_str());
  }
  for (const std::string& s : scans) args.push_back(s.c_str());
  CliOptions cli;
  if (parse_cli(static_cast<int>(args.size()), args.data(), &cli, stdout, stderr) >= 0)
    return usage();
  const SceneOptions scene_options_used = scene_options(cli);

  ObjectTable table;
  if (!read_objects(objects_path, &table)) return 2;

  if (markdown) {
    std::printf(
        "| scene | cylindrical objects | found | missed | false cylinders | on the table | on "
        "the background | over several objects | on a non-cylindrical object | second on an "
        "object | seconds |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
  }
  SceneScore total;
  int status = 0;
  for (const std::string& path : scans) {
    SceneScore s;
    s.scene = scene_name(path);
    const auto start = std::chrono::steady_clock::now();
    ScanReadOptions read_options;
    read_options.extra_field = kLabelField;
    ScanReadResult read = read_scan_file(path, {}, read_options);
    if (!read.ok) {
      std::fprintf(stderr, "scene_score: %s\n", read.error.c_str());
      status = 1;
      continue;
    }
    s.points = read.cloud.size();
    s.result = segment_scene(read.cloud.view(), scene_options_used);
    s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // No cylinder found is a result to score; options out of range, or a
    // cloud too small to segment, are not.
    if (s.result.assignment.size() != read.cloud.size()) {
      std::fprintf(stderr, "scene_score: %s: %s\n", path.c_str(), s.result.error.c_str());
      status = 1;
      continue;
    }
    score(read.extra, table, s);
    if (markdown) {
      print_markdown_row(s, s.scene.c_str());
    } else {
      print_scene(s);
      if (fit_each_object) fit_objects(read.cloud, read.extra, cli.threads, s);
    }
    total.cylindrical += s.cylindrical;
    total.found += s.found;
    total.missed += s.missed;
    total.on_table += s.on_table;
    total.on_background += s.on_background;
    total.on_several += s.on_several;
    total.on_non_cylinder += s.on_non_cylinder;
    total.second += s.second;
    total.seconds += s.seconds;
  }
  if (markdown) print_markdown_row(total, "**total**");
  return status;
}
