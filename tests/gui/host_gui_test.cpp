// The module's toolkit with a display: real message boxes with their
// translated texts, made transient for the host's window, across several
// start/stop cycles in one process.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/dialog.h>
#include <wx/log.h>
#include <stdlib.h>

#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/host_session.h"
#include "base/messages.h"
#include "host/plugin_main.h"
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

}  // namespace
}  // namespace velmark

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
