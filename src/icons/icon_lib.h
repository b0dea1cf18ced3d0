// The toolbar icon library: 21 small palette pictures registered with the
// toolkit under names that start with "icon_lib_".
//
// CONVENTIONS
//   - Every picture is an IupImage: one palette index per pixel, rows from
//     the top, each row from the left. The palette lives in the image's
//     attributes "0", "1", ...: "r g b" (0-255) or "BGCOLOR", which shows
//     the background of the element that carries the picture.
//   - The 23 x 23 pictures write colour components with three digits
//     ("074 074 074") and carry an "ORIGIN" attribute naming the tool that
//     produced them; the 26 x 26 pictures write plain numbers ("96 96 96")
//     and carry no "ORIGIN".
//   - Registered images belong to the toolkit: this library keeps no
//     reference and never destroys one. Consumers name a picture through
//     the toolkit ("IMAGE" = "icon_lib_open"), never through this library.
//   - An "_inactive" twin has its active twin's size and pixels and a
//     palette of greys; "icon_lib_capture_inactive" is the exception: a
//     26 x 26 play disc with no active twin of that size.
//   - Every attribute value handed to icon_lib_register must outlive the
//     image (the toolkit keeps the pointer): pass string literals.
//
// FUNCTIONS
//   icon_lib_load       build and register all 21 pictures, in table order
//   icon_lib_register   set (name, value) pairs on an image, then name it
//   make_icon_new make_icon_open make_icon_save make_icon_connect
//   make_icon_capture_inactive make_icon_capture make_icon_configure
//   make_icon_transfer make_icon_freeze make_icon_print make_icon_preview
//   make_icon_undo make_icon_redo make_icon_cut make_icon_copy
//   make_icon_paste make_icon_zoom_in make_icon_zoom_out make_icon_search
//   make_icon_help      one builder per picture (make_icon_configure
//                       builds "icon_lib_configure" and its inactive twin)
#pragma once

#include "toolkit/iup.h"

// Registers, in this order: new, open, save, connect, capture_inactive,
// capture, configure, configure_inactive, transfer, freeze, print,
// preview, undo, redo, cut, copy, paste, zoom_in, zoom_out, search, help.
// Call once, after IupOpen and before any element names a picture.
void icon_lib_load(void);

// Sets each (attribute name, value) pair that follows image on it with
// IupSetAttribute, in order, up to an empty attribute name "" (a null
// name also ends the list); then, when name is not null, registers the
// image under name with IupSetHandle. Returns image.
//   icon_lib_register("icon_lib_undo", img, "ORIGIN", "...",
//                     "0", "BGCOLOR", "1", "000 000 000", "");
Ihandle* icon_lib_register(const char* name, Ihandle* image, ...);

// Each builder fills its pixel table, makes the image and registers it.
void make_icon_new(void);
void make_icon_open(void);
void make_icon_save(void);
void make_icon_connect(void);
void make_icon_capture_inactive(void);
void make_icon_capture(void);
void make_icon_configure(void);  // "icon_lib_configure", then "..._inactive"
void make_icon_transfer(void);
void make_icon_freeze(void);
void make_icon_print(void);
void make_icon_preview(void);
void make_icon_undo(void);
void make_icon_redo(void);  // the undo table mirrored left to right
void make_icon_cut(void);
void make_icon_copy(void);
void make_icon_paste(void);
void make_icon_zoom_in(void);
void make_icon_zoom_out(void);
void make_icon_search(void);
void make_icon_help(void);
