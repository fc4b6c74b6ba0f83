#include "metasprite/sprite_sheet_layout.hpp"

#include "metasprite/tile_placer.hpp"
#include "tiles/reference_codec.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <random>
#include <string>
#include <unordered_map>

namespace tessor {
namespace {

// A sprite's values as a key: its size, then the values as they would show
// with H flip (bit 0) and V flip (bit 1).
std::string key_of(const std::vector<std::uint8_t>& values, std::int32_t side, bool large,
                   unsigned flip) {
    std::string key;
    key.reserve(values.size() + 1);
    key.push_back(large ? 'L' : 's');
    for (std::int32_t row = 0; row < side; ++row) {
        const std::int32_t y = (flip & 2u) != 0 ? side - 1 - row : row;
        for (std::int32_t column = 0; column < side; ++column) {
            const std::int32_t x = (flip & 1u) != 0 ? side - 1 - column : column;
            key.push_back(static_cast<char>(
                values[static_cast<std::size_t>(y) * static_cast<std::size_t>(side) +
                       static_cast<std::size_t>(x)]));
        }
    }
    return key;
}

using TileValues = std::array<std::uint8_t, 64>;

struct Unique {
    const SpriteImage* image = nullptr;
    std::int32_t side = 8;
    std::int32_t tile = -1;
    unsigned stored_flip = 0;  // the sheet holds the sprite mirrored by this
};

struct Use {
    std::size_t unique = 0;
    unsigned flip = 0;  // this sprite is the unique one mirrored by this
};

// The tile (column, row) of a sprite's values mirrored by `flip` as a whole:
// what the sheet holds at that place when the sprite is stored so.
TileValues stored_tile(const Unique& unique, unsigned flip, std::int32_t column, std::int32_t row) {
    TileValues tile{};
    const std::int32_t side = unique.side;
    for (std::int32_t y = 0; y < 8; ++y) {
        for (std::int32_t x = 0; x < 8; ++x) {
            const std::int32_t across = column * 8 + x;
            const std::int32_t down = row * 8 + y;
            const std::int32_t source_x = (flip & 1u) != 0 ? side - 1 - across : across;
            const std::int32_t source_y = (flip & 2u) != 0 ? side - 1 - down : down;
            tile[static_cast<std::size_t>(y) * 8 + static_cast<std::size_t>(x)] =
                unique.image
                    ->values[static_cast<std::size_t>(source_y) * static_cast<std::size_t>(side) +
                             static_cast<std::size_t>(source_x)];
        }
    }
    return tile;
}

struct TileValuesHash {
    std::size_t operator()(const TileValues& tile) const {
        std::uint64_t hash = 0xcbf29ce484222325u;
        for (const std::uint8_t value : tile) {
            hash ^= value;
            hash *= 0x100000001b3u;
        }
        return static_cast<std::size_t>(hash);
    }
};

using Placer = TilePlacer<TileValues, TileValuesHash>;

// The sprites in `order`, each where it adds the fewest tiles. False when
// one finds no room.
bool pack(std::vector<Unique>& uniques, const std::vector<std::size_t>& order, Placer& placer) {
    for (const std::size_t index : order) {
        Unique& unique = uniques[index];
        const std::int32_t span = unique.side / 8;
        OrientedTiles<TileValues> oriented;
        for (unsigned flip = 0; flip < 4; ++flip) {
            for (std::int32_t row = 0; row < span; ++row) {
                for (std::int32_t column = 0; column < span; ++column) {
                    oriented[flip].push_back(stored_tile(unique, flip, column, row));
                }
            }
        }
        const Placer::Placement placement = placer.find(oriented, span, true);
        if (placement.tile < 0) return false;
        unique.tile = placement.tile;
        unique.stored_flip = placement.flip;
        placer.place(oriented, span, placement);
    }
    return true;
}

// Rows of the sheet the placed tiles reach.
std::int32_t rows_of(const Placer& sheet) {
    std::int32_t rows = 0;
    for (std::int32_t tile = 0; tile < console_sprite_tiles; ++tile) {
        if (sheet.is_filled(tile)) rows = tile / sheet_columns + 1;
    }
    return rows;
}

// Orders of the sprites tried after the two plain ones: each the best so far
// with one sprite moved elsewhere or two swapped, kept where the sheet takes
// no more tiles (and no more rows). A fixed count, from a fixed seed.
constexpr std::int32_t order_trials = 400;

struct Layout {
    std::vector<Unique> uniques;
    Placer placer;
    bool fits = false;

    [[nodiscard]] bool better_than(const Layout& other) const {
        if (fits != other.fits) return fits;
        if (placer.filled() != other.placer.filled())
            return placer.filled() < other.placer.filled();
        return rows_of(placer) < rows_of(other.placer);
    }
};

Layout layout_in(const std::vector<Unique>& uniques, const std::vector<std::size_t>& order) {
    Layout layout{uniques, Placer(), false};
    layout.fits = pack(layout.uniques, order, layout.placer);
    return layout;
}

// The order the sprites first appear (the order the cover planned its shared
// tiles in) and the largest sprites first (whose blocks of one size pack
// from the top without gaps, the smaller ones filling what the larger
// leave), then orders changed from the better one a little at a time, as
// sharing depends on which sprite claims a place first.
bool pack(std::vector<Unique>& uniques, Placer& placer) {
    std::vector<std::size_t> order(uniques.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    Layout best = layout_in(uniques, order);
    std::vector<std::size_t> best_order = order;
    std::stable_sort(order.begin(), order.end(), [&uniques](std::size_t a, std::size_t b) {
        return uniques[a].side > uniques[b].side;
    });
    Layout largest = layout_in(uniques, order);
    if (!best.better_than(largest)) {
        best = std::move(largest);
        best_order = order;
    }
    if (uniques.size() >= 2) {
        std::mt19937 random(12345);
        for (std::int32_t trial = 0; trial < order_trials; ++trial) {
            std::vector<std::size_t> changed = best_order;
            const std::size_t a = random() % changed.size();
            const std::size_t b = random() % changed.size();
            if (trial % 2 == 0) {
                std::swap(changed[a], changed[b]);
            } else {
                const std::size_t moved = changed[a];
                changed.erase(changed.begin() + static_cast<std::ptrdiff_t>(a));
                changed.insert(changed.begin() + static_cast<std::ptrdiff_t>(b), moved);
            }
            Layout tried = layout_in(uniques, changed);
            if (!best.better_than(tried)) {
                best = std::move(tried);
                best_order = std::move(changed);
            }
        }
    }
    uniques = std::move(best.uniques);
    placer = std::move(best.placer);
    return best.fits;
}

}  // namespace

SheetResult build_sprite_sheet(std::span<const std::vector<SpriteImage>> frames, SpriteSizes sizes,
                               Origin origin) {
    std::vector<Unique> uniques;
    std::vector<std::vector<Use>> uses(frames.size());
    std::unordered_map<std::string, Use> seen;
    for (std::size_t f = 0; f < frames.size(); ++f) {
        for (const SpriteImage& image : frames[f]) {
            const std::int32_t side = sizes.side(image.place.large);
            const auto found = seen.find(key_of(image.values, side, image.place.large, 0));
            if (found != seen.end()) {
                uses[f].push_back(found->second);
                continue;
            }
            const std::size_t id = uniques.size();
            uniques.push_back({&image, side, -1});
            // Drawn with flip bits `flip`, this sprite shows its own values
            // mirrored by `flip`: a later sprite equal to those reuses it.
            for (unsigned flip = 0; flip < 4; ++flip) {
                seen.emplace(key_of(image.values, side, image.place.large, flip), Use{id, flip});
            }
            uses[f].push_back({id, 0});
        }
    }
    SheetResult result;
    Placer placer;
    if (!pack(uniques, placer)) {
        std::int64_t unplaced = 0;
        for (const Unique& unique : uniques) {
            if (unique.tile < 0) unplaced += std::int64_t{unique.side / 8} * (unique.side / 8);
        }
        result.needed_tiles = static_cast<std::int32_t>(std::min<std::int64_t>(
            placer.filled() + unplaced, std::numeric_limits<std::int32_t>::max()));
        result.error = SheetError::too_many_tiles;
        return result;
    }
    std::int32_t rows_used = 0;
    for (std::int32_t tile = 0; tile < console_sprite_tiles; ++tile) {
        if (placer.is_filled(tile)) rows_used = tile / sheet_columns + 1;
    }
    MetaspriteSheet& sheet = result.sheet;
    result.needed_tiles = placer.filled();
    sheet.used_tiles = placer.filled();
    sheet.tiles.assign(static_cast<std::size_t>(rows_used) * sheet_columns * sprite_tile_bytes, 0);
    const TileFormat format{4};
    for (std::int32_t tile = 0; tile < rows_used * sheet_columns; ++tile) {
        if (!placer.is_filled(tile)) continue;
        encode_tile(
            placer.at(tile), format,
            std::span<std::uint8_t>(sheet.tiles)
                .subspan(static_cast<std::size_t>(tile) * sprite_tile_bytes, sprite_tile_bytes));
    }
    sheet.frames.resize(frames.size());
    for (std::size_t f = 0; f < frames.size(); ++f) {
        for (std::size_t i = 0; i < frames[f].size(); ++i) {
            const SpriteImage& image = frames[f][i];
            const Use use = uses[f][i];
            // Drawn with flip bits h, the stored sprite shows the unique one
            // mirrored by h ^ stored_flip; this one is it mirrored by use.flip.
            const unsigned flip = use.flip ^ uniques[use.unique].stored_flip;
            sheet.frames[f].push_back({image.place.x - origin.x, image.place.y - origin.y,
                                       static_cast<std::uint16_t>(uniques[use.unique].tile),
                                       (flip & 1u) != 0, (flip & 2u) != 0, image.row,
                                       image.place.large});
        }
    }
    return result;
}

}  // namespace tessor
