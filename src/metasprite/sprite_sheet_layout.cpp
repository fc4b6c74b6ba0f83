#include "metasprite/sprite_sheet_layout.hpp"

#include "tiles/reference_codec.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <unordered_map>

namespace tessor {
namespace {

constexpr std::int32_t sheet_rows = console_sprite_tiles / sheet_columns;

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

struct Unique {
    const SpriteImage* image = nullptr;
    std::int32_t side = 8;
    std::int32_t tile = -1;
};

struct Use {
    std::size_t unique = 0;
    unsigned flip = 0;
};

// Aligned blocks, largest sprites first: sides are powers of two that divide
// 16, so each block fills its aligned square and the small ones pack the
// space the large ones leave, without gaps.
bool pack(std::vector<Unique>& uniques) {
    std::array<std::array<bool, sheet_columns>, sheet_rows> taken{};
    std::vector<std::size_t> order(uniques.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&uniques](std::size_t a, std::size_t b) {
        return uniques[a].side > uniques[b].side;
    });
    for (const std::size_t index : order) {
        Unique& unique = uniques[index];
        const std::int32_t span = unique.side / 8;
        for (std::int32_t top = 0; top < sheet_rows && unique.tile < 0; top += span) {
            for (std::int32_t left = 0; left < sheet_columns && unique.tile < 0; left += span) {
                bool free = true;
                for (std::int32_t r = top; r < top + span && free; ++r) {
                    for (std::int32_t c = left; c < left + span && free; ++c) {
                        free = !taken[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
                    }
                }
                if (!free) continue;
                for (std::int32_t r = top; r < top + span; ++r) {
                    for (std::int32_t c = left; c < left + span; ++c) {
                        taken[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = true;
                    }
                }
                unique.tile = top * sheet_columns + left;
            }
        }
        if (unique.tile < 0) return false;
    }
    return true;
}

void encode_sprite(const Unique& unique, std::vector<std::uint8_t>& tiles) {
    const TileFormat format{4};
    const std::int32_t span = unique.side / 8;
    for (std::int32_t ty = 0; ty < span; ++ty) {
        for (std::int32_t tx = 0; tx < span; ++tx) {
            TilePixels pixels{};
            for (std::int32_t y = 0; y < 8; ++y) {
                for (std::int32_t x = 0; x < 8; ++x) {
                    pixels[static_cast<std::size_t>(y * 8 + x)] =
                        unique.image->values[static_cast<std::size_t>(ty * 8 + y) *
                                                 static_cast<std::size_t>(unique.side) +
                                             static_cast<std::size_t>(tx * 8 + x)];
                }
            }
            const std::size_t tile =
                static_cast<std::size_t>(unique.tile + ty * sheet_columns + tx);
            encode_tile(pixels, format,
                        std::span<std::uint8_t>(tiles).subspan(tile * sprite_tile_bytes,
                                                               sprite_tile_bytes));
        }
    }
}

}  // namespace

SheetResult build_sprite_sheet(std::span<const std::vector<SpriteImage>> frames, SpriteSizes sizes,
                               Origin origin) {
    std::vector<Unique> uniques;
    std::vector<std::vector<Use>> uses(frames.size());
    std::unordered_map<std::string, Use> seen;
    std::int64_t needed = 0;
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
            needed += std::int64_t{side / 8} * (side / 8);
            // Drawn with flip bits `flip`, this sprite shows its own values
            // mirrored by `flip`: a later sprite equal to those reuses it.
            for (unsigned flip = 0; flip < 4; ++flip) {
                seen.emplace(key_of(image.values, side, image.place.large, flip), Use{id, flip});
            }
            uses[f].push_back({id, 0});
        }
    }
    SheetResult result;
    result.needed_tiles = static_cast<std::int32_t>(
        std::min<std::int64_t>(needed, std::numeric_limits<std::int32_t>::max()));
    if (needed > console_sprite_tiles || !pack(uniques)) {
        result.error = SheetError::too_many_tiles;
        return result;
    }
    std::int32_t rows_used = 0;
    for (const Unique& unique : uniques) {
        rows_used = std::max(rows_used, unique.tile / sheet_columns + unique.side / 8);
    }
    SpriteSheet& sheet = result.sheet;
    sheet.used_tiles = static_cast<std::int32_t>(needed);
    sheet.tiles.assign(static_cast<std::size_t>(rows_used) * sheet_columns * sprite_tile_bytes, 0);
    for (const Unique& unique : uniques)
        encode_sprite(unique, sheet.tiles);
    sheet.frames.resize(frames.size());
    for (std::size_t f = 0; f < frames.size(); ++f) {
        for (std::size_t i = 0; i < frames[f].size(); ++i) {
            const SpriteImage& image = frames[f][i];
            const Use use = uses[f][i];
            sheet.frames[f].push_back({image.place.x - origin.x, image.place.y - origin.y,
                                       static_cast<std::uint16_t>(uniques[use.unique].tile),
                                       (use.flip & 1u) != 0, (use.flip & 2u) != 0, image.row,
                                       image.place.large});
        }
    }
    return result;
}

}  // namespace tessor
