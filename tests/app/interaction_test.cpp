// The pointer and key callbacks called as the toolkit calls them, in a real
// GL canvas: what each key changes and whether it repaints, the binding of
// the drag, the y flip, and the model-view after drags against rotations
// worked out by hand.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string>

#include "view_window.h"

namespace {

using namespace viewtest;

// === Keys

struct Switches {
  // Plain ints, so a case can carry values other than 0 and 1: one starts with the axes at 7,
  // another with the cube at 2. The order matters, because the tables below fill these fields by
  // position.
  int cube, axes, cylinder, quaternion, ortho;
};
Switches switches() {
  return {view.show_cube, view.show_axes, view.show_cylinder, view.use_quaternion,
          view.orthographic};
}
// Writes the shared view directly, so a test can start from a state without running any key
// callback on the way.
void set_switches(const Switches& s) {
  view.show_cube = s.cube;
  view.show_axes = s.axes;
  view.show_cylinder = s.cylinder;
  view.use_quaternion = s.quaternion;
  view.orthographic = s.ortho;
}

// One call of keyPress: the code and the press flag (0 for a release) go in, and the switches, the
// repaint and the callback's return value are checked afterwards.
struct KeyCase {
  const char* name;
  int code, press;
  Switches start, want;
  bool repaints;
  int result;
};
// Must stay in the namespace of KeyCase, because googletest finds it by argument-dependent lookup.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyTest : public ViewTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyTest, ChangesItsSwitchAndRepaints) {
  const KeyCase& k = GetParam();
  set_switches(k.start);
  // Goes down after the switches are set and just before the key, so that repainted() answers for
  // this one call.
  paint_marker();
  EXPECT_EQ(keyPress(view.canvas, k.code, k.press), k.result);
  // The switches are compared one by one, so a failure names the one that went wrong. A key that
  // also disturbed a neighbouring switch fails here too.
  Switches got = switches();
  EXPECT_EQ(got.cube, k.want.cube);
  EXPECT_EQ(got.axes, k.want.axes);
  EXPECT_EQ(got.cylinder, k.want.cylinder);
  EXPECT_EQ(got.quaternion, k.want.quaternion);
  EXPECT_EQ(got.ortho, k.want.ortho);
  EXPECT_EQ(repainted(), k.repaints);
}

// Everything on except the orthographic projection. Read by position, {1, 0, 1, 1, 0} is this
// state with only the axes off.
constexpr Switches kStart = {1, 1, 1, 1, 0};
// The odd starting values pin down how each toggle reads its switch: 'e' hides only when the value
// is exactly 1, so 7 becomes 1, while 'c' hides on any of the nonzero values tried, so 2 becomes
// 0. 'm' sets rather than toggles, so a second press leaves 0. The control case has the low byte
// of 'e' (0x165 against 0x65), so a callback that cut the code down to a char would hide the axes
// and fail.
const KeyCase kKeyCases[] = {
    // name                code  press start                  want                   repaint result
    {"release_does_nothing", 'e', 0, kStart, kStart, false, IUP_DEFAULT},
    {"release_of_esc", 27, 0, kStart, kStart, false, IUP_DEFAULT},
    {"esc_ends_without_repaint", 27, 1, kStart, kStart, false, IUP_CLOSE},
    {"upper_case_E", 'E', 1, kStart, kStart, true, IUP_DEFAULT},
    {"upper_case_C", 'C', 1, kStart, kStart, true, IUP_DEFAULT},
    {"upper_case_O", 'O', 1, kStart, kStart, true, IUP_DEFAULT},
    {"upper_case_M", 'M', 1, kStart, kStart, true, IUP_DEFAULT},
    {"other_key", 'x', 1, kStart, kStart, true, IUP_DEFAULT},
    {"control_combination", 0x100 + 'e', 1, kStart, kStart, true, IUP_DEFAULT},
    {"space_keeps_switches", ' ', 1, {0, 0, 1, 0, 1}, {0, 0, 1, 0, 1}, true, IUP_DEFAULT},
    {"e_hides_axes", 'e', 1, kStart, {1, 0, 1, 1, 0}, true, IUP_DEFAULT},
    {"e_shows_axes", 'e', 1, {1, 0, 1, 1, 0}, kStart, true, IUP_DEFAULT},
    {"e_other_value_shows", 'e', 1, {1, 7, 1, 1, 0}, kStart, true, IUP_DEFAULT},
    {"t_hides_cylinder", 't', 1, kStart, {1, 1, 0, 1, 0}, true, IUP_DEFAULT},
    {"t_shows_cylinder", 't', 1, {1, 1, 0, 1, 0}, kStart, true, IUP_DEFAULT},
    {"c_hides_cube", 'c', 1, kStart, {0, 1, 1, 1, 0}, true, IUP_DEFAULT},
    {"c_shows_cube", 'c', 1, {0, 1, 1, 1, 0}, kStart, true, IUP_DEFAULT},
    {"c_other_value_hides", 'c', 1, {2, 1, 1, 1, 0}, {0, 1, 1, 1, 0}, true, IUP_DEFAULT},
    {"m_matrix_drag", 'm', 1, kStart, {1, 1, 1, 0, 0}, true, IUP_DEFAULT},
    {"m_again", 'm', 1, {1, 1, 1, 0, 0}, {1, 1, 1, 0, 0}, true, IUP_DEFAULT},
    {"q_quaternion_drag", 'q', 1, {1, 1, 1, 0, 0}, kStart, true, IUP_DEFAULT},
    {"o_orthographic", 'o', 1, kStart, {1, 1, 1, 1, 1}, true, IUP_DEFAULT},
    {"p_perspective", 'p', 1, {1, 1, 1, 1, 1}, kStart, true, IUP_DEFAULT},
};
// The case name becomes the end of the test's name, so names must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Keys, KeyTest, ::testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ViewTest, CubeKeyFramesTheCubeOnlyWhenSwitchingItOn) {
  const double cloud[3] = {10.0, -20.0, 30.0}, origin[3] = {0.0, 0.0, 0.0};
  const double cube_eye[3] = {0.0, 0.0, 3.46};
  view.show_cube = 0;
  view.points_loaded = 1;
  // Starts from an off-centre cloud of radius 50, so the cube's centre and radius checked below
  // can only come from the key.
  setup_camera(cloud[0], cloud[1], cloud[2], 50.0);

  keyPress(view.canvas, 'c', 1);
  EXPECT_EQ(view.show_cube, 1);
  EXPECT_ARRAY_NEAR(view.center, origin, 3, 0.0);
  EXPECT_EQ(view.scene_radius, 1.73);
  EXPECT_M4_NEAR(world_modelview(), look_at(cube_eye, origin, kUp));

  // Off again: the cloud is shown in the cube's framing, and a reset keeps it.
  drag(300, 400, 300);
  // Taken after a drag, so the next check shows that switching the cube off neither reframes the
  // scene nor drops its rotation.
  const M4 turned = world_modelview();
  keyPress(view.canvas, 'c', 1);
  EXPECT_EQ(view.show_cube, 0);
  EXPECT_M4_NEAR(world_modelview(), turned);
  keyPress(view.canvas, ' ', 1);
  EXPECT_ARRAY_NEAR(view.center, origin, 3, 0.0);
  EXPECT_EQ(view.scene_radius, 1.73);
  EXPECT_M4_NEAR(world_modelview(), look_at(cube_eye, origin, kUp));
}

TEST_F(ViewTest, ProjectionKeysKeepTheDragRotations) {
  drag(300, 420, 200);
  const M4 turned = world_modelview();
  keyPress(view.canvas, 'o', 1);
  EXPECT_M4_NEAR(world_modelview(), turned);
  // The depth range hangs on the radius r = 1.73. The eye stands 2r = 3.46 from the centre, so the
  // scene's sphere lies between depths r and 3r, inside the planes at 0.8r and 10r.
  EXPECT_M4_NEAR(projection(), ortho(-1.73, 1.73, -1.73, 1.73, 0.8 * 1.73, 10.0 * 1.73));
  keyPress(view.canvas, 'p', 1);
  EXPECT_M4_NEAR(world_modelview(), turned);
  EXPECT_M4_NEAR(projection(), perspective(60.0, 1.0, 0.8 * 1.73, 10.0 * 1.73));
}

TEST_F(ViewTest, ResetDropsTheRotationsAndMakesANewArcball) {
  drag(300, 450, 300);
  // Guards against an empty test: without a rotation in place, the identity check after the reset
  // would prove nothing.
  EXPECT_NE(mat_get(view.rotation, 1, 1), 1.0);
  // Kept for its address only. The reset replaces the arcball, so the axes below are read through
  // view.arcball and never through this pointer.
  ArcBall* before = view.arcball;
  keyPress(view.canvas, ' ', 1);
  double eye[3] = {0.0, 0.0, 3.46}, c[3] = {0.0, 0.0, 0.0};
  EXPECT_M4_NEAR(world_modelview(), look_at(eye, c, kUp));
  Matrix id = mat_identity();
  EXPECT_ARRAY_NEAR(view.rotation.m, id.m, 16, 0.0);
  EXPECT_NE(view.arcball, nullptr);
  EXPECT_NE(view.arcball, before);
  EXPECT_EQ(view.arcball->x_axis.x, 1.0);  // the camera's frame again
  EXPECT_EQ(view.arcball->z_axis.z, 1.0);
  // GL starts this stack at depth 1, so 2 means a single push. A reset that pushed again without
  // popping would leave it deeper.
  EXPECT_EQ(modelview_depth(), 2);
}

// === Pointer

TEST_F(ViewTest, OnlyButtonOneBindsTheDragAndEveryButtonMovesItsStart) {
  ASSERT_EQ(IupGetFunction("motion_cb"), nullptr);
  paint_marker();
  // last_y is the 600-pixel height minus y: 150 gives 450. Positions outside the canvas are kept
  // unclamped, so -20 gives 620.
  struct Step {
    int button, pressed, x, y;
    bool bound;
    int last_y;
  } steps[] = {
      {IUP_BUTTON1, 1, 100, 150, true, 450},  {IUP_BUTTON1, 0, 120, 160, false, 440},
      {IUP_BUTTON3, 1, 50, 60, false, 540},   {IUP_BUTTON3, 0, 55, 600, false, 0},
      {IUP_BUTTON2, 1, 310, -20, false, 620}, {IUP_BUTTON2, 0, 700, 0, false, 600},
  };
  // The steps run in order on one binding: button 1 has bound and released the drag before the
  // other buttons show that they leave it unbound.
  for (const Step& s : steps) {
    EXPECT_EQ(mouse_cb(view.canvas, s.button, s.pressed, s.x, s.y, nullptr), IUP_DEFAULT);
    EXPECT_EQ(IupGetFunction("motion_cb") != nullptr, s.bound)
        << "button " << (char)s.button << " pressed " << s.pressed;
    EXPECT_EQ(view.last_x, s.x);
    EXPECT_EQ(view.last_y, s.last_y);
  }
  EXPECT_FALSE(repainted()) << "button events do not repaint";
}

TEST_F(ViewTest, FlipUsesTheTruncatedHeight) {
  // Truncated to 600, the height gives 600 - 100 = 500; rounded to 601 it would give 501.
  view.canvas_height = 600.9;
  mouse_cb(view.canvas, IUP_BUTTON3, 1, 10, 100, nullptr);
  EXPECT_EQ(view.last_y, 500);
  view.canvas_height = 600.0;
}

TEST_F(ViewTest, MotionStepRepaints) {
  // The press comes before the marker, so the repaint found below belongs to the motion step
  // alone.
  mouse_cb(view.canvas, IUP_BUTTON1, 1, 300, 300, nullptr);
  paint_marker();
  EXPECT_EQ(motion_cb(view.canvas, 310, 300, nullptr), IUP_DEFAULT);
  EXPECT_TRUE(repainted());
  EXPECT_EQ(view.last_x, 310);
  EXPECT_EQ(view.last_y, 300);
  // The release unbinds the motion callback, which is registered globally and would otherwise
  // still be bound when the next test starts.
  mouse_cb(view.canvas, IUP_BUTTON1, 0, 310, 300, nullptr);
}

// A drag from the ring's centre to the right along its middle row turns
// the scene about the window's (and, for this camera, the model's) y axis
// by the arc angle with the matrix method and twice that with quaternions,
// about the scene centre: M becomes M T(c) R T(-c).
struct DragCase {
  const char* name;
  int use_quaternion;
  int end_x;
  double degrees;
};
void PrintTo(const DragCase& c, std::ostream* os) { *os << c.name; }

class DragTest : public ViewTest, public ::testing::WithParamInterface<DragCase> {};

TEST_P(DragTest, TurnsAboutTheSceneCentre) {
  const DragCase& k = GetParam();
  const double c[3] = {10.0, -20.0, 30.0}, r = 50.0;
  // The eye sits two radii in front of the centre along z, here at (10, -20, 130).
  const double eye[3] = {c[0], c[1], c[2] + 2 * r};
  view.show_cube = 0;
  setup_camera(c[0], c[1], c[2], r);
  view.use_quaternion = k.use_quaternion;

  drag(300, k.end_x, 300);
  const M4 home = look_at(eye, c, kUp);
  // The rightmost factor acts first: the centre goes to the origin, the turn happens there, the
  // centre goes back, and then the camera's view applies.
  const M4 want = mul(mul(mul(home, translate(c[0], c[1], c[2])), rotate_y(k.degrees)),
                      translate(-c[0], -c[1], -c[2]));
  EXPECT_M4_NEAR(world_modelview(), want);
  EXPECT_EQ(IupGetFunction("motion_cb"), nullptr);

  // The green centre point stays in the middle of the canvas.
  double wx, wy;
  // Checks the centre by arithmetic first; the pixel read afterwards shows that the drawn picture
  // agrees.
  to_window(projection(), world_modelview(), c, &wx, &wy);
  EXPECT_NEAR(wx, 300.0, 1e-3);
  EXPECT_NEAR(wy, 300.0, 1e-3);
  EXPECT_TRUE(is(pixel(300, 300), 0, 255, 0));
}

// The arc angle is asin(d / 300) for a drag of d pixels from the centre: 150 gives asin(0.5) = 30
// degrees and 300 gives 90. At 700 the ratio would pass 1, and the angle stays at the rim's 90.
// The quaternion cases double each of these.
const DragCase kDragCases[] = {
    {"matrix_to_half_radius", 0, 450, 30.0}, {"quaternion_to_half_radius", 1, 450, 60.0},
    {"matrix_to_rim", 0, 600, 90.0},         {"quaternion_to_rim", 1, 600, 180.0},
    {"matrix_beyond_rim", 0, 700, 90.0},     {"quaternion_beyond_rim", 1, 700, 180.0},
};
INSTANTIATE_TEST_SUITE_P(Drags, DragTest, ::testing::ValuesIn(kDragCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
