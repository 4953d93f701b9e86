/*
 * Converts a module's pixel map into a cairo ARGB32 image surface and paints that surface onto a
 * caller's cairo context. PaintPixelMap checks the map's geometry and the requested rectangle,
 * then picks the first mask whose description is 0 and that has data. It turns each pixel's planes
 * into RGB through PlanesToRgb, which dispatches on the image mode to the HSV, HSL and CMYK
 * conversions below. The premultiplied pixels are drawn at the destination offset, and the
 * temporary surface is destroyed before returning.
 */
#include "hostprog/hostkit/display_pixels.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace velmark::hostkit {

namespace {

// Clamps to [0, 1] before scaling so the cast can never wrap; inside the range it rounds to
// nearest, e.g. 0.5 gives lround(127.5) = 128.
uint8_t ToByte(double v) {
    if (v <= 0.0) return 0;
    if (v >= 1.0) return 255;
    return static_cast<uint8_t>(std::lround(v * 255.0));
}

// h in [0, 1), s and v in [0, 1].
void HsvToRgb(double h, double s, double v, uint8_t rgb[3]) {
    // h6 spreads the hue over six sectors. The % 6 folds h6 == 6 back into sector 0, and f is the
    // position inside the sector. Example h = 0.25: h6 = 1.5, sector 1, f = 0.5, so r = q, g = v,
    // b = p.
    const double h6 = h * 6.0;
    const int sector = static_cast<int>(h6) % 6;
    const double f = h6 - std::floor(h6);
    const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    // These starting values are the sector-0 result; the switch sets all three channels in every
    // case.
    double r = v, g = t, b = p;
    switch (sector) {
        case 0: r = v; g = t; b = p; break;
        case 1: r = q; g = v; b = p; break;
        case 2: r = p; g = v; b = t; break;
        case 3: r = p; g = q; b = v; break;
        case 4: r = t; g = p; b = v; break;
        // Sector 5, and any other value the cast and modulo produce.
        default: r = v; g = p; b = q; break;
    }
    rgb[0] = ToByte(r);
    rgb[1] = ToByte(g);
    rgb[2] = ToByte(b);
}

// t is wrapped only once, so it must lie within [-1, 2]. The result ramps from p up to q over the
// first sixth, holds q up to one half, ramps back down to p by two thirds, and stays at p after
// that.
double HueChannel(double p, double q, double t) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0 / 6) return p + (q - p) * 6 * t;
    if (t < 0.5) return q;
    if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
}

void HslToRgb(double h, double s, double l, uint8_t rgb[3]) {
    // With no saturation every channel is the lightness, and hue is ignored.
    if (s <= 0) {
        rgb[0] = rgb[1] = rgb[2] = ToByte(l);
        return;
    }
    // q and p are the upper and lower channel levels. Example l = 0.5, s = 1, h = 0: q = 1 and p =
    // 0. Red reads t = 1/3 (which is below 0.5) and gives q; green reads t = 0 and gives p; blue
    // reads t = -1/3, wrapped to 2/3, and gives p. The result is (255, 0, 0).
    const double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
    const double p = 2 * l - q;
    rgb[0] = ToByte(HueChannel(p, q, h + 1.0 / 3));
    rgb[1] = ToByte(HueChannel(p, q, h));
    rgb[2] = ToByte(HueChannel(p, q, h - 1.0 / 3));
}

// The number of planes a pixel must hold for PlanesToRgb to read it. Unknown modes only read the
// first plane.
int PlanesNeeded(int32_t imageMode) {
    switch (imageMode) {
        case plugInModeGrayScale: return 1;
        case plugInModeCMYKColor: return 4;
        case plugInModeRGBColor:
        case plugInModeHSLColor:
        case plugInModeHSBColor: return 3;
        default: return 1;
    }
}

// Containment with edges included: a rectangle equal to the outer one counts as inside.
bool Inside(const VRect& inner, const VRect& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

}  // namespace

// p points at a pixel's first plane, and step is the byte distance from one plane to the next.
void PlanesToRgb(int32_t imageMode, const uint8_t* p, int32_t step, uint8_t rgb[3]) {
    switch (imageMode) {
        case plugInModeRGBColor:
            rgb[0] = p[0];
            rgb[1] = p[step];
            rgb[2] = p[2 * step];
            return;
        case plugInModeCMYKColor: {
            // k is the inverse of black. Each channel is (255 - ink) * k / 255, truncated. C = 0
            // with K = 0 gives 255, and K = 255 gives 0 in every channel.
            const int k = 255 - p[3 * step];
            for (int i = 0; i < 3; ++i) rgb[i] = static_cast<uint8_t>((255 - p[i * step]) * k / 255);
            return;
        }
        case plugInModeHSBColor:
            // Hue is divided by 256 rather than 255 so that 255 stays below 1, which keeps h
            // inside the [0, 1) range HsvToRgb expects.
            HsvToRgb(p[0] / 256.0, p[step] / 255.0, p[2 * step] / 255.0, rgb);
            return;
        case plugInModeHSLColor:
            HslToRgb(p[0] / 256.0, p[step] / 255.0, p[2 * step] / 255.0, rgb);
            return;
        default:  // grey, and the first plane of every other mode
            rgb[0] = rgb[1] = rgb[2] = p[0];
            return;
    }
}

// Null arguments fail, and an empty rectangle succeeds without drawing anything. Every other
// refusal happens before any surface is created.
int16_t PaintPixelMap(const DisplayPixelMap* source, const VRect* srcRect, int32_t dstRow,
                      int32_t dstCol, void* cairoContext) {
    auto* cr = static_cast<cairo_t*>(cairoContext);
    if (source == nullptr || srcRect == nullptr || cr == nullptr) return filterBadParameters;
    const VRect& r = *srcRect;
    if (r.right <= r.left || r.bottom <= r.top) return noErr;  // nothing to paint
    if (source->baseAddr == nullptr || !Inside(r, source->bounds)) return filterBadParameters;
    // A planeBytes of zero or less is treated as 1, meaning the planes are adjacent bytes within a
    // column.
    const int32_t planeStep = source->planeBytes > 0 ? source->planeBytes : 1;
    const int needed = PlanesNeeded(source->imageMode);
    // The last plane a mode needs must start inside one column, and a row of the map's full width
    // must fit in rowBytes. For example, RGB with planeStep 1 needs colBytes of at least 3. The
    // products are widened so they cannot overflow 32 bits.
    if (source->colBytes <= 0 || source->rowBytes <= 0 ||
        static_cast<int64_t>(needed - 1) * planeStep >= source->colBytes ||
        static_cast<int64_t>(source->bounds.right - source->bounds.left) * source->colBytes >
            source->rowBytes) {
        return filterBadParameters;
    }
    const DisplayPixelMask* mask = nullptr;
    // Only the first mask in the list with description 0 and data is used; any later masks are
    // ignored.
    for (const DisplayPixelMask* m = source->masks; m != nullptr; m = m->next) {
        if (m->maskDescription == 0 && m->maskData != nullptr) {
            mask = m;
            break;
        }
    }
    // A chosen mask with a non-positive stride refuses the whole paint.
    if (mask != nullptr && (mask->colBytes <= 0 || mask->rowBytes <= 0)) return filterBadParameters;

    const int w = r.right - r.left, h = r.bottom - r.top;
    // The surface is exactly the rectangle's size. When creation fails, the error surface still
    // has to be destroyed.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return memFullErr;
    }
    // Cairo requires a flush before writing straight into an image surface's data, and mark_dirty
    // after the writes.
    cairo_surface_flush(surface);
    uint8_t* dst = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const auto* base = static_cast<const uint8_t*>(source->baseAddr);
    for (int y = 0; y < h; ++y) {
        // Row and column are counted from the map's bounds origin. They are 64-bit so their
        // products with the byte strides cannot overflow.
        const int64_t row = static_cast<int64_t>(r.top + y - source->bounds.top);
        auto* out = reinterpret_cast<uint32_t*>(dst + static_cast<ptrdiff_t>(y) * stride);
        for (int x = 0; x < w; ++x) {
            const int64_t col = static_cast<int64_t>(r.left + x - source->bounds.left);
            uint8_t rgb[3];
            PlanesToRgb(source->imageMode, base + row * source->rowBytes + col * source->colBytes,
                        planeStep, rgb);
            // Pixels are opaque unless a mask supplies their alpha.
            uint32_t a = 255;
            if (mask != nullptr) {
                a = static_cast<const uint8_t*>(mask->maskData)[row * mask->rowBytes + col * mask->colBytes];
            }
            // Cairo's ARGB32 is premultiplied, in native byte order.
            const uint32_t pr = (rgb[0] * a + 127) / 255, pg = (rgb[1] * a + 127) / 255,
                           pb = (rgb[2] * a + 127) / 255;
            // Alpha goes in the top byte, then red, green and blue. Premultiplication rounds: rgb
            // 200 with a = 128 gives (25600 + 127) / 255 = 100.
            out[x] = (a << 24) | (pr << 16) | (pg << 8) | pb;
        }
    }
    cairo_surface_mark_dirty(surface);
    // Save and restore keep the caller's source and path as they were.
    cairo_save(cr);
    // Putting the surface origin at (dstCol, dstRow) lines its pixels up with the rectangle that
    // is filled next.
    cairo_set_source_surface(cr, surface, dstCol, dstRow);
    cairo_rectangle(cr, dstCol, dstRow, w, h);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_surface_destroy(surface);
    return noErr;
}

}  // namespace velmark::hostkit
