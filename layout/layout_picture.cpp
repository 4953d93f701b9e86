// Placeholder: the layout editor picture is being written.
#include "layout/layout_data.h"
namespace velmark {
void LayoutData::Draw(PictureCanvas&, int32_t, const PictureRect&) {}
}  // namespace velmark
