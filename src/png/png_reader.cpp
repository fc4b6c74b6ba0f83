#include "png/png_reader.hpp"

#include "core/nibble_rows.hpp"
#include "png/png_chunks.hpp"
#include "png/png_decoder.hpp"

#include <algorithm>

namespace tessor {
namespace {

constexpr std::uint8_t palette_color_type = 3;

PictureResult failure(PictureError error) {
    return {IndexedPicture{}, error};
}

}  // namespace

PictureResult read_png(ByteBuffer file_bytes, std::int64_t max_tiles) {
    const std::span<const std::uint8_t> bytes = file_bytes.view();
    const PngStructure structure = walk_png_chunks(bytes);
    if (!structure.header) return failure(PictureError::png_corrupt);
    const PngHeader& header = *structure.header;
    if (header.width % 8 != 0 || header.height % 8 != 0) return failure(PictureError::misaligned);
    if (header.color_type != palette_color_type) return failure(PictureError::png_not_indexed);
    const std::int64_t width = header.width;
    const std::int64_t height = header.height;
    if (width / 8 * (height / 8) > max_tiles) return failure(PictureError::bad_size);
    if (!structure.complete) return failure(PictureError::png_corrupt);

    const std::int64_t stride = header.bit_depth == 8 ? width : width / 2;
    ByteBuffer pixels = allocate_bytes(static_cast<std::size_t>(stride * height));
    if (!pixels.data) return failure(PictureError::out_of_memory);
    // The passes of an interlaced file are merged into bytes that earlier
    // passes left partly unset: they start out as zeros, not as whatever the
    // memory held (every pixel is set by the last pass all the same).
    if (header.interlaced && !pixels.zero_filled) std::fill_n(pixels.data.get(), pixels.size, 0);
    if (!decode_png_rows(bytes, header, pixels.data.get(), static_cast<std::size_t>(stride))) {
        return failure(PictureError::png_corrupt);
    }
    if (header.bit_depth < 4) {
        const auto packed_bytes = static_cast<std::size_t>(width * header.bit_depth / 8);
        for (std::int64_t y = 0; y < height; ++y) {
            std::uint8_t* row = pixels.data.get() + y * stride;
            widen_to_nibbles(row, packed_bytes, header.bit_depth, row);
        }
    }

    IndexedPicture picture;
    picture.width = static_cast<std::int32_t>(width);
    picture.height = static_cast<std::int32_t>(height);
    picture.bits_per_pixel = header.bit_depth == 8 ? 8 : 4;
    // Entries past what the depth can index are never shown.
    const std::size_t entries =
        std::min(header.palette.size() / 3, std::size_t{1} << header.bit_depth);
    picture.colors.reserve(entries);
    for (std::size_t i = 0; i < entries; ++i) {
        picture.colors.push_back(
            {header.palette[3 * i], header.palette[3 * i + 1], header.palette[3 * i + 2]});
    }
    picture.top_row = pixels.data.get();
    picture.row_step = stride;
    picture.storage = std::move(pixels);
    return {std::move(picture), std::nullopt};
}

}  // namespace tessor
