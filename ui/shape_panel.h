// The shape canvas: shows a line shape (and, in the shape editor, edits it).
// Until the shape editor's canvas lands this holds only its display part,
// which the main dialog's shape thumbnail uses.
#pragma once

#include "shape/shape_data.h"
#include "ui/layout_panel.h"

namespace velmark {

class LineShapePanel : public LayoutPanelBase {
public:
    LineShapePanel() = default;

    // Binds the canvas to `shape` (not owned): the baseline runs across the
    // middle, the lower half is the drawing height; makes the backing bitmap
    // at the panel's size and draws. `ready` switches editing on.
    void AttachShape(bool ready, ShapeData* shape);

    ShapeData* Shape() const { return static_cast<ShapeData*>(data); }
};

}  // namespace velmark
