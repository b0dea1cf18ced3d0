// The toolbar pictures. Each table below is the picture itself: one string
// per pixel row, from the top, one character per pixel naming its palette
// index ('0'-'9', then 'a' = 10, 'b' = 11, ...). The palette of each
// picture is listed with its builder.
#include "icons/icon_lib.h"

#include <cstdarg>

namespace {

// === Tables and their checks

// What every 23 x 23 picture says produced it.
const char* const kOrigin = "icon_lib pixel tables";

// Digits give 0 to 9 and lower-case letters carry on from 10, so 'b' gives 11 and 'z' gives 35.
// Anything else, upper-case letters included, gives -1, which table_fits rejects; decode does not
// test for it and would store it as 255.
constexpr int palette_index(char c) {
  return (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'z') ? c - 'a' + 10 : -1;
}

// True when every row holds exactly `width` pixels and every pixel names
// an index below `colors`. Checked at compile time for every table, so a
// mistyped row cannot reach the toolkit.
template <int H>
constexpr bool table_fits(const char* const (&rows)[H], int width, int colors) {
  // H comes from the array type, so the number of rows is fixed by the table's declaration. If a
  // row is left out, the last pointer is null, and reading through it is not a constant
  // expression, so the static_assert still fails to compile.
  for (int y = 0; y < H; ++y) {
    int n = 0;
    for (; rows[y][n] != '\0'; ++n) {
      int index = palette_index(rows[y][n]);
      if (index < 0 || index >= colors) return false;
    }
    // This catches short and long rows alike. A comma lost between two rows joins the literals
    // into one row of 46 characters, which is not 23 and so fails here.
    if (n != width) return false;
  }
  return true;
}

// Turns a table into the width * height palette indices IupImage copies.
void decode(const char* const* rows, int width, int height, unsigned char* map) {
  // Pixels are packed row after row with a stride of width, top row first: in a 23-wide picture, x
  // = 2, y = 1 lands at 1 * 23 + 2 = 25. Nothing checks bounds, so map must hold width * height
  // bytes, and the sizes must be those the table was checked with.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      map[y * width + x] = static_cast<unsigned char>(palette_index(rows[y][x]));
}

// Blank page with its top-right corner folded down.
constexpr const char* kNewRows[23] = {
    "00000000000000000000000", "00000000000000000000000", "00000111111111000000000",
    "00000122222221100000000", "00000122222221210000000", "00000122222221221000000",
    "00000122222221111100000", "00000122222222222100000", "00000122222222222100000",
    "00000122222222222100000", "00000122222222222100000", "00000122222222222100000",
    "00000122222222222100000", "00000122222222222100000", "00000122222222222100000",
    "00000122222222222100000", "00000122222222222100000", "00000122222222222100000",
    "00000122222222222100000", "00000122222222222100000", "00000111111111111100000",
    "00000000000000000000000", "00000000000000000000000",
};
// The last number is the count of palette entries the builder sets, here 0 to 2. A new character
// in a table needs both a colour in its builder and a higher bound here; raising only the bound
// would let through a pixel whose colour the builder never sets.
static_assert(table_fits(kNewRows, 23, 3), "icon_lib_new table");

// Open yellow folder: the back in a yellow/white dither (2/3), the olive
// front flap (5), a grey arrow (4) curving up out of it, and its shadow.
constexpr const char* kOpenRows[23] = {
    "00000000000000000000000", "00000000000000000000000", "00000000000000000000000",
    "00000000000444000000000", "00000000004444400000000", "00000000044000440000000",
    "00011100044000044040000", "00123211111110000440000", "00132323232310004440000",
    "00123232323210044440000", "00132321111111111100000", "00123215555555551000000",
    "00132155555555514444000", "00121555555555144440000", "00115555555551444400000",
    "00111111111111444000000", "00004444444444440000000", "00004444444444440000000",
    "00000000000000000000000", "00000000000000000000000", "00000000000000000000000",
    "00000000000000000000000", "00000000000000000000000",
};
// The dither is a checkerboard: 2 and 3 alternate along a row and swap places on the next, so an
// edit to the back has to keep that phase. The arrow and the shadow share index 4 and can't be
// coloured separately without a new index.
static_assert(table_fits(kOpenRows, 23, 6), "icon_lib_open table");

// Floppy disk: dark body, khaki label with two written lines, white shutter.
constexpr const char* kSaveRows[23] = {
    "00000000000000000000000", "00000000000000000000000", "00000000000000000000000",
    "00011111111111111110000", "00011122222222222111000", "00011122222222222111000",
    "00011121111111112111000", "00011122222222222111000", "00011121111111222111000",
    "00011122222222222111000", "00011111111111111111000", "00011111111111111111000",
    "00011111111111111111000", "00011133333333331111000", "00011133333311331111000",
    "00011133333311331111000", "00011133333311331111000", "00011133333311331111000",
    "00011133333311331111000", "00011111111111111111000", "00000000000000000000000",
    "00000000000000000000000", "00000000000000000000000",
};
// Index 1 draws the body, the lines on the label and the slot in the shutter, so changing that one
// colour changes all three.
static_assert(table_fits(kSaveRows, 23, 4), "icon_lib_save table");

// Video camera seen from the side: lens to the left, carrying handle on
// top, a panel of red (5), green (2) and blue (1) lights on the body.
constexpr const char* kConnectRows[26] = {
    "66666666666666666666666666", "66666666666666666666666666", "66666666666666666666666666",
    "66666666666666666666666666", "66666666666666666666666666", "66666666666600000000066666",
    "66666666666606666666066666", "66666666666606666666066666", "66666666600000000000000006",
    "60066666607777777777777706", "60100666604444444444444406", "60733006604444444444444406",
    "60733330004400000000000406", "60133333304405502201100406", "60133333304405502201100406",
    "60133333304400000000000406", "60133330003333333333333306", "60133006603333333333333306",
    "60100666603333333333333306", "60066666603333333333333306", "66666666600000000000000006",
    "66666666666666666666666666", "66666666666666666666666666", "66666666666666666666666666",
    "66666666666666666666666666", "66666666666666666666666666",
};
// The background here is 6, not 0, which is the black outline; rows copied from a 23-wide table
// would need renumbering. Each light is two pixels square, and the blue of the last one also tints
// the lens.
static_assert(table_fits(kConnectRows, 26, 8), "icon_lib_connect table");

// Grey disc (0) with a light-grey play triangle (5); 'b' is the background.
constexpr const char* kCaptureInactiveRows[26] = {
    "bbbbbbbbbbbbbbbbbbbbbbbbbb", "bbbbbbbbbbb0000bbbbbbbbbbb", "bbbbbbbb0000000000bbbbbbbb",
    "bbbbbb00000000000000bbbbbb", "bbbbb0000000000000000bbbbb", "bbbb000000000000000000bbbb",
    "bbb00000000000000000000bbb", "bbb00000055000000000000bbb", "bb0000000555000000000000bb",
    "bb0000000555550000000000bb", "bb0000000555555000000000bb", "b000000005555555500000000b",
    "b000000005555555550000000b", "b000000005555555550000000b", "b000000005555555500000000b",
    "bb0000000555555000000000bb", "bb0000000555550000000000bb", "bb0000000555000000000000bb",
    "bbb00000055000000000000bbb", "bbb00000000000000000000bbb", "bbbb000000000000000000bbbb",
    "bbbbb0000000000000000bbbbb", "bbbbbb00000000000000bbbbbb", "bbbbbbbb0000000000bbbbbbbb",
    "bbbbbbbbbbb0000bbbbbbbbbbb", "bbbbbbbbbbbbbbbbbbbbbbbbbb",
};
// The bound of 20 matches the entries 0 to 19 that the builder sets, although the rows use only 0,
// 5 and b.
static_assert(table_fits(kCaptureInactiveRows, 26, 20), "icon_lib_capture_inactive table");

// Photo camera: grey body, viewfinder hump, shutter button, flash window,
// dark-blue lens with a white glint.
constexpr const char* kCaptureRows[23] = {
    "00000000000000000000000", "00000000000000000000000", "00000000000000000000000",
    "00000001111111110000000", "00111001222222210000000", "00111001222222210000000",
    "01111111111111111111110", "01333333333333333333310", "01222222211112221111210",
    "01222221144441121331210", "01222221433444121111210", "01222214344444412222210",
    "01222214444444412222210", "01222214444444412222210", "01222214444444412222210",
    "01222221444444122222210", "01222221144441122222210", "01222222211112222222210",
    "01222222222222222222210", "01111111111111111111110", "00000000000000000000000",
    "00000000000000000000000", "00000000000000000000000",
};
// White (3) serves the strip below the top edge, the flash window and the glint in the lens
// together.
static_assert(table_fits(kCaptureRows, 23, 5), "icon_lib_capture table");

// Yellow gear wheel, shaded olive to the lower right, with a grey
// cylinder standing on its hub.
constexpr const char* kConfigureRows[26] = {
    "44444444444444444444444444", "44444444444000044444444444", "44444444440333304444444444",
    "44444444403333330444444444", "44444444440333304444444444", "44444444406000020444444444",
    "44444444406332220444444444", "44444444406332220444444444", "44444000406332220400044444",
    "44444066006332220055044444", "44444066606332220555044444", "44444406606332220550444444",
    "44444440606332220504444444", "44444440506332220504444444", "44400005506332220550000444",
    "44406655500332200551110444", "44406555555000055511110444", "44400005555555555110000444",
    "44444440555555551104444444", "44444440555555511104444444", "44444405555555111110444444",
    "44444055505551110111044444", "44444055040511104011044444", "44444000444011044400044444",
    "44444444444011044444444444", "44444444444000044444444444",
};
// Two images are built from these rows, so one bound covers two palettes: an index added here
// needs a colour in both calls of make_icon_configure.
static_assert(table_fits(kConfigureRows, 26, 7), "icon_lib_configure table");

// Page (near-white shades) with a yellow badge (d) rimmed in dark blue (9)
// that carries a black arrow pointing right.
constexpr const char* kTransferRows[23] = {
    "00000000000000000000000", "00111111111100000000000", "0018fffffffbb0000000000",
    "00184444444b6b000000000", "00184444444b76b00000000", "00185555554bbbb00000000",
    "00184444444444e00000000", "00185555555554e00000000", "00184444444444e00000000",
    "0018555555555a999a00000", "00184444444a9ddddd9a000", "001855555599ddddddd9900",
    "00184444449ddddd3ddd900", "0018555559dddddd33ddd90", "0018444449d22222333dd90",
    "0018555559d222223333d90", "0018444449d22222333dd90", "0018444449dddddd33ddd90",
    "00185555559ddddd3ddd900", "001844444499ddddddd9900", "00ccccccccca9ddddd9a000",
    "0000000000000a999a00000", "00000000000000000000000",
};
// The rows use all sixteen indices, 0 to f. Several of them are nearly black (1, 2, 3, b, c and
// e), so the page outline and the arrow are made of slightly different shades rather than one
// colour.
static_assert(table_fits(kTransferRows, 23, 16), "icon_lib_transfer table");

// Shaded golden sphere, lit from the upper left, crossed by a dark streak.
constexpr const char* kFreezeRows[23] = {
    "00000000000000000000000", "00000000000000000000000", "00000000444444100000000",
    "00000044b9988cc11000000", "000004f3fb988cccd100000", "00004f33fb988cccdd10000",
    "0004b33ffb988cccdde1000", "0004bffbb988cccdde61000", "0049bbb9988ccccde6a2100",
    "00489999888cccde6a52100", "004888888ccccce6a752100", "004c888cccccce6a7522100",
    "004ccccccccce6a77522100", "004cccccccde6a775222100", "001dccccdde6a7752222100",
    "0001ddddde6a77522221000", "00017ddde6a755222221000", "0000177e6a5522222210000",
    "000001e6a52222222100000", "00000011222222211000000", "00000000111111100000000",
    "00000000000000000000000", "00000000000000000000000",
};
// The streak is made of 6, a and 7 running side by side on the diagonal. Above it lie the gold
// shades, below it the flat brown of index 2, so moving the streak also moves the border between
// the lit and the dark part.
static_assert(table_fits(kFreezeRows, 23, 16), "icon_lib_freeze table");

// Grey printer with a sheet going in at the top and one coming out in
// front; a yellow light on its front panel.
constexpr const char* kPrintRows[23] = {
    "00000000000000000000000", "00000000000000000000000", "00000011111111111000000",
    "00000013333333331000000", "00000013555555531000000", "00000013333333331000000",
    "00000013555553331000000", "00000013333333331000000", "00000013333333331000000",
    "00011111111111111111000", "00122222222222222222100", "01222222222222222222210",
    "01111111111111111111110", "01222222222222222442210", "01222222222222222222210",
    "01221111111111111112210", "01555133333333333155510", "01111133333333333111110",
    "00000133333333333100000", "00000111111111111100000", "00000000000000000000000",
    "00000000000000000000000", "00000000000000000000000",
};
// Index 4 occurs in just two pixels, x = 17 and 18 of row 13, counted from 0: they are the light.
static_assert(table_fits(kPrintRows, 23, 6), "icon_lib_print table");

// Written page under a magnifying glass with a cyan lens.
constexpr const char* kPreviewRows[23] = {
    "00000000000000000000000", "00111111111000000000000", "00122222221100000000000",
    "00122222221410000000000", "00123333321441000000000", "00122222221111100000000",
    "00123333333332100000000", "00122222221111100000000", "00123333311555110000000",
    "00122222115555511000000", "00123331155255551100000", "00122221552555555100000",
    "00123331525555555100000", "00122221555555555100000", "00123331155555551100000",
    "00122222115555511000000", "00123333311555111100000", "00122222221111101310000",
    "00123333333332100131000", "00122222222222100013100", "00111111111111100001310",
    "00000000000000000000110", "00000000000000000000000",
};
// Index 3 draws both the written lines and the inside of the handle, while 4 fills the folded
// corner and 5 the lens.
static_assert(table_fits(kPreviewRows, 23, 6), "icon_lib_preview table");

// Arrow rising on the right, curving over and coming down on the left,
// over a dotted base line.
constexpr const char* kUndoRows[23] = {
    "00000000000000000000000", "00000000000000000000000", "00000000000000000000000",
    "00000000000000000000000", "00000000000000000000000", "00000000011111000000000",
    "00000001111111110000000", "00000011100000111000000", "00000111000000011100000",
    "00000110000000001100000", "00000110000000001100000", "01111111111000001100000",
    "00111111110000001100000", "00011111100000001100000", "00001111000000001100000",
    "00000110000000001100000", "00000000000000001100000", "00000000000000001100000",
    "00000000000000000000000", "00101010101010101010100", "00000000000000000000000",
    "00000000000000000000000", "00000000000000000000000",
};
// make_icon_redo reads this table too, so any change here shows up mirrored in the redo picture.
// The dotted line has its dots at the even columns 2 to 20, which makes it look the same from
// either side.
static_assert(table_fits(kUndoRows, 23, 2), "icon_lib_undo table");

// Open scissors: black blades crossing at the pivot, dark-blue handles.
constexpr const char* kCutRows[23] = {
    "00000000000000000000000", "00000200000000000200000", "00000220000000002200000",
    "00000222000000022200000", "00000022200000222000000", "00000022200000222000000",
    "00000002220002220000000", "00000000222022200000000", "00000000022222000000000",
    "00000000002220000000000", "00000000002220000000000", "00000000011011000000000",
    "00000000110001100000000", "00000111000000011100000", "00001111100000111110000",
    "00011000110001100011000", "00011000110001100011000", "00011000110001100011000",
    "00001111100000111110000", "00000111000000011100000", "00000000000000000000000",
    "00000000000000000000000", "00000000000000000000000",
};
// The numbering differs from most tables here: 1 is the blue of the handles and 2 the black of the
// blades.
static_assert(table_fits(kCutRows, 23, 3), "icon_lib_cut table");

// Two written pages, the second lying over the first.
constexpr const char* kCopyRows[23] = {
    "00000000000000000000000", "01111111110000000000000", "01222222211000000000000",
    "01222222212100000000000", "01222222211110000000000", "01233333332210000000000",
    "01222222222210000000000", "01233333311111111110000", "01222222212222222211000",
    "01233333312222222212100", "01222222212222222211110", "01233333312333333333210",
    "01222222212222222222210", "01233333312333333333210", "01222222212222222222210",
    "01111111112333333333210", "00000000012222222222210", "00000000012333333333210",
    "00000000012222222222210", "00000000012333333333210", "00000000012222222222210",
    "00000000011111111111110", "00000000000000000000000",
};
// The overlap is drawn into the rows themselves, with no second layer: from row 7 down, the front
// page's outline and lines replace whatever the back page would have at those pixels.
static_assert(table_fits(kCopyRows, 23, 4), "icon_lib_copy table");

// Olive clipboard with its grey clip, a written page in front of it.
constexpr const char* kPasteRows[23] = {
    "00000001110000000000000", "00000013131000000000000", "00001111111110000000000",
    "01111333333311110000000", "01441333333314410000000", "01421111111112210000000",
    "01422222222222210000000", "01422222222222210000000", "01422222211111111110000",
    "01422222216666666611000", "01422222216666666616100", "01422222216666666611110",
    "01422222216555555555610", "01422222216666666666610", "01422222216555555555610",
    "01422222216666666666610", "01422222216555555555610", "01422222216666666666610",
    "01422222216555555555610", "01422222216666666666610", "01111111116666666666610",
    "00000000011111111111110", "00000000000000000000000",
};
// Index 4 is a yellow highlight down the left side and at the upper corners of the board, apart
// from the olive 2 of its face. The page uses 6 for paper and 5 for writing.
static_assert(table_fits(kPasteRows, 23, 7), "icon_lib_paste table");

// Magnifying glass: black rim and handle, light-grey lens, a plus sign.
constexpr const char* kZoomInRows[23] = {
    "00000000000000000000000", "00000000000000000000000", "00000000222000000000000",
    "00000022222220000000000", "00002222111222200000000", "00002211111112200000000",
    "00022111222111220000000", "00022111222111220000000", "00221122222221122000000",
    "00221122222221122000000", "00221122222221122000000", "00022111222111220000000",
    "00022111222111220000000", "00002211111112200000000", "00002222111222222000000",
    "00000022222220222200000", "00000000222000022220000", "00000000000000002222000",
    "00000000000000000222200", "00000000000000000022220", "00000000000000000002220",
    "00000000000000000000000", "00000000000000000000000",
};
// Rows 6, 7, 11 and 12 hold the upright of the plus; the bar is in rows 8 to 10.
static_assert(table_fits(kZoomInRows, 23, 3), "icon_lib_zoom_in table");

// The same glass with a minus sign.
constexpr const char* kZoomOutRows[23] = {
    "00000000000000000000000", "00000000000000000000000", "00000000222000000000000",
    "00000022222220000000000", "00002222111222200000000", "00002211111112200000000",
    "00022111111111220000000", "00022111111111220000000", "00221122222221122000000",
    "00221122222221122000000", "00221122222221122000000", "00022111111111220000000",
    "00022111111111220000000", "00002211111112200000000", "00002222111222222000000",
    "00000022222220222200000", "00000000222000022220000", "00000000000000002222000",
    "00000000000000000222200", "00000000000000000022220", "00000000000000000002220",
    "00000000000000000000000", "00000000000000000000000",
};
// These rows differ from kZoomInRows only in rows 6, 7, 11 and 12, where the upright is filled
// with the lens colour. A change to the rim or handle belongs in both tables, or the two buttons
// will no longer match.
static_assert(table_fits(kZoomOutRows, 23, 3), "icon_lib_zoom_out table");

// Binoculars: eyepieces at the top, a bridge, two barrels with white
// lens rims at the bottom.
constexpr const char* kSearchRows[23] = {
    "00000000000000000000000", "00000000000000000000000", "00000000000000000000000",
    "00011110000000001111000", "00012210000000001221000", "00012210000000001221000",
    "00111111000000011111100", "00121111111111112111100", "00121111111111112111100",
    "00121111111111112111100", "00121111000000012111100", "00121111000000012111100",
    "01111111110001111111110", "01112221110001112221110", "01121112110001121112110",
    "01212111210001212111210", "01211111210001211111210", "01211111210001211111210",
    "01121112110001121112110", "01112221110001112221110", "01111111110001111111110",
    "00000000000000000000000", "00000000000000000000000",
};
// Besides the rims, white (2) also draws a thin highlight near the left side of each barrel, at x
// = 3 and x = 16 in row 7. The picture is therefore not an exact mirror image of itself.
static_assert(table_fits(kSearchRows, 23, 3), "icon_lib_search table");

// Yellow note with a blue question mark, a grey shadow and its lower
// right corner turned up.
constexpr const char* kHelpRows[23] = {
    "00000000000000000000000", "00011111111111111111000", "00014444444444444441300",
    "00014444444444444441300", "00014444455555444441300", "00014444555555544441300",
    "00014445554445554441300", "00014445554445554441300", "00014444444455544441300",
    "00014444444555444441300", "00014444445554444441300", "00014444445554444441300",
    "00014444444444444441300", "00014444445554444441300", "00014444445554444441300",
    "00014444444444222221300", "00014444444444266613000", "00014444444444266130000",
    "00014444444444261300000", "00014444444444213000000", "00011111111111130000000",
    "00003333333333300000000", "00000000000000000000000",
};
// The turned-up corner is drawn with white (2) along its fold and light grey (6) inside, and the
// shadow (3) follows the cut edge instead of a full square.
static_assert(table_fits(kHelpRows, 23, 7), "icon_lib_help table");

// === Building

// Makes a width x height image from a table.
Ihandle* image_from(const char* const* rows, int width, int height) {
  // The buffer is sized for the largest picture, 26 x 26 = 676 bytes. A 23 x 23 one fills only the
  // first 529, because decode packs by the width it is given. A bigger picture needs a bigger
  // buffer here, as neither this function nor decode checks the size.
  unsigned char map[26 * 26];
  decode(rows, width, height, map);
  return IupImage(width, height, map);
}

}  // namespace

// Takes attribute and value strings in pairs after the image, sets each on the image, then
// registers the image under name and returns it. Pairs are applied in the order given. With a null
// name the image is still filled in and returned, but has no global name to be found by.
Ihandle* icon_lib_register(const char* name, Ihandle* image, ...) {
  va_list pairs;
  va_start(pairs, image);
  for (;;) {
    // Each variadic argument is read as a char pointer, and the compiler can't check that. A
    // closing nullptr is fine, since it is passed as a void pointer, but a plain 0 would be passed
    // as an int.
    const char* attribute = va_arg(pairs, const char*);
    // Only the attribute position is tested, and before its value is read, so the end mark stands
    // alone with no partner. A list without one would make va_arg read past the last argument.
    if (attribute == nullptr || attribute[0] == '\0') break;
    const char* value = va_arg(pairs, const char*);
    // IupSetAttribute stores the pointer and not a copy, so a value must outlive the image. The
    // builders below pass string literals and kOrigin, which last as long as the program; a string
    // built in a local buffer would not do.
    IupSetAttribute(image, attribute, value);
  }
  va_end(pairs);
  // Naming comes after the attributes, so the image already has its whole palette when it becomes
  // reachable by name.
  if (name != nullptr) IupSetHandle(name, image);
  return image;
}

// The attribute names are palette indices in decimal, matching the table's characters. BGCOLOR
// instead of a colour makes IUP show the control's background there. In row 2 of the table, x = 0
// to 4 are index 0 and blend into the toolbar, and x = 5 to 13 are index 1 and come out black.
void make_icon_new(void) {
  icon_lib_register("icon_lib_new", image_from(kNewRows, 23, 23), "ORIGIN", kOrigin, "0", "BGCOLOR",
                    "1", "000 000 000", "2", "255 255 255", "");
}

void make_icon_open(void) {
  icon_lib_register("icon_lib_open", image_from(kOpenRows, 23, 23), "ORIGIN", kOrigin, "0",
                    "BGCOLOR", "1", "000 000 000", "2", "255 255 000", "3", "255 255 255", "4",
                    "128 128 128", "5", "132 132 000", "");
}

void make_icon_save(void) {
  icon_lib_register("icon_lib_save", image_from(kSaveRows, 23, 23), "ORIGIN", kOrigin, "0",
                    "BGCOLOR", "1", "074 074 074", "2", "234 234 142", "3", "255 255 255", "");
}

// No ORIGIN is set on this or the other 26 x 26 pictures. BGCOLOR belongs to index 6 here, because
// that is the character surrounding the camera in the table.
void make_icon_connect(void) {
  icon_lib_register("icon_lib_connect", image_from(kConnectRows, 26, 26), "0", "0 0 0", "1",
                    "0 0 255", "2", "0 255 0", "3", "128 128 128", "4", "192 192 192", "5",
                    "255 0 0", "6", "BGCOLOR", "7", "255 255 255", "");
}

// Character 'b' in the table is index 11, which is why BGCOLOR sits at "11". Index 5 is the
// triangle, and the entries no pixel uses get the same grey as the disc.
void make_icon_capture_inactive(void) {
  icon_lib_register("icon_lib_capture_inactive", image_from(kCaptureInactiveRows, 26, 26), "0",
                    "96 96 96", "1", "96 96 96", "2", "96 96 96", "3", "96 96 96", "4", "96 96 96",
                    "5", "192 192 192", "6", "96 96 96", "7", "96 96 96", "8", "96 96 96", "9",
                    "96 96 96", "10", "96 96 96", "11", "BGCOLOR", "12", "96 96 96", "13",
                    "96 96 96", "14", "96 96 96", "15", "96 96 96", "16", "96 96 96", "17",
                    "96 96 96", "18", "96 96 96", "19", "96 96 96", "");
}

void make_icon_capture(void) {
  icon_lib_register("icon_lib_capture", image_from(kCaptureRows, 23, 23), "ORIGIN", kOrigin, "0",
                    "BGCOLOR", "1", "000 000 000", "2", "132 132 132", "3", "255 255 255", "4",
                    "000 000 132", "");
}

// One table, two palettes: the inactive twin maps black and olive to a
// dark grey and yellow and white to a light grey.
void make_icon_configure(void) {
  // The first call builds the normal picture. It and the call below each decode the table afresh,
  // so the two images share no state and differ only in name and palette.
  icon_lib_register("icon_lib_configure", image_from(kConfigureRows, 26, 26), "0", "0 0 0", "1",
                    "132 132 0", "2", "132 132 132", "3", "198 198 198", "4", "BGCOLOR", "5",
                    "255 255 0", "6", "255 255 255", "");
  // Indices 2, 3 and the background 4 keep their colours from the call above. With 0 and 1 equal,
  // and 5 and 6 equal, the wheel's outline merges with its olive shading and its white glints
  // merge with its face.
  icon_lib_register("icon_lib_configure_inactive", image_from(kConfigureRows, 26, 26), "0",
                    "96 96 96", "1", "96 96 96", "2", "132 132 132", "3", "198 198 198", "4",
                    "BGCOLOR", "5", "192 192 192", "6", "192 192 192", "");
}

// Letters in the table turn into two-digit names here: 'a' is "10" and 'd' is "13", the badge's
// yellow. Writing "d" as the attribute name would not set the colour of those pixels.
void make_icon_transfer(void) {
  icon_lib_register("icon_lib_transfer", image_from(kTransferRows, 23, 23), "ORIGIN", kOrigin, "0",
                    "BGCOLOR", "1", "000 000 000", "2", "020 016 000", "3", "000 000 008", "4",
                    "247 255 247", "5", "204 204 204", "6", "247 247 255", "7", "239 239 247", "8",
                    "247 255 239", "9", "000 000 123", "10", "136 135 175", "11", "000 008 008",
                    "12", "016 004 012", "13", "255 255 000", "14", "008 000 000", "15",
                    "239 247 243", "");
}

// The gold runs from pale to deep through f, b, 9, 8, c and d, that is "15", "11", "9", "8", "12"
// and "13". The numbers do not follow brightness, so check the table before changing a shade.
void make_icon_freeze(void) {
  icon_lib_register("icon_lib_freeze", image_from(kFreezeRows, 23, 23), "ORIGIN", kOrigin, "0",
                    "BGCOLOR", "1", "153 150 158", "2", "127 062 032", "3", "255 239 239", "4",
                    "241 239 209", "5", "129 139 079", "6", "004 000 000", "7", "187 164 039", "8",
                    "255 255 148", "9", "253 244 188", "10", "017 009 000", "11", "255 255 214",
                    "12", "255 206 008", "13", "255 189 008", "14", "002 006 008", "15",
                    "255 255 222", "");
}

void make_icon_print(void) {
  icon_lib_register("icon_lib_print", image_from(kPrintRows, 23, 23), "ORIGIN", kOrigin, "0",
                    "BGCOLOR", "1", "074 074 074", "2", "214 214 214", "3", "255 255 255", "4",
                    "255 255 074", "5", "165 165 165", "");
}

void make_icon_preview(void) {
  icon_lib_register("icon_lib_preview", image_from(kPreviewRows, 23, 23), "ORIGIN", kOrigin, "0",
                    "BGCOLOR", "1", "074 074 074", "2", "255 255 255", "3", "165 165 165", "4",
                    "214 214 214", "5", "074 255 255", "");
}

void make_icon_undo(void) {
  icon_lib_register("icon_lib_undo", image_from(kUndoRows, 23, 23), "ORIGIN", kOrigin, "0",
                    "BGCOLOR", "1", "000 000 000", "");
}

// Redo is undo seen in a mirror: each row of the undo table read from the
// right.
void make_icon_redo(void) {
  // Two buffers are needed: mirroring in place would overwrite the left half of a row before the
  // right half had been read from it. The result is not a table, so it goes to IupImage directly
  // and not through image_from.
  unsigned char undo[23 * 23];
  unsigned char map[23 * 23];
  decode(kUndoRows, 23, 23, undo);
  // Column x takes column 22 - x, and the middle column 11 stays put. In row 11 the undo arrow
  // fills x = 1 to 10, which lands on x = 12 to 21 here. The 22 is the width less one and has to
  // change with it.
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 23; ++x) map[y * 23 + x] = undo[y * 23 + (22 - x)];
  // The palette repeats the one in make_icon_undo; a new colour for the arrow must be set in both
  // places to keep the pair alike.
  icon_lib_register("icon_lib_redo", IupImage(23, 23, map), "ORIGIN", kOrigin, "0", "BGCOLOR", "1",
                    "000 000 000", "");
}

void make_icon_cut(void) {
  icon_lib_register("icon_lib_cut", image_from(kCutRows, 23, 23), "ORIGIN", kOrigin, "0", "BGCOLOR",
                    "1", "000 000 132", "2", "000 000 000", "");
}

void make_icon_copy(void) {
  icon_lib_register("icon_lib_copy", image_from(kCopyRows, 23, 23), "ORIGIN", kOrigin, "0",
                    "BGCOLOR", "1", "000 000 000", "2", "255 255 255", "3", "000 000 132", "");
}

void make_icon_paste(void) {
  icon_lib_register("icon_lib_paste", image_from(kPasteRows, 23, 23), "ORIGIN", kOrigin, "0",
                    "BGCOLOR", "1", "000 000 000", "2", "132 132 000", "3", "206 206 206", "4",
                    "255 255 000", "5", "000 000 132", "6", "255 255 255", "");
}

// This palette and the one in make_icon_zoom_out are the same, and only the table and the name
// differ.
void make_icon_zoom_in(void) {
  icon_lib_register("icon_lib_zoom_in", image_from(kZoomInRows, 23, 23), "ORIGIN", kOrigin, "0",
                    "BGCOLOR", "1", "206 206 206", "2", "000 000 000", "");
}

void make_icon_zoom_out(void) {
  icon_lib_register("icon_lib_zoom_out", image_from(kZoomOutRows, 23, 23), "ORIGIN", kOrigin, "0",
                    "BGCOLOR", "1", "206 206 206", "2", "000 000 000", "");
}

void make_icon_search(void) {
  icon_lib_register("icon_lib_search", image_from(kSearchRows, 23, 23), "ORIGIN", kOrigin, "0",
                    "BGCOLOR", "1", "000 000 000", "2", "255 255 255", "");
}

void make_icon_help(void) {
  icon_lib_register("icon_lib_help", image_from(kHelpRows, 23, 23), "ORIGIN", kOrigin, "0",
                    "BGCOLOR", "1", "074 074 074", "2", "255 255 255", "3", "165 165 165", "4",
                    "255 255 074", "5", "074 074 165", "6", "214 214 214", "");
}

// Needs IUP to be opened first, since each builder creates images. The builders don't depend on
// one another, so their order is free. The 20 calls register 21 images, as make_icon_configure
// makes two. Running this again would build a new set and move the names to it. A new builder has
// to be added here for its name to be registered by this function.
void icon_lib_load(void) {
  make_icon_new();
  make_icon_open();
  make_icon_save();
  make_icon_connect();
  make_icon_capture_inactive();
  make_icon_capture();
  make_icon_configure();
  make_icon_transfer();
  make_icon_freeze();
  make_icon_print();
  make_icon_preview();
  make_icon_undo();
  make_icon_redo();
  make_icon_cut();
  make_icon_copy();
  make_icon_paste();
  make_icon_zoom_in();
  make_icon_zoom_out();
  make_icon_search();
  make_icon_help();
}
