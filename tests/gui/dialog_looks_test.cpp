// The layout editor, the shape editor, the two position dialogs and a row
// of the number and colour controls on the screen, in English and in
// Japanese: every control at its place and whole (its native widget asks
// for no more room than it has), the compact style on our windows only, and
// a screenshot of each (<build>/screenshots/) for review.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/dialog.h>

#include <memory>

#include "base/translate.h"
#include "tests/gui/gui_support.h"
#include "tests/support/test_support.h"
#include "ui/controls.h"
#include "ui/gtk_style.h"
#include "ui/layout_dlg.h"
#include "ui/position_dlgs.h"
#include "ui/shape_dlg.h"

namespace velmark {
namespace {

using test::Placement;

// Each test runs once in English and once in Japanese (see the instantiation below). TearDown
// switches back to English for the tests that follow.
class DialogLooks : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { test::UseLanguage(GetParam()); }
    void TearDown() override { test::UseLanguage("en"); }
    // Screenshot names end in the language, for example "layout-editor-line-ja".
    std::string Shot(const std::string& name) { return name + "-" + GetParam(); }

    test::ScopedModuleFolder module_;
};

// Gives the 28 places of the layout editor's controls. Those of the dialog are relative to its
// client area; those inside the line and circle panels are relative to their panel. The two panels
// share one rect, 320, 60, 140 x 250.
std::vector<Placement> LayoutDlgPlacements(LayoutDlg& dlg) {
    LineLayoutSettingPanel& line = *dlg.linePanel;
    CircleLayoutSettingPanel& circle = *dlg.circlePanel;
    using C = CircleLayoutSettingPanel;
    // In the circle panel the x and y boxes sit at 10 and 80 with a 10 px comma between them, and
    // the two angle boxes sit in the right column only.
    return {
        {"canvas", dlg.canvas, {10, 10, 300, 300}},
        {"Layout mode box", dlg.modeBox, {320, 10, 140, 50}},
        {"Line radio", dlg.lineRadio, {330, 30, 60, 20}},
        {"Circle radio", dlg.circleRadio, {390, 30, 60, 20}},
        {"line panel", dlg.linePanel, {320, 60, 140, 250}},
        {"circle panel", dlg.circlePanel, {320, 60, 140, 250}},
        {"Save", dlg.saveButton, {10, 320, 130, 20}},
        {"OK", dlg.okButton, {280, 320, 90, 20}},
        {"Cancel", dlg.cancelButton, {370, 320, 90, 20}},
        {"generator choice", line.choice, {0, 0, 110, 20}},
        {"...", line.generateButton, {110, 0, 30, 20}},
        {"point list", line.list, {0, 20, 140, 210}},
        {"X label", line.xLabel, {0, 230, 20, 20}},
        {"X box", line.xBox, {20, 230, 50, 20}},
        {"Y label", line.yLabel, {70, 230, 20, 20}},
        {"Y box", line.yBox, {90, 230, 50, 20}},
        {"Center label", circle.centreLabel, {0, 0, 140, 20}},
        {"centre x", circle.Box(C::kCentreXId), {10, 20, 60, 20}},
        {"centre comma", circle.commas[0], {70, 20, 10, 20}},
        {"centre y", circle.Box(C::kCentreYId), {80, 20, 60, 20}},
        {"Radius label", circle.radiusLabel, {0, 50, 140, 20}},
        {"vertical radius", circle.Box(C::kRadiusYId), {10, 70, 60, 20}},
        {"radius comma", circle.commas[1], {70, 70, 10, 20}},
        {"horizontal radius", circle.Box(C::kRadiusXId), {80, 70, 60, 20}},
        {"Begin angle label", circle.beginLabel, {0, 100, 140, 20}},
        {"begin angle", circle.Box(C::kBeginAngleId), {80, 120, 60, 20}},
        {"Move angle label", circle.moveLabel, {0, 150, 140, 20}},
        {"move angle", circle.Box(C::kMoveAngleId), {80, 170, 60, 20}},
    };
}

TEST_P(DialogLooks, LayoutEditorInBothModes) {
    LayoutDlg dlg(nullptr);
    // 470 leaves a 10 px margin after Cancel, which ends at 370 + 90 = 460.
    EXPECT_EQ(dlg.GetClientSize(), wxSize(470, 350));
    EXPECT_EQ(dlg.GetName(), "dialog");
    test::ShowAndSettle(&dlg);
    // The list given has 28 entries, and 28 is the count expected back.
    EXPECT_EQ(test::ExpectPlacements(LayoutDlgPlacements(dlg)), 28);
    EXPECT_TRUE(HasCompactStyle(dlg.okButton));
    EXPECT_FALSE(test::SaveScreenshot(&dlg, Shot("layout-editor-line")).empty());

    // SetValue on a radio button sends no event in wx, so the event is sent by hand with the
    // circle radio's id to switch the panels.
    dlg.circleRadio->SetValue(true);
    wxCommandEvent circle(wxEVT_RADIOBUTTON, LayoutDlg::kCircleRadioId);
    circle.SetEventObject(dlg.circleRadio);
    dlg.circleRadio->GetEventHandler()->ProcessEvent(circle);
    // The pump gives the switched panels time to lay out and paint before the screenshot.
    test::Pump(150);
    EXPECT_TRUE(dlg.circlePanel->IsShown());
    EXPECT_FALSE(dlg.linePanel->IsShown());
    EXPECT_FALSE(test::SaveScreenshot(&dlg, Shot("layout-editor-circle")).empty());
}

TEST_P(DialogLooks, ShapeEditorWithACurve) {
    ShapeDlg dlg(nullptr);
    // The list that follows has 7 entries, matching the 7 expected.
    EXPECT_EQ(dlg.GetClientSize(), wxSize(370, 260));
    EXPECT_EQ(dlg.GetName(), "dialog");
    test::ShowAndSettle(&dlg);
    EXPECT_EQ(test::ExpectPlacements({
                  {"canvas", dlg.canvas, {10, 10, 350, 150}},
                  {"Type of line box", dlg.typeBox, {10, 170, 350, 50}},
                  {"Straight radio", dlg.straightRadio, {25, 190, 160, 20}},
                  {"Curve radio", dlg.curveRadio, {185, 190, 160, 20}},
                  {"Save", dlg.saveButton, {10, 230, 110, 20}},
                  {"OK", dlg.okButton, {160, 230, 100, 20}},
                  {"Cancel", dlg.cancelButton, {260, 230, 100, 20}},
              }),
              7);
    EXPECT_TRUE(HasCompactStyle(dlg.okButton));

    // A curve through four points, the second one selected.
    dlg.WorkingShape().points = {{0, 0}, {25, -60}, {60, 70}, {100, 0}};
    const IntPoint second = dlg.canvas->PercentToPixel({25, -60});
    // A press and release on the second point selects it, which the check on index 1 confirms.
    test::SendMouse(wxEVT_LEFT_DOWN, dlg.canvas, wxPoint(second.x, second.y));
    test::SendMouse(wxEVT_LEFT_UP, dlg.canvas, wxPoint(second.x, second.y));
    dlg.curveRadio->SetValue(true);
    wxCommandEvent curve(wxEVT_RADIOBUTTON, ShapeDlg::kCurveId);
    curve.SetEventObject(dlg.curveRadio);
    dlg.curveRadio->GetEventHandler()->ProcessEvent(curve);
    // The curve flag is already set when the handler returns, before any pump.
    EXPECT_TRUE(dlg.WorkingShape().curve);
    EXPECT_EQ(dlg.canvas->SelectedIndex(), 1);
    test::Pump(150);
    EXPECT_FALSE(test::SaveScreenshot(&dlg, Shot("shape-editor-curve")).empty());
}

TEST_P(DialogLooks, PositionDialogs) {
    // Both position dialogs edit this one layout. Each lives in its own block, so it is destroyed
    // before the next is built.
    LayoutData layout;
    {
        LinePosDlg dlg(nullptr, &layout);
        EXPECT_EQ(dlg.GetClientSize(), wxSize(230, 110));
        test::ShowAndSettle(&dlg);
        // The five labels are Begin, a comma, End, a comma and Division. The division box lines up
        // with the y column at 160.
        ASSERT_EQ(dlg.labels.size(), 5u);
        EXPECT_EQ(test::ExpectPlacements({
                      {"Begin", dlg.labels[0], {10, 10, 80, 20}},
                      {"begin x", dlg.beginX, {90, 10, 60, 20}},
                      {"begin comma", dlg.labels[1], {150, 10, 10, 20}},
                      {"begin y", dlg.beginY, {160, 10, 60, 20}},
                      {"End", dlg.labels[2], {10, 30, 80, 20}},
                      {"end x", dlg.endX, {90, 30, 60, 20}},
                      {"end comma", dlg.labels[3], {150, 30, 10, 20}},
                      {"end y", dlg.endY, {160, 30, 60, 20}},
                      {"Division", dlg.labels[4], {10, 50, 80, 20}},
                      {"division", dlg.division, {160, 50, 60, 20}},
                      {"OK", dlg.okButton, {15, 80, 90, 20}},
                      {"Cancel", dlg.cancelButton, {115, 80, 90, 20}},
                  }),
                  12);
        EXPECT_FALSE(test::SaveScreenshot(&dlg, Shot("position-of-lines")).empty());
    }
    {
        PolygonPosDlg dlg(nullptr, &layout);
        EXPECT_EQ(dlg.GetClientSize(), wxSize(230, 150));
        test::ShowAndSettle(&dlg);
        // Seven labels: Center, comma, Radius, comma, Vertex, Angle, Division. The single-value
        // boxes again sit in the y column.
        ASSERT_EQ(dlg.labels.size(), 7u);
        EXPECT_EQ(test::ExpectPlacements({
                      {"Center", dlg.labels[0], {10, 10, 80, 20}},
                      {"centre x", dlg.centreX, {90, 10, 60, 20}},
                      {"centre comma", dlg.labels[1], {150, 10, 10, 20}},
                      {"centre y", dlg.centreY, {160, 10, 60, 20}},
                      {"Radius", dlg.labels[2], {10, 30, 80, 20}},
                      {"radius x", dlg.radiusX, {90, 30, 60, 20}},
                      {"radius comma", dlg.labels[3], {150, 30, 10, 20}},
                      {"radius y", dlg.radiusY, {160, 30, 60, 20}},
                      {"Vertex", dlg.labels[4], {10, 50, 80, 20}},
                      {"vertices", dlg.vertices, {160, 50, 60, 20}},
                      {"Angle", dlg.labels[5], {10, 70, 80, 20}},
                      {"angle", dlg.angle, {160, 70, 60, 20}},
                      {"Division", dlg.labels[6], {10, 90, 80, 20}},
                      {"division", dlg.division, {160, 90, 60, 20}},
                      {"OK", dlg.okButton, {15, 120, 90, 20}},
                      {"Cancel", dlg.cancelButton, {115, 120, 90, 20}},
                  }),
                  16);
        EXPECT_FALSE(test::SaveScreenshot(&dlg, Shot("position-of-polygon")).empty());
    }
}

// Positions of inner parts are relative to their control. The number box's text (50 wide) and
// arrows (12 wide at 47) overlap by 3 px, and the slider row's caption, slider and number (100 +
// 140 + 60) fill its 300 px.
TEST_P(DialogLooks, RowOfCustomControls) {
    wxDialog dlg(nullptr, wxID_ANY, "controls");
    dlg.SetClientSize(440, 80);
    auto* spin = new wxSpinText();
    spin->Create(&dlg, 10, wxPoint(10, 10), wxSize(60, 20));
    spin->SetRange(-200, 200);
    spin->SetValue(-123);
    auto* slider = new wxZELSlider();
    // The caption goes through Translate, so the Japanese run lays out Japanese text.
    slider->Create(&dlg, 11, wxString::FromUTF8(Translate("Thickness")), wxPoint(80, 10), wxSize(300, 20));
    slider->SetValue(40);
    auto* colour = new wxColorButton();
    colour->Create(&dlg, wxPoint(390, 10), wxSize(40, 20), *wxRED);
    auto* narrow = new wxSpinText();
    narrow->Create(&dlg, 12, wxPoint(10, 50), wxSize(50, 20));
    // 499 in -500..499 must still fit in a box only 50 wide.
    narrow->SetRange(-500, 499);
    narrow->SetValue(499);
    ApplyCompactStyle(&dlg);
    test::ShowAndSettle(&dlg);
    EXPECT_EQ(test::ExpectPlacements({
                  {"number box", spin, {10, 10, 60, 20}},
                  {"number box text", spin->Text(), {0, 0, 50, 20}},
                  {"number box arrows", spin->Spin(), {47, 0, 12, 20}},
                  {"slider row", slider, {80, 10, 300, 20}},
                  {"slider caption", slider->Caption(), {0, 0, 100, 20}},
                  {"slider", slider->Slider(), {100, 0, 140, 20}},
                  {"slider number", slider->Number(), {240, 0, 60, 20}},
                  {"colour button", colour, {390, 10, 40, 20}},
                  {"narrow number box", narrow, {10, 50, 50, 20}},
              }),
              9);
    EXPECT_FALSE(test::SaveScreenshot(&dlg, Shot("custom-controls")).empty());
}

INSTANTIATE_TEST_SUITE_P(Languages, DialogLooks, ::testing::Values("en", "ja"));

// The style sheet belongs to our windows: a window of the host, shown at
// the same time, keeps GTK's own sizes.
TEST(CompactStyle, StaysOnOurWindows) {
    // A plain GTK window made outside wx, standing in for a window of the host.
    GtkWidget* hostWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* hostButton = gtk_button_new_with_label("Host");
    gtk_container_add(GTK_CONTAINER(hostWindow), hostButton);
    gtk_widget_show_all(hostWindow);
    int before = 0, natural = 0;
    // Its button's minimum height is measured before our style exists anywhere.
    gtk_widget_get_preferred_height(hostButton, &before, &natural);

    wxDialog dlg(nullptr, wxID_ANY, "ours");
    auto* ours = new wxButton(&dlg, wxID_ANY, "Ours", wxPoint(10, 10), wxSize(90, 20));
    // A second control, so that the dialog does not stretch the first.
    new wxButton(&dlg, wxID_ANY, "Other", wxPoint(10, 40), wxSize(90, 20));
    ApplyCompactStyle(&dlg);
    test::ShowAndSettle(&dlg);

    int after = 0;
    // The same measure again, now that our styled dialog is showing, must be unchanged.
    gtk_widget_get_preferred_height(hostButton, &after, &natural);
    EXPECT_EQ(after, before);
    EXPECT_GT(before, 20) << "GTK's default button is taller than our 20 pixels";
    // Our button, styled, must ask for no more than 20 px of height.
    EXPECT_LE(test::WantedSize(ours).y, 20);
    gtk_widget_destroy(hostWindow);
}

}  // namespace
}  // namespace velmark

int main(int argc, char** argv) { return velmark::test::RunGuiTests(argc, argv); }
