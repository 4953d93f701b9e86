// The layout editor and the position dialogs at work: the default layout at
// every opening, Line/Circle switching, the settings boxes and the point
// list, saving under a name, OK and Cancel, the generators and the CSV
// import. Modal runs end through real clicks from a timer; the name and
// file dialogs are answered by the toolkit's test hook.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/filedlg.h>
#include <wx/textdlg.h>
#include <wx/uiaction.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/translate.h"
#include "store/data_store.h"
#include "tests/gui/gui_support.h"
#include "tests/gui/modal_hook.h"
#include "tests/gui/name_dialog_answer.h"
#include "tests/support/test_support.h"
#include "ui/layout_dlg.h"
#include "ui/position_dlgs.h"
#include "ui/wx_picture_canvas.h"

namespace velmark {
namespace {

namespace fs = std::filesystem;
using test::ExpectName;
using test::Press;
using test::RealClick;
using Points = std::vector<IntPoint>;

// The click goes through the X server so that the radio's own handlers run the mode switch. An
// ASSERT in a helper returns only from the helper; the test goes on with a recorded failure.
void SelectRadio(wxRadioButton* radio) {
    RealClick(radio);
    ASSERT_TRUE(test::PumpUntil([&] { return radio->GetValue(); }));
    // Leaves time for the follow-up events of the switch, such as relayout and repaint.
    test::Pump(30);
}

// Types into a number box and leaves it (the focus goes to `next`).
void TypeInto(wxSpinText* box, const wxString& text, wxWindow* next) {
    // Focus changes arrive asynchronously through the X server, hence the waits. ChangeValue sends
    // no change event, so the box takes the text up only when it loses the focus to `next`.
    box->Text()->SetFocus();
    ASSERT_TRUE(test::PumpUntil([&] { return wxWindow::FindFocus() == box->Text(); }));
    box->Text()->ChangeValue(text);
    next->SetFocus();
    ASSERT_TRUE(test::PumpUntil([&] { return wxWindow::FindFocus() == next; }));
    test::Pump(30);
}

// Converts to UTF-8 so that the rows can be compared with plain std::string vectors.
std::vector<std::string> ListTexts(const wxListBoxEx* list) {
    std::vector<std::string> texts;
    for (size_t i = 0; i < list->GetCount(); ++i) texts.push_back(list->GetString(i).utf8_string());
    return texts;
}

// The canvas shows exactly the picture of its layout.
void ExpectCanvasShowsLayout(LineLayoutPanel* canvas) {
    // Redraws the layout with the same selection and drawing rectangle into a fresh bitmap of the
    // backing's size, then compares RGB bytes exactly.
    wxBitmap fresh(canvas->Backing().GetWidth(), canvas->Backing().GetHeight());
    {
        // The inner scope ends the drawing surface before the bitmap's pixels are read.
        WxPictureCanvas surface(fresh);
        canvas->Layout()->Draw(surface, canvas->SelectedIndex(), canvas->DrawRect());
    }
    const wxImage want = fresh.ConvertToImage();
    const wxImage shown = canvas->Backing().ConvertToImage();
    ASSERT_EQ(want.GetSize(), shown.GetSize());
    // The byte count is width × height × 3 (RGB, no alpha); for a 300×300 backing that is 270000
    // bytes. The size_t cast keeps the product out of int arithmetic.
    EXPECT_EQ(0, std::memcmp(want.GetData(), shown.GetData(), static_cast<size_t>(want.GetWidth()) * want.GetHeight() * 3))
        << "the canvas does not show the current layout";
}

// Each test gets its own temporary module folder, a recorder of requested messages and a shown
// LayoutDlg.
class LayoutEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        dlg_ = new LayoutDlg(nullptr);
        test::ShowAndSettle(dlg_);
        line_ = dlg_->linePanel;
        circle_ = dlg_->circlePanel;
    }
    void TearDown() override {
        // Destroy on a top-level window is deferred to idle time; the pump lets it happen before
        // the fixture's members go away.
        dlg_->Destroy();
        test::Pump(20);
    }
    LayoutData& Layout() { return dlg_->layout; }
    // Path of the saved layout file <name>.zellayout in the module folder's "layout" entry.
    std::string EntryPath(const std::string& name) const { return module_.Entry("layout", name + ".zellayout"); }

    test::ScopedModuleFolder module_;
    test::MessageRecorder messages_;
    LayoutDlg* dlg_ = nullptr;
    LineLayoutSettingPanel* line_ = nullptr;
    CircleLayoutSettingPanel* circle_ = nullptr;
};

// The defaults: two points, the name "latest", the first row selected in both the list and the
// canvas, and three generator choices.
TEST_F(LayoutEditorTest, OpensWithTheDefaultLineLayout) {
    EXPECT_EQ(dlg_->GetTitle(), "Layout of lines");
    EXPECT_FALSE(Layout().circleMode);
    EXPECT_EQ(Layout().points, (Points{{0, 0}, {0, 100}}));
    EXPECT_EQ(Layout().name, "latest");
    EXPECT_EQ(ListTexts(line_->list), (std::vector<std::string>{"[0, 0]", "[0, 100]"}));
    EXPECT_EQ(line_->list->GetSelection(), 0);
    EXPECT_EQ(dlg_->canvas->SelectedIndex(), 0);
    EXPECT_EQ(line_->xBox->Text()->GetValue(), "0");
    EXPECT_EQ(line_->yBox->Text()->GetValue(), "0");
    EXPECT_TRUE(dlg_->lineRadio->GetValue());
    EXPECT_TRUE(line_->IsShown());
    EXPECT_FALSE(circle_->IsShown());
    EXPECT_EQ(line_->choice->GetSelection(), 0);
    EXPECT_EQ(line_->choice->GetCount(), 3u);
    ExpectCanvasShowsLayout(dlg_->canvas);
}

// A three-point "latest" is saved first; a new dialog still starts from the two default points,
// even without being shown.
TEST_F(LayoutEditorTest, OpensWithTheDefaultsWhateverLatestHolds) {
    LayoutData stored;
    stored.points = {{10, 10}, {20, 20}, {30, 30}};
    ASSERT_TRUE(stored.Save(kLatestName, true));
    LayoutDlg second(nullptr);
    EXPECT_EQ(second.layout.points, (Points{{0, 0}, {0, 100}}));
    EXPECT_EQ(second.linePanel->list->GetCount(), 2u);
}

// Circle mode stores its six boxes as three points: centre, radii, then begin and move angles.
// Indexing want by id assumes the ids run consecutively from 0 (kCentreXId) to 5 (kMoveAngleId).
TEST_F(LayoutEditorTest, SwitchingModesResetsTheLayout) {
    SelectRadio(dlg_->circleRadio);
    EXPECT_TRUE(Layout().circleMode);
    EXPECT_EQ(Layout().points, (Points{{50, 50}, {73, 73}, {0, 360}}));
    EXPECT_TRUE(circle_->IsShown());
    EXPECT_FALSE(line_->IsShown());
    using C = CircleLayoutSettingPanel;
    const int want[6] = {50, 50, 73, 73, 0, 360};
    for (int id = C::kCentreXId; id <= C::kMoveAngleId; ++id) EXPECT_EQ(circle_->Box(id)->GetValue(), want[id]) << id;
    ExpectCanvasShowsLayout(dlg_->canvas);

    SelectRadio(dlg_->lineRadio);
    EXPECT_FALSE(Layout().circleMode);
    EXPECT_EQ(Layout().points, (Points{{0, 0}, {0, 100}}));
    EXPECT_EQ(ListTexts(line_->list), (std::vector<std::string>{"[0, 0]", "[0, 100]"}));
    EXPECT_EQ(line_->list->GetSelection(), 0);
    EXPECT_TRUE(line_->IsShown());
    ExpectCanvasShowsLayout(dlg_->canvas);

    // Points edited in Line mode are gone after a round trip as well.
    test::SendMouse(wxEVT_LEFT_DOWN, dlg_->canvas, wxPoint(150, 150));
    // A click on the empty canvas at (150, 150) adds a third point, and the mode round trip must
    // discard it.
    test::SendMouse(wxEVT_LEFT_UP, dlg_->canvas, wxPoint(150, 150));
    ASSERT_EQ(Layout().points.size(), 3u);
    SelectRadio(dlg_->circleRadio);
    SelectRadio(dlg_->lineRadio);
    EXPECT_EQ(Layout().points, (Points{{0, 0}, {0, 100}}));
}

// Each box edits one coordinate of one point: the radii are points[1], the centre points[0] and
// the angles points[2]. -300 is below the box's minimum, so it is held at -200.
TEST_F(LayoutEditorTest, CircleBoxesSetTheCircle) {
    SelectRadio(dlg_->circleRadio);
    using C = CircleLayoutSettingPanel;
    TypeInto(circle_->Box(C::kRadiusXId), "40", dlg_->okButton);
    EXPECT_EQ(Layout().points[1], (IntPoint{40, 73})) << "the right box of the radius row is horizontal";
    TypeInto(circle_->Box(C::kRadiusYId), "30", dlg_->okButton);
    EXPECT_EQ(Layout().points[1], (IntPoint{40, 30}));
    TypeInto(circle_->Box(C::kCentreYId), "-300", dlg_->okButton);
    EXPECT_EQ(Layout().points[0], (IntPoint{50, -200})) << "held to the box's range";
    TypeInto(circle_->Box(C::kBeginAngleId), "-90", dlg_->okButton);
    TypeInto(circle_->Box(C::kMoveAngleId), "180", dlg_->okButton);
    EXPECT_EQ(Layout().points[2], (IntPoint{-90, 180}));
    ExpectCanvasShowsLayout(dlg_->canvas);
}

TEST_F(LayoutEditorTest, ListAndBoxesEditTheSelectedPoint) {
    // A real click on the second row of the list.
    wxUIActionSimulator sim;
    const wxRect list = line_->list->GetScreenRect();
    const int rowHeight = line_->list->RowHeight();
    // Aims at the middle of the second row: with a 20 px row, for example, list.y + 20 + 10 + 1 =
    // list.y + 31. The +30 in x keeps the pointer inside the list's text.
    sim.MouseMove(wxPoint(list.x + 30, list.y + rowHeight + rowHeight / 2 + 1));
    sim.MouseClick();
    ASSERT_TRUE(test::PumpUntil([&] { return dlg_->canvas->SelectedIndex() == 1; }));
    EXPECT_EQ(line_->list->GetSelection(), 1);
    EXPECT_EQ(line_->xBox->GetValue(), 0);
    EXPECT_EQ(line_->yBox->GetValue(), 100);

    TypeInto(line_->xBox, "25", dlg_->okButton);
    EXPECT_EQ(Layout().points[1], (IntPoint{25, 100}));
    EXPECT_EQ(line_->list->GetString(1), "[25, 100]");
    TypeInto(line_->yBox, "600", dlg_->okButton);
    // 600 lies beyond the box's limit, so both the point and its list row hold 499.
    EXPECT_EQ(Layout().points[1], (IntPoint{25, 499})) << "held to the limits";
    EXPECT_EQ(line_->list->GetString(1), "[25, 499]");
    ExpectCanvasShowsLayout(dlg_->canvas);
}

TEST_F(LayoutEditorTest, SaveUnderANameKeepsTheDialogAsItWas) {
    test::SendMouse(wxEVT_LEFT_DOWN, dlg_->canvas, wxPoint(150, 150));
    test::SendMouse(wxEVT_LEFT_UP, dlg_->canvas, wxPoint(150, 150));
    const Points edited = Layout().points;

    // wxTEST_DIALOG runs Press and answers the name dialog it opens with the given name.
    wxTEST_DIALOG(Press(dlg_->saveButton), ExpectName(""));
    EXPECT_FALSE(fs::exists(fs::path(module_.path()) / "layout" / "latest.zellayout"));
    EXPECT_TRUE(messages_.requests().empty()) << "an empty name does nothing";

    // "latest" is reserved: the user gets the UsePluginMsg message and no file is written.
    wxTEST_DIALOG(Press(dlg_->saveButton), ExpectName("latest"));
    ASSERT_EQ(messages_.requests().size(), 1u);
    EXPECT_EQ(messages_.requests()[0].text, Translate("UsePluginMsg"));
    EXPECT_FALSE(fs::exists(EntryPath("latest")));

    // The characters '/', ':' and '?' each become '_', so "a/b:c?" is saved as a_b_c_. Saving
    // changes neither the working layout nor the mode.
    wxTEST_DIALOG(Press(dlg_->saveButton), ExpectName("a/b:c?"));
    ASSERT_TRUE(fs::exists(EntryPath("a_b_c_")));
    LayoutData loaded;
    ASSERT_TRUE(loaded.Load("a_b_c_"));
    EXPECT_EQ(loaded.points, edited);
    EXPECT_EQ(Layout().points, edited);
    EXPECT_TRUE(dlg_->lineRadio->GetValue());
    EXPECT_TRUE(dlg_->IsShown());

    // Cancel saves nothing.
    wxTEST_DIALOG(Press(dlg_->saveButton), ExpectName("other", wxID_CANCEL));
    EXPECT_FALSE(fs::exists(EntryPath("other")));

    // A name the file system refuses: the user is told it was not saved.
    messages_.Clear();
    // A 300-character name gives a file write error; the dialog stays open.
    wxTEST_DIALOG(Press(dlg_->saveButton), ExpectName(wxString(300, 'n')));
    ASSERT_EQ(messages_.requests().size(), 1u);
    EXPECT_EQ(messages_.requests()[0].caption, Translate("File write error"));
    EXPECT_NE(messages_.requests()[0].text.find(Translate("SaveErrorMsg")), std::string::npos);
    EXPECT_TRUE(dlg_->IsShown());
}

// OK ends the modal run with 4 and stores the working layout as "latest". The canvas click at
// (150, 150) shows up as the third point {50, 50}.
TEST(LayoutEditorRun, OkSavesLatestAndEndsWith4) {
    test::ScopedModuleFolder module;
    LayoutDlg dlg(nullptr);
    test::RunSoon([&] {
        test::SendMouse(wxEVT_LEFT_DOWN, dlg.canvas, wxPoint(150, 150));
        test::SendMouse(wxEVT_LEFT_UP, dlg.canvas, wxPoint(150, 150));
        RealClick(dlg.okButton);
    }, 200);
    EXPECT_EQ(dlg.ShowModal(), 4);
    LayoutData latest;
    // Clearing the points first makes sure that the points compared come from the file and not
    // from the defaults.
    latest.points.clear();
    ASSERT_TRUE(fs::exists(module.Entry("layout", "latest.zellayout")));
    ASSERT_TRUE(latest.Load(kLatestName));
    EXPECT_EQ(latest.points, (Points{{0, 0}, {0, 100}, {50, 50}}));
    EXPECT_EQ(dlg.layout.points, latest.points) << "the creator reads the working layout";
}

// Cancel and Escape both end with 16, and neither writes "latest".
TEST(LayoutEditorRun, CancelAndEscapeEndWith16AndSaveNothing) {
    test::ScopedModuleFolder module;
    {
        LayoutDlg dlg(nullptr);
        test::RunSoon([&] { RealClick(dlg.cancelButton); }, 200);
        EXPECT_EQ(dlg.ShowModal(), 16);
    }
    {
        LayoutDlg dlg(nullptr);
        EXPECT_EQ(test::ShowAndPressEscape(dlg, dlg.okButton), 16);
    }
    EXPECT_FALSE(fs::exists(module.Entry("layout", "latest.zellayout")));
}

// Runs the editor's "..." generator with the position dialog answered by a
// timer: `fill` sets the dialog's boxes, then OK (or Cancel) is clicked.
template <class Dialog>
int RunPositionDialog(LineLayoutSettingPanel* panel, int generator, const std::function<void(Dialog&)>& fill,
                      bool ok = true) {
    // Counts the timer runs that found the dialog. If it was not up after 200 ms, the timer
    // returns without closing it and the result is 0.
    int seen = 0;
    test::RunSoon([&] {
        Dialog* dialog = test::FindShownWindow<Dialog>();
        if (dialog == nullptr) return;
        ++seen;
        fill(*dialog);
        Press(ok ? dialog->okButton : dialog->cancelButton);
    }, 200);
    // The generator to run is chosen from the choice's selection. Press then blocks in the
    // position dialog's modal loop, where the timer answers it.
    panel->choice->SetSelection(generator);
    Press(panel->generateButton);
    return seen;
}

// 100 / 3 = 33.3, giving 33, and 200 / 3 = 66.7, giving 67: the division points are rounded to the
// nearest integer.
TEST_F(LayoutEditorTest, LineGeneratorRefillsListAndPicture) {
    const int seen = RunPositionDialog<LinePosDlg>(line_, LineLayoutSettingPanel::kLineGenerator, [](LinePosDlg& d) {
        d.beginX->SetValue(0);
        d.beginY->SetValue(0);
        d.endX->SetValue(100);
        d.endY->SetValue(0);
        d.division->SetValue(3);
    });
    ASSERT_EQ(seen, 1);
    EXPECT_EQ(Layout().points, (Points{{0, 0}, {33, 0}, {67, 0}, {100, 0}}));
    EXPECT_EQ(ListTexts(line_->list), (std::vector<std::string>{"[0, 0]", "[33, 0]", "[67, 0]", "[100, 0]"}));
    EXPECT_EQ(line_->list->GetSelection(), 0);
    ExpectCanvasShowsLayout(dlg_->canvas);
}

// With the dialog's defaults (36 vertices) the layout has 37 points, the last lying next to the
// first; it stays in Line mode.
TEST_F(LayoutEditorTest, PolygonGeneratorWithItsDefaults) {
    ASSERT_EQ(RunPositionDialog<PolygonPosDlg>(line_, LineLayoutSettingPanel::kPolygonGenerator,
                                               [](PolygonPosDlg&) {}),
              1);
    ASSERT_EQ(Layout().points.size(), 37u);
    EXPECT_EQ(line_->list->GetCount(), 37u);
    EXPECT_EQ(line_->list->GetString(0), "[50, -25]");
    EXPECT_EQ(line_->list->GetString(36), "[49, -25]");
    EXPECT_FALSE(Layout().circleMode);
    ExpectCanvasShowsLayout(dlg_->canvas);
}

TEST_F(LayoutEditorTest, CancelledGeneratorLeavesTheLayout) {
    const wxImage before = dlg_->canvas->Backing().ConvertToImage();
    ASSERT_EQ(RunPositionDialog<PolygonPosDlg>(line_, LineLayoutSettingPanel::kPolygonGenerator,
                                               [](PolygonPosDlg& d) { d.vertices->SetValue(5); }, false),
              1);
    EXPECT_EQ(Layout().points, (Points{{0, 0}, {0, 100}}));
    EXPECT_EQ(line_->list->GetCount(), 2u);
    const wxImage after = dlg_->canvas->Backing().ConvertToImage();
    // The 300 * 300 * 3 byte compare assumes a 300×300 backing.
    EXPECT_EQ(0, std::memcmp(before.GetData(), after.GetData(), 300 * 300 * 3));
}

// Answers the toolkit's file dialog as a user would: once it is on the
// screen, checks what it asks, selects `path` in the native chooser, waits
// until the chooser holds it and accepts (or cancels). Returns how many file
// dialogs were answered.
constexpr int kGiveUpTicks = 400;  // 20 s of 50 ms ticks

// Answers the native chooser from a 50 ms GLib timeout, which runs inside the file dialog's modal
// loop. The watcher notes which toolkit dialog entered its modal loop so that its message,
// wildcard and name can be checked; Enter returns wxID_NONE so the dialog runs as usual.
int AnswerFileDialog(const std::string& path, bool accept, const std::function<void()>& open) {
    // Notes each dialog that starts its modal loop and lets it run as usual.
    struct Watcher : wxModalDialogHook {
        wxDialog* entered = nullptr;
        int Enter(wxDialog* dialog) override {
            entered = dialog;
            return wxID_NONE;
        }
        void Exit(wxDialog*) override {}
    };
    struct State {
        std::string path;
        bool accept;
        Watcher watcher;
        int answered = 0;
        int ticks = 0;
        bool selected = false;
    } state{path, accept, {}};
    state.watcher.Register();
    const guint source = g_timeout_add(
        50,
        [](gpointer data) -> gboolean {
            auto* st = static_cast<State*>(data);
            GtkWidget* chooser = nullptr;
            GList* windows = gtk_window_list_toplevels();
            for (GList* w = windows; w != nullptr; w = w->next)
                if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data)))
                    chooser = GTK_WIDGET(w->data);
            g_list_free(windows);
            // No chooser mapped yet: each tick counts, and after 400 ticks (20 s) the source
            // removes itself.
            if (chooser == nullptr) return ++st->ticks > kGiveUpTicks ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
            // Never leave the dialog open: give up after a while.
            if (!st->accept || ++st->ticks > kGiveUpTicks) {
                if (st->accept) ADD_FAILURE() << "the chooser never held " << st->path;
                gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
                st->answered += !st->accept;
                return G_SOURCE_REMOVE;
            }
            // First tick with the chooser: check the toolkit dialog, ask for the file, and look
            // for the result on a later tick.
            if (!st->selected) {
                if (auto* dlg = dynamic_cast<wxFileDialog*>(st->watcher.entered)) {
                    EXPECT_EQ(dlg->GetMessage(), "Open a file");
                    EXPECT_EQ(dlg->GetWildcard(), LineLayoutSettingPanel::kCsvWildcard);
                    EXPECT_EQ(dlg->GetName(), "filedlg");
                } else {
                    ADD_FAILURE() << "the file dialog is not a toolkit window";
                }
                gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), st->path.c_str());
                st->selected = true;
                return G_SOURCE_CONTINUE;
            }
            gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
            const bool ready = chosen != nullptr && st->path == chosen;
            g_free(chosen);
            if (!ready) {
                // The chooser loads folders in the background; ask again now
                // and then until it shows the file selected.
                if (st->ticks % 20 == 0) gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), st->path.c_str());
                return G_SOURCE_CONTINUE;
            }
            gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
            ++st->answered;
            return G_SOURCE_REMOVE;
        },
        &state);
    open();
    // The source is still live only when nothing was answered and the limit was not passed: every
    // other path returned G_SOURCE_REMOVE, so removing it again is avoided.
    if (state.answered == 0 && state.ticks <= kGiveUpTicks) g_source_remove(source);
    state.watcher.Unregister();
    return state.answered;
}

// The expected layout starts with {0, 0}; the header row gives no point, and the three-field row
// gives {40, 0}. -700 stays in the point but is shown as -500.
TEST_F(LayoutEditorTest, CsvImportRefreshesListAndPicture) {
    const std::string csv = module_.path() + "/points.csv";
    test::WriteFileBytes(csv, "x,y\r\n10,20\r\n-700,30\r\n40,50,60\r\n");
    line_->choice->SetSelection(LineLayoutSettingPanel::kFileGenerator);
    ASSERT_EQ(AnswerFileDialog(csv, true, [&] { Press(line_->generateButton); }), 1);
    EXPECT_EQ(Layout().points, (Points{{0, 0}, {10, 20}, {-700, 30}, {40, 0}}));
    EXPECT_EQ(ListTexts(line_->list), (std::vector<std::string>{"[0, 0]", "[10, 20]", "[-500, 30]", "[40, 0]"}))
        << "the list shows values held to the limits, the points keep theirs";
    EXPECT_EQ(line_->list->GetSelection(), 0);
    ExpectCanvasShowsLayout(dlg_->canvas);

    // A file that yields fewer than two points gives the default layout.
    test::WriteFileBytes(csv, "5,5\n");
    // A single point is too few, so the layout falls back to the two defaults.
    ASSERT_EQ(AnswerFileDialog(csv, true, [&] { Press(line_->generateButton); }), 1);
    EXPECT_EQ(Layout().points, (Points{{0, 0}, {0, 100}}));
    EXPECT_EQ(line_->list->GetCount(), 2u);

    // Cancelling the file dialog changes nothing.
    test::SendMouse(wxEVT_LEFT_DOWN, dlg_->canvas, wxPoint(150, 150));
    test::SendMouse(wxEVT_LEFT_UP, dlg_->canvas, wxPoint(150, 150));
    // A cancelled chooser keeps the three points, the canvas click included.
    ASSERT_EQ(AnswerFileDialog(csv, false, [&] { Press(line_->generateButton); }), 1);
    EXPECT_EQ(Layout().points, (Points{{0, 0}, {0, 100}, {50, 50}}));
    EXPECT_EQ(line_->list->GetCount(), 3u);
}

// Cancel leaves the circle layout untouched. OK with the line defaults gives the vertical segment
// from {50, 0} to {50, 100} and switches to Line mode.
TEST(PositionDialogs, OkWithTheDefaultsAndCancel) {
    LayoutData layout;
    layout.SetCircleDefaults();
    {
        LinePosDlg dlg(nullptr, &layout);
        test::RunSoon([&] { RealClick(dlg.cancelButton); }, 200);
        EXPECT_EQ(dlg.ShowModal(), 16);
        EXPECT_TRUE(layout.circleMode) << "Cancel leaves the layout";
    }
    {
        LinePosDlg dlg(nullptr, &layout);
        EXPECT_EQ(dlg.GetTitle(), "Position of lines");
        test::RunSoon([&] { RealClick(dlg.okButton); }, 200);
        EXPECT_EQ(dlg.ShowModal(), 4);
        EXPECT_FALSE(layout.circleMode);
        EXPECT_EQ(layout.points, (Points{{50, 0}, {50, 100}}));
    }
    {
        PolygonPosDlg dlg(nullptr, &layout);
        EXPECT_EQ(dlg.GetTitle(), "Position of polygon");
        const struct {
            wxSpinText* box;
            int min, max, value;
        } boxes[] = {
            {dlg.centreX, -200, 200, 50}, {dlg.centreY, -200, 200, 50}, {dlg.radiusX, 5, 100, 75},
            {dlg.radiusY, 5, 100, 75},    {dlg.vertices, 3, 90, 36},    {dlg.angle, 0, 359, 0},
            {dlg.division, 1, 4, 1},
        };
        for (const auto& b : boxes) {
            EXPECT_EQ(b.box->GetMin(), b.min);
            EXPECT_EQ(b.box->GetMax(), b.max);
            EXPECT_EQ(b.box->GetValue(), b.value);
        }
        test::RunSoon([&] {
            dlg.vertices->SetValue(4);
            dlg.radiusX->SetValue(50);
            dlg.radiusY->SetValue(50);
            dlg.division->SetValue(2);
            RealClick(dlg.okButton);
        }, 200);
        EXPECT_EQ(dlg.ShowModal(), 4);
        // 4 vertices with 2 divisions per edge give 4 × 2 = 8 points plus the closing point, 9 in
        // all. With centre (50, 50) and radius 50 this is vertex {50, 0}, the edge's middle {75,
        // 25} and then vertex {100, 50}.
        ASSERT_EQ(layout.points.size(), 9u);
        EXPECT_EQ(layout.points[0], (IntPoint{50, 0}));
        EXPECT_EQ(layout.points[1], (IntPoint{75, 25}));
        EXPECT_EQ(layout.points[2], (IntPoint{100, 50}));
    }
}

}  // namespace
}  // namespace velmark

int main(int argc, char** argv) { return velmark::test::RunGuiTests(argc, argv); }
