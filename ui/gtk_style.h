// The compact look of the module's own dialogs on GTK.
//
// Our dialogs place their controls at fixed pixel positions, most of them 20
// pixels high. GTK's default theme wants more than that for buttons, choices,
// text boxes and sliders (and draws a 20 pixel slider not at all), so each of
// our dialogs gets a style sheet of its own that trims padding and minimum
// sizes and uses a 9 point font. The sheet is attached to the dialog's own
// widgets only, never to the screen: a host's windows keep their look.
#pragma once

#include <string>

#include <wx/font.h>

class wxWindow;

namespace velmark {

// Attaches the compact style sheet to `window` and to every native widget
// inside it (the toolkit's internal parts of each control included), and
// trims the cell padding of choice controls. Call it once the window's
// controls exist; calling it again also covers controls created since and
// leaves the others as they are.
// Precondition: the toolkit runs with a display.
void ApplyCompactStyle(wxWindow* window);

// True when `window`'s own native widget carries the compact style sheet.
bool HasCompactStyle(const wxWindow* window);

// The font of the compact style, for controls that draw their own text.
wxFont CompactFont();

// The style sheet itself (CSS).
const std::string& CompactStyleSheet();

}  // namespace velmark
