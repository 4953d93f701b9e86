// The filter's dialog at work over the recording host: every setting shown
// and written back, the delays of the sliders, the number boxes, the
// wavering labels, the fixation angle, zoom, the three lists with
// "<Latest>" and "<Create>" (the name dialog and both editors), "Show all
// layers", the colour, Ctrl+click, Draw and Cancel (also Esc and the close
// box) with a render running, and the placement of every control at two
// sizes, in English and Japanese, with screenshots. Clicks and keys go
// through the X server where a user would use them; modal runs end through
// timers, and the name dialog is answered by the toolkit's test hook.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/textdlg.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/translate.h"
#include "engine/param_table.h"
#include "host/image_exchange.h"
#include "hostprog/hostkit/test_host.h"
#include "store/data_store.h"
#include "store/dialog_geometry.h"
#include "tests/gui/gui_support.h"
#include "tests/gui/modal_hook.h"
#include "tests/support/test_support.h"
#include "ui/entry_lists.h"
#include "ui/layout_dlg.h"
#include "ui/main_dlg.h"
#include "ui/shape_dlg.h"


namespace velmark {
namespace {

namespace fs = std::filesystem;
using hostkit::HostImage;
using hostkit::HostOffers;
using hostkit::RunOptions;
using hostkit::TestHost;
using test::Placement;
using test::Pump;
using test::PumpUntil;

// Given to the recording host as its module entry; it only writes 0 through `result`.
void NoModule(int16_t, void*, intptr_t*, int16_t* result) { *result = 0; }

// An opaque RGB page with soft gradients.
HostImage Page(int32_t w, int32_t h) {
    // Filled as 3-plane RGB, red rising with x and green falling with y: on a 320 x 240 page, x =
    // 319 gives 180 + 319 * 70 / 320 = 249 and y = 239 gives 230 - 239 * 60 / 240 = 171. std::max
    // keeps a zero size from dividing by zero.
    HostImage image;
    image.width = w;
    image.height = h;
    image.imageMode = plugInModeRGBColor;
    image.colourPlanes = 3;
    image.Allocate(255);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = image.Pixel(x, y);
            p[0] = static_cast<uint8_t>(180 + x * 70 / std::max(w, 1));
            p[1] = static_cast<uint8_t>(230 - y * 60 / std::max(h, 1));
            p[2] = 240;
        }
    return image;
}

// Clicks a shown window's centre (or `at` inside it) through the X server.
void RealClick(wxWindow* window, wxPoint at = wxPoint(-1, -1)) {
    // Goes through the X server, so the click lands on whatever is on screen at that point; the
    // window must be shown and uncovered.
    wxUIActionSimulator sim;
    const wxRect r = window->GetScreenRect();
    // With the default `at` of (-1, -1) the pointer goes to the window's centre; otherwise `at` is
    // an offset from its top-left corner on screen.
    sim.MouseMove(at.x < 0 ? wxPoint(r.x + r.width / 2, r.y + r.height / 2) : r.GetPosition() + at);
    sim.MouseClick();
}

// Processes a button's click event as the toolkit sends it.
void Press(wxWindow* button) {
    // Runs the button's handlers at once and returns after them, with no X round trip, so the
    // pointer's place does not matter.
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
}

// Selects item `n` of a choice as a user's pick does: the selection, then
// the toolkit's choice event.
void Choose(wxChoice* list, int n) {
    // SetSelection sends no event, so the choice event is built with the item's index and text and
    // processed by hand.
    list->SetSelection(n);
    wxCommandEvent event(wxEVT_CHOICE, list->GetId());
    event.SetInt(n);
    event.SetString(list->GetString(n));
    event.SetEventObject(list);
    list->GetEventHandler()->ProcessEvent(event);
}

// Chooses the item with this text.
void ChooseText(wxChoice* list, const wxString& text) {
    const int n = list->FindString(text, true);
    // A failed ASSERT returns only from this helper; the calling test goes on unless it checks for
    // fatal failures itself.
    ASSERT_NE(n, wxNOT_FOUND) << text.utf8_string();
    Choose(list, n);
}

std::vector<std::string> Items(const wxChoice* list) {
    std::vector<std::string> items;
    // Item texts in list order, as UTF-8 for comparison with std::string.
    for (unsigned i = 0; i < list->GetCount(); ++i) items.push_back(list->GetString(i).utf8_string());
    return items;
}

// Answers the name dialog with a name, or cancels it.
class ExpectName : public wxExpectModalBase<wxTextEntryDialog> {
public:
    // `offered` is the text the dialog must hold when it opens; it stays empty unless a chosen
    // preset's name is offered.
    ExpectName(const wxString& name, int id, const wxString& offered = wxString())
        : name_(name), id_(id), offered_(offered) {}

protected:
    // Called by the toolkit's modal test hook in place of running the dialog: it checks the
    // translated title and the offered text, puts `name` in, and returns `id` as the dialog's
    // result, so wxID_CANCEL answers as a cancelled dialog would.
    int OnInvoked(wxTextEntryDialog* dlg) const override {
        EXPECT_EQ(dlg->GetTitle().utf8_string(), Translate("Registration of data"));
        EXPECT_EQ(dlg->GetValue(), offered_) << "the name offered";
        dlg->SetValue(name_);
        return id_;
    }

private:
    wxString name_;
    int id_;
    wxString offered_;
};

class MainDialog : public ::testing::Test {
protected:
    // The configuration home points into the module folder, so anything written there, such as the
    // dialog's stored geometry, stays inside it; 4321 is also the seed ExpectWholeSlowScene
    // renders with, and its byte comparison needs the dialog's renders to use the same one.
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", (fs::path(module_.path()) / "config").c_str(), 1);
        ::setenv("VELMARK_SEED", "4321", 1);
    }
    void TearDown() override {
        // The dialog goes before the host run ends; tests that already ended the host skip End.
        Close();
        if (host_.Active()) host_.End(false);
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("VELMARK_SEED");
    }

    // The dialog over a page served by the recording host, shown, with its
    // first render done.
    void Open(int32_t w = 320, int32_t h = 240, bool documentInfo = true) {
        // image_ is a member so the page outlives the host run that serves it.
        image_ = Page(w, h);
        // Whether the host offers document information; without it "Show all layers" stays
        // disabled.
        host_.offers.documentInfo = documentInfo;
        RunOptions options;
        // The host's foreground colour, which the colour button starts with.
        options.foreColor[0] = 200;
        options.foreColor[1] = 20;
        options.foreColor[2] = 30;
        // Begin reports an error as text; an empty string means the run started.
        ASSERT_EQ(host_.Begin(image_, options), "");
        ASSERT_EQ(PrepareHostImage(host_.record(), renderer_), noErr);
        dlg_ = new ZELMainDlg(renderer_, host_.record());
        test::ShowAndSettle(dlg_);
        // Showing the dialog starts a render; it must end before the test counts renders or
        // changes settings.
        ASSERT_TRUE(WaitForRender());
    }
    void Close() {
        // Returns at once after the first call, since the pointer is cleared.
        if (dlg_ == nullptr) return;
        // Destroy on a top-level window defers the deletion to idle time, which the pump lets
        // happen.
        dlg_->Destroy();
        dlg_ = nullptr;
        Pump(20);
    }

    // Waits until the render last started has ended and its events are in.
    bool WaitForRender() {
        // Polls until the dialog has no render thread or it has stopped, with a limit of 30000; a
        // thread still running then makes it return false.
        const bool ended = PumpUntil(
            [&] {
                wxThreadEx* t = dlg_->RenderThread();
                return t == nullptr || !t->Running();
            },
            30000);
        // Events the thread posted as it finished are handled before the caller checks the
        // results.
        Pump(30);
        return ended;
    }
    // The serial of the render last started (0: none).
    uint32_t Renders() const { return dlg_->RenderThread() != nullptr ? dlg_->RenderThread()->Serial() : 0; }
    EffectParams& Params() { return renderer_.params; }
    std::string Entry(const char* kind, const std::string& name) const {
        // Builds `name` + ".zel" + kind; ("layout", "latest") gives latest.zellayout inside the
        // module folder.
        const std::string ext = std::string(".zel") + (std::strcmp(kind, "preset") == 0 ? "preset" : kind);
        return module_.Entry(kind, name + ext);
    }

    // Runs the dialog modally; `during` runs from the modal loop once the
    // first render has ended. Returns the modal result.
    int RunModal(const std::function<void()>& during) {
        // The lambda runs from inside ShowModal's loop; capturing by reference holds because
        // RunModal blocks until that loop ends. `during` must end the modal run itself, by Draw,
        // Cancel, Esc or closing, or ShowModal does not return.
        test::RunSoon([&] {
            WaitForRender();
            during();
        });
        const int result = dlg_->ShowModal();
        Pump(20);
        return result;
    }

    // module_ is declared first, so it is built before and destroyed after the other members; dlg_
    // is deleted in TearDown while renderer_ and host_, which the dialog works on, still exist.
    test::ScopedModuleFolder module_;
    test::MessageRecorder messages_;
    TestHost host_{&NoModule};
    HostImage image_;
    EffectRenderer renderer_;
    ZELMainDlg* dlg_ = nullptr;
};

// ---- parameters and controls ------------------------------------------------------

// A value for every setting that is not its default.
int32_t OtherValue(const ParamSpec& spec) {
    // Flags flip, angles take 45, and any other kind takes the point halfway from its default to
    // its maximum, rounded up, or its minimum when the default already is the maximum; a default
    // of 0 and a maximum of 4 give (0 + 4 + 1) / 2 = 2.
    switch (spec.kind) {
        case ParamKind::kFlag: return spec.defaultValue == 0 ? 1 : 0;
        case ParamKind::kAngle: return 45;
        default:
            return spec.defaultValue == spec.maximum ? spec.minimum : (spec.defaultValue + spec.maximum + 1) / 2;
    }
}

TEST_F(MainDialog, ShowsEverySettingAndWritesItBack) {
    Open();
    // Every table entry is set through its setter, then the dialog shows the values.
    for (const ParamSpec& spec : EffectParamTable()) spec.set(Params(), OtherValue(spec));
    dlg_->TransferParamsToControls();

    EXPECT_TRUE(dlg_->antialias->GetValue());
    EXPECT_TRUE(dlg_->createFromMask->GetValue());
    EXPECT_TRUE(dlg_->fixation->GetValue());
    EXPECT_EQ(dlg_->fixationAngle->GetValue(), 45);
    EXPECT_EQ(dlg_->space->Number()->GetValue(), OtherValue(*FindParam("space")));
    EXPECT_EQ(dlg_->wavering->GetValue(), OtherValue(*FindParam("wavering")));
    // A wavering of 2 reads "Weak", the third of None, Weaker, Weak, Strong and Stronger.
    EXPECT_EQ(dlg_->waveringLabel->GetLabel(), "Weak");
    EXPECT_EQ(dlg_->length->Slider()->GetValue(), OtherValue(*FindParam("length")));
    EXPECT_FALSE(dlg_->fixReleasePoint->GetValue());
    EXPECT_TRUE(dlg_->technical->GetValue());
    EXPECT_TRUE(dlg_->location[2]->GetValue());
    EXPECT_TRUE(dlg_->direction[2]->GetValue());

    // Back from the controls alone.
    Params().Reset();
    // The params were reset just before, so every value that comes back can only have come from
    // the controls.
    dlg_->TransferControlsToParams();
    for (const ParamSpec& spec : EffectParamTable()) EXPECT_EQ(spec.get(Params()), OtherValue(spec)) << spec.name;
    ASSERT_TRUE(WaitForRender());

    // "Along path" again.
    Params().drawAngle = DrawAngleAlongPath;
    // DrawAngleAlongPath is a sentinel value, shown as the "Along path" radio instead of an angle.
    dlg_->TransferParamsToControls();
    EXPECT_TRUE(dlg_->alongPath->GetValue());
    Params().drawAngle = 0;
    // Reading back from the radio restores the sentinel, though the params held 0.
    dlg_->TransferControlsToParams();
    EXPECT_EQ(Params().drawAngle, DrawAngleAlongPath);
    ASSERT_TRUE(WaitForRender());
}

TEST_F(MainDialog, ASliderChangesTheSettingOnlyOnceItIsStill) {
    Open();
    const uint32_t before = Renders();
    // 10 is the default space, the baseline for the checks below.
    ASSERT_EQ(Params().space, 10);
    wxSlider* slider = dlg_->space->Slider();
    wxUIActionSimulator sim;
    const wxRect track = slider->GetScreenRect();
    const int y = track.y + track.height / 2;
    // The thumb's pixel is estimated from its value with an 8-pixel margin at each end of the
    // track: left + 8 + (value - min) * (width - 16) / (max - min).
    const int from = track.x + 8 + (slider->GetValue() - slider->GetMin()) * (track.width - 16) /
                                       (slider->GetMax() - slider->GetMin());
    sim.MouseMove(wxPoint(from, y));
    sim.MouseDown();
    // Eight moves of 8 pixels with the button held; neither the setting nor the render count may
    // change during the drag.
    for (int step = 1; step <= 8; ++step) {
        sim.MouseMove(wxPoint(from + step * 8, y));
        Pump(40);
        EXPECT_EQ(Params().space, 10) << "nothing changes while the slider moves";
        EXPECT_EQ(Renders(), before);
    }
    sim.MouseUp();
    const int moved = slider->GetValue();
    ASSERT_GT(moved, 10) << "the drag moved the slider";
    // The number box follows the slider at once; only the setting waits.
    EXPECT_EQ(dlg_->space->Number()->GetValue(), moved);
    // After 200 the slider's settling time has not run out; within 3000 the setting changes and
    // exactly one render follows.
    Pump(200);
    EXPECT_EQ(Params().space, 10) << "still within the slider's settling time";
    ASSERT_TRUE(PumpUntil([&] { return Params().space == moved; }, 3000));
    EXPECT_EQ(Renders(), before + 1) << "one new render";
    ASSERT_TRUE(WaitForRender());
}

TEST_F(MainDialog, ATypedNumberChangesTheSettingWhenTheBoxIsLeft) {
    Open();
    const uint32_t before = Renders();
    wxTextCtrl* text = dlg_->length->Number()->Text();
    // The box needs the keyboard focus for its loss to count as leaving it.
    text->SetFocus();
    ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == text; }));
    // ChangeValue sends no text event, so nothing reacts until the focus leaves.
    text->ChangeValue("345");
    Pump(50);
    // 200 is the default length.
    EXPECT_EQ(Params().length, 200) << "not while typing";
    // Moving the focus away commits 345 to the setting and the slider, with one render.
    dlg_->antialias->SetFocus();
    ASSERT_TRUE(PumpUntil([&] { return Params().length == 345; }, 1000)) << "at once when the box is left";
    EXPECT_EQ(dlg_->length->Slider()->GetValue(), 345);
    EXPECT_EQ(Renders(), before + 1);
    ASSERT_TRUE(WaitForRender());
}

TEST_F(MainDialog, WaveringNamesItsStrengthAndRendersEveryStep) {
    Open();
    wxSlider* slider = dlg_->wavering;
    // A click near the slider's left end gives it the keyboard focus; any render it causes is
    // waited for before counting.
    RealClick(slider, wxPoint(2, slider->GetSize().y / 2));  // the keyboard focus
    ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == slider; }));
    ASSERT_TRUE(WaitForRender());
    struct Case {
        int key;
        int value;
        const char* label;
    } cases[] = {{WXK_END, 4, "Stronger"}, {WXK_HOME, 0, "None"}};
    for (const Case& c : cases) {
        const uint32_t before = Renders();
        // End and Home jump to the ends, 4 and 0; unlike Space, wavering applies and renders at
        // once.
        wxUIActionSimulator().Char(c.key);
        ASSERT_TRUE(PumpUntil([&] { return slider->GetValue() == c.value; })) << c.label;
        Pump(50);
        EXPECT_EQ(dlg_->waveringLabel->GetLabel(), c.label);
        EXPECT_EQ(Params().wavering, c.value) << "at once";
        EXPECT_GT(Renders(), before);
        ASSERT_TRUE(WaitForRender());
    }
    // Every step renders: 1..3 one by one.
    const char* const names[] = {"None", "Weaker", "Weak", "Strong"};
    // From 0 each Right key moves one step and starts a render for it; names[] holds the label for
    // each value.
    for (int step = 1; step <= 3; ++step) {
        const uint32_t before = Renders();
        wxUIActionSimulator().Char(WXK_RIGHT);
        ASSERT_TRUE(PumpUntil([&] { return Params().wavering == step; })) << step;
        EXPECT_EQ(dlg_->waveringLabel->GetLabel(), names[step]);
        EXPECT_GT(Renders(), before);
    }
    ASSERT_TRUE(WaitForRender());
}

TEST_F(MainDialog, TheFixationAngleCountsOnlyWithFixationChecked) {
    Open();
    // Types into the angle box, then waits until the focus is on Antialias, so the box's loss of
    // focus has been handled.
    const auto typeAngle = [&](const char* text) {
        wxTextCtrl* box = dlg_->fixationAngle->Text();
        box->SetFocus();
        ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == box; }));
        box->ChangeValue(text);
        dlg_->antialias->SetFocus();
        ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == dlg_->antialias; }));
        Pump(50);
    };
    // The default draw angle follows the path.
    ASSERT_TRUE(dlg_->alongPath->GetValue());
    const uint32_t before = Renders();
    // With Fixation unchecked the typed angle stays in the box only: the setting keeps the
    // sentinel and no render starts.
    typeAngle("30");
    EXPECT_EQ(Params().drawAngle, DrawAngleAlongPath);
    EXPECT_EQ(Renders(), before) << "nothing to render";

    // Checking Fixation brings in the 30 typed before.
    RealClick(dlg_->fixation);
    ASSERT_TRUE(PumpUntil([&] { return Params().drawAngle == 30; }));
    // With Fixation checked a typed angle goes straight to the setting.
    typeAngle("-120");
    EXPECT_EQ(Params().drawAngle, -120);
    // Along path replaces the angle with the sentinel again.
    RealClick(dlg_->alongPath);
    ASSERT_TRUE(PumpUntil([&] { return Params().drawAngle == DrawAngleAlongPath; }));
    ASSERT_TRUE(WaitForRender());
}

TEST_F(MainDialog, ChecksAndRadioButtonsChangeTheirSettings) {
    Open();
    struct Case {
        wxWindow* control;
        const char* field;
        int32_t value;
    };
    // Each control with the setting it drives and the value a click gives it; the click turns
    // Antialias and Create from mask on and fixReleasePoint off.
    const Case cases[] = {
        {dlg_->antialias, "antialias", 1},         {dlg_->createFromMask, "createFromMask", 1},
        {dlg_->direction[3], "direction", 3},      {dlg_->location[2], "locationRelationship", 2},
        {dlg_->fixReleasePoint, "fixReleasePoint", 0}, {dlg_->technical, "nib", 1},
    };
    for (const Case& c : cases) {
        // Shape-page controls must be on screen for a real click, so the notebook shows page 1 for
        // them; it stays there for the cases after.
        if (c.control->GetParent() == dlg_->shapePage) dlg_->notebook->SetSelection(1);
        Pump(50);
        const uint32_t before = Renders();
        RealClick(c.control);
        const ParamSpec& spec = *FindParam(c.field);
        ASSERT_TRUE(PumpUntil([&] { return spec.get(Params()) == c.value; })) << c.field;
        // Each click starts exactly one render.
        EXPECT_EQ(Renders(), before + 1) << c.field;
        ASSERT_TRUE(WaitForRender());
    }
}

TEST_F(MainDialog, ZoomStopsAtItsEndsAndNamesThePercent) {
    Open();
    EXPECT_EQ(dlg_->zoomLabel->GetLabel(), "100%");
    // Zooming in doubles from 100 % up to 800 %, where the + button turns off.
    const char* const in[] = {"200%", "400%", "800%"};
    for (const char* label : in) {
        ASSERT_TRUE(dlg_->zoomInButton->IsEnabled());
        Press(dlg_->zoomInButton);
        EXPECT_EQ(dlg_->zoomLabel->GetLabel(), label);
    }
    EXPECT_FALSE(dlg_->zoomInButton->IsEnabled());
    EXPECT_EQ(dlg_->preview->Zoom(), 800);
    // Zooming out halves to 50 %, then goes to 20 % and 10 %, where the - button turns off.
    const char* const out[] = {"400%", "200%", "100%", "50%", "20%", "10%"};
    for (const char* label : out) {
        ASSERT_TRUE(dlg_->zoomOutButton->IsEnabled());
        Press(dlg_->zoomOutButton);
        EXPECT_EQ(dlg_->zoomLabel->GetLabel(), label);
    }
    EXPECT_FALSE(dlg_->zoomOutButton->IsEnabled());
    EXPECT_TRUE(dlg_->zoomInButton->IsEnabled());
    EXPECT_EQ(dlg_->preview->Zoom(), 10);
    // zoomStep counts steps from 100 %: 50, 20 and 10 make 10 % the third step down.
    EXPECT_EQ(dlg_->zoomStep, -3);
}

TEST_F(MainDialog, ShowAllLayersNeedsTheDocument) {
    Open(320, 240, true);
    ASSERT_TRUE(dlg_->showAllLayers->IsEnabled());
    // The read count before the click; showing all layers reads the merged document from the host.
    const int reads = host_.Count(hostkit::HostCall::kReadPixels);
    RealClick(dlg_->showAllLayers);
    ASSERT_TRUE(PumpUntil([&] { return dlg_->showAllLayers->GetValue(); }));
    EXPECT_GT(host_.Count(hostkit::HostCall::kReadPixels), reads) << "the merged document was read";
    // The host run ends before the next Open begins another.
    Close();
    host_.End(false);

    Open(320, 240, false);
    EXPECT_FALSE(dlg_->showAllLayers->IsEnabled());
}

// ---- lists -------------------------------------------------------------------------

TEST_F(MainDialog, EmptyFoldersListLatestAndCreate) {
    Open();
    const std::vector<std::string> fixed = {"<Latest>", "<Create>"};
    // Each list holds only its two fixed items, with <Latest> first and selected.
    for (const wxChoice* list : {dlg_->presetList, dlg_->layoutList, dlg_->shapeList}) {
        EXPECT_EQ(Items(list), fixed);
        EXPECT_EQ(list->GetSelection(), 0);
    }
    // Opening the dialog created a folder for each kind inside the module folder.
    for (const char* kind : {"preset", "layout", "shape"})
        EXPECT_TRUE(fs::is_directory(fs::path(module_.path()) / kind)) << kind;
}

TEST_F(MainDialog, APresetBringsItsSettingsLayoutAndShape) {
    // The layout is saved as "ring" and the preset refers to it by that name, with two settings
    // away from their defaults.
    EffectParams saved;
    saved.layout.SetCircleDefaults();
    ASSERT_TRUE(saved.layout.Save("ring", false));
    saved.layout.name = "ring";
    saved.space = 33;
    saved.antialias = 1;
    ASSERT_TRUE(saved.Save("focus", false));
    Open();
    // Choosing the preset loads its settings and its layout by name; the shape list stays on
    // <Latest>.
    ChooseText(dlg_->presetList, "focus");
    EXPECT_EQ(Params().space, 33);
    EXPECT_EQ(dlg_->space->GetValue(), 33);
    EXPECT_TRUE(dlg_->antialias->GetValue());
    EXPECT_TRUE(Params().layout.circleMode);
    EXPECT_EQ(dlg_->layoutList->GetStringSelection(), "ring");
    EXPECT_EQ(dlg_->shapeList->GetStringSelection(), "<Latest>");
    // presetIndex follows the list's selection; after a cancelled <Create> the list goes back to
    // it.
    EXPECT_EQ(dlg_->presetIndex, dlg_->presetList->GetSelection());
    ASSERT_TRUE(WaitForRender());

    // "<Latest>" brings back the defaults (there is no "latest" yet).
    Choose(dlg_->presetList, LatestItemIndex(*dlg_->presetList));
    // There is no "latest" preset yet, so <Latest> brings the defaults, space 10 and line mode,
    // and no message is shown.
    EXPECT_EQ(Params().space, 10);
    EXPECT_FALSE(Params().layout.circleMode);
    EXPECT_EQ(dlg_->layoutList->GetStringSelection(), "<Latest>");
    EXPECT_TRUE(messages_.requests().empty());
    ASSERT_TRUE(WaitForRender());
}

TEST_F(MainDialog, APresetWhoseLayoutIsGoneLeavesTheListsOnLatest) {
    EffectParams saved;
    // The preset names a layout that was never saved.
    saved.layout.name = "gone";
    saved.space = 21;
    ASSERT_TRUE(saved.Save("orphan", false));
    Open();
    ChooseText(dlg_->presetList, "orphan");
    ASSERT_FALSE(messages_.requests().empty()) << "the missing layout is reported";
    EXPECT_NE(messages_.requests()[0].text.find("gone"), std::string::npos) << messages_.requests()[0].text;
    // After the report both the preset and the layout list fall back to <Latest>, and the working
    // layout takes the name "latest".
    EXPECT_EQ(dlg_->presetList->GetStringSelection(), "<Latest>");
    EXPECT_EQ(dlg_->layoutList->GetStringSelection(), "<Latest>");
    EXPECT_EQ(Params().layout.name, "latest");
    ASSERT_TRUE(WaitForRender());
}

TEST_F(MainDialog, CreatingAPresetCancelledAndAccepted) {
    EffectParams saved;
    // A preset saved from defaults, so there is a chosen preset to return to.
    ASSERT_TRUE(saved.Save("alpha", false));
    Open();
    ChooseText(dlg_->presetList, "alpha");
    const int alpha = dlg_->presetList->GetSelection();
    // <Create> is the item right after <Latest>.
    const int create = LatestItemIndex(*dlg_->presetList) + 1;
    {
        // wxTEST_DIALOG runs the choice and expects the name dialog during it; ExpectName answers
        // in place of a user.
        wxTEST_DIALOG(Choose(dlg_->presetList, create), ExpectName("", wxID_CANCEL));
    }
    EXPECT_EQ(dlg_->presetList->GetSelection(), alpha) << "back to the preset chosen before";
    EXPECT_EQ(dlg_->presetIndex, alpha);
    EXPECT_FALSE(fs::exists(Entry("preset", "beta")));

    Params().space = 77;  // what the new preset holds
    {
        // Accepted as "beta": the current settings are saved under that name, the list is filled
        // again with it, and the selection moves to <Latest>.
        wxTEST_DIALOG(Choose(dlg_->presetList, create), ExpectName("beta", wxID_OK));
    }
    EXPECT_TRUE(fs::exists(Entry("preset", "beta")));
    EXPECT_EQ(dlg_->presetList->GetStringSelection(), "<Latest>");
    EXPECT_NE(dlg_->presetList->FindString("beta", true), wxNOT_FOUND);
    EffectParams check;
    ASSERT_TRUE(check.Load("beta"));
    EXPECT_EQ(check.space, 77);

    // Ctrl+S does the same whatever is selected, offering the name of a
    // chosen preset.
    ChooseText(dlg_->presetList, "alpha");
    // The focus is on a check box, so Ctrl+S reaches the dialog and not a list.
    dlg_->antialias->SetFocus();
    Pump(50);
    {
        // The pump inside the macro lets the shortcut open the name dialog while the hook is
        // active; it offers "alpha", the chosen preset.
        wxTEST_DIALOG(wxUIActionSimulator().Char('s', wxMOD_CONTROL); Pump(200),
                      ExpectName("gamma", wxID_OK, "alpha"));
    }
    EXPECT_TRUE(fs::exists(Entry("preset", "gamma")));
    EXPECT_EQ(dlg_->presetList->GetStringSelection(), "<Latest>");
    ASSERT_TRUE(WaitForRender());
}

TEST_F(MainDialog, CreatingALayoutCancelledAndAccepted) {
    // A layout entry that differs from the default, to tell whether the editor's layout was taken.
    LayoutData other;
    other.points = {{10, 0}, {90, 100}};
    ASSERT_TRUE(other.Save("slant", false));
    Open();
    ChooseText(dlg_->layoutList, "slant");
    ASSERT_EQ(Params().layout.points, other.points);
    const int slant = dlg_->layoutList->GetSelection();
    const int create = LatestItemIndex(*dlg_->layoutList) + 1;

    // The layout editor runs modally inside Choose; the delayed callback finds it on screen and
    // cancels it, which lets Choose return.
    test::RunSoon([] {
        auto* editor = test::FindShownWindow<LayoutDlg>();
        ASSERT_NE(editor, nullptr);
        Press(editor->cancelButton);
    }, 300);
    Choose(dlg_->layoutList, create);
    EXPECT_EQ(dlg_->layoutList->GetSelection(), slant) << "cancelled: back to the layout before";
    EXPECT_EQ(Params().layout.points, other.points);

    // The preset list starts on <Latest>, where the accepted layout must leave it.
    ChooseText(dlg_->presetList, "<Latest>");
    const uint32_t before = Renders();
    test::RunSoon([] {
        auto* editor = test::FindShownWindow<LayoutDlg>();
        ASSERT_NE(editor, nullptr);
        // Circle mode: the circle defaults.
        editor->circleRadio->SetValue(true);
        // SetValue sends no event, so the radio event is sent by hand to switch the editor to
        // Circle mode.
        wxCommandEvent mode(wxEVT_RADIOBUTTON, LayoutDlg::kCircleRadioId);
        mode.SetEventObject(editor->circleRadio);
        editor->circleRadio->GetEventHandler()->ProcessEvent(mode);
        // OK makes the editor's layout the working one.
        Press(editor->okButton);
    }, 300);
    Choose(dlg_->layoutList, create);
    EXPECT_TRUE(Params().layout.circleMode) << "the editor's layout";
    EXPECT_EQ(dlg_->layoutList->GetStringSelection(), "<Latest>");
    EXPECT_EQ(dlg_->presetList->GetStringSelection(), "<Latest>");
    EXPECT_NE(dlg_->layoutList->FindString("slant", true), wxNOT_FOUND) << "the list was filled again";
    EXPECT_GT(Renders(), before);
    ASSERT_TRUE(WaitForRender());
}

TEST_F(MainDialog, CreatingAShapeCancelledAndAccepted) {
    ShapeData other;
    other.points = {{0, 0}, {50, 60}, {100, 0}};
    ASSERT_TRUE(other.Save("bump", false));
    Open();
    ChooseText(dlg_->shapeList, "bump");
    ASSERT_EQ(Params().shape.points, other.points);
    const int bump = dlg_->shapeList->GetSelection();
    const int create = LatestItemIndex(*dlg_->shapeList) + 1;

    // The shape editor, cancelled and then accepted, is driven the same way as the layout editor.
    test::RunSoon([] {
        auto* editor = test::FindShownWindow<ShapeDlg>();
        ASSERT_NE(editor, nullptr);
        Press(editor->cancelButton);
    }, 300);
    Choose(dlg_->shapeList, create);
    EXPECT_EQ(dlg_->shapeList->GetSelection(), bump);
    EXPECT_EQ(Params().shape.points, other.points);

    test::RunSoon([] {
        auto* editor = test::FindShownWindow<ShapeDlg>();
        ASSERT_NE(editor, nullptr);
        Press(editor->okButton);
    }, 300);
    // Accepted untouched, the editor gives its fresh two-point shape, not "bump".
    Choose(dlg_->shapeList, create);
    EXPECT_EQ(Params().shape.points, (std::vector<IntPoint>{{0, 0}, {100, 0}})) << "the editor's fresh shape";
    EXPECT_EQ(dlg_->shapeList->GetStringSelection(), "<Latest>");
    EXPECT_EQ(dlg_->presetList->GetStringSelection(), "<Latest>");
    ASSERT_TRUE(WaitForRender());
}

// ---- the preview's requests, the colour ------------------------------------------

TEST_F(MainDialog, CtrlClickPlacesTheLayoutAsTheWorkingOne) {
    // A layout whose first point is not at 0, so the placement can be seen to change it.
    LayoutData slant;
    slant.points = {{10, 0}, {90, 100}};
    ASSERT_TRUE(slant.Save("slant", false));
    Open();
    ChooseText(dlg_->layoutList, "slant");
    // Center is chosen first, so the return to Fit below can be seen.
    RealClick(dlg_->location[1]);
    ASSERT_TRUE(PumpUntil([&] { return Params().locationRelationship == 1; }));
    ASSERT_TRUE(WaitForRender());
    const uint32_t before = Renders();

    const PanelRect image = dlg_->preview->GetImageRect();
    // The press at the image's top-left corner, in preview coordinates; only the press carries
    // Ctrl.
    test::SendMouse(wxEVT_LEFT_DOWN, dlg_->preview, wxPoint(image.x, image.y), true);
    test::SendMouse(wxEVT_LEFT_UP, dlg_->preview, wxPoint(image.x, image.y));
    // The first point moves from (10, 0) to (0, 0), the last stays (90, 100), and the location
    // returns to Fit.
    EXPECT_EQ(Params().layout.points.front(), (IntPoint{0, 0}));
    EXPECT_EQ(Params().layout.points.back(), (IntPoint{90, 100}));
    EXPECT_EQ(Params().locationRelationship, 0);
    EXPECT_TRUE(dlg_->location[0]->GetValue()) << "\"Fit\"";
    // The placed layout is no longer the entry "slant": it is the working
    // one, which "Draw" keeps as "latest".
    EXPECT_EQ(dlg_->layoutList->GetStringSelection(), "<Latest>");
    EXPECT_EQ(Params().layout.name, "latest");
    // Placing starts exactly one render, and that render keeps the placed points.
    EXPECT_EQ(Renders(), before + 1);
    ASSERT_TRUE(WaitForRender());
    EXPECT_EQ(Params().layout.points.front(), (IntPoint{0, 0})) << "still the placed layout";
}

// The display pixel over the mask pixel (x, y) at 100 % without scrolling.
const uint8_t* DisplayPixel(ZELMainDlg* dlg, int x, int y) {
    // The buffer is row-major with Planes() bytes per pixel: for 3 planes and a buffer width of
    // 320, pixel (2, 1) starts at (1 * 320 + 2) * 3 = 966.
    const PreviewImage& image = dlg->preview->Image();
    return image.Buffer() + (static_cast<size_t>(y) * image.BufferWidth() + x) * image.Planes();
}

TEST_F(MainDialog, TheColourComesFromTheHostsPickerWithoutANewRender) {
    int asked = 0;
    bool disabledMeanwhile = false;
    // The host's colour services call: it counts calls, notes whether the dialog was disabled
    // while it ran, answers (10, 200, 40) and returns 0.
    host_.onColorServices = [&](ColorServicesInfo& info) {
        ++asked;
        disabledMeanwhile = !dlg_->IsEnabled();
        info.colorComponents[0] = 10;
        info.colorComponents[1] = 200;
        info.colorComponents[2] = 40;
        return int16_t{0};
    };
    Open();
    EXPECT_EQ(dlg_->colourButton->GetColour(), wxColour(200, 20, 30)) << "the host's foreground colour";
    const uint32_t before = Renders();
    // A real click on the colour button makes the dialog ask the host once.
    RealClick(dlg_->colourButton);
    ASSERT_TRUE(PumpUntil([&] { return asked == 1; }));
    Pump(50);
    EXPECT_TRUE(disabledMeanwhile);
    EXPECT_TRUE(dlg_->IsEnabled());
    EXPECT_EQ(dlg_->colourButton->GetColour(), wxColour(10, 200, 40));
    EXPECT_EQ(Renders(), before) << "the lines are only composited again";
    // Fully covered pixels show the new colour.
    int covered = 0;
    // Pixels the mask covers fully, value 255, must show exactly the new colour; the others are
    // skipped.
    for (int y = 0; y < renderer_.height; ++y)
        for (int x = 0; x < renderer_.width; ++x) {
            if (renderer_.maskBuffer[static_cast<size_t>(y) * renderer_.width + x] != 255) continue;
            const uint8_t* p = DisplayPixel(dlg_, x, y);
            ASSERT_EQ((std::vector<int>{p[0], p[1], p[2]}), (std::vector<int>{10, 200, 40})) << x << "," << y;
            ++covered;
        }
    // More than 100 such pixels, so the check cannot pass empty.
    EXPECT_GT(covered, 100);
}

// ---- Draw and Cancel -------------------------------------------------------------

// Settings whose render lasts long enough to be caught running.
void SlowScene(EffectParams& p) {
    // A circle layout with space 1, length 3000 and antialiasing makes the render long enough to
    // be caught running on the 1600 x 1200 page.
    p.layout.SetCircleDefaults();
    p.layout.name = "latest";
    p.direction = 0;
    p.space = 1;
    p.length = 3000;
    p.thickness = 12;
    p.antialias = 1;
}

// The mask holds every line of the slow scene on the 1600 x 1200 page.
void ExpectWholeSlowScene(const EffectRenderer& renderer) {
    // A separate renderer builds the whole page's mask in this thread with seed 4321, and its
    // bytes must equal the dialog renderer's mask.
    EffectRenderer whole;
    ASSERT_TRUE(whole.AllocateMask(ImageRect{0, 0, 1200, 1600}));
    SlowScene(whole.params);
    whole.Render(4321);
    EXPECT_EQ(0, std::memcmp(whole.maskBuffer.get(), renderer.maskBuffer.get(), static_cast<size_t>(whole.maskSize)))
        << "the mask holds all the lines";
}

TEST_F(MainDialog, DrawWaitsForTheRenderItCatchesAndKeepsLatest) {
    EffectParams alpha;
    ASSERT_TRUE(alpha.Save("alpha", false));
    Open(1600, 1200);
    ChooseText(dlg_->presetList, "alpha");
    {
        // "<Create>" cancelled leaves "alpha" chosen.
        wxTEST_DIALOG(Choose(dlg_->presetList, LatestItemIndex(*dlg_->presetList) + 1),
                      ExpectName("", wxID_CANCEL));
    }
    // Set inside the modal run: whether a render was running when Draw was pressed.
    bool running = false;
    const int result = RunModal([&] {
        // Showing the slow scene in the controls starts the render that Draw must wait for.
        SlowScene(Params());
        dlg_->TransferParamsToControls();
        running = dlg_->RenderThread() != nullptr && dlg_->RenderThread()->Running();
        Press(dlg_->drawButton);
    });
    // Draw ends the modal run with wxOK only after the render it caught has finished: the thread
    // is gone, the cancel flag is 0, and the mask holds the whole scene.
    EXPECT_EQ(result, wxOK);
    ASSERT_TRUE(running) << "Draw came while the render ran";
    EXPECT_EQ(dlg_->RenderThread(), nullptr);
    EXPECT_EQ(renderer_.cancel.load(), 0) << "the render was not cancelled";
    // The preset chosen before the cancelled <Create> is still the chosen one.
    EXPECT_EQ(dlg_->ChosenPresetName(), "alpha");

    ExpectWholeSlowScene(renderer_);

    // "latest" of every kind holds what was confirmed.
    EffectParams latest;
    // Draw saves what it draws as "latest": the preset with the slow scene's settings, and a
    // layout and a shape of that name.
    ASSERT_TRUE(latest.Load("latest"));
    EXPECT_EQ(latest.space, 1);
    EXPECT_EQ(latest.length, 3000);
    EXPECT_TRUE(latest.layout.circleMode);
    EXPECT_TRUE(fs::exists(Entry("layout", "latest")));
    EXPECT_TRUE(fs::exists(Entry("shape", "latest")));
}

// Whatever stopped the last render, "Draw" never leaves a part of the lines
// for the layer.
TEST_F(MainDialog, DrawNeverKeepsAPartOfTheLines) {
    Open(1600, 1200);
    bool stopped = false;
    const int result = RunModal([&] {
        SlowScene(Params());
        dlg_->TransferParamsToControls();
        // The preview render is stopped before Draw, so Draw meets a stopped render and must still
        // leave the whole mask.
        dlg_->StopPreviewRender();
        stopped = dlg_->RenderThread() == nullptr;
        Press(dlg_->drawButton);
    });
    EXPECT_EQ(result, wxOK);
    ASSERT_TRUE(stopped);
    ExpectWholeSlowScene(renderer_);
}

// Enter draws from any control but a button: a number being typed counts,
// and a list does not take the key.
TEST_F(MainDialog, EnterDrawsWithTheNumberBeingTyped) {
    struct Case {
        const char* where;
        bool onTheList;
    } cases[] = {{"in the number box", false}, {"on the preset list", true}};
    for (const Case& c : cases) {
        Open();
        // A key that does not draw fails the test instead of leaving it
        // waiting on the dialog.
        wxTimer guard;
        // After 10000 the timer ends a still-modal dialog with wxID_ABORT, which the check on the
        // result then reports.
        guard.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            if (dlg_->IsModal()) dlg_->EndModal(wxID_ABORT);
        });
        guard.StartOnce(10000);
        const int result = RunModal([&] {
            // A click into "Space"'s number box, a typed number, Enter.
            wxTextCtrl* text = dlg_->space->Number()->Text();
            RealClick(text);
            EXPECT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == text; })) << c.where;
            // Select all, so the typed 37 replaces the 10 instead of joining it.
            text->SelectAll();
            wxUIActionSimulator sim;
            sim.Text("37");
            EXPECT_TRUE(PumpUntil([&] { return text->GetValue() == "37"; })) << text->GetValue().utf8_string();
            // In the second case the focus moves to the preset list with 37 still uncommitted;
            // Enter there must commit it and draw.
            if (c.onTheList) {
                dlg_->presetList->SetFocus();
                EXPECT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == dlg_->presetList; })) << c.where;
            }
            sim.Char(WXK_RETURN);
        });
        EXPECT_EQ(result, wxOK) << c.where;
        EXPECT_EQ(Params().space, 37) << c.where;
        EffectParams latest;
        EXPECT_TRUE(latest.Load("latest") && latest.space == 37) << c.where;
        Close();
        host_.End(false);
        // Removes the "latest" preset this case saved, so the next case cannot pass on it.
        fs::remove(Entry("preset", "latest"));
    }
}

TEST_F(MainDialog, CancelEscAndTheCloseBoxCancelTheRunningRender) {
    struct Case {
        const char* how;
        std::function<void(ZELMainDlg*)> act;
    } cases[] = {
        {"Cancel", [](ZELMainDlg* d) { RealClick(d->cancelButton); }},
        {"Esc",
         [](ZELMainDlg* d) {
             // Esc goes with the focus on Draw and must still cancel the dialog.
             d->drawButton->SetFocus();
             wxUIActionSimulator().Char(WXK_ESCAPE);
         }},
        {"close box", [](ZELMainDlg* d) { d->Close(); }},
    };
    for (const Case& c : cases) {
        Open(1600, 1200);
        bool running = false;
        const int result = RunModal([&] {
            SlowScene(Params());
            dlg_->TransferParamsToControls();
            running = dlg_->RenderThread() != nullptr && dlg_->RenderThread()->Running();
            // For the close box, Close() sends the close event, as a click on the box does.
            c.act(dlg_);
        });
        // Each way ends with wxCANCEL, the running render cancelled and its thread gone, and no
        // "latest" preset saved.
        EXPECT_EQ(result, wxCANCEL) << c.how;
        EXPECT_TRUE(running) << c.how;
        EXPECT_EQ(dlg_->RenderThread(), nullptr) << c.how;
        EXPECT_EQ(renderer_.cancel.load(), 1) << c.how << ": the render was cancelled";
        EXPECT_FALSE(fs::exists(Entry("preset", "latest"))) << c.how;
        Close();
        host_.End(false);
    }
}

TEST_F(MainDialog, ClosingTheDialogStopsItsRenderAndLeavesTheRendererToTheHost) {
    Open(1600, 1200);
    SlowScene(Params());
    dlg_->TransferParamsToControls();
    ASSERT_TRUE(dlg_->RenderThread() != nullptr && dlg_->RenderThread()->Running());
    // delete instead of Destroy, so the destructor runs here and its effects can be checked at
    // once.
    delete dlg_;
    dlg_ = nullptr;
    EXPECT_EQ(renderer_.cancel.load(), 1);
    // The renderer no longer sends its progress to the deleted dialog.
    EXPECT_EQ(renderer_.progressTarget.load(), nullptr);
    // Its place is kept for the next time.
    DialogGeometry stored;
    // The geometry file lies under the configuration home that SetUp set, inside the module
    // folder.
    ASSERT_TRUE(ReadDialogGeometry(DialogGeometryFile(), &stored));
    EXPECT_GT(stored.width, 0);
}

// ---- looks -----------------------------------------------------------------------

// The sample page of the build, as the host hands it over.
HostImage SamplePage() {
    wxImage png(VELMARK_BIN_DIR "/samples/comic-panel.png", wxBITMAP_TYPE_PNG);
    HostImage image;
    // If the PNG cannot be read the image stays empty, and the caller's check on its width fails.
    if (!png.IsOk()) return image;
    image.width = png.GetWidth();
    image.height = png.GetHeight();
    image.Allocate();
    // The PNG's RGB bytes are copied as they stand, so the host image's pixels must have wxImage's
    // layout of 3 bytes per pixel, row by row.
    std::memcpy(image.pixels.data(), png.GetData(), image.ByteCount());
    return image;
}

// The parameter is the language code of the run.
class MainDialogLooks : public MainDialog, public ::testing::WithParamInterface<const char*> {
protected:
    void OpenOnTheSample() {
        // The demo preset's focus lines.
        for (const char* kind : {"preset", "layout", "shape"}) {
            // Copies the demo-focus preset, layout and shape from the build's folders into the
            // module folder, so the lists offer them.
            const std::string ext = std::string(".zel") + kind;
            fs::create_directories(fs::path(module_.path()) / kind);
            fs::copy_file(fs::path(VELMARK_BIN_DIR) / kind / ("demo-focus" + ext),
                          fs::path(module_.path()) / kind / ("demo-focus" + ext));
        }
        image_ = SamplePage();
        ASSERT_GT(image_.width, 0);
        // Default run options, unlike Open's red foreground colour.
        ASSERT_EQ(host_.Begin(image_, RunOptions{}), "");
        ASSERT_EQ(PrepareHostImage(host_.record(), renderer_), noErr);
        dlg_ = new ZELMainDlg(renderer_, host_.record());
        test::ShowAndSettle(dlg_);
        ChooseText(dlg_->presetList, "demo-focus");
        ASSERT_TRUE(WaitForRender());
    }
    // Refresh, Update and a pump let the dialog paint before it is captured; the file name carries
    // the language and `what`.
    void Screenshot(const std::string& what) {
        dlg_->Refresh();
        dlg_->Update();
        Pump(150);
        EXPECT_FALSE(test::SaveScreenshot(dlg_, std::string("main_dialog_") + GetParam() + "_" + what).empty());
    }
    void TearDown() override {
        // English again after each test, so later tests compare their labels in English.
        MainDialog::TearDown();
        test::UseLanguage("en");
    }
};

// What RelayoutControls gives for a client size (cw, ch).
std::vector<Placement> Relaid(ZELMainDlg* d, int cw, int ch) {
    // At 760 x 500: nbX = 760 - 390 = 370, boxX = (370 - 350) / 2 = 10, boxY = 500 - 90 = 410 and
    // previewBottom = 30 + 410 - 50 = 390, where the preview (10, 30, 340, 360) ends, so the zoom
    // row sits right under it.
    const int nbX = cw - 380 - 10, boxX = (nbX - 350) / 2, boxY = ch - 50 - 40;
    const int previewBottom = 30 + boxY - 50;
    return {
        {"notebook", d->notebook, wxRect(nbX, 10, 380, ch - 50)},
        {"Cancel", d->cancelButton, wxRect(cw - 110, ch - 30, 100, 20)},
        {"Draw", d->drawButton, wxRect(cw - 210, ch - 30, 100, 20)},
        {"gauge", d->gauge, wxRect(10, ch - 27, cw - 230, 14)},
        {"Draw option", d->drawOptionBox, wxRect(boxX, boxY, 350, 50)},
        {"colour", d->colourButton, wxRect(boxX + 10, boxY + 20, 40, 20)},
        {"Antialias", d->antialias, wxRect(boxX + 59, boxY + 20, 140, 20)},
        {"Create from mask", d->createFromMask, wxRect(boxX + 208, boxY + 20, 140, 20)},
        {"preset list", d->presetList, wxRect((nbX - 280) / 2 + 10, 10, 270, 20)},
        {"preview", d->preview, wxRect(10, 30, nbX - 30, boxY - 50)},
        {"-", d->zoomOutButton, wxRect(50, previewBottom, 30, 20)},
        {"zoom", d->zoomLabel, wxRect(80, previewBottom, 60, 20)},
        {"+", d->zoomInButton, wxRect(140, previewBottom, 30, 20)},
        {"Show all layers", d->showAllLayers, wxRect(nbX - 20 - 120 - 41, previewBottom, 120, 20)},
    };
}

std::vector<Placement> Pages(ZELMainDlg* d) {
    // Positions in the notebook pages' own coordinates; the layout and shape pages use the same
    // area.
    std::vector<Placement> p = {
        {"layout list", d->layoutList, wxRect(10, 10, 170, 20)},
        {"layout picture", d->layoutPicture, wxRect(10, 30, 170, 170)},
        {"Direction", d->directionBox, wxRect(190, 10, 170, 110)},
        {"Draw angle", d->drawAngleBox, wxRect(190, 130, 170, 70)},
        {"Along path", d->alongPath, wxRect(200, 150, 150, 20)},
        {"Fixation", d->fixation, wxRect(200, 170, 100, 20)},
        {"fixation angle", d->fixationAngle, wxRect(300, 170, 50, 20)},
        {"Layout of lines", d->linesBox, wxRect(10, 210, 350, 100)},
        {"Space", d->space, wxRect(20, 230, 330, 20)},
        {"Wavering", d->waveringCaption, wxRect(20, 250, 100, 20)},
        {"wavering", d->wavering, wxRect(120, 250, 150, 20)},
        {"strength", d->waveringLabel, wxRect(270, 250, 80, 20)},
        {"Sticking", d->sticking, wxRect(20, 280, 330, 20)},
        {"Location relationship", d->locationBox, wxRect(10, 320, 350, 50)},
        {"Fit", d->location[0], wxRect(25, 340, 60, 20)},
        {"Center", d->location[1], wxRect(95, 340, 70, 20)},
        {"Top-Left", d->location[2], wxRect(165, 340, 80, 20)},
        {"Bottom-Right", d->location[3], wxRect(245, 340, 110, 20)},
        {"shape list", d->shapeList, wxRect(10, 10, 170, 20)},
        {"shape picture", d->shapePicture, wxRect(10, 30, 350, 120)},
        {"Shape", d->shapeBox, wxRect(10, 160, 350, 90)},
        {"Height", d->height, wxRect(20, 180, 330, 20)},
        {"Length", d->length, wxRect(20, 200, 330, 20)},
        {"Min length", d->minLength, wxRect(20, 220, 330, 20)},
        {"Pen", d->penBox, wxRect(10, 260, 350, 150)},
        {"Nib", d->nibCaption, wxRect(20, 280, 100, 20)},
        {"Dip", d->dip, wxRect(130, 280, 80, 20)},
        {"Technical", d->technical, wxRect(220, 280, 80, 20)},
        {"Thickness", d->thickness, wxRect(20, 310, 330, 20)},
        {"Min thickness", d->minThickness, wxRect(20, 330, 330, 20)},
        {"Release position", d->releasePosition, wxRect(20, 360, 330, 20)},
        {"Fix release point", d->fixReleaseCaption, wxRect(20, 380, 310, 20)},
        {"fix release check", d->fixReleasePoint, wxRect(330, 380, 20, 20)},
    };
    const char* const directions[] = {"Right / Inside", "Left / Outside", "Point symmentry", "Line symmentry"};
    // The four direction radios stack 20 pixels apart from y = 30 inside the Direction box; with
    // the 33 controls listed above they make the 37 the test expects.
    for (int i = 0; i < 4; ++i) p.push_back({directions[i], d->direction[i], wxRect(200, 30 + 20 * i, 150, 20)});
    return p;
}

TEST_P(MainDialogLooks, EveryControlInPlaceAtBothSizesWithScreenshots) {
    test::UseLanguage(GetParam());
    OpenOnTheSample();
    EXPECT_EQ(dlg_->GetTitle(), wxString::FromUTF8(Translate("Quorrel")));
    EXPECT_EQ(dlg_->GetClientSize(), wxSize(760, 500));
    // The minimum size equals the size it opens with, so the dialog cannot be made smaller.
    EXPECT_EQ(dlg_->GetMinSize(), dlg_->GetSize());
    // The pages hold everything they are given.
    const wxSize page = dlg_->layoutPage->GetClientSize();
    EXPECT_GE(page.y, 400) << "the page's height";
    EXPECT_GE(page.x, 360) << "the page's width";

    // The counts expected are the lengths of the two lists.
    EXPECT_EQ(test::ExpectPlacements(Relaid(dlg_, 760, 500)), 14);
    EXPECT_EQ(test::ExpectPlacements(Pages(dlg_)), 37);

    Screenshot("layout_100");
    // Three steps out from 100 % reach 10 % by way of 50 and 20; three steps in return to 100 %.
    for (int i = 0; i < 3; ++i) Press(dlg_->zoomOutButton);
    Pump(100);
    ASSERT_EQ(dlg_->zoomLabel->GetLabel(), "10%");
    Screenshot("layout_10");
    dlg_->notebook->SetSelection(1);
    Pump(100);
    Screenshot("shape_10");
    for (int i = 0; i < 3; ++i) Press(dlg_->zoomInButton);
    Pump(100);
    Screenshot("shape_100");
    dlg_->notebook->SetSelection(0);

    dlg_->SetClientSize(1200, 900);
    dlg_->CentreOnScreen();  // all of it on the screen
    // The controls move once the resize has been handled; the notebook then lands at 1200 - 390 =
    // 810.
    ASSERT_TRUE(PumpUntil([&] { return dlg_->notebook->GetRect().x == 1200 - 390; }));
    Pump(100);
    EXPECT_EQ(test::ExpectPlacements(Relaid(dlg_, 1200, 900)), 14);
    Screenshot("1200x900");
}

// Each test runs once in English and once in Japanese.
INSTANTIATE_TEST_SUITE_P(Languages, MainDialogLooks, ::testing::Values("en", "ja"));

}  // namespace
}  // namespace velmark

// Runs the suite through the GUI test runner instead of gtest's default main.
int main(int argc, char** argv) { return velmark::test::RunGuiTests(argc, argv); }
