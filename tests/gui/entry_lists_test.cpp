// The entry lists, the name dialog and the dialog geometry on a stand-in for
// the main dialog under a private X server. The name dialog and the message
// boxes are answered through the toolkit's modal dialog hook, so no test
// waits for a click.
#include <gtest/gtest.h>
#include <wx/log.h>

#include <wx/display.h>
#include <wx/msgdlg.h>
#include <wx/textdlg.h>

// Unmet or unexpected dialogs become test failures, and an unexpected
// dialog is cancelled instead of shown.
class GTestModalHook;
#define wxTEST_DIALOG_HOOK_CLASS GTestModalHook
#include <wx/testing.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/messages.h"
#include "base/translate.h"
#include "engine/effect_params.h"
#include "store/data_store.h"
#include "store/dialog_geometry.h"
#include "tests/gui/stand_in_dialog.h"
#include "tests/support/test_support.h"
#include "ui/entry_lists.h"
#include "ui/toolkit.h"

class GTestModalHook : public wxTestingModalHook {
public:
    using wxTestingModalHook::wxTestingModalHook;

protected:
    int Enter(wxDialog* dialog) override {
        const int answer = wxTestingModalHook::Enter(dialog);
        return answer == wxID_NONE ? wxID_CANCEL : answer;
    }
    void ReportFailure(const wxString& message) override { ADD_FAILURE() << message.utf8_string(); }
};

namespace velmark {
namespace {

namespace fs = std::filesystem;
using test::Pump;
using test::StandInDialog;

std::vector<std::string> Items(const wxChoice& list) {
    std::vector<std::string> items;
    for (unsigned i = 0; i < list.GetCount(); ++i) items.push_back(list.GetString(i).utf8_string());
    return items;
}

// The entries of a list without the two fixed items, sorted (the folder
// search has an order of its own).
std::vector<std::string> SortedEntries(const wxChoice& list) {
    std::vector<std::string> items = Items(list);
    EXPECT_GE(items.size(), 2u);
    if (items.size() >= 2) {
        EXPECT_EQ(items[items.size() - 2], "<Latest>");
        EXPECT_EQ(items.back(), "<Create>");
        items.resize(items.size() - 2);
    }
    std::sort(items.begin(), items.end());
    return items;
}

class EntryLists : public ::testing::Test {
protected:
    void SetUp() override { dialog_ = std::make_unique<StandInDialog>(); }
    void TearDown() override { dialog_.reset(); }
    void Touch(const std::string& relative, const std::string& bytes = "x") { module_.WriteFile(relative, bytes); }
    fs::path Folder(const char* kind) const { return fs::path(module_.path()) / kind; }

    test::ScopedModuleFolder module_;
    std::unique_ptr<StandInDialog> dialog_;
};

// Files of the kind's extension, in the kind's folder, as the folder
// search reports them: never "latest", never folders, the extension matched
// exactly; a dangling link is reported like a file and loads as a missing
// entry; then "<Latest>" and "<Create>".
TEST_F(EntryLists, ListsTheFilesOfTheKind) {
    wxChoice& list = dialog_->presets;
    // A missing folder is created and lists only the fixed items.
    ListEntries(kPresetKind, list);
    EXPECT_EQ(Items(list), (std::vector<std::string>{"<Latest>", "<Create>"}));
    EXPECT_TRUE(fs::is_directory(Folder("preset")));

    for (const char* name : {"b.zelpreset", "a.zelpreset", "latest.zelpreset", "Latest.zelpreset",
                             "日本語.zelpreset", ".hidden.zelpreset", "notes.txt", "x.zelpreset.bak",
                             "Upper.ZELPRESET", ".zelpreset", "c.zellayout"})
        Touch(std::string("preset/") + name);
    fs::create_directories(Folder("preset") / "folder.zelpreset");
    fs::create_symlink(Folder("preset") / "gone", Folder("preset") / "dangling.zelpreset");
    fs::create_symlink(Folder("preset") / "a.zelpreset", Folder("preset") / "link.zelpreset");
    ListEntries(kPresetKind, list);
    EXPECT_EQ(SortedEntries(list), (std::vector<std::string>{".hidden", "Latest", "a", "b", "dangling", "link",
                                                            "日本語"}));

    // Each kind has its own folder and extension; an unknown kind has none.
    Touch("layout/path.zellayout");
    Touch("layout/latest.zellayout");
    Touch("shape/curve.zelshape");
    ListEntries(kLayoutKind, list);
    EXPECT_EQ(SortedEntries(list), (std::vector<std::string>{"path"}));
    ListEntries(kShapeKind, list);
    EXPECT_EQ(SortedEntries(list), (std::vector<std::string>{"curve"}));
    ListEntries(3, list);
    EXPECT_EQ(Items(list), (std::vector<std::string>{"<Latest>", "<Create>"}));
    EXPECT_EQ(LatestItemIndex(list), 0);
}

// Every name the list offers can be chosen: entries that cannot be read
// fall back as the preset loader says, and nothing crashes.
TEST_F(EntryLists, ListedNamesThatCannotBeLoadedFallBack) {
    Touch("preset/damaged.zelpreset", "not a preset");
    fs::create_directories(Folder("preset"));
    fs::create_symlink(Folder("preset") / "gone", Folder("preset") / "dangling.zelpreset");
    wxChoice& list = dialog_->presets;
    ListEntries(kPresetKind, list);
    test::MessageRecorder messages;
    for (int i = 0; i < LatestItemIndex(list); ++i) {
        EffectParams params;
        params.space = 77;
        const std::string name = list.GetString(static_cast<unsigned>(i)).utf8_string();
        params.Load(name);
        EXPECT_NE(params.space, 77) << name << ": the defaults or \"latest\" replace what was there";
    }
    // The damaged file was reported; the dangling link reads as a missing
    // entry (the defaults, silently).
    ASSERT_EQ(messages.requests().size(), 1u);
    EXPECT_NE(messages.requests()[0].text.find("damaged.zelpreset"), std::string::npos);
}

// The name dialog answered with a typed name (or cancelled: no name).
class TypeName : public wxExpectModalBase<wxTextEntryDialog, TypeName> {
public:
    TypeName(std::optional<std::string> name, std::string* offered) : name_(std::move(name)), offered_(offered) {}

protected:
    int OnInvoked(wxTextEntryDialog* dialog) const override {
        *offered_ = dialog->GetValue().utf8_string();
        EXPECT_EQ(dialog->GetTitle().utf8_string(), "Registration of data");
        if (!name_) return wxID_CANCEL;
        dialog->SetValue(wxString::FromUTF8(*name_));
        return wxID_OK;
    }

private:
    std::optional<std::string> name_;
    std::string* offered_;
};

// A message box answered with `answer`; its message is kept.
class AnswerBox : public wxExpectModalBase<wxMessageDialog, AnswerBox> {
public:
    AnswerBox(int answer, std::string* message) : answer_(answer), message_(message) {}

protected:
    int OnInvoked(wxMessageDialog* dialog) const override {
        *message_ = dialog->GetMessage().utf8_string();
        return answer_;
    }

private:
    int answer_;
    std::string* message_;
};

// Saving the current preset under a typed name: the offered name, the
// store's name rules and questions, and what the list shows afterwards.
TEST_F(EntryLists, AskEntryNameSavesUnderTheTypedName) {
    const std::string longName(246, 'n');  // 256 bytes with the extension
    struct Case {
        const char* what;
        const char* selected;          // item selected when the dialog opens
        std::optional<std::string> typed;  // none: the name dialog is cancelled
        std::optional<int> box;        // the answer to the one message box shown
        const char* boxKey;            // the key whose text that box shows
        EntryNameOutcome outcome;
        const char* offered;
        const char* savedFile;         // the preset file written, if any
    } cases[] = {
        {"a new name from <Create>", "<Create>", "Alpha", {}, "", EntryNameOutcome::kSaved, "", "Alpha"},
        {"the selected entry offered and overwritten", "b", "b", wxID_OK, "OverwriteMsg",
         EntryNameOutcome::kSaved, "b", "b"},
        {"overwrite declined", "b", "b", wxID_CANCEL, "OverwriteMsg", EntryNameOutcome::kNotSaved, "b", nullptr},
        {"cancelled", "b", std::nullopt, {}, "", EntryNameOutcome::kCancelled, "b", nullptr},
        {"no name", "<Latest>", "", {}, "", EntryNameOutcome::kNoName, "", nullptr},
        {"the reserved name", "<Create>", "latest", wxID_OK, "UsePluginMsg", EntryNameOutcome::kNotSaved, "",
         nullptr},
        {"another case of the reserved name", "<Create>", "Latest", {}, "", EntryNameOutcome::kSaved, "", "Latest"},
        {"forbidden characters", "<Create>", "a/b:c?", {}, "", EntryNameOutcome::kSaved, "", "a_b_c_"},
        {"a name too long for the file system", "<Create>", longName, wxID_OK, "SaveErrorMsg",
         EntryNameOutcome::kNotSaved, "", nullptr},
    };
    wxChoice& list = dialog_->presets;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Folder("preset"));
        Touch("preset/b.zelpreset", "old");
        ListEntries(kPresetKind, list);
        const std::vector<std::string> before = Items(list);
        list.SetStringSelection(wxString::FromUTF8(c.selected));
        int presetIndex = 0;  // the remembered selection: "b"
        const int selectedBefore = list.GetSelection();

        EffectParams params;
        params.space = 321;
        std::string offered = "(not asked)", boxMessage;
        GTestModalHook hook;
        const TypeName name(c.typed, &offered);
        const AnswerBox box(c.box.value_or(wxID_OK), &boxMessage);
        hook.AddExpectation(name);
        if (c.box) hook.AddExpectation(box);
        const EntryNameOutcome outcome = AskEntryName(dialog_.get(), list, presetIndex, params);
        hook.CheckUnmetExpectations();

        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(offered, c.offered);
        if (c.box) {
            EXPECT_NE(boxMessage.find(Translate(c.boxKey)), std::string::npos) << boxMessage;
        }
        const std::vector<std::string> after = Items(list);
        switch (c.outcome) {
            case EntryNameOutcome::kSaved: {
                EXPECT_NE(std::find(after.begin(), after.end(), c.savedFile), after.end());
                EXPECT_EQ(list.GetSelection(), LatestItemIndex(list));
                EXPECT_EQ(presetIndex, LatestItemIndex(list));
                EffectParams saved;
                saved.Load(c.savedFile);
                EXPECT_EQ(saved.space, 321);
                break;
            }
            case EntryNameOutcome::kNotSaved:
                EXPECT_EQ(after, before);
                EXPECT_EQ(list.GetSelection(), presetIndex);
                EXPECT_EQ(test::ReadFileBytes(module_.Entry("preset", "b.zelpreset")), "old");
                break;
            case EntryNameOutcome::kCancelled:
            case EntryNameOutcome::kNoName:
                EXPECT_EQ(after, before);
                EXPECT_EQ(list.GetSelection(), selectedBefore);
                EXPECT_EQ(presetIndex, 0);
                break;
        }
        if (c.savedFile == nullptr) {
            // Nothing but "b" was written.
            size_t files = 0;
            for (const auto& entry : fs::directory_iterator(Folder("preset"))) files += entry.is_regular_file();
            EXPECT_EQ(files, 1u);
        }
    }
}

// Screenshots for review: the name dialog over the stand-in dialog, and the
// box of a failed save, in English and in Japanese.
TEST_F(EntryLists, ScreenshotsForReview) {
    for (const char* lang : {"en", "ja"}) {
        fs::create_directories(fs::path(module_.path()) / lang / "LC_MESSAGES");
        fs::copy_file(fs::path(VELMARK_BIN_DIR) / lang / "LC_MESSAGES" / "rarur.mo",
                      fs::path(module_.path()) / lang / "LC_MESSAGES" / "rarur.mo",
                      fs::copy_options::overwrite_existing);
    }
    const fs::path folder = fs::path(VELMARK_BINARY_DIR) / "screenshots";
    fs::create_directories(folder);
    static std::string shotPath;
    // Runs inside the modal loop: grabs the screen, then closes the dialog.
    const auto shootAndClose = [](gpointer) -> gboolean {
        for (wxWindow* w : wxTopLevelWindows) {
            auto* dialog = dynamic_cast<wxDialog*>(w);
            if (dialog == nullptr || !dialog->IsModal()) continue;
            test::GrabScreen().GetSubImage(wxRect(0, 0, 1000, 800)).SaveFile(wxString::FromUTF8(shotPath), wxBITMAP_TYPE_PNG);
            dialog->EndModal(wxID_CANCEL);
            return G_SOURCE_REMOVE;
        }
        // A native message box is no wxDialog of ours: close it through GTK.
        GList* windows = gtk_window_list_toplevels();
        bool closed = false;
        for (GList* w = windows; w != nullptr && !closed; w = w->next) {
            if (!GTK_IS_MESSAGE_DIALOG(w->data) || !gtk_widget_get_mapped(GTK_WIDGET(w->data))) continue;
            test::GrabScreen().GetSubImage(wxRect(0, 0, 1000, 800)).SaveFile(wxString::FromUTF8(shotPath), wxBITMAP_TYPE_PNG);
            gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_OK);
            closed = true;
        }
        g_list_free(windows);
        return closed ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
    };
    dialog_->SetPosition(wxPoint(100, 100));
    dialog_->Show();
    ListEntries(kPresetKind, dialog_->presets);
    dialog_->presets.SetSelection(LatestItemIndex(dialog_->presets));
    for (const auto& [lang, language] : {std::pair{"en", wxLANGUAGE_ENGLISH}, std::pair{"ja", wxLANGUAGE_JAPANESE}}) {
        ASSERT_TRUE(SelectLanguage(language));
        Pump(100);
        shotPath = (folder / (std::string("name-dialog-") + lang + ".png")).string();
        g_timeout_add(400, shootAndClose, nullptr);
        int presetIndex = 0;
        EffectParams params;
        EXPECT_EQ(AskEntryName(dialog_.get(), dialog_->presets, presetIndex, params), EntryNameOutcome::kCancelled);
        EXPECT_TRUE(fs::exists(shotPath));
        std::printf("screenshot: %s\n", shotPath.c_str());

        shotPath = (folder / (std::string("save-error-") + lang + ".png")).string();
        g_timeout_add(400, shootAndClose, nullptr);
        ShowMessage(std::string(module_.path()) + "/preset/" + std::string(40, 'n') + ".zelpreset\n" +
                        Translate("SaveErrorMsg"),
                    Translate("File write error"), kMsgOK | kMsgIconExclamation);
        EXPECT_TRUE(fs::exists(shotPath));
        std::printf("screenshot: %s\n", shotPath.c_str());
    }
    SelectLanguage(wxLANGUAGE_ENGLISH);
}

// ---------------------------------------------------------------------------
// Dialog geometry

// Where a stored rectangle goes, on one or two screens.
TEST(PlaceStoredRect, KeepsTheDialogWhereItCanBeReached) {
    const std::vector<wxRect> one{wxRect(0, 0, 1600, 1200)};
    const std::vector<wxRect> two{wxRect(0, 0, 1600, 1200), wxRect(1600, 200, 1280, 1024)};
    const wxRect defaultPlace(420, 350, 760, 500);  // centred on the first screen
    struct Case {
        const char* what;
        const std::vector<wxRect>* screens;
        wxRect stored, want;
    } cases[] = {
        {"on the screen", &one, wxRect(100, 80, 900, 600), wxRect(100, 80, 900, 600)},
        {"partly off, title bar reachable", &one, wxRect(1000, 900, 900, 600), wxRect(1000, 900, 900, 600)},
        {"right of the screen", &one, wxRect(5000, 100, 900, 600), wxRect(350, 300, 900, 600)},
        {"above the screen", &one, wxRect(100, -700, 900, 600), wxRect(350, 300, 900, 600)},
        {"title bar's middle off the right edge", &one, wxRect(1200, 100, 900, 600), wxRect(350, 300, 900, 600)},
        {"larger than the screen", &one, wxRect(10, 20, 3000, 2000), wxRect(0, 0, 1600, 1200)},
        {"off and larger", &one, wxRect(-9000, 0, 3000, 2000), wxRect(0, 0, 1600, 1200)},
        {"on the second screen", &two, wxRect(2000, 300, 800, 600), wxRect(2000, 300, 800, 600)},
        {"larger than the second screen", &two, wxRect(1700, 300, 2000, 800), wxRect(1600, 300, 1280, 800)},
        {"the second screen is gone", &one, wxRect(2000, 300, 800, 600), wxRect(400, 300, 800, 600)},
        {"far beyond the 32-bit range", &one, wxRect(2147483000, 2147483000, 2147483, 600), wxRect(0, 300, 1600, 600)},
    };
    for (const Case& c : cases) {
        const wxRect got = PlaceStoredRect(c.stored, defaultPlace, *c.screens);
        EXPECT_EQ(got, c.want) << c.what << ": " << got.x << "," << got.y << " " << got.width << "x" << got.height;
    }
    EXPECT_EQ(PlaceStoredRect(wxRect(5000, 5000, 10, 10), defaultPlace, {}), wxRect(5000, 5000, 10, 10));
}

class DialogGeometryOnAWindow : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("velmark-config-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        ::setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(folder_);
    }
    void Store(const std::string& bytes) { test::WriteFileBytes(DialogGeometryFile(), bytes); }
    static std::string Geometry(int x, int y, int w, int h, unsigned version = 2000) {
        return test::Bytes().U16(version).U32(x).U32(y).U32(w).U32(h).out;
    }
    // A stand-in built as the main dialog builds itself: centred, then the
    // stored geometry, then shown.
    std::unique_ptr<StandInDialog> Open() {
        auto dialog = std::make_unique<StandInDialog>();
        defaultPlace_ = dialog->GetRect();
        LoadDialogGeometry(*dialog);
        dialog->Show();
        Pump(200);
        return dialog;
    }

    fs::path folder_;
    wxRect defaultPlace_;
};

TEST_F(DialogGeometryOnAWindow, StoredRectanglesAreAppliedWhereTheyCanBeSeen) {
    struct Case {
        const char* what;
        std::optional<std::string> file;
        bool defaultPlace;        // the dialog keeps its own place and size
        wxRect want;              // else where it goes
    } cases[] = {
        {"no file", std::nullopt, true, {}},
        {"version 1999", Geometry(100, 80, 900, 600, 1999), true, {}},
        {"shorter than its version", std::string("\xD0", 1), true, {}},
        {"a negative size", Geometry(100, 80, -900, 600), true, {}},
        {"on the screen", Geometry(100, 80, 900, 600), false, wxRect(100, 80, 900, 600)},
        {"a newer version", Geometry(120, 90, 880, 610, 2999), false, wxRect(120, 90, 880, 610)},
        {"off every screen", Geometry(5000, 5000, 900, 600), false, wxRect(0, 0, 900, 600)},
        {"larger than the screen", Geometry(0, 0, 3000, 2500), false, wxRect(0, 0, 1600, 1200)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(DialogGeometryFile());
        if (c.file) Store(*c.file);
        auto dialog = Open();
        wxRect want = c.want;
        if (c.defaultPlace) {
            want = defaultPlace_;
        } else if (std::string(c.what) == "off every screen") {
            // The stored size, centred where the dialog opens by default.
            want = wxRect(defaultPlace_.x + defaultPlace_.width / 2 - 450,
                          defaultPlace_.y + defaultPlace_.height / 2 - 300, 900, 600);
        }
        EXPECT_EQ(dialog->GetRect(), want) << dialog->GetRect().x << "," << dialog->GetRect().y << " "
                                           << dialog->GetRect().width << "x" << dialog->GetRect().height;
        EXPECT_FALSE(dialog->IsMaximized());
    }
}

TEST_F(DialogGeometryOnAWindow, SaveThenLoadRestoresThePlace) {
    auto first = std::make_unique<StandInDialog>();
    first->SetSize(123, 45, 800, 560);
    first->Show();
    Pump(200);
    SaveDialogGeometry(*first);
    DialogGeometry stored;
    ASSERT_TRUE(ReadDialogGeometry(DialogGeometryFile(), &stored));
    EXPECT_EQ(wxRect(stored.x, stored.y, stored.width, stored.height), first->GetRect());
    EXPECT_EQ(stored.width, 800);
    EXPECT_EQ(stored.height, 560);
    first.reset();
    auto second = Open();
    EXPECT_EQ(second->GetRect(), wxRect(stored.x, stored.y, stored.width, stored.height));
}

// With a window manager: the dialog really maximises, keeps its place
// across a save and a load with its frame, and opens within the screen.
class DialogGeometryWithAWindowManager : public DialogGeometryOnAWindow {
protected:
    // The client area of the screen, the size a maximised dialog takes.
    static wxRect Screen() { return wxDisplay(0u).GetClientArea(); }
    static bool Covers(const wxRect& window, const wxRect& screen) {
        return window.width >= screen.width - 4 && window.height >= screen.height - 4;
    }
};

// Zeros (a width or height of 0, or a file that ends after the first
// number) maximise the dialog; a maximised dialog is stored as four zeros,
// and once restored as its place and size again.
TEST_F(DialogGeometryWithAWindowManager, ZerosMeanMaximised) {
    for (const std::string& file : {Geometry(0, 0, 0, 0), Geometry(100, 80, 0, 600), Geometry(100, 80, 900, 0),
                                    test::Bytes().U16(2000).U32(100).out}) {
        SCOPED_TRACE("file of " + std::to_string(file.size()) + " bytes");
        Store(file);
        auto dialog = Open();
        EXPECT_TRUE(test::PumpUntil([&] { return dialog->IsMaximized() && Covers(dialog->GetRect(), Screen()); }))
            << dialog->GetRect().width << "x" << dialog->GetRect().height << " maximised " << dialog->IsMaximized()
            << " shown " << dialog->IsShown() << " at " << dialog->GetRect().x << "," << dialog->GetRect().y
            << " gtk " << gtk_window_is_maximized(GTK_WINDOW(dialog->GetHandle()));
        SaveDialogGeometry(*dialog);
        EXPECT_EQ(test::ReadFileBytes(DialogGeometryFile()), Geometry(0, 0, 0, 0));
    }
}

TEST_F(DialogGeometryWithAWindowManager, MaximisedByTheUserIsStoredAsZeros) {
    fs::remove(DialogGeometryFile());
    auto dialog = Open();
    ASSERT_FALSE(dialog->IsMaximized());
    dialog->Maximize(true);
    ASSERT_TRUE(test::PumpUntil([&] { return dialog->IsMaximized() && Covers(dialog->GetRect(), Screen()); }));
    SaveDialogGeometry(*dialog);
    EXPECT_EQ(test::ReadFileBytes(DialogGeometryFile()), Geometry(0, 0, 0, 0));
    dialog->Maximize(false);
    ASSERT_TRUE(test::PumpUntil([&] { return !dialog->IsMaximized() && !Covers(dialog->GetRect(), Screen()); }));
    SaveDialogGeometry(*dialog);
    DialogGeometry stored;
    ASSERT_TRUE(ReadDialogGeometry(DialogGeometryFile(), &stored));
    EXPECT_EQ(wxRect(stored.x, stored.y, stored.width, stored.height), dialog->GetRect());
}

// The frame's place and outer size survive a save and a load, and a stored
// place off the screen opens within it.
TEST_F(DialogGeometryWithAWindowManager, FramesComeBackWhereTheyWere) {
    fs::remove(DialogGeometryFile());
    auto first = Open();
    first->SetSize(150, 120, 820, 560);
    ASSERT_TRUE(test::PumpUntil([&] { return first->GetRect() == wxRect(150, 120, 820, 560); }))
        << first->GetRect().x << "," << first->GetRect().y << " " << first->GetRect().width << "x"
        << first->GetRect().height;
    SaveDialogGeometry(*first);
    first.reset();
    auto second = Open();
    EXPECT_TRUE(test::PumpUntil([&] { return second->GetRect() == wxRect(150, 120, 820, 560); }))
        << second->GetRect().x << "," << second->GetRect().y << " " << second->GetRect().width << "x"
        << second->GetRect().height;
    second.reset();

    Store(Geometry(-4000, 9000, 820, 560));
    auto third = Open();
    Pump(200);
    EXPECT_TRUE(Screen().Contains(third->GetRect())) << third->GetRect().x << "," << third->GetRect().y;
    EXPECT_EQ(third->GetSize(), wxSize(820, 560));
}

}  // namespace
}  // namespace velmark

// With --window-manager a window manager runs on the (private) display.
int main(int argc, char** argv) { return velmark::test::RunGuiTests(argc, argv); }
