// The number box, the slider row and the colour swatch driven with real
// toolkit events: focus changes, clicks and drags through the X server, key
// and scroll events. Every notification must arrive posted (after the
// handler that caused it has returned) at the owner.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/panel.h>
#include <wx/uiaction.h>

#include <chrono>
#include <memory>

#include "tests/gui/gui_support.h"
#include "ui/controls.h"
#include "ui/gtk_style.h"

namespace velmark {
namespace {

using Clock = std::chrono::steady_clock;

// A shown dialog with an owner panel that records what reaches it.
class ControlsTest : public ::testing::Test {
protected:
    // Builds the fixture's dialog: an owner panel filling the 460 x 120 client area, with the
    // number box, slider row, colour button and a plain button as its children at fixed places.
    // The ids 21, 22 and 23 are the ones the tests later expect to find on notifications. The
    // style is applied and the spy attached before the dialog is shown, so that events raised by
    // real mouse and key input can reach them.
    void SetUp() override {
        dialog_ = new wxDialog(nullptr, wxID_ANY, "controls");
        dialog_->SetClientSize(460, 120);
        owner_ = new wxPanel(dialog_, wxID_ANY, wxPoint(0, 0), wxSize(460, 120));
        spin_ = new wxSpinText();
        // Id 21 is the id every wxEVT_SPINTEXT_UPDATED notification from this box must carry.
        spin_->Create(owner_, 21, wxPoint(10, 10), wxSize(60, 20));
        slider_ = new wxZELSlider();
        // Id 22 is the id the slider row's wxEVT_ZELSLIDER_CHANGED notifications must carry.
        slider_->Create(owner_, 22, "Length", wxPoint(80, 10), wxSize(300, 20));
        colour_ = new wxColorButton();
        // No id is passed here; the colour test expects the button to take wxColorButton::kId on
        // its own.
        colour_->Create(owner_, wxPoint(390, 10), wxSize(40, 20), *wxRED);
        other_ = new wxButton(owner_, 23, "other", wxPoint(10, 60), wxSize(90, 20));
        ApplyCompactStyle(dialog_);
        spy_ = std::make_unique<test::NotificationSpy>(owner_);
        test::ShowAndSettle(dialog_);
    }
    // The spy is dropped while owner_ still exists. Destroy on a top-level wx window only
    // schedules its deletion, so the short pump gives the loop time to delete it before the next
    // test builds a new dialog.
    void TearDown() override {
        spy_.reset();
        dialog_->Destroy();
        test::Pump(20);
    }

    // Gives the text box the keyboard focus, then moves it away, as a user
    // leaving the box does.
    void TypeAndLeave(wxTextCtrl* text, const wxString& typed) {
        // The box must really hold the focus before it is taken away; otherwise it gets no
        // kill-focus event and nothing is committed.
        text->SetFocus();
        ASSERT_TRUE(test::PumpUntil([&] { return wxWindow::FindFocus() == text; }));
        // ChangeValue sets the text without sending wxEVT_TEXT, so the only thing that can commit
        // the text is the focus leaving the box.
        text->ChangeValue(typed);
        // Moving the focus to other_ sends the box the kill-focus event that commits what was
        // typed.
        other_->SetFocus();
        ASSERT_TRUE(test::PumpUntil([&] { return wxWindow::FindFocus() == other_; }));
        // This pump lets the posted notification arrive before the caller checks the spy.
        test::Pump(20);
    }

    // The screen point at the centre of the upper (+1) or lower (-1) half of
    // a spin button.
    static wxPoint HalfCentre(SpinArrows* arrows, int half) {
        // The upper half's centre is a quarter of the height down and the lower half's is three
        // quarters down. For a rect at y 10 with height 20, that gives y 15 (half +1) or y 25
        // (half -1).
        const wxRect r = arrows->GetScreenRect();
        return wxPoint(r.x + r.width / 2, half > 0 ? r.y + r.height / 4 : r.y + r.height * 3 / 4);
    }

    // The dialog owns every window here: destroying it in TearDown deletes the panel and all the
    // controls.
    wxDialog* dialog_ = nullptr;
    wxPanel* owner_ = nullptr;
    wxSpinText* spin_ = nullptr;
    wxZELSlider* slider_ = nullptr;
    wxColorButton* colour_ = nullptr;
    wxButton* other_ = nullptr;
    std::unique_ptr<test::NotificationSpy> spy_;
};

// One typed-text case: a label for failure messages, the range and the value set before typing,
// the text typed, the value and text expected afterwards, and whether exactly one notification
// must arrive.
struct TypedCase {
    const char* what;
    int min, max, old;
    const char* typed;
    int wantValue;
    const char* wantText;
    bool posted;
};

TEST_F(ControlsTest, TypedTextIsCommittedWhenTheBoxLosesTheFocus) {
    // Values outside the range are clamped and the text is rewritten to the clamped value (150 in
    // 0..100 gives 100 and "100"). A leading sign or space is accepted and the text is kept as
    // typed. Text that is not a whole number gives the minimum and also keeps its text. Case by
    // case, only an unchanged in-range value and non-number text at the minimum already post
    // nothing.
    const TypedCase cases[] = {
        {"a new value in range", 0, 100, 10, "42", 42, "42", true},
        {"leading white space and a sign", -50, 50, 10, " -7", -7, " -7", true},
        {"the value already set", 0, 100, 42, "42", 42, "42", false},
        {"above the range", 0, 100, 10, "150", 100, "100", true},
        {"above the range at the maximum already", 0, 100, 100, "150", 100, "100", true},
        {"below the range", -20, 20, 0, "-21", -20, "-20", true},
        {"beyond every integer", 0, 100, 5, "99999999999999999999", 100, "100", true},
        {"not a number", 5, 100, 50, "abc", 5, "abc", true},
        {"not a number at the minimum already", 5, 100, 5, "abc", 5, "abc", false},
        {"white space after the digits", 0, 100, 50, "42 ", 0, "42 ", true},
        {"empty", 0, 100, 50, "", 0, "", true},
    };
    // Every case reuses the same box, so the range and old value are set again each time, and the
    // spy is cleared after them.
    for (const TypedCase& c : cases) {
        spin_->SetRange(c.min, c.max);
        spin_->SetValue(c.old);
        spy_->Clear();
        TypeAndLeave(spin_->Text(), c.typed);
        EXPECT_EQ(spin_->GetValue(), c.wantValue) << c.what;
        EXPECT_EQ(spin_->Text()->GetValue(), c.wantText) << c.what;
        if (c.posted) {
            ASSERT_EQ(spy_->notes().size(), 1u) << c.what;
            EXPECT_EQ(spy_->notes()[0].type, wxEVT_SPINTEXT_UPDATED) << c.what;
            // The notification carries the id of the number box, not the id of its inner text
            // control.
            EXPECT_EQ(spy_->notes()[0].id, 21) << c.what << ": the number box's own id";
            EXPECT_EQ(spy_->notes()[0].value, c.wantValue) << c.what;
        } else {
            EXPECT_TRUE(spy_->notes().empty()) << c.what;
        }
    }
}

TEST_F(ControlsTest, NotificationsArePostedNotProcessedOnTheSpot) {
    spin_->SetRange(0, 100);
    spin_->SetValue(1);
    // Anything still pending from SetUp or SetValue is drained first, so it cannot be counted as
    // this test's notification.
    test::Pump(20);
    spy_->Clear();
    spin_->Text()->ChangeValue("77");
    // The kill-focus event is processed directly, so the test can look at the spy the moment the
    // handler returns, before the event loop has run again.
    wxFocusEvent leave(wxEVT_KILL_FOCUS, spin_->Text()->GetId());
    leave.SetEventObject(spin_->Text());
    spin_->Text()->GetEventHandler()->ProcessEvent(leave);
    // The value is already 77 but the spy is still empty, so the notification was queued rather
    // than sent from inside the handler.
    EXPECT_TRUE(spy_->notes().empty()) << "nothing arrives while the handler runs";
    EXPECT_EQ(spin_->GetValue(), 77);
    test::Pump(20);
    ASSERT_EQ(spy_->notes().size(), 1u);
    EXPECT_EQ(spy_->notes()[0].value, 77);

    spy_->Clear();
    // A value set from code updates the text to "30" but posts nothing.
    spin_->SetValue(30);
    test::Pump(20);
    EXPECT_TRUE(spy_->notes().empty()) << "setting a value from the program posts nothing";
    EXPECT_EQ(spin_->Text()->GetValue(), "30");
}

TEST_F(ControlsTest, SpinArrowsStepAtOnceWithinTheRange) {
    spin_->SetRange(0, 10);
    // With 9 in 0..10, one step up reaches the maximum.
    spin_->SetValue(9);
    spy_->Clear();
    wxUIActionSimulator sim;
    // The click goes through the X server, so the arrows' real mouse handlers run.
    sim.MouseMove(HalfCentre(spin_->Spin(), 1));
    sim.MouseClick();
    ASSERT_TRUE(test::PumpUntil([&] { return !spy_->notes().empty(); }));
    EXPECT_EQ(spin_->GetValue(), 10);
    EXPECT_EQ(spin_->Text()->GetValue(), "10");
    ASSERT_EQ(spy_->notes().size(), 1u);
    EXPECT_EQ(spy_->notes()[0].id, 21);
    EXPECT_EQ(spy_->notes()[0].value, 10);

    // At the maximum a click on the upper half changes nothing.
    spy_->Clear();
    // The pointer is still over the upper half, so this click tries to step past the maximum. The
    // 100 ms pump gives time for any notification to show up.
    sim.MouseClick();
    test::Pump(100);
    EXPECT_EQ(spin_->GetValue(), 10);
    EXPECT_TRUE(spy_->notes().empty());

    // A click on the lower half steps 10 back down to 9.
    sim.MouseMove(HalfCentre(spin_->Spin(), -1));
    sim.MouseClick();
    ASSERT_TRUE(test::PumpUntil([&] { return !spy_->notes().empty(); }));
    EXPECT_EQ(spin_->GetValue(), 9);
    EXPECT_EQ(spy_->notes().back().value, 9);
    test::Pump(50);
    // Once the button is released, PressedHalf reads 0.
    EXPECT_EQ(spin_->Spin()->PressedHalf(), 0) << "released";
}

TEST_F(ControlsTest, HoldingAnArrowRepeatsUntilReleased) {
    spin_->SetRange(0, 1000);
    spin_->SetValue(0);
    spy_->Clear();
    wxUIActionSimulator sim;
    sim.MouseMove(HalfCentre(spin_->Spin(), 1));
    sim.MouseDown();
    // The button is held through the first repeat delay plus eight repeat periods. Only 3 steps
    // are required, to allow for timer slack.
    test::Pump(SpinArrows::kFirstRepeatMs + 8 * SpinArrows::kRepeatMs);
    sim.MouseUp();
    test::Pump(50);
    const int reached = spin_->GetValue();
    EXPECT_GE(reached, 3) << "the first step and then repeats";
    // The extra 300 ms would show a repeat timer that kept running after the release.
    test::Pump(300);
    EXPECT_EQ(spin_->GetValue(), reached) << "no repeat after the release";
    // Counting up from 0 by 1, the value equals the number of steps, so it also gives the number
    // of notifications expected.
    EXPECT_EQ(spy_->notes().size(), static_cast<size_t>(reached)) << "one notification per step";
}

TEST_F(ControlsTest, ArrowKeysAndWheelStepTheFocusedArrows) {
    // With the range -3..3 and the value 2, the steps go 2 to 3, stay at 3, then 3 to 2, then 2 to
    // 1. The held step posts nothing, which leaves three notifications.
    spin_->SetRange(-3, 3);
    spin_->SetValue(2);
    spy_->Clear();
    SpinArrows* arrows = spin_->Spin();
    test::SendKey(wxEVT_KEY_DOWN, arrows, WXK_UP);
    // The value changes at once, while the notifications are only checked after the pump.
    EXPECT_EQ(spin_->GetValue(), 3);
    test::SendKey(wxEVT_KEY_DOWN, arrows, WXK_UP);
    EXPECT_EQ(spin_->GetValue(), 3) << "held at the maximum";
    test::SendKey(wxEVT_KEY_DOWN, arrows, WXK_DOWN);
    wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
    wheel.SetEventObject(arrows);
    // A rotation of minus one wheel delta is one notch down, one step.
    wheel.m_wheelRotation = -120;
    wheel.m_wheelDelta = 120;
    arrows->GetEventHandler()->ProcessEvent(wheel);
    EXPECT_EQ(spin_->GetValue(), 1);
    test::Pump(20);
    ASSERT_EQ(spy_->notes().size(), 3u);
    EXPECT_EQ(spy_->notes()[0].value, 3);
    EXPECT_EQ(spy_->notes()[1].value, 2);
    EXPECT_EQ(spy_->notes()[2].value, 1);
    EXPECT_EQ(spin_->Text()->GetValue(), "1");
}

TEST_F(ControlsTest, AVetoedStepChangesNothing) {
    spin_->SetRange(0, 10);
    spin_->SetValue(5);
    // The veto applies to up steps only. Step returns false when the value did not change, and the
    // down step still goes through.
    spin_->Spin()->Bind(wxEVT_SPIN_UP, [](wxSpinEvent& e) { e.Veto(); });
    spy_->Clear();
    EXPECT_FALSE(spin_->Spin()->Step(1));
    EXPECT_TRUE(spin_->Spin()->Step(-1));
    test::Pump(20);
    EXPECT_EQ(spin_->GetValue(), 4);
    ASSERT_EQ(spy_->notes().size(), 1u);
    EXPECT_EQ(spy_->notes()[0].value, 4);
}

TEST_F(ControlsTest, SliderDragNotifiesOnce500msAfterItStops) {
    Clock::time_point lastScroll{};
    int scrolls = 0;
    // Records each thumb-track event and when the last one came. Skip lets the slider's own
    // handling of the event run as well.
    slider_->Slider()->Bind(wxEVT_SCROLL_THUMBTRACK, [&](wxScrollEvent& e) {
        lastScroll = Clock::now();
        ++scrolls;
        e.Skip();
    });
    Clock::time_point noted{};
    // Records when the notification reached the owner. Skip lets it go on to the spy.
    owner_->Bind(wxEVT_ZELSLIDER_CHANGED, [&](wxCommandEvent& e) {
        noted = Clock::now();
        e.Skip();
    });
    slider_->SetValue(0);
    spy_->Clear();

    wxUIActionSimulator sim;
    const wxRect track = slider_->Slider()->GetScreenRect();
    const int y = track.y + track.height / 2;
    // The drag starts 8 px inside the track at half its height and moves 10 px at a time, with 30
    // ms pauses, checking after each move that no notification has come yet.
    sim.MouseMove(wxPoint(track.x + 8, y));
    sim.MouseDown();
    for (int step = 1; step <= 10; ++step) {
        sim.MouseMove(wxPoint(track.x + 8 + step * 10, y));
        test::Pump(30);
        EXPECT_TRUE(spy_->notes().empty()) << "no notification while the slider moves";
    }
    sim.MouseUp();
    ASSERT_GT(scrolls, 1) << "the drag moved the slider";
    EXPECT_GT(slider_->GetValue(), 0);
    // The number box shows the slider's value as soon as the drag ends, without waiting for the
    // settle delay.
    EXPECT_EQ(slider_->Number()->GetValue(), slider_->GetValue()) << "the number box follows at once";

    // The wait is allowed 3000 ms, well beyond the settle delay.
    ASSERT_TRUE(test::PumpUntil([&] { return !spy_->notes().empty(); }, 3000));
    // The notification may come no sooner than kSettleMs after the last thumb-track event.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(noted - lastScroll).count(),
              wxZELSlider::kSettleMs);
    // Waiting a further settle period plus 200 ms would catch a second notification.
    test::Pump(wxZELSlider::kSettleMs + 200);
    ASSERT_EQ(spy_->notes().size(), 1u) << "exactly one notification";
    EXPECT_EQ(spy_->notes()[0].type, wxEVT_ZELSLIDER_CHANGED);
    EXPECT_EQ(spy_->notes()[0].id, 22);
    EXPECT_FALSE(slider_->SettleTimer().IsRunning());
}

TEST_F(ControlsTest, SliderNumberBoxNotifiesAtOnce) {
    // The default range is 0..100 with a page of 10, which is a tenth of the range.
    EXPECT_EQ(slider_->Slider()->GetMin(), 0);
    EXPECT_EQ(slider_->Slider()->GetMax(), 100);
    EXPECT_EQ(slider_->Slider()->GetPageSize(), 10) << "a tenth of the range";
    EXPECT_EQ(slider_->Slider()->GetName(), "slider");
    EXPECT_EQ(slider_->Number()->GetMax(), 100);
    slider_->SetRange(0, 200);
    EXPECT_EQ(slider_->Number()->GetMax(), 200) << "the range reaches the number box too";
    slider_->SetValue(10);
    spy_->Clear();
    // Typed text in the row's number box reaches the owner as one wxEVT_ZELSLIDER_CHANGED
    // notification at once, without starting the settle timer.
    TypeAndLeave(slider_->Number()->Text(), "150");
    EXPECT_EQ(slider_->GetValue(), 150);
    ASSERT_EQ(spy_->notes().size(), 1u) << "the slider's notification only, the number box's stays inside";
    EXPECT_EQ(spy_->notes()[0].type, wxEVT_ZELSLIDER_CHANGED);
    EXPECT_EQ(spy_->notes()[0].id, 22);
    EXPECT_FALSE(slider_->SettleTimer().IsRunning());

    spy_->Clear();
    // A step on the number box's arrows moves the row from 150 to 151 and gives one notification.
    slider_->Number()->Spin()->Step(1);
    test::Pump(20);
    EXPECT_EQ(slider_->GetValue(), 151);
    EXPECT_EQ(spy_->notes().size(), 1u);
}

TEST_F(ControlsTest, SliderRowPassesTheFocusToItsNumberBox) {
    other_->SetFocus();
    ASSERT_TRUE(test::PumpUntil([&] { return wxWindow::FindFocus() == other_; }));
    // A set-focus event sent to the row itself must end with the number box's text holding the
    // focus.
    wxFocusEvent focus(wxEVT_SET_FOCUS, slider_->GetId());
    focus.SetEventObject(slider_);
    slider_->GetEventHandler()->ProcessEvent(focus);
    EXPECT_TRUE(test::PumpUntil([&] { return wxWindow::FindFocus() == slider_->Number()->Text(); }));
}

TEST_F(ControlsTest, ColourButtonShowsASwatchFourPixelsSmaller) {
    // A 40 x 20 button must carry a 36 x 16 swatch, 2 px inside each edge. The four corners and
    // the middle pixel (18, 8) must all be the colour.
    EXPECT_EQ(colour_->GetId(), wxColorButton::kId);
    EXPECT_EQ(colour_->GetName(), "button");
    const auto expectSwatch = [&](const wxColour& want) {
        const wxBitmap& swatch = colour_->Swatch();
        ASSERT_EQ(swatch.GetSize(), wxSize(36, 16));
        const wxImage image = swatch.ConvertToImage();
        for (const wxPoint p : {wxPoint(0, 0), wxPoint(35, 0), wxPoint(0, 15), wxPoint(35, 15), wxPoint(18, 8)}) {
            EXPECT_EQ(wxColour(image.GetRed(p.x, p.y), image.GetGreen(p.x, p.y), image.GetBlue(p.x, p.y)), want)
                << "at " << p.x << "," << p.y;
        }
        // The swatch is also what the button shows as its label bitmap.
        EXPECT_EQ(colour_->GetBitmapLabel().GetSize(), wxSize(36, 16));
    };
    expectSwatch(*wxRED);
    // Setting a new colour must repaint the swatch in it.
    colour_->SetColour(wxColour(10, 200, 30));
    expectSwatch(wxColour(10, 200, 30));

    // A click reaches the owner as the button's own event.
    int clicks = 0;
    // Adding a bool counts only the clicks that carry the colour button's id.
    owner_->Bind(wxEVT_BUTTON, [&](wxCommandEvent& e) { clicks += e.GetId() == wxColorButton::kId; });
    wxUIActionSimulator sim;
    const wxRect r = colour_->GetScreenRect();
    // The click lands on the button's centre through the X server.
    sim.MouseMove(wxPoint(r.x + r.width / 2, r.y + r.height / 2));
    sim.MouseClick();
    EXPECT_TRUE(test::PumpUntil([&] { return clicks == 1; }));
}

}  // namespace
}  // namespace velmark

int main(int argc, char** argv) { return velmark::test::RunGuiTests(argc, argv); }
