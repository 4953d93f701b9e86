// A filter host in a library: hands an in-memory image, a selection mask and
// a foreground colour to a filter module and drives its selectors the way an
// image editor does. Shared by velmark-host and the tests.
//
// The callbacks of the filter record carry no context pointer, so the host
// that is running is found through one process-wide pointer: one FilterHost
// runs at a time, on one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/filter_api.h"

namespace velmark::hostkit {

// Colour planes of an image mode: grey 1, CMYK 4, every other mode 3.
int16_t ColourPlanesOf(int16_t imageMode);

// Black in an image mode's own bytes (grey 0; RGB 0,0,0; CMYK 0,0,0,255),
// and white (grey 255; RGB 255,255,255; CMYK 0,0,0,0).
void BlackIn(int16_t imageMode, FilterColor out);
void WhiteIn(int16_t imageMode, FilterColor out);

// A std::allocator whose elements are left as the memory holds them when no
// value is given (resize() without a value): a large buffer that is about
// to be filled is then not cleared first.
template <typename T>
struct UnsetAllocator : std::allocator<T> {
    using value_type = T;
    template <typename U>
    struct rebind {
        using other = UnsetAllocator<U>;
    };
    UnsetAllocator() noexcept = default;
    template <typename U>
    UnsetAllocator(const UnsetAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// The bytes of a layer.
using PixelBytes = std::vector<uint8_t, UnsetAllocator<uint8_t>>;

// A layer in memory: interleaved 8-bit planes, rows top to bottom. A pixel's
// planes are the colour planes, then the transparency plane (when there is
// one), then the extra (non-layer) planes.
struct HostImage {
    int32_t width = 0;
    int32_t height = 0;
    int16_t imageMode = plugInModeRGBColor;
    int16_t colourPlanes = 3;      // inLayerPlanes
    bool transparency = false;     // inTransparencyMask
    int16_t extraPlanes = 0;       // inNonLayerPlanes
    PixelBytes pixels;             // height * RowBytes() bytes

    int Planes() const { return colourPlanes + (transparency ? 1 : 0) + extraPlanes; }
    size_t RowBytes() const { return static_cast<size_t>(width) * static_cast<size_t>(Planes()); }
    size_t ByteCount() const { return RowBytes() * static_cast<size_t>(height); }
    // Sizes `pixels` for the geometry, every byte `value`.
    void Allocate(uint8_t value = 0) { pixels.assign(ByteCount(), value); }
    // Sizes `pixels` for the geometry and leaves the bytes unset, for a
    // caller that writes every one of them before anything reads them.
    void AllocateUnset() {
        pixels.clear();
        pixels.resize(ByteCount());
    }
    uint8_t* Pixel(int32_t x, int32_t y) { return pixels.data() + y * RowBytes() + static_cast<size_t>(x) * Planes(); }
    const uint8_t* Pixel(int32_t x, int32_t y) const {
        return pixels.data() + y * RowBytes() + static_cast<size_t>(x) * Planes();
    }
    // Empty when the geometry and the buffer agree; else what is wrong.
    std::string Check() const;
};

// How one run is set up.
struct RunOptions {
    // The area to filter; the whole image when not given. A non-empty
    // rectangle must lie inside the image.
    std::optional<VRect> filterRect;
    // The selection: one byte per pixel of the filter rectangle, rows top to
    // bottom, 255 = selected. None: no selection (maskData stays null).
    std::optional<std::vector<uint8_t>> selection;
    FilterColor foreColor = {0, 0, 0, 0};
    FilterColor backColor = {255, 255, 255, 255};
    // 0: derived from the image and the options (flat image 1/2, editable
    // transparency 4/5, locked transparency 6/7; the even case with a
    // selection). Any other value is passed as it is.
    int16_t filterCase = 0;
    bool lockedTransparency = false;
    // Send the parameters selector first: the module shows its dialog.
    bool showDialog = false;
    // Play back a recorded action: the descriptor holds 'prst' = this name
    // (UTF-8 here; handed over in the locale encoding, at most 255 bytes).
    std::optional<std::string> playbackPreset;
    // The host's top-level GtkWindow*, or null.
    void* hostWindow = nullptr;
};

// Which optional parts of the record the host offers. Everything is offered
// by default; a test switches parts off to see the module cope with null.
struct HostOffers {
    bool progress = true;        // progressProc
    bool abort = true;           // abortProc
    bool processEvent = true;    // processEvent
    bool colorServices = true;   // colorServices
    bool displayPixels = true;   // displayPixels
    bool descriptors = true;     // descriptorParameters with both procedure sets
    bool handles = true;         // handleProcs
    bool basicSuite = true;      // sSPBasic (offers the channel-ports suite)
    bool documentInfo = true;    // documentInfo
    bool mergedComposite = true; // documentInfo lists the merged colour channels
};

// The area and planes the module asks for (its request fields at one moment).
struct AreaRequest {
    VRect inRect{0, 0, 0, 0};
    VRect outRect{0, 0, 0, 0};
    VRect maskRect{0, 0, 0, 0};
    int16_t inLoPlane = 0, inHiPlane = 0;
    int16_t outLoPlane = 0, outHiPlane = 0;
    int16_t inputPadding = 0, maskPadding = 0;
    Fixed16 inputRate = 0, maskRate = 0;

    static AreaRequest Of(const FilterRecord& record);
    // True when any of the three rectangles holds a pixel.
    bool Any() const;
};

bool RectEmpty(const VRect& r);
bool operator==(const VRect& a, const VRect& b);

// The outcome of RunFilter.
struct RunOutcome {
    // The module's result of the selector that ended the run (0 when every
    // selector succeeded), or the host's own failure code (see hostError).
    int16_t result = 0;
    // Non-empty when the host stopped the run itself: a set-up it refused,
    // or a requested area it could not deliver.
    std::string hostError;
    // The request at the end of start (whether any area was asked for).
    AreaRequest startRequest;
    int continueCalls = 0;
    // True when the output was written into the caller's image.
    bool written = false;
    // The scripting parameter the module recorded at finish (UTF-8).
    std::optional<std::string> recordedPreset;

    bool ok() const { return result == noErr && hostError.empty(); }
};

// Every callback the module can make, for logs.
enum class HostCall {
    kSelector,
    kAdvanceState,
    kProgress,
    kAbort,
    kProcessEvent,
    kColorServices,
    kDisplayPixels,
    kOpenReadDescriptor,
    kGetKey,
    kGetString,
    kCloseReadDescriptor,
    kOpenWriteDescriptor,
    kPutString,
    kCloseWriteDescriptor,
    kNewHandle,
    kDisposeHandle,
    kGetHandleSize,
    kLockHandle,
    kUnlockHandle,
    kAcquireSuite,
    kReleaseSuite,
    kCanRead,
    kReadPixels,
};
const char* HostCallName(HostCall call);

// One call the module made (or, for kSelector, one call the host made).
struct HostEvent {
    HostCall call = HostCall::kSelector;
    int16_t selector = -1;   // the selector running at the time (-1: none)
    int64_t a = 0;           // kSelector: the selector; kProgress: done; kAbort: the answer;
                             // kNewHandle: size; kGetKey: the key; kPutString: the key
    int64_t b = 0;           // kProgress: total; kGetKey: the type
    int32_t result = 0;      // what the callback (or the selector) returned
    std::string text;        // strings passed (kPutString, kGetString: UTF-8 bytes as given), notes
    AreaRequest area;        // kAdvanceState: the request being served
};

class FilterHost {
public:
    // entry: the module's PluginMain (from a loaded module, or an in-process
    // dispatch function with the same signature).
    explicit FilterHost(PluginMainProc entry);
    virtual ~FilterHost();
    FilterHost(const FilterHost&) = delete;
    FilterHost& operator=(const FilterHost&) = delete;

    // Optional parts of the record; change before Begin/RunFilter.
    HostOffers offers;
    // Progress of the module (done, total). Default: nothing.
    std::function<void(int32_t done, int32_t total)> onProgress;
    // The abort test. Default: never abort.
    std::function<bool()> onAbort;
    // The colour picker: fill info.colorComponents and return 0, or return
    // non-zero for "cancelled". Default: cancelled.
    std::function<int16_t(ColorServicesInfo& info)> onColorServices;
    // Called just before and just after every call of the module's entry
    // point (for example to capture what the module writes meanwhile).
    // Default: nothing.
    std::function<void(int16_t selector)> beforeCall;
    std::function<void(int16_t selector, int16_t result)> afterCall;
    // Keep a copy of the output buffer after each continue (LastOutput).
    // A host of large images switches it off to save the memory.
    bool keepLastOutput = true;
    // Hand the layer's own rows over as the output buffer when the module
    // asks for every plane of an area inside the layer, no selection is
    // given (so the host never masks the output) and no earlier output is
    // waiting to be committed. The module then finds the source pixels
    // there as always, and its output needs neither a second copy of the
    // area nor a commit at the end; but the layer changes while the module
    // writes, so a run that fails or is cancelled leaves it partly
    // changed. A host that throws the image away after a failed run (as
    // velmark-host does) sets this to save the memory and the copies of
    // large images.
    bool outputInPlace = false;
    // Asked once a run, just before the host first hands the module any of
    // the layer's pixels (an input or output area, or a read through the
    // channel ports); it may wait until they are all there, for a host
    // whose image is still being decoded while the module starts (the
    // geometry, mode and buffer must be final before Begin). False: the
    // pixels cannot be had, and every such request of the run fails.
    // Default: the pixels are there.
    std::function<bool()> pixelsReady;

    // A whole run: [parameters], prepare, start, continue while the module
    // asks for a non-empty area, finish. The image is changed only when
    // every selector returned 0 (with outputInPlace: also when a selector
    // failed after the module wrote into it). A start that asks for
    // nothing leaves the image as it is and still counts as success.
    RunOutcome RunFilter(HostImage& image, const RunOptions& options);

    // Step by step (what RunFilter does, for tests of single selectors).
    // Begin builds the record over `image` (which must outlive End) and
    // makes this host the active one; empty string on success, else why not.
    std::string Begin(HostImage& image, const RunOptions& options);
    // Calls the module with one selector (about: with an about record) and
    // returns its result. Before continue, call DeliverRequested.
    int16_t Call(int16_t selector);
    // Serves the current request as advanceState does: inData, outData (the
    // current pixels) and maskData. 0, or the failure code.
    int16_t DeliverRequested();
    // After a continue that returned 0: keeps outData's pixels as the new
    // content of the area that was delivered (the caller's image changes
    // only at End(true)).
    void KeepOutput();
    // Ends the run: with commit, the kept output goes into the image (the
    // module's autoMask honoured). Disposes of what the host still holds.
    void End(bool commit);

    bool Active() const;
    FilterRecord& record() { return record_; }
    const FilterRecord& record() const { return record_; }
    // The selector being called, or -1.
    int16_t CurrentSelector() const { return currentSelector_; }
    // The output buffer as the last continue left it, whatever its result:
    // its area and planes, and a copy of its bytes (rows of (right - left) *
    // (hiPlane - loPlane + 1) bytes; empty without keepLastOutput).
    struct OutputSnapshot {
        VRect rect{0, 0, 0, 0};
        int16_t loPlane = 0, hiPlane = 0;
        std::vector<uint8_t> bytes;
    };
    const std::optional<OutputSnapshot>& LastOutput() const { return lastOutput_; }
    // Handles the host gave out (newProc, descriptors) and not yet disposed of.
    size_t LiveHandles() const;
    // The most recent host failure message (advanceState refusals etc.).
    const std::string& LastHostError() const { return hostError_; }

protected:
    // Called for every call in both directions; the default does nothing.
    virtual void Record(const HostEvent& event);
    // The abort test; the default asks onAbort.
    virtual bool AnswerAbort();

    struct Impl;
    friend struct Impl;

private:
    PluginMainProc entry_;
    FilterRecord record_{};
    int16_t currentSelector_ = -1;
    std::optional<OutputSnapshot> lastOutput_;
    std::string hostError_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velmark::hostkit
