/*
 * Checks gettext-style catalogue bytes and the host's module-text splitter against fuzz input, and
 * writes seed inputs for both harnesses. CatalogBytes first looks keys up in unchecked bytes. Only
 * bytes that CheckCatalog accepts are then walked table by table. ModuleText feeds the input to a
 * ModuleTextSplitter in pieces and requires the joined output to equal the input. MakeCatalog
 * builds catalogues with either byte order, and WriteCatalogSeeds stores them and a sample run
 * text under one folder per harness.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/harnesses.h"
#include "host/catalog_check.h"
#include "hostprog/hostkit/module_output.h"

namespace velmark::fuzz {

namespace {

// Reads the word at p in the chosen byte order; the caller must make sure four bytes are readable
// there.
uint32_t Read32(const uint8_t* p, bool big) {
    return big ? (static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3])
               : (p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
}

void Put32(std::string& out, uint32_t v, bool big) {
    // Appends v as four bytes, most significant first when big is true, least significant first
    // otherwise.
    for (int k = 0; k < 4; ++k) out += static_cast<char>(v >> (big ? 24 - 8 * k : 8 * k));
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int CatalogBytes(const uint8_t* data, size_t size) {
    // Looking keys up reads inside the bytes, whatever they hold.
    std::string text;
    // The keys, the empty one included, are looked up before any validation, so the lookup code
    // runs on raw bytes.
    for (const char* key : {"", "OverwriteMsg", "File read error", "x"}) FindInCatalog(data, size, key, &text);
    if (!CheckCatalog(data, size, nullptr)) return 0;
    // A sound catalogue can be walked the way the toolkit walks it: every
    // table entry and every string up to its NUL lie inside the bytes (the
    // sanitizers see any read outside them).
    const bool big = Read32(data, false) != 0x950412de;
    const uint32_t count = Read32(data + 8, big);
    size_t total = 0;
    for (const uint32_t table : {Read32(data + 12, big), Read32(data + 16, big)}) {
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t length = Read32(data + table + 8 * i, big);
            const uint32_t offset = Read32(data + table + 8 * i + 4, big);
            // Builds the view by scanning to a NUL, so it relies on CheckCatalog having accepted
            // that a NUL lies inside the bytes for every entry.
            const std::string_view text(reinterpret_cast<const char*>(data + offset));
            if (text.size() > length) std::abort();  // the NUL is where the length says, or earlier
            total += length;
        }
    }
    // The result depends on the summed lengths, so the walk is not dead work; it is 1 only if they
    // total exactly size_t(-1).
    return total == size_t(-1) ? 1 : 0;
}

int ModuleText(const uint8_t* data, size_t size) {
    // The first byte chooses the sizes of the pieces the bytes arrive in.
    if (size == 0) return 0;
    // The step is 1 to 37 bytes; a first byte of 40 gives pieces of 4 bytes, with a shorter final
    // piece.
    const size_t step = 1 + data[0] % 37;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string joined;
    hostkit::ModuleTextSplitter splitter;
    const hostkit::ModuleTextSplitter::Emit emit = [&](hostkit::ModuleText, std::string_view piece) {
        if (piece.empty()) std::abort();  // pieces are never empty
        joined.append(piece);
    };
    for (size_t at = 0; at < bytes.size(); at += step) splitter.Feed(bytes.substr(at, step), emit);
    // Finish must follow the last Feed so that anything the splitter still holds reaches emit
    // before joined is compared.
    splitter.Finish(emit);
    if (joined != bytes) std::abort();  // a byte lost, added or moved
    return 0;
}

std::string MakeCatalog(const std::vector<std::pair<std::string, std::string>>& entries, bool bigEndian) {
    // Header, the two tables, no hash table, then the strings.
    const uint32_t count = static_cast<uint32_t>(entries.size());
    // The header is seven words, so the first table starts at 28. With 3 entries the translation
    // table starts at 52 and the strings at 76.
    const uint32_t originals = 28, translations = originals + 8 * count;
    std::string out;
    Put32(out, 0x950412de, bigEndian);
    Put32(out, 0, bigEndian);
    Put32(out, count, bigEndian);
    Put32(out, originals, bigEndian);
    Put32(out, translations, bigEndian);
    Put32(out, 0, bigEndian);
    // The sixth word is 0, and the seventh points where the strings begin.
    Put32(out, translations + 8 * count, bigEndian);
    std::string strings;
    uint32_t at = translations + 8 * count;
    std::string tables[2];
    // All originals are stored first, then all translations. `at` advances by each text's size
    // plus its NUL, so each table entry points at its own string.
    for (int which = 0; which < 2; ++which) {
        for (const auto& entry : entries) {
            const std::string& text = which == 0 ? entry.first : entry.second;
            Put32(tables[which], static_cast<uint32_t>(text.size()), bigEndian);
            Put32(tables[which], at, bigEndian);
            strings += text;
            strings += '\0';
            at += static_cast<uint32_t>(text.size() + 1);
        }
    }
    return out + tables[0] + tables[1] + strings;
}

void WriteCatalogSeeds(const std::string& folder) {
    namespace fs = std::filesystem;
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"", "Content-Type: text/plain; charset=UTF-8\nPlural-Forms: nplurals=2; plural=(n != 1);\n"},
        {"Information", "Information"},
        {"TransLockMsg", "The transparency of this layer is locked."},
    };
    fs::create_directories(fs::path(folder) / "CatalogBytes");
    WriteFile(fs::path(folder) / "CatalogBytes" / "little.mo", MakeCatalog(entries, false));
    WriteFile(fs::path(folder) / "CatalogBytes" / "big.mo", MakeCatalog(entries, true));
    fs::create_directories(fs::path(folder) / "ModuleText");
    // The leading byte 7 makes ModuleText use pieces of 8 bytes; the rest holds the kinds of line
    // the splitter receives.
    WriteFile(fs::path(folder) / "ModuleText" / "run.txt",
              std::string("\x07") + "folder : /m/preset/a.zelpreset, name : a <-folder : /m/layout/b.zellayout, " +
                  "name : b <-\nFile read error: /m/layout/b.zellayout / gone\nvelmark: a note\n" +
                  "(velmark-host:1): Gtk-WARNING **: 12:00:00.000: a warning\n12:00:00: Error: a log line\n");
}

}  // namespace velmark::fuzz
