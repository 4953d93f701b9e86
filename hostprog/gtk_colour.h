// The colour picker velmark-host offers the filter (colorServices): a GTK
// colour chooser when a display is available, else "cancelled".
#pragma once

#include <cstdint>

#include "host/filter_api.h"

namespace velmark::hostprog {

// True when a display is configured and GTK starts on it. GTK is started at
// the first call and never without a display.
bool GtkDisplayAvailable();

// Shows the chooser for a choose-colour request; 0 with the components
// filled in the result space, or userCanceledErr.
int16_t ChooseColourWithGtk(ColorServicesInfo& info);

}  // namespace velmark::hostprog
