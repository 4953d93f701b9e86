// What a module writes to standard error: sorted line by line, cut into
// pieces without losing a byte however it arrives, and captured from the
// process's own descriptor 2 without ever blocking the writer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "hostprog/hostkit/module_output.h"

namespace velmark::hostkit {
namespace {

// Boundary cases: "velmark:" counts as a module note only when followed by a space, blank or
// whitespace-only lines count as notes too, and the "(name:id)" toolkit form needs a numeric id,
// so "(velmark-host:x)" and "Dialog-Message" fall back to messages.
TEST(ModuleOutput, LinesAreSortedByWhatTheySay) {
    const std::pair<const char*, ModuleText> cases[] = {
        {"File read error: /m/preset/a.zelpreset / NotSupportMsg", ModuleText::kMessage},
        {"Information: The transparency of this layer is locked.", ModuleText::kMessage},
        {"情報: 透明部分がロックされています", ModuleText::kMessage},
        {"a message without a caption", ModuleText::kMessage},
        {"velmark: the filter's dialog needs a display; nothing was changed", ModuleText::kModuleNote},
        {"", ModuleText::kModuleNote},
        {"  \t", ModuleText::kModuleNote},
        {"(velmark-host:4242): Gtk-WARNING **: 12:00:00.000: cannot open display", ModuleText::kToolkitLog},
        {"(process:1): GLib-GObject-CRITICAL **: 12:00:00.000: g_object_ref: assertion", ModuleText::kToolkitLog},
        {"Gtk-Message: 12:00:00.000: Failed to load module \"canberra-gtk-module\"", ModuleText::kToolkitLog},
        {"** (velmark-host:7): WARNING **: 12:00:00.000: a warning", ModuleText::kToolkitLog},
        {"19:57:36: Error: Unable to initialize GTK+, is DISPLAY set properly?", ModuleText::kToolkitLog},
        {"(velmark-host:x): Gtk-WARNING **: not a process id", ModuleText::kMessage},
        {"Dialog-Message for you: hello", ModuleText::kMessage},
        {"velmark:no space", ModuleText::kMessage},
    };
    for (const auto& [line, kind] : cases) EXPECT_EQ(ClassifyModuleLine(line), kind) << line;
}

// Defaulted equality lets whole vectors of pieces be compared in EXPECT_EQ, kind and text
// together.
struct Piece {
    ModuleText kind;
    std::string text;
    bool operator==(const Piece&) const = default;
};

// Slices the bytes into step-sized feeds, the last possibly shorter, then calls Finish so trailing
// text without a line break is still emitted; returns every emitted piece in order.
std::vector<Piece> Split(const std::string& bytes, size_t step) {
    std::vector<Piece> pieces;
    ModuleTextSplitter splitter;
    const ModuleTextSplitter::Emit emit = [&](ModuleText kind, std::string_view piece) {
        pieces.push_back({kind, std::string(piece)});
    };
    for (size_t at = 0; at < bytes.size(); at += step) splitter.Feed(std::string_view(bytes).substr(at, step), emit);
    splitter.Finish(emit);
    return pieces;
}

// A "folder : …, name : … <-" diagnostic is cut off as soon as its "<-" arrives, even mid-line,
// and the line break after it becomes a diagnostic piece of its own; "folder :" with no name stays
// a message, and "unfinished" comes only from Finish.
TEST(ModuleOutput, PiecesAreTheSameHoweverTheBytesArrive) {
    const std::string diagnostic1 = "folder : /m/preset/a.zelpreset, name : a <-";
    const std::string diagnostic2 = "folder : /m/layout/b c.zellayout, name : b c <-";
    const std::string stream = diagnostic1 + diagnostic2 + "\nFile read error: /m/layout/b c.zellayout / gone\n" +
                               diagnostic1 + "\nvelmark: a note\nfolder : but no name\nunfinished";
    const std::vector<Piece> expected = {
        {ModuleText::kPathDiagnostic, diagnostic1},
        {ModuleText::kPathDiagnostic, diagnostic2},
        {ModuleText::kPathDiagnostic, "\n"},
        {ModuleText::kMessage, "File read error: /m/layout/b c.zellayout / gone\n"},
        {ModuleText::kPathDiagnostic, diagnostic1},
        {ModuleText::kPathDiagnostic, "\n"},
        {ModuleText::kModuleNote, "velmark: a note\n"},
        {ModuleText::kMessage, "folder : but no name\n"},
        {ModuleText::kMessage, "unfinished"},
    };
    // Step 1 splits every marker across feeds and stream.size() delivers everything at once, so
    // equal output shows the splitter holds partial input rather than depending on where feeds
    // end.
    for (size_t step : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{64}, stream.size()})
        EXPECT_EQ(Split(stream, step), expected) << "pieces of " << step << " bytes";
}

// 200000 bytes fed in 4096-byte slices must rejoin byte for byte; fewer than five pieces shows the
// text is not emitted slice by slice.
TEST(ModuleOutput, ALongLineWithoutABreakIsHandedOutWhole) {
    const std::string longLine(200000, 'x');
    const std::vector<Piece> pieces = Split(longLine, 4096);
    std::string joined;
    for (const Piece& p : pieces) joined += p.text;
    EXPECT_EQ(joined, longLine);
    EXPECT_LT(pieces.size(), 5u);
}

// The callback keeps every piece except path diagnostics, which the final size check relies on.
TEST(ModuleOutput, CaptureReadsDescriptorTwoWithoutBlockingTheWriter) {
    std::string seen;
    ModuleErrorCapture capture([&](ModuleText kind, std::string_view piece) {
        if (kind != ModuleText::kPathDiagnostic) seen.append(piece);
    });
    std::string why;
    // Several times the size of a pipe's buffer, written in one go on this
    // thread: only a reader running meanwhile lets the write finish.
    std::string notes;
    // 20000 note lines per run, so three runs give the 60000 module notes counted below.
    for (int i = 0; i < 20000; ++i) notes += "velmark: note " + std::to_string(i) + "\n";
    // Three Begin/End cycles on one object check that capture restarts and that counts accumulate
    // across runs.
    for (int run = 0; run < 3; ++run) {
        ASSERT_TRUE(capture.Begin(&why)) << why;
        EXPECT_TRUE(capture.Capturing());
        const std::string text = "folder : /m/shape/latest.zelshape, name : latest <-\nCaption: run " +
                                 std::to_string(run) + "\n" + notes;
        size_t written = 0;
        while (written < text.size()) {
            const ssize_t n = ::write(STDERR_FILENO, text.data() + written, text.size() - written);
            ASSERT_GT(n, 0);
            written += static_cast<size_t>(n);
        }
        // This line goes through the stdio stream rather than write; it must still be counted
        // before End returns, as the toolkit-log count of 3 shows.
        std::fputs("(velmark-host:1): Gtk-WARNING **: 12:00:00.000: through stderr\n", stderr);
        capture.End();
        EXPECT_FALSE(capture.Capturing());
    }
    // Per run: one diagnostic plus its line break (2), one caption message, 20000 notes and one
    // toolkit line; times three runs.
    EXPECT_EQ(capture.Count(ModuleText::kPathDiagnostic), 6);  // each with its line break
    EXPECT_EQ(capture.Count(ModuleText::kMessage), 3);
    EXPECT_EQ(capture.Count(ModuleText::kModuleNote), 60000);
    EXPECT_EQ(capture.Count(ModuleText::kToolkitLog), 3);
    // Messages holds each message's text without its line break.
    EXPECT_EQ(capture.Messages(), (std::vector<std::string>{"Caption: run 0", "Caption: run 1", "Caption: run 2"}));
    // Per run the notes, the caption line with its break and the toolkit line; diagnostics are
    // excluded by the callback.
    EXPECT_EQ(seen.size(), 3 * (notes.size() + std::string("Caption: run 0\n").size() +
                                std::string("(velmark-host:1): Gtk-WARNING **: 12:00:00.000: through stderr\n").size()));
    // Descriptor 2 is the test's own again.
    EXPECT_NE(::write(STDERR_FILENO, "", 0), -1);
}

}  // namespace
}  // namespace velmark::hostkit
