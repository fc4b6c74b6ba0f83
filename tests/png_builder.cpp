/*
 * Turns a PngRecipe into the bytes of a PNG file without calling a compression library.
 * append_rows packs the samples of one pass into rows and filters them, png_scanlines joins the
 * passes, zlib_stored wraps the result in uncompressed blocks, and png_chunks places that between
 * the header and the end chunk. png_file comes last and works out lengths and CRCs from the chunks
 * as it finds them, so a chunk edited in between still gets a matching CRC. zlib_with_zeros
 * reopens a stored stream to add a long, cheaply coded run of zeros.
 */
#include "png_builder.hpp"

#include <algorithm>
#include <cstdlib>

namespace tessor::testing {
namespace {

void put_u32_be(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Bit by bit: the plain definition, apart from the program's own.
std::uint32_t plain_crc32(const std::uint8_t* bytes, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFU;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1U) != 0 ? 0xEDB88320U ^ (crc >> 1) : crc >> 1;
    }
    return crc ^ 0xFFFFFFFFU;
}

// Grey and palette pictures both fall through to one sample a pixel.
int samples_per_pixel(std::uint8_t color_type) {
    return color_type == 2 ? 3 : color_type == 6 ? 4 : color_type == 4 ? 2 : 1;
}

// The seven passes of an interlaced picture: first column and row, then steps.
struct Pass {
    std::size_t x0, y0, dx, dy;
};
constexpr Pass adam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                           {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

// `index` counts samples, not pixels or bytes. Reading past the end gives 0, so a recipe without
// pixels draws a picture of zeros.
std::uint16_t sample_at(const PngRecipe& recipe, std::size_t index) {
    if (recipe.bit_depth == 16)
        return index < recipe.wide_samples.size() ? recipe.wide_samples[index] : 0;
    return index < recipe.pixels.size() ? recipe.pixels[index] : 0;
}

// Picks the neighbour nearest to the estimate; ties go to left, then above, and a decoder must
// break them the same way. With left 3, above 6 and above_left 5 the estimate is 4, the distances
// are 1, 2 and 1, and left wins.
int paeth(int left, int above, int above_left) {
    const int estimate = left + above - above_left;
    const int to_left = std::abs(estimate - left);
    const int to_above = std::abs(estimate - above);
    const int to_above_left = std::abs(estimate - above_left);
    if (to_left <= to_above && to_left <= to_above_left) return left;
    return to_above <= to_above_left ? above : above_left;
}

// Filters `row` as an encoder does: each byte less its prediction from the
// byte a pixel to the left (`step` bytes), the one above and the one above-left.
std::vector<std::uint8_t> filtered(std::uint8_t filter, const std::vector<std::uint8_t>& row,
                                   const std::vector<std::uint8_t>& above, std::size_t step) {
    std::vector<std::uint8_t> out(row.size());
    for (std::size_t i = 0; i < row.size(); ++i) {
        const int left = i >= step ? row[i - step] : 0;
        const int above_left = i >= step ? above[i - step] : 0;
        const int predictions[5] = {0, left, above[i], (left + above[i]) / 2,
                                    paeth(left, above[i], above_left)};
        // Predictions come from the unfiltered bytes in `row` and `above`, never from `out`. The
        // difference wraps modulo 256: 5 less a prediction of 10 is stored as 251.
        out[i] = static_cast<std::uint8_t>(row[i] - predictions[filter % 5]);
    }
    return out;
}

// The filtered rows of the picture's pixels at x = x0 + k * dx, y = y0 + k * dy.
void append_rows(const PngRecipe& recipe, const Pass& pass, std::size_t& rows_written,
                 std::vector<std::uint8_t>& out) {
    const auto samples = static_cast<std::size_t>(samples_per_pixel(recipe.color_type));
    const std::size_t depth = recipe.bit_depth;
    // A pass that starts right of the picture adds nothing, not even filter bytes. Leaving here
    // also keeps the unsigned subtraction below from wrapping.
    if (pass.x0 >= recipe.width) return;
    // Rounds up, so a last partial step still counts its first column: width 10 with x0 4 and dx 8
    // gives (10 - 4 + 7) / 8 = 1 column.
    const std::size_t columns = (recipe.width - pass.x0 + pass.dx - 1) / pass.dx;
    const std::size_t row_bytes = (columns * samples * depth + 7) / 8;
    // Below 8 bits a pixel the filters look back one whole byte; three 16-bit samples give a step
    // of 6.
    const std::size_t step = std::max<std::size_t>(1, samples * depth / 8);
    // Starts as zeros in each call, so the first row of every pass is predicted from an empty row
    // and not from the previous pass.
    std::vector<std::uint8_t> above(row_bytes, 0);
    for (std::size_t y = pass.y0; y < recipe.height; y += pass.dy) {
        const std::uint8_t filter =
            recipe.filters.empty() ? 0 : recipe.filters[rows_written++ % recipe.filters.size()];
        std::vector<std::uint8_t> row(row_bytes, 0);
        for (std::size_t k = 0; k < columns; ++k) {
            const std::size_t x = pass.x0 + k * pass.dx;
            for (std::size_t c = 0; c < samples; ++c) {
                const std::uint16_t value = sample_at(recipe, (y * recipe.width + x) * samples + c);
                const std::size_t at = k * samples + c;
                if (depth == 16) {
                    row[2 * at] = static_cast<std::uint8_t>(value >> 8);
                    row[2 * at + 1] = static_cast<std::uint8_t>(value & 0xFF);
                    continue;
                }
                // The leftmost sample takes the highest bits. At depth 2, sample 5 starts at bit
                // 10, which is byte 1 shifted left by 8 - 2 - 2 = 4.
                const std::size_t bit = at * depth;
                const auto mask = static_cast<std::uint8_t>((1U << depth) - 1);
                row[bit / 8] |= static_cast<std::uint8_t>((value & mask) << (8 - depth - bit % 8));
            }
        }
        out.push_back(filter);
        const std::vector<std::uint8_t> stored = filtered(filter, row, above, step);
        out.insert(out.end(), stored.begin(), stored.end());
        // Keeps the unfiltered row, since that is what the next row is predicted from.
        above = row;
    }
}

}  // namespace

// Both sums are reduced after each byte and so stay below 65521 and fit their 16-bit halves. Empty
// data gives 1.
std::uint32_t adler32(const std::vector<std::uint8_t>& data) {
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (const std::uint8_t byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

std::vector<std::uint8_t> png_scanlines(const PngRecipe& recipe) {
    std::vector<std::uint8_t> out;
    std::size_t rows_written = 0;
    if (!recipe.interlaced) {
        append_rows(recipe, {0, 0, 1, 1}, rows_written, out);
        return out;
    }
    for (const Pass& pass : adam7)
        append_rows(recipe, pass, rows_written, out);
    return out;
}

std::vector<std::uint8_t> zlib_stored(const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> out = {0x78, 0x01};
    std::size_t at = 0;
    // The body runs once even for empty data, which gives one empty final block. 70000 bytes
    // become a block of 65535 and a final one of 4465.
    do {
        const std::size_t block = std::min<std::size_t>(data.size() - at, 65535);
        const bool last = at + block == data.size();
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<std::uint8_t>(block & 0xFF));
        out.push_back(static_cast<std::uint8_t>(block >> 8));
        // The length is followed by its complement, low byte first like the length itself.
        out.push_back(static_cast<std::uint8_t>(~block & 0xFF));
        out.push_back(static_cast<std::uint8_t>((~block >> 8) & 0xFF));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(at + block));
        at += block;
    } while (at < data.size());
    put_u32_be(out, adler32(data));
    return out;
}

namespace {

// Deflate's bits, the first in the lowest bit of each byte.
struct BitWriter {
    std::vector<std::uint8_t> bytes;
    // Bits waiting for a full byte; between calls `count` is at most 7.
    std::uint32_t pending = 0;
    int count = 0;

    // `value` must have no bits set above the lowest `bits`, or they would be mixed into whatever
    // is put next.
    void put(std::uint32_t value, int bits) {
        pending |= value << count;
        count += bits;
        while (count >= 8) {
            bytes.push_back(static_cast<std::uint8_t>(pending & 0xFF));
            pending >>= 8;
            count -= 8;
        }
    }
    // A Huffman code goes out from its highest bit.
    void put_code(std::uint32_t code, int bits) {
        for (int b = bits - 1; b >= 0; --b)
            put((code >> b) & 1U, 1);
    }
    void flush() {
        // Pads the last byte with zero bits, and adds nothing when the stream already ends on a
        // byte boundary.
        if (count > 0) put(0, 8 - count);
    }
};

}  // namespace

std::vector<std::uint8_t> zlib_with_zeros(const std::vector<std::uint8_t>& data,
                                          std::uint64_t zeros) {
    std::vector<std::uint8_t> out = zlib_stored(data);
    out.resize(out.size() - 4);  // the Adler-32 comes after the zeros
    // The last stored block is final: make it not, so the copies follow it.
    std::size_t block = 2;
    // Steps over each full block, 5 header bytes and 65535 of data, to the header of the last one.
    // Exactly 65535 bytes are a single block, so the test is strict, as in zlib_stored.
    for (std::size_t left = data.size(); left > 65535; left -= 65535)
        block += 5 + 65535;
    out[block] = 0;
    BitWriter bits;
    bits.put(1, 1);  // final block
    bits.put(1, 2);  // fixed Huffman codes
    std::uint64_t left = zeros;
    // The first zero is written out because a copy from distance 1 needs a byte before it, and
    // that byte must be 0; `data` may be empty or end in something else.
    if (left > 0) {
        bits.put_code(0x30, 8);  // the literal 0
        --left;
    }
    for (; left >= 258; left -= 258) {
        bits.put_code(0xC5, 8);  // length 258
        bits.put_code(0, 5);     // distance 1
    }
    for (; left > 0; --left)
        bits.put_code(0x30, 8);
    bits.put_code(0, 7);  // end of block
    bits.flush();
    out.insert(out.end(), bits.bytes.begin(), bits.bytes.end());
    // Zeros leave the first sum as it is and add it to the second once each.
    const std::uint32_t checksum = adler32(data);
    const std::uint64_t a = checksum & 0xFFFF;
    // Reducing `zeros` first keeps the product from overflowing for any count. With empty data a
    // is 1 and b is 0, so three zeros give b = 3.
    const std::uint64_t b = ((checksum >> 16) + a * (zeros % 65521)) % 65521;
    put_u32_be(out, static_cast<std::uint32_t>((b << 16) | a));
    return out;
}

// Tests reach into the list by position: IDAT is at 2 for a palette picture without tRNS and at 1
// for other types without tRNS, and it is always second to last.
std::vector<PngChunk> png_chunks(const PngRecipe& recipe) {
    std::vector<PngChunk> chunks;
    std::vector<std::uint8_t> header;
    put_u32_be(header, recipe.width);
    put_u32_be(header, recipe.height);
    header.insert(header.end(), {recipe.bit_depth, recipe.color_type, 0, 0,
                                 static_cast<std::uint8_t>(recipe.interlaced ? 1 : 0)});
    chunks.push_back({"IHDR", header});
    if (recipe.color_type == 3) {
        std::vector<std::uint8_t> palette;
        for (const Color& color : recipe.colors)
            palette.insert(palette.end(), {color.red, color.green, color.blue});
        if (palette.empty()) palette.assign(3, 0);
        chunks.push_back({"PLTE", palette});
    }
    if (!recipe.transparency.empty()) chunks.push_back({"tRNS", recipe.transparency});
    chunks.push_back({"IDAT", zlib_stored(png_scanlines(recipe))});
    chunks.push_back({"IEND", {}});
    return chunks;
}

std::vector<std::uint8_t> png_file(const std::vector<PngChunk>& chunks) {
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const PngChunk& chunk : chunks) {
        put_u32_be(out, static_cast<std::uint32_t>(chunk.data.size()));
        // An offset and not a pointer, since the inserts below may move the buffer. The CRC covers
        // the type and the data but not the length.
        const std::size_t typed = out.size();
        out.insert(out.end(), chunk.type.begin(), chunk.type.end());
        out.insert(out.end(), chunk.data.begin(), chunk.data.end());
        put_u32_be(out, plain_crc32(out.data() + typed, out.size() - typed));
    }
    return out;
}

std::vector<std::uint8_t> build_png(const PngRecipe& recipe) {
    return png_file(png_chunks(recipe));
}

}  // namespace tessor::testing
