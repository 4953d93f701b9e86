/*
 * Carries a drawable's pixels from GIMP into the filter's 8-bit layer and back. FindArea must run
 * first: it fixes the rectangle and the three Babl formats that ReadLayer, ReadSelection,
 * ColourToWork and WriteBack all rely on. The layer from ReadLayer, copied before the run and
 * changed by it, becomes the before and after images of WriteBack. WriteBack fills the shadow
 * buffer band by band, then merges it inside one undo group, with the selection set aside and
 * restored.
 */
#include "gimp/layer_exchange.h"

#include <gegl.h>

#include <algorithm>
#include <cstring>

namespace velmark::gimpbridge {

namespace {

// Rows moved at a time on the way back.
constexpr gint kBandRows = 64;

// A format name of the work formats: "R'G'B'A u8", "Y u8", ...
std::string WorkName(bool gray, bool alpha, bool linear) {
    // A prime marks perceptual values; gray=false, alpha=true, linear=false gives "R'G'B'" + "A" +
    // " u8" = "R'G'B'A u8".
    std::string name = gray ? (linear ? "Y" : "Y'") : (linear ? "RGB" : "R'G'B'");
    if (alpha) name += "A";
    return name + " u8";
}

}  // namespace

bool FindArea(gint32 image, gint32 drawable, LayerArea* area) {
    area->image = image;
    area->drawable = drawable;
    // False also covers a selection that misses the drawable; the rectangle comes back in the
    // drawable's own coordinates.
    if (!gimp_drawable_mask_intersect(drawable, &area->x, &area->y, &area->width, &area->height)) return false;
    if (area->width <= 0 || area->height <= 0) return false;
    // The offsets are needed later because ReadSelection reads the image-sized selection channel.
    gimp_drawable_offsets(drawable, &area->offsetX, &area->offsetY);
    area->selection = !gimp_selection_is_empty(image);
    area->gray = gimp_drawable_is_gray(drawable);
    area->alpha = gimp_drawable_has_alpha(drawable);
    area->native = gimp_drawable_get_format(drawable);
    // 8-bit drawables keep their own tone curve (the bytes are the stored
    // ones); deeper ones are seen perceptually.
    const bool eightBit = babl_format_get_type(area->native, 0) == babl_type("u8");
    const char* encoding = babl_format_get_encoding(area->native);
    // Linear is kept only for 8-bit data whose encoding has no prime. A 16-bit linear drawable
    // gets linear=false, so it is converted to perceptual values, while an 8-bit R'G'B' drawable's
    // bytes pass through unchanged.
    const bool linear = eightBit && std::strchr(encoding, '\'') == nullptr;
    // The colour space is taken from the native format, so conversions stay in the image's own
    // space.
    area->work = babl_format_with_space(WorkName(area->gray, area->alpha, linear).c_str(), area->native);
    // ColourToWork uses this alpha-free format to decide how many colour bytes it writes.
    area->workColour = babl_format_with_space(WorkName(area->gray, false, linear).c_str(), area->native);
    return true;
}

hostkit::HostImage ReadLayer(const LayerArea& area) {
    hostkit::HostImage layer;
    layer.width = area.width;
    layer.height = area.height;
    layer.imageMode = area.gray ? plugInModeGrayScale : plugInModeRGBColor;
    layer.colourPlanes = hostkit::ColourPlanesOf(layer.imageMode);
    layer.transparency = area.alpha;
    layer.Allocate();
    GeglBuffer* buffer = gimp_drawable_get_buffer(area.drawable);
    const GeglRectangle rect{area.x, area.y, area.width, area.height};
    // Rows are written at the HostImage's own stride, which may differ from width times bytes per
    // pixel.
    gegl_buffer_get(buffer, &rect, 1.0, area.work, layer.pixels.data(), static_cast<gint>(layer.RowBytes()),
                    GEGL_ABYSS_NONE);
    g_object_unref(buffer);
    return layer;
}

std::vector<uint8_t> ReadSelection(const LayerArea& area) {
    // One byte per pixel with a stride of area.width; pixels the read does not fill stay 0,
    // unselected.
    std::vector<uint8_t> mask(static_cast<size_t>(area.width) * static_cast<size_t>(area.height), 0);
    GeglBuffer* buffer = gimp_drawable_get_buffer(gimp_image_get_selection(area.image));
    // The selection is image-sized; the area is in the drawable's
    // coordinates.
    const GeglRectangle rect{area.x + area.offsetX, area.y + area.offsetY, area.width, area.height};
    gegl_buffer_get(buffer, &rect, 1.0, babl_format("Y u8"), mask.data(), area.width, GEGL_ABYSS_NONE);
    g_object_unref(buffer);
    return mask;
}

void ColourToWork(const LayerArea& area, const GimpRGB& colour, FilterColor out) {
    // All four bytes are cleared first, so a gray work format leaves bytes 1 to 3 at 0.
    std::memset(out, 0, 4);
    const double rgb[3] = {colour.r, colour.g, colour.b};
    uint8_t planes[3] = {0, 0, 0};
    // The GimpRGB is read as R'G'B' doubles; planes has room for the three bytes of a colour
    // format.
    babl_process(babl_fish(babl_format("R'G'B' double"), area.workColour), rgb, planes, 1);
    // This copies 1 byte for gray and 3 for RGB.
    std::memcpy(out, planes, static_cast<size_t>(babl_format_get_n_components(area.workColour)));
}

namespace {

// Fills the shadow buffer: the drawable's own pixels, and the filter's
// result where it changed the 8-bit values.
void FillShadow(const LayerArea& area, const hostkit::HostImage& before, const hostkit::HostImage& after) {
    GeglBuffer* source = gimp_drawable_get_buffer(area.drawable);
    GeglBuffer* shadow = gimp_drawable_get_shadow_buffer(area.drawable);
    // With a selection the merge below covers the whole drawable (it runs
    // with the selection set to none), so the shadow must hold all of it.
    if (area.selection) gegl_buffer_copy(source, nullptr, GEGL_ABYSS_NONE, shadow, nullptr);

    const size_t workBytes = static_cast<size_t>(babl_format_get_bytes_per_pixel(area.work));
    const size_t nativeBytes = static_cast<size_t>(babl_format_get_bytes_per_pixel(area.native));
    const size_t width = static_cast<size_t>(area.width);
    const Babl* fish = babl_fish(area.work, area.native);
    // The band is reused for every band of up to kBandRows rows in the native format; a height of
    // 150 is read as 64, 64 and 22 rows.
    std::vector<uint8_t> band(width * nativeBytes * kBandRows);
    std::vector<uint8_t> converted(width * nativeBytes);
    for (gint top = 0; top < area.height; top += kBandRows) {
        const gint rows = std::min(kBandRows, area.height - top);
        const GeglRectangle rect{area.x, area.y + top, area.width, rows};
        // The band is read from the drawable first, so every pixel the filter left alone keeps its
        // exact stored value.
        gegl_buffer_get(source, &rect, 1.0, area.native, band.data(), GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
        for (gint r = 0; r < rows; ++r) {
            const uint8_t* was = before.Pixel(0, top + r);
            const uint8_t* now = after.Pixel(0, top + r);
            // When a whole row is unchanged, its conversion is skipped.
            if (std::memcmp(was, now, width * workBytes) == 0) continue;
            babl_process(fish, now, converted.data(), area.width);
            uint8_t* row = band.data() + static_cast<size_t>(r) * width * nativeBytes;
            for (size_t x = 0; x < width; ++x) {
                // Pixels are compared in work bytes, so a change in alpha alone also takes the
                // converted value.
                if (std::memcmp(was + x * workBytes, now + x * workBytes, workBytes) == 0) continue;
                std::memcpy(row + x * nativeBytes, converted.data() + x * nativeBytes, nativeBytes);
            }
        }
        gegl_buffer_set(shadow, &rect, 0, area.native, band.data(), GEGL_AUTO_ROWSTRIDE);
    }
    // The shadow is flushed before the reference is dropped, so the merge sees every band.
    gegl_buffer_flush(shadow);
    g_object_unref(shadow);
    g_object_unref(source);
}

// Makes `drawable` the image's active drawable again.
void Reactivate(gint32 image, gint32 drawable) {
    // The active drawable may be -1 or may be gone by now; either way nothing is done.
    if (drawable < 0 || !gimp_item_is_valid(drawable)) return;
    // For a layer mask, its layer is made active and editing is switched back to the mask.
    if (gimp_item_is_layer_mask(drawable)) {
        const gint32 layer = gimp_layer_from_mask(drawable);
        gimp_image_set_active_layer(image, layer);
        gimp_layer_set_edit_mask(layer, TRUE);
    } else if (gimp_item_is_layer(drawable)) {
        gimp_image_set_active_layer(image, drawable);
    } else if (gimp_item_is_channel(drawable)) {
        gimp_image_set_active_channel(image, drawable);
    }
}

}  // namespace

std::string WriteBack(const LayerArea& area, const hostkit::HostImage& before, const hostkit::HostImage& after) {
    // The shadow is filled before the undo group opens; only the merge and the selection steps
    // fall inside it.
    FillShadow(area, before, after);

    gimp_image_undo_group_start(area.image);
    std::string failure;
    gint32 saved = -1;
    // The active drawable is read before the selection is saved, so Reactivate can return to it
    // afterwards.
    const gint32 active = gimp_image_get_active_drawable(area.image);
    if (area.selection) {
        saved = gimp_selection_save(area.image);
        if (saved < 0 || !gimp_selection_none(area.image)) failure = "cannot set the selection aside for the merge";
    }
    // The merge is skipped when the selection could not be set aside, since it would clip the
    // result a second time.
    if (failure.empty() && !gimp_drawable_merge_shadow(area.drawable, TRUE))
        failure = std::string("cannot merge the result into the layer: ") + gimp_get_pdb_error();
    // The selection is restored even after a failed merge; the first failure message is the one
    // returned.
    if (saved >= 0) {
        if (!gimp_image_select_item(area.image, GIMP_CHANNEL_OP_REPLACE, saved) && failure.empty())
            failure = "cannot restore the selection";
        gimp_image_remove_channel(area.image, saved);
        Reactivate(area.image, active);
    }
    // Redraws the area and closes the group on every path, so whatever changed is undone in one
    // step.
    gimp_drawable_update(area.drawable, area.x, area.y, area.width, area.height);
    gimp_image_undo_group_end(area.image);
    return failure;
}

}  // namespace velmark::gimpbridge
