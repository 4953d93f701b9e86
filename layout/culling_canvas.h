// A PictureCanvas in front of another one that leaves out the primitives
// whose pixels a later primitive paints over anyway.
//
// The pictures are drawn without smoothing and in opaque colours, so every
// primitive sets each pixel it covers to its own colour, whatever was there.
// A primitive whose covered pixels are exactly those of a later primitive
// (the same shape at the same place, drawn with a pen of the same width and
// style and, for rectangles and ellipses, filled or not alike) therefore
// leaves no trace in the finished picture, whatever its colour and whatever
// is drawn in between. Leaving such primitives out gives the same picture
// with less work; a layout of a million points that keeps revisiting the
// same pixels shrinks to the few primitives that remain visible.
//
// The canvas records everything and draws onto the target, in the original
// order, when it is flushed or destroyed. Primitives that draw nothing (a
// transparent pen without a filling brush) and everything before a Clear are
// left out as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "layout/picture_canvas.h"

namespace velmark {

class CullingCanvas final : public PictureCanvas {
public:
    // Precondition: `target` outlives this canvas and draws opaque, unsmoothed
    // primitives (each covered pixel takes the primitive's colour).
    explicit CullingCanvas(PictureCanvas& target);
    ~CullingCanvas() override;
    CullingCanvas(const CullingCanvas&) = delete;
    CullingCanvas& operator=(const CullingCanvas&) = delete;

    int Width() const override { return target_.Width(); }
    int Height() const override { return target_.Height(); }

    void Clear(Rgb colour) override;
    void SetPen(Rgb colour, int width, PenStyle style) override;
    void SetBrush(Rgb colour, BrushStyle style) override;
    void DrawLine(int x1, int y1, int x2, int y2) override;
    void DrawRectangle(int x, int y, int w, int h) override;
    void DrawEllipse(int x, int y, int w, int h) override;
    void DrawPolygon(const IntPoint* points, int count, int dx, int dy) override;

    // Draws what was recorded onto the target and starts afresh. Returns the
    // number of primitives drawn (a Clear counts as one).
    size_t Flush();

private:
    struct Pen {
        Rgb colour;
        int width = 1;
        PenStyle style = PenStyle::kSolid;
        bool operator==(const Pen&) const = default;
    };
    struct Brush {
        Rgb colour;
        BrushStyle style = BrushStyle::kSolid;
        bool operator==(const Brush&) const = default;
    };
    enum class Kind : uint8_t { kLine, kRectangle, kEllipse, kPolygon };
    struct Op {
        Kind kind;
        bool culled = false;
        uint16_t pen = 0;    // index into pens_
        uint16_t brush = 0;  // index into brushes_
        int32_t a = 0, b = 0, c = 0, d = 0;  // coordinates; a polygon: dx, dy, first point, count
    };

    uint16_t PenIndex();
    uint16_t BrushIndex();
    // True when the current pen and brush leave no pixel of such a
    // primitive changed.
    bool PaintsNothing(Kind kind) const;
    // Flushes when the next primitive would overflow the tables.
    void MakeRoom(size_t polygonPoints);
    void Record(Kind kind, int32_t a, int32_t b, int32_t c, int32_t d);
    // True when two primitives cover the same pixels.
    bool SameCoverage(const Op& x, const Op& y) const;
    uint64_t CoverageHash(const Op& op) const;
    void Cull();

    PictureCanvas& target_;
    // The state the caller has set (a fresh canvas: black pen, white brush).
    Pen pen_{kBlack, 1, PenStyle::kSolid};
    Brush brush_{kWhite, BrushStyle::kSolid};
    std::vector<Pen> pens_;
    std::vector<Brush> brushes_;
    std::vector<Op> ops_;
    std::vector<IntPoint> polygonPoints_;
    bool cleared_ = false;
    Rgb clearColour_;
};

}  // namespace velmark
