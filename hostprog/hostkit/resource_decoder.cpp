/*
 * Decodes two binary resources of a filter module, a property list (PIPL) and a scripting
 * terminology (AETE), into structures, and formats these as indented text. A bounds-checked Reader
 * walks the bytes little-endian, stops at the first failure and keeps one message naming the
 * resource and a byte offset. DecodePipl reads a short header and a property count, then each
 * property's 16-byte header and padded data, handing the data of known keys to DecodeProperty;
 * other keys stay only as raw properties. DecodeAete reads nested counted lists of suites, events,
 * parameters, classes, properties, elements, comparison operators and enumerations. FormatPipl and
 * FormatAete turn the results into lines of text.
 */
#include "hostprog/hostkit/resource_decoder.h"

#include <cstdio>
#include <sstream>

namespace velmark::hostkit {

namespace {

// The first character goes into the top byte; CodeText prints in the same order, top byte first.
constexpr uint32_t Code(const char (&c)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(c[0])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(c[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(c[2])) << 8 | static_cast<uint32_t>(static_cast<uint8_t>(c[3]));
}

// Bounds-checked reader. The first failure records its message and every
// later read fails too, so a decoder can chain reads and check once.
class Reader {
public:
    // Only the pointer is kept, so the resource name must outlive the Reader; here it is always a
    // string literal.
    Reader(std::span<const uint8_t> bytes, const char* resource) : bytes_(bytes), resource_(resource) {}

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    size_t pos() const { return pos_; }
    // pos_ never passes bytes_.size(), because every advance is preceded by Need.
    size_t Remaining() const { return bytes_.size() - pos_; }

    // Only the first failure's message is kept; Fail always returns false so callers can return
    // its result.
    bool Fail(const std::string& what) {
        if (error_.empty()) error_ = std::string(resource_) + ": " + what;
        return false;
    }

    bool Need(size_t n, const std::string& what) {
        // After any failure every read fails here, returning zero or empty without moving pos_.
        if (!ok()) return false;
        if (Remaining() < n) {
            return Fail("truncated at byte " + std::to_string(pos_) + " reading " + what + " (" +
                        std::to_string(n) + " bytes needed, " + std::to_string(Remaining()) + " left)");
        }
        return true;
    }

    uint8_t U8(const std::string& what) {
        if (!Need(1, what)) return 0;
        return bytes_[pos_++];
    }
    uint16_t U16(const std::string& what) {
        if (!Need(2, what)) return 0;
        // Little-endian: bytes 0x34 0x12 give 0x1234.
        const uint16_t v = static_cast<uint16_t>(bytes_[pos_] | bytes_[pos_ + 1] << 8);
        pos_ += 2;
        return v;
    }
    // Example: 0xFFFF becomes -1.
    int16_t I16(const std::string& what) { return static_cast<int16_t>(U16(what)); }
    uint32_t U32(const std::string& what) {
        if (!Need(4, what)) return 0;
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k) v |= static_cast<uint32_t>(bytes_[pos_ + k]) << (8 * k);
        pos_ += 4;
        return v;
    }
    int32_t I32(const std::string& what) { return static_cast<int32_t>(U32(what)); }
    // A short string: one length byte, then that many bytes.
    std::string Short(const std::string& what) {
        // The length is 0 to 255; a zero length yields an empty string without failing.
        const uint8_t n = U8("the length of " + what);
        if (!Need(n, what)) return {};
        std::string s(reinterpret_cast<const char*>(bytes_.data() + pos_), n);
        pos_ += n;
        return s;
    }
    bool Skip(size_t n, const std::string& what) {
        if (!Need(n, what)) return false;
        pos_ += n;
        return true;
    }
    std::span<const uint8_t> Bytes(size_t n, const std::string& what) {
        if (!Need(n, what)) return {};
        auto s = bytes_.subspan(pos_, n);
        pos_ += n;
        return s;
    }
    // A count stored as int16: negative counts are damage.
    int Count(const std::string& what) {
        // The offset in the message is pos_ - 2, where the count starts; bytes 0xFF 0xFF give -1
        // and fail, and 0 is returned so the caller's loop runs no times.
        const int16_t n = I16(what);
        if (ok() && n < 0) {
            Fail(what + " is negative (" + std::to_string(n) + ") at byte " + std::to_string(pos_ - 2));
            return 0;
        }
        return ok() ? n : 0;
    }

private:
    std::span<const uint8_t> bytes_;
    const char* resource_;
    size_t pos_ = 0;
    std::string error_;
};

// A zero-terminated string that must end inside `data`.
bool CString(std::span<const uint8_t> data, size_t from, std::string* out) {
    // On failure *out is left unchanged; on success it holds the bytes before the zero.
    for (size_t i = from; i < data.size(); ++i) {
        if (data[i] == 0) {
            out->assign(reinterpret_cast<const char*>(data.data() + from), i - from);
            return true;
        }
    }
    return false;
}

// A short string that must fit inside `data`.
bool ShortIn(std::span<const uint8_t> data, std::string* out) {
    // data[0] is the length and must be at most size - 1: {3,'a','b','c'} gives "abc",
    // {4,'a','b','c'} fails; bytes after the string are ignored.
    if (data.empty() || data[0] > data.size() - 1) return false;
    out->assign(reinterpret_cast<const char*>(data.data() + 1), data[0]);
    return true;
}

// Callers check first that four bytes exist at `at`.
uint32_t U32At(std::span<const uint8_t> d, size_t at) {
    return static_cast<uint32_t>(d[at]) | static_cast<uint32_t>(d[at + 1]) << 8 |
           static_cast<uint32_t>(d[at + 2]) << 16 | static_cast<uint32_t>(d[at + 3]) << 24;
}

std::string Describe(size_t index, uint32_t key) {
    // Properties are numbered from 1 in messages.
    return "property " + std::to_string(index + 1) + " (" + CodeText(key) + ")";
}

// A known key that appears twice overwrites the earlier value; an unknown key succeeds without
// changing anything. A false return ends DecodePipl's loop with the message already recorded.
bool DecodeProperty(Reader& in, const PiplProperty& prop, size_t index, std::span<const uint8_t> data, PiplInfo* out) {
    const std::string where = Describe(index, prop.key);
    auto bad = [&](const std::string& why) {
        // The offset named is that of the property's data, not of its header.
        return in.Fail(where + " at byte " + std::to_string(prop.offset) + ": " + why);
    };
    switch (prop.key) {
        case Code("kind"):
            // Bytes after the first four are ignored.
            if (data.size() < 4) return bad("needs 4 bytes, has " + std::to_string(data.size()));
            out->kind = U32At(data, 0);
            return true;
        case Code("name"):
        case Code("catg"): {
            std::string s;
            if (!ShortIn(data, &s)) return bad("the string runs past the property's data");
            (prop.key == Code("name") ? out->name : out->category) = s;
            return true;
        }
        case Code("vers"):
            if (data.size() < 4) return bad("needs 4 bytes, has " + std::to_string(data.size()));
            out->interfaceVersion = static_cast<int32_t>(U32At(data, 0));
            return true;
        case Code("wx86"): {
            std::string s;
            if (!CString(data, 0, &s)) return bad("the entry point name has no terminating zero");
            out->entryPoint = s;
            return true;
        }
        case Code("hstm"): {
            // Layout: version, class and event as 4 bytes each, a 2-byte little-endian terminology
            // id, then a zero-terminated scope name from offset 14.
            if (data.size() < 14) return bad("needs at least 14 bytes, has " + std::to_string(data.size()));
            PiplInfo::Terminology t;
            t.version = static_cast<int32_t>(U32At(data, 0));
            t.classId = U32At(data, 4);
            t.eventId = U32At(data, 8);
            t.terminologyId = static_cast<int16_t>(data[12] | data[13] << 8);
            if (!CString(data, 14, &t.scopeName)) return bad("the scope name has no terminating zero");
            out->terminology = t;
            return true;
        }
        case Code("mode"):
            if (data.size() < 2) return bad("needs 2 bytes, has " + std::to_string(data.size()));
            // Unlike the other numbers this is read big-endian, so the top bit of the first byte
            // is bit 0 in ModeNames, "Bitmap".
            out->modes = static_cast<uint16_t>(data[0] << 8 | data[1]);
            return true;
        case Code("enbl"): {
            std::string s;
            if (!CString(data, 0, &s)) return bad("the condition has no terminating zero");
            out->enablingCondition = s;
            return true;
        }
        case Code("fici"):
            // Each 4 bytes form one case; empty data gives an empty list, and clearing first makes
            // a repeated key replace rather than append.
            if (data.size() % 4 != 0) return bad("length " + std::to_string(data.size()) + " is not a multiple of 4");
            out->filterCases.clear();
            for (size_t i = 0; i + 4 <= data.size(); i += 4)
                out->filterCases.push_back(FilterCaseInfo{data[i], data[i + 1], data[i + 2], data[i + 3]});
            return true;
        default:
            return true;  // kept as a raw property
    }
}

// Indexed by bit position counted from the most significant bit of the modes word.
const char* const kModeNames[16] = {"Bitmap",  "GrayScale",    "IndexedColor", "RGB",
                                    "CMYK",    "HSL",          "HSB",          "Multichannel",
                                    "Duotone", "Lab",          "Gray16",       "RGB48",
                                    "Lab48",   "CMYK64",       "DeepMultichannel", "Duotone16"};

// Names for the first seven filter cases in order; later cases get a generic label.
const char* const kCaseNames[7] = {
    "flat image, no selection",          "flat image, with selection",
    "floating selection",                "editable transparency, no selection",
    "editable transparency, with selection", "protected transparency, no selection",
    "protected transparency, with selection"};

std::string Hex(uint32_t v, int digits) {
    char buf[16];
    // Example: Hex(0x1F, 4) gives "0x001F".
    std::snprintf(buf, sizeof buf, "0x%0*X", digits, v);
    return buf;
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

std::string CodeText(uint32_t code) {
    std::string out = "'";
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto c = static_cast<unsigned char>(code >> shift);
        // Printable ASCII passes except the quote and backslash; others become \xNN, so 0x41420A43
        // prints as 'AB\x0AC'.
        if (c >= 0x20 && c < 0x7F && c != '\'' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out + "'";
}

std::string ModeNames(uint16_t modes) {
    std::string out;
    for (int bit = 0; bit < 16; ++bit) {
        // Example: 0x9000 sets bits 0 and 3, giving "Bitmap, RGB"; 0 gives "none".
        if ((modes & (0x8000u >> bit)) == 0) continue;
        if (!out.empty()) out += ", ";
        out += kModeNames[bit];
    }
    return out.empty() ? "none" : out;
}

bool DecodePipl(std::span<const uint8_t> bytes, PiplInfo* out, std::string* error) {
    *out = PiplInfo{};
    Reader in(bytes, "PIPL");
    out->version = in.I16("the resource version");
    out->listVersion = in.I32("the property list version");
    const uint32_t count = in.U32("the property count");
    // Every property takes at least 16 bytes of header.
    if (in.ok() && count > in.Remaining() / 16) {
        in.Fail("the property count " + std::to_string(count) + " needs more than the " +
                std::to_string(in.Remaining()) + " bytes that follow");
    }
    for (uint32_t i = 0; in.ok() && i < count; ++i) {
        PiplProperty prop;
        const std::string where = "property " + std::to_string(i + 1);
        prop.vendor = in.U32("the vendor of " + where);
        prop.key = in.U32("the key of " + where);
        const std::string described = Describe(i, prop.key);
        prop.id = in.I32("the id of " + described);
        prop.length = in.U32("the data length of " + described);
        prop.offset = in.pos();
        // data stays a view into `bytes`, valid only for this call.
        const auto data = in.Bytes(prop.length, "the data of " + described);
        if (!in.ok()) break;
        // Data is padded to a multiple of 4 when its stored length is not.
        const size_t pad = (4 - prop.length % 4) % 4;
        if (pad != 0 && in.Remaining() >= pad) in.Skip(pad, "padding");
        // Appended before decoding, so the raw list also holds a property whose data then fails to
        // decode.
        out->properties.push_back(prop);
        if (!DecodeProperty(in, prop, i, data, out)) break;
    }
    if (!in.ok()) {
        *error = in.error();
        return false;
    }
    // Leftover bytes fail the PIPL decode, whereas DecodeAete only records them.
    if (in.Remaining() != 0) {
        *error = "PIPL: " + std::to_string(in.Remaining()) + " bytes after the last property (byte " +
                 std::to_string(in.pos()) + ")";
        return false;
    }
    return true;
}

bool DecodeAete(std::span<const uint8_t> bytes, AeteInfo* out, std::string* error) {
    *out = AeteInfo{};
    Reader in(bytes, "AETE");
    out->version = in.I16("the resource version");
    out->major = in.U8("the major version");
    out->minor = in.U8("the minor version");
    out->language = in.I16("the language");
    out->script = in.I16("the script");
    // Every loop also tests in.ok(), so all nesting levels stop at the first failure, and an item
    // is appended only when it and all its parts were read.
    const int suites = in.Count("the suite count");
    for (int s = 0; in.ok() && s < suites; ++s) {
        AeteSuite suite;
        const std::string sw = "suite " + std::to_string(s + 1);
        suite.name = in.Short("the name of " + sw);
        suite.description = in.Short("the description of " + sw);
        suite.code = in.U32("the code of " + sw);
        suite.level = in.I16("the level of " + sw);
        suite.version = in.I16("the version of " + sw);
        const int events = in.Count("the event count of " + sw);
        for (int e = 0; in.ok() && e < events; ++e) {
            AeteEvent ev;
            const std::string ew = "event " + std::to_string(e + 1) + " of " + sw;
            ev.name = in.Short("the name of " + ew);
            ev.description = in.Short("the description of " + ew);
            ev.eventClass = in.U32("the class of " + ew);
            ev.eventId = in.U32("the event code of " + ew);
            ev.replyType = in.U32("the reply type of " + ew);
            ev.replyDescription = in.Short("the reply description of " + ew);
            ev.replyFlags = in.U16("the reply flags of " + ew);
            ev.directType = in.U32("the direct parameter type of " + ew);
            ev.directDescription = in.Short("the direct parameter description of " + ew);
            ev.directFlags = in.U16("the direct parameter flags of " + ew);
            const int params = in.Count("the parameter count of " + ew);
            for (int p = 0; in.ok() && p < params; ++p) {
                AeteParameter par;
                const std::string pw = "parameter " + std::to_string(p + 1) + " of " + ew;
                par.name = in.Short("the name of " + pw);
                par.key = in.U32("the key of " + pw);
                par.type = in.U32("the type of " + pw);
                par.description = in.Short("the description of " + pw);
                par.flags = in.U16("the flags of " + pw);
                if (in.ok()) ev.parameters.push_back(std::move(par));
            }
            if (in.ok()) suite.events.push_back(std::move(ev));
        }
        const int classes = in.Count("the class count of " + sw);
        for (int c = 0; in.ok() && c < classes; ++c) {
            AeteClass cl;
            const std::string cw = "class " + std::to_string(c + 1) + " of " + sw;
            cl.name = in.Short("the name of " + cw);
            cl.id = in.U32("the id of " + cw);
            cl.description = in.Short("the description of " + cw);
            const int props = in.Count("the property count of " + cw);
            for (int p = 0; in.ok() && p < props; ++p) {
                AeteProperty pr;
                const std::string pw = "property " + std::to_string(p + 1) + " of " + cw;
                pr.name = in.Short("the name of " + pw);
                pr.id = in.U32("the id of " + pw);
                pr.propertyClass = in.U32("the class of " + pw);
                pr.description = in.Short("the description of " + pw);
                pr.flags = in.U16("the flags of " + pw);
                if (in.ok()) cl.properties.push_back(std::move(pr));
            }
            const int elements = in.Count("the element count of " + cw);
            for (int k = 0; in.ok() && k < elements; ++k) {
                AeteElement el;
                const std::string kw = "element " + std::to_string(k + 1) + " of " + cw;
                el.elementClass = in.U32("the class of " + kw);
                const int forms = in.Count("the key form count of " + kw);
                // A failed read pushes 0, but the element is then dropped, since in.ok() is false.
                for (int f = 0; in.ok() && f < forms; ++f) el.keyForms.push_back(in.U32("a key form of " + kw));
                if (in.ok()) cl.elements.push_back(std::move(el));
            }
            if (in.ok()) suite.classes.push_back(std::move(cl));
        }
        const int comparisons = in.Count("the comparison operator count of " + sw);
        for (int c = 0; in.ok() && c < comparisons; ++c) {
            AeteComparison co;
            const std::string cw = "comparison operator " + std::to_string(c + 1) + " of " + sw;
            co.name = in.Short("the name of " + cw);
            co.id = in.U32("the id of " + cw);
            co.description = in.Short("the description of " + cw);
            if (in.ok()) suite.comparisons.push_back(std::move(co));
        }
        const int enums = in.Count("the enumeration count of " + sw);
        for (int n = 0; in.ok() && n < enums; ++n) {
            AeteEnumeration en;
            const std::string nw = "enumeration " + std::to_string(n + 1) + " of " + sw;
            en.id = in.U32("the id of " + nw);
            const int items = in.Count("the enumerator count of " + nw);
            for (int k = 0; in.ok() && k < items; ++k) {
                AeteEnumerator it;
                const std::string iw = "enumerator " + std::to_string(k + 1) + " of " + nw;
                it.name = in.Short("the name of " + iw);
                it.id = in.U32("the id of " + iw);
                it.description = in.Short("the description of " + iw);
                if (in.ok()) en.enumerators.push_back(std::move(it));
            }
            if (in.ok()) suite.enumerations.push_back(std::move(en));
        }
        if (in.ok()) out->suites.push_back(std::move(suite));
    }
    if (!in.ok()) {
        *error = in.error();
        return false;
    }
    // Bytes after the last suite are counted, not treated as a failure.
    out->trailingBytes = in.Remaining();
    return true;
}

// Each optional field gets a line only when it was decoded; the header counts come first.
std::string FormatPipl(const PiplInfo& info) {
    std::ostringstream o;
    o << "  resource version: " << info.version << "\n";
    o << "  property list version: " << info.listVersion << "\n";
    o << "  properties: " << info.properties.size() << "\n";
    if (info.kind) o << "  kind: " << CodeText(*info.kind) << (*info.kind == Code("8BFM") ? " (filter module)" : "") << "\n";
    if (info.name) o << "  name: " << Quoted(*info.name) << "\n";
    if (info.category) o << "  category: " << Quoted(*info.category) << "\n";
    if (info.interfaceVersion) {
        const auto v = static_cast<uint32_t>(*info.interfaceVersion);
        // The upper and lower 16 bits print as major and minor: 0x00040001 gives "4.1
        // (0x00040001)".
        o << "  version: " << (v >> 16) << "." << (v & 0xFFFF) << " (" << Hex(v, 8) << ")\n";
    }
    if (info.entryPoint) o << "  entry point: " << Quoted(*info.entryPoint) << "\n";
    if (info.terminology) {
        const auto& t = *info.terminology;
        o << "  scripting: version " << t.version << ", class " << CodeText(t.classId) << ", event "
          << CodeText(t.eventId) << ", terminology id " << t.terminologyId << ", name " << Quoted(t.scopeName)
          << "\n";
    }
    if (info.modes) o << "  supported modes: " << ModeNames(*info.modes) << " (" << Hex(*info.modes, 4) << ")\n";
    if (info.enablingCondition) o << "  enabling condition: " << Quoted(*info.enablingCondition) << "\n";
    if (!info.filterCases.empty()) {
        o << "  filter case info:\n";
        for (size_t i = 0; i < info.filterCases.size(); ++i) {
            const FilterCaseInfo& c = info.filterCases[i];
            o << "    " << (i + 1) << " " << (i < 7 ? kCaseNames[i] : "filter case") << ": input handling "
              << int{c.inputHandling} << ", output handling " << int{c.outputHandling} << ", flags "
              << Hex(c.flags1, 2) << " " << Hex(c.flags2, 2);
            std::string bits;
            // Only the three lowest bits of flags1 are named; any other bits appear only in the
            // hex value.
            if (c.flags1 & 0x01) bits += " dont-copy-to-destination";
            if (c.flags1 & 0x02) bits += " works-with-blank-data";
            if (c.flags1 & 0x04) bits += " filters-layer-mask";
            // substr(1) drops the space that starts the first name.
            if (!bits.empty()) o << " (" << bits.substr(1) << ")";
            o << "\n";
        }
    }
    // The keys DecodeProperty decodes; every other property gets a line with its vendor, key and
    // length.
    static const uint32_t kKnown[] = {Code("kind"), Code("name"), Code("catg"), Code("vers"), Code("wx86"),
                                      Code("hstm"), Code("mode"), Code("enbl"), Code("fici")};
    for (const PiplProperty& p : info.properties) {
        bool known = false;
        for (uint32_t k : kKnown) known = known || k == p.key;
        if (!known) {
            o << "  other property: vendor " << CodeText(p.vendor) << ", key " << CodeText(p.key) << ", "
              << p.length << " bytes\n";
        }
    }
    return o.str();
}

// Events and their parameters are shown in full, classes only with their property and element
// counts, then a summary line per suite.
std::string FormatAete(const AeteInfo& info) {
    std::ostringstream o;
    o << "  resource version: " << info.version << "; format " << int{info.major} << "." << int{info.minor}
      << "; language " << info.language << "; script " << info.script << "\n";
    for (const AeteSuite& s : info.suites) {
        o << "  suite " << Quoted(s.name) << ": description " << Quoted(s.description) << ", code "
          << CodeText(s.code) << ", level " << s.level << ", version " << s.version << "\n";
        for (const AeteEvent& e : s.events) {
            o << "    event " << Quoted(e.name) << ": description " << Quoted(e.description) << ", class "
              << CodeText(e.eventClass) << ", code " << CodeText(e.eventId) << "\n";
            o << "      reply: type " << CodeText(e.replyType) << ", description " << Quoted(e.replyDescription)
              << ", flags " << Hex(e.replyFlags, 4) << "\n";
            o << "      direct parameter: type " << CodeText(e.directType) << ", description "
              << Quoted(e.directDescription) << ", flags " << Hex(e.directFlags, 4) << "\n";
            for (const AeteParameter& p : e.parameters) {
                o << "      parameter " << Quoted(p.name) << ": key " << CodeText(p.key) << ", type "
                  << CodeText(p.type) << ", description " << Quoted(p.description) << ", flags "
                  << Hex(p.flags, 4) << "\n";
            }
        }
        for (const AeteClass& c : s.classes) {
            o << "    class " << Quoted(c.name) << ": id " << CodeText(c.id) << ", description "
              << Quoted(c.description) << ", " << c.properties.size() << " properties, " << c.elements.size()
              << " elements\n";
        }
        for (const AeteComparison& c : s.comparisons)
            o << "    comparison " << Quoted(c.name) << ": id " << CodeText(c.id) << "\n";
        for (const AeteEnumeration& e : s.enumerations)
            o << "    enumeration " << CodeText(e.id) << ": " << e.enumerators.size() << " enumerators\n";
        o << "    classes " << s.classes.size() << ", comparison operators " << s.comparisons.size()
          << ", enumerations " << s.enumerations.size() << "\n";
    }
    if (info.trailingBytes != 0) o << "  " << info.trailingBytes << " bytes after the last suite\n";
    return o.str();
}

}  // namespace velmark::hostkit
