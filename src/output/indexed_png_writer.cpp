/*
 * Encodes an 8-bit indexed picture as a palette PNG by handing the encoder a callback that copies
 * each requested band of index rows straight from the picture.
 */
#include "output/indexed_png_writer.hpp"

#include "output/png_writer.hpp"

#include <cstring>

namespace tessor {

bool render_indexed_png(const IndexedPicture& picture, const ByteSink& sink) {
    if (picture.bits_per_pixel != 8) return false;
    const RgbBands rows{picture.width, picture.height,
                        [&picture](std::int32_t first_row, std::int32_t count, std::uint8_t* out) {
                            for (std::int32_t r = 0; r < count; ++r) {
                                // Rows are packed without gaps, so row r of the band starts at r *
                                // width; one byte is copied for each pixel, hence the 8-bit check
                                // above.
                                std::memcpy(out + std::int64_t{r} * picture.width,
                                            picture.row(first_row + r),
                                            static_cast<std::size_t>(picture.width));
                            }
                        },
                        1};
    return render_palette_png(rows, picture.colors, sink);
}

}  // namespace tessor
