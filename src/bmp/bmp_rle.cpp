#include "bmp/bmp_rle.hpp"

#include <cstddef>

namespace tessor {
namespace {

// Where the next pixel goes, with the rows it may write to.
struct RleCursor {
    std::span<std::uint8_t> rows;
    std::int64_t width;
    std::int64_t height;
    std::int64_t stride;
    bool nibbles;
    std::int64_t x = 0;
    std::int64_t y = 0;

    // Room for `count` more pixels on the current row, inside the picture.
    [[nodiscard]] bool fits(std::int64_t count) const { return y < height && x + count <= width; }

    void put(std::uint8_t value) {
        const std::int64_t row = y * stride;
        if (nibbles) {
            std::uint8_t& byte = rows[static_cast<std::size_t>(row + x / 2)];
            byte = (x % 2) == 0 ? static_cast<std::uint8_t>((byte & 0x0F) | (value << 4))
                                : static_cast<std::uint8_t>((byte & 0xF0) | (value & 0x0F));
        } else {
            rows[static_cast<std::size_t>(row + x)] = value;
        }
        ++x;
    }
};

constexpr std::uint8_t escape = 0;
constexpr std::uint8_t end_of_line = 0;
constexpr std::uint8_t end_of_bitmap = 1;
constexpr std::uint8_t delta = 2;

}  // namespace

bool decode_bmp_rle(std::span<const std::uint8_t> data, std::uint32_t bits_per_pixel,
                    std::int64_t width, std::int64_t height, std::int64_t stride,
                    std::span<std::uint8_t> rows) {
    const bool nibbles = bits_per_pixel == 4;
    RleCursor cursor{rows, width, height, stride, nibbles};
    std::size_t at = 0;
    // Every step reads at least the two bytes of a run or an escape.
    while (data.size() - at >= 2) {
        const std::uint8_t count = data[at];
        const std::uint8_t value = data[at + 1];
        at += 2;
        if (count != escape) {
            // A run: `count` pixels of one byte, or of two alternating nibbles.
            if (!cursor.fits(count)) return false;
            for (int i = 0; i < count; ++i) {
                const bool low = nibbles && (i % 2) != 0;
                cursor.put(nibbles ? static_cast<std::uint8_t>(low ? value & 0x0F : value >> 4)
                                   : value);
            }
            continue;
        }
        switch (value) {
            case end_of_line:
                if (cursor.y >= height) return false;
                cursor.x = 0;
                ++cursor.y;
                break;
            case end_of_bitmap:
                return true;
            case delta: {
                if (data.size() - at < 2) return false;
                const std::int64_t right = data[at];
                const std::int64_t down = data[at + 1];
                at += 2;
                // The row after the last may be reached, where no pixel fits.
                if (cursor.x + right > width || cursor.y + down > height) return false;
                cursor.x += right;
                cursor.y += down;
                break;
            }
            default: {
                // Absolute mode: `value` pixels stored as they are, padded to 16 bits.
                const std::size_t pixel_bytes = nibbles ? (value + 1U) / 2 : value;
                const std::size_t stored = (pixel_bytes + 1) / 2 * 2;
                if (data.size() - at < stored || !cursor.fits(value)) return false;
                for (std::size_t i = 0; i < value; ++i) {
                    const std::uint8_t byte = data[at + (nibbles ? i / 2 : i)];
                    cursor.put(
                        nibbles ? static_cast<std::uint8_t>((i % 2) != 0 ? byte & 0x0F : byte >> 4)
                                : byte);
                }
                at += stored;
                break;
            }
        }
    }
    return false;
}

}  // namespace tessor
