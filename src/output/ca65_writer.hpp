// The include file for the ca65 assembler: the same data as the C header,
// under the same names, so an assembly project includes it where it wants
// the bytes (in whatever segment it chooses).
#pragma once

#include "output/output_file.hpp"
#include "output/output_request.hpp"

namespace tessor {

// A comment line, then for each of the tiles, palette and map (as the
// options keep them): "NAME_x_size = BYTES" and a label "NAME_x:" with the
// bytes as ".byte $xx" lines (palette and 16-bit map entries as ".word
// $xxxx"), 16 items a line. The tiles keep the header's "NAME_size".
bool render_ca65_include(const OutputContext& context, const ByteSink& sink);

}  // namespace tessor
