// The shape canvas: the shape editor's editing area and, attached without
// editing, the main dialog's picture of the current shape.
#pragma once

#include "shape/shape_data.h"
#include "ui/layout_panel.h"

namespace velmark {

// Attached ready, it edits a shape whose points run from x = 0 to x = 100:
//  - a click on an empty place inserts a point between its neighbours by x
//    (x 1..99, y -100..100) and drags it; a click at the x of the point to
//    its left beeps and inserts nothing;
//  - a drag moves the selected point; the first and the last point move
//    only up and down (x stays 0 and 100); the points stay ordered by x
//    while dragging (a stable sort) and the dragged point stays selected;
//  - on release, the later of two neighbouring points with the same x is
//    removed;
//  - Ctrl-click and Delete/Back remove an inner point, never the first or
//    the last one;
//  - the cursor shows what a click would do: add, move or delete.
// Attached not ready, it shows the shape without handles and ignores input.
class LineShapePanel final : public LayoutPanelBase {
public:
    LineShapePanel() = default;

    // Binds the canvas to `shape` (not owned; it must outlive the canvas or
    // the next AttachShape). Sets the picture's area from the client size
    // (baseline across the middle, 5 pixels of margin), the limits (x 1..99,
    // y -100..100) and the backing bitmap, and draws. `ready` switches
    // editing on; it also selects the first point (else none is selected
    // and no handles are drawn).
    void AttachShape(bool ready, ShapeData* shape);

    // Paints the shape into the backing bitmap and refreshes the panel.
    using LayoutPanelBase::Redraw;

    // The point whose picture position lies within 2 pixels of `pixel` in
    // both directions (the first such one in list order), or -1.
    int32_t HitTest(IntPoint pixel) const override;
    using LayoutPanelBase::HitTest;

    ShapeData* Shape() const { return shape; }

    // The system beep of a refused insert; replaceable so that tests can
    // hear it. Returns the previous function; null restores the toolkit's.
    using BeepFunction = void (*)();
    static BeepFunction SetBeepFunction(BeepFunction fn);

private:
    int32_t PointCount() const;
    IntPoint PointerInPanel() const;

    void OnLeftDown(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnKeyUp(wxKeyEvent& event);

    ShapeData* shape = nullptr;  // not owned

    wxDECLARE_EVENT_TABLE();
};

}  // namespace velmark
