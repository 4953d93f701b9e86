#include "host/resources.h"

#include <cstring>
#include <string>

#include "host/filter_api.h"

namespace velmark {

static_assert(keyPreset == VM_FOURCC('p', 'r', 's', 't') && typeText == VM_FOURCC('T', 'E', 'X', 'T') &&
                  typeNull == VM_FOURCC('n', 'u', 'l', 'l') && typeImageReference == VM_FOURCC('#', 'I', 'm', 'R') &&
                  resourceTypePIPL == VM_FOURCC('P', 'I', 'P', 'L') && resourceTypeAETE == VM_FOURCC('A', 'E', 'T', 'E'),
              "four-character codes");

namespace {

// Little-endian byte builder. Four-character codes are stored as
// little-endian 32-bit integers, so 'prst' becomes the bytes t s r p.
class Bytes {
public:
    std::vector<uint8_t> out;
    void I16(int v) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    }
    void I32(uint32_t v) {
        for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
    }
    void Code(const char (&c)[5]) { I32(VM_FOURCC(c[0], c[1], c[2], c[3])); }
    void Raw(const std::string& s) { out.insert(out.end(), s.begin(), s.end()); }
    void Zeros(size_t n) { out.insert(out.end(), n, 0); }
    // Short string: length byte, then the characters.
    void Short(const std::string& s) {
        out.push_back(static_cast<uint8_t>(s.size()));
        Raw(s);
    }
};

size_t RoundUp4(size_t n) { return (n + 3) & ~static_cast<size_t>(3); }

// One property: vendor '8BIM', key, id 0, the stored length, then the data
// zero-padded to that length.
void Property(Bytes& b, const char (&key)[5], const Bytes& data, size_t storedLength) {
    b.Code("8BIM");
    b.Code(key);
    b.I32(0);
    b.I32(static_cast<uint32_t>(storedLength));
    b.out.insert(b.out.end(), data.out.begin(), data.out.end());
    b.Zeros(storedLength - data.out.size());
}

std::vector<uint8_t> BuildPipl() {
    Bytes b;
    b.I16(1);
    b.I32(0);  // property list version
    b.I32(9);  // property count

    Bytes kind;
    kind.Code("8BFM");
    Property(b, "kind", kind, 4);

    Bytes name;
    name.Short("Quorrel");
    Property(b, "name", name, RoundUp4(name.out.size() + 1));

    Bytes catg;
    catg.Short("Pelmary");
    Property(b, "catg", catg, RoundUp4(catg.out.size() + 1));

    Bytes vers;
    vers.I32(0x00010000);
    Property(b, "vers", vers, 4);

    Bytes entry;
    entry.Raw("PluginMain");
    entry.Zeros(1);
    Property(b, "wx86", entry, 12);

    const std::string event = "BELMORANQUORREL";
    Bytes hstm;
    hstm.I32(0);
    hstm.Code("qrel");
    hstm.Code("qrel");
    hstm.I16(resourceIdFilter);
    hstm.Raw(event);
    hstm.Zeros(1);
    Property(b, "hstm", hstm, RoundUp4(14 + event.size() + 1));

    // Supported modes, most significant bit first: grayscale, RGB, CMYK,
    // HSL and HSB.
    Bytes mode;
    mode.out = {0x5E, 0x00};
    Property(b, "mode", mode, 4);

    Bytes enbl;
    enbl.Raw("in (PSHOP_ImageMode, GrayScaleMode, RGBMode,CMYKMode, HSLMode, HSBMode)");
    Property(b, "enbl", enbl, 76);

    // Seven filter cases: no input or output handling; works with blank
    // data and filters layer masks; the host copies the source into the
    // destination before continue.
    Bytes fici;
    const uint8_t flags = (1u << PIFilterWorksWithBlankDataBit) | (1u << PIFilterFiltersLayerMaskBit);
    for (int k = 0; k < 7; ++k) {
        fici.out.push_back(filterDataHandlingNone);
        fici.out.push_back(filterDataHandlingNone);
        fici.out.push_back(flags);
        fici.out.push_back(0);
    }
    Property(b, "fici", fici, 28);
    return b.out;
}

std::vector<uint8_t> BuildAete() {
    Bytes b;
    b.I16(1);
    b.out.push_back(1);  // major version
    b.out.push_back(0);  // minor version
    b.I16(0);            // language: English
    b.I16(0);            // script: Roman
    b.I16(1);            // suites

    b.Short("Pelmary");
    b.Short("Pelmary Quorrel");
    b.Code("qrel");
    b.I16(1);  // level
    b.I16(1);  // version
    b.I16(1);  // events

    b.Short("Pelmary Quorrel");
    b.Short("Pelmary Quorrel");
    b.Code("qrel");  // class
    b.Code("qrel");  // event
    b.Code("null");  // reply type
    b.Short("");     // reply description
    b.I16(0);        // reply flags
    b.Code("#ImR");  // direct parameter: image reference
    b.Short("");
    b.I16(0xB000);
    b.I16(1);  // parameters

    b.Short("Preset");
    b.Code("prst");
    b.Code("TEXT");
    b.Short("Preset Filename");
    b.I16(0);

    b.I16(0);  // classes
    b.I16(0);  // comparison operators
    b.I16(0);  // enumerations
    return b.out;
}

}  // namespace

const std::vector<uint8_t>& PiplResource() {
    static const std::vector<uint8_t> bytes = BuildPipl();
    return bytes;
}

const std::vector<uint8_t>& AeteResource() {
    static const std::vector<uint8_t> bytes = BuildAete();
    return bytes;
}

const unsigned char* FindResource(unsigned int type, int id, unsigned int* size) {
    const std::vector<uint8_t>* bytes = nullptr;
    if (id == resourceIdFilter && type == resourceTypePIPL) bytes = &PiplResource();
    if (id == resourceIdFilter && type == resourceTypeAETE) bytes = &AeteResource();
    if (bytes == nullptr) {
        if (size != nullptr) *size = 0;
        return nullptr;
    }
    if (size != nullptr) *size = static_cast<unsigned int>(bytes->size());
    return bytes->data();
}

}  // namespace velmark
