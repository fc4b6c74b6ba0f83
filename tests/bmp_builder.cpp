/*
 * Turns a recipe into the bytes of a BMP file and, for tests that want a picture, runs them
 * through the reader. The file is one zero-filled vector, into which build_bmp writes headers,
 * masks, colour table and rows at offsets computed beforehand. The length of run-length data is
 * known only once it is encoded, so there the plain rows are cut off, the encoded bytes appended
 * and the two size fields written again.
 */
#include "bmp_builder.hpp"

#include "bmp/bmp_reader.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

namespace tessor::testing {

// The vector must already hold both bytes: at() throws past the end and nothing grows. 0x1234 is
// stored as 34 12.
void put_u16(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint16_t value) {
    bytes.at(offset) = static_cast<std::uint8_t>(value & 0xFF);
    bytes.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}

// Negative fields arrive through a cast: a height of -8 comes in as 0xFFFFFFF8 and is stored as F8
// FF FF FF.
void put_u32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        bytes.at(offset + i) = static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF);
    }
}

namespace {

// Appends the pixels of one absolute block, whose 0 and count the caller has already written. Five
// pixels take 5 bytes and a pad at 8 bits, 3 bytes and a pad at 4.
void put_rle_pixels(std::vector<std::uint8_t>& out, const std::uint8_t* pixels, std::size_t count,
                    int bits) {
    if (bits == 8) {
        out.insert(out.end(), pixels, pixels + count);
    } else {
        for (std::size_t i = 0; i < count; i += 2) {
            // An odd count leaves the last pixel without a partner: its low nibble is 0 and
            // nothing past the block is read.
            const std::uint8_t low = i + 1 < count ? pixels[i + 1] & 15 : 0;
            out.push_back(static_cast<std::uint8_t>(((pixels[i] & 15) << 4) | low));
        }
    }
    // Absolute blocks end on a 16-bit boundary.
    const std::size_t stored = bits == 8 ? count : (count + 1) / 2;
    if (stored % 2 != 0) out.push_back(0);
}

}  // namespace

// `pixels` must hold width * height entries, which are read unchecked. The row 5 5 5 5 1 2 3 0
// becomes, at 8 bits, 04 05, then 00 03 01 02 03 00 with its pad, then the row's end; the trailing
// 0 is dropped.
std::vector<std::uint8_t> rle_encode(const std::vector<std::uint8_t>& pixels, std::int32_t width,
                                     std::int32_t height, int bits) {
    std::vector<std::uint8_t> out;
    const auto w = static_cast<std::size_t>(width);
    for (std::int32_t file_row = 0; file_row < height; ++file_row) {
        const std::size_t y = static_cast<std::size_t>(height - 1 - file_row);
        const std::uint8_t* row = pixels.data() + y * w;
        std::size_t end = w;
        while (end > 0 && row[end - 1] == 0)
            --end;  // trailing colour 0 is never written
        std::size_t x = 0;
        while (x < end) {
            std::size_t run = 1;
            // The count is one byte, so 300 equal pixels become runs of 255 and 45.
            while (x + run < end && run < 255 && row[x + run] == row[x])
                ++run;
            if (run >= 3) {
                out.push_back(static_cast<std::uint8_t>(run));
                const std::uint8_t value = row[x];
                // A 4-bit run alternates between the two nibbles, so both carry the colour: 5
                // gives 0x55.
                out.push_back(bits == 8
                                  ? value
                                  : static_cast<std::uint8_t>(((value & 15) << 4) | (value & 15)));
                x += run;
                continue;
            }
            // Absolute mode up to the next run of three.
            std::size_t literal = 0;
            // No three equal pixels start at x here, so literal becomes at least 1 and the outer
            // loop moves on. In 1 2 2 7 7 7 it stops at 3, leaving the sevens for a run.
            while (x + literal < end && literal < 255 &&
                   !(x + literal + 2 < end && row[x + literal] == row[x + literal + 1] &&
                     row[x + literal] == row[x + literal + 2]))
                ++literal;
            // After a 0, the bytes 0, 1 and 2 are escapes, so an absolute block needs three
            // pixels; one or two are written as runs of length 1.
            if (literal >= 3) {
                out.push_back(0);
                out.push_back(static_cast<std::uint8_t>(literal));
                put_rle_pixels(out, row + x, literal, bits);
            } else {
                for (std::size_t i = 0; i < literal; ++i) {
                    out.push_back(1);
                    out.push_back(bits == 8 ? row[x + i]
                                            : static_cast<std::uint8_t>((row[x + i] & 15) << 4));
                }
            }
            x += literal;
        }
        out.push_back(0);
        out.push_back(file_row + 1 == height ? 1 : 0);
    }
    if (height == 0) out.insert(out.end(), {0, 1});
    return out;
}

std::vector<std::uint8_t> build_bmp(const BmpRecipe& recipe) {
    const bool colors = recipe.bits_per_pixel >= 16;
    const std::uint32_t full_table = colors ? 0 : 1U << recipe.bits_per_pixel;
    // At 8 bits, clr_used 300 still writes 256 entries, though the header says 300; depths of 16
    // and more write as many as clr_used asks for.
    const std::uint32_t entries = colors || (recipe.clr_used > 0 && recipe.clr_used < full_table)
                                      ? recipe.clr_used
                                      : full_table;
    const auto width = static_cast<std::size_t>(recipe.width);
    const auto height = static_cast<std::size_t>(recipe.height);
    const std::size_t bytes_per_pixel = recipe.bits_per_pixel / 8U;
    const std::size_t unpadded = colors                       ? width * bytes_per_pixel
                                 : recipe.bits_per_pixel == 8 ? width
                                 : recipe.bits_per_pixel == 1 ? (width + 7) / 8
                                                              : (width + 1) / 2;
    // Rows are padded to four bytes: three 24-bit pixels take 9 and are stored in 12.
    const std::size_t stride = (unpadded + 3) / 4 * 4;
    // From 52 bytes on the header itself has room for the masks at offset 54. Behind a 40-byte one
    // they push table and pixels back by 12, to offset 66.
    const bool masks_behind = recipe.compression == 3 && recipe.info_header_size < 52;
    const std::size_t table_offset = 14 + recipe.info_header_size + (masks_behind ? 12 : 0);
    const std::size_t pixel_offset = table_offset + 4 * entries;

    // Zeros stand for the fields, colours and pad bytes not written below, and the 1-bit and 4-bit
    // rows are OR-ed into them.
    std::vector<std::uint8_t> bytes(pixel_offset + stride * height, 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    put_u32(bytes, 2, static_cast<std::uint32_t>(bytes.size()));
    put_u32(bytes, 10, static_cast<std::uint32_t>(pixel_offset));
    put_u32(bytes, 14, recipe.info_header_size);
    put_u32(bytes, 18, static_cast<std::uint32_t>(recipe.width));
    put_u32(bytes, 22,
            static_cast<std::uint32_t>(recipe.top_down ? -recipe.height : recipe.height));
    put_u16(bytes, 26, 1);
    put_u16(bytes, 28, recipe.bits_per_pixel);
    put_u32(bytes, 30, recipe.compression);
    put_u32(bytes, 34, static_cast<std::uint32_t>(stride * height));
    put_u32(bytes, 46, recipe.clr_used);

    if (recipe.compression == 3) {
        const std::size_t masks_at = masks_behind ? 14 + recipe.info_header_size : 54;
        const std::size_t count = recipe.info_header_size >= 56 ? 4 : 3;
        for (std::size_t i = 0; i < count; ++i)
            put_u32(bytes, masks_at + 4 * i, recipe.masks.at(i));
    }

    for (std::size_t i = 0; i < entries && i < recipe.colors.size(); ++i) {
        bytes[table_offset + 4 * i] = recipe.colors[i].blue;
        bytes[table_offset + 4 * i + 1] = recipe.colors[i].green;
        bytes[table_offset + 4 * i + 2] = recipe.colors[i].red;
    }

    for (std::size_t y = 0; y < height; ++y) {
        const std::size_t stored_row = recipe.top_down ? y : height - 1 - y;
        std::uint8_t* row = bytes.data() + pixel_offset + stored_row * stride;
        for (std::size_t x = 0; x < width; ++x) {
            const std::size_t index = y * width + x;
            const std::uint8_t value = index < recipe.pixels.size() ? recipe.pixels[index] : 0;
            if (colors) {
                const std::uint32_t stored =
                    index < recipe.values.size() ? recipe.values[index] : 0;
                // Lowest byte first: 0x123456 at 24 bits is stored as 56 34 12. Bits above the
                // pixel's depth are dropped.
                for (std::size_t i = 0; i < bytes_per_pixel; ++i)
                    row[x * bytes_per_pixel + i] = static_cast<std::uint8_t>(stored >> (8 * i));
            } else if (recipe.bits_per_pixel == 8) {
                row[x] = value;
            } else if (recipe.bits_per_pixel == 1) {
                row[x / 8] |= static_cast<std::uint8_t>((value & 1) << (7 - x % 8));
            } else {
                // The left pixel of each pair sits in the high nibble.
                row[x / 2] |=
                    static_cast<std::uint8_t>(x % 2 == 0 ? (value & 15) << 4 : value & 15);
            }
        }
    }
    if (recipe.compression == 1 || recipe.compression == 2) {
        // The encoder reads width * height pixels, so a shorter list is filled up with 0 first.
        std::vector<std::uint8_t> pixels(width * height, 0);
        std::copy_n(recipe.pixels.begin(), std::min(pixels.size(), recipe.pixels.size()),
                    pixels.begin());
        // The encoder writes the bottom row first; a top-down file stores the top row first.
        if (recipe.top_down) {
            for (std::size_t y = 0; y < height / 2; ++y)
                std::swap_ranges(
                    pixels.begin() + static_cast<std::ptrdiff_t>(y * width),
                    pixels.begin() + static_cast<std::ptrdiff_t>((y + 1) * width),
                    pixels.begin() + static_cast<std::ptrdiff_t>((height - 1 - y) * width));
        }
        const std::vector<std::uint8_t> data =
            recipe.compressed
                ? *recipe.compressed
                : rle_encode(pixels, recipe.width, recipe.height, recipe.compression == 1 ? 8 : 4);
        bytes.resize(pixel_offset);
        bytes.insert(bytes.end(), data.begin(), data.end());
        put_u32(bytes, 2, static_cast<std::uint32_t>(bytes.size()));
        put_u32(bytes, 34, static_cast<std::uint32_t>(data.size()));
    }
    return bytes;
}

ByteBuffer to_buffer(const std::vector<std::uint8_t>& bytes) {
    ByteBuffer buffer = allocate_bytes(bytes.size());
    // An empty vector may have a null data(), which memcpy must not be given even for no bytes.
    if (!bytes.empty()) std::memcpy(buffer.data.get(), bytes.data(), bytes.size());
    return buffer;
}

std::vector<std::uint8_t> read_file(const std::string& path) {
    // A file that cannot be opened reads as an empty vector.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// The depth must be an indexed one: std::get throws if the reader made a picture of colours.
IndexedPicture picture_of(const BmpRecipe& recipe) {
    PictureResult read =
        read_bmp(to_buffer(build_bmp(recipe)), std::numeric_limits<std::int64_t>::max());
    // A broken recipe is a broken test, not a case to go on with.
    if (read.error) std::abort();
    return std::move(std::get<IndexedPicture>(read.picture));
}

ColorPicture color_picture_of(const BmpRecipe& recipe) {
    PictureResult read =
        read_bmp(to_buffer(build_bmp(recipe)), std::numeric_limits<std::int64_t>::max());
    // Aborts on an indexed picture too, so std::get below finds the type it asks for.
    if (read.error || !std::holds_alternative<ColorPicture>(read.picture)) std::abort();
    return std::move(std::get<ColorPicture>(read.picture));
}

}  // namespace tessor::testing
