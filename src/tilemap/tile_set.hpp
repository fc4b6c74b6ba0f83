// A set of distinct tiles that outlives one picture: the screens of a level,
// the pictures of a layer or the frames of a character add their cells to
// it, and each cell learns which tile (and which mirror image of it) shows
// it. The set owns its tiles and their index; nothing points into a
// picture's buffer.
#pragma once

#include "core/byte_buffer.hpp"
#include "tiles/tile_encoder.hpp"
#include "tiles/tile_format.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace tessor {

struct TileSetRules {
    bool flips = true;      // a cell may show a mirror image of a tile (never in Mode 7)
    bool dedup = true;      // false: every cell is a tile of its own
    std::int32_t base = 0;  // the first tile's number
    // The most tile numbers an entry can name: 1024 for a background map,
    // 256 for Mode 7, 512 for sprites.
    std::int32_t limit = 1024;
};

// The limit that the hardware gives a format: background tiles or Mode 7.
constexpr std::int32_t map_tile_limit(const TileFormat& format) {
    return format.mode7() ? 256 : 1024;
}
constexpr std::int32_t sprite_tile_limit = 512;

// A cell's tile, packed in 32 bits so that a large picture's placements stay
// small: its index in the set (numbers are base + index) above the flips, bit
// 0 horizontal and bit 1 vertical, that turn the tile into the cell.
struct CellTile {
    std::uint32_t packed = 0;

    static constexpr CellTile of(std::int64_t tile, unsigned flip) {
        return {static_cast<std::uint32_t>(tile << 2) | flip};
    }
    [[nodiscard]] constexpr std::int64_t tile() const { return packed >> 2; }
    [[nodiscard]] constexpr unsigned flip() const { return packed & 3U; }
};

class TileSet {
public:
    TileSet(TileFormat format, TileSetRules rules);
    ~TileSet();
    TileSet(TileSet&&) noexcept;
    TileSet& operator=(TileSet&&) noexcept;

    [[nodiscard]] const TileFormat& format() const { return format_; }
    [[nodiscard]] const TileSetRules& rules() const { return rules_; }
    [[nodiscard]] std::int64_t count() const { return count_; }
    // Whether every tile has a number an entry can hold.
    [[nodiscard]] bool within_limit() const { return rules_.base + count_ <= rules_.limit; }
    [[nodiscard]] std::span<const std::uint8_t> tile(std::int64_t index) const;

    // Adds the cells of one picture, in reading order, and writes each cell's
    // placement into `placed` (one per cell). A cell equal to a tile, or to
    // one of its mirror images (tried as-is, H, V, HV, the first match wins),
    // reuses it; any other cell becomes a new tile. The set takes no limit
    // into account here: the count of every tile needed stays known. False
    // when memory ran out; the set is then unusable.
    [[nodiscard]] bool add_cells(EncodedTiles cells, std::span<CellTile> placed);

    // The tiles in the order they were added, for the writers; the set is empty afterwards.
    EncodedTiles take_tiles();

private:
    struct Index;
    bool append_tile(const std::uint8_t* bytes);

    TileFormat format_;
    TileSetRules rules_;
    ByteBuffer tiles_;
    std::int64_t count_ = 0;
    std::unique_ptr<Index> index_;
};

}  // namespace tessor
