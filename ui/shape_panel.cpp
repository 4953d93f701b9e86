#include "ui/shape_panel.h"

#include <wx/utils.h>

#include <algorithm>

#include "ui/cursors.h"

namespace velmark {

namespace {

// x of the first and the last point of a shape.
constexpr int32_t kStartX = kShapeXRange.minimum;
constexpr int32_t kEndX = kShapeXRange.maximum;
// Where points may be put or dragged: x 1..99, y -100..100 (the ranges
// velmark-host checks typed shapes against).
constexpr PictureRect kShapeLimits{kShapeInnerXRange.minimum, kShapeYRange.minimum,
                                   kShapeInnerXRange.maximum - kShapeInnerXRange.minimum + 1,
                                   kShapeYRange.maximum - kShapeYRange.minimum + 1};
// Margin between the picture's area and the panel's edges.
constexpr int kMargin = 5;

void ToolkitBeep() { wxBell(); }

LineShapePanel::BeepFunction beepFunction = &ToolkitBeep;

}  // namespace

wxBEGIN_EVENT_TABLE(LineShapePanel, LayoutPanelBase)
    EVT_LEFT_DOWN(LineShapePanel::OnLeftDown)
    EVT_LEFT_DCLICK(LineShapePanel::OnLeftDown)
    EVT_MOTION(LineShapePanel::OnMotion)
    EVT_LEFT_UP(LineShapePanel::OnLeftUp)
    EVT_KEY_DOWN(LineShapePanel::OnKeyDown)
    EVT_KEY_UP(LineShapePanel::OnKeyUp)
wxEND_EVENT_TABLE()

LineShapePanel::BeepFunction LineShapePanel::SetBeepFunction(BeepFunction fn) {
    const BeepFunction previous = beepFunction;
    beepFunction = fn != nullptr ? fn : &ToolkitBeep;
    return previous;
}

void LineShapePanel::AttachShape(bool isReady, ShapeData* attached) {
    selectedIndex = editable ? 0 : -1;
    ready = isReady;
    if (ready) selectedIndex = 0;
    shape = attached;
    data = attached;
    const wxSize client = GetClientSize();
    const int w = client.x;
    const int h = client.y;
    // The baseline (y = 0) runs across the middle; the lower half is the
    // drawing height of 100 %.
    drawRect = PictureRect{kMargin, h / 2, w - 2 * kMargin, h - h / 2 - kMargin};
    limits = kShapeLimits;
    backing = wxBitmap(std::max(1, w), std::max(1, h));
    Redraw();
}

int32_t LineShapePanel::PointCount() const {
    return shape != nullptr ? static_cast<int32_t>(std::min<size_t>(shape->points.size(), INT32_MAX)) : 0;
}

int32_t LineShapePanel::HitTest(IntPoint pixel) const {
    if (shape == nullptr) return -1;
    return FirstNear(shape->points.data(), shape->points.size(), pixel);
}

IntPoint LineShapePanel::PointerInPanel() const {
    const wxPoint mouse = ScreenToClient(wxGetMousePosition());
    return IntPoint{mouse.x, mouse.y};
}

void LineShapePanel::OnLeftDown(wxMouseEvent& event) {
    if (!ready || dragging || shape == nullptr) return;
    std::vector<IntPoint>& points = shape->points;
    const IntPoint mouse{event.GetX(), event.GetY()};
    const int32_t h = HitTest(mouse);
    const int32_t n = PointCount();
    if (h > 0 && h < n - 1 && event.ControlDown()) {
        // An inner point: removed; the point that moves into its place is
        // selected (and follows the mouse until the release).
        if (n > 2) {
            points.erase(points.begin() + h);
            selectedIndex = h;
        }
    } else if (h == -1) {
        const IntPoint at = PixelToPercent(mouse.x, mouse.y);
        if (!InsideLimits(at) || at.x == kStartX || at.x == kEndX) return;
        // Before the first point with a greater x; never onto the x of the
        // point to its left.
        const auto next = std::find_if(points.begin(), points.end(), [&](const IntPoint& p) { return p.x > at.x; });
        if (next != points.begin() && std::prev(next)->x == at.x) {
            beepFunction();
        } else {
            selectedIndex = static_cast<int32_t>(next - points.begin());
            points.insert(next, at);
        }
    } else {
        selectedIndex = h;
    }
    dragging = true;
    SetFocus();
    if (!HasCapture()) CaptureMouse();
    Redraw();
}

void LineShapePanel::OnMotion(wxMouseEvent& event) {
    if (!ready || shape == nullptr) return;
    std::vector<IntPoint>& points = shape->points;
    const IntPoint mouse{event.GetX(), event.GetY()};
    const int32_t n = PointCount();
    if (dragging) {
        if (selectedIndex >= 0 && selectedIndex < n) {
            IntPoint at = PixelToPercent(mouse.x, mouse.y);
            ClampToLimits(at);
            // The end points move only up and down.
            if (selectedIndex == 0) {
                at.x = kStartX;
            } else if (selectedIndex == n - 1) {
                at.x = kEndX;
            }
            points[static_cast<size_t>(selectedIndex)] = at;
            // Ordered by x again; points of equal x keep their order.
            std::stable_sort(points.begin(), points.end(),
                             [](const IntPoint& a, const IntPoint& b) { return a.x < b.x; });
            selectedIndex = static_cast<int32_t>(std::find(points.begin(), points.end(), at) - points.begin());
        }
        Redraw();
        SetCanvasCursor(kCursorMove);
    } else {
        const int32_t h = HitTest(mouse);
        if (h == -1) {
            SetCanvasCursor(kCursorAdd);
        } else if (event.ControlDown() && n > 2) {
            // The end points cannot be deleted: no delete sign over them.
            if (h == 0 || h == n - 1) return;
            SetCanvasCursor(kCursorDelete);
        } else {
            SetCanvasCursor(kCursorMove);
        }
    }
    FollowPointerFocus();
    event.Skip();
}

void LineShapePanel::OnLeftUp(wxMouseEvent& event) {
    if (!ready || !dragging || shape == nullptr) {
        event.Skip();
        return;
    }
    // Two neighbours with the same x: the later one goes.
    std::vector<IntPoint>& points = shape->points;
    for (size_t i = 1; i < points.size(); ++i) {
        if (points[i].x == points[i - 1].x) {
            points.erase(points.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    Redraw();
    dragging = false;
    if (HasCapture()) ReleaseMouse();
}

void LineShapePanel::OnKeyDown(wxKeyEvent& event) {
    if (shape == nullptr) {
        event.Skip();
        return;
    }
    const int key = event.GetKeyCode();
    const int32_t n = PointCount();
    if (key == WXK_DELETE || key == WXK_BACK) {
        // Inner points only; the index then names the point that followed.
        if (selectedIndex > 0 && selectedIndex < n - 1) {
            shape->points.erase(shape->points.begin() + selectedIndex);
            Redraw();
        }
        return;
    }
    if (ready && !dragging && event.ControlDown()) {
        // The delete sign only where a Ctrl-click would delete: over an
        // inner point.
        const int32_t h = HitTest(PointerInPanel());
        if (h > 0 && h < n - 1 && n > 2) SetCanvasCursor(kCursorDelete);
    }
    event.Skip();
}

void LineShapePanel::OnKeyUp(wxKeyEvent& event) {
    if (ready && shape != nullptr) SetCanvasCursor(HitTest(PointerInPanel()) != -1 ? kCursorMove : kCursorAdd);
    event.Skip();
}

}  // namespace velmark
