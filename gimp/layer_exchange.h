// Moving a GIMP drawable's pixels to the filter host and back.
//
// The filter works on 8-bit interleaved planes. An 8-bit drawable is handed
// over exactly as GIMP stores it; a deeper one (16-bit, 32-bit, float) is
// converted to 8-bit perceptual values (R'G'B', Y') in the image's own
// colour space, since 8-bit linear values would band in the dark tones. On
// the way back only the pixels whose 8-bit values the filter changed are
// converted back; every other pixel keeps its exact stored value, whatever
// the precision.
#pragma once

#include <babl/babl.h>
#include <libgimp/gimp.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/filter_api.h"
#include "hostprog/hostkit/filter_host.h"

namespace velmark::gimpbridge {

// The part of a drawable the filter works on and the formats its pixels
// travel in.
struct LayerArea {
    gint32 image = -1;
    gint32 drawable = -1;
    // The rectangle, in the drawable's own coordinates: the selection's
    // bounds on the drawable, or the whole drawable without a selection.
    gint x = 0, y = 0, width = 0, height = 0;
    // The drawable's position in the image (the selection is image-sized).
    gint offsetX = 0, offsetY = 0;
    bool selection = false;
    bool gray = false;
    bool alpha = false;
    const Babl* native = nullptr;      // the drawable's own format
    const Babl* work = nullptr;        // the 8-bit format the filter sees
    const Babl* workColour = nullptr;  // `work` without its alpha
};

// Fills *area for the drawable. False when the selection does not touch
// the drawable (nothing to filter).
bool FindArea(gint32 image, gint32 drawable, LayerArea* area);

// The area as the filter's layer: 8-bit planes in the work format.
hostkit::HostImage ReadLayer(const LayerArea& area);

// The selection over the area as one byte per pixel, 255 = fully selected.
std::vector<uint8_t> ReadSelection(const LayerArea& area);

// A GIMP colour (sRGB) as the work format's colour planes; the rest of the
// four bytes are 0.
void ColourToWork(const LayerArea& area, const GimpRGB& colour, FilterColor out);

// Writes the filter's result back as one undo step. `before` and `after`
// are the filter's layer before and after the run. Pixels whose 8-bit
// values are the same in both keep their stored values; the others take the
// result. The selection is saved, set to none for the merge (the filter has
// already composited through it, and GIMP's merge would apply it again) and
// restored, with the active drawable, inside the same undo group.
// Empty on success, else what failed.
std::string WriteBack(const LayerArea& area, const hostkit::HostImage& before, const hostkit::HostImage& after);

}  // namespace velmark::gimpbridge
