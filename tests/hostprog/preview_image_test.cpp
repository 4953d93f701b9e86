// The preview's picture against the recording host: what it asks for, that
// every displayed pixel is the final composite of the image pixel it shows
// (at every zoom, scrolled anywhere, in several layer formats), the merged
// document through the channel-ports suite, centring, and the point under
// the mouse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "host/image_exchange.h"
#include "host/preview_image.h"
#include "hostprog/hostkit/test_host.h"

namespace velmark::hostkit {
namespace {

void NoModule(int16_t, void*, intptr_t*, int16_t* result) { *result = 0; }

struct LayerFormat {
    const char* name;
    int16_t mode;
    int16_t colourPlanes;
    bool transparency;
    int16_t extraPlanes;
};

const LayerFormat kFormats[] = {
    {"RGB with transparency", plugInModeRGBColor, 3, true, 0},
    {"RGB", plugInModeRGBColor, 3, false, 0},
    {"grey with transparency", plugInModeGrayScale, 1, true, 0},
    {"CMYK with transparency and an extra plane", plugInModeCMYKColor, 4, true, 1},
};

HostImage RandomImage(const LayerFormat& format, int32_t w, int32_t h, std::mt19937& rng) {
    HostImage image;
    image.width = w;
    image.height = h;
    image.imageMode = format.mode;
    image.colourPlanes = format.colourPlanes;
    image.transparency = format.transparency;
    image.extraPlanes = format.extraPlanes;
    image.Allocate();
    std::uniform_int_distribution<int> byte(0, 255);
    for (uint8_t& b : image.pixels) b = static_cast<uint8_t>(byte(rng));
    if (format.transparency) {
        // Some fully transparent and some opaque pixels among the rest.
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const int pick = byte(rng) % 4;
                if (pick < 2) image.Pixel(x, y)[format.colourPlanes] = pick == 0 ? 0 : 255;
            }
    }
    return image;
}

// Coverage bytes with many empty and full ones.
uint8_t RandomCoverage(std::mt19937& rng) {
    const int v = std::uniform_int_distribution<int>(0, 511)(rng);
    return v < 200 ? 0 : v < 300 ? 255 : static_cast<uint8_t>(v & 0xFF);
}

// One preview over the recording host: a layer, a filter rectangle, a
// selection and a random mask, bound as the start selector binds them.
class PreviewFixture {
public:
    PreviewFixture(const LayerFormat& format, int32_t w, int32_t h, const VRect& filter, bool selection,
                   uint32_t seed)
        : rng_(seed), image_(RandomImage(format, w, h, rng_)), original_(image_) {
        RunOptions options;
        options.filterRect = filter;
        const size_t area = static_cast<size_t>(filter.right - filter.left) * (filter.bottom - filter.top);
        if (selection) {
            std::vector<uint8_t> s(area);
            for (uint8_t& b : s) b = RandomCoverage(rng_);
            options.selection = s;
        }
        for (uint8_t& b : options.foreColor) b = static_cast<uint8_t>(rng_() & 0xFF);
        const std::string why = host_.Begin(image_, options);
        EXPECT_TRUE(why.empty()) << why;
        EXPECT_EQ(PrepareHostImage(host_.record(), renderer_), noErr);
        for (int32_t i = 0; i < renderer_.maskSize; ++i) renderer_.maskBuffer[i] = RandomCoverage(rng_);
        preview_.Bind(&renderer_, &host_.record());
    }
    ~PreviewFixture() { host_.End(false); }

    // The layer after the continue selector's composite of the mask.
    HostImage FinalComposite() {
        HostImage final = original_;
        FilterRecord r = host_.record();
        r.inRect = r.outRect = r.filterRect;
        r.outData = final.Pixel(r.filterRect.left, r.filterRect.top);
        r.outRowBytes = static_cast<int32_t>(final.RowBytes());
        r.outColumnBytes = final.Planes();
        r.progressProc = nullptr;
        r.abortProc = nullptr;
        EXPECT_EQ(WriteImage(r, renderer_), noErr);
        return final;
    }

    // The image pixel shown at display pixel (k, j): the final composite
    // inside the image, the host's edge replication outside it.
    const uint8_t* Expected(const HostImage& final, int32_t k, int32_t j) const {
        const VRect& shown = preview_.Shown();
        const int32_t x = shown.left + k * 100 / preview_.Zoom();
        const int32_t y = shown.top + j * 100 / preview_.Zoom();
        if (x >= 0 && y >= 0 && x < final.width && y < final.height) return final.Pixel(x, y);
        return original_.Pixel(std::clamp(x, 0, original_.width - 1), std::clamp(y, 0, original_.height - 1));
    }

    // Counts displayed pixels that differ from Expected (and reports the
    // first).
    int Mismatches(const HostImage& final) const {
        const VRect& shown = preview_.Shown();
        const int32_t zoom = preview_.Zoom();
        const int32_t rows = std::min<int32_t>(preview_.BufferHeight(), (shown.bottom - shown.top) * zoom / 100);
        const int32_t columns = std::min<int32_t>(preview_.BufferWidth(), (shown.right - shown.left) * zoom / 100);
        const int planes = preview_.Planes();
        int bad = 0;
        for (int32_t j = 0; j < rows; ++j)
            for (int32_t k = 0; k < columns; ++k) {
                const uint8_t* got = preview_.Buffer() + (static_cast<size_t>(j) * preview_.BufferWidth() + k) * planes;
                const uint8_t* want = Expected(final, k, j);
                if (std::memcmp(got, want, static_cast<size_t>(planes)) != 0 && bad++ == 0) {
                    ADD_FAILURE() << "zoom " << zoom << " display (" << k << ", " << j << ") shows image ("
                                  << shown.left + k * 100 / zoom << ", " << shown.top + j * 100 / zoom
                                  << "): first byte " << int{got[0]} << ", final composite " << int{want[0]};
                }
            }
        return bad;
    }

    std::mt19937 rng_;
    HostImage image_;
    const HostImage original_;
    TestHost host_{&NoModule};
    EffectRenderer renderer_;
    PreviewImage preview_;
};

// Every displayed pixel equals the continue selector's composite of the
// image pixel it shows: nearest-neighbour scaling at all seven zooms, the
// lines registered with the image, clipped by the selection, nothing
// outside the mask, scrolled to the corners and in between.
TEST(PreviewImage, ShowsTheFinalCompositeAtEveryZoomAndScrollPosition) {
    struct Area {
        const char* what;
        int32_t w, h;
        VRect filter;
        bool selection;
    };
    const Area areas[] = {
        {"whole image", 97, 61, VRect{0, 0, 61, 97}, false},
        {"inner filter rectangle with a selection", 97, 61, VRect{3, 5, 58, 90}, true},
    };
    uint32_t seed = 1;
    for (const LayerFormat& format : kFormats) {
        for (const Area& area : areas) {
            SCOPED_TRACE(std::string(format.name) + ", " + area.what);
            PreviewFixture f(format, area.w, area.h, area.filter, area.selection, seed++);
            const HostImage final = f.FinalComposite();
            f.preview_.Resize(60, 50);
            for (int32_t zoom : kPreviewZooms) {
                ASSERT_TRUE(f.preview_.SetZoom(zoom));
                const int32_t overflowX = std::max(f.preview_.VirtualWidth() - 57, 0);
                const int32_t overflowY = std::max(f.preview_.VirtualHeight() - 47, 0);
                const PreviewView views[] = {
                    {0, 0, 57, 47},
                    {overflowX, overflowY, 57, 47},
                    {std::min(13, overflowX), std::min(7, overflowY), 57, 47},
                };
                for (const PreviewView& view : views) {
                    f.preview_.Redraw(view, false);
                    EXPECT_EQ(f.Mismatches(final), 0) << "scroll " << view.scrollX << ", " << view.scrollY;
                }
            }
        }
    }
}

// The host is asked for the visible part at 100 %: all planes, edge
// replication, no sampling.
TEST(PreviewImage, AsksTheHostForTheVisiblePartAtFullSize) {
    PreviewFixture f(kFormats[0], 6071, 859, VRect{0, 0, 859, 6071}, false, 7);
    f.preview_.Resize(350, 350);
    struct Case {
        int32_t zoom;
        PreviewView view;
        VRect want;  // top, left, bottom, right
    } cases[] = {
        {100, {0, 0, 347, 347}, VRect{0, 0, 348, 348}},
        {100, {500, 20, 347, 347}, VRect{20, 500, 368, 848}},
        {800, {800, 16, 347, 347}, VRect{2, 100, 45, 143}},
        {10, {0, 0, 347, 347}, VRect{0, 0, 859, 3480}},        // lowered to the filter height
        {10, {260, 0, 347, 347}, VRect{0, 2600, 859, 6080}},   // may reach past the right edge
        {50, {3, 5, 347, 347}, VRect{10, 6, 706, 702}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(f.preview_.SetZoom(c.zoom));
        f.host_.ClearLog();
        f.preview_.Redraw(c.view, false);
        const std::vector<AreaRequest> requests = f.host_.AdvanceRequests();
        ASSERT_EQ(requests.size(), 1u);
        const AreaRequest& r = requests[0];
        EXPECT_TRUE(r.inRect == c.want) << "zoom " << c.zoom << ": " << r.inRect.left << "," << r.inRect.top << " - "
                                        << r.inRect.right << "," << r.inRect.bottom;
        EXPECT_EQ(r.inLoPlane, 0);
        EXPECT_EQ(r.inHiPlane, 3);
        EXPECT_EQ(r.inputPadding, plugInWantsEdgeReplication);
        EXPECT_EQ(r.inputRate, 0x00010000);
    }
}

// A filter rectangle smaller than the view is centred; a larger one runs
// across the view from its corner.
TEST(PreviewImage, ImageRectCentresWhatIsSmallerThanTheView) {
    PreviewFixture f(kFormats[1], 100, 80, VRect{0, 0, 80, 100}, false, 9);
    f.preview_.Resize(350, 350);
    const PreviewView view{0, 0, 347, 347};
    struct Case {
        int32_t zoom;
        PanelRect want;
    } cases[] = {
        {100, {124, 134, 100, 80}},
        {200, {74, 94, 200, 160}},
        {400, {0, 14, 348, 320}},
        {10, {169, 170, 10, 8}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(f.preview_.SetZoom(c.zoom));
        f.preview_.Redraw(view, false);
        const PanelRect r = f.preview_.ImageRect(view);
        EXPECT_EQ(r.x, c.want.x) << c.zoom;
        EXPECT_EQ(r.y, c.want.y) << c.zoom;
        EXPECT_EQ(r.width, c.want.width) << c.zoom;
        EXPECT_EQ(r.height, c.want.height) << c.zoom;
    }
}

// The point under the mouse, in percent of the filter rectangle.
TEST(PreviewImage, PercentUnderTheMouse) {
    PreviewFixture f(kFormats[1], 400, 200, VRect{0, 0, 200, 400}, false, 11);
    f.preview_.Resize(350, 350);
    struct Case {
        int32_t zoom;
        PreviewView view;
        int32_t x, y;
        IntPoint want;
    } cases[] = {
        {100, {0, 0, 347, 347}, 0, 74, {0, 0}},          // the image's top-left corner (centred: y 74)
        {100, {0, 0, 347, 347}, 200, 174, {50, 50}},
        {100, {52, 0, 347, 347}, 347, 273, {99, 99}},    // scrolled to the right end
        {800, {1600, 800, 347, 347}, 4, 4, {50, 50}},    // image pixel (200, 100)
        {10, {0, 0, 347, 347}, 144, 154, {-25, -50}},    // left of and above the small image
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(f.preview_.SetZoom(c.zoom));
        f.preview_.Redraw(c.view, false);
        IntPoint p;
        ASSERT_TRUE(f.preview_.PercentAt(c.view, c.x, c.y, &p));
        EXPECT_EQ(p, c.want) << "zoom " << c.zoom << " at " << c.x << "," << c.y << ": " << p.x << "," << p.y;
    }
}

// "Show all layers": the merged document through the channel-ports suite.
// Here the document is the layer itself, so the picture equals the layer
// pass; with no merged composite the alpha channels are shown (one channel:
// grey), with the merged transparency.
TEST(PreviewImage, MergedPassReadsTheDocumentThroughTheChannelPorts) {
    const LayerFormat withAlphaChannel{"RGB, transparency, alpha channel", plugInModeRGBColor, 3, true, 1};
    PreviewFixture f(withAlphaChannel, 97, 61, VRect{0, 0, 61, 97}, false, 13);
    f.preview_.Resize(60, 50);
    for (int32_t zoom : kPreviewZooms) {
        ASSERT_TRUE(f.preview_.SetZoom(zoom));
        const int32_t overflowX = std::max(f.preview_.VirtualWidth() - 57, 0);
        const int32_t overflowY = std::max(f.preview_.VirtualHeight() - 47, 0);
        for (const PreviewView& view : {PreviewView{0, 0, 57, 47}, PreviewView{overflowX, overflowY, 57, 47}}) {
            f.preview_.Redraw(view, false);
            const std::vector<uint8_t> layer(f.preview_.Buffer(), f.preview_.Buffer() + 60 * 50 * 5);
            f.host_.ClearLog();
            f.preview_.Redraw(view, true);
            EXPECT_GT(f.host_.Count(HostCall::kReadPixels), 0);
            EXPECT_EQ(f.host_.Count(HostCall::kAcquireSuite), f.host_.Count(HostCall::kReleaseSuite));
            const VRect& shown = f.preview_.Shown();
            const int32_t rows = std::min(50, (shown.bottom - shown.top) * zoom / 100);
            const int32_t columns = std::min(60, (shown.right - shown.left) * zoom / 100);
            int bad = 0;
            for (int32_t j = 0; j < rows; ++j)
                for (int32_t k = 0; k < columns; ++k) {
                    const uint8_t* got = f.preview_.Buffer() + (j * 60 + k) * 5;
                    const uint8_t* want = layer.data() + (j * 60 + k) * 5;
                    // Colour planes and transparency as in the layer pass;
                    // the extra plane is not part of the merged picture.
                    bad += std::memcmp(got, want, 4) != 0;
                }
            EXPECT_EQ(bad, 0) << "zoom " << zoom << " scroll " << view.scrollX << "," << view.scrollY;
        }
    }

    // No merged composite: the alpha channel shows as grey, over the
    // merged transparency, with the lines composited as usual.
    f.host_.End(false);
    f.host_.offers.mergedComposite = false;
    RunOptions options;
    ASSERT_EQ(f.host_.Begin(f.image_, options), "");
    ASSERT_TRUE(f.preview_.SetZoom(100));
    std::fill(f.renderer_.maskBuffer.get(), f.renderer_.maskBuffer.get() + f.renderer_.maskSize, 0);
    f.renderer_.maskBuffer[2 * 97 + 3] = 255;
    f.preview_.Redraw(PreviewView{0, 0, 57, 47}, true);
    for (int32_t j = 0; j < 4; ++j)
        for (int32_t k = 0; k < 6; ++k) {
            const uint8_t* got = f.preview_.Buffer() + (j * 60 + k) * 5;
            const uint8_t* source = f.image_.Pixel(k, j);
            if (k == 3 && j == 2) {
                EXPECT_EQ(got[0], f.host_.record().foreColor[0]);
                EXPECT_EQ(got[3], 255);
                continue;
            }
            EXPECT_EQ(got[0], source[4]) << k << "," << j;
            EXPECT_EQ(got[1], source[4]) << k << "," << j;
            EXPECT_EQ(got[2], source[4]) << k << "," << j;
            EXPECT_EQ(got[3], source[3]) << k << "," << j;
        }
}

// When the merged document cannot be read, or the host gives no document
// information, the picture stays as it was (and every acquired suite is
// released).
TEST(PreviewImage, FailedMergedReadsKeepThePreviousPicture) {
    struct Case {
        const char* what;
        HostOffers offers;
    } cases[] = {
        {"no document information", [] { HostOffers o; o.documentInfo = false; return o; }()},
        {"no basic suite", [] { HostOffers o; o.basicSuite = false; return o; }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PreviewFixture f(kFormats[0], 40, 30, VRect{0, 0, 30, 40}, false, 17);
        f.preview_.Resize(60, 50);
        f.preview_.Redraw(PreviewView{0, 0, 57, 47}, false);
        const std::vector<uint8_t> before(f.preview_.Buffer(), f.preview_.Buffer() + 60 * 50 * 4);
        f.host_.End(false);
        f.host_.offers = c.offers;
        ASSERT_EQ(f.host_.Begin(f.image_, RunOptions{}), "");
        // A picture the merged pass would change.
        for (uint8_t& b : f.image_.pixels) b = static_cast<uint8_t>(b ^ 0x5A);
        f.preview_.Redraw(PreviewView{0, 0, 57, 47}, true);
        EXPECT_EQ(std::memcmp(before.data(), f.preview_.Buffer(), before.size()), 0);
        EXPECT_EQ(f.host_.Count(HostCall::kAcquireSuite), f.host_.Count(HostCall::kReleaseSuite));
    }
}

// The display buffer goes to the host's displayPixels as a pixel map of the
// image rectangle with the transparency plane as its mask.
TEST(PreviewImage, DisplayHandsTheImageRectangleToTheHost) {
    static DisplayPixelMap seenMap;
    static DisplayPixelMask seenMask;
    static VRect seenSource;
    static int32_t seenRow, seenColumn;
    static void* seenContext;
    PreviewFixture f(kFormats[3], 100, 80, VRect{0, 0, 80, 100}, false, 19);
    f.host_.record().displayPixels = [](const DisplayPixelMap* map, const VRect* source, int32_t row,
                                        int32_t column, void* context) -> int16_t {
        seenMap = *map;
        if (map->masks != nullptr) seenMask = *map->masks;
        seenSource = *source;
        seenRow = row;
        seenColumn = column;
        seenContext = context;
        return 0;
    };
    f.preview_.Resize(352, 352);
    const PreviewView view{0, 0, 349, 349};
    f.preview_.Redraw(view, false);
    int context = 0;
    EXPECT_EQ(f.preview_.Display(view, &context), 0);
    EXPECT_EQ(seenMap.version, 1);
    EXPECT_TRUE(seenMap.bounds == (VRect{0, 0, 80, 100}));
    EXPECT_TRUE(seenSource == seenMap.bounds);
    EXPECT_EQ(seenMap.imageMode, plugInModeCMYKColor);
    EXPECT_EQ(seenMap.colBytes, 6);
    EXPECT_EQ(seenMap.rowBytes, 6 * 352);
    EXPECT_EQ(seenMap.planeBytes, 1);
    EXPECT_EQ(seenMap.baseAddr, f.preview_.Buffer());
    EXPECT_EQ(seenMap.mat, nullptr);
    ASSERT_NE(seenMap.masks, nullptr);
    EXPECT_EQ(seenMask.maskData, f.preview_.Buffer() + 4);  // the transparency plane, not the extra one
    EXPECT_EQ(seenMask.colBytes, 6);
    EXPECT_EQ(seenMask.rowBytes, 6 * 352);
    EXPECT_EQ(seenMask.maskDescription, 0);
    EXPECT_EQ(seenMask.next, nullptr);
    EXPECT_EQ(seenColumn, 125);
    EXPECT_EQ(seenRow, 135);
    EXPECT_EQ(seenContext, &context);
}

// Nothing bound, no host area, or a host that delivers nothing: no crash,
// and the picture stays as it was.
TEST(PreviewImage, UnusableHostsLeaveThePictureAlone) {
    PreviewImage unbound;
    unbound.Resize(10, 10);
    unbound.Redraw(PreviewView{0, 0, 10, 10}, false);
    EXPECT_EQ(unbound.Buffer(), nullptr);  // no record: no planes, no buffer
    EXPECT_FALSE(unbound.SetZoom(30));
    EXPECT_EQ(unbound.Zoom(), 100);

    PreviewFixture f(kFormats[0], 40, 30, VRect{0, 0, 30, 40}, false, 23);
    f.preview_.Resize(60, 50);
    f.preview_.Redraw(PreviewView{0, 0, 57, 47}, false);
    const std::vector<uint8_t> before(f.preview_.Buffer(), f.preview_.Buffer() + 60 * 50 * 4);
    f.host_.record().advanceState = [] { return int16_t{-1}; };
    f.host_.record().inData = nullptr;
    f.preview_.Redraw(PreviewView{0, 0, 57, 47}, false);
    EXPECT_EQ(std::memcmp(before.data(), f.preview_.Buffer(), before.size()), 0);

    // An empty filter rectangle: no point under the mouse.
    f.host_.record().filterRect = VRect{0, 0, 0, 0};
    IntPoint p;
    EXPECT_FALSE(f.preview_.PercentAt(PreviewView{0, 0, 57, 47}, 5, 5, &p));
    f.preview_.Redraw(PreviewView{0, 0, 57, 47}, false);
    EXPECT_EQ(f.preview_.VirtualWidth(), 0);
}

}  // namespace
}  // namespace velmark::hostkit
