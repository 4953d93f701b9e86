// The module's toolkit with a display: real message boxes with their
// translated texts, made transient for the host's window, across several
// start/stop cycles in one process.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/uiaction.h>
#include <wx/dialog.h>
#include <wx/log.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/host_session.h"
#include "base/messages.h"
#include "engine/effect_renderer.h"
#include "host/plugin_main.h"
#include "hostprog/hostkit/test_host.h"
#include "store/dialog_geometry.h"
#include "ui/main_dlg.h"
#include "ui/toolkit.h"
#include "tests/support/test_support.h"

namespace velmark {
namespace {

// PluginMainEntry runs with the module's own toolkit, as in the module.
const bool kToolkitInstalled = (InstallWxToolkit(), true);

namespace fs = std::filesystem;

// What a shown message box held when the test closed it.
struct SeenBox {
    std::string title, text, secondary;
    GtkWindow* transientFor = nullptr;
    bool visible = false;
};
std::vector<SeenBox> g_seen;

// Runs inside the box's modal loop: records the first shown message box and
// closes it with OK.
gboolean CloseShownBox(gpointer) {
    GList* windows = gtk_window_list_toplevels();
    bool closed = false;
    for (GList* w = windows; w != nullptr && !closed; w = w->next) {
        if (!GTK_IS_MESSAGE_DIALOG(w->data) || !gtk_widget_get_visible(GTK_WIDGET(w->data))) continue;
        GtkWindow* box = GTK_WINDOW(w->data);
        SeenBox seen;
        const char* title = gtk_window_get_title(box);
        seen.title = title != nullptr ? title : "";
        gchar* text = nullptr;
        gchar* secondary = nullptr;
        g_object_get(box, "text", &text, "secondary-text", &secondary, nullptr);
        seen.text = text != nullptr ? text : "";
        seen.secondary = secondary != nullptr ? secondary : "";
        g_free(text);
        g_free(secondary);
        seen.transientFor = gtk_window_get_transient_for(box);
        seen.visible = gtk_widget_get_mapped(GTK_WIDGET(box));
        g_seen.push_back(seen);
        gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
        closed = true;
    }
    g_list_free(windows);
    return closed ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

// The module folder with the real catalogues, in Japanese.
class JapaneseModule {
public:
    JapaneseModule() {
        for (const char* lang : {"en", "ja"}) {
            fs::create_directories(fs::path(module_.path()) / lang / "LC_MESSAGES");
            fs::copy_file(fs::path(VELMARK_BIN_DIR) / lang / "LC_MESSAGES" / "rarur.mo",
                          fs::path(module_.path()) / lang / "LC_MESSAGES" / "rarur.mo");
        }
        ::setenv("LANGUAGE", "ja", 1);
    }
    ~JapaneseModule() {
        ShutdownToolkit();
        ::unsetenv("LANGUAGE");
    }

private:
    test::ScopedModuleFolder module_;
};

std::string AllTexts(const SeenBox& box) { return box.title + "|" + box.text + "|" + box.secondary; }

TEST(ToolkitWithDisplay, ShowsRealBoxesAcrossSeveralStartsAndStops) {
    JapaneseModule module;
    for (int run = 0; run < 4; ++run) {
        EnsureToolkit();
        ASSERT_TRUE(ToolkitHasDisplay()) << "the tests run under a private X server";
        g_seen.clear();
        g_timeout_add(50, CloseShownBox, nullptr);
        EXPECT_EQ(ShowMessage("run " + std::to_string(run), Translate("Information"), kMsgOK | kMsgIconInformation),
                  kMsgOK);
        ASSERT_EQ(g_seen.size(), 1u);
        EXPECT_TRUE(g_seen[0].visible);
        EXPECT_NE(AllTexts(g_seen[0]).find("情報"), std::string::npos) << AllTexts(g_seen[0]);
        EXPECT_NE(AllTexts(g_seen[0]).find("run " + std::to_string(run)), std::string::npos);
        ShutdownToolkit();
    }
}

TEST(ToolkitWithDisplay, AboutBoxOverTheHostsWindow) {
    JapaneseModule module;
    EnsureToolkit();
    GtkWidget* host = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(host), "host");
    gtk_widget_show(host);
    PlatformData platform{host};
    AboutRecord about{&platform, nullptr};
    g_seen.clear();
    g_timeout_add(50, CloseShownBox, nullptr);
    int16_t result = 1;
    PluginMainEntry(filterSelectorAbout, &about, nullptr, &result);
    EXPECT_EQ(result, noErr);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_NE(AllTexts(g_seen[0]).find("About this Plugin"), std::string::npos) << AllTexts(g_seen[0]);
    EXPECT_NE(AllTexts(g_seen[0]).find("Quorrel"), std::string::npos);
    EXPECT_EQ(g_seen[0].transientFor, GTK_WINDOW(host));
    EXPECT_FALSE(Session().toolkitReady);
    // The toolkit is down; the host's own window is the test's to destroy,
    // and GTK itself stays loaded, so this is safe.
    gtk_widget_destroy(host);
}

TEST(ToolkitWithDisplay, LockedTransparencyShowsTheTranslatedBoxAndRequestsNothing) {
    JapaneseModule module;
    for (int16_t filterCase : {filterCaseProtectedTransparencyNoSelection,
                               filterCaseProtectedTransparencyWithSelection}) {
        FilterRecord record{};
        record.filterCase = filterCase;
        record.filterRect = VRect{0, 0, 10, 10};
        record.inRect = VRect{1, 2, 3, 4};
        record.outRect = VRect{5, 6, 7, 8};
        record.maskRect = VRect{9, 10, 11, 12};
        record.inHiPlane = record.outHiPlane = 7;
        static int aborts;
        aborts = 0;
        record.abortProc = [] {
            ++aborts;
            return Boolean8{0};
        };
        g_seen.clear();
        g_timeout_add(50, CloseShownBox, nullptr);
        int16_t result = 1;
        PluginMainEntry(filterSelectorStart, &record, nullptr, &result);
        EXPECT_EQ(result, noErr);
        ASSERT_EQ(g_seen.size(), 1u);
        EXPECT_NE(AllTexts(g_seen[0]).find("情報"), std::string::npos) << AllTexts(g_seen[0]);
        EXPECT_NE(AllTexts(g_seen[0]).find("透明部分がロック"), std::string::npos) << AllTexts(g_seen[0]);
        EXPECT_EQ(aborts, 1);
        EXPECT_EQ(record.inRect.left, 2);
        EXPECT_EQ(record.outRect.right, 8);
        EXPECT_EQ(record.maskRect.bottom, 11);
        EXPECT_EQ(record.inHiPlane, 7);
        ShutdownToolkit();
    }
}

// The toolkit's own errors become lines on standard error, never a log box
// that the host did not ask for.
TEST(ToolkitWithDisplay, ToolkitLogGoesToStandardError) {
    JapaneseModule module;
    EnsureToolkit();
    ASSERT_TRUE(ToolkitHasDisplay());
    // Closes whatever modal window appears (a native box or a toolkit
    // dialog) and counts it, so that a regression fails instead of waiting.
    static int boxes;
    boxes = 0;
    const guint closer = g_timeout_add(50, [](gpointer) -> gboolean {
        for (wxWindow* w : wxTopLevelWindows) {
            auto* dialog = dynamic_cast<wxDialog*>(w);
            if (dialog != nullptr && dialog->IsModal()) {
                ++boxes;
                dialog->EndModal(wxID_OK);
            }
        }
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w != nullptr; w = w->next) {
            if (GTK_IS_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) {
                ++boxes;
                gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_OK);
            }
        }
        g_list_free(windows);
        return G_SOURCE_CONTINUE;
    }, nullptr);
    testing::internal::CaptureStderr();
    wxLogError("the bitmap could not be loaded");
    wxLogMessage("a message for the user");
    wxLog::FlushActive();
    const std::string err = testing::internal::GetCapturedStderr();
    g_source_remove(closer);
    EXPECT_EQ(boxes, 0) << "a log box appeared";
    EXPECT_NE(err.find("velmark: toolkit error: the bitmap could not be loaded"), std::string::npos) << err;
    EXPECT_NE(err.find("a message for the user"), std::string::npos) << err;
    ShutdownToolkit();
}

// Exceptions never cross PluginMain: they become a result and a line on
// standard error; a failed allocation is "out of memory" and nothing is
// requested.
TEST(ToolkitWithDisplay, ExceptionsFromTheDialogBecomeResults) {
    JapaneseModule module;
    struct Case {
        MainDialogFn dialog;
        std::string message;
    } cases[] = {
        {[](const HostParentWindow&, FilterRecord&, std::string*) -> int { throw std::runtime_error("broken dialog"); },
         "broken dialog"},
        {[](const HostParentWindow&, FilterRecord&, std::string*) -> int { throw std::bad_alloc(); }, "out of memory"},
        {[](const HostParentWindow&, FilterRecord&, std::string*) -> int { throw 42; }, "unknown error"},
    };
    for (const Case& c : cases) {
        SetMainDialogFunction(c.dialog);
        Session().showDialog = true;
        FilterRecord record{};
        record.filterRect = VRect{0, 0, 8, 8};
        record.inRect = VRect{1, 2, 3, 4};
        int16_t result = 0;
        testing::internal::CaptureStderr();
        PluginMainEntry(filterSelectorStart, &record, nullptr, &result);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, memFullErr) << c.message;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(record.inRect.right - record.inRect.left, 0) << "nothing is requested";
        EXPECT_FALSE(Session().toolkitReady);
    }
    SetMainDialogFunction(nullptr);
    Session().showDialog = false;
}

// ---- the filter's dialog in a whole run ------------------------------------------

// An RGBA page with a pattern and some transparency.
hostkit::HostImage PatternPage(int32_t w, int32_t h) {
    hostkit::HostImage image;
    image.width = w;
    image.height = h;
    image.imageMode = plugInModeRGBColor;
    image.colourPlanes = 3;
    image.transparency = true;
    image.Allocate();
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = image.Pixel(x, y);
            p[0] = static_cast<uint8_t>(x * 3);
            p[1] = static_cast<uint8_t>(y * 5);
            p[2] = static_cast<uint8_t>((x + y) % 2 == 0 ? 250 : 30);
            p[3] = static_cast<uint8_t>(x < w / 2 ? 255 : 100 + y % 100);
        }
    return image;
}

// A run whose filter dialog is handled by `act` from the toolkit's loop once
// the dialog is up and its first render has ended.
class DialogRun {
public:
    explicit DialogRun(std::function<void(ZELMainDlg*)> act) : act_(std::move(act)) {
        source_ = g_timeout_add(20, &DialogRun::Tick, this);
    }
    ~DialogRun() {
        if (source_ != 0) g_source_remove(source_);
    }
    bool Acted() const { return acted_; }

private:
    static gboolean Tick(gpointer self) {
        auto* run = static_cast<DialogRun*>(self);
        for (wxWindow* w : wxTopLevelWindows) {
            auto* dialog = dynamic_cast<ZELMainDlg*>(w);
            if (dialog == nullptr || !dialog->IsShown() || !gtk_widget_get_mapped(dialog->GetHandle())) continue;
            wxThreadEx* render = dialog->RenderThread();
            if (render != nullptr && render->Running()) return G_SOURCE_CONTINUE;
            // Its events are in once the gauge is back at 0.
            if (dialog->gauge->GetValue() != 0) return G_SOURCE_CONTINUE;
            run->acted_ = true;
            run->source_ = 0;
            run->act_(dialog);
            return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
    }

    std::function<void(ZELMainDlg*)> act_;
    guint source_ = 0;
    bool acted_ = false;
};

void Click(wxButton* button) {
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
}

class FilterDialogRun : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", (fs::path(module_.path()) / "config").c_str(), 1);
        ::setenv("VELMARK_SEED", "99", 1);
        SetMainDialogFunction(&RunMainDialog);
        Session().showDialog = false;
    }
    void TearDown() override {
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("VELMARK_SEED");
        Session().showDialog = false;
    }
    test::ScopedModuleFolder module_;
    test::MessageRecorder messages_;
    hostkit::TestHost host_{&PluginMainEntry};
};

// The preview composites exactly as the continue selector does: what the
// user last saw is what "Draw" puts into the layer.
TEST_F(FilterDialogRun, DrawPutsWhatThePreviewShowedIntoTheLayer) {
    hostkit::HostImage image = PatternPage(300, 200);
    hostkit::RunOptions options;
    options.showDialog = true;
    options.foreColor[0] = 10;
    options.foreColor[1] = 220;
    options.foreColor[2] = 40;
    std::vector<uint8_t> shown;
    int bufferWidth = 0;
    VRect area{0, 0, 0, 0};
    DialogRun run([&](ZELMainDlg* dialog) {
        // Lines that cross the whole page, antialiased.
        dialog->Params().antialias = 1;
        dialog->Params().length = 400;
        dialog->Params().space = 7;
        dialog->TransferParamsToControls();
        dialog->RenderThread()->Finish();
        dialog->preview->RedrawPreview(false);
        const PreviewImage& picture = dialog->preview->Image();
        bufferWidth = picture.BufferWidth();
        area = picture.Shown();
        shown.assign(picture.Buffer(), picture.Buffer() + static_cast<size_t>(bufferWidth) *
                                                              picture.BufferHeight() * picture.Planes());
        Click(dialog->drawButton);
    });
    const hostkit::RunOutcome outcome = host_.RunFilter(image, options);
    ASSERT_TRUE(run.Acted());
    ASSERT_TRUE(outcome.ok()) << outcome.result << " " << outcome.hostError;
    EXPECT_EQ(outcome.recordedPreset, std::optional<std::string>("latest"));
    ASSERT_EQ(area.right - area.left, 300) << "the whole page is in view";
    ASSERT_EQ(area.bottom - area.top, 200);
    int lines = 0;
    for (int32_t y = 0; y < 200; ++y)
        for (int32_t x = 0; x < 300; ++x) {
            const uint8_t* want = image.Pixel(x, y);
            const uint8_t* seen = &shown[(static_cast<size_t>(y) * bufferWidth + x) * 4];
            ASSERT_EQ(0, std::memcmp(want, seen, 4)) << x << "," << y;
            lines += want[1] == 220;
        }
    EXPECT_GT(lines, 1000) << "lines were drawn";
    EXPECT_EQ(Renderer().progressTarget.load(), nullptr) << "a later render reports to the host";
    EXPECT_FALSE(Session().toolkitReady);
}

// An exception out of the dialog's event handling (here from the host's
// colour picker) ends the run as a failure: the render thread it had
// running is stopped and joined before the toolkit goes down.
TEST_F(FilterDialogRun, AnExceptionInTheDialogEndsTheRunAfterItsRender) {
    hostkit::HostImage image = PatternPage(900, 700);
    hostkit::RunOptions options;
    options.showDialog = true;
    host_.onColorServices = [](ColorServicesInfo&) -> int16_t { throw std::runtime_error("picker broke"); };
    bool running = false;
    DialogRun run([&](ZELMainDlg* dialog) {
        dialog->Params().layout.SetCircleDefaults();
        dialog->Params().space = 1;
        dialog->Params().length = 3000;
        dialog->TransferParamsToControls();
        running = dialog->RenderThread() != nullptr && dialog->RenderThread()->Running();
        // A real click: its handler runs from the toolkit's own event loop.
        const wxRect r = dialog->colourButton->GetScreenRect();
        wxUIActionSimulator sim;
        sim.MouseMove(r.x + r.width / 2, r.y + r.height / 2);
        sim.MouseClick();
    });
    testing::internal::CaptureStderr();
    const hostkit::RunOutcome outcome = host_.RunFilter(image, options);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(run.Acted());
    EXPECT_TRUE(running);
    EXPECT_EQ(outcome.result, memFullErr);
    EXPECT_NE(err.find("picker broke"), std::string::npos) << err;
    EXPECT_EQ(Renderer().cancel.load(), 1) << "the render was stopped";
    EXPECT_EQ(Renderer().progressTarget.load(), nullptr);
    EXPECT_FALSE(Session().toolkitReady);
}

// The dialog is transient for the host's window and centred on it, unless
// a stored place says where it was left; Cancel ends the run with -128
// after one abort test, and nothing is requested.
TEST_F(FilterDialogRun, OpensOverTheHostsWindowOrWhereItWasLeft) {
    EnsureToolkit();
    GtkWidget* hostWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(hostWindow), 900, 700);
    gtk_window_move(GTK_WINDOW(hostWindow), 100, 80);
    gtk_widget_show(hostWindow);
    for (int i = 0; i < 50 && !gtk_widget_get_mapped(hostWindow); ++i) gtk_main_iteration_do(FALSE);
    for (int i = 0; i < 20; ++i) gtk_main_iteration_do(FALSE);
    GdkRectangle frame;
    gdk_window_get_frame_extents(gtk_widget_get_window(hostWindow), &frame);

    struct Case {
        const char* what;
        std::optional<DialogGeometry> stored;
    } cases[] = {{"no stored place", std::nullopt}, {"a stored place", DialogGeometry{300, 250, 820, 580}}};
    for (const Case& c : cases) {
        if (c.stored) {
            ASSERT_TRUE(WriteDialogGeometry(DialogGeometryFile(), *c.stored));
        }
        hostkit::HostImage image = PatternPage(120, 90);
        hostkit::RunOptions options;
        options.showDialog = true;
        options.hostWindow = hostWindow;
        host_.ClearLog();
        GtkWindow* transientFor = nullptr;
        wxRect placed;
        DialogRun run([&](ZELMainDlg* dialog) {
            transientFor = gtk_window_get_transient_for(GTK_WINDOW(dialog->GetHandle()));
            placed = dialog->GetScreenRect();
            Click(dialog->cancelButton);
        });
        const hostkit::RunOutcome outcome = host_.RunFilter(image, options);
        ASSERT_TRUE(run.Acted()) << c.what;
        EXPECT_EQ(outcome.result, userCanceledErr) << c.what;
        EXPECT_FALSE(outcome.startRequest.Any()) << c.what;
        EXPECT_EQ(host_.AbortCalls(), 1) << c.what;
        EXPECT_EQ(transientFor, GTK_WINDOW(hostWindow)) << c.what;
        if (c.stored) {
            EXPECT_EQ(placed, wxRect(300, 250, 820, 580)) << c.what;
        } else {
            EXPECT_EQ(placed.x + placed.width / 2, frame.x + frame.width / 2) << c.what;
            EXPECT_EQ(placed.y + placed.height / 2, frame.y + frame.height / 2) << c.what;
        }
        EXPECT_EQ(Renderer().progressTarget.load(), nullptr);
        EXPECT_FALSE(fs::exists(fs::path(module_.path()) / "preset" / "latest.zelpreset")) << c.what;
    }
    EnsureToolkit();
    gtk_widget_destroy(hostWindow);
    ShutdownToolkit();
}

}  // namespace
}  // namespace velmark

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
