#include "png_builder.hpp"

#include <algorithm>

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

std::uint32_t adler32(const std::vector<std::uint8_t>& data) {
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (const std::uint8_t byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

}  // namespace

std::vector<std::uint8_t> png_scanlines(const PngRecipe& recipe) {
    const int samples = recipe.color_type == 2   ? 3
                        : recipe.color_type == 6 ? 4
                        : recipe.color_type == 4 ? 2
                                                 : 1;
    const std::size_t row_bits =
        std::size_t{recipe.width} * recipe.bit_depth * static_cast<std::size_t>(samples);
    const std::size_t row_bytes = (row_bits + 7) / 8;
    std::vector<std::uint8_t> out;
    for (std::size_t y = 0; y < recipe.height; ++y) {
        out.push_back(0);  // filter type: none
        std::vector<std::uint8_t> row(row_bytes, 0);
        for (std::size_t x = 0; x < std::size_t{recipe.width} * static_cast<std::size_t>(samples);
             ++x) {
            const std::size_t index = y * recipe.width * static_cast<std::size_t>(samples) + x;
            const std::uint8_t value = index < recipe.pixels.size() ? recipe.pixels[index] : 0;
            const std::size_t bit = x * recipe.bit_depth;
            const auto mask = static_cast<std::uint8_t>((1U << recipe.bit_depth) - 1);
            row[bit / 8] |=
                static_cast<std::uint8_t>((value & mask) << (8 - recipe.bit_depth - bit % 8));
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

std::vector<std::uint8_t> zlib_stored(const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> out = {0x78, 0x01};
    std::size_t at = 0;
    do {
        const std::size_t block = std::min<std::size_t>(data.size() - at, 65535);
        const bool last = at + block == data.size();
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<std::uint8_t>(block & 0xFF));
        out.push_back(static_cast<std::uint8_t>(block >> 8));
        out.push_back(static_cast<std::uint8_t>(~block & 0xFF));
        out.push_back(static_cast<std::uint8_t>((~block >> 8) & 0xFF));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(at + block));
        at += block;
    } while (at < data.size());
    put_u32_be(out, adler32(data));
    return out;
}

std::vector<PngChunk> png_chunks(const PngRecipe& recipe) {
    std::vector<PngChunk> chunks;
    std::vector<std::uint8_t> header;
    put_u32_be(header, recipe.width);
    put_u32_be(header, recipe.height);
    header.insert(header.end(), {recipe.bit_depth, recipe.color_type, 0, 0, 0});
    chunks.push_back({"IHDR", header});
    if (recipe.color_type == 3) {
        std::vector<std::uint8_t> palette;
        for (const Color& color : recipe.colors)
            palette.insert(palette.end(), {color.red, color.green, color.blue});
        if (palette.empty()) palette.assign(3, 0);
        chunks.push_back({"PLTE", palette});
    }
    chunks.push_back({"IDAT", zlib_stored(png_scanlines(recipe))});
    chunks.push_back({"IEND", {}});
    return chunks;
}

std::vector<std::uint8_t> png_file(const std::vector<PngChunk>& chunks) {
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const PngChunk& chunk : chunks) {
        put_u32_be(out, static_cast<std::uint32_t>(chunk.data.size()));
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
