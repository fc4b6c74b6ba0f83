/*
 * Finds the palette row of each 8x8 cell by testing whole groups of pixels at once instead of one
 * by one. cell_palette_rows allocates one byte a cell and calls find_palette_rows for each tile
 * row; that sets up a RowRule and eight pixel-row pointers, then passes the cells to
 * cell_pair_rows in twos (8-bit pictures with SSE2) and the rest to cell_row. Both routes must
 * give the same answer, so a change to one belongs in the other. pixels_past_first_row stands
 * apart: it counts pixel by pixel with the same shift and wrap. Nothing is kept between calls.
 */
#include "palette/cell_rows.hpp"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tessor {
namespace {

// Eight pixel values at a time, one a byte of a 64-bit word; the order of the
// pixels within a cell does not matter here.
constexpr std::uint64_t each_byte(std::uint64_t value) {
    // Copies `value` into all eight bytes; it must be at most 0xFF, or the copies would carry into
    // each other.
    return value * 0x0101010101010101ULL;
}
constexpr std::uint64_t top_bits = each_byte(0x80);

// Byte-wise (a + b) mod 256, no carry from one byte into the next.
constexpr std::uint64_t add_each_byte(std::uint64_t a, std::uint64_t b) {
    // With the top bits cleared a byte's sum is at most 0xFE, so nothing carries out; the XOR then
    // adds the top bits back without a carry. For 0xF0 + 0x20: 0x70 + 0x20 = 0x90, and 0x90 ^ 0x80
    // = 0x10, which is 0x110 mod 256.
    return ((a & ~top_bits) + (b & ~top_bits)) ^ ((a ^ b) & top_bits);
}

// 0xFF in every byte that is not zero, 0x00 in the others; bytes below 0x80 only.
constexpr std::uint64_t nonzero_bytes(std::uint64_t small) {
    // Adding 0x7F leaves the top bit clear for 0 and sets it for 1 to 0x7F. Moved down to bit 0,
    // that bit times 0xFF fills its byte. A byte of 0x81 or more would carry into its neighbour,
    // which is why the input is limited.
    return (((small + each_byte(0x7F)) & top_bits) >> 7) * 0xFF;
}

// How to read a pixel and split its value. `colour_bits` has to be below the bits of a pixel
// value; find_palette_rows returns early otherwise.
struct RowRule {
    bool eight_bit = true;
    unsigned colour_bits = 4;
    std::uint64_t shift = 0;  // in every byte; below 16 for 4-bit input
};

// Loads the eight pixels that one pixel row gives to cell `column`, one a byte, with the shift
// applied. memcpy is used because the address need not be aligned for a wider integer.
std::uint64_t shifted_pixels(const std::uint8_t* row, std::size_t column, const RowRule& rule) {
    if (rule.eight_bit) {
        std::uint64_t pixels = 0;
        std::memcpy(&pixels, row + 8 * column, sizeof pixels);
        return add_each_byte(pixels, rule.shift);
    }
    // Eight 4-bit pixels take four bytes. The high nibbles go to the lower half of the word and
    // the low nibbles to the upper: a lowest byte of 0x3A gives 3 in byte 0 and 0xA in byte 4.
    std::uint32_t packed = 0;
    std::memcpy(&packed, row + 4 * column, sizeof packed);
    // One nibble a byte, then (p + shift) mod 16: each sum stays below 32.
    const std::uint64_t pixels =
        ((packed >> 4) & 0x0F0F0F0FU) | (std::uint64_t{packed & 0x0F0F0F0FU} << 32);
    return (pixels + rule.shift) & each_byte(0x0F);
}

// All visible pixels share a row exactly when the OR and the AND of their
// rows agree; transparent pixels count as 0 for the OR and all ones for the AND.
std::uint8_t cell_row(const std::array<const std::uint8_t*, 8>& rows, std::size_t column,
                      const RowRule& rule) {
    // For 2 colour bits the masks are 0x03 and 0x3F a byte, for 4 they are 0x0F and 0x0F.
    const std::uint64_t colour_mask = each_byte((1U << rule.colour_bits) - 1);
    const std::uint64_t row_mask = each_byte(0xFFU >> rule.colour_bits);
    std::uint64_t any = 0;
    std::uint64_t or_rows = 0;
    std::uint64_t and_rows = ~std::uint64_t{0};
    for (const std::uint8_t* row : rows) {
        const std::uint64_t values = shifted_pixels(row, column, rule);
        const std::uint64_t visible = nonzero_bytes(values & colour_mask);
        // The shift moves the word as a whole, so each byte receives low bits of the byte above
        // it; `row_mask` clears them.
        const std::uint64_t palette_row = (values >> rule.colour_bits) & row_mask;
        any |= visible;
        or_rows |= palette_row & visible;
        and_rows &= palette_row | ~visible;
    }
    // Without this a fully transparent cell would reach the comparison with an OR of 0 and an AND
    // of 0xFF and come out as mixed.
    if (any == 0) return 0;
    // Folds the eight byte lanes into one. Rows 2 and 3 give OR 3 and AND 2, so mixed; row 2
    // throughout gives 2 and 2.
    std::uint64_t or_all = 0;
    std::uint64_t and_all = 0xFF;
    for (unsigned byte = 0; byte < 8; ++byte) {
        or_all |= (or_rows >> (8 * byte)) & 0xFF;
        and_all &= (and_rows >> (8 * byte)) & 0xFF;
    }
    return or_all == and_all ? static_cast<std::uint8_t>(or_all) : mixed_palette_rows;
}

#if defined(__SSE2__)
// The same for two neighbouring cells of an 8-bit picture at once: one
// 16-byte load holds a pixel row of both.
void cell_pair_rows(const std::array<const std::uint8_t*, 8>& rows, std::size_t first_column,
                    const RowRule& rule, std::uint8_t* out) {
    const __m128i shift = _mm_set1_epi8(static_cast<char>(rule.shift & 0xFF));
    const __m128i colour_mask = _mm_set1_epi8(static_cast<char>((1U << rule.colour_bits) - 1));
    const __m128i row_mask = _mm_set1_epi8(static_cast<char>(0xFFU >> rule.colour_bits));
    const __m128i bits = _mm_cvtsi32_si128(static_cast<int>(rule.colour_bits));
    __m128i all_transparent = _mm_set1_epi8(-1);
    __m128i or_rows = _mm_setzero_si128();
    __m128i and_rows = _mm_set1_epi8(-1);
    for (const std::uint8_t* row : rows) {
        const __m128i values = _mm_add_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 8 * first_column)), shift);
        // The mask is the reverse of the one in cell_row: 0xFF marks a transparent pixel, hence
        // the and-not for the OR and the plain OR for the AND.
        const __m128i transparent =
            _mm_cmpeq_epi8(_mm_and_si128(values, colour_mask), _mm_setzero_si128());
        // SSE2 has no byte-wise shift, so 16-bit lanes are shifted and the neighbour's bits masked
        // off: 0x1234 by 4 gives 0x0123, then 0x0103, rows 1 and 3.
        const __m128i palette_row = _mm_and_si128(_mm_srl_epi16(values, bits), row_mask);
        all_transparent = _mm_and_si128(all_transparent, transparent);
        or_rows = _mm_or_si128(or_rows, _mm_andnot_si128(transparent, palette_row));
        and_rows = _mm_and_si128(and_rows, _mm_or_si128(palette_row, transparent));
    }
    // Byte 0 gathers bytes 0-7 (the first cell), byte 8 bytes 8-15.
    or_rows = _mm_or_si128(or_rows, _mm_srli_si128(or_rows, 4));
    or_rows = _mm_or_si128(or_rows, _mm_srli_si128(or_rows, 2));
    or_rows = _mm_or_si128(or_rows, _mm_srli_si128(or_rows, 1));
    // The shifts bring in zeros from the top, which would spoil an AND, but steps of 4, 2 and 1
    // reach only 7 bytes up, so byte 8 sees bytes 8-15 and no zero.
    and_rows = _mm_and_si128(and_rows, _mm_srli_si128(and_rows, 4));
    and_rows = _mm_and_si128(and_rows, _mm_srli_si128(and_rows, 2));
    and_rows = _mm_and_si128(and_rows, _mm_srli_si128(and_rows, 1));
    const auto transparent_mask = static_cast<unsigned>(_mm_movemask_epi8(all_transparent));
    // 16-bit lanes 0 and 4 begin at bytes 0 and 8; the mask drops the half-folded byte above.
    const std::array<unsigned, 2> or_all = {
        static_cast<unsigned>(_mm_extract_epi16(or_rows, 0)) & 0xFFU,
        static_cast<unsigned>(_mm_extract_epi16(or_rows, 4)) & 0xFFU};
    const std::array<unsigned, 2> and_all = {
        static_cast<unsigned>(_mm_extract_epi16(and_rows, 0)) & 0xFFU,
        static_cast<unsigned>(_mm_extract_epi16(and_rows, 4)) & 0xFFU};
    for (std::size_t cell = 0; cell < 2; ++cell) {
        // Eight set bits mean that no pixel of the cell was visible in any of the eight rows.
        const bool visible = ((transparent_mask >> (8 * cell)) & 0xFFU) != 0xFFU;
        out[cell] = !visible                        ? 0
                    : or_all[cell] == and_all[cell] ? static_cast<std::uint8_t>(or_all[cell])
                                                    : mixed_palette_rows;
    }
}
#endif

}  // namespace

void find_palette_rows(const IndexedPicture& picture, unsigned colour_bits, std::uint8_t shift,
                       std::int32_t tile_row, std::span<std::uint8_t> rows) {
    const bool eight_bit = picture.bits_per_pixel == 8;
    // A 4-bit value never reaches past the first row of 16-colour tiles.
    const unsigned value_bits = eight_bit ? 8 : 4;
    // When a tile keeps the whole value, nothing is left to choose a row with, so the picture is
    // not read. This also keeps `colour_bits` below 8, as the byte masks require.
    if (colour_bits >= value_bits) {
        std::fill(rows.begin(), rows.end(), std::uint8_t{0});
        return;
    }
    // A 4-bit shift is cut to its low nibble, so 18 acts as 2 and a sum is at most 15 + 15 = 30.
    const RowRule rule{eight_bit, colour_bits, each_byte(eight_bit ? shift : shift & 0x0FU)};
    std::array<const std::uint8_t*, 8> pixel_rows{};
    for (std::size_t r = 0; r < pixel_rows.size(); ++r)
        pixel_rows[r] = picture.row(std::int64_t{8} * tile_row + static_cast<std::int64_t>(r));
    std::size_t column = 0;
#if defined(__SSE2__)
    // Each pair reads 16 bytes a pixel row, so a pair is taken only while two cells remain: of
    // five cells, 0 to 3 go in pairs and cell 4 goes to the loop below.
    if (eight_bit) {
        for (; column + 2 <= rows.size(); column += 2)
            cell_pair_rows(pixel_rows, column, rule, rows.data() + column);
    }
#endif
    for (; column < rows.size(); ++column)
        rows[column] = cell_row(pixel_rows, column, rule);
}

ByteBuffer cell_palette_rows(const IndexedPicture& picture, unsigned colour_bits,
                             std::uint8_t shift) {
    // Only whole cells count: a width of 20 gives 2 columns, and the last 4 pixels are left out.
    const std::int32_t columns = picture.width / 8;
    const std::int32_t tile_rows = columns == 0 ? 0 : picture.height / 8;
    const std::int64_t cells = std::int64_t{columns} * tile_rows;
    ByteBuffer rows = allocate_bytes(static_cast<std::size_t>(cells));
    // A null buffer is a failure only if there are cells to hold.
    if (!rows.data && cells > 0) return rows;
    for (std::int32_t tile_row = 0; tile_row < tile_rows; ++tile_row) {
        const auto first = static_cast<std::size_t>(std::int64_t{tile_row} * columns);
        find_palette_rows(picture, colour_bits, shift, tile_row,
                          rows.view().subspan(first, static_cast<std::size_t>(columns)));
    }
    return rows;
}

// Unlike the cell functions, this takes in the pixels beyond the last whole cell too.
std::int64_t pixels_past_first_row(const IndexedPicture& picture, unsigned colour_bits,
                                   std::uint8_t shift) {
    const bool eight_bit = picture.bits_per_pixel == 8;
    const unsigned value_bits = eight_bit ? 8 : 4;
    if (colour_bits >= value_bits || picture.width == 0) return 0;
    const unsigned value_mask = (1U << value_bits) - 1;
    const unsigned first_row_end = 1U << colour_bits;
    std::int64_t count = 0;
    for (std::int32_t y = 0; y < picture.height; ++y) {
        const std::uint8_t* row = picture.row(y);
        std::int64_t in_row = 0;
        for (std::int32_t x = 0; x < picture.width; ++x) {
            const auto at = static_cast<std::size_t>(x);
            // In a 4-bit row the even pixel is the high nibble of its byte.
            const unsigned pixel =
                eight_bit ? row[at] : (row[at / 2] >> (at % 2 == 0 ? 4 : 0)) & 15U;
            // The mask wraps the sum as the cell readers do: with 4-bit pixels and 2 colour bits,
            // 14 + 5 = 19 wraps to 3, below 4, and is not counted.
            in_row += ((pixel + shift) & value_mask) >= first_row_end ? 1 : 0;
        }
        count += in_row;
    }
    return count;
}

}  // namespace tessor
