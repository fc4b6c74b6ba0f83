#include "png/png_chunks.hpp"

#include <algorithm>

namespace tessor {
namespace {

constexpr std::uint32_t largest_chunk = 0x7FFFFFFF;  // chunk lengths and sizes are 31 bits
constexpr std::size_t ihdr_length = 13;

std::uint32_t read_u32_be(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return (static_cast<std::uint32_t>(bytes[offset]) << 24) |
           (static_cast<std::uint32_t>(bytes[offset + 1]) << 16) |
           (static_cast<std::uint32_t>(bytes[offset + 2]) << 8) |
           static_cast<std::uint32_t>(bytes[offset + 3]);
}

struct Chunk {
    std::uint32_t type = 0;
    std::span<const std::uint8_t> data;
};

constexpr std::uint32_t chunk_type(const char (&name)[5]) {
    return (static_cast<std::uint32_t>(static_cast<std::uint8_t>(name[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(name[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(name[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(name[3]));
}
constexpr std::uint32_t ihdr = chunk_type("IHDR");
constexpr std::uint32_t plte = chunk_type("PLTE");
constexpr std::uint32_t trns = chunk_type("tRNS");
constexpr std::uint32_t idat = chunk_type("IDAT");
constexpr std::uint32_t iend = chunk_type("IEND");

// Bit 5 of the first letter: lower case marks a chunk a decoder may skip.
bool is_critical(std::uint32_t type) {
    return (type & 0x20000000U) == 0;
}

// The chunk at `offset`, or nullopt when it is cut short or its CRC is wrong.
std::optional<Chunk> chunk_at(std::span<const std::uint8_t> bytes, std::size_t offset) {
    if (bytes.size() - offset < 12) return std::nullopt;
    const std::uint32_t length = read_u32_be(bytes, offset);
    if (length > largest_chunk || bytes.size() - offset - 12 < length) return std::nullopt;
    const std::span<const std::uint8_t> typed = bytes.subspan(offset + 4, std::size_t{length} + 4);
    if (png_crc32(typed) != read_u32_be(bytes, offset + 8 + length)) return std::nullopt;
    return Chunk{read_u32_be(bytes, offset + 4), typed.subspan(4)};
}

// The depths PNG allows for each colour type.
bool valid_depth(std::uint8_t color_type, std::uint8_t depth) {
    switch (color_type) {
        case png_grey:
            return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        case png_palette:
            return depth == 1 || depth == 2 || depth == 4 || depth == 8;
        case png_truecolour:
        case png_grey_alpha:
        case png_truecolour_alpha:
            return depth == 8 || depth == 16;
        default:
            return false;
    }
}

// tRNS as the colour type defines it; a palette's alphas follow its PLTE.
bool valid_transparency(const PngHeader& header, std::span<const std::uint8_t> data) {
    switch (header.color_type) {
        case png_grey:
            return data.size() == 2;
        case png_truecolour:
            return data.size() == 6;
        case png_palette:
            return !data.empty() && data.size() <= header.palette.size() / 3;
        default:
            return false;  // a picture with an alpha channel has no tRNS
    }
}

std::optional<PngHeader> parse_ihdr(std::span<const std::uint8_t> data) {
    if (data.size() != ihdr_length) return std::nullopt;
    PngHeader header;
    header.width = read_u32_be(data, 0);
    header.height = read_u32_be(data, 4);
    header.bit_depth = data[8];
    header.color_type = data[9];
    const std::uint8_t compression = data[10];
    const std::uint8_t filter = data[11];
    const std::uint8_t interlace = data[12];
    if (header.width == 0 || header.width > largest_chunk || header.height == 0 ||
        header.height > largest_chunk || !valid_depth(header.color_type, header.bit_depth) ||
        compression != 0 || filter != 0 || interlace > 1) {
        return std::nullopt;
    }
    header.interlaced = interlace == 1;
    return header;
}

}  // namespace

bool has_png_signature(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= sizeof png_signature &&
           std::equal(std::begin(png_signature), std::end(png_signature), bytes.begin());
}

PngStructure walk_png_chunks(std::span<const std::uint8_t> bytes) {
    PngStructure structure;
    if (!has_png_signature(bytes)) return structure;
    std::size_t offset = sizeof png_signature;

    // Up to the first IDAT: IHDR first, at most one PLTE (never in a grey
    // picture), nothing critical unknown. tRNS is ancillary: the first one
    // counts where it is valid for the colour type (after PLTE in a palette
    // picture), and is passed over otherwise, as libpng passes over it.
    std::optional<PngHeader> header;
    bool have_palette = false;
    bool have_transparency = false;
    std::optional<Chunk> chunk;
    for (;;) {
        chunk = chunk_at(bytes, offset);
        if (!chunk) return structure;
        offset += 12 + chunk->data.size();
        if (!header) {
            if (chunk->type != ihdr) return structure;
            header = parse_ihdr(chunk->data);
            if (!header) return structure;
            continue;
        }
        if (chunk->type == idat) break;
        if (chunk->type == plte) {
            const std::size_t size = chunk->data.size();
            // Bit 1 of the colour type: the picture has colours, not grey.
            if (have_palette || size == 0 || size % 3 != 0 || size > std::size_t{3} * 256 ||
                (header->color_type & 2U) == 0) {
                return structure;
            }
            // A truecolour picture's PLTE only suggests colours: it is not the picture's.
            if (header->color_type == png_palette) header->palette = chunk->data;
            have_palette = true;
        } else if (chunk->type == trns) {
            if (!have_transparency && valid_transparency(*header, chunk->data))
                header->transparency = chunk->data;
            have_transparency = true;
        } else if (is_critical(chunk->type)) {
            return structure;  // IHDR twice, IEND before the data, or a chunk nobody knows
        }
    }
    if (header->color_type == png_palette && !have_palette) return structure;
    structure.header = header;

    // The image data chunks follow one another; the rest may hold only
    // ancillary chunks up to IEND, after which nothing is read.
    bool in_data = true;
    structure.image_data.push_back(chunk->data);
    for (;;) {
        chunk = chunk_at(bytes, offset);
        if (!chunk) return structure;
        offset += 12 + chunk->data.size();
        if (chunk->type == iend) break;
        if (chunk->type == idat) {
            if (!in_data) return structure;
            structure.image_data.push_back(chunk->data);
        } else {
            in_data = false;
            if (is_critical(chunk->type)) return structure;
        }
    }
    structure.complete = chunk->data.empty();
    return structure;
}

}  // namespace tessor
