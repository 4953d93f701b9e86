// Decoding a filter module's property list ("PIPL") and scripting
// terminology ("AETE") field by field. Both decoders are plain functions over
// a byte span: every read is bounds-checked, and damaged bytes give a clear
// error naming the field and the offset, never a read past the end.
//
// In both resources integers are little-endian and four-character codes are
// stored as little-endian 32-bit integers ('prst' as the bytes t s r p).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velmark::hostkit {

// Filter case info of one filter case.
struct FilterCaseInfo {
    uint8_t inputHandling = 0;
    uint8_t outputHandling = 0;
    uint8_t flags1 = 0;
    uint8_t flags2 = 0;
};

struct PiplProperty {
    uint32_t vendor = 0;
    uint32_t key = 0;
    int32_t id = 0;
    uint32_t length = 0;      // data length as stored
    size_t offset = 0;        // of the data in the resource
};

struct PiplInfo {
    int16_t version = 0;      // the leading int16
    int32_t listVersion = 0;
    std::vector<PiplProperty> properties;  // in order, every property

    // Decoded known properties.
    std::optional<uint32_t> kind;          // 'kind'
    std::optional<std::string> name;       // 'name'
    std::optional<std::string> category;   // 'catg'
    std::optional<int32_t> interfaceVersion;  // 'vers': major in the high 16 bits
    std::optional<std::string> entryPoint; // 'wx86'
    struct Terminology {
        int32_t version = 0;
        uint32_t classId = 0;
        uint32_t eventId = 0;
        int16_t terminologyId = 0;
        std::string scopeName;
    };
    std::optional<Terminology> terminology;  // 'hstm'
    std::optional<uint16_t> modes;         // 'mode': 16 flag bits, bitmap mode first (most significant)
    std::optional<std::string> enablingCondition;  // 'enbl'
    std::vector<FilterCaseInfo> filterCases;       // 'fici'
};

struct AeteParameter {
    std::string name;
    uint32_t key = 0;
    uint32_t type = 0;
    std::string description;
    uint16_t flags = 0;
};

struct AeteEvent {
    std::string name;
    std::string description;
    uint32_t eventClass = 0;
    uint32_t eventId = 0;
    uint32_t replyType = 0;
    std::string replyDescription;
    uint16_t replyFlags = 0;
    uint32_t directType = 0;
    std::string directDescription;
    uint16_t directFlags = 0;
    std::vector<AeteParameter> parameters;
};

struct AeteProperty {
    std::string name;
    uint32_t id = 0;
    uint32_t propertyClass = 0;
    std::string description;
    uint16_t flags = 0;
};

struct AeteElement {
    uint32_t elementClass = 0;
    std::vector<uint32_t> keyForms;
};

struct AeteClass {
    std::string name;
    uint32_t id = 0;
    std::string description;
    std::vector<AeteProperty> properties;
    std::vector<AeteElement> elements;
};

struct AeteComparison {
    std::string name;
    uint32_t id = 0;
    std::string description;
};

struct AeteEnumerator {
    std::string name;
    uint32_t id = 0;
    std::string description;
};

struct AeteEnumeration {
    uint32_t id = 0;
    std::vector<AeteEnumerator> enumerators;
};

struct AeteSuite {
    std::string name;
    std::string description;
    uint32_t code = 0;
    int16_t level = 0;
    int16_t version = 0;
    std::vector<AeteEvent> events;
    std::vector<AeteClass> classes;
    std::vector<AeteComparison> comparisons;
    std::vector<AeteEnumeration> enumerations;
};

struct AeteInfo {
    int16_t version = 0;
    uint8_t major = 0;
    uint8_t minor = 0;
    int16_t language = 0;
    int16_t script = 0;
    std::vector<AeteSuite> suites;
    size_t trailingBytes = 0;  // bytes after the last suite
};

// Decoders: true and *out filled, or false and *error set to one line such
// as "PIPL: truncated at byte 40 reading the length of property 2 ('name')".
bool DecodePipl(std::span<const uint8_t> bytes, PiplInfo* out, std::string* error);
bool DecodeAete(std::span<const uint8_t> bytes, AeteInfo* out, std::string* error);

// Human-readable listings, one field a line, as `velmark-host info` prints.
std::string FormatPipl(const PiplInfo& info);
std::string FormatAete(const AeteInfo& info);

// A code as 'abcd' (non-printable bytes as \xNN inside the quotes).
std::string CodeText(uint32_t code);
// The names of the modes whose bits are set ("GrayScale, RGB, ...").
std::string ModeNames(uint16_t modes);

}  // namespace velmark::hostkit
