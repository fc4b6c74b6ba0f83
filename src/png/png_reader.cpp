/*
 * Turns a PNG's bytes into either an indexed picture or a picture of colours, or into an error
 * that says why not. The chunks are walked first, and the header they give decides alignment and
 * size before any pixel memory is taken. One of two readers then allocates what it needs, has the
 * rows decoded, and converts them or takes them over as they lie. Each failure returns at once
 * with an empty indexed picture beside the error.
 */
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

// Running out of memory keeps its own error; any other status but success counts as a corrupt
// file.
PictureResult decode_failure(DecodeStatus status) {
    return failure(status == DecodeStatus::out_of_memory ? PictureError::out_of_memory
                                                         : PictureError::png_corrupt);
}

// Needs `structure.header` to be set, which read_png checks before the call.
PictureResult read_indexed(const PngStructure& structure) {
    const PngHeader& header = *structure.header;
    const std::int64_t width = header.width;
    const std::int64_t height = header.height;
    // Pictures of 1 or 2 bits are widened to 4 into memory of their own,
    // taken before the rows as every picture's memory is. A row's last byte
    // may be part full; widened whole, it takes its share of the row.
    const std::int64_t packed_bytes = (width * header.bit_depth + 7) / 8;
    // Five pixels of 2 bits pack into 2 bytes, which widen to 2 * 4 / 2 = 4 bytes: room for eight
    // pixels, three of them padding.
    const std::int64_t stride = header.bit_depth < 4 ? packed_bytes * 4 / header.bit_depth : 0;
    ByteBuffer widened;
    if (header.bit_depth < 4) {
        widened = allocate_bytes(static_cast<std::size_t>(stride * height));
        if (!widened.data) return failure(PictureError::out_of_memory);
    }
    DecodedRows rows = decode_png_rows(structure);
    if (rows.status != DecodeStatus::decoded) return decode_failure(rows.status);

    IndexedPicture picture;
    picture.width = static_cast<std::int32_t>(width);
    picture.height = static_cast<std::int32_t>(height);
    picture.bits_per_pixel = header.bit_depth == 8 ? 8 : 4;
    // Memory is held here only for depths below 4, as a failed allocation has already returned, so
    // this also tells the two layouts apart.
    if (widened.data) {
        for (std::int64_t y = 0; y < height; ++y) {
            widen_to_nibbles(rows.top_row + static_cast<std::size_t>(y) * rows.row_stride,
                             static_cast<std::size_t>(packed_bytes), header.bit_depth,
                             widened.data.get() + y * stride);
        }
        // The pointer is taken before the move below gives the memory's ownership to the picture.
        picture.top_row = widened.data.get();
        picture.row_step = stride;
        picture.storage = std::move(widened);
    } else {
        // 4 and 8 bits are the picture's own layout: the rows are used where they lie.
        picture.top_row = rows.top_row;
        picture.row_step = static_cast<std::int64_t>(rows.row_stride);
        picture.storage = std::move(rows.storage);
    }
    // Entries past what the depth can index are never shown.
    const std::size_t entries =
        std::min(header.palette.size() / 3, std::size_t{1} << header.bit_depth);
    // A 2-bit file with six palette colours keeps min(6, 4) = 4 of them; one with three keeps all
    // three.
    picture.colors.reserve(entries);
    for (std::size_t i = 0; i < entries; ++i) {
        picture.colors.push_back(
            {header.palette[3 * i], header.palette[3 * i + 1], header.palette[3 * i + 2]});
    }
    // Cut to the colours kept, since `first` must not be asked for more than the span holds. A
    // shorter list stays short, so `alphas` may have fewer entries than `colors`.
    const std::span<const std::uint8_t> alphas =
        header.transparency.first(std::min(header.transparency.size(), entries));
    picture.alphas.assign(alphas.begin(), alphas.end());
    return {std::move(picture), std::nullopt};
}

// The decoded rows are only a source here: they are converted into the picture's own pixels and
// released on return.
PictureResult read_colours(const PngStructure& structure) {
    const PngHeader& header = *structure.header;
    ColorPicture picture;
    picture.width = static_cast<std::int32_t>(header.width);
    picture.height = static_cast<std::int32_t>(header.height);
    const auto height = static_cast<std::uint64_t>(picture.height);
    const auto colour_stride = static_cast<std::uint64_t>(picture.row_bytes());
    picture.pixels = allocate_bytes(static_cast<std::size_t>(colour_stride * height));
    if (!picture.pixels.data) return failure(PictureError::out_of_memory);
    const DecodedRows rows = decode_png_rows(structure);
    if (rows.status != DecodeStatus::decoded) return decode_failure(rows.status);
    colours_from_rows(header, rows.top_row, rows.row_stride, picture);
    return {std::move(picture), std::nullopt};
}

}  // namespace

PictureResult read_png(ByteBuffer file_bytes, std::int64_t max_tiles, PictureAlignment alignment) {
    const std::span<const std::uint8_t> bytes = file_bytes.view();
    const PngStructure structure = walk_png_chunks(bytes);
    if (!structure.header) return failure(PictureError::png_corrupt);
    const PngHeader& header = *structure.header;
    if (alignment == PictureAlignment::tiles && (header.width % 8 != 0 || header.height % 8 != 0))
        return failure(PictureError::misaligned);
    if (covering_tiles(header.width, header.height) > max_tiles)
        return failure(PictureError::bad_size);
    // Tested after the header's own limits, so a file cut short that is also misaligned or too
    // large reports that error instead.
    if (!structure.complete) return failure(PictureError::png_corrupt);
    // The structure points into the file's bytes, which live until the end.
    return header.color_type == png_palette ? read_indexed(structure) : read_colours(structure);
}

}  // namespace tessor
