// The toolbar icon library, read back through the toolkit the way an
// element sees a picture: handle, size, palette attributes and indices.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "icons/icon_lib.h"
#include "toolkit/iup.h"

namespace {

// === Expected pictures, in registration order

struct Expected {
  // The handle name in the toolkit's registry. It must start with "icon_lib_", because the test
  // name is made by skipping that many characters.
  const char* name;
  int size;  // width and height
  // Whether the picture must carry an ORIGIN attribute; in the table the 23 pixel pictures do and
  // the 26 pixel ones do not.
  bool origin;
  // The position in the list is the pixel index, and the length is the exact number of entries the
  // picture may have. The pointers are kept as they are, so they must refer to string literals.
  std::vector<const char*> palette;  // entries "0", "1", ...
  // The function that registers the picture. Rows sharing a builder must be neighbours, since
  // EachBuilderRegistersItsOwnRow only looks one row back before calling it again.
  void (*builder)(void);
};

// Makes GoogleTest print a failing row by its name.
void PrintTo(const Expected& e, std::ostream* os) { *os << e.name; }

std::vector<const char*> capture_inactive_palette() {
  // Twenty entries, indices 0 to 19, of which all but 5 and 11 are the same grey. The use count
  // further down goes by colour, so the repeated greys are counted as one.
  std::vector<const char*> p(20, "96 96 96");
  p[5] = "192 192 192";
  p[11] = "BGCOLOR";
  return p;
}

// A local static is built on the first call and lives to the end of the program, so the returned
// reference stays valid for the test generator and for the tests that walk the table. Row order
// matters: the builders are called in this order.
const std::vector<Expected>& expected_images() {
  static const std::vector<Expected> table = {
      {"icon_lib_new", 23, true, {"BGCOLOR", "000 000 000", "255 255 255"}, make_icon_new},
      {"icon_lib_open",
       23,
       true,
       {"BGCOLOR", "000 000 000", "255 255 000", "255 255 255", "128 128 128", "132 132 000"},
       make_icon_open},
      {"icon_lib_save",
       23,
       true,
       {"BGCOLOR", "074 074 074", "234 234 142", "255 255 255"},
       make_icon_save},
      {"icon_lib_connect",
       26,
       false,
       {"0 0 0", "0 0 255", "0 255 0", "128 128 128", "192 192 192", "255 0 0", "BGCOLOR",
        "255 255 255"},
       make_icon_connect},
      {"icon_lib_capture_inactive", 26, false, capture_inactive_palette(),
       make_icon_capture_inactive},
      {"icon_lib_capture",
       23,
       true,
       {"BGCOLOR", "000 000 000", "132 132 132", "255 255 255", "000 000 132"},
       make_icon_capture},
      {"icon_lib_configure",
       26,
       false,
       {"0 0 0", "132 132 0", "132 132 132", "198 198 198", "BGCOLOR", "255 255 0", "255 255 255"},
       make_icon_configure},
      {"icon_lib_configure_inactive",
       26,
       false,
       {"96 96 96", "96 96 96", "132 132 132", "198 198 198", "BGCOLOR", "192 192 192",
        "192 192 192"},
       make_icon_configure},
      {"icon_lib_transfer",
       23,
       true,
       {"BGCOLOR", "000 000 000", "020 016 000", "000 000 008", "247 255 247", "204 204 204",
        "247 247 255", "239 239 247", "247 255 239", "000 000 123", "136 135 175", "000 008 008",
        "016 004 012", "255 255 000", "008 000 000", "239 247 243"},
       make_icon_transfer},
      {"icon_lib_freeze",
       23,
       true,
       {"BGCOLOR", "153 150 158", "127 062 032", "255 239 239", "241 239 209", "129 139 079",
        "004 000 000", "187 164 039", "255 255 148", "253 244 188", "017 009 000", "255 255 214",
        "255 206 008", "255 189 008", "002 006 008", "255 255 222"},
       make_icon_freeze},
      {"icon_lib_print",
       23,
       true,
       {"BGCOLOR", "074 074 074", "214 214 214", "255 255 255", "255 255 074", "165 165 165"},
       make_icon_print},
      {"icon_lib_preview",
       23,
       true,
       {"BGCOLOR", "074 074 074", "255 255 255", "165 165 165", "214 214 214", "074 255 255"},
       make_icon_preview},
      {"icon_lib_undo", 23, true, {"BGCOLOR", "000 000 000"}, make_icon_undo},
      {"icon_lib_redo", 23, true, {"BGCOLOR", "000 000 000"}, make_icon_redo},
      {"icon_lib_cut", 23, true, {"BGCOLOR", "000 000 132", "000 000 000"}, make_icon_cut},
      {"icon_lib_copy",
       23,
       true,
       {"BGCOLOR", "000 000 000", "255 255 255", "000 000 132"},
       make_icon_copy},
      {"icon_lib_paste",
       23,
       true,
       {"BGCOLOR", "000 000 000", "132 132 000", "206 206 206", "255 255 000", "000 000 132",
        "255 255 255"},
       make_icon_paste},
      {"icon_lib_zoom_in", 23, true, {"BGCOLOR", "206 206 206", "000 000 000"}, make_icon_zoom_in},
      {"icon_lib_zoom_out",
       23,
       true,
       {"BGCOLOR", "206 206 206", "000 000 000"},
       make_icon_zoom_out},
      {"icon_lib_search", 23, true, {"BGCOLOR", "000 000 000", "255 255 255"}, make_icon_search},
      {"icon_lib_help",
       23,
       true,
       {"BGCOLOR", "074 074 074", "255 255 255", "165 165 165", "255 255 074", "074 074 165",
        "214 214 214"},
       make_icon_help},
  };
  return table;
}

// The toolkit stores palette entries as attributes named by their decimal index, so entry 10 is
// "10".
std::string key(int index) { return std::to_string(index); }

// The picture's rows as digit strings ('0'-'9', 'a' = 10 ...), to compare
// and to print readably on failure.
std::vector<std::string> rows_of(Ihandle* image) {
  // One byte per pixel, row after row, each byte being a palette index and not a colour.
  const unsigned char* map = iup_image_pixels(image);
  int w = IupGetInt(image, "WIDTH"), h = IupGetInt(image, "HEIGHT");
  std::vector<std::string> rows;
  for (int y = 0; y < h; ++y) {
    std::string row;
    for (int x = 0; x < w; ++x) {
      int i = map[y * w + x];
      // Index 11 becomes 'b' and 19 becomes 'j', so each pixel stays one character wide and the
      // column in a string is the x of the pixel.
      row += static_cast<char>(i < 10 ? '0' + i : 'a' + i - 10);
    }
    rows.push_back(row);
  }
  return rows;
}

// The toolkit is opened fresh for every test and closed after it, which
// empties the handle registry.
class IconLib : public ::testing::Test {
 protected:
  // Opens the toolkit without loading the pictures, so a test can watch the registry fill; tests
  // that need them call icon_lib_load themselves.
  void SetUp() override { IupOpen(nullptr, nullptr); }
  void TearDown() override { IupClose(); }
  Ihandle* loaded(const char* name) {
    Ihandle* image = IupGetHandle(name);
    // ASSERT_NE needs a function returning void, so a missing name is recorded as a failure here
    // and the null handle still goes back to the caller.
    EXPECT_NE(image, nullptr) << name;
    return image;
  }
};

// === Each registered picture, against its row of the table

class IconTable : public ::testing::TestWithParam<Expected> {
 protected:
  void SetUp() override {
    IupOpen(nullptr, nullptr);
    // Must follow IupOpen, as the pictures are registered with the open toolkit.
    icon_lib_load();
  }
  void TearDown() override { IupClose(); }
};

TEST_P(IconTable, HasItsSizePaletteOriginAndValidPixels) {
  const Expected& e = GetParam();
  Ihandle* image = IupGetHandle(e.name);
  ASSERT_NE(image, nullptr) << e.name << " is not registered";
  ASSERT_NE(iup_image_pixels(image), nullptr) << e.name << " is not an image";
  // Size mismatches end the test, because the pixel loop below takes its bounds from the table and
  // would run past a smaller picture.
  ASSERT_EQ(IupGetInt(image, "WIDTH"), e.size);
  ASSERT_EQ(IupGetInt(image, "HEIGHT"), e.size);

  const int n = static_cast<int>(e.palette.size());
  for (int i = 0; i < n; ++i) {
    const char* value = IupGetAttribute(image, key(i).c_str());
    ASSERT_NE(value, nullptr) << "palette entry " << i;
    // Compares the text and not the colour, so "0 0 0" and "000 000 000" count as different.
    EXPECT_STREQ(value, e.palette[i]) << "palette entry " << i;
  }
  // The first index past the list must be unset, which catches a palette longer than its row.
  EXPECT_EQ(IupGetAttribute(image, key(n).c_str()), nullptr) << "palette has more than " << n;

  const char* origin = IupGetAttribute(image, "ORIGIN");
  if (e.origin) {
    ASSERT_NE(origin, nullptr);
    EXPECT_GT(std::strlen(origin), 0u);
  } else {
    EXPECT_EQ(origin, nullptr) << "a 26 x 26 picture carries ORIGIN";
  }

  // Every index names an entry; the corners are transparent, so the
  // picture sits on the background of its button; and every colour of
  // the palette is drawn somewhere (no entry listed for nothing).
  const unsigned char* map = iup_image_pixels(image);
  // Counts by colour text, so entries with equal colours share a count: in
  // icon_lib_configure_inactive either of the two "96 96 96" entries is enough for both.
  std::map<std::string, int> uses;
  for (int i = 0; i < e.size * e.size; ++i) {
    // Has to stop the test, since the next line uses the index to read the palette. The message
    // turns i back into a position: for width 23, i = 30 is pixel (7, 1).
    ASSERT_LT(map[i], n) << "pixel (" << i % e.size << ", " << i / e.size << ")";
    ++uses[e.palette[map[i]]];
  }
  const int last = e.size - 1;
  // For size 23 the corners are pixels 0, 22, 506 and 528.
  for (int corner : {0, last, last * e.size, last * e.size + last})
    EXPECT_STREQ(e.palette[map[corner]], "BGCOLOR") << "corner pixel " << corner;
  // Looking up a colour that was never counted inserts it with 0, so an undrawn entry fails the
  // check.
  for (const char* colour : e.palette) EXPECT_GT(uses[colour], 0) << "colour " << colour;
}

INSTANTIATE_TEST_SUITE_P(AllPictures, IconTable, ::testing::ValuesIn(expected_images()),
                         [](const ::testing::TestParamInfo<Expected>& info) {
                           // Skips the nine characters of the prefix, so icon_lib_undo runs as the
                           // test "undo".
                           return std::string(info.param.name + std::strlen("icon_lib_"));
                         });

// === Builders and registration

// Calling the builders in table order, each one adds exactly its own
// picture(s) to the registry; icon_lib_load then adds all 21.
TEST_F(IconLib, EachBuilderRegistersItsOwnRow) {
  const auto& table = expected_images();
  const int count = static_cast<int>(table.size());
  // The loops follow the table, so a row dropped by accident would go unnoticed without a fixed
  // count.
  ASSERT_EQ(count, 21);
  for (int k = 0; k < count; ++k) {
    // make_icon_configure has already run for the row before, and that one call registered both
    // pictures.
    if (k > 0 && table[k].builder == table[k - 1].builder) continue;  // one builder, two rows
    table[k].builder();
    for (int j = 0; j < count; ++j) {
      // Rows up to k have been built, and so has a later row with the same builder: after
      // icon_lib_configure, its inactive twin one row down must be there too.
      bool built = j <= k || (table[j].builder == table[k].builder);
      // Checks both ways: built names must be found, and names still to come must be absent, so a
      // builder that registers a neighbour's picture is caught.
      EXPECT_EQ(IupGetHandle(table[j].name) != nullptr, built)
          << "after " << table[k].name << "'s builder, " << table[j].name;
    }
  }
}

TEST_F(IconLib, LoadRegistersAllNamesAsDistinctImages) {
  icon_lib_load();
  std::map<Ihandle*, const char*> seen;
  for (const Expected& e : expected_images()) {
    Ihandle* image = loaded(e.name);
    ASSERT_NE(iup_image_pixels(image), nullptr) << e.name;
    // emplace leaves the map alone when the handle is already a key and returns false; seen[image]
    // then gives the name that came first.
    EXPECT_TRUE(seen.emplace(image, e.name).second)
        << e.name << " is the same element as " << seen[image];
  }
}

TEST_F(IconLib, RegisterSetsPairsInOrderUpToTheEmptyNameThenNamesTheImage) {
  const unsigned char pixels[2] = {0, 1};
  Ihandle* image = IupImage(2, 1, pixels);
  // "1" is given twice, so the value that remains shows the order of setting. The pair after the
  // empty name would set "2" if reading went on too far.
  Ihandle* result = icon_lib_register("icon_lib_test_image", image, "0", "BGCOLOR", "1",
                                      "000 000 000", "1", "255 255 255", "", "2", "not read");
  EXPECT_EQ(result, image);
  EXPECT_STREQ(IupGetAttribute(image, "0"), "BGCOLOR");
  EXPECT_STREQ(IupGetAttribute(image, "1"), "255 255 255") << "pairs not set in list order";
  EXPECT_EQ(IupGetAttribute(image, "2"), nullptr) << "read past the empty name";
  EXPECT_EQ(IupGetHandle("icon_lib_test_image"), image);
}

TEST_F(IconLib, RegisterWithoutANameOnlySetsAttributes) {
  const unsigned char pixels[1] = {0};
  Ihandle* image = IupImage(1, 1, pixels);
  // With a null name the pairs are still set and the image is still returned.
  EXPECT_EQ(icon_lib_register(nullptr, image, "ORIGIN", "test", ""), image);
  EXPECT_STREQ(IupGetAttribute(image, "ORIGIN"), "test");
  // An empty list sets nothing.
  EXPECT_EQ(icon_lib_register(nullptr, image, ""), image);
  EXPECT_EQ(IupGetAttribute(image, "0"), nullptr);
}

// === Relations between pictures

TEST_F(IconLib, ConfigureTwinsShareOneTableWithDifferentPalettes) {
  icon_lib_load();
  Ihandle* active = loaded("icon_lib_configure");
  Ihandle* inactive = loaded("icon_lib_configure_inactive");
  ASSERT_NE(active, inactive);
  // The rows hold indices, not colours, so they can be equal while the pictures look different on
  // screen.
  EXPECT_EQ(rows_of(active), rows_of(inactive));
  // Entry 5 is "255 255 0" in the active picture and "192 192 192" in the inactive one.
  EXPECT_STRNE(IupGetAttribute(active, "5"), IupGetAttribute(inactive, "5"));
}

TEST_F(IconLib, RedoIsUndoMirroredLeftToRight) {
  icon_lib_load();
  std::vector<std::string> undo = rows_of(loaded("icon_lib_undo"));
  std::vector<std::string> redo = rows_of(loaded("icon_lib_redo"));
  ASSERT_EQ(undo.size(), redo.size());
  bool symmetric = true;
  for (size_t y = 0; y < undo.size(); ++y) {
    // Reading the row backwards swaps left and right: "0012" becomes "2100".
    std::string mirrored(undo[y].rbegin(), undo[y].rend());
    EXPECT_EQ(redo[y], mirrored) << "row " << y;
    symmetric = symmetric && mirrored == undo[y];
  }
  // If undo were symmetric, a plain copy of it would pass the mirror check above; one row that
  // differs from its mirror is enough.
  EXPECT_FALSE(symmetric) << "undo is its own mirror image: the pair shows nothing";
}

// The lens is the glass inside the rim: centre (9, 9), radius 5.5 pixels.
// Outside it the two glasses are the same; inside, zoom in is zoom out
// with the vertical stroke of the plus added in black.
TEST_F(IconLib, ZoomOutDiffersFromZoomInOnlyInsideTheLens) {
  icon_lib_load();
  std::vector<std::string> in = rows_of(loaded("icon_lib_zoom_in"));
  std::vector<std::string> out = rows_of(loaded("icon_lib_zoom_out"));
  // The loops below use a fixed 23, so the row counts are settled first.
  ASSERT_EQ(in.size(), 23u);
  ASSERT_EQ(out.size(), 23u);
  int differing = 0;
  for (int y = 0; y < 23; ++y) {
    for (int x = 0; x < 23; ++x) {
      if (in[y][x] == out[y][x]) continue;
      ++differing;
      // The limit is 30.25, so (14, 11) with 25 + 4 = 29 is inside and (14, 12) with 25 + 9 = 34
      // is outside.
      bool in_lens = (x - 9) * (x - 9) + (y - 9) * (y - 9) <= 5.5 * 5.5;
      EXPECT_TRUE(in_lens) << "pixel (" << x << ", " << y << ") differs outside the lens";
      // In both palettes index 2 is "000 000 000" and index 1 is "206 206 206".
      EXPECT_EQ(in[y][x], '2') << "zoom in at (" << x << ", " << y << ") is not black";
      EXPECT_EQ(out[y][x], '1') << "zoom out at (" << x << ", " << y << ") is not glass";
    }
  }
  // Two identical pictures would skip every pixel and pass the checks in the loop.
  EXPECT_GT(differing, 0) << "plus and minus are drawn the same";
}

TEST_F(IconLib, CaptureAndCaptureInactiveAreNotATwinPair) {
  icon_lib_load();
  // The widths differ, so these two cannot share a pixel table as the configure pair does.
  EXPECT_EQ(IupGetInt(loaded("icon_lib_capture"), "WIDTH"), 23);
  EXPECT_EQ(IupGetInt(loaded("icon_lib_capture_inactive"), "WIDTH"), 26);
}

// === The open folder, the picture the load button shows

TEST_F(IconLib, OpenFolderHasItsTellingRows) {
  icon_lib_load();
  std::vector<std::string> rows = rows_of(loaded("icon_lib_open"));
  ASSERT_EQ(rows.size(), 23u);
  // Index 0 is BGCOLOR, so a blank row shows only the background of the button.
  const std::string blank(23, '0');
  for (int y : {0, 1, 2, 18, 19, 20, 21, 22}) EXPECT_EQ(rows[y], blank) << "row " << y;
  // In this palette 1 is black, 2 yellow, 3 white, 4 grey and 5 dark yellow; the grey pair near
  // the right lies apart from the folder's outline.
  EXPECT_EQ(rows[7], "00123211111110000440000");
  EXPECT_EQ(rows[8], "00132323232310004440000");
  // The yellow and white pattern ends at a black pixel, and nine dark yellow pixels follow up to
  // the next one.
  EXPECT_EQ(rows[11], "00123215555555551000000");
  // Twelve grey pixels and nothing else, below the outlined part of the folder.
  EXPECT_EQ(rows[16], "00004444444444440000000");
}

}  // namespace
