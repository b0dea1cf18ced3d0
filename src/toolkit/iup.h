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
//   - Callback results: IUP_DEFAULT goes on, IUP_CLOSE ends IupMainLoop,
//     IUP_IGNORE is accepted and treated like IUP_DEFAULT.
//   - IupSetAttribute keeps the pointer it is given (the caller keeps the
//     string alive); IupSetfAttribute formats like printf and keeps a copy.
//   - Pointer positions reach callbacks in canvas pixels, origin top-left,
//     y downwards.
//   - Keys reach KEYPRESS_CB as codes: Esc 27, space 32, printable keys
//     their character (Shift+letter the upper-case letter); Ctrl/Alt
//     combinations and other keys give codes of 256 and above.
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
int IupOpen(int* argc, char*** argv);  // both may be null
void IupClose(void);
void IupGLCanvasOpen(void);
int IupMainLoop(void);  // runs until a callback returns IUP_CLOSE or no dialog is visible

// === Elements
Ihandle* IupDialog(Ihandle* child);
Ihandle* IupVbox(Ihandle* child, ...);  // children end with a null pointer
Ihandle* IupHbox(Ihandle* child, ...);  // children end with a null pointer
Ihandle* IupFill(void);
Ihandle* IupFrame(Ihandle* child);
Ihandle* IupButton(const char* title, const char* action);
Ihandle* IupLabel(const char* title);
Ihandle* IupGLCanvas(const char* action);  // single-buffered RGB with depth
Ihandle* IupFileDlg(void);
// A palette image: copies width*height palette indices, rows from the top.
// Attributes "0", "1", ... hold "r g b" (0-255) or "BGCOLOR".
Ihandle* IupImage(int width, int height, const unsigned char* pixels);

// === Attributes
void IupSetAttribute(Ihandle* ih, const char* name, const char* value);
void IupSetfAttribute(Ihandle* ih, const char* name, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
Ihandle* IupSetAttributes(Ihandle* ih, const char* list);  // "A=1, B=2"
char* IupGetAttribute(Ihandle* ih, const char* name);       // null when unset
int IupGetInt(Ihandle* ih, const char* name);                // 0 when unset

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
int IupPopup(Ihandle* ih, int x, int y);   // modal; for IupFileDlg sets VALUE and STATUS
int IupHide(Ihandle* ih);
void IupDestroy(Ihandle* ih);
Ihandle* IupSetFocus(Ihandle* ih);  // returns the element that had the focus
void IupGLMakeCurrent(Ihandle* ih);

// === Extensions of this layer (not IUP): for tests and developer tools
// The palette indices an IupImage copied (width*height bytes), or null
// when ih is not an image.
const unsigned char* iup_image_pixels(Ihandle* ih);
