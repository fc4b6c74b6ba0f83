#include "tilemap/tile_set.hpp"

#include "tilemap/tile_index.hpp"

#include <algorithm>
#include <cstring>
#include <variant>

namespace tessor {

// One index per tile size: 2, 4 or 8 words; none at all without dedup.
struct TileSet::Index {
    std::variant<std::monostate, TileIndex<2>, TileIndex<4>, TileIndex<8>> words;
};

namespace {

std::size_t tile_bytes_of(const TileFormat& format) {
    return static_cast<std::size_t>(format.bytes_per_tile());
}

// The tile and flips for a cell not in the index yet: one of its mirror
// images may be (tried as H, V, HV), else it is a new tile. Of the flips that
// give the cell from its tile, the first in the order as-is, H, V, HV is
// taken; a cell that is its own mirror image has more than one.
template <std::size_t Words, bool Flips>
TileLookup place_new_cell(const TileIndex<Words>& index, const TileWords<Words>& cell,
                          std::int64_t next_tile) {
    if constexpr (Flips) {
        const MirrorImages<Words> images = mirror_images(cell);
        for (unsigned image = 1; image < 4; ++image) {
            const TileLookup found = index.find(images[image]);
            if (!found.found) continue;
            unsigned best = 3;
            for (unsigned same = 0; same < 4; ++same) {
                if (images[same] == images[0]) best = std::min(best, image ^ found.flip ^ same);
            }
            return {true, 0, found.tile, best};
        }
    }
    return {false, 0, next_tile, mirror_none};
}

}  // namespace

TileSet::TileSet(TileFormat format, TileSetRules rules)
    : format_(format), rules_(rules), index_(std::make_unique<Index>()) {
    // Mode 7 has no flip bits.
    if (format_.mode7()) rules_.flips = false;
}
TileSet::~TileSet() = default;
TileSet::TileSet(TileSet&&) noexcept = default;
TileSet& TileSet::operator=(TileSet&&) noexcept = default;

std::span<const std::uint8_t> TileSet::tile(std::int64_t index) const {
    const std::size_t size = tile_bytes_of(format_);
    return tiles_.view().subspan(static_cast<std::size_t>(index) * size, size);
}

bool TileSet::append_tile(const std::uint8_t* bytes) {
    const std::size_t size = tile_bytes_of(format_);
    const std::size_t used = static_cast<std::size_t>(count_) * size;
    if (used + size > tiles_.size) {
        ByteBuffer larger = allocate_bytes(std::max(2 * tiles_.size, 64 * size));
        if (!larger.data) return false;
        if (used > 0) std::memcpy(larger.data.get(), tiles_.data.get(), used);
        tiles_ = std::move(larger);
    }
    // A first picture's cells may be the store itself: a new tile then moves
    // down from its cell to its place, never over a cell not read yet.
    if (tiles_.data.get() + used != bytes) std::memcpy(tiles_.data.get() + used, bytes, size);
    ++count_;
    return true;
}

namespace {

template <std::size_t Words, bool Flips, typename Append>
bool add_with_index(TileIndex<Words>& index, const std::uint8_t* bytes, std::int64_t cell_count,
                    std::span<CellTile> placed, std::int64_t& count, const Append& append) {
    constexpr std::size_t tile_bytes = sizeof(TileWords<Words>);
    for (std::int64_t cell = 0; cell < cell_count; ++cell) {
        const std::uint8_t* cell_bytes = bytes + static_cast<std::size_t>(cell) * tile_bytes;
        const TileWords<Words> words = load_tile_words<Words>(cell_bytes);
        TileLookup found = index.find(words);
        if (!found.found) {
            const TileLookup missed = found;
            found = place_new_cell<Words, Flips>(index, words, count);
            if (!found.found && !append(cell_bytes)) return false;
            if (!index.add(missed, words, found.tile, found.flip)) return false;
        }
        placed[static_cast<std::size_t>(cell)] = CellTile::of(found.tile, found.flip);
    }
    return true;
}

}  // namespace

bool TileSet::add_cells(EncodedTiles cells, std::span<CellTile> placed) {
    const auto append = [this](const std::uint8_t* bytes) { return append_tile(bytes); };
    if (!rules_.dedup) {
        // Every cell is a tile of its own; the first picture's cells are the tiles.
        if (count_ == 0) {
            tiles_ = std::move(cells.bytes);
            count_ = cells.count;
            for (std::int64_t cell = 0; cell < cells.count; ++cell)
                placed[static_cast<std::size_t>(cell)] = CellTile::of(cell, 0);
            return true;
        }
        for (std::int64_t cell = 0; cell < cells.count; ++cell) {
            placed[static_cast<std::size_t>(cell)] = CellTile::of(count_, 0);
            if (!append(cells.tile(cell).data())) return false;
        }
        return true;
    }
    // The first picture's cells become the store: its tiles are a subset of
    // them, each at or before its first cell, so nothing is copied aside.
    const std::uint8_t* cell_bytes = cells.bytes.data.get();
    if (count_ == 0 && tiles_.size == 0 && cells.bytes.data) tiles_ = std::move(cells.bytes);
    auto& words = index_->words;
    if (std::holds_alternative<std::monostate>(words)) {
        const auto create = [&words](auto made) {
            if (!made) return false;
            words = std::move(*made);
            return true;
        };
        const bool created = format_.plane_pairs() == 1   ? create(TileIndex<2>::create())
                             : format_.plane_pairs() == 2 ? create(TileIndex<4>::create())
                                                          : create(TileIndex<8>::create());
        if (!created) return false;
    }
    return std::visit(
        [&](auto& index) {
            using Held = std::decay_t<decltype(index)>;
            if constexpr (std::is_same_v<Held, std::monostate>) {
                return false;
            } else {
                return rules_.flips ? add_with_index<Held::word_count, true>(
                                          index, cell_bytes, cells.count, placed, count_, append)
                                    : add_with_index<Held::word_count, false>(
                                          index, cell_bytes, cells.count, placed, count_, append);
            }
        },
        words);
}

EncodedTiles TileSet::take_tiles() {
    EncodedTiles tiles{std::move(tiles_), format_, count_};
    tiles.bytes.size = static_cast<std::size_t>(count_) * tile_bytes_of(format_);
    count_ = 0;
    return tiles;
}

}  // namespace tessor
