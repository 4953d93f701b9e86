// GIMP's image window as the parent of the filter's windows.
//
// GIMP hands a plug-in the X11 id of the image window it was started from.
// The filter module makes its dialogs and message boxes transient for a
// GtkWindow of the host, so the bridge wraps that foreign X11 window in a
// GtkWindow of this process: realized on the foreign GdkWindow, never shown,
// resized, unmapped or destroyed by us (destroying a GtkWindow on a foreign
// window would withdraw GIMP's window), and left to the end of the process.
#pragma once

#include <cstdint>
#include <string>

namespace velmark::gimpbridge {

// A GtkWindow* standing for the X11 window `xid` of another process, or null
// (and *why set) when GTK has not been started on an X11 display (the
// module's toolkit starts it) or the window does not exist. The wrapper
// lives until the process ends.
void* WrapForeignWindow(uint32_t xid, std::string* why);

}  // namespace velmark::gimpbridge
