#include "png/png_reader.hpp"

#include "core/nibble_rows.hpp"
#include "png/png_chunks.hpp"
#include "png/png_colours.hpp"
#include "png/png_decoder.hpp"
#include "png/png_layout.hpp"

#include <algorithm>

namespace tessor {
namespace {

PictureResult failure(PictureError error) {
    return {IndexedPicture{}, error};
}

// Memory for `size` bytes of rows that an interlaced file's passes are merged
// into: earlier passes leave bytes partly unset, so they start out as zeros,
// not as whatever the memory held (every pixel is set by the last pass all the same).
ByteBuffer row_memory(std::size_t size, bool interlaced) {
    ByteBuffer buffer = allocate_bytes(size);
    if (buffer.data && interlaced && !buffer.zero_filled) std::fill_n(buffer.data.get(), size, 0);
    return buffer;
}

PictureResult read_indexed(const PngStructure& structure) {
    const PngHeader& header = *structure.header;
    const std::int64_t width = header.width;
    const std::int64_t height = header.height;
    const std::int64_t stride = header.bit_depth == 8 ? width : width / 2;
    ByteBuffer pixels = row_memory(static_cast<std::size_t>(stride * height), header.interlaced);
    if (!pixels.data) return failure(PictureError::out_of_memory);
    if (!decode_png_rows(structure, pixels.data.get(), static_cast<std::size_t>(stride)).decoded)
        return failure(PictureError::png_corrupt);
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
    const std::span<const std::uint8_t> alphas =
        header.transparency.first(std::min(header.transparency.size(), entries));
    picture.alphas.assign(alphas.begin(), alphas.end());
    picture.top_row = pixels.data.get();
    picture.row_step = stride;
    picture.storage = std::move(pixels);
    return {std::move(picture), std::nullopt};
}

PictureResult read_colours(const PngStructure& structure) {
    const PngHeader& header = *structure.header;
    ColorPicture picture;
    picture.width = static_cast<std::int32_t>(header.width);
    picture.height = static_cast<std::int32_t>(header.height);
    const auto height = static_cast<std::uint64_t>(picture.height);
    const auto colour_stride = static_cast<std::uint64_t>(picture.row_bytes());
    picture.pixels =
        row_memory(static_cast<std::size_t>(colour_stride * height), header.interlaced);
    if (!picture.pixels.data) return failure(PictureError::out_of_memory);
    // A file's row of at most four bytes a pixel is decoded into the start of
    // the row its colours take; wider ones (16-bit truecolour) need rows of their own.
    const std::uint64_t file_stride = png_row_bytes(header, header.width);
    ByteBuffer wide_rows;
    std::uint8_t* rows = picture.pixels.data.get();
    std::uint64_t stride = colour_stride;
    if (file_stride > colour_stride) {
        wide_rows = row_memory(static_cast<std::size_t>(file_stride * height), header.interlaced);
        if (!wide_rows.data) return failure(PictureError::out_of_memory);
        rows = wide_rows.data.get();
        stride = file_stride;
    }
    if (!decode_png_rows(structure, rows, static_cast<std::size_t>(stride)).decoded)
        return failure(PictureError::png_corrupt);
    colours_from_rows(header, rows, static_cast<std::size_t>(stride), picture);
    return {std::move(picture), std::nullopt};
}

}  // namespace

PictureResult read_png(ByteBuffer file_bytes, std::int64_t max_tiles) {
    const std::span<const std::uint8_t> bytes = file_bytes.view();
    const PngStructure structure = walk_png_chunks(bytes);
    if (!structure.header) return failure(PictureError::png_corrupt);
    const PngHeader& header = *structure.header;
    if (header.width % 8 != 0 || header.height % 8 != 0) return failure(PictureError::misaligned);
    const std::int64_t width = header.width;
    const std::int64_t height = header.height;
    if (width / 8 * (height / 8) > max_tiles) return failure(PictureError::bad_size);
    if (!structure.complete) return failure(PictureError::png_corrupt);
    // The structure points into the file's bytes, which live until the end.
    return header.color_type == png_palette ? read_indexed(structure) : read_colours(structure);
}

}  // namespace tessor
