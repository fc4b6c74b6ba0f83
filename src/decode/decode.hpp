// Console data back to a picture: tiles (with their palette, and a map when
// there is one) drawn as the indexed picture whose conversion gives them. No
// paths, no files: the command line and the tests build a job and call it.
#pragma once

#include "core/byte_buffer.hpp"
#include "core/picture.hpp"
#include "tilemap/map_settings.hpp"
#include "tiles/tile_format.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tessor {

struct DecodeJob {
    std::span<const std::uint8_t> tiles;    // the tile file's bytes
    std::span<const std::uint8_t> palette;  // the palette file's bytes: little-endian words
    // The map file's bytes, when the picture is the map's rather than the tiles'.
    std::optional<std::span<const std::uint8_t>> map;
    TileFormat format;
    std::int32_t sprite_size = 0;  // 16, 32 or 64: the tiles are a sprite sheet; 0: none
    // The map's picture in cells across; 0: 32 (128 for Mode 7), the width
    // whose rows are the map's own order.
    std::int32_t map_width = 0;
    // How the picture will be converted back: the map options it takes.
    MapSettings map_settings;
};

struct DecodeError {
    enum class Kind {
        tile_bytes,     // no tiles, or not a whole number of them
        palette_bytes,  // not 1 to 256 whole colour words (2 to 512 bytes, even)
        map_bytes,      // no entries, or not whole rows of the map's width
        tile_outside,   // an entry names a tile the tile file does not hold
        row_outside,    // an entry names a palette row the palette file does not hold
        too_large,      // more tiles than a picture may have
        out_of_memory,
    };
    Kind kind = Kind::out_of_memory;
    std::int64_t unit = 0;   // tile_bytes: a tile's bytes; map_bytes: whole rows' bytes
    std::int64_t entry = 0;  // the entry at fault, counted from 0 in the file
    std::int32_t named = 0;  // the tile number or palette row it names
    std::int32_t first = 0;  // what the file holds: first to last
    std::int32_t last = 0;
};

// Why converting the picture back would not give the same bytes. Reported,
// not refused: the picture still shows what the files hold.
struct RoundTripNote {
    enum class Kind {
        tiles_differ,     // another tile set: first differs at `index`
        entry_differs,    // map entry `index` would be `back` in place of `held`
        map_refused,      // the map stage refuses the picture
        palette_differs,  // the palette would hold `back` words; word `index` first differs
        entry_dropped,    // entry `index`, past the picture's width, is not 0 and is lost
    };
    Kind kind = Kind::tiles_differ;
    std::int64_t index = 0;
    std::int64_t back = 0;  // tiles_differ: the tile count back; palette_differs: words back
    std::int64_t held = 0;  // the same, as the files hold them
};

struct DecodeResult {  // with an error, nothing else is meaningful
    // 8 bits a pixel; the colour table is the palette's words widened, as
    // the console shows them, and covers every index the pixels use.
    IndexedPicture picture;
    std::vector<RoundTripNote> notes;  // empty: converting back gives the same bytes
    std::optional<DecodeError> error;
};

DecodeResult decode(const DecodeJob& job);

}  // namespace tessor
