// --compress: the outputs' data packed by the pack stage. Binary files are
// rendered, packed and named with the format's extension; the text outputs'
// arrays are packed once, before any text is rendered, so that a packing
// failure refuses the run before anything is written.
#pragma once

#include "output/output_file.hpp"
#include "output/output_request.hpp"
#include "pack/pack.hpp"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace tessor {

// Bytes a format cannot pack: zx0 none at all, every format no more than its limit.
struct PackFailure {
    PackError error = PackError::too_long;
    PackFormat format = PackFormat::lz4;
    std::string what;        // the plain file's path, or the array's name
    std::uint64_t size = 0;  // the bytes to pack
};

// Whether --compress packs the binary file at `path`: tiles, palettes, maps,
// palette rows, frame tables, video and colour memory, transfer and HDMA
// tables. Not the register pairs, the plan, previews or text.
bool packable_output(const std::string& path);

// Every packable file of `files` rendered and packed now, in its place, its
// path with the format's extension added; the others as they were.
std::variant<std::vector<PlannedFile>, PackFailure> packed_files(std::vector<PlannedFile> files,
                                                                 PackFormat format);

// The arrays the text outputs of `context` hold, each packed in `format`,
// by the names the writers give them (with ca65 the frame tables are one
// array, NAME_msp; in C each frame is one).
std::variant<PackedArrays, PackFailure> packed_arrays(const OutputContext& context,
                                                      PackFormat format);

// The array `name` of `arrays`; null without arrays (no --compress) or without that one.
const PackedArray* packed_array(const PackedArrays* arrays, const std::string& name);

}  // namespace tessor
