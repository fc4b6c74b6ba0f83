// The C outputs: one header declaring the size, palette, tiles and map (the
// default), or with --c-source a header of declarations inside an include
// guard and a C file of the same definitions, so that several files of a
// game can include the header.
#pragma once

#include "output/output_file.hpp"
#include "output/output_request.hpp"

namespace tessor {

// The single header; with tiles and palette both off it still holds its comment line.
bool render_c_header(const OutputContext& context, const ByteSink& sink);

// NAME.h with --c-source: an extern declaration for every array and constant.
bool render_c_declarations(const OutputContext& context, const ByteSink& sink);

// NAME.c with --c-source: #include "NAME.h", then the definitions exactly as
// the single header holds them.
bool render_c_definitions(const OutputContext& context, const ByteSink& sink);

}  // namespace tessor
