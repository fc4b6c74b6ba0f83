/*
 * Turns the frame tables of a metasprite sheet into one binary image or into C and ca65 source
 * text. The binary image is laid out in one place, and both ca65 writers take their sizes from it,
 * so their labels fall on the same bytes. The C writers work from the separate frames instead, or
 * from packed bytes where a frame has them. Definitions, declarations, labels and pointer tables
 * must agree on names and sizes, so they build frame names through one helper and repeat the same
 * conditions for leaving something out.
 */
#include "output/metasprite_writer.hpp"

#include "core/identifier.hpp"
#include "output/packed_outputs.hpp"

#include <algorithm>
#include <string_view>

namespace tessor {
namespace {

constexpr std::string_view lower_hex = "0123456789abcdef";
constexpr std::string_view upper_hex = "0123456789ABCDEF";
constexpr std::size_t items_a_line = 16;

// Low byte first: 0x1234 becomes 0x34, 0x12. Bits above the sixteenth are dropped, so a count or
// offset has to fit in 16 bits to read back unchanged.
void push_word(std::vector<std::uint8_t>& bytes, std::size_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFFU));
    bytes.push_back(static_cast<std::uint8_t>((value >> 8U) & 0xFFU));
}

std::string frame_name(const std::string& identifier, std::size_t frame) {
    return identifier + "_frame" + std::to_string(frame);
}

// `prefix` then the bytes as "0x%2.2x" (C) or "$%2.2X" (ca65) items joined by
// ",", sixteen a line. C leaves the comma out after the very last item only.
void append_byte_lines(TextChunks& text, std::string_view prefix, std::string_view marker,
                       std::string_view digits, std::span<const std::uint8_t> bytes,
                       bool comma_at_line_end) {
    // Empty input writes nothing, not even the prefix. The health check ends a long table early
    // once the text can no longer be taken.
    for (std::size_t first = 0; first < bytes.size() && text.healthy(); first += items_a_line) {
        const std::size_t end = std::min(first + items_a_line, bytes.size());
        std::string line(prefix);
        for (std::size_t i = first; i < end; ++i) {
            line.append(marker);
            line.push_back(digits[bytes[i] >> 4U]);
            line.push_back(digits[bytes[i] & 15U]);
            const bool last_of_line = i + 1 == end;
            // With 20 bytes and comma_at_line_end set, item 16 keeps its comma because the list
            // goes on, and item 20 has none. Without it item 16 has none either, since each ca65
            // line is a directive of its own.
            if (!last_of_line || (comma_at_line_end && end != bytes.size())) line.push_back(',');
        }
        line.push_back('\n');
        text.append(line);
    }
}

}  // namespace

std::vector<std::uint8_t> metasprite_file_bytes(const MetaspriteTables& tables) {
    std::vector<std::uint8_t> bytes;
    push_word(bytes, tables.frames.size());
    // The first frame starts after the 2-byte count and one 2-byte offset per frame. Two frames of
    // 5 and 9 bytes give offsets 6 and 11 and a file of 20 bytes; no frames give just the two
    // bytes of a zero count.
    std::size_t offset = 2 + 2 * tables.frames.size();
    for (const std::vector<std::uint8_t>& frame : tables.frames) {
        push_word(bytes, offset);
        offset += frame.size();
    }
    for (const std::vector<std::uint8_t>& frame : tables.frames)
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    return bytes;
}

bool render_metasprite_file(const MetaspriteTables& tables, const ByteSink& sink) {
    const std::vector<std::uint8_t> bytes = metasprite_file_bytes(tables);
    return sink(bytes);
}

void append_c_frames(TextChunks& text, const std::string& identifier,
                     const MetaspriteTables& tables, const PackedArrays* packed) {
    // An array of no items is not C: a sheet of no frames has no tables.
    if (tables.frames.empty()) return;
    for (std::size_t f = 0; f < tables.frames.size(); ++f) {
        const std::string name = frame_name(identifier, f);
        // Packed bytes are looked up by the array's full name, so the lookup depends on frame_name
        // giving the same spelling as when they were stored. A frame without an entry is written
        // from its own bytes.
        const PackedArray* packed_frame = packed_array(packed, name);
        const std::span<const std::uint8_t> frame =
            packed_frame != nullptr ? std::span<const std::uint8_t>(packed_frame->bytes)
                                    : std::span<const std::uint8_t>(tables.frames[f]);
        // The declared length is that of the bytes written below, so for a packed frame it is the
        // packed size; the original size goes into the _unpacked constant.
        text.append("const unsigned char " + name + "[" + std::to_string(frame.size()) + "]={\n");
        append_byte_lines(text, "\t", "0x", lower_hex, frame, true);
        text.append("};\n");
        if (packed_frame != nullptr) {
            text.append("const unsigned int " + name +
                        "_unpacked=" + std::to_string(packed_frame->unpacked) + ";\n");
        }
        text.append("\n");
    }
    // The pointer table comes after the arrays because its initialisers name them, and C needs a
    // name declared before it is used.
    text.append("const unsigned char* const " + identifier + "_frames[" +
                std::to_string(tables.frames.size()) + "]={\n");
    for (std::size_t f = 0; f < tables.frames.size(); ++f) {
        text.append("\t");
        text.append(frame_name(identifier, f));
        text.append(f + 1 < tables.frames.size() ? ",\n" : "\n");
    }
    text.append("};\n");
}

// Follows append_c_frames step by step: same names, same choice between packed and plain size,
// same empty result without frames. A size that differed between the two would be a conflicting
// declaration wherever both are compiled together, so change them as a pair and pass both the same
// `packed`.
std::string c_frame_declarations(const std::string& identifier, const MetaspriteTables& tables,
                                 const PackedArrays* packed) {
    if (tables.frames.empty()) return {};
    std::string text;
    for (std::size_t f = 0; f < tables.frames.size(); ++f) {
        const std::string name = frame_name(identifier, f);
        const PackedArray* packed_frame = packed_array(packed, name);
        const std::size_t size =
            packed_frame != nullptr ? packed_frame->bytes.size() : tables.frames[f].size();
        text += "extern const unsigned char " + name + "[" + std::to_string(size) + "];\n";
        if (packed_frame != nullptr) text += "extern const unsigned int " + name + "_unpacked;\n";
    }
    text += "extern const unsigned char* const " + identifier + "_frames[" +
            std::to_string(tables.frames.size()) + "];\n";
    return text;
}

std::string c_tag_defines(const std::string& identifier, const MetaspriteTables& tables) {
    if (!tables.timing) return {};
    std::string text;
    for (const FrameTag& tag : tables.timing->tags) {
        const std::string name = identifier + "_" + c_identifier(tag.name);
        text += "#define " + name + "_FIRST " + std::to_string(tag.first) + "\n";
        text += "#define " + name + "_LAST " + std::to_string(tag.last) + "\n";
    }
    return text;
}

void append_c_durations(TextChunks& text, const std::string& identifier,
                        const MetaspriteTables& tables) {
    // Timing can be there with no durations, and an array of no items is not C, so both cases
    // write nothing.
    if (!tables.timing || tables.timing->durations.empty()) return;
    const std::vector<std::uint8_t>& durations = tables.timing->durations;
    text.append("\nconst unsigned char " + identifier + "_durations[" +
                std::to_string(durations.size()) + "]={\n");
    append_byte_lines(text, "\t", "0x", lower_hex, durations, true);
    text.append("};\n");
}

std::string c_durations_declaration(const std::string& identifier, const MetaspriteTables& tables) {
    // The same test as in append_c_durations, so the array is declared exactly when it is defined.
    if (!tables.timing || tables.timing->durations.empty()) return {};
    return "extern const unsigned char " + identifier + "_durations[" +
           std::to_string(tables.timing->durations.size()) + "];\n";
}

void append_ca65_timing(TextChunks& text, const std::string& identifier,
                        const MetaspriteTables& tables) {
    if (!tables.timing) return;
    // Tags come before the check for empty durations, so their constants are written even when
    // there is no duration table.
    for (const FrameTag& tag : tables.timing->tags) {
        const std::string name = identifier + "_" + c_identifier(tag.name);
        text.append(name + "_FIRST = " + std::to_string(tag.first) + "\n");
        text.append(name + "_LAST = " + std::to_string(tag.last) + "\n");
    }
    const std::vector<std::uint8_t>& durations = tables.timing->durations;
    if (durations.empty()) return;
    text.append(identifier + "_durations_size = " + std::to_string(durations.size()) + "\n");
    text.append(identifier + "_durations:\n");
    append_byte_lines(text, "\t.byte ", "$", upper_hex, durations, false);
}

namespace {

// The ca65 labels of the frame tables; `put_bytes(at, size)` writes the bytes
// of NAME.msp from `at` on.
template <typename PutBytes>
void append_ca65_frame_labels(TextChunks& text, const std::string& identifier,
                              const MetaspriteTables& tables, std::size_t file_size,
                              const PutBytes& put_bytes) {
    // Must equal the first offset that metasprite_file_bytes computes, as the frame labels are
    // placed by counting on from here.
    const std::size_t head = 2 + 2 * tables.frames.size();
    text.append(identifier + "_msp_size = " + std::to_string(file_size) + "\n" + identifier +
                "_msp:\n");
    put_bytes(0, head);
    // Walks the file in order without gaps or overlaps: frames of 5 and 9 bytes lead to
    // put_bytes(0, 6), put_bytes(6, 5) and put_bytes(11, 9), together the whole 20 bytes. The
    // order matters because each label marks whatever bytes are put next.
    std::size_t at = head;
    for (std::size_t f = 0; f < tables.frames.size(); ++f) {
        const std::size_t size = tables.frames[f].size();
        text.append(frame_name(identifier, f) + "_size = " + std::to_string(size) + "\n" +
                    frame_name(identifier, f) + ":\n");
        put_bytes(at, size);
        at += size;
    }
    // Without frames the _msp label and its zero count are still written, but no address table.
    if (tables.frames.empty()) return;
    text.append(identifier + "_frames_size = " + std::to_string(2 * tables.frames.size()) + "\n" +
                identifier + "_frames:\n");
    // Up to sixteen labels share a .word line, the last ended by a newline instead of a comma; 18
    // frames give one line of sixteen and one of two.
    for (std::size_t first = 0; first < tables.frames.size(); first += items_a_line) {
        const std::size_t end = std::min(first + items_a_line, tables.frames.size());
        std::string line = "\t.word ";
        for (std::size_t f = first; f < end; ++f)
            line += frame_name(identifier, f) + (f + 1 < end ? "," : "\n");
        text.append(line);
    }
}

}  // namespace

void append_ca65_frames(TextChunks& text, const std::string& identifier,
                        const MetaspriteTables& tables) {
    // Built once and kept until the labels are done, since the callback cuts its spans out of it.
    // The parts asked for add up to exactly this size, so every subspan stays in range.
    const std::vector<std::uint8_t> file = metasprite_file_bytes(tables);
    append_ca65_frame_labels(
        text, identifier, tables, file.size(), [&](std::size_t at, std::size_t size) {
            append_byte_lines(text, "\t.byte ", "$", upper_hex,
                              std::span<const std::uint8_t>(file).subspan(at, size), false);
        });
}

void append_ca65_frames_included(TextChunks& text, const std::string& identifier,
                                 const MetaspriteTables& tables, const std::string& quoted_file) {
    // The bytes are built only to learn their total size; the assembler reads the contents from
    // the named file. That file must therefore come from the same tables, or the offsets and sizes
    // written here would cut it in the wrong places.
    const std::size_t file_size = metasprite_file_bytes(tables).size();
    append_ca65_frame_labels(
        text, identifier, tables, file_size, [&](std::size_t at, std::size_t size) {
            text.append("\t.incbin " + quoted_file + ", " + std::to_string(at) + ", " +
                        std::to_string(size) + "\n");
        });
}

}  // namespace tessor
