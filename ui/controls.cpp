/*
 * Custom wxWidgets controls built from one another. SpinArrows draws its own up and down halves
 * and steps its value on click, hold-repeat, wheel and arrow keys, sending a vetoable up or down
 * event and then a spin event. wxSpinText pairs a wxSliderTextCtrl with SpinArrows as its buddy
 * and posts wxEVT_SPINTEXT_UPDATED to its parent whenever either changes the value. wxZELSlider
 * puts a caption, a wxSlider and a wxSpinText side by side and posts wxEVT_ZELSLIDER_CHANGED, at
 * once for number edits and after a settle delay for slider drags. Notifications are queued with
 * wxPostEvent, so parents handle them after the current event.
 */
#include "ui/controls.h"

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/settings.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace velmark {

wxDEFINE_EVENT(wxEVT_SPINTEXT_UPDATED, wxCommandEvent);
wxDEFINE_EVENT(wxEVT_ZELSLIDER_CHANGED, wxCommandEvent);

namespace {

// Queues a notification for the window's parent.
void PostToParent(wxWindow* from, wxEventType type, int id, int value) {
    // A window without a parent has nowhere to send the notification, so it is dropped.
    wxWindow* parent = from->GetParent();
    if (parent == nullptr) return;
    wxCommandEvent event(type, id);
    event.SetInt(value);
    event.SetEventObject(from);
    wxPostEvent(parent->GetEventHandler(), event);
}

wxString NumberText(int value) { return wxString::Format("%d", value); }

}  // namespace

// ---------------------------------------------------------------------------
// SpinArrows

wxBEGIN_EVENT_TABLE(SpinArrows, wxSpinButtonBase)
    EVT_PAINT(SpinArrows::OnPaint)
    EVT_LEFT_DOWN(SpinArrows::OnLeftDown)
    EVT_LEFT_DCLICK(SpinArrows::OnLeftDown)
    EVT_LEFT_UP(SpinArrows::OnLeftUp)
    EVT_MOTION(SpinArrows::OnMotion)
    EVT_MOUSEWHEEL(SpinArrows::OnWheel)
    EVT_KEY_DOWN(SpinArrows::OnKeyDown)
    EVT_MOUSE_CAPTURE_LOST(SpinArrows::OnCaptureLost)
    EVT_TIMER(wxID_ANY, SpinArrows::OnRepeat)
wxEND_EVENT_TABLE()

SpinArrows::SpinArrows(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size) {
    Create(parent, id, pos, size);
}

// The constructor calls this; the vertical and arrow-key styles are fixed whatever the caller
// wants.
bool SpinArrows::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size) {
    if (!wxControl::Create(parent, id, pos, size, wxSP_VERTICAL | wxSP_ARROW_KEYS | wxBORDER_NONE,
                           wxDefaultValidator, wxSPIN_BUTTON_NAME))
        return false;
    // OnPaint fills the whole client area, so the background is not erased first.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // With this window as owner, timer events reach OnRepeat through the event table.
    repeat_.SetOwner(this);
    SetInitialSize(size);
    return true;
}

SpinArrows::~SpinArrows() { repeat_.Stop(); }

void SpinArrows::SetValue(int value) {
    // Clamped to the base class range; no event is sent, so code setting the value is not told
    // back.
    value_ = std::clamp(value, m_min, m_max);
    Refresh(false);
}

void SpinArrows::SetRange(int minVal, int maxVal) {
    // Reversed bounds are swapped, and the current value is pulled into the new range.
    if (minVal > maxVal) std::swap(minVal, maxVal);
    wxSpinButtonBase::SetRange(minVal, maxVal);
    value_ = std::clamp(value_, m_min, m_max);
    Refresh(false);
}

bool SpinArrows::Step(int direction) {
    // Widened to long long so a step past INT_MAX or INT_MIN cannot overflow; at either end the
    // clamp returns the same value and no event is sent.
    const long long wanted = static_cast<long long>(value_) + (direction > 0 ? 1 : -1);
    const int next = static_cast<int>(std::clamp<long long>(wanted, m_min, m_max));
    if (next == value_) return false;
    wxSpinEvent step(direction > 0 ? wxEVT_SPIN_UP : wxEVT_SPIN_DOWN, GetId());
    step.SetEventObject(this);
    step.SetPosition(next);
    // A handler that vetoes the up or down event keeps the old value; only then is the spin event
    // with the new value sent.
    if (ProcessWindowEvent(step) && !step.IsAllowed()) return false;
    value_ = next;
    Refresh(false);
    wxSpinEvent track(wxEVT_SPIN, GetId());
    track.SetEventObject(this);
    track.SetPosition(value_);
    ProcessWindowEvent(track);
    return true;
}

wxSize SpinArrows::DoGetBestSize() const { return wxSize(12, 20); }

// Returns 1 for the upper half, -1 for the lower and 0 outside; with a height of 20, rows 0 to 9
// step up and 10 to 19 step down.
int SpinArrows::HalfAt(const wxPoint& point) const {
    const wxSize size = GetClientSize();
    if (point.x < 0 || point.y < 0 || point.x >= size.x || point.y >= size.y) return 0;
    return point.y < size.y / 2 ? 1 : -1;
}

void SpinArrows::StopRepeat() {
    repeat_.Stop();
    if (HasCapture()) ReleaseMouse();
    pressed_ = 0;
    overHeld_ = false;
    Refresh(false);
}

void SpinArrows::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    const wxSize size = GetClientSize();
    const int half = size.y / 2;
    const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    const wxColour shadow = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
    const wxColour text = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT);
    const wxColour grey = wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT);

    const wxRect halves[2] = {wxRect(0, 0, size.x, half), wxRect(0, half, size.x, size.y - half)};
    for (int i = 0; i < 2; ++i) {
        const int direction = i == 0 ? 1 : -1;
        const bool held = pressed_ == direction && overHeld_;
        dc.SetPen(wxPen(shadow));
        dc.SetBrush(wxBrush(held ? shadow : face));
        dc.DrawRectangle(halves[i]);

        // A triangle pointing away from the middle; grey when disabled or
        // when the value sits at that end.
        const bool atEnd = direction > 0 ? value_ >= m_max : value_ <= m_min;
        const wxColour arrow = IsEnabled() && !atEnd ? text : grey;
        // Arrow width is at most 7, odd, and leaves two pixels each side: a 12-pixel-wide control
        // gets 7 wide by 4 high, an 8-pixel one gets 3 by 2.
        int width = std::min(7, size.x - 4);
        if (width % 2 == 0) --width;
        if (width < 1) continue;
        const int height = (width + 1) / 2;
        const int cx = halves[i].x + (halves[i].width - 1) / 2;
        const int top = halves[i].y + (halves[i].height - height) / 2;
        wxPoint tri[3];
        if (direction > 0) {
            tri[0] = wxPoint(cx, top);
            tri[1] = wxPoint(cx - width / 2, top + height - 1);
            tri[2] = wxPoint(cx + width / 2, top + height - 1);
        } else {
            tri[0] = wxPoint(cx, top + height - 1);
            tri[1] = wxPoint(cx - width / 2, top);
            tri[2] = wxPoint(cx + width / 2, top);
        }
        dc.SetPen(wxPen(arrow));
        dc.SetBrush(wxBrush(arrow));
        dc.DrawPolygon(3, tri);
    }
}

// Capturing the mouse makes the release arrive even off the control; one step is taken at once,
// and repeating starts after kFirstRepeatMs. Double clicks come here too so quick clicks each
// step.
void SpinArrows::OnLeftDown(wxMouseEvent& event) {
    const int half = HalfAt(event.GetPosition());
    if (half == 0 || !IsEnabled()) return;
    if (FindFocus() != this) SetFocus();
    pressed_ = half;
    overHeld_ = true;
    if (!HasCapture()) CaptureMouse();
    Step(half);
    repeat_.StartOnce(kFirstRepeatMs);
    Refresh(false);
}

void SpinArrows::OnLeftUp(wxMouseEvent&) {
    if (pressed_ != 0) StopRepeat();
}

// Dragging off the pressed half shows it raised and pauses stepping without ending the press.
void SpinArrows::OnMotion(wxMouseEvent& event) {
    if (pressed_ == 0) return;
    const bool over = HalfAt(event.GetPosition()) == pressed_;
    if (over != overHeld_) {
        overHeld_ = over;
        Refresh(false);
    }
}

void SpinArrows::OnWheel(wxMouseEvent& event) {
    // Horizontal or zero-rotation wheel events are passed on to other handlers.
    if (event.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL || event.GetWheelRotation() == 0) {
        event.Skip();
        return;
    }
    Step(event.GetWheelRotation() > 0 ? 1 : -1);
}

void SpinArrows::OnKeyDown(wxKeyEvent& event) {
    switch (event.GetKeyCode()) {
        case WXK_UP:
        case WXK_NUMPAD_UP:
            Step(1);
            break;
        case WXK_DOWN:
        case WXK_NUMPAD_DOWN:
            Step(-1);
            break;
        default:
            event.Skip();
    }
}

// Same reset as StopRepeat, without releasing a capture that is already gone.
void SpinArrows::OnCaptureLost(wxMouseCaptureLostEvent&) {
    repeat_.Stop();
    pressed_ = 0;
    overHeld_ = false;
    Refresh(false);
}

// The one-shot timer is armed again each tick; while the pointer is off the pressed half it keeps
// ticking without stepping.
void SpinArrows::OnRepeat(wxTimerEvent&) {
    if (pressed_ == 0) return;
    if (overHeld_) Step(pressed_);
    // Still held: keep repeating (the release stops the timer).
    if (pressed_ != 0) repeat_.StartOnce(kRepeatMs);
}

// ---------------------------------------------------------------------------
// wxSliderTextCtrl

wxBEGIN_EVENT_TABLE(wxSliderTextCtrl, wxTextCtrl)
    EVT_KILL_FOCUS(wxSliderTextCtrl::OnKillFocus)
wxEND_EVENT_TABLE()

bool ParseTypedInteger(const wxString& text, int* value) {
    // The whole text must be one base-10 integer: "12" and " -5" pass, while "", "12a" and "12 "
    // fail.
    const std::string utf8 = text.utf8_string();
    const char* begin = utf8.c_str();
    char* end = nullptr;
    const long long parsed = std::strtoll(begin, &end, 10);
    // strtoll takes leading white space, a sign and digits; a value beyond
    // its range comes back held at the range's end, which the clamp below
    // carries on to the int range.
    if (end == begin || *end != '\0') return false;
    *value = static_cast<int>(std::clamp<long long>(parsed, INT_MIN, INT_MAX));
    return true;
}

bool wxSliderTextCtrl::Create(wxWindow* parent, wxSpinButtonBase* spinButton, const wxPoint& pos,
                              const wxSize& size) {
    buddy = spinButton;
    return wxTextCtrl::Create(parent, wxID_ANY, wxEmptyString, pos, size, wxTE_RIGHT, wxDefaultValidator,
                              "text");
}

// Unreadable text counts as the minimum. With range 0 to 100, typing 150 rewrites the text to 100,
// sets the buddy and posts 100; an in-range value equal to the buddy's posts nothing. The id 0
// matches wxSpinText's table entry.
void wxSliderTextCtrl::Commit() {
    if (buddy == nullptr) return;
    int value = 0;
    if (!ParseTypedInteger(GetValue(), &value)) value = buddy->GetMin();
    const int low = buddy->GetMin();
    const int high = buddy->GetMax();
    if (value < low) {
        value = low;
        ChangeValue(NumberText(low));
        buddy->SetValue(low);
    } else if (value > high) {
        value = high;
        ChangeValue(NumberText(high));
        buddy->SetValue(high);
    } else {
        const int old = buddy->GetValue();
        buddy->SetValue(value);
        if (old == value) return;
    }
    PostToParent(this, wxEVT_SPINTEXT_UPDATED, 0, value);
}

void wxSliderTextCtrl::OnKillFocus(wxFocusEvent& event) {
    Commit();
    // Skipped so the default focus handling still runs.
    event.Skip();
}

// ---------------------------------------------------------------------------
// wxSpinText

wxBEGIN_EVENT_TABLE(wxSpinText, wxControl)
    EVT_SPIN(wxID_ANY, wxSpinText::OnSpin)
    EVT_SPINTEXT_UPDATED(0, wxSpinText::OnTextUpdated)
wxEND_EVENT_TABLE()

bool wxSpinText::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size) {
    // The text box is w-10 wide and the 12-pixel arrows sit at w-13, overlapping its last three
    // pixels.
    if (!wxControl::Create(parent, id, pos, size, wxBORDER_NONE, wxDefaultValidator, "control")) return false;
    const int w = size.x;
    const int h = size.y;
    spin_ = new SpinArrows();
    text_ = new wxSliderTextCtrl();
    text_->Create(this, spin_, wxPoint(0, 0), wxSize(w - 10, h));
    // Created after the text box, so it lies above the box's right edge.
    spin_->Create(this, wxID_ANY, wxPoint(w - 13, 0), wxSize(12, h));
    return true;
}

// Neither call posts a notification, so setting the value from code does not echo back to the
// parent.
void wxSpinText::SetValue(int value) {
    spin_->SetValue(value);
    text_->ChangeValue(NumberText(value));
}

void wxSpinText::SetFocus() { text_->SetFocus(); }

// An arrow step rewrites the text and is forwarded under this control's own id.
void wxSpinText::OnSpin(wxSpinEvent& event) {
    text_->ChangeValue(NumberText(event.GetPosition()));
    PostToParent(this, wxEVT_SPINTEXT_UPDATED, GetId(), event.GetPosition());
}

// The text box posts with id 0; re-posting under this control's id lets wxZELSlider match it
// against kNumberId.
void wxSpinText::OnTextUpdated(wxCommandEvent& event) {
    PostToParent(this, wxEVT_SPINTEXT_UPDATED, GetId(), event.GetInt());
}

// ---------------------------------------------------------------------------
// wxZELSlider

wxBEGIN_EVENT_TABLE(wxZELSlider, wxControl)
    EVT_COMMAND_SCROLL(wxZELSlider::kSliderId, wxZELSlider::OnSliderScroll)
    EVT_TIMER(0, wxZELSlider::OnTimer)
    EVT_SPINTEXT_UPDATED(wxZELSlider::kNumberId, wxZELSlider::OnNumberUpdated)
    EVT_SET_FOCUS(wxZELSlider::OnSetFocus)
wxEND_EVENT_TABLE()

bool wxZELSlider::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                         const wxSize& size) {
    // Caption takes the first 100 pixels, the number box the last 60, and the slider the space
    // between.
    if (!wxControl::Create(parent, id, pos, size, wxBORDER_NONE, wxDefaultValidator, "control")) return false;
    const wxSize client = GetClientSize();
    const int cw = client.x;
    const int ch = client.y;
    number_ = new wxSpinText();
    caption_ = new wxStaticText(this, kCaptionId, caption, wxPoint(0, 0), wxSize(100, ch));
    slider_ = new wxSlider(this, kSliderId, 0, 0, 100, wxPoint(100, 0), wxSize(cw - 160, ch), wxSL_HORIZONTAL,
                           wxDefaultValidator, "slider");
    number_->Create(this, kNumberId, wxPoint(cw - 60, 0), wxSize(60, ch));
    // Timer id 0 is the one the table routes to OnTimer.
    timer_.SetOwner(this, 0);
    return true;
}

void wxZELSlider::SetRange(int minVal, int maxVal) {
    slider_->SetRange(minVal, maxVal);
    number_->SetRange(minVal, maxVal);
}

void wxZELSlider::SetValue(int value) {
    slider_->SetValue(value);
    number_->SetValue(value);
}

// The number box follows at once, but each scroll restarts the timer, so the parent hears only
// after kSettleMs without movement.
void wxZELSlider::OnSliderScroll(wxScrollEvent&) {
    number_->SetValue(slider_->GetValue());
    if (timer_.IsRunning()) timer_.Stop();
    timer_.StartOnce(kSettleMs);
}

void wxZELSlider::OnTimer(wxTimerEvent&) { PostToParent(this, wxEVT_ZELSLIDER_CHANGED, GetId(), 0); }

// Typed or stepped numbers move the slider and notify the parent at once, with no settle delay.
void wxZELSlider::OnNumberUpdated(wxCommandEvent& event) {
    slider_->SetValue(event.GetInt());
    PostToParent(this, wxEVT_ZELSLIDER_CHANGED, GetId(), 0);
}

// Focus given to the whole control goes to the number's text box.
void wxZELSlider::OnSetFocus(wxFocusEvent&) { number_->SetFocus(); }

// ---------------------------------------------------------------------------
// wxColorButton

bool wxColorButton::Create(wxWindow* parent, const wxPoint& pos, const wxSize& size, const wxColour& colour) {
    // The swatch is four pixels smaller than the button each way, never under one pixel, at 24
    // bits per pixel.
    swatch_ = wxBitmap(std::max(1, size.x - 4), std::max(1, size.y - 4), 24);
    if (!wxBitmapButton::Create(parent, kId, swatch_, pos, size, wxBU_AUTODRAW, wxDefaultValidator, "button"))
        return false;
    SetColour(colour);
    return true;
}

// The bitmap is rebuilt at the button's current size; deselecting it from the memory DC before
// SetBitmapLabel finishes drawing into it.
void wxColorButton::SetColour(const wxColour& colour) {
    colour_ = colour;
    const wxSize size = GetSize();
    const int w = std::max(1, size.x - 4);
    const int h = std::max(1, size.y - 4);
    swatch_ = wxBitmap(w, h, 24);
    {
        wxMemoryDC dc(swatch_);
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(colour, wxBRUSHSTYLE_SOLID));
        dc.DrawRectangle(0, 0, w, h);
        dc.SetBrush(wxNullBrush);
        dc.SelectObject(wxNullBitmap);
    }
    SetBitmapLabel(swatch_);
    Refresh();
}

}  // namespace velmark
