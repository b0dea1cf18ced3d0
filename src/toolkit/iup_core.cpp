// Elements, attributes and the two registries (callbacks by name, elements
// by name). Nothing here needs a display, so image tables can be built
// and checked without one.
#include "toolkit/iup_internal.h"

#include <FL/Fl.H>
#include <FL/Fl_RGB_Image.H>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

namespace {

// One instance serves the whole layer. Records are owned through the elements set; the two maps
// only refer to things by name, so dropping an entry there frees nothing.
struct CoreState {
  bool opened = false;                         // between IupOpen and IupClose
  std::map<std::string, Icallback> functions;  // callback registry
  std::map<std::string, Ihandle*> handles;     // element registry
  std::set<Ihandle*> elements;                 // every live element
  // A process that ends without IupClose (exit() after a fatal error of
  // FLTK, such as a lost display) frees the records it still holds: the
  // widgets stay with FLTK, which ends with the process.
  ~CoreState() {
    // The set lists children as well as parents, so each record is deleted singly. Going through
    // free_tree here would delete children twice and change the set during the loop.
    for (Ihandle* ih : elements) delete ih;
  }
};
CoreState core;

// The length includes the terminating zero: "OK" takes 3 bytes.
std::unique_ptr<char[]> copy_text(const char* s) {
  size_t n = std::strlen(s) + 1;
  std::unique_ptr<char[]> c(new char[n]);
  std::memcpy(c.get(), s, n);
  return c;
}

Ihandle* new_element(IKind kind) {
  Ihandle* ih = new Ihandle_(kind);
  core.elements.insert(ih);
  return ih;
}

// A null child is skipped, so a dialog or frame can be built empty. The child must not have a
// parent yet, because nothing here takes it out of another element's children.
void append_child(Ihandle* parent, Ihandle* child) {
  if (!child) return;
  child->parent = parent;
  parent->children.push_back(child);
}

// The first null ends the list, so a null in the middle drops all children after it, and a null
// first argument gives an empty box without reading args.
Ihandle* new_box(IKind kind, Ihandle* first, va_list args) {
  Ihandle* box = new_element(kind);
  for (Ihandle* c = first; c; c = va_arg(args, Ihandle*)) append_child(box, c);
  return box;
}

// Frees ih and its subtree; widgets are gone already.
void free_tree(Ihandle* ih) {
  // The recursion leaves ih->children unchanged, which keeps this loop valid. IupDestroy would
  // erase from that vector while it is being walked.
  for (Ihandle* c : ih->children) free_tree(c);
  // An element may be registered under several names, so the whole map is scanned rather than
  // stopping at the first match.
  for (auto it = core.handles.begin(); it != core.handles.end();) {
    if (it->second == ih)
      it = core.handles.erase(it);
    else
      ++it;
  }
  // Must go along with the delete: a pointer left in the set would pass the check in IupDestroy
  // and be deleted again by ~CoreState.
  core.elements.erase(ih);
  delete ih;
}

// Shared by the copying and the pointer-keeping setters. A null value removes the attribute;
// otherwise exactly one of owned and kept is filled.
void set_attribute(Ihandle* ih, const char* name, const char* value, bool copy) {
  if (!ih || !name) return;
  if (!value) {
    ih->attrs.erase(name);
  } else {
    IAttrValue& v = ih->attrs[name];
    if (copy) {
      // The new copy is made before the old one is released, so value may point into this
      // attribute's present text.
      v.owned = copy_text(value);
      v.kept = nullptr;
    } else {
      v.owned.reset();
      v.kept = value;
    }
  }
  // Runs after the store, so the widget side sees the new state, removals included. An element
  // without a widget just keeps the value.
  if (ih->widget) iup_fltk_attribute_changed(ih, name);
}

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

}  // namespace

Ihandle_::Ihandle_(IKind k) : kind(k) {}
Ihandle_::~Ihandle_() = default;

// === Internal helpers

const char* iup_attr(Ihandle* ih, const char* name) {
  if (!ih) return nullptr;
  auto it = ih->attrs.find(name);
  return it == ih->attrs.end() ? nullptr : it->second.get();
}

void iup_attr_set_copy(Ihandle* ih, const char* name, const char* value) {
  set_attribute(ih, name, value, true);
}

// Two lookups: the attribute gives a name, and the registry gives the function bound to that name
// now. Null if either is missing.
Icallback iup_callback(Ihandle* ih, const char* attr_name) {
  const char* name = iup_attr(ih, attr_name);
  return name ? IupGetFunction(name) : nullptr;
}

// === Start and end

int IupOpen(int* /*argc*/, char*** /*argv*/) {
  if (!core.opened) {
    core.opened = true;
    // The same file chooser on every machine, GTK installed or not.
    Fl::option(Fl::OPTION_FNFC_USES_GTK, false);
  }
  // Tried on every call, even when opened is already set, so a later IupOpen can succeed after a
  // failed one.
  return iup_fltk_open_display() ? IUP_NOERROR : IUP_ERROR;
}

void IupClose(void) {
  // Top elements first: destroying one frees its subtree.
  std::vector<Ihandle*> tops;
  // Collected first because IupDestroy erases from core.elements, which would invalidate this
  // loop's iterator.
  for (Ihandle* ih : core.elements)
    if (!ih->parent) tops.push_back(ih);
  for (Ihandle* ih : tops) IupDestroy(ih);
  core.functions.clear();
  core.handles.clear();
  core.opened = false;
}

// === Elements

Ihandle* IupDialog(Ihandle* child) {
  Ihandle* ih = new_element(IKind::Dialog);
  append_child(ih, child);
  return ih;
}

Ihandle* IupVbox(Ihandle* child, ...) {
  va_list args;
  va_start(args, child);
  Ihandle* ih = new_box(IKind::Vbox, child, args);
  va_end(args);
  return ih;
}

Ihandle* IupHbox(Ihandle* child, ...) {
  va_list args;
  va_start(args, child);
  Ihandle* ih = new_box(IKind::Hbox, child, args);
  va_end(args);
  return ih;
}

Ihandle* IupFill(void) { return new_element(IKind::Fill); }

Ihandle* IupFrame(Ihandle* child) {
  Ihandle* ih = new_element(IKind::Frame);
  append_child(ih, child);
  return ih;
}

Ihandle* IupButton(const char* title, const char* action) {
  Ihandle* ih = new_element(IKind::Button);
  if (title) iup_attr_set_copy(ih, "TITLE", title);
  if (action) iup_attr_set_copy(ih, "ACTION", action);
  return ih;
}

Ihandle* IupLabel(const char* title) {
  Ihandle* ih = new_element(IKind::Label);
  if (title) iup_attr_set_copy(ih, "TITLE", title);
  return ih;
}

Ihandle* IupGLCanvas(const char* action) {
  Ihandle* ih = new_element(IKind::GLCanvas);
  if (action) iup_attr_set_copy(ih, "ACTION", action);
  return ih;
}

Ihandle* IupFileDlg(void) { return new_element(IKind::FileDlg); }

Ihandle* IupImage(int width, int height, const unsigned char* pixels) {
  if (width <= 0 || height <= 0 || !pixels) return nullptr;
  Ihandle* ih = new_element(IKind::Image);
  ih->image_width = width;
  ih->image_height = height;
  // The cast makes the product a size_t: 50000 x 50000 is 2500000000, too large for a 32-bit int.
  ih->image_pixels.assign(pixels, pixels + static_cast<size_t>(width) * height);
  char text[32];
  std::snprintf(text, sizeof text, "%d", width);
  iup_attr_set_copy(ih, "WIDTH", text);
  std::snprintf(text, sizeof text, "%d", height);
  iup_attr_set_copy(ih, "HEIGHT", text);
  return ih;
}

const unsigned char* iup_image_pixels(Ihandle* ih) {
  if (!ih || ih->kind != IKind::Image) return nullptr;
  return ih->image_pixels.data();
}

void IupDestroy(Ihandle* ih) {
  // The pointer is looked up before it is dereferenced, so destroying an element that is already
  // gone does nothing.
  if (!ih || !core.elements.count(ih)) return;
  if (ih->parent) {
    // Unlinks the element so that the parent's later destruction does not reach freed memory.
    auto& siblings = ih->parent->children;
    for (auto it = siblings.begin(); it != siblings.end(); ++it) {
      if (*it == ih) {
        siblings.erase(it);
        break;
      }
    }
    ih->parent = nullptr;
  }
  // Has to come before free_tree, which expects the subtree's widgets to be gone.
  iup_fltk_unmap(ih);
  free_tree(ih);
}

// === Attributes

void IupSetAttribute(Ihandle* ih, const char* name, const char* value) {
  set_attribute(ih, name, value, false);
}

// Formats twice: the first pass only measures, the second writes. For "%d" with 42, n is 2 and the
// buffer 3 bytes. If formatting fails, the attribute keeps its old value.
void IupSetfAttribute(Ihandle* ih, const char* name, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The measuring pass uses up args, so the writing pass needs its own copy.
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (n >= 0) {
    std::vector<char> text(static_cast<size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    set_attribute(ih, name, text.data(), true);
  }
  va_end(again);
}

// For A=1, B="x, y" the first item ends at the comma after 1; the second runs to the end, because
// its comma is quoted, and B becomes x, y without quotes. Items lacking '=' or a name are skipped,
// while "A=" stores an empty text rather than removing A. Returns ih so that calls can be nested.
Ihandle* IupSetAttributes(Ihandle* ih, const char* list) {
  if (!ih || !list) return ih;
  std::string all(list);
  size_t start = 0;
  while (start <= all.size()) {
    // A comma inside double quotes belongs to the value.
    size_t end = start;
    bool quoted = false;
    while (end < all.size() && (quoted || all[end] != ',')) {
      if (all[end] == '"') quoted = !quoted;
      ++end;
    }
    std::string item = all.substr(start, end - start);
    // Only the first '=' splits, so a value may contain more of them.
    size_t eq = item.find('=');
    if (eq != std::string::npos) {
      std::string name = trim(item.substr(0, eq));
      std::string value = trim(item.substr(eq + 1));
      // Quotes are removed after trimming, so blanks inside them survive.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
      if (!name.empty()) iup_attr_set_copy(ih, name.c_str(), value.c_str());
    }
    start = end + 1;
  }
  return ih;
}

char* IupGetAttribute(Ihandle* ih, const char* name) {
  // The text is the stored one, not a copy: callers must not free it, nor rely on it after the
  // attribute changes.
  return const_cast<char*>(iup_attr(ih, name));
}

int IupGetInt(Ihandle* ih, const char* name) {
  const char* v = iup_attr(ih, name);
  if (!v) return 0;
  if (!std::strcmp(v, "YES") || !std::strcmp(v, "ON")) return 1;
  // Reads leading decimal digits and stops at the first other character: "010" gives 10, "120x80"
  // gives 120, and "NO" gives 0.
  return static_cast<int>(std::strtol(v, nullptr, 10));
}

// === Registries

Icallback IupSetFunction(const char* name, Icallback func) {
  if (!name) return nullptr;
  // Read before the map changes, so a caller can put the old binding back later. A null func
  // unbinds the name.
  Icallback previous = IupGetFunction(name);
  if (func)
    core.functions[name] = func;
  else
    core.functions.erase(name);
  return previous;
}

Icallback IupGetFunction(const char* name) {
  if (!name) return nullptr;
  auto it = core.functions.find(name);
  return it == core.functions.end() ? nullptr : it->second;
}

// Rebinding or unbinding a name leaves the previous element alive; the caller gets it back and may
// still destroy it.
Ihandle* IupSetHandle(const char* name, Ihandle* ih) {
  if (!name) return nullptr;
  Ihandle* previous = IupGetHandle(name);
  if (ih)
    core.handles[name] = ih;
  else
    core.handles.erase(name);
  return previous;
}

Ihandle* IupGetHandle(const char* name) {
  if (!name) return nullptr;
  auto it = core.handles.find(name);
  return it == core.handles.end() ? nullptr : it->second;
}
