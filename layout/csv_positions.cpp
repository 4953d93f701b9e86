// Placeholder: the CSV position reader is being written.
#include "layout/layout_data.h"
namespace velmark {
bool ReadCsvPositions(const std::string&, LayoutData& layout) {
    layout.Reset();
    return false;
}
}  // namespace velmark
