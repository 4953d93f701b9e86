/*
 * Feeds the same fuzz bytes to both resource decoders, the property list and the scripting
 * terminology, and formats whatever decodes. It also writes the two resources returned by
 * PiplResource and AeteResource as the seed files for that target.
 */
#include <filesystem>
#include <fstream>
#include <span>

#include "fuzz/harnesses.h"
#include "host/filter_api.h"
#include "host/resources.h"
#include "hostprog/hostkit/resource_decoder.h"

namespace velmark::fuzz {

int ResourceBytes(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    std::string error;
    hostkit::PiplInfo pipl;
    // Each decoder reads the whole input on its own. A failed decode only skips the formatting,
    // since the shared error string is never read here.
    if (hostkit::DecodePipl(bytes, &pipl, &error)) hostkit::FormatPipl(pipl);
    hostkit::AeteInfo aete;
    if (hostkit::DecodeAete(bytes, &aete, &error)) hostkit::FormatAete(aete);
    return 0;
}

void WriteResourceSeeds(const std::string& folder) {
    const std::filesystem::path out = std::filesystem::path(folder) / "ResourceBytes";
    std::filesystem::create_directories(out);
    for (const auto& [name, bytes] : {std::pair{"pipl", &PiplResource()}, std::pair{"aete", &AeteResource()}}) {
        // The trunc flag makes a rerun replace an old seed instead of appending to it.
        std::ofstream file(out / name, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    }
}

}  // namespace velmark::fuzz
