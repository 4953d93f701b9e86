// A PictureCanvas in front of another one that leaves out the primitives
// whose pixels later primitives paint over anyway.
//
// The pictures are drawn without smoothing and in opaque colours, so every
// primitive sets each pixel it covers to its own colour, whatever was there.
// A primitive all of whose pixels are painted again by later primitives
// therefore leaves no trace in the finished picture. Two such cases are
// found:
//  - a later primitive of the same coverage: the same shape at the same
//    place, drawn with a pen of the same width and style and, for rectangles
//    and ellipses, filled or not alike (whatever the colours);
//  - solid one-pixel lines and filled rectangles without an outline whose
//    every possible pixel lies under the pixels that later lines and
//    rectangles of this kind surely cover, or outside the picture.
// Leaving them out gives the same picture with less work: a layout of a
// million points keeps revisiting the same pixels, and only the primitives
// that stay visible are drawn.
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
    // Precondition: `target` outlives this canvas, starts with a black pen and
    // a white brush, and draws opaque, unsmoothed primitives (each covered
    // pixel takes the primitive's colour); a solid one-pixel line from (x1,
    // y1) to (x2, y2) covers the pixels (x, y) whose distance from that
    // segment is half a pixel (give or take a twentieth), and a rectangle
    // without outline fills exactly its w x h pixels.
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
    // Leaves out the lines and rectangles that later ones paint over
    // (the second case above).
    void CullHidden();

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
