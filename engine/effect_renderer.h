// The effect object: host image geometry, parameters, the coverage mask, and
// the render that fills it with speed lines.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "engine/effect_params.h"
#include "engine/line_mask.h"

namespace velmark {

// Receives render progress when a dialog drives the render. Called on the
// render's thread; implementations only post (never wait for the GUI).
class RenderProgressSink {
public:
    virtual ~RenderProgressSink() = default;
    // perMille: done * 1000 / total, or 0.
    virtual void PostRenderProgress(int perMille) = 0;
};

// The image area a render covers, in the host's coordinates (right and
// bottom exclusive).
struct ImageRect {
    int32_t top = 0, left = 0, bottom = 0, right = 0;
};

// Reports a render that no dialog drives to whoever drives it (the host):
// done and total as whole numbers. Returns true when the render is to stop.
using HostProgressFn = bool (*)(int32_t done, int32_t total);

struct PathSegment {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double length = 0;       // Euclidean length
    double endDistance = 0;  // distance along the path from its start to this segment's end
    double angle = 0;        // radians: the direction used for "Along path"
};

// One line as the walk places it, before its outline is built.
struct LinePlacement {
    double x, y;           // base point in mask pixels
    double theta;          // direction of the line's u axis, radians
    double shift;          // sticking: shift along the line's axis
    double lengthPercent;  // how much of the shape this line draws, 0..100
    double thickness;      // pen thickness in pixels
    int side;              // 0 or 1 (the symmetric second line)
};

// Frees a mask buffer from std::calloc.
struct MaskBufferFree {
    void operator()(uint8_t* p) const { std::free(p); }
};

class EffectRenderer {
public:
    // Host image geometry: the filter rectangle.
    int32_t imageLeft = 0, imageTop = 0, imageBottom = 0, imageRight = 0;
    int32_t width = 0, height = 0;
    LineMask mask;                                // view onto maskBuffer
    // width * height coverage bytes. Pages of a large mask that no line
    // reaches are never written, so they take no memory.
    std::unique_ptr<uint8_t[], MaskBufferFree> maskBuffer;
    const uint8_t* selectionMask = nullptr;       // host selection, 255 = selected; not owned
    int32_t selectionRowBytes = 0;
    int32_t maskSize = 0;                         // width * height
    EffectParams params;
    ShapeData workShape;                          // per-line working copy of params.shape
    std::atomic<uint8_t> cancel{0};               // 1: stop the running render
    std::atomic<RenderProgressSink*> progressTarget{nullptr};  // null: report to the host
    HostProgressFn hostProgress = nullptr;  // the host's progress and abort test; null: none
    // Threads that fill the lines and composite them into the layer: 0 =
    // one per processor, 1 = the calling thread alone. Any count gives the
    // same bytes.
    int32_t renderThreads = 0;
    // Rows of each band of the mask that one fill thread owns, and of each
    // piece of the composite; 0 = chosen by the module.
    int32_t renderBandRows = 0;

    EffectRenderer() = default;
    EffectRenderer(const EffectRenderer&) = delete;
    EffectRenderer& operator=(const EffectRenderer&) = delete;

    // Binds the renderer to an image of the given filter rectangle and
    // allocates a cleared mask. False (and the renderer left without a mask)
    // when the rectangle is too large to allocate; an empty rectangle gives
    // an empty mask.
    bool AllocateMask(const ImageRect& rect);
    void ReleaseMask();

    // Fills `mask` from `params`, seeded by RenderSeed(). A cancelled render
    // leaves the lines drawn so far (with several threads, the last of them
    // may be drawn in part).
    //
    // The walk, its random draws, the progress reports and the host's
    // abort test run on the calling thread, in order. With more than one
    // fill thread, each owns every stride-th band of rows and fills every
    // line, in the walk's order, into its own rows only, so the mask is the
    // same byte for byte for any thread count. The fill threads stop soon
    // after `cancel` is set and are joined before Render returns, also when
    // it throws.
    void Render();
    void Render(uint32_t seed);

    // The walk along the base path: calls `place` for every line to draw,
    // in drawing order, with the random draws of a render seeded by `seed`.
    // Reports progress and stops when cancel is set.
    void WalkLines(uint32_t seed, const std::function<void(const LinePlacement&)>& place);

    // How far a line from (x, y) along `angle` reaches inside the selection
    // ("Create from mask"): 0 when its walk never meets the selection.
    double MaskReach(double x, double y, double angle, double maxLen) const;

    // The base path of the current layout in image pixels.
    std::vector<PathSegment> BuildBasePath() const;

    // The threads renderThreads asks for (1 or more).
    int32_t ThreadCount() const;

private:
    void ReportProgress(double done, double total);
    // Asks the host again whether to stop, at the position last reported
    // (while the walk waits for the fill threads).
    void AskHostAgain();

    int32_t reportedDone_ = 0, reportedTotal_ = 0;  // the last position reported to the host
};

// The one effect object of the loaded module.
EffectRenderer& Renderer();

}  // namespace velmark
