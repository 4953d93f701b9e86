// Placeholder: the shape editor picture is being written.
#include "shape/shape_data.h"
namespace velmark {
void ShapeData::Draw(PictureCanvas&, int32_t, const PictureRect&) {}
}  // namespace velmark
