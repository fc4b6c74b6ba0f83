// What the command line asks to have written, and everything a renderer reads.
#pragma once

#include "convert/product.hpp"
#include "output/output_names.hpp"
#include "pack/pack.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tessor {

// The text the data goes into when no raw files are asked for.
enum class TextLanguage {
    c_header,  // one header holding the definitions
    c_source,  // a header of declarations and a C file of definitions
    ca65,      // an include file for the ca65 assembler
};

struct OutputRequest {
    bool binary = false;  // raw .chr / .pal / .map files instead of text
    bool tiles = true;    // false: the tiles are left out
    bool palette = true;  // false: the palette is left out
    bool preview = false;
    bool stats = false;  // one line of counts on standard output
    TextLanguage language = TextLanguage::c_header;
    std::string out_dir;      // empty: beside the input
    std::string symbol_name;  // empty: from the input's file name
    std::string stem;         // --stem: the outputs' file name less suffix; empty: the input's
    // --compress: the tile, palette, map and frame data packed in this format.
    std::optional<PackFormat> compress;
};

// An array of the text outputs as --compress holds it: the packed bytes and
// how many bytes they unpack to.
struct PackedArray {
    std::vector<std::uint8_t> bytes;
    std::uint64_t unpacked = 0;
};
// By the array's name ("hero_gfx").
using PackedArrays = std::map<std::string, PackedArray>;

struct OutputContext {
    const std::string& input_path;
    const OutputNames& names;
    const OutputRequest& request;
    const Product& product;
    std::string identifier;  // the arrays' stem, a C identifier
    // With --compress and text outputs: every array's packed bytes; else null.
    const PackedArrays* packed = nullptr;
};

}  // namespace tessor
