// Where each sprite's tiles go in the PPU's sprite sheet: 16 tiles a row, 512
// tiles in two halves of 256. A sprite spanning n tiles a side at tile t
// takes t + 16y + x (x, y < n), within one sheet row and one half. It goes
// where it adds the fewest new tiles: a tile it has in common with one
// already placed, in the same place of the block (the sprite may be stored
// mirrored as a whole), is used by both. Among equal choices the lowest tile
// number. The cover plans with it on hashes of colours, the sheet lays out
// the pixel values with it, so both make the same choices.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace tessor {

// A sprite's tiles as it would be stored mirrored by each flip (bit 0
// across, bit 1 down): span * span tiles, rows from the top.
template <class Tile>
using OrientedTiles = std::array<std::vector<Tile>, 4>;

template <class Tile, class Hash>
class TilePlacer {
public:
    static constexpr std::int32_t columns = 16;
    static constexpr std::int32_t capacity = 512;

    struct Placement {
        std::int32_t tile = -1;  // -1: no room
        unsigned flip = 0;
        std::int32_t added = 0;  // new tiles it takes
    };

    // Where the sprite would go. With `locate` false and nothing in common
    // with the placed tiles, the tile number is left at -1 (the count of
    // new tiles is all a plan needs, and the free place costs a scan).
    Placement find(const OrientedTiles<Tile>& sprite, std::int32_t span, bool locate) const {
        Placement best{-1, 0, span * span + 1};
        // Each place once, however many of its tiles match: marked with a
        // number of this call rather than cleared for it.
        ++generation_;
        for (unsigned flip = 0; flip < 4; ++flip) {
            const std::vector<Tile>& tiles = sprite[flip];
            std::uint32_t* tried = tried_.data() + flip * capacity;
            for (std::int32_t k = 0; k < span * span; ++k) {
                ++work_;
                const auto found = index_.find(tiles[static_cast<std::size_t>(k)]);
                if (found == index_.end()) continue;
                for (const std::int32_t cell : found->second) {
                    const std::int32_t tile = cell - (k / span) * columns - k % span;
                    if (!fits(tile, span) || tried[tile] == generation_) continue;
                    tried[tile] = generation_;
                    const std::int32_t added = added_at(tiles, span, tile, best.added + 1);
                    if (added < 0) continue;
                    if (added < best.added || (added == best.added && tile < best.tile) ||
                        (added == best.added && tile == best.tile && flip < best.flip)) {
                        best = {tile, flip, added};
                    }
                }
            }
        }
        if (best.added <= span * span) return best;
        best = {-1, 0, span * span};
        if (!locate || filled_count_ + span * span > capacity) return best;
        for (std::int32_t tile = 0; tile < capacity; ++tile) {
            if (fits(tile, span) &&
                added_at(sprite[0], span, tile, span * span + 1) == span * span) {
                best.tile = tile;
                break;
            }
        }
        return best;
    }

    // Fills the placement's new tiles and returns them, for undo().
    std::vector<std::int32_t> place(const OrientedTiles<Tile>& sprite, std::int32_t span,
                                    Placement placement) {
        std::vector<std::int32_t> added;
        const std::vector<Tile>& tiles = sprite[placement.flip];
        for (std::int32_t k = 0; k < span * span; ++k) {
            const std::int32_t cell = placement.tile + (k / span) * columns + k % span;
            if (filled_[static_cast<std::size_t>(cell)]) continue;
            const Tile& tile = tiles[static_cast<std::size_t>(k)];
            cells_[static_cast<std::size_t>(cell)] = tile;
            filled_[static_cast<std::size_t>(cell)] = true;
            index_[tile].push_back(cell);
            added.push_back(cell);
            ++filled_count_;
        }
        return added;
    }

    // Takes back the tiles of the last place() calls, latest first.
    void undo(const std::vector<std::int32_t>& added) {
        for (auto cell = added.rbegin(); cell != added.rend(); ++cell) {
            const auto at = static_cast<std::size_t>(*cell);
            auto found = index_.find(cells_[at]);
            found->second.pop_back();
            if (found->second.empty()) index_.erase(found);
            filled_[at] = false;
            --filled_count_;
        }
    }

    [[nodiscard]] std::int32_t filled() const { return filled_count_; }
    // Tiles looked up and compared so far: what a caller bounds its work by.
    [[nodiscard]] std::int64_t work() const { return work_; }
    [[nodiscard]] bool is_filled(std::int32_t cell) const {
        return filled_[static_cast<std::size_t>(cell)];
    }
    [[nodiscard]] const Tile& at(std::int32_t cell) const {
        return cells_[static_cast<std::size_t>(cell)];
    }

private:
    static bool fits(std::int32_t tile, std::int32_t span) {
        return tile >= 0 && tile < capacity && tile % columns + span <= columns &&
               tile / columns % 16 + span <= 16;
    }

    // New tiles at `tile`, or -1 where a placed tile differs or `enough`
    // new ones are reached.
    std::int32_t added_at(const std::vector<Tile>& tiles, std::int32_t span, std::int32_t tile,
                          std::int32_t enough) const {
        std::int32_t added = 0;
        for (std::int32_t k = 0; k < span * span; ++k) {
            ++work_;
            const auto cell = static_cast<std::size_t>(tile + (k / span) * columns + k % span);
            if (!filled_[cell]) {
                if (++added >= enough) return -1;
            } else if (!(cells_[cell] == tiles[static_cast<std::size_t>(k)])) {
                return -1;
            }
        }
        return added;
    }

    std::vector<Tile> cells_ = std::vector<Tile>(capacity);
    std::vector<bool> filled_ = std::vector<bool>(capacity, false);
    std::unordered_map<Tile, std::vector<std::int32_t>, Hash> index_;
    std::int32_t filled_count_ = 0;
    mutable std::int64_t work_ = 0;
    mutable std::vector<std::uint32_t> tried_ = std::vector<std::uint32_t>(4 * capacity, 0);
    mutable std::uint32_t generation_ = 0;
};

}  // namespace tessor
