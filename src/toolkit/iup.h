// The toolkit layer: the subset of the IUP C API that this program calls,
// implemented on FLTK 1.3. It is not a general IUP; it holds what the
// program and its tests use.
//
// CONVENTIONS
//   - Elements are Ihandle pointers owned by the layer; IupDestroy frees an
//     element and its children.
//   - Callbacks are bound by NAME: an element's callback attribute (its
//     action name, BUTTON_CB, MOTION_CB, KEYPRESS_CB, RESIZE_CB, CLOSE_CB)
//     holds a name, and IupSetFunction binds the name in one global
//     registry. The name is looked up at every event, so rebinding or
//     unbinding it takes effect at once; an unbound name means "no
//     callback": the layer's default applies.
//   - Callback results: IUP_DEFAULT goes on, IUP_CLOSE ends IupMainLoop
//     (or the IupPopup that runs), IUP_IGNORE is treated like IUP_DEFAULT
//     except by CLOSE_CB, where it keeps the dialog open. An unbound
//     CLOSE_CB hides the dialog; IupMainLoop also ends when no dialog is
//     visible. Esc never closes a dialog by itself.
//   - The canvas action (its repaint) runs whenever the canvas needs
//     painting, exposes included; RESIZE_CB(ih, w, h) comes once when the
//     dialog is first shown and after every size change.
//   - BUTTON_CB(ih, button '1'/'2'/'3', pressed 1/0, x, y, status) and
//     MOTION_CB(ih, x, y, status): status is 10 characters, blank where not
//     set: [0] 'S' shift, [1] 'C' ctrl, [2]-[4] '1' '2' '3' buttons held,
//     [5] 'D' double click, [6] 'A' alt, [7] 'Y' system key. While a
//     button is held the canvas keeps the pointer, so motion can report
//     positions outside it (negative or beyond its size).
//   - IupSetAttribute keeps the pointer it is given (the caller keeps the
//     string alive); IupSetfAttribute, IupSetAttributes and the texts given
//     to element constructors are copied.
//   - Pointer positions reach callbacks in canvas pixels, origin top-left,
//     y downwards.
//   - KEYPRESS_CB(ih, code, press): press 1 on key down (repeated while
//     held), 0 on key up, with the code the key went down with. Esc 27,
//     space 32, Return 13, printable keys their character (Shift+letter the
//     upper-case letter); other keys give FLTK's key numbers (256 and
//     above); Ctrl, Alt and the system key add K_MOD_CTRL, K_MOD_ALT,
//     K_MOD_SYS to the code. The canvas takes the keyboard focus when
//     clicked and gets it back after an IupPopup.
//   - Layout: boxes give each child its natural size (RASTERSIZE "WxH",
//     or what its text or picture needs) and share the free length among
//     the children that expand that way (canvases and fills always, others
//     through EXPAND); MARGIN "HxV", GAP and ALIGNMENT (ACENTER, ABOTTOM,
//     ARIGHT) as in IUP. Labels and buttons take FONT "FACE_STYLE_SIZE"
//     (COURIER, HELVETICA, TIMES; NORMAL, BOLD, ITALIC, BOLDITALIC); the
//     size is in points (converted at the display's dpi: the Xft.dpi
//     resource, else the screen's size in millimetres, else 96), or in
//     pixels when negative.
//   - No idle action: a name such as "iup-idle" is only a registry entry.
//
// FUNCTIONS
//   IupOpen, IupClose, IupGLCanvasOpen, IupMainLoop
//   IupDialog, IupVbox, IupHbox, IupFill, IupFrame, IupButton, IupLabel,
//   IupGLCanvas, IupFileDlg, IupImage
//   IupSetAttribute, IupSetfAttribute, IupSetAttributes, IupGetAttribute,
//   IupGetInt
//   IupSetFunction, IupGetFunction, IupSetHandle, IupGetHandle
//   IupShowXY, IupPopup, IupHide, IupDestroy, IupSetFocus, IupGLMakeCurrent
#pragma once

struct Ihandle_;
typedef struct Ihandle_ Ihandle;
typedef int (*Icallback)(Ihandle*);

// === Return codes and constants
enum {
  IUP_ERROR = 1,
  IUP_NOERROR = 0,
  IUP_IGNORE = -1,
  IUP_DEFAULT = -2,
  IUP_CLOSE = -3,
};
#define IUP_CENTER 0xFFFF
#define IUP_BUTTON1 '1'
#define IUP_BUTTON2 '2'
#define IUP_BUTTON3 '3'

// === Key codes (the ones the program compares with)
#define K_ESC 27
#define K_SP 32
#define K_CR 13
// Added to the key's code while Ctrl, Alt or the system key is held.
#define K_MOD_CTRL 0x20000000
#define K_MOD_ALT 0x40000000
#define K_MOD_SYS 0x10000000

// === Start and end
// Both may be null. IUP_ERROR when the display cannot be opened; the
// elements, attributes and registries work all the same (image tables are
// built and checked without a display), but nothing can be shown.
int IupOpen(int* argc, char*** argv);
void IupClose(void);
void IupGLCanvasOpen(void);
int IupMainLoop(void);  // runs until a callback returns IUP_CLOSE or no dialog is visible

// === Elements
Ihandle* IupDialog(Ihandle* child);
Ihandle* IupVbox(Ihandle* child, ...);  // children end with a null pointer
Ihandle* IupHbox(Ihandle* child, ...);  // children end with a null pointer
Ihandle* IupFill(void);
Ihandle* IupFrame(Ihandle* child);
// TIP is its tooltip; IMAGE names an image registered with IupSetHandle,
// drawn with "BGCOLOR" entries (and entries never set) in the button's
// own background colour.
Ihandle* IupButton(const char* title, const char* action);
Ihandle* IupLabel(const char* title);
Ihandle* IupGLCanvas(const char* action);  // single-buffered RGB with depth
Ihandle* IupFileDlg(void);
// A palette image: copies width*height palette indices, rows from the top.
// Attributes "0", "1", ... hold "r g b" (0-255, decimal even with leading
// zeros) or "BGCOLOR"; WIDTH and HEIGHT read back the size. Null for a
// size below 1 or no pixels.
Ihandle* IupImage(int width, int height, const unsigned char* pixels);

// === Attributes
void IupSetAttribute(Ihandle* ih, const char* name, const char* value);
void IupSetfAttribute(Ihandle* ih, const char* name, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
Ihandle* IupSetAttributes(Ihandle* ih, const char* list);  // "A=1, B=2"
char* IupGetAttribute(Ihandle* ih, const char* name);      // null when unset
int IupGetInt(Ihandle* ih, const char* name);              // 0 when unset

// === Registries
Icallback IupSetFunction(const char* name, Icallback func);  // returns the previous one
Icallback IupGetFunction(const char* name);
// Binds a callback of any element's shape (BUTTON_CB, MOTION_CB, ...)
// without a cast at the call site; the layer calls it back with the
// arguments of its event.
template <typename... Args>
inline Icallback IupSetFunction(const char* name, int (*func)(Ihandle*, Args...)) {
  return IupSetFunction(name, reinterpret_cast<Icallback>(reinterpret_cast<void (*)(void)>(func)));
}
Ihandle* IupSetHandle(const char* name, Ihandle* ih);  // returns the previous one
Ihandle* IupGetHandle(const char* name);

// === Showing
int IupShowXY(Ihandle* ih, int x, int y);  // IUP_CENTER centres on the screen
// Modal. For IupFileDlg (TITLE, DIALOGTYPE "OPEN"/"SAVE"/"DIR", FILTER
// "*.txt", FILTERINFO, DIRECTORY, default the current directory): VALUE
// becomes a copy of the chosen full path, or null when cancelled; STATUS
// "0" existing file, "1" new file, "-1" cancelled.
int IupPopup(Ihandle* ih, int x, int y);
int IupHide(Ihandle* ih);
void IupDestroy(Ihandle* ih);
Ihandle* IupSetFocus(Ihandle* ih);  // returns the element that had the focus
void IupGLMakeCurrent(Ihandle* ih);

// === Extensions of this layer (not IUP): for tests and developer tools
// The palette indices an IupImage copied (width*height bytes), or null
// when ih is not an image.
const unsigned char* iup_image_pixels(Ihandle* ih);
