#include "ui/shape_panel.h"

#include <algorithm>

namespace velmark {

void LineShapePanel::AttachShape(bool isReady, ShapeData* shape) {
    selectedIndex = editable ? 0 : -1;
    ready = isReady;
    if (ready) selectedIndex = 0;
    data = shape;
    const wxSize size = GetSize();
    const int w = size.x, h = size.y;
    drawRect = PictureRect{5, h / 2, w - 10, h - h / 2 - 5};
    limits = PictureRect{1, -100, 99, 201};
    backing = wxBitmap(std::max(1, w), std::max(1, h));
    Redraw();
}

}  // namespace velmark
