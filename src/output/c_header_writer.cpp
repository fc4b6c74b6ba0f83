/*
 * Turns a converted product into C source text, either as one header that holds the data or as a
 * header of extern declarations with a C file of definitions. Each of the three render functions
 * wraps the sink in a TextChunks, writes the comment line, adds its blocks and returns what
 * finish() reports. The single header and the C file share append_definitions, so their arrays
 * come out the same. The declarations are built separately and have to agree with it in name,
 * element type and length. An array found among the context's packed outputs is written in packed
 * form, otherwise from the product itself.
 */
#include "output/c_header_writer.hpp"

#include "output/c_text.hpp"
#include "output/metasprite_writer.hpp"
#include "output/packed_outputs.hpp"
#include "output/text_chunks.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

namespace tessor {
namespace {

// Lower-case digits, indexed by a four-bit value; the byte table, the palette words and the map
// entries all take their digits from here.
constexpr std::string_view hex_digits = "0123456789abcdef";

// "0x%2.2x," for every byte value, padded to eight characters so that an
// item is copied with one fixed-size move and the next one overwrites the pad.
constexpr std::size_t byte_item_length = 5;
using ByteItem = std::array<char, 8>;
// The high four bits pick the first digit and the low four the second: value 47 is 2 * 16 + 15 and
// becomes "0x2f,". The three zero bytes after the comma are padding and must never be committed as
// text.
constexpr std::array<ByteItem, 256> make_byte_items() {
    std::array<ByteItem, 256> items{};
    for (std::size_t value = 0; value < 256; ++value) {
        items[value] = {'0', 'x', hex_digits[value >> 4], hex_digits[value & 15], ',', 0, 0, 0};
    }
    return items;
}
// Built at compile time, so the array writers only index and copy.
constexpr std::array<ByteItem, 256> byte_items = make_byte_items();

// to_chars writes no terminating zero, so the string is built from the start of the buffer and the
// returned end pointer. The longest 64-bit value takes 20 characters with its sign, so 24 are
// enough and the conversion can't run out of room.
std::string decimal(std::int64_t value) {
    std::array<char, 24> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    return {digits.data(), result.ptr};
}

// "\t0x%4.4x": palette words have at most 15 bits, so four digits always suffice.
void append_palette_word(TextChunks& text, std::uint16_t word, bool last) {
    // Nine characters with the comma and line feed. The word 0x03e0 gives a tab, "0x03e0", a comma
    // and a line feed.
    const std::array<char, 9> line = {'\t',
                                      '0',
                                      'x',
                                      hex_digits[(word >> 12) & 15],
                                      hex_digits[(word >> 8) & 15],
                                      hex_digits[(word >> 4) & 15],
                                      hex_digits[word & 15],
                                      ',',
                                      '\n'};
    // The first seven characters are the tab and "0x" with four digits, so cutting there drops the
    // comma; the line feed is then added by itself.
    if (last) {
        text.append({line.data(), 7});
        text.append("\n");
    } else {
        text.append({line.data(), line.size()});
    }
}

// Writes the first `words` entries of the table, so `words` must not exceed the table's size. The
// block ends with an empty line of its own, which is why append_definitions adds one only after
// the packed form.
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
    // The inner loop reads sixteen bytes without checking the end, so this relies on the length
    // being a multiple of 16. Data of any other length has to go through append_byte_array. The
    // loop also stops once the text is no longer healthy, rather than formatting the rest for
    // nothing.
    for (std::size_t offset = 0; offset < bytes.size() && text.healthy(); offset += line_bytes) {
        // The room beyond the line is for the padding of the last copy. A full line is 1 + 16 * 5
        // + 1 = 82 characters, but the sixteenth item starts at 76 and its eight-byte copy ends at
        // 84.
        char* line = text.reserve(line_length + sizeof(ByteItem));
        char* cursor = line;
        *cursor++ = '\t';
        for (std::size_t i = 0; i < line_bytes; ++i) {
            std::memcpy(cursor, byte_items[bytes[offset + i]].data(), sizeof(ByteItem));
            // Moves on by five although eight bytes were copied, so the next item or the line feed
            // lands on the padding.
            cursor += byte_item_length;
        }
        const bool last_line = offset + line_bytes >= bytes.size();
        // Steps back onto the last comma so that the line feed replaces it. With 32 bytes of tiles
        // the first line has 82 characters and the second 81.
        if (last_line) --cursor;
        *cursor++ = '\n';
        // Only the characters up to the cursor count as text; padding left behind it is not
        // included.
        text.commit(static_cast<std::size_t>(cursor - line));
    }
    text.append("};\n");
}

// "0x%2.2x" items, sixteen a line, the last line as long as it needs to be;
// only the very last item goes without its comma.
void append_byte_array(TextChunks& text, const std::string& name,
                       std::span<const std::uint8_t> bytes) {
    text.append("const unsigned char " + name + "[" + decimal(std::ssize(bytes)) + "]={\n");
    constexpr std::size_t line_items = 16;
    for (std::size_t first = 0; first < bytes.size() && text.healthy(); first += line_items) {
        // Unlike the tile block, the last line may be short: 20 bytes make one line of 16 items
        // and one of 4.
        const std::size_t end = std::min(first + line_items, bytes.size());
        char* line = text.reserve(1 + line_items * byte_item_length + sizeof(ByteItem));
        char* cursor = line;
        *cursor++ = '\t';
        for (std::size_t i = first; i < end; ++i) {
            std::memcpy(cursor, byte_items[bytes[i]].data(), sizeof(ByteItem));
            cursor += byte_item_length;
        }
        // Safe to step back, because the loop is entered only with at least one byte left, so an
        // item and its comma come before the cursor.
        if (end == bytes.size()) --cursor;
        *cursor++ = '\n';
        text.commit(static_cast<std::size_t>(cursor - line));
    }
    text.append("};\n");
}

// The palette rows: a block of its own, an empty line follows it.
void append_row_block(TextChunks& text, const std::string& identifier,
                      const std::vector<std::uint8_t>& rows) {
    append_byte_array(text, identifier + "_rows", rows);
    text.append("\n");
}

// --compress: the packed bytes, then the count they unpack to.
void append_packed_block(TextChunks& text, const std::string& name, const PackedArray& array) {
    append_byte_array(text, name, array.bytes);
    // The array's own length is the packed size, so a program needs this second constant to know
    // how much room the unpacked data takes.
    text.append("const unsigned int " + name +
                "_unpacked=" + decimal(static_cast<std::int64_t>(array.unpacked)) + ";\n");
}

// Must keep the types, names and length that append_packed_block writes, or the C file would
// contradict the header it includes.
std::string packed_declarations(const std::string& name, const PackedArray& array) {
    return "extern const unsigned char " + name + "[" + decimal(std::ssize(array.bytes)) +
           "];\nextern const unsigned int " + name + "_unpacked;\n";
}

// "0x%4.4x" items (a Mode 7 map's bytes "0x%2.2x"), sixteen a line; only the
// very last item goes without its comma.
void append_map_block(TextChunks& text, const std::string& identifier, const TileMap& map,
                      const PackedArray* packed) {
    const bool bytes = map.entry_bytes == 1;
    // The size is in bytes while the array's length below is in entries: 1024 entries of two bytes
    // give 2048. It is widened to 64 bits before multiplying, and written ahead of the packed
    // branch so that both forms have it.
    text.append("const unsigned int " + identifier +
                "_map_size=" + decimal(std::int64_t{map.entry_bytes} * map.count) + ";\n\n");
    if (packed != nullptr) {
        append_packed_block(text, identifier + "_map", *packed);
        return;
    }
    text.append(std::string(bytes ? "const unsigned char " : "const unsigned short ") + identifier +
                "_map[" + decimal(map.count) + "]={\n");
    constexpr std::int64_t line_entries = 16;
    constexpr std::size_t item_length = 7;  // "0x" up to four digits ","
    for (std::int64_t first = 0; first < map.count && text.healthy(); first += line_entries) {
        const std::int64_t end = std::min(first + line_entries, map.count);
        // No spare room is needed here, since characters are written one at a time: 1 + 16 * 7 + 1
        // = 114 is the longest line, and one-byte entries take only five characters each.
        char* line = text.reserve(1 + line_entries * item_length + 1);
        char* cursor = line;
        *cursor++ = '\t';
        for (std::int64_t i = first; i < end; ++i) {
            const std::uint16_t entry = map.entry(i);
            *cursor++ = '0';
            *cursor++ = 'x';
            // Digits go from the highest down: entry 0x1c05 gives 1, c, 0, 5. A one-byte entry
            // skips the two upper digits, so 0x05 gives 0, 5.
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

// With --compress, the packed form of the array `name`; else null.
const PackedArray* packed_of(const OutputContext& context, const std::string& name) {
    // The lookup goes by the array's full name, suffix included, so definitions and declarations
    // must build that name alike to choose the same form.
    return packed_array(context.packed, name);
}

// The definitions, as the single header holds them after its comment line.
void append_definitions(TextChunks& text, const OutputContext& context) {
    const std::string& identifier = context.identifier;
    const Product& product = context.product;
    if (context.request.tiles) {
        // Taken from the product's tiles even when the array below is packed, so this is the plain
        // byte count in both cases.
        text.append("const unsigned int " + identifier + "_size=" +
                    decimal(static_cast<std::int64_t>(product.tiles.bytes.size)) + ";\n\n");
    }
    if (context.request.palette) {
        if (const PackedArray* packed = packed_of(context, identifier + "_pal")) {
            // A packed block ends right after its count, so the empty line that the plain palette
            // block brings along is added here.
            append_packed_block(text, identifier + "_pal", *packed);
            text.append("\n");
        } else {
            append_palette_block(text, identifier, product.palette.table, product.palette.words);
        }
    }
    if (product.rows) {
        if (const PackedArray* packed = packed_of(context, identifier + "_rows")) {
            append_packed_block(text, identifier + "_rows", *packed);
            text.append("\n");
        } else {
            append_row_block(text, identifier, *product.rows);
        }
    }
    if (context.request.tiles) {
        if (const PackedArray* packed = packed_of(context, identifier + "_gfx")) {
            append_packed_block(text, identifier + "_gfx", *packed);
        } else {
            append_tile_block(text, identifier, product.tiles);
        }
    }
    if (product.map) {
        // One empty line apart from the tiles; the blocks before them end with one already.
        if (context.request.tiles) text.append("\n");
        append_map_block(text, identifier, *product.map, packed_of(context, identifier + "_map"));
    }
    // A map of several layers: one array each, NAME_LAYER_map, an empty line apart.
    for (std::size_t i = 0; i < product.layers.size(); ++i) {
        // The first layer needs a separating line only after tiles, as the palette and row blocks
        // already end with one. Later layers follow a map block, which has none.
        if (context.request.tiles || i > 0) text.append("\n");
        const std::string name = identifier + "_" + product.layers[i].name;
        append_map_block(text, name, product.layers[i].map, packed_of(context, name + "_map"));
    }
    if (product.metasprites) {
        if (context.request.tiles) text.append("\n");
        append_c_frames(text, identifier, *product.metasprites, context.packed);
        append_c_durations(text, identifier, *product.metasprites);
    }
}

void append_comment_line(TextChunks& text, const OutputContext& context) {
    text.append("/* generated by TESSOR from file '" + c_comment_text(context.input_path) +
                "' */\n\n");
}

// The include guard's name: the stem in upper case, then _H.
std::string guard_name(const std::string& identifier) {
    // Only the letters a to z change, independent of the locale; digits and underscores stay, so
    // "hero_1" becomes "HERO_1_H".
    std::string guard = identifier;
    for (char& c : guard) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return guard + "_H";
}

// The header's file name as an #include names it. No quote or line break
// may end the name early, so those become "_".
std::string include_name(const OutputNames& names) {
    // Accepts both kinds of slash and keeps what follows the last one: "gfx/hero" gives "hero.h",
    // and a path without a slash is used whole. The C file thus finds the header beside it.
    const std::size_t separator = names.base_path.find_last_of("/\\");
    std::string name =
        (separator == std::string::npos ? names.base_path : names.base_path.substr(separator + 1)) +
        ".h";
    for (char& c : name) {
        if (c == '"' || c == '\n' || c == '\r') c = '_';
    }
    return name;
}

}  // namespace

bool render_c_header(const OutputContext& context, const ByteSink& sink) {
    TextChunks text(sink);
    append_comment_line(text, context);
    if (context.product.metasprites) {
        // The tag defines come before the data, with an empty line after them. When there are
        // none, nothing is written, not even that line.
        const std::string defines = c_tag_defines(context.identifier, *context.product.metasprites);
        if (!defines.empty()) text.append(defines + "\n");
    }
    append_definitions(text, context);
    return text.finish();
}

bool render_c_declarations(const OutputContext& context, const ByteSink& sink) {
    TextChunks text(sink);
    const std::string& identifier = context.identifier;
    const Product& product = context.product;
    const std::string guard = guard_name(identifier);
    append_comment_line(text, context);
    text.append("#ifndef " + guard + "\n#define " + guard + "\n\n");
    // Gives the names C linkage, so that C++ code including the header links against the arrays
    // compiled as C.
    text.append("#ifdef __cplusplus\nextern \"C\" {\n#endif\n\n");
    if (context.request.tiles) text.append("extern const unsigned int " + identifier + "_size;\n");
    // The caller passes the declaration for the unpacked array; it is replaced when a packed array
    // of that name exists, because the length differs and a count is declared as well.
    const auto declare = [&](const std::string& name, const std::string& plain) {
        const PackedArray* packed = packed_of(context, name);
        text.append(packed != nullptr ? packed_declarations(name, *packed) : plain);
    };
    if (context.request.palette) {
        declare(identifier + "_pal", "extern const unsigned int " + identifier + "_pal[" +
                                         decimal(product.palette.words) + "];\n");
    }
    if (product.rows) {
        declare(identifier + "_rows", "extern const unsigned char " + identifier + "_rows[" +
                                          decimal(std::ssize(*product.rows)) + "];\n");
    }
    if (context.request.tiles) {
        declare(identifier + "_gfx",
                "extern const unsigned char " + identifier + "_gfx[" +
                    decimal(static_cast<std::int64_t>(product.tiles.bytes.size)) + "];\n");
    }
    if (product.map) {
        // Declared directly rather than through declare, since append_map_block defines this
        // constant the same way for packed and plain maps.
        text.append("extern const unsigned int " + identifier + "_map_size;\n");
        declare(identifier + "_map",
                std::string(product.map->entry_bytes == 1 ? "extern const unsigned char "
                                                          : "extern const unsigned short ") +
                    identifier + "_map[" + decimal(product.map->count) + "];\n");
    }
    for (const LayerMap& layer : product.layers) {
        const std::string name = identifier + "_" + layer.name;
        text.append("extern const unsigned int " + name + "_map_size;\n");
        declare(name + "_map", "extern const unsigned short " + name + "_map[" +
                                   decimal(layer.map.count) + "];\n");
    }
    if (product.metasprites) {
        text.append(c_frame_declarations(identifier, *product.metasprites, context.packed));
        text.append(c_durations_declaration(identifier, *product.metasprites));
        // In the two-file form the defines are written only here; the C file gets them by
        // including this header.
        const std::string defines = c_tag_defines(identifier, *product.metasprites);
        if (!defines.empty()) text.append("\n" + defines);
    }
    text.append("\n#ifdef __cplusplus\n}\n#endif\n\n#endif\n");
    return text.finish();
}

bool render_c_definitions(const OutputContext& context, const ByteSink& sink) {
    TextChunks text(sink);
    append_comment_line(text, context);
    // Including its own header puts the extern declarations in front of the definitions, so the
    // compiler reports any type or length that disagrees.
    text.append("#include \"" + include_name(context.names) + "\"\n\n");
    append_definitions(text, context);
    const Product& product = context.product;
    // Metasprite tables without a single frame don't count as something defined, so they don't
    // hold back the typedef below.
    const bool frames = product.metasprites && !product.metasprites->frames.empty();
    if (!context.request.tiles && !context.request.palette && !product.map && !product.rows &&
        product.layers.empty() && !frames) {
        // ISO C wants a declaration in every file, and the options left nothing to define.
        text.append("typedef int " + context.identifier + "_nothing_defined;\n");
    }
    return text.finish();
}

}  // namespace tessor
