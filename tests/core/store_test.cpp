// The data store: kind folders, entry paths, save names, the read-error box,
// the entry file reader and writer, and the text encodings of older files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <clocale>
#include <algorithm>
#include <filesystem>
#include <vector>

#include "host/host_session.h"
#include "store/data_store.h"
#include "store/dialog_geometry.h"
#include "store/entry_file.h"
#include "store/text_encoding.h"
#include "tests/support/test_support.h"

namespace velmark {
namespace {

using test::Bytes;
using test::MessageRecorder;
using test::ScopedModuleFolder;

// Returns the module path plus the kind and a trailing slash and creates the folder; a second call
// on the existing folder returns the same string.
TEST(KindFolder, CreatesTheFolderAndEndsWithASeparator) {
    ScopedModuleFolder module;
    const std::string folder = KindFolder("preset");
    EXPECT_EQ(folder, module.path() + "/preset/");
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(KindFolder("preset"), folder);  // an existing folder is fine
}

// Each kind maps to its own folder and extension, names with spaces are kept as given, and the
// stderr line (with no newline) labels the full path "folder".
TEST(BuildEntryPath, NamesTheFileAndWritesTheDiagnosticLine) {
    ScopedModuleFolder module;
    struct Case {
        int kind;
        const char* name;
        std::string want;
    } cases[] = {
        {kPresetKind, "speed", module.path() + "/preset/speed.zelpreset"},
        {kLayoutKind, "latest", module.path() + "/layout/latest.zellayout"},
        {kShapeKind, "Curvy One", module.path() + "/shape/Curvy One.zelshape"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(BuildEntryPath(c.kind, c.name), c.want);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "folder : " + c.want + ", name : " + c.name + " <-");
    }
    // The folder is not created by building a path.
    EXPECT_FALSE(std::filesystem::exists(module.path() + "/preset"));
}

// SetPathDiagnosticFunction returns the handler it replaces. While the custom one is installed
// nothing reaches stderr, and restoring the old one brings the stderr line back.
TEST(BuildEntryPath, TheDiagnosticGoesWhereTheProgramSendsIt) {
    ScopedModuleFolder module;
    // Static because a captureless lambda must be used to convert to a function pointer, and such
    // a lambda can reach only static locals.
    static std::vector<std::string> seen;
    seen.clear();
    const PathDiagnosticFn previous =
        SetPathDiagnosticFunction([](const std::string& path, const std::string& name) { seen.push_back(path + "|" + name); });
    testing::internal::CaptureStderr();
    EXPECT_EQ(BuildEntryPath(kLayoutKind, "wide"), module.path() + "/layout/wide.zellayout");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(seen, std::vector<std::string>{module.path() + "/layout/wide.zellayout|wide"});
    SetPathDiagnosticFunction(previous);
    testing::internal::CaptureStderr();
    BuildEntryPath(kLayoutKind, "wide");
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
}

// Of these files only speed, Two Words, .hidden and the symlink are listed. Excluded are latest,
// the hidden run preset, other extensions, the ".bak" suffix, the empty name ".zelpreset", a
// directory with the extension, and files of another kind.
TEST(ListEntryNames, ListsTheFilesOfTheKindButNotLatestRunPresetsOrOtherFiles) {
    ScopedModuleFolder module;
    EXPECT_TRUE(ListEntryNames(kPresetKind).empty()) << "a missing folder lists nothing";
    EXPECT_FALSE(std::filesystem::exists(module.path() + "/preset")) << "and is not created";
    for (const char* file : {"preset/speed.zelpreset", "preset/Two Words.zelpreset", "preset/latest.zelpreset",
                             "preset/.hidden.zelpreset", "preset/.velmark-run-7-0a.zelpreset", "preset/notes.txt",
                             "preset/speed.zelpreset.bak", "preset/.zelpreset", "layout/wide.zellayout"}) {
        module.WriteFile(file, "x");
    }
    std::filesystem::create_directories(module.path() + "/preset/folder.zelpreset");
    std::filesystem::create_symlink(module.path() + "/preset/speed.zelpreset", module.path() + "/preset/linked.zelpreset");
    std::vector<std::string> names = ListEntryNames(kPresetKind);
    // Sorted because the listing order is not fixed.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", "Two Words", "linked", "speed"}));
    EXPECT_EQ(ListEntryNames(kLayoutKind), std::vector<std::string>{"wide"});
    EXPECT_TRUE(ListEntryNames(3).empty());
}

// Kinds -1, 3 and 100 give an empty path and write no diagnostic line.
TEST(BuildEntryPath, UnknownKindsHaveNoPath) {
    ScopedModuleFolder module;
    for (int kind : {-1, 3, 100}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(BuildEntryPath(kind, "x"), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

TEST(PrepareSavePath, CleansForbiddenCharacters) {
    ScopedModuleFolder module;
    MessageRecorder messages;
    std::string name = "a/b:c?*\\\"<>|";
    ASSERT_TRUE(PrepareSavePath(name, kLayoutKind, false));
    EXPECT_EQ(name, module.path() + "/layout/a_b_c_______.zellayout");
    EXPECT_TRUE(messages.requests().empty());
}

// "latest" is refused with one information box, but the check is case-sensitive, so "Latest"
// saves.
TEST(PrepareSavePath, RefusesTheReservedNameButNotOtherCases) {
    ScopedModuleFolder module;
    MessageRecorder messages;
    std::string name = "latest";
    EXPECT_FALSE(PrepareSavePath(name, kPresetKind, false));
    ASSERT_EQ(messages.requests().size(), 1u);
    EXPECT_EQ(messages.requests()[0].text, "UsePluginMsg");
    EXPECT_EQ(messages.requests()[0].caption, "Information");
    EXPECT_EQ(messages.requests()[0].style, 0x804);

    std::string other = "Latest";
    EXPECT_TRUE(PrepareSavePath(other, kPresetKind, false));
    EXPECT_EQ(other, module.path() + "/preset/Latest.zelpreset");
}

// An existing file triggers a confirmation box: Cancel returns false and OK returns true with the
// full path. Passing true saves to latest whatever the name is, without asking, even though
// latest.zelshape exists.
TEST(PrepareSavePath, AsksBeforeOverwritingButNeverForLatest) {
    ScopedModuleFolder module;
    module.WriteFile("shape/mine.zelshape", "old");
    module.WriteFile("shape/latest.zelshape", "old");
    MessageRecorder messages;

    messages.Answer(kMsgCancel);
    std::string declined = "mine";
    EXPECT_FALSE(PrepareSavePath(declined, kShapeKind, false));
    ASSERT_EQ(messages.requests().size(), 1u);
    EXPECT_EQ(messages.requests()[0].text, "OverwriteMsg");
    EXPECT_EQ(messages.requests()[0].caption, "Confirm");
    EXPECT_EQ(messages.requests()[0].style, 0x414);

    messages.Answer(kMsgOK);
    std::string accepted = "mine";
    EXPECT_TRUE(PrepareSavePath(accepted, kShapeKind, false));
    EXPECT_EQ(accepted, module.path() + "/shape/mine.zelshape");

    messages.Clear();
    std::string latest = "anything";
    EXPECT_TRUE(PrepareSavePath(latest, kShapeKind, true));
    EXPECT_EQ(latest, module.path() + "/shape/latest.zelshape");
    EXPECT_TRUE(messages.requests().empty());
}

// The box text is the path, a newline and the message key, and latest adds a LoadDefaultMsg line;
// the return value is 1 for a named entry and 0 for latest.
TEST(ShowLoadError, NamedEntriesFallBackToLatestAndLatestResets) {
    MessageRecorder messages;
    EXPECT_EQ(ShowLoadError("NotSupportMsg", "/m/preset/a.zelpreset", "a"), 1);
    EXPECT_EQ(ShowLoadError("NotSupportMsg", "/m/preset/latest.zelpreset", "latest"), 0);
    ASSERT_EQ(messages.requests().size(), 2u);
    EXPECT_EQ(messages.requests()[0].text, "/m/preset/a.zelpreset\nNotSupportMsg");
    EXPECT_EQ(messages.requests()[1].text, "/m/preset/latest.zelpreset\nNotSupportMsg\nLoadDefaultMsg");
    for (const MessageRequest& r : messages.requests()) {
        EXPECT_EQ(r.caption, "File read error");
        EXPECT_EQ(r.style, 0x104);
    }
}

// After the failed U32, reads stay failed and return 0 even with a byte left; Rewind clears the
// failure and goes back to the start. Reading 0x34 first shows that U16 stores its low byte first.
TEST(EntryReader, NeverReadsPastTheEndAndStaysFailed) {
    ScopedModuleFolder module;
    const std::string path = module.path() + "/f";
    test::WriteFileBytes(path, Bytes().U16(0x1234).U8(7).out);
    EntryReader in;
    ASSERT_TRUE(in.Open(path));
    EXPECT_EQ(in.U16(), 0x1234);
    EXPECT_EQ(in.Remaining(), 1u);
    EXPECT_EQ(in.U32(), 0u);  // only one byte is left
    EXPECT_FALSE(in.ok());
    EXPECT_EQ(in.U8(), 0u);  // still failed, even though a byte is there
    in.Rewind();
    EXPECT_TRUE(in.ok());
    EXPECT_EQ(in.U8(), 0x34);
}

// The length prefix of 60000 exceeds the three bytes that follow, so the result is empty and the
// reader is left failed.
TEST(EntryReader, StringRecordsLongerThanTheFileFail) {
    ScopedModuleFolder module;
    const std::string path = module.path() + "/f";
    test::WriteFileBytes(path, Bytes().U16(60000).Raw("abc").out);
    EntryReader in;
    ASSERT_TRUE(in.Open(path));
    EXPECT_EQ(ReadUtf8String(in), "");
    EXPECT_FALSE(in.ok());
}

// Open refuses both a directory and a path that does not exist.
TEST(EntryReader, FoldersAndMissingFilesDoNotOpen) {
    ScopedModuleFolder module;
    EntryReader in;
    EXPECT_FALSE(in.Open(module.path()));
    EXPECT_FALSE(in.Open(module.path() + "/missing"));
}

// Writes go to a temporary file: dropping the writer without Commit leaves the target's old bytes
// and removes the temporary file, while Commit replaces the target.
TEST(EntryWriter, ReplacesTheTargetOnlyWhenCommitted) {
    ScopedModuleFolder module;
    const std::string path = module.path() + "/entry";
    test::WriteFileBytes(path, "old bytes");
    {
        EntryWriter out;
        ASSERT_TRUE(out.Open(path));
        WriteUtf8String(out, "new");
        // Not committed: the writer is dropped as if a write had failed.
    }
    EXPECT_EQ(test::ReadFileBytes(path), "old bytes");
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(module.path())) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1u) << "the temporary file must be gone";

    EntryWriter out;
    ASSERT_TRUE(out.Open(path));
    WriteUtf8String(out, "new");
    ASSERT_TRUE(out.Commit());
    EXPECT_EQ(test::ReadFileBytes(path), Bytes().Str("new").out);
}

// 246 + 9 = 255 bytes, the usual per-name limit of filesystems, and the commit still succeeds at
// that length.
TEST(EntryWriter, LongestFileNamesStillSave) {
    ScopedModuleFolder module;
    const std::string path = module.path() + "/" + std::string(246, 'n') + ".zelshape";  // 255 bytes
    EntryWriter out;
    ASSERT_TRUE(out.Open(path));
    out.U8(1);
    EXPECT_TRUE(out.Commit());
    EXPECT_EQ(test::ReadFileBytes(path), "\x01");
}

// Commit after a failed Open also reports failure.
TEST(EntryWriter, FailsWhenTheFolderIsMissing) {
    ScopedModuleFolder module;
    EntryWriter out;
    EXPECT_FALSE(out.Open(module.path() + "/no/such/folder/entry"));
    EXPECT_FALSE(out.Commit());
}

// LC_CTYPE is process-wide, so it is copied and restored. A copy is kept because setlocale may
// overwrite the string it returned.
TEST(TextEncoding, BytesThatDoNotConvertAreKeptAsLatin1) {
    const char* previous = std::setlocale(LC_CTYPE, nullptr);
    const std::string saved = previous != nullptr ? previous : "C";
    // In the "C" locale bytes are treated as Latin-1: 0xE9 becomes C3 A9 and back, and a character
    // with no Latin-1 byte becomes "?".
    std::setlocale(LC_CTYPE, "C");
    EXPECT_EQ(LocaleToUtf8("caf\xE9"), "caf\xC3\xA9");
    EXPECT_EQ(Utf8ToLocale("caf\xC3\xA9"), "caf\xE9");
    EXPECT_EQ(Utf8ToLocale("\xE6\x97\xA5"), "?");  // a CJK character has no Latin-1 byte
    // Runs only where the C.UTF-8 locale exists. Valid UTF-8 then passes through unchanged, and
    // the invalid byte 0xFF is kept as its Latin-1 encoding C3 BF.
    if (std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr) {
        const std::string japanese = "\xE9\x9B\x86\xE4\xB8\xAD\xE7\xB7\x9A";
        EXPECT_EQ(LocaleToUtf8(japanese), japanese);
        EXPECT_EQ(Utf8ToLocale(japanese), japanese);
        EXPECT_EQ(LocaleToUtf8("a\xFF" "b"), "a\xC3\xBF" "b");  // an invalid byte survives
    }
    std::setlocale(LC_CTYPE, saved.c_str());
}

TEST(TextEncoding, RecognisesWellFormedUtf8) {
    EXPECT_TRUE(IsValidUtf8("plain"));
    EXPECT_TRUE(IsValidUtf8("\xE9\x9B\x86"));
    EXPECT_FALSE(IsValidUtf8("\xE9\x9B"));      // cut short
    EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));      // overlong
    EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));  // a surrogate
}

}  // namespace
}  // namespace velmark

namespace velmark {
namespace {

// XDG_CONFIG_HOME is pointed at a scratch folder, and the Tervanko subfolder is created under it;
// the variable is unset afterwards so later tests see the default.
TEST(DialogGeometry, LivesInTheUsersConfigurationFolder) {
    test::ScopedModuleFolder scratch;  // a temporary folder to stand in for it
    ::setenv("XDG_CONFIG_HOME", scratch.path().c_str(), 1);
    EXPECT_EQ(DialogGeometryFile(), scratch.path() + "/Tervanko/rarur.dat");
    EXPECT_TRUE(std::filesystem::is_directory(scratch.path() + "/Tervanko"));
    ::unsetenv("XDG_CONFIG_HOME");
}

// The file is a U16 version 2000 followed by four U32 values: x, y, width, height. A y of -20 is
// written as its unsigned 32-bit pattern.
TEST(DialogGeometry, ReadsWhatWasWrittenAndIgnoresOldOrShortFiles) {
    test::ScopedModuleFolder scratch;
    const std::string path = scratch.path() + "/rarur.dat";
    DialogGeometry g{10, -20, 800, 600};
    ASSERT_TRUE(WriteDialogGeometry(path, g));
    EXPECT_EQ(test::ReadFileBytes(path), test::Bytes().U16(2000).U32(10).U32(0xFFFFFFEC).U32(800).U32(600).out);
    DialogGeometry back;
    ASSERT_TRUE(ReadDialogGeometry(path, &back));
    EXPECT_EQ(back.x, 10);
    EXPECT_EQ(back.y, -20);
    EXPECT_EQ(back.width, 800);
    EXPECT_FALSE(back.Maximised());

    // A width of 0 is written as four zeros, dropping the given x, y and height.
    ASSERT_TRUE(WriteDialogGeometry(path, DialogGeometry{5, 5, 0, 300}));
    EXPECT_EQ(test::ReadFileBytes(path), test::Bytes().U16(2000).U32(0).U32(0).U32(0).U32(0).out)
        << "a maximised dialog is stored as four zeros";

    struct Case {
        const char* what;
        std::string bytes;
        bool read;
        int32_t x, width, height;
    } cases[] = {
        {"version 1999", test::Bytes().U16(1999).U32(1).U32(2).U32(3).U32(4).out, false, 0, 0, 0},
        {"only half a version", "\x07", false, 0, 0, 0},
        {"ends after x", test::Bytes().U16(2000).U32(7).U16(9).out, true, 7, 0, 0},
        {"a later version", test::Bytes().U16(3000).U32(1).U32(2).U32(3).U32(4).out, true, 1, 3, 4},
    };
    for (const Case& c : cases) {
        test::WriteFileBytes(path, c.bytes);
        // Seeded with 99 so the checks show that missing fields are set to 0 rather than left
        // alone.
        DialogGeometry got{99, 99, 99, 99};
        EXPECT_EQ(ReadDialogGeometry(path, &got), c.read) << c.what;
        if (c.read) {
            EXPECT_EQ(got.x, c.x) << c.what;
            EXPECT_EQ(got.width, c.width) << c.what;
            EXPECT_EQ(got.height, c.height) << c.what;
        }
    }
    DialogGeometry none;
    // A missing file is not read.
    EXPECT_FALSE(ReadDialogGeometry(scratch.path() + "/missing.dat", &none));
}

}  // namespace
}  // namespace velmark
