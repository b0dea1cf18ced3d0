// Inside the toolkit layer: the element record shared by the element and
// attribute code (iup_core.cpp) and the FLTK side (iup_fltk.cpp).
//
// CONVENTIONS
//   - An element exists first as a record with attributes; its FLTK widget
//     is made when its dialog is first shown ("mapped"). Setting an
//     attribute on a mapped element also updates its widget.
//   - Boxes and fills have no widget: the layout places their children
//     directly in the dialog window.
#pragma once

#include "toolkit/iup.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class Fl_Widget;
class Fl_RGB_Image;

enum class IKind { Dialog, Vbox, Hbox, Fill, Frame, Button, Label, GLCanvas, FileDlg, Image };

// An attribute value: either the caller's pointer (IupSetAttribute) or a
// copy owned by the element (IupSetfAttribute, IupSetAttributes, values
// the layer sets itself).
struct IAttrValue {
  const char* kept = nullptr;     // caller's pointer, not owned
  std::unique_ptr<char[]> owned;  // owned copy, when set
  const char* get() const { return owned ? owned.get() : kept; }
};

struct Ihandle_ {
  explicit Ihandle_(IKind k);
  ~Ihandle_();
  Ihandle_(const Ihandle_&) = delete;
  Ihandle_& operator=(const Ihandle_&) = delete;

  IKind kind;                               // what the element is
  std::map<std::string, IAttrValue> attrs;  // attributes by name
  std::vector<Ihandle*> children;           // in box order
  Ihandle* parent = nullptr;                // null for top elements
  Fl_Widget* widget = nullptr;              // null until mapped (and for boxes)
  int image_width = 0;                      // IupImage: size in pixels
  int image_height = 0;
  std::vector<unsigned char> image_pixels;     // IupImage: palette indices, rows from the top
  std::unique_ptr<Fl_RGB_Image> button_image;  // IupButton: the picture its IMAGE names
  int natural_w = 0;                           // layout: size the element asks for
  int natural_h = 0;
  int last_w = -1;  // canvas: size last reported to RESIZE_CB
  int last_h = -1;
};

// Attribute value or null, without going through the public API.
const char* iup_attr(Ihandle* ih, const char* name);
// Stores a copy of value (null removes the attribute).
void iup_attr_set_copy(Ihandle* ih, const char* name, const char* value);
// The function bound to the name held in ih's attribute attr_name, or null.
Icallback iup_callback(Ihandle* ih, const char* attr_name);
// Notes the result of a program callback: IUP_CLOSE ends the main loop.
void iup_callback_result(int result);

// === Implemented on the FLTK side (iup_fltk.cpp)
// Opens the X display (once); false when it cannot be opened.
bool iup_fltk_open_display();
// The size ih asks for (its RASTERSIZE, else what its text, picture or
// children need); also kept in ih->natural_w/h. Needs the display open.
void iup_layout_natural(Ihandle* ih, int* w, int* h);
// Updates a mapped element's widget after its attribute changed.
void iup_fltk_attribute_changed(Ihandle* ih, const char* name);
// Deletes the FLTK widgets of ih and of its children.
void iup_fltk_unmap(Ihandle* ih);
