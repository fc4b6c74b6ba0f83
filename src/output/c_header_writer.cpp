#include "output/c_header_writer.hpp"

#include "output/c_text.hpp"
#include "output/text_chunks.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

namespace tessor {
namespace {

constexpr std::string_view hex_digits = "0123456789abcdef";

// "0x%2.2x," for every byte value, padded to eight characters so that an
// item is copied with one fixed-size move and the next one overwrites the pad.
constexpr std::size_t byte_item_length = 5;
using ByteItem = std::array<char, 8>;
constexpr std::array<ByteItem, 256> make_byte_items() {
    std::array<ByteItem, 256> items{};
    for (std::size_t value = 0; value < 256; ++value) {
        items[value] = {'0', 'x', hex_digits[value >> 4], hex_digits[value & 15], ',', 0, 0, 0};
    }
    return items;
}
constexpr std::array<ByteItem, 256> byte_items = make_byte_items();

std::string decimal(std::int64_t value) {
    std::array<char, 24> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    return {digits.data(), result.ptr};
}

// "\t0x%4.4x": palette words have at most 15 bits, so four digits always suffice.
void append_palette_word(TextChunks& text, std::uint16_t word, bool last) {
    const std::array<char, 9> line = {'\t',
                                      '0',
                                      'x',
                                      hex_digits[(word >> 12) & 15],
                                      hex_digits[(word >> 8) & 15],
                                      hex_digits[(word >> 4) & 15],
                                      hex_digits[word & 15],
                                      ',',
                                      '\n'};
    if (last) {
        text.append({line.data(), 7});
        text.append("\n");
    } else {
        text.append({line.data(), line.size()});
    }
}

void append_palette_block(TextChunks& text, const std::string& identifier,
                          const PaletteTable& palette, std::int32_t words) {
    text.append("const unsigned int " + identifier + "_pal[" + decimal(words) + "]={\n");
    for (std::int32_t slot = 0; slot < words; ++slot)
        append_palette_word(text, palette.words[static_cast<std::size_t>(slot)], slot == words - 1);
    text.append("};\n\n");
}

// Sixteen bytes a line; every tile format is a multiple of 16 bytes, so every line is full.
// Only the very last item of the array goes without its comma.
void append_tile_block(TextChunks& text, const std::string& identifier, const EncodedTiles& tiles) {
    const std::span<const std::uint8_t> bytes = tiles.bytes.view();
    text.append("const unsigned char " + identifier + "_gfx[" + decimal(std::ssize(bytes)) +
                "]={\n");
    constexpr std::size_t line_bytes = 16;
    constexpr std::size_t line_length = 1 + line_bytes * byte_item_length + 1;
    for (std::size_t offset = 0; offset < bytes.size() && text.healthy(); offset += line_bytes) {
        char* line = text.reserve(line_length + sizeof(ByteItem));
        char* cursor = line;
        *cursor++ = '\t';
        for (std::size_t i = 0; i < line_bytes; ++i) {
            std::memcpy(cursor, byte_items[bytes[offset + i]].data(), sizeof(ByteItem));
            cursor += byte_item_length;
        }
        const bool last_line = offset + line_bytes >= bytes.size();
        if (last_line) --cursor;
        *cursor++ = '\n';
        text.commit(static_cast<std::size_t>(cursor - line));
    }
    text.append("};\n");
}

// "0x%4.4x" items (a Mode 7 map's bytes "0x%2.2x"), sixteen a line; only the
// very last item goes without its comma.
void append_map_block(TextChunks& text, const std::string& identifier, const TileMap& map) {
    const bool bytes = map.entry_bytes == 1;
    text.append("const unsigned int " + identifier +
                "_map_size=" + decimal(std::int64_t{map.entry_bytes} * map.count) + ";\n\n");
    text.append(std::string(bytes ? "const unsigned char " : "const unsigned short ") + identifier +
                "_map[" + decimal(map.count) + "]={\n");
    constexpr std::int64_t line_entries = 16;
    constexpr std::size_t item_length = 7;  // "0x" up to four digits ","
    for (std::int64_t first = 0; first < map.count && text.healthy(); first += line_entries) {
        const std::int64_t end = std::min(first + line_entries, map.count);
        char* line = text.reserve(1 + line_entries * item_length + 1);
        char* cursor = line;
        *cursor++ = '\t';
        for (std::int64_t i = first; i < end; ++i) {
            const std::uint16_t entry = map.entry(i);
            *cursor++ = '0';
            *cursor++ = 'x';
            for (const int shift : {12, 8, 4, 0}) {
                if (bytes && shift >= 8) continue;
                *cursor++ = hex_digits[static_cast<std::size_t>((entry >> shift) & 15)];
            }
            *cursor++ = ',';
        }
        if (end == map.count) --cursor;
        *cursor++ = '\n';
        text.commit(static_cast<std::size_t>(cursor - line));
    }
    text.append("};\n");
}

}  // namespace

bool render_c_header(const std::string& input_path, const OutputNames& names,
                     const ConvertSettings& settings, const Conversion& conversion,
                     const ByteSink& sink) {
    TextChunks text(sink);
    const std::string identifier = c_identifier(names.symbol_name);
    text.append("/* generated by TESSOR from file '" + c_comment_text(input_path) + "' */\n\n");
    if (settings.tiles_enabled) {
        text.append("const unsigned int " + identifier + "_size=" +
                    decimal(static_cast<std::int64_t>(conversion.tiles.bytes.size)) + ";\n\n");
    }
    if (settings.palette_enabled) {
        append_palette_block(text, identifier, conversion.palette, conversion.palette_words);
    }
    if (settings.tiles_enabled) append_tile_block(text, identifier, conversion.tiles);
    if (conversion.map) {
        // One empty line apart from the tiles; the blocks before them end with one already.
        if (settings.tiles_enabled) text.append("\n");
        append_map_block(text, identifier, *conversion.map);
    }
    return text.finish();
}

std::optional<OutputError> write_c_header(const std::string& input_path, const OutputNames& names,
                                          const ConvertSettings& settings,
                                          const Conversion& conversion) {
    return write_output_file(names.base_path + ".h", input_path, [&](const ByteSink& sink) {
        return render_c_header(input_path, names, settings, conversion, sink);
    });
}

}  // namespace tessor
