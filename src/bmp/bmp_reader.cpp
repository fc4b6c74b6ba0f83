#include "bmp/bmp_reader.hpp"

#include "bmp/bmp_bit_fields.hpp"
#include "bmp/bmp_color_rows.hpp"
#include "bmp/bmp_rle.hpp"
#include "core/nibble_rows.hpp"

#include <cstring>
#include <limits>
#include <variant>

namespace tessor {
namespace {

constexpr std::int64_t file_header_size = 14;
constexpr std::int64_t both_headers_size = 54;  // file header and the classic 40-byte info header
constexpr std::uint32_t classic_info_header_size = 40;
// The smallest headers that hold the red, green and blue masks, and the alpha
// mask after them. A smaller one (the classic 40 bytes) is followed by the
// three colour masks instead.
constexpr std::uint32_t header_with_color_masks = 52;
constexpr std::uint32_t header_with_alpha_mask = 56;
constexpr std::int64_t color_masks_size = 12;

// Field offsets, from the start of the file.
constexpr std::size_t bf_off_bits = 10;
constexpr std::size_t bi_size = 14;
constexpr std::size_t bi_width = 18;
constexpr std::size_t bi_height = 22;
constexpr std::size_t bi_bit_count = 28;
constexpr std::size_t bi_compression = 30;
constexpr std::size_t bi_clr_used = 46;
constexpr std::size_t bi_red_mask = 54;  // then green, blue and alpha, four bytes each

// Little-endian fields assembled byte by byte, so the host's byte order and
// alignment never matter. Callers have checked that the bytes exist.
std::uint32_t read_u16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes[offset] | (bytes[offset + 1] << 8));
}
std::uint32_t read_u32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes[offset]) |
           (static_cast<std::uint32_t>(bytes[offset + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[offset + 2]) << 16) |
           (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}
std::int32_t read_i32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::int32_t>(read_u32(bytes, offset));
}

PictureResult failure(PictureError error) {
    return {IndexedPicture{}, error};
}

// A table with fewer entries than the depth allows says so in biClrUsed; editors
// write such short tables and put the pixels right behind them.
std::int32_t color_table_entries(std::uint32_t clr_used, std::uint32_t bits_per_pixel) {
    const std::uint32_t full = 1U << bits_per_pixel;
    return static_cast<std::int32_t>(clr_used > 0 && clr_used < full ? clr_used : full);
}

// How the pixels are stored; the first two are read where they lie. The last
// two are colours rather than indices: 16, 24 or 32 bits a pixel, in the plain
// layout of their depth or in the layout of the file's bit masks.
enum class PixelStorage { plain4, plain8, plain1, rle8, rle4, plain_colors, bit_fields };

std::optional<PixelStorage> pixel_storage(std::uint32_t compression, std::uint32_t bits_per_pixel) {
    constexpr std::uint32_t uncompressed = 0;
    constexpr std::uint32_t rle8 = 1;
    constexpr std::uint32_t rle4 = 2;
    constexpr std::uint32_t bit_fields = 3;
    const bool colors = bits_per_pixel == 16 || bits_per_pixel == 24 || bits_per_pixel == 32;
    if (compression == uncompressed) {
        if (bits_per_pixel == 4) return PixelStorage::plain4;
        if (bits_per_pixel == 8) return PixelStorage::plain8;
        if (bits_per_pixel == 1) return PixelStorage::plain1;
        if (colors) return PixelStorage::plain_colors;
    }
    if (compression == rle8 && bits_per_pixel == 8) return PixelStorage::rle8;
    if (compression == rle4 && bits_per_pixel == 4) return PixelStorage::rle4;
    if (compression == bit_fields && colors) return PixelStorage::bit_fields;
    return std::nullopt;
}

bool holds_colors(PixelStorage storage) {
    return storage == PixelStorage::plain_colors || storage == PixelStorage::bit_fields;
}

// Where a picture's rows are, once its storage is known.
struct DecodedRows {
    ByteBuffer storage;                       // the file itself, or memory holding the decoded rows
    const std::uint8_t* first_row = nullptr;  // the first row the file stores
    std::int64_t stride = 0;
};

struct PixelGeometry {
    std::int64_t width;
    std::int64_t height;
    std::int64_t pixel_offset;
};

// The bytes of a stored row of `width` pixels of `bits` each, padded to four.
std::int64_t padded_row_bytes(std::int64_t width, std::int64_t bits) {
    return (width * bits + 31) / 32 * 4;
}

// Rows of 1-bit pixels, each padded to four bytes, widened to 4-bit rows.
std::optional<PictureError> widen_one_bit(const ByteBuffer& file, const PixelGeometry& at,
                                          DecodedRows& rows) {
    // A row's last byte may be part full; widened whole, it takes four bytes.
    const std::int64_t packed_bytes = (at.width + 7) / 8;
    const std::int64_t file_stride = padded_row_bytes(at.width, 1);
    if (at.pixel_offset + file_stride * at.height > static_cast<std::int64_t>(file.size)) {
        return PictureError::bmp_truncated;
    }
    rows.stride = 4 * packed_bytes;
    rows.storage = allocate_bytes(static_cast<std::size_t>(rows.stride * at.height));
    if (!rows.storage.data) return PictureError::out_of_memory;
    // A picture without width has no pixels, however many rows it claims.
    const std::int64_t rows_to_widen = packed_bytes == 0 ? 0 : at.height;
    for (std::int64_t y = 0; y < rows_to_widen; ++y) {
        widen_to_nibbles(file.data.get() + at.pixel_offset + y * file_stride,
                         static_cast<std::size_t>(packed_bytes), 1,
                         rows.storage.data.get() + y * rows.stride);
    }
    rows.first_row = rows.storage.data.get();
    return std::nullopt;
}

// The compressed data runs from the pixel offset to the end of the file.
std::optional<PictureError> decode_run_lengths(const ByteBuffer& file, const PixelGeometry& at,
                                               std::uint32_t bits_per_pixel, DecodedRows& rows) {
    if (at.pixel_offset > static_cast<std::int64_t>(file.size)) return PictureError::bmp_truncated;
    rows.stride = bits_per_pixel == 8 ? at.width : (at.width + 1) / 2;
    const auto size = static_cast<std::size_t>(rows.stride * at.height);
    rows.storage = allocate_bytes(size);
    if (!rows.storage.data) return PictureError::out_of_memory;
    // Pixels the data skips over are colour 0.
    if (!rows.storage.zero_filled) std::memset(rows.storage.data.get(), 0, size);
    const std::span<const std::uint8_t> data =
        file.view().subspan(static_cast<std::size_t>(at.pixel_offset));
    if (!decode_bmp_rle(data, bits_per_pixel, at.width, at.height, rows.stride,
                        rows.storage.view())) {
        return PictureError::bmp_truncated;
    }
    rows.first_row = rows.storage.data.get();
    return std::nullopt;
}

// The layout of the file's bit masks, which lie inside a header large enough
// to hold them and otherwise right behind it (`masks_at`). The caller has
// checked that the masks lie inside the file.
std::optional<ColorLayout> read_bit_fields(std::span<const std::uint8_t> bytes,
                                           std::uint32_t bits_per_pixel,
                                           std::uint32_t info_header_size, std::size_t masks_at) {
    // Only the larger headers have room for an alpha mask.
    const std::uint32_t alpha_mask =
        info_header_size >= header_with_alpha_mask ? read_u32(bytes, masks_at + 12) : 0;
    return bit_field_layout(bits_per_pixel, read_u32(bytes, masks_at),
                            read_u32(bytes, masks_at + 4), read_u32(bytes, masks_at + 8),
                            alpha_mask);
}

// Rows of 16, 24 or 32 bits a pixel, each padded to four bytes, converted into
// a picture of colours of their own.
PictureResult read_color_rows(const ByteBuffer& file, const PixelGeometry& at, bool top_down,
                              const ColorLayout& layout) {
    const auto file_size = static_cast<std::int64_t>(file.size);
    const std::int64_t stride = (at.width * layout.bytes_per_pixel + 3) / 4 * 4;
    // Divided rather than multiplied: four bytes a pixel over 2^31 rows would
    // not fit in 64 bits.
    if (at.pixel_offset > file_size ||
        (stride != 0 && at.height > (file_size - at.pixel_offset) / stride)) {
        return failure(PictureError::bmp_truncated);
    }
    ColorPicture picture;
    picture.width = static_cast<std::int32_t>(at.width);
    picture.height = static_cast<std::int32_t>(at.height);
    picture.pixels = allocate_bytes(static_cast<std::size_t>(4 * at.width * at.height));
    if (!picture.pixels.data) return failure(PictureError::out_of_memory);
    // A picture without width has no pixels, however many rows it claims.
    const std::int64_t rows_to_convert = at.width == 0 ? 0 : at.height;
    const ColorConversion conversion = color_conversion(layout);
    const std::uint8_t* first_row = file.data.get() + at.pixel_offset;
    for (std::int64_t y = 0; y < rows_to_convert; ++y) {
        // Rows are stored bottom-up unless biHeight is zero or negative.
        const std::int64_t stored_row = top_down ? y : at.height - 1 - y;
        convert_color_row(conversion, first_row + stored_row * stride, at.width, picture.row(y));
    }
    return {std::move(picture), std::nullopt};
}

// What the headers say, checked: where the colour table and the pixels are,
// and how the pixels are stored.
struct BmpLayout {
    PixelStorage storage;
    std::uint32_t bits_per_pixel;
    bool top_down;
    PixelGeometry geometry;
    std::int64_t table_offset;
    std::int64_t table_entries;
    std::optional<ColorLayout> colors;  // for pictures of colours
};

using LayoutResult = std::variant<BmpLayout, PictureError>;

// The colour table (and, for bit fields, the masks) after the headers, and
// the pixel offset, which must not point into them. `layout` holds what the
// fields before them gave.
LayoutResult locate_table_and_pixels(std::span<const std::uint8_t> bytes,
                                     std::uint32_t info_header_size, BmpLayout layout) {
    const auto file_size = static_cast<std::int64_t>(bytes.size());
    // A header too small for the bit masks is followed by them, and they by
    // the colour table.
    const std::int64_t header_end = file_header_size + std::int64_t{info_header_size};
    const bool masks_follow_header =
        layout.storage == PixelStorage::bit_fields && info_header_size < header_with_color_masks;
    layout.table_offset = header_end + (masks_follow_header ? color_masks_size : 0);
    // Pictures of colours need no table; one that is there anyway (biClrUsed
    // entries) must still be inside the file.
    const std::uint32_t clr_used = read_u32(bytes, bi_clr_used);
    layout.table_entries = holds_colors(layout.storage)
                               ? std::int64_t{clr_used}
                               : color_table_entries(clr_used, layout.bits_per_pixel);
    if (layout.table_offset + 4 * layout.table_entries > file_size) {
        return PictureError::bmp_truncated;
    }
    // The header or the bytes after it hold the masks: inside the file, as the
    // table check has just shown.
    if (layout.storage == PixelStorage::plain_colors) {
        layout.colors = plain_color_layout(layout.bits_per_pixel);
    }
    if (layout.storage == PixelStorage::bit_fields) {
        const auto masks_at =
            static_cast<std::size_t>(masks_follow_header ? header_end : std::int64_t{bi_red_mask});
        layout.colors = read_bit_fields(bytes, layout.bits_per_pixel, info_header_size, masks_at);
        if (!layout.colors) return PictureError::bmp_truncated;
    }

    const std::int32_t pixel_offset = read_i32(bytes, bf_off_bits);
    if (pixel_offset < 0) return PictureError::bmp_truncated;
    // Masks behind the header are bytes of their own, never pixels. Some
    // encoders mark a 40-byte header as bit fields and leave the masks out;
    // their pixels then start where the masks would be.
    if (masks_follow_header && pixel_offset < header_end + color_masks_size) {
        return PictureError::bmp_truncated;
    }
    layout.geometry.pixel_offset = pixel_offset;
    return layout;
}

// The headers' fields in the order their checks go, the first failure winning.
LayoutResult read_layout(std::span<const std::uint8_t> bytes, std::int64_t max_tiles,
                         PictureAlignment alignment) {
    if (bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M') return PictureError::not_bmp;
    if (static_cast<std::int64_t>(bytes.size()) < both_headers_size) {
        return PictureError::bmp_truncated;
    }
    // An old 12-byte core header keeps its fields at other offsets.
    const std::uint32_t info_header_size = read_u32(bytes, bi_size);
    if (info_header_size < classic_info_header_size) return PictureError::bmp_unsupported;

    const std::int32_t width = read_i32(bytes, bi_width);
    const std::int32_t stored_height = read_i32(bytes, bi_height);
    // Two's-complement low bits: a negative height passes when its magnitude is aligned.
    if (alignment == PictureAlignment::tiles && ((width & 7) != 0 || (stored_height & 7) != 0)) {
        return PictureError::misaligned;
    }

    const std::uint32_t bits_per_pixel = read_u16(bytes, bi_bit_count);
    const std::optional<PixelStorage> storage =
        pixel_storage(read_u32(bytes, bi_compression), bits_per_pixel);
    if (!storage) return PictureError::bmp_unsupported;

    if (width < 0 || stored_height == std::numeric_limits<std::int32_t>::min()) {
        return PictureError::bad_size;
    }
    // Rows are stored bottom-up unless biHeight is zero or negative.
    const bool top_down = stored_height <= 0;
    const std::int32_t height = top_down ? -stored_height : stored_height;
    if (covering_tiles(width, height) > max_tiles) return PictureError::bad_size;
    return locate_table_and_pixels(
        bytes, info_header_size,
        {*storage, bits_per_pixel, top_down, {width, height, 0}, 0, 0, std::nullopt});
}

// The rows of an indexed picture: where the file holds them, or decoded.
std::optional<PictureError> indexed_rows(const ByteBuffer& file, const BmpLayout& layout,
                                         DecodedRows& rows) {
    const PixelGeometry& at = layout.geometry;
    if (layout.storage == PixelStorage::plain4 || layout.storage == PixelStorage::plain8) {
        const std::int64_t stride = padded_row_bytes(at.width, layout.bits_per_pixel);
        if (at.pixel_offset + stride * at.height > static_cast<std::int64_t>(file.size)) {
            return PictureError::bmp_truncated;
        }
        rows.stride = stride;
        return std::nullopt;
    }
    return layout.storage == PixelStorage::plain1
               ? widen_one_bit(file, at, rows)
               : decode_run_lengths(file, at, layout.bits_per_pixel, rows);
}

PictureResult read_indexed(ByteBuffer file_bytes, const BmpLayout& layout) {
    DecodedRows rows;
    if (const std::optional<PictureError> error = indexed_rows(file_bytes, layout, rows)) {
        return failure(*error);
    }
    const PixelGeometry& at = layout.geometry;
    IndexedPicture picture;
    picture.width = static_cast<std::int32_t>(at.width);
    picture.height = static_cast<std::int32_t>(at.height);
    picture.bits_per_pixel = layout.bits_per_pixel == 8 ? 8 : 4;
    picture.colors.reserve(static_cast<std::size_t>(layout.table_entries));
    const std::span<const std::uint8_t> bytes = file_bytes.view();
    for (std::int64_t i = 0; i < layout.table_entries; ++i) {
        // Entries are blue, green, red and a reserved byte.
        const auto entry = static_cast<std::size_t>(layout.table_offset + std::int64_t{4} * i);
        picture.colors.push_back({bytes[entry + 2], bytes[entry + 1], bytes[entry]});
    }
    if (!rows.storage.data) {
        rows.first_row = file_bytes.data.get() + at.pixel_offset;
        rows.storage = std::move(file_bytes);
    }
    // A bottom-up file stores the picture's last row first.
    const std::int64_t stride = rows.stride;
    picture.top_row = layout.top_down || at.height == 0 ? rows.first_row
                                                        : rows.first_row + (at.height - 1) * stride;
    picture.row_step = layout.top_down ? stride : -stride;
    picture.storage = std::move(rows.storage);
    return {std::move(picture), std::nullopt};
}

}  // namespace

PictureResult read_bmp(ByteBuffer file_bytes, std::int64_t max_tiles, PictureAlignment alignment) {
    LayoutResult read = read_layout(file_bytes.view(), max_tiles, alignment);
    if (const auto* error = std::get_if<PictureError>(&read)) return failure(*error);
    const BmpLayout& layout = std::get<BmpLayout>(read);
    if (layout.colors) {
        return read_color_rows(file_bytes, layout.geometry, layout.top_down, *layout.colors);
    }
    return read_indexed(std::move(file_bytes), layout);
}

}  // namespace tessor
