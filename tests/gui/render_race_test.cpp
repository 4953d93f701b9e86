// The dialog's render thread and its preview reading the mask at the same
// moments: settings changed one after the other while renders run, the
// preview redrawn (and scrolled and zoomed) meanwhile, progress and end
// events handled, and a "Draw" that joins a running render. The test
// script runs this program under ThreadSanitizer, which reports any access
// of the two threads that is not ordered.
#include <gtest/gtest.h>

#include <cstdlib>

#include "host/image_exchange.h"
#include "hostprog/hostkit/test_host.h"
#include "tests/gui/gui_support.h"
#include "tests/support/test_support.h"
#include "ui/main_dlg.h"

namespace velmark {
namespace {

void NoModule(int16_t, void*, intptr_t*, int16_t* result) { *result = 0; }

TEST(RenderRace, ThePreviewReadsTheMaskWhileRendersRun) {
    test::ScopedModuleFolder module;
    test::MessageRecorder messages;
    ::setenv("XDG_CONFIG_HOME", (module.path() + "/config").c_str(), 1);
    hostkit::HostImage page;
    page.width = 900;
    page.height = 700;
    page.transparency = true;
    page.Allocate(200);
    hostkit::TestHost host(&NoModule);
    ASSERT_EQ(host.Begin(page, hostkit::RunOptions{}), "");
    EffectRenderer renderer;
    ASSERT_EQ(PrepareHostImage(host.record(), renderer), noErr);
    renderer.params.layout.SetCircleDefaults();
    renderer.params.direction = 2;
    renderer.params.space = 3;
    renderer.params.length = 600;

    auto* dialog = new ZELMainDlg(renderer, host.record());
    test::ShowAndSettle(dialog);
    int overlapping = 0;
    for (int change = 0; change < 24; ++change) {
        // A setting changes: the running render is stopped, the next starts.
        dialog->antialias->SetValue(change % 2 == 0);
        dialog->space->SetValue(2 + change % 5);
        dialog->TransferControlsToParams();
        // The preview reads the mask while the render writes it.
        for (int redraw = 0; redraw < 6; ++redraw) {
            const bool running = dialog->RenderThread() != nullptr && dialog->RenderThread()->Running();
            overlapping += running;
            dialog->preview->RedrawPreview(false);
            if (redraw == 3) {
                dialog->zoomStep = change % 7 - 3;
                dialog->UpdateZoom();
            }
            test::Pump(2);
        }
        // Now and then a render runs to its end and its events arrive.
        if (change % 6 == 5) {
            ASSERT_TRUE(test::PumpUntil([&] {
                return dialog->RenderThread() == nullptr || !dialog->RenderThread()->Running();
            }, 60000));
            test::Pump(20);
            EXPECT_EQ(dialog->gauge->GetValue(), 0);
        }
    }
    EXPECT_GT(overlapping, 20) << "the preview was redrawn while renders ran";

    // "Draw" joins the render it catches.
    dialog->TransferControlsToParams();
    test::RunSoon([&] {
        wxCommandEvent draw(wxEVT_BUTTON, wxID_OK);
        draw.SetEventObject(dialog->drawButton);
        dialog->drawButton->GetEventHandler()->ProcessEvent(draw);
    }, 1);
    EXPECT_EQ(dialog->ShowModal(), wxOK);
    EXPECT_EQ(dialog->RenderThread(), nullptr);
    dialog->Destroy();
    test::Pump(20);
    host.End(false);
    ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace velmark

int main(int argc, char** argv) { return velmark::test::RunGuiTests(argc, argv); }
