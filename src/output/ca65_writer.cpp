#include "output/ca65_writer.hpp"

#include "output/c_text.hpp"
#include "output/metasprite_writer.hpp"
#include "output/output_names.hpp"
#include "output/packed_outputs.hpp"
#include "output/text_chunks.hpp"

#include <algorithm>
#include <string>
#include <string_view>

namespace tessor {
namespace {

constexpr std::string_view hex_digits = "0123456789ABCDEF";
constexpr std::int64_t items_a_line = 16;

// `count` items of `digits` hex digits each, read by `item(i)`, 16 a line.
template <typename Item>
void append_items(TextChunks& text, std::string_view directive, std::int64_t count, int digits,
                  const Item& item) {
    const std::size_t line_room = 1 + directive.size() + 1 + items_a_line * (2 + 4) + 1;
    for (std::int64_t first = 0; first < count && text.healthy(); first += items_a_line) {
        const std::int64_t end = std::min(first + items_a_line, count);
        char* line = text.reserve(line_room);
        char* cursor = line;
        *cursor++ = '\t';
        cursor = std::copy(directive.begin(), directive.end(), cursor);
        *cursor++ = ' ';
        for (std::int64_t i = first; i < end; ++i) {
            const unsigned value = item(i);
            *cursor++ = '$';
            for (int digit = digits - 1; digit >= 0; --digit)
                *cursor++ = hex_digits[(value >> (4 * digit)) & 15U];
            *cursor++ = i + 1 < end ? ',' : '\n';
        }
        text.commit(static_cast<std::size_t>(cursor - line));
    }
}

}  // namespace

std::string ca65_sized_label(const std::string& label, std::int64_t bytes) {
    return label + "_size = " + std::to_string(bytes) + "\n" + label + ":\n";
}

void append_ca65_bytes(TextChunks& text, std::span<const std::uint8_t> bytes) {
    append_items(text, ".byte", std::ssize(bytes), 2, [&bytes](std::int64_t i) -> unsigned {
        return bytes[static_cast<std::size_t>(i)];
    });
}

void append_ca65_words(TextChunks& text, std::span<const std::uint8_t> bytes) {
    append_items(text, ".word", std::ssize(bytes) / 2, 4, [&bytes](std::int64_t i) -> unsigned {
        const auto at = static_cast<std::size_t>(2 * i);
        return bytes[at] | (unsigned{bytes[at + 1]} << 8U);
    });
}

bool ca65_can_include(const std::string& base_path) {
    // ca65's strings have no escapes: a quote or a line break would end one.
    const std::string name = file_name_of(base_path);
    return std::none_of(name.begin(), name.end(), [](char c) {
        return c == '"' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    });
}

namespace {

// The include's text, and how each label's bytes go into it.
struct IncludeWriter {
    TextChunks& text;
    const OutputContext& context;
    // With -b each label's bytes are the binary file beside the include, named
    // by its file name alone: ca65 looks for an .incbin file in the folder of
    // the file that includes it first.
    bool included = false;
    std::string stem;
    // With --compress the files have the format's extension, and the arrays
    // hold the packed bytes, each followed by the count they unpack to.
    std::string packed_extension;

    template <typename Items>
    void bytes_of(const std::string& label, std::int64_t unpacked, std::string_view suffix,
                  const Items& put_items) {
        if (included) {
            text.append("\t.incbin \"" + stem + std::string(suffix) + packed_extension + "\"\n");
        } else if (const PackedArray* packed = packed_array(context.packed, label)) {
            append_ca65_bytes(text, packed->bytes);
        } else {
            put_items();
        }
        if (context.request.compress) {
            text.append(label + "_unpacked = " + std::to_string(unpacked) + "\n");
        }
    }

    void palette() {
        const Palette& palette = context.product.palette;
        const std::int64_t size = 2 * std::int64_t{palette.words};
        text.append(ca65_sized_label(context.identifier + "_pal", size));
        bytes_of(context.identifier + "_pal", size, ".pal", [&] {
            append_items(text, ".word", palette.words, 4, [&palette](std::int64_t i) -> unsigned {
                return palette.table.words[static_cast<std::size_t>(i)];
            });
        });
    }

    void rows(const std::vector<std::uint8_t>& rows) {
        text.append(ca65_sized_label(context.identifier + "_rows", std::ssize(rows)));
        bytes_of(context.identifier + "_rows", std::ssize(rows), ".rows",
                 [&] { append_ca65_bytes(text, rows); });
    }

    void tiles() {
        const std::span<const std::uint8_t> bytes = context.product.tiles.bytes.view();
        // The tiles' size has the header's name, NAME_size; the label is NAME_gfx.
        text.append(context.identifier + "_size = " + std::to_string(bytes.size()) + "\n" +
                    context.identifier + "_gfx:\n");
        bytes_of(context.identifier + "_gfx", std::ssize(bytes), ".chr",
                 [&] { append_ca65_bytes(text, bytes); });
    }

    void map(const TileMap& map, const std::string& label, const std::string& suffix) {
        const std::int64_t size = std::int64_t{map.entry_bytes} * map.count;
        text.append(ca65_sized_label(label, size));
        bytes_of(label, size, suffix, [&] {
            append_items(text, map.entry_bytes == 1 ? ".byte" : ".word", map.count,
                         2 * map.entry_bytes,
                         [&map](std::int64_t i) -> unsigned { return map.entry(i); });
        });
    }

    void frames(const MetaspriteTables& sheet) {
        const std::string& identifier = context.identifier;
        if (context.request.compress) {
            // Packed, the frame tables are NAME.msp whole: its frames' labels
            // would point into bytes that exist only once it is unpacked, where
            // the file's own offsets find them.
            const std::int64_t size = std::ssize(metasprite_file_bytes(sheet));
            text.append(ca65_sized_label(identifier + "_msp", size));
            bytes_of(identifier + "_msp", size, ".msp", [] {});
        } else if (included) {
            append_ca65_frames_included(text, identifier, sheet, "\"" + stem + ".msp\"");
        } else {
            append_ca65_frames(text, identifier, sheet);
            append_ca65_timing(text, identifier, sheet);
        }
    }
};

}  // namespace

bool render_ca65_include(const OutputContext& context, const ByteSink& sink) {
    TextChunks text(sink);
    const Product& product = context.product;
    IncludeWriter include{
        text, context, context.request.binary, file_name_of(context.names.base_path),
        context.request.compress ? pack_extension(*context.request.compress) : ""};
    // A line break in the path would end the comment; c_comment_text makes it a blank.
    text.append("; generated by TESSOR from file '" + c_comment_text(context.input_path) + "'\n\n");
    if (context.request.palette) include.palette();
    if (product.rows) include.rows(*product.rows);
    if (context.request.tiles) include.tiles();
    if (product.map) include.map(*product.map, context.identifier + "_map", ".map");

    for (const LayerMap& layer : product.layers) {
        include.map(layer.map, context.identifier + "_" + layer.name + "_map",
                    "_" + layer.name + ".map");
    }
    if (product.metasprites) include.frames(*product.metasprites);
    return text.finish();
}

}  // namespace tessor
