// The number entry and colour swatch controls of every dialog:
//   wxSliderTextCtrl  a right-aligned text box that commits a typed integer
//                     to its spin button when it loses the focus;
//   wxSpinText        a number box: a wxSliderTextCtrl and a vertical spin
//                     button that holds the value and the range;
//   wxZELSlider       a row of caption, slider and wxSpinText kept in step;
//   wxColorButton     a bitmap button whose face is a swatch of a colour.
// Every change notification is posted to the parent (delivered by the event
// loop after the current handler returns), never processed on the spot.
#pragma once

#include <wx/bmpbuttn.h>
#include <wx/control.h>
#include <wx/event.h>
#include <wx/slider.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

namespace velmark {

// A committed value change of a number box. The id is 0 when a
// wxSliderTextCtrl posts it to its wxSpinText, and the wxSpinText's own id
// when the wxSpinText posts it on; GetInt() is the new value.
wxDECLARE_EVENT(wxEVT_SPINTEXT_UPDATED, wxCommandEvent);
// A changed wxZELSlider; the id is the slider's, GetInt() is 0.
wxDECLARE_EVENT(wxEVT_ZELSLIDER_CHANGED, wxCommandEvent);

#define EVT_SPINTEXT_UPDATED(id, fn) wx__DECLARE_EVT1(::velmark::wxEVT_SPINTEXT_UPDATED, id, wxCommandEventHandler(fn))
#define EVT_ZELSLIDER_CHANGED(id, fn) wx__DECLARE_EVT1(::velmark::wxEVT_ZELSLIDER_CHANGED, id, wxCommandEventHandler(fn))

// A vertical spin button drawn by the module itself, so that it works at any
// size (GTK's own spin button needs far more room than the 12 x 20 pixels
// our number boxes give it). The upper half steps up, the lower half down;
// holding the button repeats the step (first after 400 ms, then every 50
// ms, while the pointer stays on that half); the Up and Down keys and the
// mouse wheel step too. The value stays within the range and a step at an
// end changes nothing. Each change sends wxEVT_SPIN_UP or wxEVT_SPIN_DOWN
// (which a handler may veto) and then a thumb-track event (wxEVT_SPIN) with
// the new position, as the toolkit's spin button does. SetValue and SetRange
// send nothing.
class SpinArrows final : public wxSpinButtonBase {
public:
    SpinArrows() = default;
    SpinArrows(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size);
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size);
    ~SpinArrows() override;

    int GetValue() const override { return value_; }
    // Clamped into the range.
    void SetValue(int value) override;
    // Swaps reversed ends; the value is clamped into the new range.
    void SetRange(int minVal, int maxVal) override;

    // One step as a click on a half does (+1 up, -1 down). True when the
    // value changed.
    bool Step(int direction);

    // Which half is held down: +1 the upper, -1 the lower, 0 none.
    int PressedHalf() const { return pressed_; }

    // A click gives it the focus (for the arrow keys); Tab passes it by, from
    // one number box's text to the next.
    bool AcceptsFocusFromKeyboard() const override { return false; }

    // Delays of the repeat while a half is held.
    static constexpr int kFirstRepeatMs = 400;
    static constexpr int kRepeatMs = 50;

protected:
    wxSize DoGetBestSize() const override;

private:
    int HalfAt(const wxPoint& point) const;
    void StopRepeat();
    void OnPaint(wxPaintEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnWheel(wxMouseEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void OnRepeat(wxTimerEvent& event);

    int value_ = 0;
    int pressed_ = 0;    // half held down
    bool overHeld_ = false;  // the pointer is on the held half
    wxTimer repeat_;

    wxDECLARE_EVENT_TABLE();
};

// A right-aligned text box that follows a spin button (its `buddy`). When it
// loses the focus, the typed text is committed: a number is clamped into the
// buddy's range and set on the buddy; text that is not a number counts as
// the buddy's minimum. A change (or a clamped value) posts
// wxEVT_SPINTEXT_UPDATED with id 0 and the value to the parent.
class wxSliderTextCtrl final : public wxTextCtrl {
public:
    wxSliderTextCtrl() = default;
    // Creates the text box with an automatic id, empty text, name "text".
    bool Create(wxWindow* parent, wxSpinButtonBase* buddy, const wxPoint& pos, const wxSize& size);

    wxSpinButtonBase* buddy = nullptr;  // not owned

    // The commit that losing the focus performs.
    void Commit();

private:
    void OnKillFocus(wxFocusEvent& event);
    wxDECLARE_EVENT_TABLE();
};

// Parses a typed number: optional leading white space, an optional sign and
// base-10 digits, nothing after them. Values beyond the int range are held
// at its ends. False for anything else (the text is then not a number).
bool ParseTypedInteger(const wxString& text, int* value);

// A number box: a wxSliderTextCtrl and a spin button. The spin button holds
// the value and the range (0..100 at the start). Each committed change,
// typed or stepped, is posted to the parent as wxEVT_SPINTEXT_UPDATED with
// this control's id and the new value.
class wxSpinText final : public wxControl {
public:
    wxSpinText() = default;
    // Size w x h: the text box at (0, 0), (w - 10) x h; the spin button at
    // (w - 13, 0), 12 x h, over the text box's right 3 pixels.
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size);

    // Sets the spin button and the text ("%d"); posts nothing.
    void SetValue(int value);
    int GetValue() const { return spin_->GetValue(); }
    int GetMin() const { return spin_->GetMin(); }
    int GetMax() const { return spin_->GetMax(); }
    void SetRange(int minVal, int maxVal) { spin_->SetRange(minVal, maxVal); }

    SpinArrows* Spin() const { return spin_; }
    wxSliderTextCtrl* Text() const { return text_; }

    // Focus goes to the text box.
    void SetFocus() override;

private:
    void OnSpin(wxSpinEvent& event);
    void OnTextUpdated(wxCommandEvent& event);

    SpinArrows* spin_ = nullptr;
    wxSliderTextCtrl* text_ = nullptr;

    wxDECLARE_EVENT_TABLE();
};

// A labelled row: caption (id 6000), slider (id 6001) and number box (id
// 6003), kept in step. Typed and stepped values notify the parent at once;
// slider movements notify once the slider has been still for 500 ms.
class wxZELSlider final : public wxControl {
public:
    static constexpr int kCaptionId = 6000;
    static constexpr int kSliderId = 6001;
    static constexpr int kNumberId = 6003;
    static constexpr int kSettleMs = 500;

    wxZELSlider() = default;
    // Client size cw x ch: caption at (0, 0), 100 x ch; slider at (100, 0),
    // (cw - 160) x ch, range 0..100; number box at (cw - 60, 0), 60 x ch.
    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                const wxSize& size);

    // Applies the range to the slider and the number box.
    void SetRange(int minVal, int maxVal);
    void SetPageSize(int pageSize) { slider_->SetPageSize(pageSize); }
    // Sets the slider and the number box; posts nothing.
    void SetValue(int value);
    // The slider's value.
    int GetValue() const { return slider_->GetValue(); }

    wxStaticText* Caption() const { return caption_; }
    wxSlider* Slider() const { return slider_; }
    wxSpinText* Number() const { return number_; }
    const wxTimer& SettleTimer() const { return timer_; }

private:
    void OnSliderScroll(wxScrollEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnNumberUpdated(wxCommandEvent& event);
    void OnSetFocus(wxFocusEvent& event);

    wxSpinText* number_ = nullptr;
    wxStaticText* caption_ = nullptr;
    wxSlider* slider_ = nullptr;
    wxTimer timer_;

    wxDECLARE_EVENT_TABLE();
};

// A bitmap button (id 5) whose face is a solid swatch of a colour, 4 pixels
// smaller than the button each way. Clicks reach the owner as the button's
// own click event.
class wxColorButton final : public wxBitmapButton {
public:
    static constexpr int kId = 5;

    wxColorButton() = default;
    bool Create(wxWindow* parent, const wxPoint& pos, const wxSize& size, const wxColour& colour);

    // Repaints the swatch in `colour` at (width - 4) x (height - 4).
    void SetColour(const wxColour& colour);
    const wxColour& GetColour() const { return colour_; }
    const wxBitmap& Swatch() const { return swatch_; }

private:
    wxBitmap swatch_;
    wxColour colour_;
};

}  // namespace velmark
