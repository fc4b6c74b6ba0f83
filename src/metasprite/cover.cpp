#include "metasprite/cover.hpp"

#include "metasprite/cover_search.hpp"
#include "metasprite/sheet_plan.hpp"

#include <algorithm>
#include <bit>

namespace tessor {
namespace {

struct Box {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = -1;  // inclusive; right < left when empty
    std::int32_t bottom = -1;
};

// The opaque pixels that `sprites[index]` alone covers, as their bounding box.
Box own_pixels(const CoverProblem& problem, const std::vector<PlacedSprite>& sprites,
               std::size_t index) {
    const std::int32_t height = problem.frame->height;
    const PlacedSprite mine = sprites[index];
    const std::int32_t side = problem.sizes.side(mine.large);
    const RowBits columns = column_range(mine.x, mine.x + side);
    Box box{0, 0, -1, -1};
    bool any = false;
    for (std::int32_t r = std::max(mine.y, 0); r < std::min(mine.y + side, height); ++r) {
        RowBits bits = problem.opaque[static_cast<std::size_t>(r)];
        bits.words[0] &= columns.words[0];
        bits.words[1] &= columns.words[1];
        for (std::size_t other = 0; other < sprites.size() && bits.any(); ++other) {
            const PlacedSprite sprite = sprites[other];
            const std::int32_t other_side = problem.sizes.side(sprite.large);
            if (other == index || r < sprite.y || r >= sprite.y + other_side) continue;
            const RowBits theirs = column_range(sprite.x, sprite.x + other_side);
            bits.words[0] &= ~theirs.words[0];
            bits.words[1] &= ~theirs.words[1];
        }
        if (!bits.any()) continue;
        const std::int32_t first = bits.words[0] != 0 ? std::countr_zero(bits.words[0])
                                                      : 64 + std::countr_zero(bits.words[1]);
        const std::int32_t last = bits.words[1] != 0 ? 127 - std::countl_zero(bits.words[1])
                                                     : 63 - std::countl_zero(bits.words[0]);
        if (!any) box = {first, r, last, r};
        box.left = std::min(box.left, first);
        box.right = std::max(box.right, last);
        box.bottom = r;
        any = true;
    }
    return box;
}

// Moves or resizes each sprite in turn, keeping the cover whole, to where it
// adds the fewest tiles to the plan beside those before it (the sheet's own
// tiles, mirrored or not, and those of the sprites already moved), and drops
// sprites that the others make redundant; the count of sprites never grows.
// The sprites are left placed in the plan; `added` receives the new tiles.
std::int32_t plan_tiles(const CoverProblem& problem, FrameTiles& tiles, SheetPlan& plan,
                        std::vector<PlacedSprite>& sprites, std::vector<std::int32_t>& added) {
    const SpriteSizes sizes = problem.sizes;
    std::int32_t total = 0;
    for (std::size_t index = 0; index < sprites.size();) {
        const Box box = own_pixels(problem, sprites, index);
        if (box.right < box.left) {
            sprites.erase(sprites.begin() + static_cast<std::ptrdiff_t>(index));
            continue;
        }
        PlacedSprite best = sprites[index];
        std::int32_t best_cost = plan.find(tiles.oriented(best), sizes.side(best.large) / 8, false).added;
        for (const bool large : {false, true}) {
            if (best_cost == 0) break;
            const std::int32_t side = sizes.side(large);
            if (box.right - box.left >= side || box.bottom - box.top >= side) continue;
            const SquareFit& fit = problem.fit(large);
            for (std::int32_t y = box.bottom - side + 1; y <= box.top && best_cost > 0; ++y) {
                for (std::int32_t x = box.right - side + 1; x <= box.left && best_cost > 0; ++x) {
                    if (!fit.at(x, y)) continue;
                    const PlacedSprite sprite{x, y, large};
                    const std::int32_t cost = plan.find(tiles.oriented(sprite), side / 8, false).added;
                    if (cost < best_cost) {
                        best = sprite;
                        best_cost = cost;
                    }
                }
            }
        }
        sprites[index] = best;
        const std::int32_t span = sizes.side(best.large) / 8;
        const OrientedTiles<std::uint64_t> oriented = tiles.oriented(best);
        const SheetPlan::Placement placement = plan.find(oriented, span, true);
        if (placement.tile >= 0) {
            const std::vector<std::int32_t> cells = plan.place(oriented, span, placement);
            added.insert(added.end(), cells.begin(), cells.end());
        }
        total += placement.added;
        ++index;
    }
    return total;
}

// The frame's pixel (x, y) seen through `flip`.
std::uint16_t flipped_at(const Frame& frame, std::int32_t x, std::int32_t y, Flip flip) {
    const bool mirror_x = (static_cast<std::uint8_t>(flip) & 1u) != 0;
    const bool mirror_y = (static_cast<std::uint8_t>(flip) & 2u) != 0;
    return frame.at(mirror_x ? frame.width - 1 - x : x, mirror_y ? frame.height - 1 - y : y);
}

bool mirrors(const Frame& frame, const Frame& earlier, Flip flip) {
    if (frame.width != earlier.width || frame.height != earlier.height) return false;
    for (std::int32_t y = 0; y < frame.height; ++y) {
        for (std::int32_t x = 0; x < frame.width; ++x) {
            if (frame.at(x, y) != flipped_at(earlier, x, y, flip)) return false;
        }
    }
    return true;
}

FrameCover mirrored_cover(const FrameCover& cover, const Frame& frame, SpriteSizes sizes,
                          Flip flip) {
    FrameCover result = cover;
    for (PlacedSprite& sprite : result.sprites) {
        const std::int32_t side = sizes.side(sprite.large);
        if ((static_cast<std::uint8_t>(flip) & 1u) != 0) sprite.x = frame.width - sprite.x - side;
        if ((static_cast<std::uint8_t>(flip) & 2u) != 0) sprite.y = frame.height - sprite.y - side;
    }
    return result;
}

}  // namespace

CoverResult cover_frame(const Frame& frame, const CoverSettings& settings, SheetPlan* plan) {
    const CoverProblem problem = cover_problem(frame, settings.sizes, settings.max_colors);
    if (!every_pixel_fits(problem)) return {{}, CoverError::too_many_colors};
    // The best cover on the 8-pixel grid first: a bound the free search then
    // has to beat, so no frame ever takes more sprites than the grid needs.
    const std::int64_t grid_budget = settings.step_budget / 4;
    const SearchResult grid = search_cover(problem, 8, std::nullopt, grid_budget);
    std::optional<std::vector<PlacedSprite>> incumbent;
    if (grid.found) incumbent = grid.sprites;
    const SearchResult free = search_cover(problem, 1, incumbent, settings.step_budget - grid.steps);
    // Among covers with as few sprites, the one whose sprites, each moved to
    // its best place, add the fewest tiles to the sheet.
    const std::vector<std::vector<PlacedSprite>> covers =
        equal_covers(problem, free.sprites, settings.equal_covers, settings.step_budget);
    SheetPlan scratch;
    SheetPlan& sheet = plan != nullptr ? *plan : scratch;
    FrameTiles tiles(frame, settings.sizes);
    FrameCover cover{{}, free.proven};
    std::int32_t best_cost = 0;
    bool chosen = false;
    for (const std::vector<PlacedSprite>& candidate : covers) {
        std::vector<PlacedSprite> sprites = candidate;
        std::vector<std::int32_t> added;
        const std::int32_t cost = plan_tiles(problem, tiles, sheet, sprites, added);
        sheet.undo(added);
        if (!chosen || sprites.size() < cover.sprites.size() ||
            (sprites.size() == cover.sprites.size() && cost < best_cost)) {
            cover.sprites = sprites;
            best_cost = cost;
            chosen = true;
        }
    }
    // Placed for good: the next frames plan beside these tiles.
    std::vector<std::int32_t> added;
    plan_tiles(problem, tiles, sheet, cover.sprites, added);
    return {cover, std::nullopt};
}

SheetCover cover_frames(std::span<const Frame> frames, const CoverSettings& settings) {
    SheetCover result;
    SheetPlan plan;
    for (std::size_t index = 0; index < frames.size(); ++index) {
        const Frame& frame = frames[index];
        std::optional<FrameCover> cover;
        for (std::size_t earlier = 0; earlier < index && !cover; ++earlier) {
            for (const Flip flip : {Flip::none, Flip::horizontal, Flip::vertical, Flip::both}) {
                if (!mirrors(frame, frames[earlier], flip)) continue;
                cover = mirrored_cover(result.frames[earlier], frame, settings.sizes, flip);
                break;
            }
        }
        if (!cover) {
            CoverResult fresh = cover_frame(frame, settings, &plan);
            if (fresh.error) {
                result.frames.clear();
                result.error = fresh.error;
                result.failed_frame = static_cast<std::int32_t>(index);
                return result;
            }
            cover = std::move(fresh.cover);
        }
        result.frames.push_back(std::move(*cover));
    }
    return result;
}

}  // namespace tessor
