// One function per fuzz target: each takes arbitrary bytes and must return
// without crashing, hanging, or touching memory it does not own. libFuzzer
// drives them in the fuzz build; the normal tests replay stored inputs
// through the same functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velmark::fuzz {

// The bytes as a preset, layout or shape entry file, read through Load in a
// temporary module folder ("latest" entries exist beside them).
int PresetFile(const uint8_t* data, size_t size);
int LayoutFile(const uint8_t* data, size_t size);
int ShapeFile(const uint8_t* data, size_t size);
// The bytes as a CSV position file.
int CsvFile(const uint8_t* data, size_t size);
// The bytes as the dialog geometry file.
int GeometryFile(const uint8_t* data, size_t size);
// The bytes as a property list and as a scripting terminology, decoded and
// printed the way `velmark-host info` does.
int ResourceBytes(const uint8_t* data, size_t size);
// The bytes as a compiled message catalogue, checked; a catalogue that
// passes is walked as the toolkit walks it.
int CatalogBytes(const uint8_t* data, size_t size);
// The bytes (after the first, which sets the size of the pieces they arrive
// in) as what a module writes to standard error, cut into pieces; aborts
// unless the pieces join up to the bytes again.
int ModuleText(const uint8_t* data, size_t size);
// The bytes as what a user types on velmark-host's command line for saved
// entries: a point list, a circle, FIELD=VALUE, an entry name; and as the
// text of a JSON string. Returns 1 when the JSON string is not well formed.
int EntryWords(const uint8_t* data, size_t size);
// The bytes as parameters, layout and shape of a render into a small mask
// surrounded by guard bytes, on one thread and on several; aborts when a
// guard byte changes or the two renders differ.
int Render(const uint8_t* data, size_t size);
// The bytes as a mask and polygons filled by the engine's fills and by the
// literal reference fills; aborts unless both give the same bytes and
// results.
int Fill(const uint8_t* data, size_t size);

struct Target {
    const char* name;
    int (*run)(const uint8_t*, size_t);
};
// Every target of this library, by name.
const std::vector<Target>& Targets();

// Writes a seed corpus of real files made by the module's own writers into
// folder/<target name>/.
void WriteSeeds(const std::string& folder);
void WriteResourceSeeds(const std::string& folder);
void WriteCatalogSeeds(const std::string& folder);

// A compiled message catalogue of these (original, translation) entries, in
// little- or big-endian byte order.
std::string MakeCatalog(const std::vector<std::pair<std::string, std::string>>& entries, bool bigEndian);

}  // namespace velmark::fuzz
