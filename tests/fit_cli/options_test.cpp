// The command line: what is accepted with which values, and what is a
// usage error (status 2, a message on standard error, nothing on standard
// output).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fit_cli/fit_cli.h"

namespace {

// Runs the command-line parser in-process and checks what it returns, stores and prints. Each test
// hands a list of words to parse(), which calls parse_cli with two temporary files as its output
// streams and gathers the status, the options and both texts in one Parsed. The tests tell three
// endings apart by status: -1 when the options are ready for a run, 0 when help or version text
// was the whole job, and kExitUsage when the words are refused. Nothing is shared between calls,
// so a test may parse several command lines in a row.
struct Parsed {
  int status;
  CliOptions options;
  std::string out, err;
};

// The stream has just been written, so its position is at the end; without the rewind the first
// fread would return 0 and the text would look empty. Appending by count keeps zero bytes too.
std::string slurp(std::FILE* f) {
  std::string s;
  std::rewind(f);
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

// Takes the words by value because it puts the program name in front: parse_cli expects argv as
// main gets it, with the options starting at index 1.
Parsed parse(std::vector<const char*> args) {
  args.insert(args.begin(), "arcball-fit");
  Parsed p;
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  p.status = parse_cli((int)args.size(), args.data(), &p.options, out, err);
  p.out = slurp(out);
  p.err = slurp(err);
  std::fclose(out);
  std::fclose(err);
  return p;
}

TEST(Options, Defaults) {
  Parsed p = parse({"a.txt"});
  // ASSERT rather than EXPECT: after a refusal the option values below would mean nothing, and the
  // parser's own message says why.
  ASSERT_EQ(p.status, -1) << p.err;
  const CliOptions& o = p.options;
  EXPECT_EQ(o.files, std::vector<std::string>{"a.txt"});
  EXPECT_TRUE(o.radius_auto);
  EXPECT_FALSE(o.radius_range);
  EXPECT_FALSE(o.planes);
  EXPECT_EQ(o.cylinders, 1);
  EXPECT_TRUE(o.outliers_auto);
  EXPECT_EQ(o.max_steps, 200);
  EXPECT_FALSE(o.json);
  EXPECT_FALSE(o.trace);
  EXPECT_TRUE(o.map_path.empty());
  EXPECT_TRUE(o.residuals_path.empty());
  // -1 stands for not given, since 0 is a step count that --gui-steps accepts.
  EXPECT_EQ(o.gui_steps, -1);
  // 0 can only mean that --threads was not given, because the option itself refuses 0.
  EXPECT_EQ(o.threads, 0);
}

TEST(Options, ValuesReachTheOptions) {
  Parsed p = parse({"--radius", "51.5", "--cylinders", "3", "--outliers", "none", "--max-steps",
                    "9", "--json", "--trace", "--threads", "2", "a.txt", "-", "b.ply"});
  ASSERT_EQ(p.status, -1) << p.err;
  const CliOptions& o = p.options;
  // A lone "-" counts as a file name, not an option, and the files keep the order in which they
  // were typed.
  EXPECT_EQ(o.files, (std::vector<std::string>{"a.txt", "-", "b.ply"}));
  EXPECT_FALSE(o.radius_auto);
  // Exact comparison is sound here: 51.5 has an exact binary form, as do the other fractions used
  // in this test.
  EXPECT_EQ(o.radius, 51.5);
  EXPECT_EQ(o.cylinders, 3);
  EXPECT_FALSE(o.outliers_auto);
  EXPECT_EQ(o.max_steps, 9);
  EXPECT_TRUE(o.json && o.trace);
  EXPECT_EQ(o.threads, 2);

  p = parse({"--map", "m.png", "--residuals", "r.csv", "--segments", "s.ply", "--mesh", "m.ply",
             "--radius", "auto", "a.txt"});
  ASSERT_EQ(p.status, -1) << p.err;
  EXPECT_EQ(p.options.map_path, "m.png");
  EXPECT_EQ(p.options.residuals_path, "r.csv");
  EXPECT_EQ(p.options.segments_path, "s.ply");
  EXPECT_EQ(p.options.mesh_path, "m.ply");
  EXPECT_TRUE(p.options.radius_auto);

  p = parse({"--radius-range", "2.5:40", "--planes", "a.txt"});
  ASSERT_EQ(p.status, -1) << p.err;
  // A range leaves radius_auto set; radius_range is what tells it from a plain automatic radius.
  EXPECT_TRUE(p.options.radius_auto);
  EXPECT_TRUE(p.options.radius_range);
  EXPECT_EQ(p.options.radius_min, 2.5);
  EXPECT_EQ(p.options.radius_max, 40.0);
  EXPECT_TRUE(p.options.planes);
  p = parse({"--radius-range", "7:7", "a.txt"});  // one radius, as a range
  ASSERT_EQ(p.status, -1) << p.err;
  EXPECT_EQ(p.options.radius_min, 7.0);
  EXPECT_EQ(p.options.radius_max, 7.0);

  p = parse({"--gui-steps", "0", "--threads", "1", "a.txt"});
  ASSERT_EQ(p.status, -1) << p.err;
  EXPECT_EQ(p.options.gui_steps, 0);

  // The axis is stored as typed, not scaled to unit length, so 0,0,2 gives axis[2] == 2. The crop
  // value starts with '-' and must still be taken as the option's value; its third range, 0:3e2,
  // ends at 300.
  p = parse({"--axis", "0,0,2:10", "--crop", "-1:1,-2.5:2,0:3e2", "a.txt"});
  ASSERT_EQ(p.status, -1) << p.err;
  EXPECT_TRUE(p.options.axis_constrained);
  EXPECT_EQ(p.options.axis[0], 0.0);
  EXPECT_EQ(p.options.axis[2], 2.0);
  EXPECT_EQ(p.options.axis_tolerance_deg, 10.0);
  EXPECT_TRUE(p.options.crop);
  const double lo[3] = {-1.0, -2.5, 0.0}, hi[3] = {1.0, 2.0, 300.0};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(p.options.crop_box.min[k], lo[k]) << k;
    EXPECT_EQ(p.options.crop_box.max[k], hi[k]) << k;
  }
  p = parse({"--axis", "1,0,0", "a.txt"});  // the default tolerance
  ASSERT_EQ(p.status, -1) << p.err;
  EXPECT_EQ(p.options.axis_tolerance_deg, 5.0);
  EXPECT_FALSE(p.options.crop);
}

TEST(Options, BadValuesAreUsageErrors) {
  // Most rows end with a file name so that the bad value, not a missing FILE, is what gets
  // refused. 1e999 is beyond the range of a double and 99999999999 beyond a 32-bit int.
  const std::vector<std::vector<const char*>> cases = {
      {},                      // no FILE
      {"--radius", "0", "a"},  // R > 0
      {"--radius", "-3", "a"},
      {"--radius", "nan", "a"},  // finite
      {"--radius", "inf", "a"},
      {"--radius", "1e999", "a"},
      {"--radius", "5mm", "a"},
      {"--radius", "", "a"},
      {"--radius", "a"},               // the file taken as a radius
      {"--radius-range", "0:5", "a"},  // 0 < MIN
      {"--radius-range", "6:5", "a"},  // MIN <= MAX
      {"--radius-range", "1:inf", "a"},
      {"--radius-range", "nan:5", "a"},
      {"--radius-range", "5", "a"},  // MIN:MAX
      {"--radius-range", "1:2:3", "a"},
      {"--radius-range", ":5", "a"},
      {"--radius-range", "1,5", "a"},
      {"--radius-range", "1:5", "--radius", "3", "a"},  // one or the other
      {"--cylinders", "0", "a"},                        // N >= 1
      {"--cylinders", "1.5", "a"},
      {"--cylinders", "99999999999", "a"},
      {"--outliers", "some", "a"},
      {"--max-steps", "0", "a"},
      {"--max-steps", "-1", "a"},
      {"--gui-steps", "-1", "a"},  // K >= 0
      {"--threads", "0", "a"},     // threads >= 1
      {"--threads", "x", "a"},
      {"--colour", "a"},                    // unknown option
      {"--gui-steps", "1", "a", "b"},       // one FILE only
      {"--gui-steps", "1", "--json", "a"},  // nothing else printed
      {"--gui-steps", "1", "--radius", "5", "a"},
      {"--gui-steps", "1", "--planes", "a"},
      {"--gui-steps", "1", "--radius-range", "1:2", "a"},
      {"--map", "m.png", "a", "b"},  // one file's map
      {"--residuals", "r.csv", "a", "b"},
      {"--segments", "s.ply", "a", "b"},
      {"--mesh", "m.ply", "a", "b"},
      {"--gui-steps", "1", "--segments", "s.ply", "a"},
      {"--gui-steps", "1", "--mesh", "m.ply", "a"},
      {"--axis", "0,0", "a"},  // X,Y,Z[:DEG]
      {"--axis", "0,0,0", "a"},
      {"--axis", "0,0,1:0", "a"},
      {"--crop", "0:1,0:1", "a"},  // three ranges
      {"--crop", "1:0,0:1,0:1", "a"},
      {"--gui-steps", "1", "--axis", "0,0,1", "a"},
      {"--gui-steps", "1", "--crop", "0:1,0:1,0:1", "a"},
  };
  for (const auto& args : cases) {
    std::string line;
    for (const char* a : args) line += std::string(a) + " ";
    // Names the failing row by its words; the EXPECTs below let the remaining rows run after a
    // failure.
    SCOPED_TRACE(line);
    Parsed p = parse(args);
    EXPECT_EQ(p.status, kExitUsage);
    EXPECT_EQ(p.out, "");
    // One line naming the program.
    EXPECT_EQ(p.err.rfind("arcball-fit: ", 0), 0u) << p.err;
    // The first newline must be the last character, which rules out both a second line and a
    // missing line end. An empty message would pass this line, as npos equals size() - 1 when
    // size() is 0, so the prefix check above is needed too.
    EXPECT_EQ(p.err.find('\n'), p.err.size() - 1) << p.err;
  }
}

TEST(Options, HelpAndVersionEndWell) {
  Parsed p = parse({"--version"});
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(p.out, std::string("arcball-fit ") + ARCBALL_VERSION + "\n");
  p = parse({"--help"});
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(p.err, "");
  // Looks for each word on its own, so the help text can be reordered or reworded around them.
  for (const char* word : {"--radius", "--radius-range", "--planes", "--cylinders", "--outliers",
                           "--max-steps", "--json", "--trace", "--map", "--residuals", "--segments",
                           "--mesh", "--gui-steps", "--threads", "Exit status", "this wins over 3"})
    EXPECT_NE(p.out.find(word), std::string::npos) << word;
}

}  // namespace
