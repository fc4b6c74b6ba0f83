/*
 * Clips a cel's rectangle to the canvas, then passes its rows one by one, from raw bytes or out of
 * the inflater, to one callback that copies the visible part. The rows are read even when nothing
 * is to be kept, so a call without an image serves as a check of the data. The caller's image is
 * written on success alone.
 */
#include "aseprite/cel_pixels.hpp"

#include "aseprite/cel_inflate.hpp"

#include <algorithm>
#include <cstring>

namespace tessor {

std::optional<FileProblem::Kind> decode_cel(const AsepriteCel& cel, std::int64_t pixel_bytes,
                                            std::int64_t canvas_width, std::int64_t canvas_height,
                                            CelImage* image) {
    const std::int64_t width = cel.width;
    const std::int64_t height = cel.height;
    const auto row_bytes = static_cast<std::uint64_t>(width * pixel_bytes);
    CelImage clipped;
    clipped.pixel_bytes = pixel_bytes;
    clipped.left = std::max<std::int64_t>(0, cel.x);
    clipped.top = std::max<std::int64_t>(0, cel.y);
    // A cel at x -3, 10 wide, on a canvas 8 wide gives left 0 and width min(8, 7) - 0 = 7. A cel
    // wholly outside would come out negative and is held at 0.
    clipped.width = std::max<std::int64_t>(0, std::min(canvas_width, cel.x + width) - clipped.left);
    clipped.height =
        std::max<std::int64_t>(0, std::min(canvas_height, cel.y + height) - clipped.top);
    if (image == nullptr || clipped.width == 0 || clipped.height == 0) {
        clipped.width = 0;
        clipped.height = 0;
    }
    clipped.pixels.resize(static_cast<std::size_t>(clipped.width * clipped.height * pixel_bytes));
    // Bytes cut from the front of a row: 12 for x -3 at 4 bytes a pixel.
    const std::int64_t skipped = (clipped.left - cel.x) * pixel_bytes;
    const auto keep_row = [&](std::uint64_t row, const std::uint8_t* bytes) {
        const std::int64_t y = cel.y + static_cast<std::int64_t>(row);
        if (y < clipped.top || y >= clipped.top + clipped.height) return;
        std::memcpy(clipped.pixels.data() + (y - clipped.top) * clipped.width * pixel_bytes,
                    bytes + skipped, static_cast<std::size_t>(clipped.width * pixel_bytes));
    };

    if (cel.type == AsepriteCel::raw) {
        // Tested before the loop, which reads height * row_bytes bytes; data beyond that is
        // ignored.
        if (row_bytes * static_cast<std::uint64_t>(height) > cel.data.size()) {
            return FileProblem::Kind::cel_short;
        }
        for (std::int64_t row = 0; row < height; ++row) {
            keep_row(static_cast<std::uint64_t>(row),
                     cel.data.data() + static_cast<std::uint64_t>(row) * row_bytes);
        }
    } else {
        switch (inflate_rows(cel.data, row_bytes, static_cast<std::uint64_t>(height), keep_row)) {
            case InflateOutcome::whole:
                break;
            case InflateOutcome::corrupt:
                return FileProblem::Kind::zlib_corrupt;
            case InflateOutcome::short_stream:
                return FileProblem::Kind::zlib_short;
            case InflateOutcome::past_the_rows:
                return FileProblem::Kind::zlib_bomb;
        }
    }
    if (image != nullptr) *image = std::move(clipped);
    return std::nullopt;
}

}  // namespace tessor
