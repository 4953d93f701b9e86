/*
 * Builds the dialog's preview in a buffer of interleaved planes, sized by Resize. Redraw fills it
 * with the visible part of the image at the current zoom and paints the renderer's coverage over
 * it with CompositePixel; Display then hands it to the host's displayPixels. Redraw asks the host
 * for the visible area at full resolution through inRect and advanceState. LayerPass samples that
 * layer data, while MergedPass reads the document's merged channels in row bands through the
 * channel-ports suite into a scratch buffer swapped in only when every read succeeds. Bind sets
 * the renderer and record every pass reads; ImageRect and PercentAt map between panel positions
 * and image pixels with the same zoom and scroll arithmetic.
 */
#include "host/preview_image.h"

#include <algorithm>
#include <cstring>

#include "engine/line_mask.h"
#include "host/image_exchange.h"

namespace velmark {

namespace {

// A layer has at most this many planes; a record that claims more is not
// used.
constexpr int32_t kMaxPlanes = 64;
// Bytes of one channel the merged pass reads at a time: enough for a whole
// view at 100 % and above in one read, never the whole document.
constexpr int64_t kBandBytes = int64_t{1} << 20;
// A channel list longer than this is taken to be damaged (or circular).
constexpr size_t kMaxChannels = 64;

// Differences are taken in 64 bits, so extreme 32-bit coordinates cannot overflow.
int64_t Width(const VRect& r) { return int64_t{r.right} - r.left; }
int64_t Height(const VRect& r) { return int64_t{r.bottom} - r.top; }

// The channel-ports suite for the duration of one merged pass.
class PortsSuite {
public:
    // The suite counts as acquired only when AcquireSuite returns 0, and the destructor releases
    // it only then, so it is held for this object's lifetime.
    explicit PortsSuite(const BasicSuite* basic) : basic_(basic) {
        const void* suite = nullptr;
        if (basic_ != nullptr && basic_->AcquireSuite != nullptr &&
            basic_->AcquireSuite(kChannelPortsSuiteName, kChannelPortsSuiteVersion, &suite) == 0) {
            acquired_ = true;
            suite_ = static_cast<const ChannelPortsSuite*>(suite);
        }
    }
    ~PortsSuite() {
        if (acquired_ && basic_->ReleaseSuite != nullptr)
            basic_->ReleaseSuite(kChannelPortsSuiteName, kChannelPortsSuiteVersion);
    }
    PortsSuite(const PortsSuite&) = delete;
    PortsSuite& operator=(const PortsSuite&) = delete;

    // Both functions a pass calls must be present; MergedPass gives up otherwise.
    bool usable() const {
        return suite_ != nullptr && suite_->CanRead != nullptr && suite_->ReadPixelsFromLevel != nullptr;
    }
    // True when the channel is an 8-bit channel the host can read.
    bool CanRead(const ChannelInfo* channel) const {
        // Only 8-bit channels with a port are read, matching the one byte per plane of the display
        // buffer.
        if (channel == nullptr || channel->port == nullptr || channel->depth != 8) return false;
        Boolean8 canRead = 0;
        return suite_->CanRead(channel->port, &canRead) == 0 && canRead != 0;
    }
    // Reads `rect` of the channel at full resolution into `plane` (rows of
    // the rectangle's width).
    bool Read(const ChannelInfo* channel, const VRect& rect, uint8_t* plane) const {
        // The destination is packed tightly, one byte per column with rows as wide as the
        // rectangle; a 3-pixel-wide rectangle gives rowBits 24. Level 0 is full resolution.
        PixelMemoryDesc desc;
        desc.data = plane;
        desc.rowBits = static_cast<int32_t>(Width(rect) * 8);
        desc.colBits = 8;
        desc.bitOffset = 0;
        desc.depth = 8;
        return suite_->ReadPixelsFromLevel(channel->port, 0, &rect, &desc) == 0;
    }

private:
    const BasicSuite* basic_;
    const ChannelPortsSuite* suite_ = nullptr;
    bool acquired_ = false;
};

}  // namespace

// Resizing with the kept size rebuilds the buffer for the new record's plane count.
void PreviewImage::Bind(EffectRenderer* renderer, FilterRecord* record) {
    renderer_ = renderer;
    record_ = record;
    Resize(bufferWidth_, bufferHeight_);
}

// Negative sizes become 0. The buffer is zero-filled with width × height × Planes() bytes, for
// example 200 × 100 × 4 = 80,000. The scratch buffer is freed so MergedPass reallocates it at the
// new size.
void PreviewImage::Resize(int32_t width, int32_t height) {
    bufferWidth_ = std::max(width, 0);
    bufferHeight_ = std::max(height, 0);
    buffer_.assign(static_cast<size_t>(bufferWidth_) * static_cast<size_t>(bufferHeight_) *
                       static_cast<size_t>(Planes()),
                   0);
    std::vector<uint8_t>().swap(scratch_);
}

// Only values in kPreviewZooms are accepted; any other leaves the zoom unchanged and returns
// false.
bool PreviewImage::SetZoom(int32_t percent) {
    if (std::find(std::begin(kPreviewZooms), std::end(kPreviewZooms), percent) == std::end(kPreviewZooms))
        return false;
    zoomPercent_ = percent;
    return true;
}

// Negative counts, or a total above kMaxPlanes, give 0 planes: the buffer becomes empty, Redraw
// returns early and Display reports filterBadParameters. Any nonzero inTransparencyMask adds one
// plane.
int32_t PreviewImage::Planes() const {
    if (record_ == nullptr || record_->inLayerPlanes < 0 || record_->inNonLayerPlanes < 0) return 0;
    const int32_t planes =
        record_->inLayerPlanes + (record_->inTransparencyMask != 0 ? 1 : 0) + record_->inNonLayerPlanes;
    return planes <= kMaxPlanes ? planes : 0;
}

int32_t PreviewImage::VirtualWidth() const {
    // The whole filter rectangle at the current zoom; 1000 pixels at 50 % gives 500.
    return record_ == nullptr ? 0 : ClampTo32(zoomPercent_ * Width(record_->filterRect) / 100);
}

int32_t PreviewImage::VirtualHeight() const {
    return record_ == nullptr ? 0 : ClampTo32(Height(record_->filterRect) * zoomPercent_ / 100);
}

// Display column k shows rectangle column k × 100 / zoom, truncated. At 200 % columns 0 and 1 both
// show 0; at 50 % column 3 shows 6.
void PreviewImage::BuildColumns(int32_t columns) {
    sourceColumn_.resize(static_cast<size_t>(columns));
    for (int32_t k = 0; k < columns; ++k)
        sourceColumn_[static_cast<size_t>(k)] = static_cast<int32_t>(int64_t{k} * 100 / zoomPercent_);
}

// mx and my are offsets from the filter rectangle's corner; a missing mask or an out-of-range
// position gives 0. A selection lowers coverage by how far its byte is below 255: coverage 200
// under selection 100 gives 45, and under 50 gives 0.
int32_t PreviewImage::CoverageAt(int64_t mx, int64_t my) const {
    const EffectRenderer& r = *renderer_;
    const uint8_t* mask = r.maskBuffer.get();
    if (mask == nullptr || r.width <= 0 || mx < 0 || my < 0 || mx >= r.width) return 0;
    if (my >= r.height || my * r.width + mx >= r.maskSize) return 0;
    int32_t c = LoadMaskByte(mask + my * r.width + mx);
    if (c != 0 && r.selectionMask != nullptr) {
        c = c + r.selectionMask[my * r.selectionRowBytes + mx] - 255;
        if (c < 0) c = 0;
    }
    return c;
}

void PreviewImage::Redraw(const PreviewView& view, bool allLayers) {
    if (renderer_ == nullptr || record_ == nullptr || buffer_.empty()) return;
    FilterRecord& r = *record_;
    const int32_t planes = Planes();
    const int64_t zoom = zoomPercent_;
    const int64_t filterWidth = std::max<int64_t>(Width(r.filterRect), 0);
    const int64_t filterHeight = std::max<int64_t>(Height(r.filterRect), 0);
    const int64_t visibleWidth = int64_t{std::max(view.visibleWidth, 0)} + 1;
    const int64_t visibleHeight = int64_t{std::max(view.visibleHeight, 0)} + 1;

    // The visible part at 100 %: no sampling by the host.
    VRect in;
    // Scroll offsets are display pixels, and dividing by the zoom turns them into image pixels:
    // scrollX 300 at 200 % starts 150 pixels into the filter rectangle. The requested width is the
    // visible width in image pixels, capped at the filter width.
    in.left = ClampTo32(int64_t{std::max(view.scrollX, 0)} * 100 / zoom + r.filterRect.left);
    in.top = ClampTo32(int64_t{std::max(view.scrollY, 0)} * 100 / zoom + r.filterRect.top);
    in.right = ClampTo32(int64_t{in.left} + std::min(visibleWidth * 100 / zoom, filterWidth));
    in.bottom = ClampTo32(int64_t{in.top} + std::min(visibleHeight * 100 / zoom, filterHeight));
    r.inRect = in;
    r.inLoPlane = 0;
    r.inHiPlane = static_cast<int16_t>(planes - 1);
    // Edge replication and an input rate of 1.0 in 16.16 fixed point make the host deliver the
    // area unscaled, so the zoom is applied here.
    r.inputPadding = plugInWantsEdgeReplication;
    r.inputRate = 0x00010000;
    // shown_ keeps the requested area; LayerPass, MergedPass and ImageRect measure from it.
    shown_ = in;
    // A missing advanceState counts as a failed delivery. The merged pass still runs because it
    // reads channels itself.
    const int16_t delivered = r.advanceState != nullptr ? r.advanceState() : int16_t{filterBadParameters};

    // Only as many rows and columns as both the zoomed area and the buffer can hold are drawn.
    const int64_t showWidth = Width(in) * zoom / 100, showHeight = Height(in) * zoom / 100;
    const int32_t rows = static_cast<int32_t>(std::min<int64_t>(bufferHeight_, showHeight));
    const int32_t columns = static_cast<int32_t>(std::min<int64_t>(bufferWidth_, showWidth));
    if (rows <= 0 || columns <= 0) return;
    BuildColumns(columns);

    if (allLayers) {
        if (r.documentInfo != nullptr) MergedPass(rows, columns);
        return;
    }
    // The layer pass runs only when the data arrived and its rows are at least as wide as the
    // requested area's pixels.
    if (delivered == noErr && r.inData != nullptr && r.inRowBytes >= Width(in) * planes) LayerPass(rows, columns);
}

// Describes the display buffer with the layer's plane layout, so CompositePixel writes the
// foreground colour into it with alpha in the plane after the colour planes.
PixelTarget PreviewImage::DisplayTarget(uint8_t* data) const {
    const FilterRecord& r = *record_;
    PixelTarget target;
    target.width = bufferWidth_;
    target.height = bufferHeight_;
    target.rowStride = bufferWidth_ * Planes();
    target.columnStride = Planes();
    target.planes = Planes();
    target.alphaPlane = r.inTransparencyMask != 0 ? r.inLayerPlanes : -1;
    std::memcpy(target.colour, r.foreColor, 4);
    target.data = data;
    return target;
}

void PreviewImage::LayerPass(int32_t rows, int32_t columns) {
    const FilterRecord& r = *record_;
    const int32_t planes = Planes();
    const int64_t zoom = zoomPercent_;
    const auto* source = static_cast<const uint8_t*>(r.inData);
    const int64_t rowBytes = int64_t{bufferWidth_} * planes;
    const int64_t originX = int64_t{shown_.left} - r.filterRect.left;
    // The origin turns positions in the shown area into offsets from the filter rectangle, the
    // frame CoverageAt expects.
    const int64_t originY = int64_t{shown_.top} - r.filterRect.top;

    const PixelTarget target = DisplayTarget(buffer_.data());

    for (int32_t j = 0; j < rows; ++j) {
        // Rows are sampled like columns: display row j shows input row j × 100 / zoom.
        const int64_t sy = int64_t{j} * 100 / zoom;
        const uint8_t* in = source + sy * r.inRowBytes;
        uint8_t* out = buffer_.data() + j * rowBytes;
        // Four planes are copied with a fixed four-byte memcpy; any other count copies that many
        // bytes per pixel.
        if (planes == 4) {
            for (int32_t k = 0; k < columns; ++k)
                std::memcpy(out + k * 4, in + int64_t{sourceColumn_[static_cast<size_t>(k)]} * 4, 4);
        } else {
            for (int32_t k = 0; k < columns; ++k)
                std::memcpy(out + int64_t{k} * planes, in + int64_t{sourceColumn_[static_cast<size_t>(k)]} * planes,
                            static_cast<size_t>(planes));
        }
        // Coverage is painted after the row is copied, and only where it is nonzero.
        for (int32_t k = 0; k < columns; ++k) {
            const int32_t c = CoverageAt(originX + sourceColumn_[static_cast<size_t>(k)], originY + sy);
            if (c != 0) CompositePixel(k, j, c, target);
        }
    }
}

// Returns false with buffer_ unchanged when channels are missing or unreadable or a read fails.
// All drawing goes into scratch_, which is swapped in at the end.
bool PreviewImage::MergedPass(int32_t rows, int32_t columns) {
    const FilterRecord& r = *record_;
    const DocumentInfo& document = *r.documentInfo;
    const int32_t planes = Planes();
    const int32_t colourPlanes = r.inLayerPlanes;
    const int32_t alphaPlane = r.inTransparencyMask != 0 ? r.inLayerPlanes : -1;
    const int64_t zoom = zoomPercent_;

    // The merged colour channels, or the alpha channels when the host has
    // no merged composite. Each colour plane of the display shows the
    // channel of its own index; planes beyond the list repeat its last
    // channel (one channel shows as grey), channels beyond the layer's
    // colour planes are not shown.
    std::vector<const ChannelInfo*> channels;
    const ChannelInfo* first =
        document.mergedCompositeChannels != nullptr ? document.mergedCompositeChannels : document.alphaChannels;
    // The walk stops at kMaxChannels entries, so a circular list cannot loop forever.
    for (const ChannelInfo* c = first; c != nullptr && channels.size() < kMaxChannels; c = c->next)
        channels.push_back(c);
    if (channels.empty() || colourPlanes <= 0) return false;
    // Extra channels are dropped, so each colour plane maps to at most its own channel.
    if (static_cast<int32_t>(channels.size()) > colourPlanes) channels.resize(static_cast<size_t>(colourPlanes));
    // The merged transparency, when the display pixel has a place for it.
    const ChannelInfo* transparency = alphaPlane != -1 ? document.mergedTransparency : nullptr;

    const PortsSuite suite(r.sSPBasic);
    if (!suite.usable()) return false;
    for (const ChannelInfo* c : channels)
        if (!suite.CanRead(c)) return false;
    if (transparency != nullptr && !suite.CanRead(transparency)) return false;

    // Only the filter rectangle is read; positions of the shown area beyond
    // it take its nearest edge pixel.
    const VRect& filter = r.filterRect;
    // An empty filter rectangle cannot be read.
    if (Width(filter) <= 0 || Height(filter) <= 0) return false;
    // The read span is the shown columns clamped into the filter rectangle, at least one column
    // wide. With shown_.right 520 and filter right 500, readRight is 500 and readColumn maps every
    // later display column to index readWidth - 1.
    const int64_t readLeft = std::clamp<int64_t>(shown_.left, filter.left, filter.right - 1);
    const int64_t readRight = std::clamp<int64_t>(shown_.right, readLeft + 1, filter.right);
    const int64_t readWidth = readRight - readLeft;
    std::vector<int32_t> readColumn(static_cast<size_t>(columns));
    for (int32_t k = 0; k < columns; ++k) {
        const int64_t x = int64_t{shown_.left} + sourceColumn_[static_cast<size_t>(k)];
        readColumn[static_cast<size_t>(k)] = static_cast<int32_t>(std::clamp<int64_t>(x, readLeft, readRight - 1) - readLeft);
    }
    // Above 100 % every source row is shown: read bands of rows; below it
    // rows are skipped: read only the rows shown.
    const int64_t bandRows = zoom >= 100 ? std::max<int64_t>(1, kBandBytes / readWidth) : 1;
    const size_t planeCount = channels.size() + (transparency != nullptr ? 1 : 0);
    // One band per channel, plus one for the merged transparency, which is always the last.
    std::vector<std::vector<uint8_t>> band(planeCount, std::vector<uint8_t>(static_cast<size_t>(readWidth * bandRows)));

    const int64_t rowBytes = int64_t{bufferWidth_} * planes;
    scratch_.resize(buffer_.size());
    const PixelTarget target = DisplayTarget(scratch_.data());

    const int64_t originX = int64_t{shown_.left} - filter.left;
    const int64_t originY = int64_t{shown_.top} - filter.top;
    int64_t bandTop = 0, bandEnd = 0;  // document rows held in `band`
    for (int32_t j = 0; j < rows; ++j) {
        const int64_t sy = int64_t{j} * 100 / zoom;
        // Rows past the filter rectangle repeat its last row.
        const int64_t row = std::clamp<int64_t>(int64_t{shown_.top} + sy, filter.top, filter.bottom - 1);
        // A band is read when the row falls outside the held one. Rows never decrease as j grows,
        // so each band is read once.
        if (row < bandTop || row >= bandEnd) {
            bandTop = row;
            bandEnd = std::min<int64_t>(row + bandRows, filter.bottom);
            const VRect rect{static_cast<int32_t>(bandTop), static_cast<int32_t>(readLeft),
                             static_cast<int32_t>(bandEnd), static_cast<int32_t>(readRight)};
            for (size_t p = 0; p < channels.size(); ++p)
                if (!suite.Read(channels[p], rect, band[p].data())) return false;
            if (transparency != nullptr && !suite.Read(transparency, rect, band.back().data())) return false;
        }
        const int64_t offset = (row - bandTop) * readWidth;
        uint8_t* out = scratch_.data() + j * rowBytes;
        for (int32_t k = 0; k < columns; ++k) {
            uint8_t* pixel = out + int64_t{k} * planes;
            const int64_t at = offset + readColumn[static_cast<size_t>(k)];
            // Plane p takes channel p, or the last channel when there are fewer, so one grey
            // channel fills every colour plane. Other planes are zeroed, then the alpha plane gets
            // the merged transparency, or 255 when the host has none.
            for (int32_t p = 0; p < colourPlanes; ++p)
                pixel[p] = band[std::min<size_t>(static_cast<size_t>(p), channels.size() - 1)][static_cast<size_t>(at)];
            for (int32_t p = colourPlanes; p < planes; ++p) pixel[p] = 0;
            if (alphaPlane != -1) pixel[alphaPlane] = transparency != nullptr ? band.back()[static_cast<size_t>(at)] : 255;
            const int32_t c = CoverageAt(originX + sourceColumn_[static_cast<size_t>(k)], originY + sy);
            if (c != 0) CompositePixel(k, j, c, target);
        }
    }
    buffer_.swap(scratch_);
    return true;
}

// Centres the zoomed area when it is smaller than the view and fills the view otherwise. A
// 300-wide area in a view of visibleWidth 400 (401 with the added pixel) starts at x (401 - 300) /
// 2 = 50.
PanelRect PreviewImage::ImageRect(const PreviewView& view) const {
    const int64_t visibleWidth = int64_t{std::max(view.visibleWidth, 0)} + 1;
    const int64_t visibleHeight = int64_t{std::max(view.visibleHeight, 0)} + 1;
    const int64_t zw = Width(shown_) * zoomPercent_ / 100;
    const int64_t zh = Height(shown_) * zoomPercent_ / 100;
    PanelRect rect;
    if (zw < visibleWidth) {
        rect.x = static_cast<int32_t>((visibleWidth - zw) / 2);
        rect.width = static_cast<int32_t>(std::max<int64_t>(zw, 0));
    } else {
        rect.width = static_cast<int32_t>(visibleWidth);
    }
    if (zh < visibleHeight) {
        rect.y = static_cast<int32_t>((visibleHeight - zh) / 2);
        rect.height = static_cast<int32_t>(std::max<int64_t>(zh, 0));
    } else {
        rect.height = static_cast<int32_t>(visibleHeight);
    }
    // Never beyond the display buffer.
    rect.width = std::min(rect.width, bufferWidth_);
    rect.height = std::min(rect.height, bufferHeight_);
    return rect;
}

bool PreviewImage::PercentAt(const PreviewView& view, int32_t x, int32_t y, IntPoint* percent) const {
    if (record_ == nullptr) return false;
    const int64_t filterWidth = Width(record_->filterRect), filterHeight = Height(record_->filterRect);
    if (filterWidth <= 0 || filterHeight <= 0) return false;
    const PanelRect image = ImageRect(view);
    const int64_t zoom = zoomPercent_;
    // The image pixel the display shows at that position.
    const int64_t px = int64_t{std::max(view.scrollX, 0)} * 100 / zoom + (int64_t{x} - image.x) * 100 / zoom;
    const int64_t py = int64_t{std::max(view.scrollY, 0)} * 100 / zoom + (int64_t{y} - image.y) * 100 / zoom;
    percent->x = ClampTo32(px * 100 / filterWidth);
    percent->y = ClampTo32(py * 100 / filterHeight);
    return true;
}

int16_t PreviewImage::Display(const PreviewView& view, void* platformContext) const {
    // Without the host's displayPixels, or without a buffer, the result is filterBadParameters; an
    // empty image area draws nothing and succeeds.
    if (record_ == nullptr || record_->displayPixels == nullptr || buffer_.empty()) return filterBadParameters;
    const PanelRect image = ImageRect(view);
    if (image.width <= 0 || image.height <= 0) return noErr;
    const int32_t planes = Planes();
    auto* base = const_cast<uint8_t*>(buffer_.data());

    // The transparency plane is passed as a mask with the buffer's strides, attached only when the
    // layer has one.
    DisplayPixelMask mask{};
    mask.next = nullptr;
    mask.maskData = base + record_->inLayerPlanes;  // the transparency plane
    mask.rowBytes = planes * bufferWidth_;
    mask.colBytes = planes;
    mask.maskDescription = 0;

    DisplayPixelMap map{};
    map.version = 1;
    map.bounds = VRect{0, 0, image.height, image.width};
    map.imageMode = record_->imageMode;
    map.rowBytes = planes * bufferWidth_;
    map.colBytes = planes;
    map.planeBytes = record_->inPlaneBytes;
    map.baseAddr = base;
    map.mat = nullptr;
    map.masks = record_->inTransparencyMask != 0 ? &mask : nullptr;
    const VRect source = map.bounds;
    // The whole buffer area up to the image size is drawn at the image's panel offset.
    return record_->displayPixels(&map, &source, image.y, image.x, platformContext);
}

}  // namespace velmark
