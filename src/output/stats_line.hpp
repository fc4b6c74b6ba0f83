// --stats: one line of what a run wrote, for build logs and scripts.
#pragma once

#include "output/output_file.hpp"
#include "output/output_request.hpp"

namespace tessor {

// "NAME: T tiles, R palette rows, E map entries\n": the identifiers' stem and
// what was written. Tiles 0 with the tiles left out; rows are the palette's
// words over the colours one tile shows (1 for a 256-colour palette), 0 with
// the palette left out; entries 0 without a map. A metasprite sheet says
// "NAME: T tiles, R palette rows, S sprites in F frames\n" instead.
bool render_stats_line(const OutputContext& context, const ByteSink& sink);

}  // namespace tessor
