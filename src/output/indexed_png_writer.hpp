// Encoding an indexed picture as a palette PNG: 8 bits an index, its colour
// table as PLTE, so that a picture editor keeps the indices and tessor reads
// them back as they were.
#pragma once

#include "core/picture.hpp"
#include "output/output_file.hpp"

namespace tessor {

// The picture must hold 8-bit indices and 1 to 256 colours; false when it
// does not, or the sink fails.
bool render_indexed_png(const IndexedPicture& picture, const ByteSink& sink);

}  // namespace tessor
