// The frame tables of a metasprite sheet: NAME.msp with -b, or arrays in the
// C header, the C source and the ca65 include.
#pragma once

#include "convert/product.hpp"
#include "output/output_file.hpp"
#include "output/output_request.hpp"
#include "output/text_chunks.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace tessor {

// NAME.msp: a 16-bit frame count, each frame's 16-bit byte offset from the
// start of the file, then the frames in order, each right after the
// previous; 16-bit values little-endian.
std::vector<std::uint8_t> metasprite_file_bytes(const MetaspriteTables& tables);

bool render_metasprite_file(const MetaspriteTables& tables, const ByteSink& sink);

// "const unsigned char NAME_frame%i[%i]={" for every frame (its count, then
// its entries), "0x%2.2x" items sixteen a line, then
// "const unsigned char* const NAME_frames[%i]={" pointing at them. With
// `packed` (--compress) each frame array holds its packed bytes, followed
// by "const unsigned int NAME_frame%i_unpacked=%i;".
void append_c_frames(TextChunks& text, const std::string& identifier,
                     const MetaspriteTables& tables, const PackedArrays* packed = nullptr);

// The extern declarations of the same arrays.
std::string c_frame_declarations(const std::string& identifier, const MetaspriteTables& tables,
                                 const PackedArrays* packed = nullptr);

// An editor's frames: "#define NAME_%s_FIRST %i" and _LAST for every tag
// (its name made an identifier); empty without them.
std::string c_tag_defines(const std::string& identifier, const MetaspriteTables& tables);

// "const unsigned char NAME_durations[%i]={" of every frame's 1/60 s, or its
// extern declaration; empty without an editor's frames.
void append_c_durations(TextChunks& text, const std::string& identifier,
                        const MetaspriteTables& tables);
std::string c_durations_declaration(const std::string& identifier, const MetaspriteTables& tables);

// The same in ca65: "NAME_%s_FIRST = %i", _LAST, then NAME_durations: .byte.
void append_ca65_timing(TextChunks& text, const std::string& identifier,
                        const MetaspriteTables& tables);

// NAME_msp: the bytes of NAME.msp, with the label NAME_frame%i at each
// frame, then NAME_frames: a .word table of the frames' addresses.
void append_ca65_frames(TextChunks& text, const std::string& identifier,
                        const MetaspriteTables& tables);

// The same labels and sizes, each part of the bytes as ".incbin FILE, AT,
// SIZE" of NAME.msp (`quoted_file`: its name in double quotes, as ca65 reads it).
void append_ca65_frames_included(TextChunks& text, const std::string& identifier,
                                 const MetaspriteTables& tables, const std::string& quoted_file);

}  // namespace tessor
