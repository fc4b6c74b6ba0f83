// The include file for the ca65 assembler: the same data as the C header,
// under the same names, so an assembly project includes it where it wants
// the bytes (in whatever segment it chooses).
#pragma once

#include "output/output_file.hpp"
#include "output/output_request.hpp"
#include "output/text_chunks.hpp"

#include <cstdint>
#include <span>
#include <string>

namespace tessor {

// A comment line, then for each of the tiles, palette and map (as the
// options keep them): "NAME_x_size = BYTES" and a label "NAME_x:" with the
// bytes as ".byte $xx" lines (palette and 16-bit map entries as ".word
// $xxxx"), 16 items a line. The tiles keep the header's "NAME_size".
// With -b the same labels and sizes, each followed by ".incbin" of the binary
// file beside the include ("NAME.chr": the file name alone, found from the
// include's folder), the frame tables as parts of NAME.msp.
bool render_ca65_include(const OutputContext& context, const ByteSink& sink);

// The pieces other includes are made of, so every include reads alike:
// "LABEL_size = BYTES" and the label "LABEL:" on lines of their own;
std::string ca65_sized_label(const std::string& label, std::int64_t bytes);
// the bytes as ".byte $xx" lines, 16 items a line;
void append_ca65_bytes(TextChunks& text, std::span<const std::uint8_t> bytes);
// little-endian byte pairs as ".word $xxxx" lines, 16 items a line.
void append_ca65_words(TextChunks& text, std::span<const std::uint8_t> bytes);

// Whether ca65 can name the binary files of `base_path` in an .incbin string:
// no double quote and no control character in the file name.
bool ca65_can_include(const std::string& base_path);

}  // namespace tessor
