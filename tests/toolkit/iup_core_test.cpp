// Elements, attributes and registries of the toolkit layer: no display.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "toolkit/iup.h"

namespace {

// Exercises the toolkit layer without showing a dialog, by building elements, writing attributes
// and registry entries, and reading them back. Each test runs between an open and a close, which
// matters because the function and handle registries are looked up by name alone and closing must
// empty them. Ownership is told apart by how results are compared: pointer equality where the
// caller's storage must be kept, text equality after the source buffer changes where a copy is
// required.
class IupCore : public ::testing::Test {
 protected:
  void SetUp() override { IupOpen(nullptr, nullptr); }
  void TearDown() override { IupClose(); }
};

// The three callbacks return different numbers, so calling what the registry hands back shows
// which one was bound.
int one(Ihandle*) { return 1; }
int two(Ihandle*) { return 2; }
int with_size(Ihandle*, int, int) { return 3; }

TEST_F(IupCore, SetAttributeKeepsTheCallersPointer) {
  Ihandle* label = IupLabel("x");
  static const char value[] = "HORIZONTAL";
  IupSetAttribute(label, "EXPAND", value);
  // On char pointers EXPECT_EQ compares addresses, so an equal copy of the text would fail here.
  EXPECT_EQ(IupGetAttribute(label, "EXPAND"), value);
  IupSetAttribute(label, "EXPAND", nullptr);
  EXPECT_EQ(IupGetAttribute(label, "EXPAND"), nullptr);
}

TEST_F(IupCore, SetfAttributeKeepsACopy) {
  Ihandle* label = IupLabel("x");
  char name[] = "pontos.txt";
  IupSetfAttribute(label, "TITLE", "%s ", name);
  std::strcpy(name, "zzzzzz.txt");  // the caller's buffer changes afterwards
  EXPECT_STREQ(IupGetAttribute(label, "TITLE"), "pontos.txt ");
  // Long texts are not cut.
  std::string long_text(5000, 'a');
  // The expected result has 5003 characters, 5000 letters plus "|42", so a fixed formatting buffer
  // of a smaller size would show.
  IupSetfAttribute(label, "TITLE", "%s|%d", long_text.c_str(), 42);
  EXPECT_EQ(std::string(IupGetAttribute(label, "TITLE")), long_text + "|42");
}

TEST_F(IupCore, ElementsCopyTheirCreationTexts) {
  char title[] = "ICP";
  char action[] = "icp_cb";
  Ihandle* button = IupButton(title, action);
  title[0] = action[0] = 'X';
  EXPECT_STREQ(IupGetAttribute(button, "TITLE"), "ICP");
  EXPECT_STREQ(IupGetAttribute(button, "ACTION"), "icp_cb");
}

TEST_F(IupCore, SetAttributesParsesAList) {
  Ihandle* box = IupHbox(nullptr);
  EXPECT_EQ(IupSetAttributes(box, "MARGIN=5x5"), box);
  EXPECT_STREQ(IupGetAttribute(box, "MARGIN"), "5x5");
  // Blanks around names and values are dropped, and the comma inside the quotes belongs to the
  // value instead of starting another pair.
  IupSetAttributes(box, "GAP=3,  ALIGNMENT = ACENTER , TITLE=\"a, b\"");
  EXPECT_STREQ(IupGetAttribute(box, "GAP"), "3");
  EXPECT_STREQ(IupGetAttribute(box, "ALIGNMENT"), "ACENTER");
  EXPECT_STREQ(IupGetAttribute(box, "TITLE"), "a, b");
  // MARGIN came from the earlier list, so a second list adds to the attributes and does not
  // replace them.
  EXPECT_STREQ(IupGetAttribute(box, "MARGIN"), "5x5");
}

TEST_F(IupCore, GetIntReadsTheLeadingNumber) {
  Ihandle* canvas = IupGLCanvas("repaint_cb");
  EXPECT_EQ(IupGetInt(canvas, "RASTERSIZE"), 0);  // unset
  IupSetAttribute(canvas, "RASTERSIZE", "600x400");
  // Reading stops at the "x", so only the width comes back. YES, which has no digits, must read as
  // 1.
  EXPECT_EQ(IupGetInt(canvas, "RASTERSIZE"), 600);
  IupSetAttribute(canvas, "BORDER", "YES");
  EXPECT_EQ(IupGetInt(canvas, "BORDER"), 1);
  EXPECT_EQ(IupGetInt(nullptr, "WIDTH"), 0);
  EXPECT_EQ(IupGetAttribute(nullptr, "WIDTH"), nullptr);
}

TEST_F(IupCore, ImageCopiesItsPixelsAndKnowsItsSize) {
  // One byte per pixel, 3 wide by 2 high, each holding its own index so the loop below can check
  // the order.
  unsigned char pixels[3 * 2] = {0, 1, 2, 3, 4, 5};
  Ihandle* image = IupImage(3, 2, pixels);
  ASSERT_NE(image, nullptr);
  pixels[0] = 9;
  const unsigned char* kept = iup_image_pixels(image);
  ASSERT_NE(kept, nullptr);
  EXPECT_NE(kept, pixels);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(kept[i], i) << "pixel " << i;
  EXPECT_EQ(IupGetInt(image, "WIDTH"), 3);
  EXPECT_EQ(IupGetInt(image, "HEIGHT"), 2);
  // Palette entries are plain attributes, kept as given.
  IupSetAttribute(image, "0", "BGCOLOR");
  IupSetAttribute(image, "1", "074 074 074");
  EXPECT_STREQ(IupGetAttribute(image, "1"), "074 074 074");

  EXPECT_EQ(iup_image_pixels(IupLabel("not an image")), nullptr);
  EXPECT_EQ(iup_image_pixels(nullptr), nullptr);
  EXPECT_EQ(IupImage(0, 2, pixels), nullptr);
  EXPECT_EQ(IupImage(2, 2, nullptr), nullptr);
}

TEST_F(IupCore, FunctionRegistryReturnsThePreviousBinding) {
  EXPECT_EQ(IupGetFunction("load_cb"), nullptr);
  EXPECT_EQ(IupSetFunction("load_cb", one), nullptr);
  EXPECT_EQ(IupSetFunction("load_cb", two), one);
  EXPECT_EQ(IupGetFunction("load_cb")(nullptr), 2);
  EXPECT_EQ(IupSetFunction("load_cb", nullptr), two);
  EXPECT_EQ(IupGetFunction("load_cb"), nullptr);
  // Unbinding a name never bound is harmless.
  EXPECT_EQ(IupSetFunction("app_exit_cb", nullptr), nullptr);
  // Callbacks of other shapes bind without a cast and come back whole.
  IupSetFunction("resize_cb", with_size);
  // The stored type differs from the real one, so the pointer must return to its exact signature
  // before the call. Calling it through another type is undefined.
  auto back = reinterpret_cast<int (*)(Ihandle*, int, int)>(
      reinterpret_cast<void (*)(void)>(IupGetFunction("resize_cb")));
  EXPECT_EQ(back(nullptr, 1, 2), 3);
}

TEST_F(IupCore, HandleRegistryForgetsDestroyedElements) {
  unsigned char pixel = 0;
  Ihandle* a = IupImage(1, 1, &pixel);
  Ihandle* b = IupImage(1, 1, &pixel);
  EXPECT_EQ(IupSetHandle("icon_lib_open", a), nullptr);
  EXPECT_EQ(IupSetHandle("icon_lib_open", b), a);
  EXPECT_EQ(IupGetHandle("icon_lib_open"), b);
  // Destroying b must clear the name, not bring back a, which b replaced.
  IupDestroy(b);
  EXPECT_EQ(IupGetHandle("icon_lib_open"), nullptr);
  EXPECT_EQ(IupGetHandle(nullptr), nullptr);
}

TEST_F(IupCore, DestroyingABoxDestroysItsChildren) {
  Ihandle* label = IupLabel("status");
  IupSetHandle("the_label", label);
  // The label sits inside a box, a frame and another box, so destruction has to reach every level.
  // The null pointers end the variable child lists.
  Ihandle* box = IupHbox(IupFrame(IupHbox(label, nullptr)), IupFill(), nullptr);
  IupDestroy(box);
  EXPECT_EQ(IupGetHandle("the_label"), nullptr);
}

TEST_F(IupCore, CloseClearsBothRegistries) {
  IupSetFunction("keyPress", one);
  unsigned char pixel = 0;
  IupSetHandle("img", IupImage(1, 1, &pixel));
  IupClose();
  EXPECT_EQ(IupGetFunction("keyPress"), nullptr);
  EXPECT_EQ(IupGetHandle("img"), nullptr);
  // Reopened because TearDown closes the toolkit once more.
  IupOpen(nullptr, nullptr);
}

}  // namespace
