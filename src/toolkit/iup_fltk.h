// FLTK access for tests and developer tools: the widget behind an element.
// The program itself never needs it.
#pragma once

#include "toolkit/iup.h"

class Fl_Widget;

// The FLTK widget of a mapped element (after its dialog was shown): an
// Fl_Window for a dialog, an Fl_Gl_Window for a canvas, an Fl_Button, or
// an Fl_Box for a label or frame. Null for boxes, fills, file dialogs,
// images and elements not yet shown.
Fl_Widget* iup_fltk_widget(Ihandle* ih);
