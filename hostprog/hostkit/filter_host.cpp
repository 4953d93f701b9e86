/*
 * Runs a filter module's entry point against an in-memory HostImage and serves every callback the
 * module's record points at. Begin checks the image and options, fills the FilterRecord and its
 * callback tables, and makes this host the single active one through g_active; the static
 * callbacks carry no context and find their state only through that pointer. RunFilter calls
 * Parameters (optionally), Prepare and Start, then loops: it delivers the areas the record
 * requests, calls Continue, and keeps each output area as a patch. End can commit the kept patches
 * into the image, masking them by the selection when autoMask is set. It then releases every
 * buffer, descriptor token and handle. Each callback and selector call is reported through the
 * Record hook as a HostEvent.
 */
#include "hostprog/hostkit/filter_host.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <limits>
#include <new>
#include <unordered_set>

#include "hostprog/hostkit/descriptor.h"
#include "hostprog/hostkit/display_pixels.h"
#include "store/text_encoding.h"

// The host's side of the opaque tokens and ports the module holds.
struct ReadDescriptorToken {
    // The items are decoded once, when the descriptor is opened. next only moves forward, and
    // current is the item GetString reads; it is cleared once the list runs out.
    std::vector<velmark::hostkit::DescriptorItem> items;
    size_t next = 0;                 // the item getKeyProc reports next
    std::optional<size_t> current;   // the item getKeyProc reported last
};

// Collects the items PutString adds until CloseWrite encodes them into a handle.
struct WriteDescriptorToken {
    std::vector<velmark::hostkit::DescriptorItem> items;
};

// plane is an index into the interleaved planes of an image pixel. A port is identified by the
// address of its record in portRecs.
struct ChannelPortRec {
    int plane = 0;
};

namespace velmark::hostkit {

namespace {

// Host-side failure codes of the descriptor and suite calls.
constexpr int16_t kErrDescriptorNoKey = -1701;     // no key was reported before the read
constexpr int16_t kErrDescriptorWrongType = -1703; // the value is not of the type asked for
constexpr int16_t kErrBadToken = -1704;            // a token this host did not give out
constexpr int32_t kErrSuiteNotFound = 0x53214664;  // 'S!Fd'
// Results of the channel-ports calls: a port this host did not hand out, or a read whose arguments
// it refuses.
constexpr int32_t kErrBadPort = -1;
constexpr int32_t kErrBadRead = -2;

// A run that loops on continue forever is stopped after this many calls.
constexpr int kMaxContinueCalls = 100000;

// The host whose run is going on, or whose About call is in progress. When it is null, every
// callback answers as a failure and logs nothing.
FilterHost* g_active = nullptr;

// Widened to 64 bits so that right - left cannot overflow.
int64_t Width(const VRect& r) { return static_cast<int64_t>(r.right) - r.left; }
int64_t Height(const VRect& r) { return static_cast<int64_t>(r.bottom) - r.top; }

// Also refuses inverted rectangles. Empty rectangles on the image border, such as a zero-width one
// at x = width, still count as inside.
bool InsideImage(const VRect& r, const HostImage& image) {
    return r.left >= 0 && r.top >= 0 && r.right <= image.width && r.bottom <= image.height &&
           r.left <= r.right && r.top <= r.bottom;
}

std::string RectText(const VRect& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" +
           std::to_string(r.right) + "," + std::to_string(r.bottom) + ")";
}

// Pixel value of a padded position: -1 edge replication, -2 no padding
// (zeros here), 0..255 that value; -3 (an error) and anything else: nothing.
std::optional<int> PadValue(int16_t padding) {
    // Every value outside 0..255 apart from plugInDoesNotWantPadding yields no value, edge
    // replication included. Callers therefore test for replication on its own before they rely on
    // the pad.
    if (padding >= 0 && padding <= 255) return padding;
    if (padding == plugInDoesNotWantPadding) return 0;
    return std::nullopt;
}

// Planes past a mode's colour channels, such as transparency and extra planes, and every plane of
// the other modes are all named "Channel".
const char* ChannelName(int16_t mode, int plane) {
    static const char* const kRgb[] = {"Red", "Green", "Blue"};
    static const char* const kCmyk[] = {"Cyan", "Magenta", "Yellow", "Black"};
    switch (mode) {
        case plugInModeGrayScale: return plane == 0 ? "Gray" : "Channel";
        case plugInModeRGBColor: return plane < 3 ? kRgb[plane] : "Channel";
        case plugInModeCMYKColor: return plane < 4 ? kCmyk[plane] : "Channel";
        default: return "Channel";
    }
}

// One output area together with its plane span lo..hi. bytes holds n = hi - lo + 1 interleaved
// bytes per pixel, row-major, with the rectangle's width as the row length.
struct Patch {
    VRect rect{0, 0, 0, 0};
    int16_t lo = 0, hi = 0;
    std::vector<uint8_t> bytes;  // rows of width * (hi - lo + 1)
};

}  // namespace

// ---------------------------------------------------------------------------

int16_t ColourPlanesOf(int16_t imageMode) {
    // Gray, bitmap, indexed and duotone have one colour plane and CMYK has four. Every other mode,
    // including modes this switch does not name, gets three.
    switch (imageMode) {
        case plugInModeGrayScale:
        case plugInModeBitmap:
        case plugInModeIndexedColor:
        case plugInModeDuotone: return 1;
        case plugInModeCMYKColor: return 4;
        default: return 3;
    }
}

// In CMYK, black is full K ink with no C, M or Y. Every other mode gets all four bytes zero.
void BlackIn(int16_t imageMode, FilterColor out) {
    std::memset(out, 0, 4);
    if (imageMode == plugInModeCMYKColor) out[3] = 255;
}

// In CMYK, white is no ink at all. Every other mode gets 255 in all four bytes.
void WhiteIn(int16_t imageMode, FilterColor out) {
    if (imageMode == plugInModeCMYKColor) {
        std::memset(out, 0, 4);
    } else {
        std::memset(out, 255, 4);
    }
}

// Returns an empty string when the image is usable and a reason otherwise. The checks run in
// order, so the first problem found is the one reported.
std::string HostImage::Check() const {
    if (width < 0 || height < 0) return "negative image size";
    if (colourPlanes < 1) return "an image needs at least one colour plane";
    if (extraPlanes < 0) return "negative count of extra planes";
    if (Planes() > 64) return "more than 64 planes";
    // Computed in 64 bits from the three factors, so an int32 width times height cannot wrap
    // there.
    const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) *
                           static_cast<uint64_t>(Planes());
    if (bytes > std::numeric_limits<size_t>::max() / 2) return "image too large";
    // The buffer must match the geometry exactly; a larger buffer is refused as well as a smaller
    // one.
    if (pixels.size() != bytes) {
        return "pixel buffer holds " + std::to_string(pixels.size()) + " bytes, the geometry needs " +
               std::to_string(bytes);
    }
    return {};
}

// Inverted rectangles count as empty as well as zero-sized ones.
bool RectEmpty(const VRect& r) { return r.right <= r.left || r.bottom <= r.top; }

bool operator==(const VRect& a, const VRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Copies the record's request fields, so a request can be logged and served without reading the
// record again.
AreaRequest AreaRequest::Of(const FilterRecord& r) {
    AreaRequest a;
    a.inRect = r.inRect;
    a.outRect = r.outRect;
    a.maskRect = r.maskRect;
    a.inLoPlane = r.inLoPlane;
    a.inHiPlane = r.inHiPlane;
    a.outLoPlane = r.outLoPlane;
    a.outHiPlane = r.outHiPlane;
    a.inputPadding = r.inputPadding;
    a.maskPadding = r.maskPadding;
    a.inputRate = r.inputRate;
    a.maskRate = r.maskRate;
    return a;
}

// True when the module asks for any of the three areas. RunFilter keeps calling Continue while
// this holds.
bool AreaRequest::Any() const {
    return !RectEmpty(inRect) || !RectEmpty(outRect) || !RectEmpty(maskRect);
}

// A name for each call for logging, with "?" for any value outside the enumeration.
const char* HostCallName(HostCall call) {
    switch (call) {
        case HostCall::kSelector: return "selector";
        case HostCall::kAdvanceState: return "advanceState";
        case HostCall::kProgress: return "progressProc";
        case HostCall::kAbort: return "abortProc";
        case HostCall::kProcessEvent: return "processEvent";
        case HostCall::kColorServices: return "colorServices";
        case HostCall::kDisplayPixels: return "displayPixels";
        case HostCall::kOpenReadDescriptor: return "openReadDescriptorProc";
        case HostCall::kGetKey: return "getKeyProc";
        case HostCall::kGetString: return "getStringProc";
        case HostCall::kCloseReadDescriptor: return "closeReadDescriptorProc";
        case HostCall::kOpenWriteDescriptor: return "openWriteDescriptorProc";
        case HostCall::kPutString: return "putStringProc";
        case HostCall::kCloseWriteDescriptor: return "closeWriteDescriptorProc";
        case HostCall::kNewHandle: return "newProc";
        case HostCall::kDisposeHandle: return "disposeProc";
        case HostCall::kGetHandleSize: return "getSizeProc";
        case HostCall::kLockHandle: return "lockProc";
        case HostCall::kUnlockHandle: return "unlockProc";
        case HostCall::kAcquireSuite: return "AcquireSuite";
        case HostCall::kReleaseSuite: return "ReleaseSuite";
        case HostCall::kCanRead: return "CanRead";
        case HostCall::kReadPixels: return "ReadPixelsFromLevel";
    }
    return "?";
}

// ---------------------------------------------------------------------------
// The state of one run and the callbacks the record points at.

struct FilterHost::Impl {
    // Back reference used to reach record_, hostError_, the hooks and the options.
    FilterHost& self;
    // Not owned. Begin sets it, End clears it, and it is only dereferenced during a run.
    HostImage* image = nullptr;
    VRect filter{0, 0, 0, 0};
    // One byte per pixel of the filter rectangle, row-major, with Width(filter) as the row length.
    // When absent, the run has no mask.
    std::optional<std::vector<uint8_t>> selection;

    // Delivered buffers.
    std::vector<uint8_t> inBuffer, outBuffer, maskBuffer;
    // Recorded before the output buffer is built, so Keep and the Continue snapshot know which
    // area and planes it covers.
    Patch delivered;        // the output area handed over at the last delivery
    bool outDelivered = false;
    bool outInPlace = false;  // that area is the layer's own rows
    // Cached so pixelsReady is asked at most once a run; Begin clears the cache.
    std::optional<bool> pixelsThere;  // pixelsReady's answer, once asked
    // Kept in Continue order, so later patches override earlier ones in both CurrentPixels and
    // Commit.
    std::vector<Patch> kept;  // output kept after successful continues, in order

    PlatformData platform{};
    DescriptorParameters descriptorParameters{};
    ReadDescriptorProcs readProcs{};
    WriteDescriptorProcs writeProcs{};
    HandleProcs handleProcs{};
    BasicSuite basic{};
    ChannelPortsSuite ports{};
    DocumentInfo document{};
    std::deque<ChannelInfo> channels;  // stable addresses
    // A deque too, because each ChannelInfo points at its port record and PortOf finds ports by
    // comparing addresses.
    std::deque<ChannelPortRec> portRecs;
    HandleTable handles;
    // Every token handed out and not yet closed. A token is only dereferenced after it is found
    // here.
    std::unordered_set<ReadDescriptorToken*> readers;
    std::unordered_set<WriteDescriptorToken*> writers;
    // Successful acquires minus releases, so ReleaseSuite can refuse a release that has no
    // matching acquire.
    int suitesHeld = 0;
    bool active = false;

    explicit Impl(FilterHost& host) : self(host) {}
    // Frees any descriptor tokens the module left open.
    ~Impl() { DropTokens(); }

    void DropTokens() {
        for (auto* t : readers) delete t;
        for (auto* t : writers) delete t;
        readers.clear();
        writers.clear();
    }

    // The Impl the static callbacks work on, or null when no host is active.
    static Impl* Active() { return g_active != nullptr ? g_active->impl_.get() : nullptr; }

    // Tags the event with the selector being called at the moment. What a, b, result and text mean
    // depends on the call.
    void Note(HostCall call, int64_t a = 0, int64_t b = 0, int32_t result = 0, std::string text = {}) {
        HostEvent e;
        e.call = call;
        e.selector = self.currentSelector_;
        e.a = a;
        e.b = b;
        e.result = result;
        e.text = std::move(text);
        self.Record(e);
    }

    // Stores the reason in hostError_ and passes the code through. Deliver copies that text into
    // its advanceState event.
    int16_t Fail(const std::string& why, int16_t code = filterBadParameters) {
        self.hostError_ = why;
        return code;
    }

    // ---- delivery --------------------------------------------------------

    // Whether the layer's pixels may be handed over (pixelsReady, asked
    // once a run).
    bool PixelsThere() {
        // With no pixelsReady hook set, the pixels count as available.
        if (!pixelsThere) pixelsThere = !self.pixelsReady || self.pixelsReady();
        return *pixelsThere;
    }

    // Each side may be at most twice the image's size plus 2048, which leaves room for padding.
    // The total byte count must stay below 2^34. For a 1000 x 1000 image, each side may be up to
    // 4048.
    bool SizeAcceptable(const VRect& r, int planes) const {
        const int64_t w = Width(r), h = Height(r);
        const int64_t maxW = 2 * static_cast<int64_t>(image->width) + 2048;
        const int64_t maxH = 2 * static_cast<int64_t>(image->height) + 2048;
        return w <= maxW && h <= maxH && static_cast<uint64_t>(w * h) * planes < (uint64_t{1} << 34);
    }

    // The input fields are reset first, so a refused or empty request leaves no pointer from an
    // earlier delivery.
    int16_t DeliverIn(const AreaRequest& req) {
        FilterRecord& rec = self.record_;
        rec.inData = nullptr;
        rec.inRowBytes = 0;
        rec.inPlaneBytes = 1;
        if (RectEmpty(req.inRect)) return noErr;
        if (!PixelsThere()) return Fail("the layer's pixels cannot be had");
        const int planes = image->Planes();
        if (req.inLoPlane < 0 || req.inHiPlane >= planes || req.inLoPlane > req.inHiPlane)
            return Fail("input planes " + std::to_string(req.inLoPlane) + ".." +
                        std::to_string(req.inHiPlane) + " are not planes of the layer");
        // Both 0 and 0x00010000 are accepted; Begin itself sets the latter.
        if (req.inputRate != 0 && req.inputRate != 0x00010000)
            return Fail("input sampling rates other than 1 are not offered");
        const int n = req.inHiPlane - req.inLoPlane + 1;
        if (!SizeAcceptable(req.inRect, n)) return Fail("input area " + RectText(req.inRect) + " is too large");

        // The image stores its planes interleaved, so the module can read the layer's rows
        // directly only when it asks for every plane and the area lies wholly inside. inPlaneBytes
        // stays 1 in that case.
        if (InsideImage(req.inRect, *image) && n == planes) {
            // The layer's own rows: nothing to copy.
            rec.inData = image->Pixel(req.inRect.left, req.inRect.top);
            rec.inRowBytes = static_cast<int32_t>(image->RowBytes());
            return noErr;
        }
        const std::optional<int> pad = PadValue(req.inputPadding);
        const bool replicate = req.inputPadding == plugInWantsEdgeReplication;
        const int64_t w = Width(req.inRect), h = Height(req.inRect);
        // An area reaching outside the image needs either edge replication or a pad value to fill
        // the outside positions.
        if (!InsideImage(req.inRect, *image) && !replicate && !pad)
            return Fail("input area " + RectText(req.inRect) + " lies outside the image");
        // Clamping into an empty image would give an index of -1.
        if ((image->width == 0 || image->height == 0) && replicate)
            return Fail("an empty image has no edge to replicate");
        try {
            // n interleaved bytes per pixel, zero-filled. SizeAcceptable has already bounded w * h
            // * n below 2^34.
            inBuffer.assign(static_cast<size_t>(w * h * n), 0);
        } catch (const std::bad_alloc&) {
            return Fail("no memory for the input area", memFullErr);
        }
        for (int64_t y = 0; y < h; ++y) {
            for (int64_t x = 0; x < w; ++x) {
                int64_t sx = req.inRect.left + x, sy = req.inRect.top + y;
                uint8_t* dst = inBuffer.data() + (y * w + x) * n;
                const bool inside = sx >= 0 && sy >= 0 && sx < image->width && sy < image->height;
                // *pad is always set here: an area reaching outside only passed the earlier check
                // with a pad value or with replication.
                if (!inside && !replicate) {
                    std::memset(dst, *pad, n);
                    continue;
                }
                // For positions inside the image the clamp changes nothing. Outside, it gives edge
                // replication; for example, sx = -3 reads column 0.
                sx = std::clamp<int64_t>(sx, 0, image->width - 1);
                sy = std::clamp<int64_t>(sy, 0, image->height - 1);
                // Copies planes inLoPlane..inHiPlane out of the interleaved image pixel.
                std::memcpy(dst, image->Pixel(static_cast<int32_t>(sx), static_cast<int32_t>(sy)) + req.inLoPlane, n);
            }
        }
        rec.inData = inBuffer.data();
        rec.inRowBytes = static_cast<int32_t>(w * n);
        return noErr;
    }

    // The current pixels of one output position: the layer as kept so far.
    void CurrentPixels(const VRect& r, int16_t lo, int16_t hi, std::vector<uint8_t>& out) {
        const int n = hi - lo + 1;
        const int64_t w = Width(r), h = Height(r);
        for (int64_t y = 0; y < h; ++y) {
            const uint8_t* src = image->Pixel(r.left, static_cast<int32_t>(r.top + y));
            uint8_t* dst = out.data() + y * w * n;
            // When all planes are asked for, a row's whole span can be copied at once.
            if (n == image->Planes()) {
                std::memcpy(dst, src, static_cast<size_t>(w * n));
            } else {
                for (int64_t x = 0; x < w; ++x)
                    std::memcpy(dst + x * n, src + x * image->Planes() + lo, n);
            }
        }
        // Output kept from earlier continues overrides the layer.
        for (const Patch& p : kept) {
            const int pn = p.hi - p.lo + 1;
            // The overlap of the area with the patch. When they do not overlap, the loops below do
            // not run.
            const int32_t l = std::max(r.left, p.rect.left), t = std::max(r.top, p.rect.top);
            const int32_t rr = std::min(r.right, p.rect.right), b = std::min(r.bottom, p.rect.bottom);
            for (int32_t y = t; y < b; ++y) {
                for (int32_t x = l; x < rr; ++x) {
                    for (int k = std::max(lo, p.lo); k <= std::min(hi, p.hi); ++k) {
                        out[((y - r.top) * w + (x - r.left)) * n + (k - lo)] =
                            p.bytes[((y - p.rect.top) * Width(p.rect) + (x - p.rect.left)) * pn + (k - p.lo)];
                    }
                }
            }
        }
    }

    // Output areas get no padding: the rectangle must lie wholly inside the image.
    int16_t DeliverOut(const AreaRequest& req) {
        FilterRecord& rec = self.record_;
        rec.outData = nullptr;
        rec.outRowBytes = 0;
        rec.outColumnBytes = 0;
        outDelivered = false;
        outInPlace = false;
        if (RectEmpty(req.outRect)) return noErr;
        if (!PixelsThere()) return Fail("the layer's pixels cannot be had");
        const int planes = image->Planes();
        if (req.outLoPlane < 0 || req.outHiPlane >= planes || req.outLoPlane > req.outHiPlane)
            return Fail("output planes " + std::to_string(req.outLoPlane) + ".." +
                        std::to_string(req.outHiPlane) + " are not planes of the layer");
        if (!InsideImage(req.outRect, *image))
            return Fail("output area " + RectText(req.outRect) + " lies outside the image");
        const int n = req.outHiPlane - req.outLoPlane + 1;
        const int64_t w = Width(req.outRect), h = Height(req.outRect);
        delivered.rect = req.outRect;
        delivered.lo = req.outLoPlane;
        delivered.hi = req.outHiPlane;
        // Writing straight into the layer is allowed only when the host option is set, every plane
        // is asked for, no selection exists (Commit blends through the selection), and no patch is
        // kept yet (the layer would not show kept patches).
        if (self.outputInPlace && n == planes && !selection && kept.empty()) {
            // The layer holds the current pixels of the area already.
            outBuffer.clear();
            outBuffer.shrink_to_fit();
            rec.outData = image->Pixel(req.outRect.left, req.outRect.top);
            rec.outRowBytes = static_cast<int32_t>(image->RowBytes());
            rec.outColumnBytes = n;
            outDelivered = true;
            outInPlace = true;
            return noErr;
        }
        outInPlace = false;
        try {
            // The buffer is filled with the current pixels, so the module sees the results of
            // earlier Continue calls.
            outBuffer.assign(static_cast<size_t>(w * h * n), 0);
        } catch (const std::bad_alloc&) {
            return Fail("no memory for the output area", memFullErr);
        }
        CurrentPixels(req.outRect, req.outLoPlane, req.outHiPlane, outBuffer);
        rec.outData = outBuffer.data();
        rec.outRowBytes = static_cast<int32_t>(w * n);
        rec.outColumnBytes = n;
        outDelivered = true;
        return noErr;
    }

    // Selection value at an image position: the selection inside the filter
    // rectangle, unselected elsewhere in the image.
    uint8_t SelectionAt(int64_t x, int64_t y) const {
        // Requires a selection. Positions outside the filter rectangle are unselected.
        if (x < filter.left || y < filter.top || x >= filter.right || y >= filter.bottom) return 0;
        return (*selection)[static_cast<size_t>((y - filter.top) * Width(filter) + (x - filter.left))];
    }

    int16_t DeliverMask(const AreaRequest& req) {
        FilterRecord& rec = self.record_;
        rec.maskData = nullptr;
        rec.maskRowBytes = 0;
        // Without a selection, no mask is delivered even when the module asks for one.
        if (RectEmpty(req.maskRect) || !selection) return noErr;
        if (req.maskRate != 0 && req.maskRate != 0x00010000)
            return Fail("mask sampling rates other than 1 are not offered");
        // When the request is exactly the filter rectangle, the selection is handed over directly,
        // with Width(filter) as its stride.
        if (req.maskRect == filter) {
            // The selection itself; it stays put until the run ends.
            rec.maskData = selection->data();
            rec.maskRowBytes = static_cast<int32_t>(Width(filter));
            return noErr;
        }
        if (!SizeAcceptable(req.maskRect, 1)) return Fail("mask area " + RectText(req.maskRect) + " is too large");
        const std::optional<int> pad = PadValue(req.maskPadding);
        const bool replicate = req.maskPadding == plugInWantsEdgeReplication;
        if (!InsideImage(req.maskRect, *image) && !replicate && !pad)
            return Fail("mask area " + RectText(req.maskRect) + " lies outside the image");
        const int64_t w = Width(req.maskRect), h = Height(req.maskRect);
        try {
            maskBuffer.assign(static_cast<size_t>(w * h), 0);
        } catch (const std::bad_alloc&) {
            return Fail("no memory for the mask area", memFullErr);
        }
        for (int64_t y = 0; y < h; ++y) {
            for (int64_t x = 0; x < w; ++x) {
                int64_t sx = req.maskRect.left + x, sy = req.maskRect.top + y;
                const bool inside = sx >= 0 && sy >= 0 && sx < image->width && sy < image->height;
                uint8_t v;
                if (inside) {
                    v = SelectionAt(sx, sy);
                } else if (!replicate) {
                    v = static_cast<uint8_t>(*pad);
                } else if (image->width == 0 || image->height == 0) {
                    v = 0;
                } else {
                    // The edge value comes from the clamped position's selection value, which is 0
                    // where that position lies outside the filter rectangle.
                    v = SelectionAt(std::clamp<int64_t>(sx, 0, image->width - 1),
                                    std::clamp<int64_t>(sy, 0, image->height - 1));
                }
                maskBuffer[static_cast<size_t>(y * w + x)] = v;
            }
        }
        rec.maskData = maskBuffer.data();
        rec.maskRowBytes = static_cast<int32_t>(w);
        return noErr;
    }

    // Serves input, then output, then mask, and stops at the first refusal. It logs a single
    // advanceState event with the request and result, plus the reason when it fails. Both the
    // advanceState callback and DeliverRequested end up here.
    int16_t Deliver() {
        const AreaRequest req = AreaRequest::Of(self.record_);
        int16_t rc = DeliverIn(req);
        if (rc == noErr) rc = DeliverOut(req);
        if (rc == noErr) rc = DeliverMask(req);
        HostEvent e;
        e.call = HostCall::kAdvanceState;
        e.selector = self.currentSelector_;
        e.result = rc;
        e.area = req;
        if (rc != noErr) e.text = self.hostError_;
        self.Record(e);
        return rc;
    }

    // Called after a Continue succeeds. An in-place output is already in the layer; any other
    // output moves its buffer into a new patch. Either way the record's output pointer is cleared.
    void Keep() {
        if (!outDelivered) return;
        if (outInPlace) {
            // Already in the layer.
            outDelivered = false;
            outInPlace = false;
            self.record_.outData = nullptr;
            return;
        }
        Patch p = delivered;
        p.bytes = std::move(outBuffer);
        // Puts the moved-from buffer back into a known empty state before the next delivery.
        outBuffer.clear();
        kept.push_back(std::move(p));
        outDelivered = false;
        self.record_.outData = nullptr;
    }

    // The bytes of every plane of an area of the layer, rows top to bottom.
    std::vector<uint8_t> AreaBytes(const VRect& r) const {
        // r must lie inside the image; Call uses this to snapshot an output that was written in
        // place.
        const size_t rowBytes = static_cast<size_t>(Width(r)) * image->Planes();
        std::vector<uint8_t> bytes(rowBytes * static_cast<size_t>(Height(r)));
        for (int32_t y = r.top; y < r.bottom; ++y)
            std::memcpy(bytes.data() + (y - r.top) * rowBytes, image->Pixel(r.left, y), rowBytes);
        return bytes;
    }

    void Commit() {
        // The host blends by the selection only while the module leaves autoMask set and the run
        // has a selection.
        const bool masked = self.record_.autoMask != 0 && selection.has_value();
        for (const Patch& p : kept) {
            const int n = p.hi - p.lo + 1;
            const int64_t w = Width(p.rect);
            for (int32_t y = p.rect.top; y < p.rect.bottom; ++y) {
                // The start of row y; the x loop below adds each pixel's offset.
                uint8_t* row = image->Pixel(0, y);
                const uint8_t* src = p.bytes.data() + (y - p.rect.top) * w * n;
                // Without masking and with every plane, a row's whole span is copied at once.
                if (!masked && n == image->Planes()) {
                    // Every plane: the row's span at once.
                    std::memcpy(image->Pixel(p.rect.left, y), src, static_cast<size_t>(w * n));
                    continue;
                }
                for (int32_t x = p.rect.left; x < p.rect.right; ++x) {
                    uint8_t* dst = row + static_cast<size_t>(x) * image->Planes() + p.lo;
                    const uint8_t* s = src + (x - p.rect.left) * n;
                    if (!masked) {
                        std::memcpy(dst, s, n);
                        continue;
                    }
                    // The host masks the output itself: blend by the selection.
                    const int m = SelectionAt(x, y);
                    // dst already holds the earlier patches, so the blend uses the current result.
                    // Example m = 128, s = 200, dst = 0: (25600 + 0 + 127) / 255 = 100.
                    for (int k = 0; k < n; ++k) dst[k] = static_cast<uint8_t>((s[k] * m + dst[k] * (255 - m) + 127) / 255);
                }
            }
        }
    }

    // ---- the record's callbacks -------------------------------------------

    static int16_t AdvanceState() {
        // Returns filterBadParameters when no host is active.
        Impl* impl = Active();
        if (impl == nullptr) return filterBadParameters;
        return impl->Deliver();
    }

    static void Progress(int32_t done, int32_t total) {
        Impl* impl = Active();
        if (impl == nullptr) return;
        impl->Note(HostCall::kProgress, done, total);
        // The event is logged before the host's onProgress handler sees the values.
        if (impl->self.onProgress) impl->self.onProgress(done, total);
    }

    static Boolean8 Abort() {
        Impl* impl = Active();
        // With no host to ask, the module is told to stop.
        if (impl == nullptr) return 1;  // nobody to ask: stop
        const bool answer = impl->self.AnswerAbort();
        impl->Note(HostCall::kAbort, answer ? 1 : 0);
        return answer ? 1 : 0;
    }

    static void ProcessEvent(void* /*event*/) {
        Impl* impl = Active();
        if (impl != nullptr) impl->Note(HostCall::kProcessEvent);
    }

    // Only color choosing is offered; other selectors get filterBadParameters. Without an
    // onColorServices handler the answer is userCanceledErr. The source and result spaces are
    // logged.
    static int16_t ColorServices(ColorServicesInfo* info) {
        Impl* impl = Active();
        if (impl == nullptr || info == nullptr) return filterBadParameters;
        int16_t rc = userCanceledErr;
        if (info->selector != plugIncolorServicesChooseColor) {
            rc = filterBadParameters;
        } else if (impl->self.onColorServices) {
            rc = impl->self.onColorServices(*info);
        }
        impl->Note(HostCall::kColorServices, info->sourceSpace, info->resultSpace, rc);
        return rc;
    }

    static int16_t DisplayPixels(const DisplayPixelMap* source, const VRect* srcRect, int32_t dstRow,
                                 int32_t dstCol, void* context) {
        // Painting needs no active host; the call is logged only when one is active.
        const int16_t rc = PaintPixelMap(source, srcRect, dstRow, dstCol, context);
        if (Impl* impl = Active()) impl->Note(HostCall::kDisplayPixels, dstRow, dstCol, rc);
        return rc;
    }

    // Descriptors.
    static PIReadDescriptor OpenRead(HostHandle descriptor, const DescriptorKeyID* /*keys*/) {
        Impl* impl = Active();
        if (impl == nullptr) return nullptr;
        ReadDescriptorToken* token = nullptr;
        if (impl->handles.Contains(descriptor)) {
            if (auto items = DecodeDescriptor(descriptor->bytes)) {
                token = new ReadDescriptorToken;
                token->items = std::move(*items);
                impl->readers.insert(token);
            }
        }
        impl->Note(HostCall::kOpenReadDescriptor, 0, 0, token != nullptr ? 0 : 1,
                   descriptor == nullptr ? "null" : (token != nullptr ? "" : "refused"));
        return token;
    }

    // Reports items in the order they were decoded. Once they run out, current is cleared, so a
    // later GetString fails for lack of a key. Flags are always reported as 0.
    static Boolean8 GetKey(PIReadDescriptor token, DescriptorKeyID* key, DescType* type, int32_t* flags) {
        Impl* impl = Active();
        if (impl == nullptr) return 0;
        if (impl->readers.count(token) == 0) {
            impl->Note(HostCall::kGetKey, 0, 0, kErrBadToken);
            return 0;
        }
        if (token->next >= token->items.size()) {
            token->current.reset();
            impl->Note(HostCall::kGetKey, 0, 0, 0, "end");
            return 0;
        }
        const DescriptorItem& item = token->items[token->next];
        token->current = token->next++;
        if (key != nullptr) *key = item.key;
        if (type != nullptr) *type = item.type;
        if (flags != nullptr) *flags = 0;
        impl->Note(HostCall::kGetKey, item.key, item.type, 1);
        return 1;
    }

    // Writes a length-prefixed string: one length byte, then up to 255 bytes. A 300-byte value
    // comes out as its first 255 bytes.
    static int16_t GetString(PIReadDescriptor token, Str255 out) {
        Impl* impl = Active();
        if (impl == nullptr) return kErrBadToken;
        int16_t rc = noErr;
        std::string text;
        if (impl->readers.count(token) == 0 || out == nullptr) {
            rc = kErrBadToken;
        } else if (!token->current) {
            rc = kErrDescriptorNoKey;
        } else {
            const DescriptorItem& item = token->items[*token->current];
            if (item.type != typeText) {
                rc = kErrDescriptorWrongType;
            } else {
                const size_t n = std::min<size_t>(item.value.size(), 255);
                out[0] = static_cast<uint8_t>(n);
                if (n > 0) std::memcpy(out + 1, item.value.data(), n);
                text.assign(item.value.begin(), item.value.begin() + static_cast<ptrdiff_t>(n));
            }
        }
        impl->Note(HostCall::kGetString, 0, 0, rc, text);
        return rc;
    }

    // Only a known token is removed and freed. An unknown one is left alone and gets kErrBadToken.
    static int16_t CloseRead(PIReadDescriptor token) {
        Impl* impl = Active();
        if (impl == nullptr) return kErrBadToken;
        const int16_t rc = impl->readers.erase(token) != 0 ? int16_t{noErr} : kErrBadToken;
        if (rc == noErr) delete token;
        impl->Note(HostCall::kCloseReadDescriptor, 0, 0, rc);
        return rc;
    }

    // The token stays valid until CloseWrite or the end of the run.
    static PIWriteDescriptor OpenWrite() {
        Impl* impl = Active();
        if (impl == nullptr) return nullptr;
        auto* token = new WriteDescriptorToken;
        impl->writers.insert(token);
        impl->Note(HostCall::kOpenWriteDescriptor);
        return token;
    }

    // Reads the length byte, then that many bytes. Tokens this host did not give out are refused.
    static int16_t PutString(PIWriteDescriptor token, DescriptorKeyID key, const uint8_t* str255) {
        Impl* impl = Active();
        if (impl == nullptr) return kErrBadToken;
        int16_t rc = noErr;
        std::string text;
        if (impl->writers.count(token) == 0 || str255 == nullptr) {
            rc = kErrBadToken;
        } else {
            text.assign(reinterpret_cast<const char*>(str255 + 1), str255[0]);
            token->items.push_back(TextItem(key, text));
        }
        impl->Note(HostCall::kPutString, key, typeText, rc, text);
        return rc;
    }

    // The encoded items become a new handle in the table. When the caller gives nowhere to return
    // it, that handle is disposed of at once.
    static int16_t CloseWrite(PIWriteDescriptor token, HostHandle* descriptor) {
        Impl* impl = Active();
        if (impl == nullptr) return kErrBadToken;
        int16_t rc = noErr;
        if (impl->writers.erase(token) == 0) {
            rc = kErrBadToken;
        } else {
            HostHandle h = impl->handles.Adopt(EncodeDescriptor(token->items));
            delete token;
            if (descriptor != nullptr) {
                *descriptor = h;
            } else {
                impl->handles.Dispose(h);
            }
        }
        impl->Note(HostCall::kCloseWriteDescriptor, 0, 0, rc);
        return rc;
    }

    // Handles.
    static HostHandle NewHandle(int32_t size) {
        // A null handle is logged as memFullErr.
        Impl* impl = Active();
        if (impl == nullptr) return nullptr;
        HostHandle h = impl->handles.New(size);
        impl->Note(HostCall::kNewHandle, size, 0, h != nullptr ? 0 : memFullErr);
        return h;
    }

    static void DisposeHandle(HostHandle h) {
        Impl* impl = Active();
        if (impl == nullptr) return;
        // Handles this host did not give out are logged as unknown.
        const bool known = impl->handles.Dispose(h);
        impl->Note(HostCall::kDisposeHandle, 0, 0, known ? 0 : kErrBadToken, known ? "" : "unknown");
    }

    static int32_t GetHandleSize(HostHandle h) {
        Impl* impl = Active();
        if (impl == nullptr) return 0;
        // Handles this host did not give out report size 0.
        const int32_t size = impl->handles.Contains(h) ? static_cast<int32_t>(h->bytes.size()) : 0;
        impl->Note(HostCall::kGetHandleSize, size, 0, impl->handles.Contains(h) ? 0 : kErrBadToken);
        return size;
    }

    static void* LockHandle(HostHandle h) {
        // An empty handle returns this static byte, so every successful lock yields a non-null
        // pointer; an unknown handle yields null.
        static uint8_t emptyBlock = 0;
        Impl* impl = Active();
        if (impl == nullptr) return nullptr;
        void* data = nullptr;
        if (impl->handles.Contains(h)) {
            ++h->locks;
            data = h->bytes.empty() ? &emptyBlock : h->bytes.data();
        }
        impl->Note(HostCall::kLockHandle, 0, 0, data != nullptr ? 0 : kErrBadToken);
        return data;
    }

    static void UnlockHandle(HostHandle h) {
        Impl* impl = Active();
        if (impl == nullptr) return;
        const bool known = impl->handles.Contains(h);
        // The lock count never drops below zero.
        if (known && h->locks > 0) --h->locks;
        impl->Note(HostCall::kUnlockHandle, 0, 0, known ? 0 : kErrBadToken);
    }

    // The basic suite and the channel-ports suite.
    static int32_t AcquireSuite(const char* name, int32_t version, const void** suite) {
        Impl* impl = Active();
        if (impl == nullptr) return kErrSuiteNotFound;
        int32_t rc = kErrSuiteNotFound;
        // The output is cleared first, so a refused suite leaves it null.
        if (suite != nullptr) *suite = nullptr;
        // Only the channel-ports suite is offered, and only at its exact name and version.
        if (name != nullptr && suite != nullptr && std::strcmp(name, kChannelPortsSuiteName) == 0 &&
            version == kChannelPortsSuiteVersion) {
            *suite = &impl->ports;
            ++impl->suitesHeld;
            rc = 0;
        }
        impl->Note(HostCall::kAcquireSuite, version, 0, rc, name != nullptr ? name : "");
        return rc;
    }

    static int32_t ReleaseSuite(const char* name, int32_t version) {
        Impl* impl = Active();
        if (impl == nullptr) return kErrSuiteNotFound;
        int32_t rc = kErrSuiteNotFound;
        // A release succeeds only while at least one acquire is still outstanding.
        if (name != nullptr && std::strcmp(name, kChannelPortsSuiteName) == 0 &&
            version == kChannelPortsSuiteVersion && impl->suitesHeld > 0) {
            --impl->suitesHeld;
            rc = 0;
        }
        impl->Note(HostCall::kReleaseSuite, version, 0, rc, name != nullptr ? name : "");
        return rc;
    }

    const ChannelPortRec* PortOf(ChannelPort port) const {
        // A linear search by address, so any pointer that is not one of this run's records gives
        // null.
        for (const ChannelPortRec& p : portRecs)
            if (&p == port) return &p;
        return nullptr;
    }

    static int32_t CanRead(ChannelPort port, Boolean8* canRead) {
        Impl* impl = Active();
        if (impl == nullptr) return kErrBadPort;
        const bool known = impl->PortOf(port) != nullptr;
        if (canRead != nullptr) *canRead = known ? 1 : 0;
        // The call also fails when there is nowhere to put the answer.
        const int32_t rc = known && canRead != nullptr ? 0 : kErrBadPort;
        impl->Note(HostCall::kCanRead, 0, 0, rc);
        return rc;
    }

    // Reads one plane of the document (the layer as it was handed over).
    static int32_t ReadPixels(ChannelPort port, int32_t level, const VRect* rect, const PixelMemoryDesc* dest) {
        Impl* impl = Active();
        if (impl == nullptr) return kErrBadPort;
        const ChannelPortRec* p = impl->PortOf(port);
        int32_t rc = 0;
        if (p == nullptr) {
            rc = kErrBadPort;
        } else if (!impl->PixelsThere()) {
            rc = kErrBadRead;
        } else if (level != 0 || rect == nullptr || dest == nullptr || dest->data == nullptr ||
                   dest->depth != 8 || dest->colBits < 8 || dest->colBits % 8 != 0 ||
                   dest->rowBits % 8 != 0 || dest->bitOffset < 0 || dest->bitOffset % 8 != 0 ||
                   !InsideImage(*rect, *impl->image) ||
                   static_cast<int64_t>(dest->rowBits) < Width(*rect) * dest->colBits) {
            rc = kErrBadRead;
        } else {
            auto* out = static_cast<uint8_t*>(dest->data);
            const int64_t rowBytes = dest->rowBits / 8, colBytes = dest->colBits / 8, offset = dest->bitOffset / 8;
            for (int32_t y = rect->top; y < rect->bottom; ++y) {
                for (int32_t x = rect->left; x < rect->right; ++x) {
                    out[(y - rect->top) * rowBytes + (x - rect->left) * colBytes + offset] =
                        impl->image->Pixel(x, y)[p->plane];
                }
            }
        }
        impl->Note(HostCall::kReadPixels, level, p != nullptr ? p->plane : -1, rc,
                   rect != nullptr ? RectText(*rect) : "null");
        return rc;
    }

    // Builds channel records in the image's plane order: colour planes, then transparency, then
    // extra planes. The composite chain exists only when offered, while the alpha chain is always
    // built and is null when there are no extra planes.
    void BuildDocument(const HostOffers& offers) {
        channels.clear();
        portRecs.clear();
        document = DocumentInfo{};
        // Appends linked records and returns the chain's head, or null when count is 0. Appending
        // to a deque keeps the earlier addresses valid.
        auto chain = [&](int first, int count) -> ChannelInfo* {
            ChannelInfo* head = nullptr;
            ChannelInfo* prev = nullptr;
            for (int k = 0; k < count; ++k) {
                portRecs.push_back(ChannelPortRec{first + k});
                channels.push_back(ChannelInfo{&portRecs.back(), 8,
                                               ChannelName(image->imageMode, first + k), nullptr});
                ChannelInfo* info = &channels.back();
                if (prev != nullptr) prev->next = info; else head = info;
                prev = info;
            }
            return head;
        };
        if (offers.mergedComposite) document.mergedCompositeChannels = chain(0, image->colourPlanes);
        if (image->transparency) document.mergedTransparency = chain(image->colourPlanes, 1);
        document.alphaChannels = chain(image->colourPlanes + (image->transparency ? 1 : 0), image->extraPlanes);
    }
};

// ---------------------------------------------------------------------------

FilterHost::FilterHost(PluginMainProc entry) : entry_(entry), impl_(std::make_unique<Impl>(*this)) {}

FilterHost::~FilterHost() {
    // An unfinished run is ended without committing.
    if (impl_->active) End(false);
}

// The default ignores events; this is the hook for callers that log them.
void FilterHost::Record(const HostEvent&) {}

// Without an onAbort handler, the module is never told to stop.
bool FilterHost::AnswerAbort() { return onAbort ? onAbort() : false; }

bool FilterHost::Active() const { return impl_->active; }

size_t FilterHost::LiveHandles() const { return impl_->handles.Live(); }

// Returns an empty string once the run has begun, or a reason. Every refusal happens before any
// state changes.
std::string FilterHost::Begin(HostImage& image, const RunOptions& options) {
    if (impl_->active) return "a run of this host is already going on";
    if (g_active != nullptr) return "another filter host is running";
    if (entry_ == nullptr) return "no filter entry point";
    if (std::string why = image.Check(); !why.empty()) return why;

    const VRect filter = options.filterRect.value_or(VRect{0, 0, image.height, image.width});
    // An empty filter rectangle is allowed and has an area of 0.
    if (!RectEmpty(filter) && !InsideImage(filter, image))
        return "the filter rectangle " + RectText(filter) + " does not lie inside the " +
               std::to_string(image.width) + " x " + std::to_string(image.height) + " image";
    const size_t area = RectEmpty(filter) ? 0 : static_cast<size_t>(Width(filter) * Height(filter));
    if (options.selection && options.selection->size() != area)
        return "the selection holds " + std::to_string(options.selection->size()) +
               " bytes, the filter rectangle has " + std::to_string(area) + " pixels";
    std::string presetBytes;
    if (options.playbackPreset) {
        // Converted to the locale encoding and limited to 255 bytes, so it fits the
        // length-prefixed strings the descriptors use.
        presetBytes = Utf8ToLocale(*options.playbackPreset);
        if (presetBytes.size() > 255)
            return "the preset name \"" + *options.playbackPreset + "\" is longer than 255 bytes";
    }

    Impl& s = *impl_;
    s.image = &image;
    s.filter = filter;
    s.selection = options.selection;
    s.kept.clear();
    s.outDelivered = false;
    s.outInPlace = false;
    s.pixelsThere.reset();
    lastOutput_.reset();
    hostError_.clear();

    s.platform.hwnd = options.hostWindow;
    FilterRecord& r = record_;
    // Every field starts from zero each run, so nothing carries over from the previous one.
    r = FilterRecord{};
    r.platformData = &s.platform;
    r.imageMode = image.imageMode;
    r.filterRect = filter;
    r.planes = static_cast<int16_t>(image.Planes());
    r.inLayerPlanes = image.colourPlanes;
    r.inTransparencyMask = image.transparency ? 1 : 0;
    r.inNonLayerPlanes = image.extraPlanes;
    std::memcpy(r.foreColor, options.foreColor, 4);
    std::memcpy(r.backColor, options.backColor, 4);
    // A non-zero case from the options is used as given. Otherwise the case is picked from
    // transparency and its locking, and a selection adds 1 to that base.
    if (options.filterCase != 0) {
        r.filterCase = options.filterCase;
    } else {
        const int withSelection = options.selection ? 1 : 0;
        if (!image.transparency) {
            r.filterCase = static_cast<int16_t>(filterCaseFlatImageNoSelection + withSelection);
        } else if (options.lockedTransparency) {
            r.filterCase = static_cast<int16_t>(filterCaseProtectedTransparencyNoSelection + withSelection);
        } else {
            r.filterCase = static_cast<int16_t>(filterCaseEditableTransparencyNoSelection + withSelection);
        }
    }
    r.inputRate = r.maskRate = 0x00010000;
    r.inputPadding = r.maskPadding = plugInWantsEdgeReplication;
    r.inPlaneBytes = 1;
    // The host masks the output itself in Commit unless the module clears this.
    r.autoMask = 1;

    r.advanceState = &Impl::AdvanceState;
    // Callbacks that are not offered stay null in the record.
    r.progressProc = offers.progress ? &Impl::Progress : nullptr;
    r.abortProc = offers.abort ? &Impl::Abort : nullptr;
    r.processEvent = offers.processEvent ? &Impl::ProcessEvent : nullptr;
    r.colorServices = offers.colorServices ? &Impl::ColorServices : nullptr;
    r.displayPixels = offers.displayPixels ? &Impl::DisplayPixels : nullptr;

    // The second field of each table equals the number of procs it lists.
    s.readProcs = ReadDescriptorProcs{1, 4, &Impl::OpenRead, &Impl::CloseRead, &Impl::GetKey, &Impl::GetString};
    s.writeProcs = WriteDescriptorProcs{1, 3, &Impl::OpenWrite, &Impl::CloseWrite, &Impl::PutString};
    s.handleProcs = HandleProcs{1, 5, &Impl::NewHandle, &Impl::DisposeHandle, &Impl::GetHandleSize,
                                &Impl::LockHandle, &Impl::UnlockHandle};
    s.basic = BasicSuite{&Impl::AcquireSuite, &Impl::ReleaseSuite};
    s.ports = ChannelPortsSuite{&Impl::CanRead, &Impl::ReadPixels};
    s.descriptorParameters = DescriptorParameters{};
    s.descriptorParameters.descriptorParametersVersion = 1;
    // playInfo: 1 = the action shows its dialog, 0 = it does not.
    s.descriptorParameters.playInfo = options.showDialog ? 1 : 0;
    s.descriptorParameters.recordInfo = plugInDialogOptional;
    s.descriptorParameters.readDescriptorProcs = &s.readProcs;
    s.descriptorParameters.writeDescriptorProcs = &s.writeProcs;
    // The handle belongs to the table, so End disposes of it with the rest.
    if (options.playbackPreset && offers.descriptors)
        s.descriptorParameters.descriptor = s.handles.Adopt(EncodeDescriptor({TextItem(keyPreset, presetBytes)}));
    r.descriptorParameters = offers.descriptors ? &s.descriptorParameters : nullptr;
    r.handleProcs = offers.handles ? &s.handleProcs : nullptr;
    r.sSPBasic = offers.basicSuite ? &s.basic : nullptr;
    s.BuildDocument(offers);
    r.documentInfo = offers.documentInfo ? &s.document : nullptr;

    // g_active is set last, once the record and every table are complete.
    s.active = true;
    g_active = this;
    return {};
}

int16_t FilterHost::Call(int16_t selector) {
    // About may run without a run having begun, but only while no host is active; g_active points
    // here just for that call.
    const bool temporary = !impl_->active && selector == filterSelectorAbout && g_active == nullptr;
    if (!impl_->active && !temporary) {
        hostError_ = "no run has begun";
        return filterBadParameters;
    }
    if (temporary) g_active = this;
    // The About record keeps a pointer to basic, so filling basic just below still reaches the
    // module.
    AboutRecord about{&impl_->platform, offers.basicSuite ? &impl_->basic : nullptr};
    if (temporary) {
        impl_->platform.hwnd = nullptr;
        impl_->basic = BasicSuite{&Impl::AcquireSuite, &Impl::ReleaseSuite};
    }
    void* recordPointer = selector == filterSelectorAbout ? static_cast<void*>(&about) : static_cast<void*>(&record_);
    intptr_t data = 0;
    int16_t result = 0;
    currentSelector_ = selector;
    if (beforeCall) beforeCall(selector);
    entry_(selector, recordPointer, &data, &result);
    if (afterCall) afterCall(selector, result);
    // The snapshot is taken before KeepOutput moves the buffer. An in-place output is read back
    // from the layer instead.
    if (selector == filterSelectorContinue && impl_->outDelivered) {
        OutputSnapshot snap;
        snap.rect = impl_->delivered.rect;
        snap.loPlane = impl_->delivered.lo;
        snap.hiPlane = impl_->delivered.hi;
        if (keepLastOutput) snap.bytes = impl_->outInPlace ? impl_->AreaBytes(snap.rect) : impl_->outBuffer;
        lastOutput_ = std::move(snap);
    }
    HostEvent e;
    e.call = HostCall::kSelector;
    e.selector = selector;
    e.a = selector;
    e.result = result;
    // Logs the request the record holds after the call returns.
    e.area = AreaRequest::Of(record_);
    Record(e);
    // -1 marks that no selector call is in progress.
    currentSelector_ = -1;
    if (temporary) g_active = nullptr;
    return result;
}

int16_t FilterHost::DeliverRequested() {
    if (!impl_->active) {
        hostError_ = "no run has begun";
        return filterBadParameters;
    }
    // Callers drive delivery themselves this way; RunFilter uses it before each Continue.
    return impl_->Deliver();
}

void FilterHost::KeepOutput() {
    // Does nothing outside a run.
    if (impl_->active) impl_->Keep();
}

void FilterHost::End(bool commit) {
    Impl& s = *impl_;
    if (!s.active) return;
    // Commit goes first, while the kept patches, image and selection are still available.
    if (commit) s.Commit();
    s.kept.clear();
    s.inBuffer.clear();
    s.inBuffer.shrink_to_fit();
    s.outBuffer.clear();
    s.outBuffer.shrink_to_fit();
    s.maskBuffer.clear();
    s.outDelivered = false;
    s.outInPlace = false;
    s.DropTokens();
    // Every handle is freed, the module's descriptor included, so the pointer to it is cleared
    // next.
    s.handles.DisposeAll();
    s.descriptorParameters.descriptor = nullptr;
    record_.inData = nullptr;
    record_.outData = nullptr;
    record_.maskData = nullptr;
    s.image = nullptr;
    s.selection.reset();
    s.active = false;
    if (g_active == this) g_active = nullptr;
}

// Begins a run, drives the selectors to the end, and always ends the run. The image changes only
// when every step succeeded.
RunOutcome FilterHost::RunFilter(HostImage& image, const RunOptions& options) {
    RunOutcome out;
    if (std::string why = Begin(image, options); !why.empty()) {
        out.result = filterBadParameters;
        out.hostError = why;
        return out;
    }
    // Ends the run at the first selector that does not return 0.
    auto step = [&](int16_t selector) {
        out.result = Call(selector);
        return out.result == noErr;
    };
    // Short-circuits: Parameters runs only when the dialog is shown, and each later selector runs
    // only when the one before it returned 0.
    bool ok = (!options.showDialog || step(filterSelectorParameters)) && step(filterSelectorPrepare) &&
              step(filterSelectorStart);
    // The request Start left in the record, kept for the caller.
    out.startRequest = AreaRequest::Of(record_);
    while (ok && AreaRequest::Of(record_).Any()) {
        // Stops a module that keeps asking for areas once the count of Continue calls reaches the
        // limit.
        if (out.continueCalls >= kMaxContinueCalls) {
            out.result = filterBadParameters;
            out.hostError = "the module asked for more than " + std::to_string(kMaxContinueCalls) + " areas";
            ok = false;
            break;
        }
        const int16_t delivered = DeliverRequested();
        if (delivered != noErr) {
            out.result = delivered;
            out.hostError = hostError_;
            ok = false;
            break;
        }
        ++out.continueCalls;
        ok = step(filterSelectorContinue);
        // Output is kept only from a Continue that succeeded.
        if (ok) KeepOutput();
    }
    if (ok) ok = step(filterSelectorFinish);
    if (ok) {
        // After Finish, the module may have put a new descriptor handle here. Only a handle still
        // in the table is read, and only its first text item under keyPreset.
        HostHandle h = impl_->descriptorParameters.descriptor;
        if (offers.descriptors && impl_->handles.Contains(h)) {
            if (auto items = DecodeDescriptor(h->bytes)) {
                for (const DescriptorItem& item : *items) {
                    if (item.key == keyPreset && item.type == typeText) {
                        out.recordedPreset = LocaleToUtf8(std::string(item.value.begin(), item.value.end()));
                        break;
                    }
                }
            }
        }
    }
    out.written = ok;
    // Commits the kept output only when every step succeeded.
    End(ok);
    return out;
}

}  // namespace velmark::hostkit
