#include "png/png_image_rows.hpp"

#include "png/png_layout.hpp"
#include "png/png_unfilter.hpp"

#include <cstring>

namespace tessor {
namespace {

// A picture that is not interlaced is stored as one pass of every pixel.
constexpr InterlacePass whole_picture = {0, 0, 1, 1};

// Calls `visit(pass, columns, rows, row_bytes)` for each pass that holds
// pixels, in the order the file stores them.
template <typename Visit>
bool for_each_pass(const PngHeader& header, Visit visit) {
    const std::span<const InterlacePass> passes =
        header.interlaced ? std::span<const InterlacePass>(interlace_passes)
                          : std::span<const InterlacePass>(&whole_picture, 1);
    for (const InterlacePass& pass : passes) {
        const std::uint64_t columns = pass.columns(header.width);
        if (columns == 0) continue;
        if (!visit(pass, columns, pass.rows(header.height), png_row_bytes(header, columns)))
            return false;
    }
    return true;
}

// Whole bytes a pixel takes, and 1 for pixels of fewer than 8 bits: the
// distance the filters look back.
int filter_step(const PngHeader& header) {
    const int bits = png_pixel_bits(header);
    return bits >= 8 ? bits / 8 : 1;
}

}  // namespace

bool unfilter_passes(const PngHeader& header, std::uint8_t* data, const std::uint8_t* zero_row) {
    const int step = filter_step(header);
    return for_each_pass(header, [&](const InterlacePass& /*pass*/, std::uint64_t /*columns*/,
                                     std::uint64_t rows, std::uint64_t row_bytes) {
        const std::uint8_t* above = zero_row;
        const auto size = static_cast<std::size_t>(row_bytes);
        for (std::uint64_t r = 0; r < rows; ++r) {
            const std::uint8_t filter = data[0];
            if (filter >= png_filter_count) return false;
            unfilter_row(filter, data + 1, above, size, step);
            above = data + 1;
            data += 1 + size;
        }
        return true;
    });
}

void merge_passes(const PngHeader& header, const std::uint8_t* data, std::uint8_t* rows,
                  std::size_t row_stride) {
    const auto bits = static_cast<std::uint64_t>(png_pixel_bits(header));
    for_each_pass(header, [&](const InterlacePass& pass, std::uint64_t columns,
                              std::uint64_t pass_rows, std::uint64_t row_bytes) {
        for (std::uint64_t r = 0; r < pass_rows; ++r) {
            const std::uint8_t* from = data + 1;
            std::uint8_t* to = rows + (pass.y0 + r * pass.dy) * row_stride;
            if (bits >= 8) {
                const std::uint64_t size = bits / 8;
                for (std::uint64_t k = 0; k < columns; ++k)
                    std::memcpy(to + (pass.x0 + k * pass.dx) * size, from + k * size, size);
            } else {
                // The leftmost pixel of a byte sits in its highest bits.
                const auto mask = static_cast<std::uint32_t>((1U << bits) - 1);
                for (std::uint64_t k = 0; k < columns; ++k) {
                    const std::uint64_t x = pass.x0 + k * pass.dx;
                    const std::uint32_t packed = from[k * bits / 8];
                    const std::uint32_t value = (packed >> (8 - bits - k * bits % 8)) & mask;
                    const std::uint64_t shift = 8 - bits - x * bits % 8;
                    std::uint8_t& byte = to[x * bits / 8];
                    const std::uint32_t kept = byte & ~(mask << shift);
                    byte = static_cast<std::uint8_t>(kept | (value << shift));
                }
            }
            data += 1 + row_bytes;
        }
        return true;
    });
}

}  // namespace tessor
