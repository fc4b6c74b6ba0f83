#include "bmp/bmp_loader.hpp"

#include "tiles/tile_layout.hpp"

#include <limits>

namespace tessor {
namespace {

constexpr std::int64_t file_header_size = 14;
constexpr std::int64_t both_headers_size = 54;  // file header and the classic 40-byte info header
constexpr std::uint32_t classic_info_header_size = 40;

// Field offsets, from the start of the file.
constexpr std::size_t bf_off_bits = 10;
constexpr std::size_t bi_size = 14;
constexpr std::size_t bi_width = 18;
constexpr std::size_t bi_height = 22;
constexpr std::size_t bi_bit_count = 28;
constexpr std::size_t bi_compression = 30;
constexpr std::size_t bi_clr_used = 46;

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

LoadResult failure(LoadError error) {
    return {BmpImage{}, error};
}

// A table with fewer entries than the depth allows says so in biClrUsed; editors
// write such short tables and put the pixels right behind them.
std::int32_t color_table_entries(std::uint32_t clr_used, std::uint32_t bits_per_pixel) {
    const std::uint32_t full = 1U << bits_per_pixel;
    return static_cast<std::int32_t>(clr_used > 0 && clr_used < full ? clr_used : full);
}

}  // namespace

LoadResult parse_bmp(ByteBuffer file_bytes, const ConvertSettings& settings) {
    const std::span<const std::uint8_t> bytes = file_bytes.view();
    const auto file_size = static_cast<std::int64_t>(bytes.size());

    if (bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M') return failure(LoadError::not_bmp);
    if (file_size < both_headers_size) return failure(LoadError::truncated);
    // An old 12-byte core header keeps its fields at other offsets.
    const std::uint32_t info_header_size = read_u32(bytes, bi_size);
    if (info_header_size < classic_info_header_size) return failure(LoadError::unsupported);

    const std::int32_t width = read_i32(bytes, bi_width);
    const std::int32_t stored_height = read_i32(bytes, bi_height);
    // Two's-complement low bits: a negative height passes when its magnitude is aligned.
    if ((width & 7) != 0 || (stored_height & 7) != 0) return failure(LoadError::misaligned);

    const std::uint32_t bits_per_pixel = read_u16(bytes, bi_bit_count);
    if (read_u32(bytes, bi_compression) != 0 || (bits_per_pixel != 4 && bits_per_pixel != 8)) {
        return failure(LoadError::unsupported);
    }

    if (width < 0 || stored_height == std::numeric_limits<std::int32_t>::min()) {
        return failure(LoadError::bad_size);
    }
    // Rows are stored bottom-up unless biHeight is zero or negative.
    const bool top_down = stored_height <= 0;
    const std::int32_t height = top_down ? -stored_height : stored_height;
    if (tile_buffer_size(width, height, settings.color_count) >
        std::numeric_limits<std::int32_t>::max()) {
        return failure(LoadError::bad_size);
    }

    const std::int64_t table_offset = file_header_size + std::int64_t{info_header_size};
    const std::int32_t table_entries =
        color_table_entries(read_u32(bytes, bi_clr_used), bits_per_pixel);
    if (table_offset + std::int64_t{4} * table_entries > file_size) {
        return failure(LoadError::truncated);
    }

    const std::int32_t pixel_offset = read_i32(bytes, bf_off_bits);
    const std::int64_t stride = bits_per_pixel == 8 ? width : width / 2;
    if (pixel_offset < 0 || pixel_offset + stride * height > file_size) {
        return failure(LoadError::truncated);
    }

    BmpImage image;
    image.file_bytes = std::move(file_bytes);
    image.pixel_offset = pixel_offset;
    image.width = width;
    image.height = height;
    image.top_down = top_down;
    image.bits_per_pixel = bits_per_pixel;
    image.color_table_offset = table_offset;
    image.color_table_entries = table_entries;
    return {std::move(image), std::nullopt};
}

LoadResult load_bmp(InputFile file, const ConvertSettings& settings) {
    std::optional<ByteBuffer> bytes = read_whole_file(std::move(file));
    if (!bytes) return failure(LoadError::cannot_read);
    return parse_bmp(std::move(*bytes), settings);
}

}  // namespace tessor
