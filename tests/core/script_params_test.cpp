// The scripting parameter: reading the preset name a host plays back, and
// handing the host the name to record.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/script_params.h"
#include "tests/support/test_support.h"

namespace velmark {
namespace {

// A tiny descriptor implementation: a descriptor is a list of
// (key, string) items in a host block.
struct Item {
    // With readable false, GetString fails with -1, which stands for a string the host cannot
    // read.
    DescriptorKeyID key;
    std::string text;
    bool readable = true;
};
struct Block {
    std::vector<Item> items;
};
// A cursor over one block: next is the index that GetKey hands out next, so GetString, which reads
// item next - 1, only works after a successful GetKey.
struct Reader {
    Block* block;
    size_t next = 0;
};
struct Writer {
    std::vector<Item> items;
};

// Holds every callback name in call order and the keys passed to OpenRead; failOpen makes both
// OpenRead and OpenWrite return null. Each ScriptingHost constructor resets it.
struct Log {
    std::vector<std::string> calls;
    std::vector<DescriptorKeyID> requestedKeys;
    bool failOpen = false;
} g_log;

// A host handle here is just a Block pointer cast, so no host memory calls are needed to make or
// read one.
HostHandle AsHandle(Block* b) { return reinterpret_cast<HostHandle>(b); }
Block* AsBlock(HostHandle h) { return reinterpret_cast<Block*>(h); }

// The requested keys are logged up to the 0 terminator before any failure check, so they are
// recorded even when opening fails.
PIReadDescriptor OpenRead(HostHandle descriptor, const DescriptorKeyID* keys) {
    g_log.calls.push_back("openRead");
    for (; *keys != 0; ++keys) g_log.requestedKeys.push_back(*keys);
    if (g_log.failOpen || descriptor == nullptr) return nullptr;
    // The Reader allocated here is freed only by CloseRead.
    return reinterpret_cast<PIReadDescriptor>(new Reader{AsBlock(descriptor)});
}
int16_t CloseRead(PIReadDescriptor token) {
    g_log.calls.push_back("closeRead");
    delete reinterpret_cast<Reader*>(token);
    return 0;
}
// Every item is reported as text with flags 0; returns 0 once all items have been handed out.
Boolean8 GetKey(PIReadDescriptor token, DescriptorKeyID* key, DescType* type, int32_t* flags) {
    auto* r = reinterpret_cast<Reader*>(token);
    g_log.calls.push_back("getKey");
    if (r->next >= r->block->items.size()) return 0;
    *key = r->block->items[r->next].key;
    *type = typeText;
    *flags = 0;
    ++r->next;
    return 1;
}
// Writes a length-prefixed string: out[0] holds the byte count and the characters follow it.
int16_t GetString(PIReadDescriptor token, Str255 out) {
    auto* r = reinterpret_cast<Reader*>(token);
    g_log.calls.push_back("getString");
    const Item& item = r->block->items[r->next - 1];
    if (!item.readable) return -1;
    out[0] = static_cast<uint8_t>(item.text.size());
    std::memcpy(out + 1, item.text.data(), item.text.size());
    return 0;
}
PIWriteDescriptor OpenWrite() {
    g_log.calls.push_back("openWrite");
    if (g_log.failOpen) return nullptr;
    return reinterpret_cast<PIWriteDescriptor>(new Writer);
}
// The incoming text is length-prefixed too: text[0] gives the count of characters after it.
int16_t PutString(PIWriteDescriptor token, DescriptorKeyID key, const uint8_t* text) {
    g_log.calls.push_back("putString");
    reinterpret_cast<Writer*>(token)->items.push_back(
        Item{key, std::string(reinterpret_cast<const char*>(text + 1), text[0])});
    return 0;
}
// Ownership of a new Block goes to *handle and the Writer is freed; that Block is later freed by
// Dispose or by the ScriptingHost destructor.
int16_t CloseWrite(PIWriteDescriptor token, HostHandle* handle) {
    g_log.calls.push_back("closeWrite");
    auto* w = reinterpret_cast<Writer*>(token);
    *handle = AsHandle(new Block{w->items});
    delete w;
    return 0;
}
void Dispose(HostHandle h) {
    g_log.calls.push_back("dispose");
    delete AsBlock(h);
}

// Wires the fake procs into a FilterRecord for one test case; recordInfo starts at 7 so tests can
// see whether writing changed it.
struct ScriptingHost {
    ReadDescriptorProcs read{0, 4, OpenRead, CloseRead, GetKey, GetString};
    WriteDescriptorProcs write{0, 3, OpenWrite, CloseWrite, PutString};
    // Only Dispose is provided, which is all that reading a played descriptor needs here.
    HandleProcs handles{0, 1, nullptr, Dispose, nullptr, nullptr, nullptr};
    DescriptorParameters params{0, 0, 7, nullptr, &write, &read};
    FilterRecord record{};
    HostSession session;

    ScriptingHost() {
        g_log = Log{};
        record.descriptorParameters = &params;
        record.handleProcs = &handles;
    }
    // Frees a descriptor still held at the end, such as one written by WriteScriptParameters or
    // one left undisposed after a failed read.
    ~ScriptingHost() {
        if (params.descriptor != nullptr) delete AsBlock(params.descriptor);
    }
    // The new Block is owned by params.descriptor until ReadScriptParameters disposes of it and
    // clears the field.
    void Play(std::vector<Item> items) { params.descriptor = AsHandle(new Block{std::move(items)}); }
};

const DescriptorKeyID kOther = VM_FOURCC('o', 't', 'h', 'r');

TEST(ReadScriptParameters, FindsThePresetNamedByThePlayedAction) {
    test::ScopedModuleFolder module;
    // The files "...zelpreset" (name "..") and "a\b.zelpreset" do exist, so those cases fail
    // because of the name and not because the file is missing.
    module.WriteFile("preset/focus.zelpreset", "x");
    module.WriteFile("preset/...zelpreset", "x");
    module.WriteFile("preset/a\\b.zelpreset", "x");
    struct Case {
        std::vector<Item> items;
        bool found;
        std::string name;
    } cases[] = {
        {{{keyPreset, "focus"}}, true, "focus"},
        {{{kOther, "ignored"}, {keyPreset, "focus"}}, true, "focus"},  // other keys are skipped
        {{{keyPreset, "gone"}}, false, "gone"},                       // no such preset
        {{{keyPreset, "../preset/focus"}}, false, "../preset/focus"}, // never outside the folder
        {{{keyPreset, ".."}}, false, ".."},                           // nor a name of a folder
        {{{keyPreset, "a\\b"}}, false, "a\\b"},                       // nor with the other separator
        {{{keyPreset, "focus", false}}, false, "before"},             // the string cannot be read
        {{{kOther, "x"}}, true, "before"},                            // no 'prst': the old name stays
    };
    // A fresh host for each case resets g_log. Seeding "before" shows when the read overwrites the
    // name: a missing preset still stores the name but returns false, an unreadable string keeps
    // "before", and no preset key returns true with "before" kept.
    for (const Case& c : cases) {
        ScriptingHost host;
        host.session.scriptPresetName = "before";
        host.Play(c.items);
        EXPECT_EQ(ReadScriptParameters(host.record, host.session), c.found) << c.name;
        EXPECT_EQ(host.session.scriptPresetName, c.name);
        // In every case the descriptor ends disposed, the last call is dispose, and only the
        // preset key is requested.
        EXPECT_EQ(host.params.descriptor, nullptr) << "the descriptor is disposed of";
        EXPECT_EQ(g_log.calls.back(), "dispose");
        EXPECT_EQ(g_log.requestedKeys, std::vector<DescriptorKeyID>{keyPreset});
    }
    EXPECT_TRUE(std::filesystem::is_directory(module.path() + "/preset"));
}

TEST(ReadScriptParameters, HostsWithoutScriptingFallBackToLatest) {
    test::ScopedModuleFolder module;
    {
        ScriptingHost host;
        host.record.descriptorParameters = nullptr;
        EXPECT_FALSE(ReadScriptParameters(host.record, host.session));
    }
    {
        // With no handle procs the function returns false before calling any host proc, so the log
        // stays empty.
        ScriptingHost host;
        host.record.handleProcs = nullptr;
        EXPECT_FALSE(ReadScriptParameters(host.record, host.session));
        EXPECT_TRUE(g_log.calls.empty());
    }
    {
        ScriptingHost host;
        host.params.readDescriptorProcs = nullptr;
        EXPECT_FALSE(ReadScriptParameters(host.record, host.session));
    }
    {
        // A played descriptor is left to the destructor here when the string proc is missing.
        ScriptingHost host;
        host.read.getStringProc = nullptr;
        host.Play({{keyPreset, "x"}});
        EXPECT_FALSE(ReadScriptParameters(host.record, host.session));
    }
    {
        // Opening is attempted and fails, and nothing follows it: there is no close and no
        // dispose.
        ScriptingHost host;  // no descriptor: the reader cannot be opened
        EXPECT_FALSE(ReadScriptParameters(host.record, host.session));
        EXPECT_EQ(g_log.calls, std::vector<std::string>{"openRead"});
    }
}

// The recorded descriptor holds exactly one item under the preset key, and the calls come in the
// order open, put, close.
TEST(WriteScriptParameters, RecordsThePresetName) {
    ScriptingHost host;
    host.session.scriptPresetName = "focus";
    WriteScriptParameters(host.record, host.session);
    ASSERT_NE(host.params.descriptor, nullptr);
    const Block* block = AsBlock(host.params.descriptor);
    ASSERT_EQ(block->items.size(), 1u);
    EXPECT_EQ(block->items[0].key, keyPreset);
    EXPECT_EQ(block->items[0].text, "focus");
    EXPECT_EQ(host.params.recordInfo, plugInDialogOptional);
    EXPECT_EQ(g_log.calls, (std::vector<std::string>{"openWrite", "putString", "closeWrite"}));
}

// In every case neither the descriptor nor recordInfo (still 7) is touched; 300 characters cannot
// fit behind a single length byte.
TEST(WriteScriptParameters, RecordsNothingWhenThereIsNothingToRecord) {
    struct Case {
        const char* what;
        std::string name;
        bool failOpen;
    } cases[] = {
        {"empty name", "", false},
        {"writer refused", "focus", true},
        {"name longer than the host's string", std::string(300, 'n'), false},
    };
    for (const Case& c : cases) {
        ScriptingHost host;
        host.session.scriptPresetName = c.name;
        // Set after the host is built, because the ScriptingHost constructor resets g_log.
        g_log.failOpen = c.failOpen;
        WriteScriptParameters(host.record, host.session);
        EXPECT_EQ(host.params.descriptor, nullptr) << c.what;
        EXPECT_EQ(host.params.recordInfo, 7) << c.what;
    }
}

}  // namespace
}  // namespace velmark
