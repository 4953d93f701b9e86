// The editing canvases' mouse cursors, compiled into the module: 32 x 32
// monochrome arrows with the hotspot at (1, 1), each with a small sign for
// its action, looked up by name.
#pragma once

#include <wx/cursor.h>
#include <wx/image.h>

namespace velmark {

// "WXCURSOR_ADD": an arrow with a plus (a click adds a point).
inline constexpr const char* kCursorAdd = "WXCURSOR_ADD";
// "WXCURSOR_MOV": an arrow with a four-way cross (a drag moves a point).
inline constexpr const char* kCursorMove = "WXCURSOR_MOV";
// "WXCURSOR_DEL": an arrow with a cross (a click deletes a point).
inline constexpr const char* kCursorDelete = "WXCURSOR_DEL";

// The picture of a cursor: black and white on a transparent (masked)
// background, with its hotspot in the image options. An invalid image for a
// name that is not one of the three.
wxImage ModuleCursorImage(const char* name);

// The cursor of that name; the standard arrow for any other name.
wxCursor ModuleCursor(const char* name);

}  // namespace velmark
