// The module's toolkit without a display: translations from the catalogue,
// message boxes on standard error, and the selector dispatch's results.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <random>
#include <string>

#include "host/catalog_check.h"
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

// Points the module at a folder holding the given catalogues and sets the
// user's language; restores both afterwards.
class CatalogueFolder {
public:
    // Members are built in declaration order, so module_ exists before the body runs and the
    // copies land in its folder. setenv with overwrite set to 1 replaces any LANGUAGE already in
    // the environment.
    CatalogueFolder(const std::string& language, std::initializer_list<std::pair<const char*, std::string>> catalogues)
        : previousFolder_(ModuleFolder()) {
        ::setenv("LANGUAGE", language.c_str(), 1);
        // Each pair is a language code and the path of a compiled catalogue. An empty list leaves
        // the folder bare, which the first test relies on. A language listed twice makes copy_file
        // throw, because its default options refuse an existing target.
        for (const auto& [lang, mo] : catalogues) {
            fs::create_directories(fs::path(module_.path()) / lang / "LC_MESSAGES");
            fs::copy_file(mo, fs::path(module_.path()) / lang / "LC_MESSAGES" / "rarur.mo");
        }
    }
    // ShutdownToolkit runs in the body, before module_ is destroyed. This way the next
    // EnsureToolkit starts afresh and reads whatever catalogues the next folder holds.
    ~CatalogueFolder() {
        ShutdownToolkit();
        ::unsetenv("LANGUAGE");
    }

private:
    test::ScopedModuleFolder module_;
    std::string previousFolder_;
};

// The full catalogues come from the build output and the partial one from the test data. The cases
// below expect the partial one to translate Information but not TransLockMsg.
const std::string kEnglish = VELMARK_BIN_DIR "/en/LC_MESSAGES/rarur.mo";
const std::string kJapanese = VELMARK_BIN_DIR "/ja/LC_MESSAGES/rarur.mo";
const std::string kPartialJapanese = VELMARK_TEST_CATALOGS "/partial/ja/LC_MESSAGES/rarur.mo";

TEST(Translate, UsersLanguageThenEnglishThenTheKey) {
    struct Case {
        const char* what;
        std::string language;
        std::vector<std::pair<const char*, std::string>> catalogues;
        std::string information, transLock;
    } cases[] = {
        {"user's language", "ja", {{"en", kEnglish}, {"ja", kJapanese}}, "情報",
         "このレイヤーは透明部分がロックされています。ロックを解除してからもう一度実行してください。"},
        {"English fills the gaps", "ja", {{"en", kEnglish}, {"ja", kPartialJapanese}}, "情報",
         "The transparency of this layer is locked. Unlock it, then run the filter again."},
        {"English when the language has no catalogue", "de", {{"en", kEnglish}, {"ja", kJapanese}},
         "Information", "The transparency of this layer is locked. Unlock it, then run the filter again."},
        {"the key without any catalogue", "ja", {}, "Information", "TransLockMsg"},
    };
    // Each case gets a fresh folder and copies its catalogues into whatever ModuleFolder()
    // reports, before EnsureToolkit starts the toolkit that reads them. The folder's destructor at
    // the end of each pass stops the toolkit again.
    for (const Case& c : cases) {
        CatalogueFolder folder(c.language, {});
        for (const auto& [lang, mo] : c.catalogues) {
            fs::create_directories(fs::path(ModuleFolder()) / lang / "LC_MESSAGES");
            fs::copy_file(mo, fs::path(ModuleFolder()) / lang / "LC_MESSAGES" / "rarur.mo");
        }
        EnsureToolkit();
        EXPECT_FALSE(ToolkitHasDisplay());
        EXPECT_EQ(Translate("Information"), c.information) << c.what;
        EXPECT_EQ(Translate("TransLockMsg"), c.transLock) << c.what;
        // An unknown key comes back unchanged in every case, with or without catalogues.
        EXPECT_EQ(Translate("NoSuchKey"), "NoSuchKey") << c.what;
    }
    // The last folder's destructor has stopped the toolkit, so lookup returns the key itself.
    EXPECT_EQ(Translate("Information"), "Information") << "no lookup once the toolkit is down";
}

TEST(Translate, DamagedCataloguesAreSkippedAsIfAbsent) {
    // Four hundred and thirty mutations of the Japanese catalogue (bytes of
    // the header and the tables changed, bytes anywhere changed, the file
    // cut short). The toolkit never parses one that fails the structure
    // check: the user then reads English.
    const std::string japanese = test::ReadFileBytes(kJapanese);
    // The size floor keeps the offsets in range. For example, with 200 bytes the first kind writes
    // at 28 + 0..49, that is 28..77, and the modulo divisions never see zero.
    ASSERT_GT(japanese.size(), 100u);
    // A fixed seed gives the same 430 mutations on every run, so a failure reported for mutation k
    // can be reproduced.
    std::mt19937 rng(20240);
    int refused = 0;
    for (int k = 0; k < 430; ++k) {
        std::string bytes = japanese;
        // k % 3 picks the kind. For k = 3, kind 0 changes 1 + 3 % 4 = 4 bytes past offset 28 plus
        // one header byte. For k = 4, kind 1 changes 1 + 4 % 8 = 5 bytes anywhere. For k = 5, the
        // file is cut.
        switch (k % 3) {
            case 0:
                for (int j = 0; j < 1 + k % 4; ++j) bytes[28 + rng() % (bytes.size() / 4)] = static_cast<char>(rng());
                bytes[rng() % 28] = static_cast<char>(rng());
                break;
            case 1:
                for (int j = 0; j < 1 + k % 8; ++j) bytes[rng() % bytes.size()] = static_cast<char>(rng());
                break;
            default:
                // The new length is between 0 and size - 1, so the file is always shorter and may
                // be empty.
                bytes.resize(rng() % bytes.size());
                break;
        }
        // The folder holds only English, so the damaged Japanese file needs its directory made
        // first.
        CatalogueFolder folder("ja", {{"en", kEnglish}});
        fs::create_directories(fs::path(ModuleFolder()) / "ja" / "LC_MESSAGES");
        test::WriteFileBytes(ModuleFolder() + "/ja/LC_MESSAGES/rarur.mo", bytes);
        // CheckCatalog decides which outcome to expect, independently of the toolkit. Mutations
        // that pass the check are not asserted on, since their translations may differ.
        const bool sound = CheckCatalog(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), nullptr);
        EnsureToolkit();
        const std::string information = Translate("Information");
        if (!sound) {
            ++refused;
            EXPECT_EQ(information, "Information") << "mutation " << k;
            EXPECT_EQ(Translate("TransLockMsg"),
                      "The transparency of this layer is locked. Unlock it, then run the filter again.")
                << "mutation " << k;
        }
    }
    // At least 300 of the 430 must fail the structure check, so most mutations actually exercise
    // the fallback.
    EXPECT_GT(refused, 300);
}

TEST(Toolkit, StartsAndStopsRepeatedlyWithoutADisplay) {
    test::ScopedModuleFolder module;
    for (int run = 0; run < 5; ++run) {
        EnsureToolkit();
        EXPECT_TRUE(Session().toolkitReady);
        EnsureToolkit();  // already running: nothing happens
        ShutdownToolkit();
        EXPECT_FALSE(Session().toolkitReady);
    }
}

TEST(Toolkit, MessagesGoToStandardErrorWithTheSafeAnswer) {
    test::ScopedModuleFolder module;
    EnsureToolkit();
    testing::internal::CaptureStderr();
    // Offered OK and Cancel, the headless box answers Cancel. The captured text shows line breaks
    // turned into " / " and each message prefixed by its caption.
    EXPECT_EQ(ShowMessage("first line\nsecond", "Caption", kMsgOK | kMsgCancel | kMsgIconQuestion), kMsgCancel);
    EXPECT_EQ(ShowMessage("plain", "Other", kMsgOK), kMsgOK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Caption: first line / second\nOther: plain\n");
    ShutdownToolkit();
}

TEST(PluginMain, AboutBoxWithoutADisplayIsOneLine) {
    test::ScopedModuleFolder module;
    AboutRecord about{};
    int16_t result = 99;
    testing::internal::CaptureStderr();
    PluginMainEntry(filterSelectorAbout, &about, nullptr, &result);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, noErr);
    // rfind with position 0 tests whether err starts with the text.
    EXPECT_EQ(err.rfind("About this Plugin: Quorrel", 0), 0u) << err;
    EXPECT_FALSE(Session().toolkitReady) << "the toolkit stops after the about box";
    // A host that passes no record at all still gets its box.
    testing::internal::CaptureStderr();
    PluginMainEntry(filterSelectorAbout, nullptr, nullptr, &result);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("About this Plugin"), std::string::npos);
    EXPECT_EQ(result, noErr);
}

TEST(PluginMain, UnknownSelectorsAreRefusedAndStopTheToolkit) {
    test::ScopedModuleFolder module;
    FilterRecord record{};
    // These include values on both sides of the known selectors and both int16 extremes. Each one
    // must be refused and leave the toolkit stopped.
    for (int16_t selector : {int16_t{6}, int16_t{-1}, int16_t{1000}, int16_t{-32768}}) {
        int16_t result = 0;
        PluginMainEntry(selector, &record, nullptr, &result);
        EXPECT_EQ(result, filterBadParameters) << selector;
        EXPECT_FALSE(Session().toolkitReady);
    }
    // The next call starts the toolkit again.
    int16_t result = 5;
    // Prepare after a refusal must start the toolkit again.
    PluginMainEntry(filterSelectorPrepare, &record, nullptr, &result);
    EXPECT_EQ(result, noErr);
    EXPECT_TRUE(Session().toolkitReady);
    ShutdownToolkit();
}

TEST(PluginMain, NullRecordsAndResultWordsAreSurvived) {
    test::ScopedModuleFolder module;
    // Start and Continue need a record, so a null one is refused. Finish with a null record still
    // answers noErr.
    for (int16_t selector : {filterSelectorStart, filterSelectorContinue}) {
        int16_t result = 0;
        PluginMainEntry(selector, nullptr, nullptr, &result);
        EXPECT_EQ(result, filterBadParameters);
    }
    int16_t result = 0;
    PluginMainEntry(filterSelectorFinish, nullptr, nullptr, &result);
    EXPECT_EQ(result, noErr);
    FilterRecord record{};
    // There is no result word to check; the call only has to return.
    PluginMainEntry(filterSelectorPrepare, &record, nullptr, nullptr);  // no result word
    ShutdownToolkit();
}

TEST(PluginMain, AMaskThatCannotBeAllocatedFailsWithNothingRequested) {
    test::ScopedModuleFolder module;
    FilterRecord record{};
    // 100000 × 100000 is 10^10 pixels, too many for any 32-bit count.
    record.filterRect = VRect{0, 0, 100000, 100000};  // ten billion pixels
    // The input and output rects are set non-empty beforehand, so the checks below see them
    // emptied.
    record.inRect = record.outRect = VRect{1, 1, 2, 2};
    int16_t result = 0;
    PluginMainEntry(filterSelectorStart, &record, nullptr, &result);
    EXPECT_EQ(result, memFullErr);
    for (const VRect& r : {record.inRect, record.outRect, record.maskRect}) {
        EXPECT_EQ(r.right - r.left, 0);
        EXPECT_EQ(r.bottom - r.top, 0);
    }
    EXPECT_FALSE(Session().toolkitReady);
}

}  // namespace
}  // namespace velmark
