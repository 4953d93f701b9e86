#include <string>
#include <string_view>
#include <vector>

#include "fuzz/harnesses.h"
#include "hostprog/entry_text.h"
#include "store/data_store.h"

namespace velmark::fuzz {

int EntryWords(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string why;
    std::vector<IntPoint> points;
    if (hostprog::ParsePointList(text, &points, &why)) {
        hostprog::CheckLayoutPoints(points, &why);
        hostprog::CheckShapePoints(points, &why);
    }
    hostprog::ParseCircle(text, &points, &why);
    hostprog::FieldSetting setting;
    hostprog::ParseFieldSetting(text, &setting, &why);
    hostprog::CheckEntryNameToSave(kPresetKind, text, &why);
    // A JSON string holds no raw control character and no quote that is
    // not escaped; whatever the bytes, it is closed where it ends.
    const std::string json = hostprog::JsonString(text);
    bool escaped = false;
    for (size_t i = 1; i + 1 < json.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(json[i]);
        if (c < 0x20 || (c == '"' && !escaped)) return 1;
        escaped = !escaped && c == '\\';
    }
    return json.size() >= 2 && json.front() == '"' && json.back() == '"' && !escaped ? 0 : 1;
}

}  // namespace velmark::fuzz
