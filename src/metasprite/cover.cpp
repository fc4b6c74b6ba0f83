#include "metasprite/cover.hpp"

#include "metasprite/cover_search.hpp"
#include "metasprite/sheet_plan.hpp"
#include "metasprite/tile_bound.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <memory>
#include <unordered_map>

namespace tessor {
namespace {

// Covers of a frame improved two sprites at a time, the cheapest first, and
// the candidates one such improvement may try: moving pairs costs more than
// moving single sprites, so the work stays bounded on large frames.
constexpr std::size_t pair_tries = 4;
constexpr std::int64_t pair_budget = 1000000;
// Sprites a frame of a sheet may take beyond its fewest where they save the
// sheet tiles: one at most, and never past the fewest its 8-pixel grid
// needs. A frame covered alone keeps to its fewest.
constexpr std::size_t spare_sprites = 1;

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
    // Only the sprites that overlap this one matter: a large frame has many.
    std::vector<PlacedSprite> overlapping;
    for (std::size_t other = 0; other < sprites.size(); ++other) {
        const PlacedSprite sprite = sprites[other];
        const std::int32_t other_side = problem.sizes.side(sprite.large);
        if (other != index && sprite.x < mine.x + side && mine.x < sprite.x + other_side &&
            sprite.y < mine.y + side && mine.y < sprite.y + other_side) {
            overlapping.push_back(sprite);
        }
    }
    Box box{0, 0, -1, -1};
    bool any = false;
    for (std::int32_t r = std::max(mine.y, 0); r < std::min(mine.y + side, height); ++r) {
        RowBits bits = problem.opaque[static_cast<std::size_t>(r)];
        bits.words[0] &= columns.words[0];
        bits.words[1] &= columns.words[1];
        for (const PlacedSprite sprite : overlapping) {
            if (!bits.any()) break;
            const std::int32_t other_side = problem.sizes.side(sprite.large);
            if (r < sprite.y || r >= sprite.y + other_side) continue;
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

std::int32_t opaque_in(const CoverProblem& problem, PlacedSprite sprite) {
    const std::int32_t side = problem.sizes.side(sprite.large);
    const RowBits columns = column_range(sprite.x, sprite.x + side);
    std::int32_t count = 0;
    for (std::int32_t r = std::max(sprite.y, 0);
         r < std::min(sprite.y + side, problem.frame->height); ++r) {
        const RowBits& bits = problem.opaque[static_cast<std::size_t>(r)];
        count += std::popcount(bits.words[0] & columns.words[0]) +
                 std::popcount(bits.words[1] & columns.words[1]);
    }
    return count;
}

// What a square holds besides the pixels it must: its colours, then its
// opaque pixels. Of sprites adding as many tiles the one with the least: a
// square of few colours tends to hold one part of the character alone (a
// head, the legs), which other frames are likelier to show alike, and rows
// of colours pack more easily. Preferring the grid, a square on the 8-pixel
// grid comes first: its quarters are cells of the frame's grid, which frames
// planned later repeat more often than blocks at other offsets.
std::int64_t clutter(const CoverProblem& problem, PlacedSprite sprite) {
    const bool off_grid = problem.prefer_grid && (sprite.x % 8 != 0 || sprite.y % 8 != 0);
    return (off_grid ? std::int64_t{1} << 40 : 0) +
           std::int64_t{problem.fit(sprite.large).colors_at(sprite.x, sprite.y)} * 65536 +
           opaque_in(problem, sprite);
}

// Moves or resizes each sprite in turn, keeping the cover whole, to where it
// adds the fewest tiles to the plan beside those before it (the sheet's own
// tiles, mirrored or not, and those of the sprites already moved), and drops
// sprites that the others make redundant; the count of sprites never grows.
// The sprites are left placed in the plan; `added` receives the new tiles.
// Once the plan's work passes `work_limit` the sprites stay where they are.
std::int32_t plan_tiles(const CoverProblem& problem, FrameTiles& tiles, SheetPlan& plan,
                        std::vector<PlacedSprite>& sprites, std::vector<std::int32_t>& added,
                        std::int64_t work_limit) {
    const SpriteSizes sizes = problem.sizes;
    std::int32_t total = 0;
    for (std::size_t index = 0; index < sprites.size();) {
        const Box box = own_pixels(problem, sprites, index);
        if (box.right < box.left) {
            sprites.erase(sprites.begin() + static_cast<std::ptrdiff_t>(index));
            continue;
        }
        PlacedSprite best = sprites[index];
        std::int32_t best_cost =
            plan.find(tiles.oriented(best), sizes.side(best.large) / 8, false).added;
        std::int64_t best_clutter = clutter(problem, best);
        for (const bool large : {false, true}) {
            if (best_cost == 0) break;
            const std::int32_t side = sizes.side(large);
            if (box.right - box.left >= side || box.bottom - box.top >= side) continue;
            const SquareFit& fit = problem.fit(large);
            for (std::int32_t y = box.bottom - side + 1; y <= box.top && best_cost > 0; ++y) {
                for (std::int32_t x = box.right - side + 1; x <= box.left && best_cost > 0; ++x) {
                    if (plan.work() >= work_limit) break;
                    if (!fit.at(x, y)) continue;
                    const PlacedSprite sprite{x, y, large};
                    const std::int32_t cost =
                        plan.find(tiles.oriented(sprite), side / 8, false).added;
                    if (cost > best_cost) continue;
                    const std::int64_t held = clutter(problem, sprite);
                    if (cost < best_cost || held < best_clutter) {
                        best = sprite;
                        best_cost = cost;
                        best_clutter = held;
                    }
                }
            }
        }
        sprites[index] = best;
        const std::int32_t span = sizes.side(best.large) / 8;
        const OrientedTiles<std::uint64_t>& oriented = tiles.oriented(best);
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
    const auto opaque_count = [](const Frame& f) {
        return std::count_if(f.pixels.begin(), f.pixels.end(), is_opaque);
    };
    if (opaque_count(frame) != opaque_count(earlier)) return false;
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

// What the search leaves for one frame: the covers with the fewest sprites
// it found, the first found first.
struct FrameSearch {
    CoverProblem problem;
    std::vector<std::vector<PlacedSprite>> covers;
    bool proven = false;
    std::size_t spare = 0;  // sprites beyond the fewest the covers may take
};

// `spare`: sprites beyond the fewest the covers compared may take.
std::optional<FrameSearch> search_frame(const Frame& frame, const CoverSettings& settings,
                                        std::size_t spare) {
    FrameSearch search;
    search.problem = cover_problem(frame, settings.sizes, settings.max_colors);
    if (!every_pixel_fits(search.problem)) return std::nullopt;
    // The best cover on the 8-pixel grid first: a bound the free search then
    // has to beat, so no frame ever takes more sprites than the grid needs.
    const std::int64_t grid_budget = settings.step_budget / 4;
    const CoverSearchResult grid = search_cover(search.problem, 8, std::nullopt, grid_budget);
    std::optional<std::vector<PlacedSprite>> incumbent;
    if (grid.found) incumbent = grid.sprites;
    const CoverSearchResult free =
        search_cover(search.problem, 1, incumbent, settings.step_budget - grid.steps);
    search.proven = free.proven;
    // Covers with a spare sprite are compared too, but never more sprites
    // than the 8-pixel grid needs (when proven).
    const std::size_t extra = grid.proven && grid.sprites.size() > free.sprites.size()
                                  ? std::min(spare, grid.sprites.size() - free.sprites.size())
                                  : 0;
    search.spare = extra;
    search.covers = equal_covers(search.problem, free.sprites, settings.equal_covers * (1 + extra),
                                 settings.step_budget, extra);
    // The grid's own cover too, when as good: where frames repeat cells of
    // the grid, its tiles are shared.
    if (grid.found && grid.sprites.size() <= free.sprites.size() + extra &&
        std::find(search.covers.begin(), search.covers.end(), grid.sprites) == search.covers.end())
        search.covers.push_back(grid.sprites);
    return search;
}

// New tiles single sprites would add to a plan that stays as it is, each
// worked out once.
class SpriteCosts {
public:
    SpriteCosts(const CoverProblem& problem, FrameTiles& tiles, const SheetPlan& plan)
        : problem_(problem), tiles_(tiles), plan_(plan) {
        for (const bool large : {false, true}) {
            const SquareFit& fit = problem.fit(large);
            memo_[large ? 1 : 0].assign(
                static_cast<std::size_t>(fit.columns) * static_cast<std::size_t>(fit.rows), -1);
            clutter_[large ? 1 : 0].assign(memo_[large ? 1 : 0].size(), -1);
        }
    }

    std::int32_t cost(PlacedSprite sprite) {
        std::int32_t& known = memo_[sprite.large ? 1 : 0][slot(sprite)];
        if (known < 0) {
            const std::int32_t span = problem_.fit(sprite.large).side / 8;
            known = plan_.find(tiles_.oriented(sprite), span, false).added;
        }
        return known;
    }

    std::int64_t clutter_of(PlacedSprite sprite) {
        std::int64_t& known = clutter_[sprite.large ? 1 : 0][slot(sprite)];
        if (known < 0) known = clutter(problem_, sprite);
        return known;
    }

private:
    // Where a sprite's corner lies among the places its size can take.
    [[nodiscard]] std::size_t slot(PlacedSprite sprite) const {
        const SquareFit& fit = problem_.fit(sprite.large);
        return static_cast<std::size_t>(sprite.y + fit.side - 1) *
                   static_cast<std::size_t>(fit.columns) +
               static_cast<std::size_t>(sprite.x + fit.side - 1);
    }

    const CoverProblem& problem_;
    FrameTiles& tiles_;
    const SheetPlan& plan_;
    std::array<std::vector<std::int32_t>, 2> memo_;
    std::array<std::vector<std::int64_t>, 2> clutter_;
};

struct Pair {
    std::vector<PlacedSprite> sprites;  // one or two
    std::int32_t cost = 0;
    std::int64_t clutter = 0;
};

// The first and the last opaque column of a row that has any.
std::int32_t first_column(const RowBits& bits) {
    return bits.words[0] != 0 ? std::countr_zero(bits.words[0])
                              : 64 + std::countr_zero(bits.words[1]);
}
std::int32_t last_column(const RowBits& bits) {
    return bits.words[1] != 0 ? 127 - std::countl_zero(bits.words[1])
                              : 63 - std::countl_zero(bits.words[0]);
}

// The rows a sprite spans within the frame.
std::pair<std::int32_t, std::int32_t> rows_of(SpriteSizes sizes, std::int32_t height,
                                              PlacedSprite sprite) {
    return {std::max(sprite.y, 0), std::min(sprite.y + sizes.side(sprite.large), height)};
}

// `rows` less the pixels `sprite` shows.
void remove_sprite(std::vector<RowBits>& rows, SpriteSizes sizes, PlacedSprite sprite) {
    const RowBits columns = column_range(sprite.x, sprite.x + sizes.side(sprite.large));
    const auto [first, last] = rows_of(sizes, static_cast<std::int32_t>(rows.size()), sprite);
    for (std::int32_t r = first; r < last; ++r) {
        RowBits& bits = rows[static_cast<std::size_t>(r)];
        bits.words[0] &= ~columns.words[0];
        bits.words[1] &= ~columns.words[1];
    }
}

// How many of the pixels of `rows` the sprite shows.
std::int32_t pixels_shown(const std::vector<RowBits>& rows, SpriteSizes sizes,
                          PlacedSprite sprite) {
    const RowBits columns = column_range(sprite.x, sprite.x + sizes.side(sprite.large));
    const auto [first, last] = rows_of(sizes, static_cast<std::int32_t>(rows.size()), sprite);
    std::int32_t count = 0;
    for (std::int32_t r = first; r < last; ++r) {
        const RowBits& bits = rows[static_cast<std::size_t>(r)];
        count += std::popcount(bits.words[0] & columns.words[0]) +
                 std::popcount(bits.words[1] & columns.words[1]);
    }
    return count;
}

// The bounding box of the pixels of `rows` from row `from` on.
Box pixels_box(const std::vector<RowBits>& rows, std::int32_t from) {
    Box box{0, 0, -1, -1};
    for (auto r = static_cast<std::size_t>(from); r < rows.size(); ++r) {
        const RowBits& bits = rows[r];
        if (!bits.any()) continue;
        const auto row = static_cast<std::int32_t>(r);
        if (box.right < box.left) box = {first_column(bits), row, last_column(bits), row};
        box.left = std::min(box.left, first_column(bits));
        box.right = std::max(box.right, last_column(bits));
        box.bottom = row;
    }
    return box;
}

// What the pair moves share: the frame, the costs and the work they may take.
struct PairSearch {
    const CoverProblem& problem;
    SpriteCosts costs;
    const SheetPlan& plan;
    std::int64_t work_limit;
    std::int64_t pair_limit;
    // Candidates tried (a first sprite counts its frame's rows, the work of
    // finding what it leaves): bounds the moves on large frames.
    std::int64_t tries = 0;
    std::vector<RowBits> left;  // kept between candidates, for its memory

    [[nodiscard]] bool out_of_work() const {
        return plan.work() >= work_limit || tries >= pair_limit;
    }
};

bool touching(SpriteSizes sizes, PlacedSprite a, PlacedSprite b) {
    const std::int32_t side_a = sizes.side(a.large);
    const std::int32_t side_b = sizes.side(b.large);
    return a.x <= b.x + side_b && b.x <= a.x + side_a && a.y <= b.y + side_b && b.y <= a.y + side_a;
}

// The second sprite that, beside `a`, covers `box` for the fewest tiles,
// kept in `best` where it does better.
void best_second(PairSearch& search, PlacedSprite a, std::int32_t cost_a, const Box& box,
                 Pair& best) {
    const SpriteSizes sizes = search.problem.sizes;
    for (const bool large_b : {false, true}) {
        const std::int32_t side_b = sizes.side(large_b);
        if (box.right - box.left >= side_b || box.bottom - box.top >= side_b) continue;
        for (std::int32_t yb = box.bottom - side_b + 1; yb <= box.top; ++yb) {
            for (std::int32_t xb = box.right - side_b + 1; xb <= box.left; ++xb) {
                const PlacedSprite b{xb, yb, large_b};
                if (!search.problem.fit(large_b).at(xb, yb)) continue;
                ++search.tries;
                const std::int32_t cost = cost_a + search.costs.cost(b);
                if (cost > best.cost) continue;
                const std::int64_t held = search.costs.clutter_of(a) + search.costs.clutter_of(b);
                if (cost < best.cost || held < best.clutter) best = {{a, b}, cost, held};
            }
        }
    }
}

// The two (or one) sprites that cover `rest` for the fewest tiles, the
// first holding its first pixel at (`column`, `row`), kept in `best` where
// they do better. False when the work ran out: the pair then stays.
bool best_replacement(PairSearch& search, const std::vector<RowBits>& rest, std::int32_t row,
                      std::int32_t column, Pair& best) {
    const SpriteSizes sizes = search.problem.sizes;
    const auto height = static_cast<std::int32_t>(rest.size());
    for (const bool large_a : {false, true}) {
        const std::int32_t side_a = sizes.side(large_a);
        for (std::int32_t ya = row - side_a + 1; ya <= row; ++ya) {
            for (std::int32_t xa = column - side_a + 1; xa <= column; ++xa) {
                const PlacedSprite a{xa, ya, large_a};
                if (!search.problem.fit(large_a).at(xa, ya)) continue;
                if (search.out_of_work()) return false;
                search.tries += height;
                const std::int32_t cost_a = search.costs.cost(a);
                if (cost_a > best.cost) continue;
                search.left = rest;
                remove_sprite(search.left, sizes, a);
                const Box box = pixels_box(search.left, row);
                if (box.right < box.left) {
                    // One sprite holds it all: nothing beside it can do better.
                    best = {{a}, cost_a, search.costs.clutter_of(a)};
                    return true;
                }
                best_second(search, a, cost_a, box, best);
            }
        }
    }
    return true;
}

// Two sprites at a time taken out and the pixels only they covered covered
// again by the two (or one) that add the fewest tiles: the first uncovered
// pixel lies in one of them, the rest in the other. Moves one sprite at a
// time can't make, as when the lower sprite must rise for the upper one to
// hold the head alone.
void improve_pairs(const CoverProblem& problem, FrameTiles& tiles, const SheetPlan& plan,
                   std::vector<PlacedSprite>& sprites, std::int64_t work_limit,
                   std::int64_t pair_limit) {
    const std::int32_t height = problem.frame->height;
    PairSearch search{problem, SpriteCosts(problem, tiles, plan), plan, work_limit, pair_limit, 0,
                      {}};
    for (int round = 0; round < 3; ++round) {
        bool improved = false;
        for (std::size_t i = 0; i < sprites.size(); ++i) {
            for (std::size_t j = i + 1; j < sprites.size(); ++j) {
                if (search.out_of_work()) return;
                // Sprites apart from each other move as well one at a time.
                if (!touching(problem.sizes, sprites[i], sprites[j])) continue;
                std::vector<RowBits> rest = problem.opaque;
                for (std::size_t k = 0; k < sprites.size(); ++k) {
                    if (k != i && k != j) remove_sprite(rest, problem.sizes, sprites[k]);
                }
                std::int32_t row = 0;
                while (row < height && !rest[static_cast<std::size_t>(row)].any())
                    ++row;
                if (row == height) continue;  // left to the single moves, which drop them
                const std::int32_t column = first_column(rest[static_cast<std::size_t>(row)]);
                Pair best{
                    {sprites[i], sprites[j]},
                    search.costs.cost(sprites[i]) + search.costs.cost(sprites[j]),
                    search.costs.clutter_of(sprites[i]) + search.costs.clutter_of(sprites[j])};
                if (!best_replacement(search, rest, row, column, best)) return;
                if (best.sprites.size() == 2 && best.sprites[0] == sprites[i] &&
                    best.sprites[1] == sprites[j])
                    continue;
                sprites[i] = best.sprites[0];
                if (best.sprites.size() == 2) {
                    sprites[j] = best.sprites[1];
                } else {
                    sprites.erase(sprites.begin() + static_cast<std::ptrdiff_t>(j));
                }
                improved = true;
            }
        }
        if (!improved) return;
    }
}

// The small sprite holding the pixel at (`column`, `row`) that adds the
// fewest tiles to the plan, then covers the most of `rest`. Every opaque
// pixel lies in some small square within the limit.
PlacedSprite cheapest_small_sprite(const CoverProblem& problem, FrameTiles& tiles,
                                   const SheetPlan& plan, const std::vector<RowBits>& rest,
                                   std::int32_t row, std::int32_t column) {
    const SquareFit& fit = problem.fit(false);
    const std::int32_t side = problem.sizes.small;
    std::optional<PlacedSprite> best;
    std::int32_t best_cost = 0;
    std::int32_t best_gain = 0;
    for (std::int32_t y = row - side + 1; y <= row; ++y) {
        for (std::int32_t x = column - side + 1; x <= column; ++x) {
            if (!fit.at(x, y)) continue;
            const PlacedSprite sprite{x, y, false};
            const std::int32_t cost = plan.find(tiles.oriented(sprite), 1, false).added;
            const std::int32_t covered = pixels_shown(rest, problem.sizes, sprite);
            if (!best || cost < best_cost || (cost == best_cost && covered > best_gain)) {
                best = sprite;
                best_cost = cost;
                best_gain = covered;
            }
        }
    }
    return *best;
}

// `sprites[index]` taken out and the pixels only it covered covered again by
// at most `most` small sprites, each where it adds the fewest tiles to the
// plan (beside the frame's other sprites), then where it covers the most of
// what is left: a small sprite can show any tile the sheet holds, so a large
// one whose quarters the sheet holds apart, or that holds blank quarters,
// may cost fewer tiles as small ones. Nothing when more are needed. The plan
// is left as it was.
std::optional<std::vector<PlacedSprite>> split_sprite(const CoverProblem& problem,
                                                      FrameTiles& tiles, SheetPlan& plan,
                                                      const std::vector<PlacedSprite>& sprites,
                                                      std::size_t index, std::size_t most) {
    const SpriteSizes sizes = problem.sizes;
    const std::int32_t height = problem.frame->height;
    std::vector<RowBits> rest = problem.opaque;
    std::vector<std::int32_t> added;
    const auto place = [&](PlacedSprite sprite) {
        const std::int32_t span = sizes.side(sprite.large) / 8;
        const OrientedTiles<std::uint64_t>& oriented = tiles.oriented(sprite);
        const SheetPlan::Placement placement = plan.find(oriented, span, true);
        if (placement.tile < 0) return;
        const std::vector<std::int32_t> cells = plan.place(oriented, span, placement);
        added.insert(added.end(), cells.begin(), cells.end());
    };
    for (std::size_t k = 0; k < sprites.size(); ++k) {
        if (k == index) continue;
        remove_sprite(rest, sizes, sprites[k]);
        place(sprites[k]);
    }
    std::vector<PlacedSprite> small;
    bool whole = true;
    for (std::int32_t row = 0; row < height;) {
        const RowBits& bits = rest[static_cast<std::size_t>(row)];
        if (!bits.any()) {
            ++row;
            continue;
        }
        if (small.size() >= most) {
            whole = false;
            break;
        }
        const PlacedSprite best =
            cheapest_small_sprite(problem, tiles, plan, rest, row, first_column(bits));
        small.push_back(best);
        remove_sprite(rest, sizes, best);
        place(best);
    }
    plan.undo(added);
    if (!whole) return std::nullopt;
    std::vector<PlacedSprite> result = sprites;
    result.erase(result.begin() + static_cast<std::ptrdiff_t>(index));
    result.insert(result.begin() + static_cast<std::ptrdiff_t>(index), small.begin(), small.end());
    return result;
}

// Of the covers, the one whose sprites, each moved to its best place, add
// the fewest tiles to the plan; the plan is left as it was.
std::vector<PlacedSprite> cheapest_cover(const FrameSearch& search, FrameTiles& tiles,
                                         SheetPlan& plan, std::int64_t budget) {
    // The budgets are a 32x32 frame's; a smaller frame has less to look at
    // and gets its share (at least a sixteenth), so that a sheet of tiny
    // frames with large sprites can't take long.
    const std::int64_t area =
        std::int64_t{search.problem.frame->width} * search.problem.frame->height;
    const std::int64_t share = std::clamp<std::int64_t>(area, 64, 1024);
    const std::int64_t work_limit = plan.work() + budget * share / 1024;
    const std::int64_t pair_limit = pair_budget * share / 1024;
    struct Scored {
        std::vector<PlacedSprite> sprites;
        std::int32_t cost = 0;
    };
    const auto score = [&](std::vector<PlacedSprite> sprites) {
        std::vector<std::int32_t> added;
        const std::int32_t cost =
            plan_tiles(search.problem, tiles, plan, sprites, added, work_limit);
        plan.undo(added);
        return Scored{std::move(sprites), cost};
    };
    // Fewest sprites first, unless the frame may spend a sprite on tiles.
    const auto better = [&search](const Scored& a, const Scored& b) {
        if (search.spare == 0 && a.sprites.size() != b.sprites.size())
            return a.sprites.size() < b.sprites.size();
        if (a.cost != b.cost) return a.cost < b.cost;
        return a.sprites.size() < b.sprites.size();
    };
    std::vector<Scored> scored;
    for (const std::vector<PlacedSprite>& candidate : search.covers)
        scored.push_back(score(candidate));
    std::stable_sort(scored.begin(), scored.end(), better);
    // With a sprite to spend, the few best with one large sprite split into
    // small ones that show tiles the sheet holds.
    const std::size_t most = search.covers.front().size() + search.spare;
    for (std::size_t i = 0;
         search.spare > 0 && i < std::min<std::size_t>(scored.size(), pair_tries); ++i) {
        const std::vector<PlacedSprite> sprites = scored[i].sprites;
        if (sprites.size() >= most) continue;
        for (std::size_t k = 0; k < sprites.size(); ++k) {
            if (!sprites[k].large || plan.work() >= work_limit) continue;
            std::optional<std::vector<PlacedSprite>> split =
                split_sprite(search.problem, tiles, plan, sprites, k, most - sprites.size() + 1);
            if (split) scored.push_back(score(std::move(*split)));
        }
    }
    std::stable_sort(scored.begin(), scored.end(), better);
    // The few best moved two sprites at a time too, which costs more; such
    // moves never make a cover worse, and of equal ones the first is kept.
    std::optional<Scored> best;
    for (std::size_t i = 0; i < std::min<std::size_t>(scored.size(), pair_tries); ++i) {
        std::vector<PlacedSprite> sprites = scored[i].sprites;
        improve_pairs(search.problem, tiles, plan, sprites, work_limit, pair_limit);
        Scored improved = score(std::move(sprites));
        if (!best || better(improved, *best)) best = std::move(improved);
    }
    return best->sprites;
}

// Each sprite's tiles placed where they add the fewest; `tiles_of` gives a
// sprite's tiles in every orientation.
template <class TilesOf>
void place_each(const std::vector<PlacedSprite>& sprites, SpriteSizes sizes, SheetPlan& plan,
                std::int32_t& overflow, TilesOf tiles_of) {
    for (const PlacedSprite sprite : sprites) {
        const std::int32_t span = sizes.side(sprite.large) / 8;
        const OrientedTiles<std::uint64_t>& oriented = tiles_of(sprite);
        const SheetPlan::Placement placement = plan.find(oriented, span, true);
        if (placement.tile < 0) {
            overflow += placement.added;
            continue;
        }
        plan.place(oriented, span, placement);
    }
}

void place_all(const Frame& frame, SpriteSizes sizes, const std::vector<PlacedSprite>& sprites,
               SheetPlan& plan, std::int32_t& overflow) {
    OrientedTiles<std::uint64_t> scratch;
    place_each(
        sprites, sizes, plan, overflow, [&](PlacedSprite sprite) -> const auto& {
            scratch = sprite_tiles(frame, sizes, sprite);
            return scratch;
        });
}

// The tiles of the sprites the sheet's plans place, kept from one plan to
// the next while they take at most `kept_bytes`: the passes plan the whole
// sheet again for each trial, and most sprites stay where they were.
class PlacedTiles {
public:
    PlacedTiles(std::span<const Frame> frames, SpriteSizes sizes, std::int64_t kept_bytes)
        : frames_(frames), sizes_(sizes), kept_(frames.size()), room_(kept_bytes) {}

    void place(std::size_t index, const std::vector<PlacedSprite>& sprites, SheetPlan& plan,
               std::int32_t& overflow) {
        const Frame& frame = frames_[index];
        auto& kept = kept_[index];
        place_each(
            sprites, sizes_, plan, overflow, [&](PlacedSprite sprite) -> const auto& {
                const std::int64_t key = (std::int64_t{sprite.y} + max_frame_side) << 32U |
                                         (std::int64_t{sprite.x} + max_frame_side) << 1U |
                                         (sprite.large ? 1 : 0);
                const auto found = kept.find(key);
                if (found != kept.end()) return found->second;
                scratch_ = sprite_tiles(frame, sizes_, sprite);
                const std::int64_t bytes = entry_bytes(scratch_);
                if (bytes > room_) return scratch_;
                room_ -= bytes;
                return kept.emplace(key, scratch_).first->second;
            });
    }

private:
    static std::int64_t entry_bytes(const OrientedTiles<std::uint64_t>& tiles) {
        return static_cast<std::int64_t>(sizeof(tiles) + 64 +
                                         4 * tiles[0].size() * sizeof(std::uint64_t));
    }

    std::span<const Frame> frames_;
    SpriteSizes sizes_;
    std::vector<std::unordered_map<std::int64_t, OrientedTiles<std::uint64_t>>> kept_;
    std::int64_t room_;
    OrientedTiles<std::uint64_t> scratch_;
};

// The plan of every frame's sprites in order but those of the frames marked
// to leave out; returns the tiles it takes.
std::int32_t plan_without(const std::vector<FrameCover>& covers, PlacedTiles& placed,
                          const std::vector<bool>& left_out, SheetPlan& plan) {
    plan = SheetPlan();
    std::int32_t overflow = 0;
    for (std::size_t f = 0; f < covers.size(); ++f) {
        if (!left_out[f]) placed.place(f, covers[f].sprites, plan, overflow);
    }
    return plan.filled() + overflow;
}

struct Mirror {
    std::size_t source = 0;
    Flip flip = Flip::none;
};

// A frame's pixels seen through `flip`, hashed.
std::uint64_t frame_hash(const Frame& frame, Flip flip) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    const auto mix = [&hash](std::uint64_t value) {
        hash ^= value;
        hash *= 0x100000001b3u;
    };
    mix(static_cast<std::uint64_t>(frame.width) << 32U | static_cast<std::uint32_t>(frame.height));
    for (std::int32_t y = 0; y < frame.height; ++y) {
        for (std::int32_t x = 0; x < frame.width; ++x)
            mix(flipped_at(frame, x, y, flip));
    }
    return hash;
}

// The frames that are no mirror image of one before them, found by their
// pixels' hash in each orientation: a sheet of many frames compares each only
// with those that may be equal.
class EarlierFrames {
public:
    // The first such frame (then the first flip) that `frame` mirrors.
    [[nodiscard]] std::optional<Mirror> mirrored_by(std::span<const Frame> frames,
                                                    const Frame& frame) const {
        const auto [first, last] = by_hash_.equal_range(frame_hash(frame, Flip::none));
        std::optional<Mirror> found;
        for (auto at = first; at != last; ++at) {
            const Mirror candidate = at->second;
            const bool earlier_one =
                !found || candidate.source < found->source ||
                (candidate.source == found->source && candidate.flip < found->flip);
            if (earlier_one && mirrors(frame, frames[candidate.source], candidate.flip))
                found = candidate;
        }
        return found;
    }

    void add(std::span<const Frame> frames, std::size_t index) {
        for (const Flip flip : {Flip::none, Flip::horizontal, Flip::vertical, Flip::both})
            by_hash_.emplace(frame_hash(frames[index], flip), Mirror{index, flip});
    }

private:
    std::unordered_multimap<std::uint64_t, Mirror> by_hash_;
};

// A cover is proven the fewest where the search proved its count and the
// frame kept to it rather than spending a sprite on tiles.
void mark_proven(const std::vector<std::optional<FrameSearch>>& searches,
                 const std::vector<std::optional<Mirror>>& mirrors_of,
                 std::vector<FrameCover>& covers) {
    for (std::size_t f = 0; f < covers.size(); ++f) {
        const std::size_t source = mirrors_of[f] ? mirrors_of[f]->source : f;
        if (!searches[source]) continue;
        covers[f].proven_fewest =
            searches[source]->proven &&
            covers[f].sprites.size() == searches[source]->covers.front().size();
    }
}

// The order frames are first planned in. Each start ends in its own local
// optimum (the passes keep only changes that lower the sheet's tiles), so
// the sheet tries a few and keeps the best.
enum class StartOrder : std::uint8_t {
    reading,       // frames in reading order
    forced_first,  // frames with no sprite to spend first, those with one after
    backwards,     // the last frame first
};

std::vector<std::size_t> start_order(StartOrder start,
                                     const std::vector<std::optional<FrameSearch>>& searches,
                                     const std::vector<std::optional<Mirror>>& mirrors_of) {
    std::vector<std::size_t> order;
    for (std::size_t index = 0; index < searches.size(); ++index) {
        if (!mirrors_of[index]) order.push_back(index);
    }
    if (start == StartOrder::forced_first) {
        std::stable_partition(order.begin(), order.end(), [&searches](std::size_t index) {
            return searches[index]->spare == 0;
        });
    } else if (start == StartOrder::backwards) {
        std::reverse(order.begin(), order.end());
    }
    return order;
}

constexpr std::array<StartOrder, 3> starts = {StartOrder::reading, StartOrder::forced_first,
                                              StartOrder::backwards};

// Each frame's blocks, worked out once for all starts and passes while the
// memory they may take stays within `kept_bytes`; the frames beyond work
// theirs out each time they are planned.
class SheetTiles {
public:
    SheetTiles(std::span<const Frame> frames, SpriteSizes sizes,
               const std::vector<std::optional<FrameSearch>>& searches, std::int64_t kept_bytes,
               std::int64_t placed_bytes)
        : frames_(frames),
          sizes_(sizes),
          kept_(frames.size()),
          placed_(frames, sizes, placed_bytes) {
        std::int64_t bytes = 0;
        for (std::size_t index = 0; index < frames.size(); ++index) {
            if (!searches[index]) continue;
            bytes += FrameTiles::most_bytes(frames[index], sizes);
            if (bytes > kept_bytes) break;
            kept_[index] = std::make_unique<FrameTiles>(frames[index], sizes);
        }
    }

    // The frame's blocks; `scratch` holds them when they are not kept.
    FrameTiles& of(std::size_t index, std::optional<FrameTiles>& scratch) {
        if (kept_[index]) return *kept_[index];
        return scratch.emplace(frames_[index], sizes_);
    }

    // The placed sprites' tiles, for every plan of the sheet.
    PlacedTiles& placed() { return placed_; }

private:
    std::span<const Frame> frames_;
    SpriteSizes sizes_;
    std::vector<std::unique_ptr<FrameTiles>> kept_;
    PlacedTiles placed_;
};

// Every frame planned beside the tiles of those planned before it, in the
// start's order (a mirror takes its earlier frame's sprites mirrored), then
// the passes; `total` receives the tiles the sheet takes, and `work` grows by
// the tiles the plans looked up and compared.
std::vector<FrameCover> plan_sheet(std::span<const Frame> frames, const CoverSettings& settings,
                                   const std::vector<std::optional<FrameSearch>>& searches,
                                   const std::vector<std::optional<Mirror>>& mirrors_of,
                                   SheetTiles& sheet_tiles, StartOrder start, std::int32_t& total,
                                   std::int64_t& work) {
    SheetPlan plan;
    PlacedTiles& placed_tiles = sheet_tiles.placed();
    std::vector<FrameCover> covers(frames.size());
    for (const std::size_t index : start_order(start, searches, mirrors_of)) {
        std::optional<FrameTiles> scratch;
        FrameTiles& tiles = sheet_tiles.of(index, scratch);
        covers[index] = {cheapest_cover(*searches[index], tiles, plan, settings.tile_budget),
                         searches[index]->proven};
        std::int32_t overflow = 0;
        placed_tiles.place(index, covers[index].sprites, plan, overflow);
    }
    for (std::size_t index = 0; index < frames.size(); ++index) {
        if (!mirrors_of[index]) continue;
        const Mirror mirror = *mirrors_of[index];
        covers[index] =
            mirrored_cover(covers[mirror.source], frames[index], settings.sizes, mirror.flip);
    }
    // Each frame planned again beside the tiles of all the others, later
    // frames too; a change is kept only where the whole sheet takes fewer
    // tiles, so the passes never make it worse.
    // The sheet planned afresh but for the frames left out, the work of the
    // plan it replaces counted first.
    const auto replan = [&](const std::vector<FrameCover>& of, const std::vector<bool>& left_out) {
        work += plan.work();
        return plan_without(of, placed_tiles, left_out, plan);
    };
    const std::vector<bool> none(frames.size(), false);
    total = replan(covers, none);
    // Each trial plans the whole sheet twice: on sheets of many sprites the
    // passes stop after a fixed count of sprites placed.
    std::int64_t sprite_count = 0;
    for (const FrameCover& cover : covers) {
        sprite_count += static_cast<std::int64_t>(cover.sprites.size());
    }
    std::int64_t placed = 0;
    for (std::int32_t pass = 0; pass < settings.sheet_passes; ++pass) {
        for (std::size_t index = 0; index < frames.size(); ++index) {
            if (!searches[index]) continue;
            if (placed >= settings.pass_budget) {
                work += plan.work();
                return covers;
            }
            placed += 2 * sprite_count;
            std::vector<bool> left_out(frames.size(), false);
            left_out[index] = true;
            for (std::size_t f = 0; f < frames.size(); ++f) {
                if (mirrors_of[f] && mirrors_of[f]->source == index) left_out[f] = true;
            }
            replan(covers, left_out);
            std::optional<FrameTiles> scratch;
            FrameTiles& tiles = sheet_tiles.of(index, scratch);
            std::vector<PlacedSprite> sprites =
                cheapest_cover(*searches[index], tiles, plan, settings.tile_budget);
            if (sprites == covers[index].sprites) continue;
            std::vector<FrameCover> trial = covers;
            trial[index].sprites = sprites;
            for (std::size_t f = 0; f < frames.size(); ++f) {
                if (!mirrors_of[f] || mirrors_of[f]->source != index) continue;
                trial[f] =
                    mirrored_cover(trial[index], frames[f], settings.sizes, mirrors_of[f]->flip);
            }
            const std::int32_t trial_total = replan(trial, none);
            if (trial_total < total) {
                total = trial_total;
                covers = std::move(trial);
            }
        }
    }
    work += plan.work();
    return covers;
}

}  // namespace

CoverResult cover_frame(const Frame& frame, const CoverSettings& settings, SheetPlan* plan) {
    const std::optional<FrameSearch> search = search_frame(frame, settings, 0);
    if (!search) return {{}, CoverError::too_many_colors};
    SheetPlan scratch;
    SheetPlan& sheet = plan != nullptr ? *plan : scratch;
    FrameTiles tiles(frame, settings.sizes);
    FrameCover cover{cheapest_cover(*search, tiles, sheet, settings.tile_budget), false};
    cover.proven_fewest = search->proven && cover.sprites.size() == search->covers.front().size();
    // Placed for good: the next frames plan beside these tiles.
    std::int32_t overflow = 0;
    place_all(frame, settings.sizes, cover.sprites, sheet, overflow);
    return {cover, std::nullopt};
}

SheetCover cover_frames(std::span<const Frame> frames, const CoverSettings& settings) {
    SheetCover result;
    std::vector<std::optional<FrameSearch>> searches(frames.size());
    std::vector<std::optional<Mirror>> mirrors_of(frames.size());
    EarlierFrames earlier;
    TileBound bound;
    for (std::size_t index = 0; index < frames.size(); ++index) {
        const Frame& frame = frames[index];
        mirrors_of[index] = earlier.mirrored_by(frames, frame);
        if (mirrors_of[index]) continue;
        earlier.add(frames, index);
        searches[index] = search_frame(frame, settings, spare_sprites);
        if (!searches[index]) {
            result.frames.clear();
            result.error = CoverError::too_many_colors;
            result.failed_frame = static_cast<std::int32_t>(index);
            return result;
        }
        // A mirror image shows an earlier frame's windows: it adds no bound.
        if (settings.tile_limit <= 0) continue;
        bound.add(frame);
        if (bound.tiles() > settings.tile_limit) {
            result.error = CoverError::too_many_tiles;
            result.failed_frame = static_cast<std::int32_t>(index);
            result.needed_tiles = bound.tiles();
            return result;
        }
    }
    // Each start with both ways of breaking ties between sprites adding as
    // many tiles; the sheet taking the fewest tiles kept (the first on a
    // tie). The starts after the first are tried while the work of those
    // before stays within the budget: a sheet of large frames plans once.
    SheetTiles sheet_tiles(frames, settings.sizes, searches, settings.kept_tile_bytes,
                           settings.placed_tile_bytes);
    std::int32_t best_total = 0;
    std::int64_t work = 0;
    bool any = false;
    for (const StartOrder start : starts) {
        if (any && work >= settings.start_budget) break;
        for (const bool prefer_grid : {false, true}) {
            for (std::optional<FrameSearch>& search : searches) {
                if (search) search->problem.prefer_grid = prefer_grid;
            }
            std::int32_t total = 0;
            std::vector<FrameCover> covers =
                plan_sheet(frames, settings, searches, mirrors_of, sheet_tiles, start, total, work);
            if (!any || total < best_total) {
                result.frames = std::move(covers);
                best_total = total;
                any = true;
            }
        }
    }
    mark_proven(searches, mirrors_of, result.frames);
    return result;
}

}  // namespace tessor
