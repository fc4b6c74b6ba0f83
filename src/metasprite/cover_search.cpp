/*
 * Turns a frame into rows of opaque bits and tables of fitting corners, then looks for covers with
 * few sprites. A `Search` walks depth first: it takes the first uncovered pixel in reading order,
 * tries sprites that can hold it, clears their pixels from one shared bitmap and puts them back on
 * the way out. A greedy count of far-apart pixels cuts off branches that can't stay within the
 * bound. The same walk serves two ends, beating an incumbent or collecting several covers about as
 * small. An opaque pixel that no sprite can hold leaves the walk with no cover to find.
 */
#include "metasprite/cover_search.hpp"

#include <algorithm>
#include <bit>
#include <limits>

namespace tessor {

RowBits column_range(std::int32_t begin, std::int32_t end) {
    RowBits bits;
    begin = std::max(begin, 0);
    end = std::min(end, 128);
    // Each word takes its share of the range: of [60, 70), word 0 gets bits 60 to 63 and word 1
    // gets bits 0 to 5.
    for (std::size_t word = 0; word < 2; ++word) {
        const std::int32_t base = static_cast<std::int32_t>(word) * 64;
        const std::int32_t from = std::max(begin - base, 0);
        const std::int32_t to = std::min(end - base, 64);
        if (from >= to) continue;
        // Shifting a 64-bit value by 64 is undefined, so a share that reaches the word's end takes
        // the full mask. `from` is below 64 here because empty shares were skipped.
        const std::uint64_t upto =
            to == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << static_cast<unsigned>(to)) - 1;
        bits.words[word] = upto & ~((std::uint64_t{1} << static_cast<unsigned>(from)) - 1);
    }
    return bits;
}

namespace {

int popcount(const RowBits& bits) {
    return std::popcount(bits.words[0]) + std::popcount(bits.words[1]);
}

RowBits and_of(const RowBits& a, const RowBits& b) {
    return {{a.words[0] & b.words[0], a.words[1] & b.words[1]}};
}

RowBits and_not(const RowBits& a, const RowBits& b) {
    return {{a.words[0] & ~b.words[0], a.words[1] & ~b.words[1]}};
}

// The lowest set column of a row that has one.
std::int32_t first_column(const RowBits& bits) {
    if (bits.words[0] != 0) return std::countr_zero(bits.words[0]);
    return 64 + std::countr_zero(bits.words[1]);
}

// Corners may be negative, and so may their remainder in C++, so it is brought into [0, grid)
// first: -3 on a grid of 8 gives 5. A grid of 1 accepts any value.
bool on_grid(std::int32_t value, std::int32_t grid) {
    return ((value % grid) + grid) % grid == 0;
}

struct Candidate {
    PlacedSprite sprite;
    std::int32_t gain = 0;  // uncovered pixels it would cover
};

// One walk with its own budget, meant for a single `run` or `collect`: the step count and the stop
// flag are not reset. It refers to the problem, which must outlive it.
class Search {
public:
    Search(const CoverProblem& problem, std::int32_t grid, std::int64_t budget)
        : problem_(problem),
          grid_(grid),
          budget_(budget),
          height_(problem.frame->height),
          uncovered_(problem.opaque),
          blocked_(problem.opaque.size()) {}

    // Gives the walk a count to prune against from the start. `collect` depends on it, as
    // collecting never sets `found_` and nothing is pruned without it.
    void set_incumbent(const std::vector<PlacedSprite>& sprites) {
        best_ = sprites;
        best_count_ = sprites.size();
        found_ = true;
    }

    // A walk that ran out of steps returns its best cover unproven. With no cover found, `proven`
    // is false even after a complete walk.
    CoverSearchResult run() {
        visit(0, 0);
        return {best_, found_, found_ && !exhausted_, steps_};
    }

    // Leaves with as many sprites as the incumbent are kept rather than
    // pruned, up to `limit`.
    std::vector<std::vector<PlacedSprite>> collect(std::size_t limit, std::size_t extra) {
        // A limit above zero is what switches `visit` to collecting. The incumbent then stays as
        // it is, so the bound holds still and covers of up to `extra` sprites more get in.
        collect_limit_ = limit;
        collect_extra_ = extra;
        visit(0, 0);
        return collected_;
    }

private:
    // Rows above `from_row` must be covered already. The bitmap is back as it was when a visit
    // returns, even one cut short.
    void visit(std::size_t depth, std::int32_t from_row) {
        if (steps_ >= budget_) {
            exhausted_ = true;
            return;
        }
        ++steps_;
        std::int32_t row = from_row;
        while (row < height_ && !uncovered_[static_cast<std::size_t>(row)].any())
            ++row;
        if (row == height_) {
            if (collect_limit_ > 0) {
                if (collected_.size() < collect_limit_) collected_.push_back(current_);
                // A full list stops the walk through the same flag as a spent budget.
                if (collected_.size() >= collect_limit_) exhausted_ = true;
                return;
            }
            if (!found_ || depth < best_count_) {
                best_ = current_;
                best_count_ = depth;
                found_ = true;
            }
            return;
        }
        // With a bound of 5 at depth 3, two far-apart pixels settle it, so the count stops at two.
        // Children are entered with a depth below the bound, so the unsigned subtraction can't
        // wrap.
        if (found_ && depth + lower_bound(row, bound() - depth) >= bound()) return;
        // Siblings reuse one candidate list and one save buffer per depth. Deeper visits may grow
        // the outer vectors and move their elements, so the loop below copies the sprite and
        // indexes again rather than holding references.
        if (candidates_.size() <= depth) {
            candidates_.resize(depth + 1);
            saved_.resize(depth + 1);
        }
        const std::int32_t column = first_column(uncovered_[static_cast<std::size_t>(row)]);
        gather(row, column, candidates_[depth]);
        for (std::size_t i = 0; i < candidates_[depth].size(); ++i) {
            const PlacedSprite sprite = candidates_[depth][i].sprite;
            apply(sprite, row, saved_[depth]);
            current_.push_back(sprite);
            visit(depth + 1, row);
            current_.pop_back();
            restore(sprite, row, saved_[depth]);
            if (exhausted_) return;
            // A sibling needs at least depth + 1 sprites too, so once a cover of that size is
            // found the rest can't beat it. While collecting, the bound doesn't move and the loop
            // goes on.
            if (found_ && depth + 1 >= bound()) return;
        }
    }

    // Sprite counts from this on are pruned: the incumbent's count, or one
    // more when covers as good are being collected.
    [[nodiscard]] std::size_t bound() const {
        return best_count_ + (collect_limit_ > 0 ? 1 + collect_extra_ : 0);
    }

    // Pixels pairwise at least a large side apart (across or down) can share
    // no sprite, so each needs its own: picked greedily in reading order.
    std::size_t lower_bound(std::int32_t top, std::size_t enough) {
        const std::int32_t side = problem_.sizes.large;
        for (std::int32_t r = top; r < height_; ++r)
            blocked_[static_cast<std::size_t>(r)] = {};
        std::size_t count = 0;
        for (std::int32_t r = top; r < height_ && count < enough; ++r) {
            RowBits free = and_not(uncovered_[static_cast<std::size_t>(r)],
                                   blocked_[static_cast<std::size_t>(r)]);
            while (free.any() && count < enough) {
                const std::int32_t x = first_column(free);
                ++count;
                // With a side of 16, a pixel at column 20 blocks columns 5 to 35, since no sprite
                // holding it reaches column 4 or 36. The range includes x itself, so the loop
                // always moves on.
                const RowBits near = column_range(x - side + 1, x + side);
                const std::int32_t last = std::min(r + side, height_);
                for (std::int32_t b = r; b < last; ++b) {
                    RowBits& bits = blocked_[static_cast<std::size_t>(b)];
                    bits.words[0] |= near.words[0];
                    bits.words[1] |= near.words[1];
                }
                free = and_not(free, near);
            }
        }
        return count;
    }

    // Counts from `top` down, as rows above are covered. The corner must not lie below `top`, or
    // the rows between would count as well; `gather` keeps to this, and `apply` needs it too.
    std::int32_t gain_of(PlacedSprite sprite, std::int32_t top) const {
        const std::int32_t side = problem_.sizes.side(sprite.large);
        const RowBits columns = column_range(sprite.x, sprite.x + side);
        const std::int32_t last = std::min(sprite.y + side, height_);
        std::int32_t gain = 0;
        for (std::int32_t r = top; r < last; ++r) {
            gain += popcount(and_of(uncovered_[static_cast<std::size_t>(r)], columns));
        }
        return gain;
    }

    // Whether what `a` would cover is part of what `b` would cover.
    bool covered_within(const Candidate& a, const Candidate& b, std::int32_t top) const {
        // Compares just the uncovered pixels, so a large sprite can lie within a small one when
        // the rest of its area is transparent or already covered.
        const std::int32_t side_a = problem_.sizes.side(a.sprite.large);
        const std::int32_t side_b = problem_.sizes.side(b.sprite.large);
        const RowBits columns_a = column_range(a.sprite.x, a.sprite.x + side_a);
        const RowBits columns_b = column_range(b.sprite.x, b.sprite.x + side_b);
        const std::int32_t last = std::min(a.sprite.y + side_a, height_);
        for (std::int32_t r = top; r < last; ++r) {
            const RowBits mine = and_of(uncovered_[static_cast<std::size_t>(r)], columns_a);
            if (!mine.any()) continue;
            const bool inside_b = r >= b.sprite.y && r < b.sprite.y + side_b;
            if (!inside_b || and_not(mine, columns_b).any()) return false;
        }
        return true;
    }

    // Every sprite that can hold the pixel (column, row), the first uncovered
    // one: rows above it are covered, so for each left edge the lowest corner
    // that fits the colour limit covers all that a higher one would.
    void gather(std::int32_t row, std::int32_t column, std::vector<Candidate>& out) const {
        out.clear();
        for (const bool large : {true, false}) {
            const std::int32_t side = problem_.sizes.side(large);
            const SquareFit& fit = problem_.fit(large);
            for (std::int32_t x = column - side + 1; x <= column; ++x) {
                if (!on_grid(x, grid_)) continue;
                // For a side of 8 and row 20 this tries corner rows 20 up to 13; on the 8-pixel
                // grid just 16 is left.
                for (std::int32_t y = row; y > row - side; --y) {
                    if (!on_grid(y, grid_) || !fit.at(x, y)) continue;
                    const PlacedSprite sprite{x, y, large};
                    out.push_back({sprite, gain_of(sprite, row)});
                    break;
                }
            }
        }
        // Most new pixels first; on a tie the small sprite (fewer tiles).
        std::stable_sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) {
            if (a.gain != b.gain) return a.gain > b.gain;
            return !a.sprite.large && b.sprite.large;
        });
        // Sorted by gain, a sprite comes after those that cover more, so comparing with the kept
        // ones is enough. Swapping a dropped sprite for the one containing it loses no pixel, so
        // the fewest count is not affected.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < out.size(); ++i) {
            bool dominated = false;
            for (std::size_t k = 0; k < kept && !dominated; ++k) {
                dominated = covered_within(out[i], out[k], row);
            }
            if (!dominated) out[kept++] = out[i];
        }
        out.resize(kept);
    }

    // Saves whole rows because sprites may overlap: setting the sprite's columns again would also
    // uncover pixels that an earlier sprite covers, and transparent ones.
    void apply(PlacedSprite sprite, std::int32_t top, std::vector<RowBits>& saved) {
        const std::int32_t side = problem_.sizes.side(sprite.large);
        const RowBits columns = column_range(sprite.x, sprite.x + side);
        const std::int32_t last = std::min(sprite.y + side, height_);
        saved.clear();
        for (std::int32_t r = top; r < last; ++r) {
            RowBits& bits = uncovered_[static_cast<std::size_t>(r)];
            saved.push_back(bits);
            bits = and_not(bits, columns);
        }
    }

    // Must get the sprite, `top` and buffer of the latest `apply` still in force; saved[0] is row
    // `top`.
    void restore(PlacedSprite sprite, std::int32_t top, const std::vector<RowBits>& saved) {
        const std::int32_t side = problem_.sizes.side(sprite.large);
        const std::int32_t last = std::min(sprite.y + side, height_);
        for (std::int32_t r = top; r < last; ++r) {
            uncovered_[static_cast<std::size_t>(r)] = saved[static_cast<std::size_t>(r - top)];
        }
    }

    const CoverProblem& problem_;
    std::int32_t grid_;
    std::int64_t budget_;
    std::int32_t height_;
    // Opaque pixels not yet under a sprite of `current_`.
    std::vector<RowBits> uncovered_;
    // Scratch for `lower_bound`, which clears the rows it is about to read.
    std::vector<RowBits> blocked_;
    std::vector<std::vector<Candidate>> candidates_;
    std::vector<std::vector<RowBits>> saved_;
    std::vector<PlacedSprite> current_;
    std::vector<PlacedSprite> best_;
    std::size_t best_count_ = std::numeric_limits<std::size_t>::max();
    bool found_ = false;
    bool exhausted_ = false;
    std::size_t collect_limit_ = 0;
    std::size_t collect_extra_ = 0;
    std::vector<std::vector<PlacedSprite>> collected_;
    std::int64_t steps_ = 0;
};

}  // namespace

// The problem keeps the frame's address, so the frame must outlive it.
CoverProblem cover_problem(const Frame& frame, SpriteSizes sizes, std::int32_t max_colors) {
    CoverProblem problem;
    problem.frame = &frame;
    problem.sizes = sizes;
    const ColorIds colors = color_ids(frame);
    problem.small_fit = square_fit(frame, colors, sizes.small, max_colors);
    problem.large_fit = square_fit(frame, colors, sizes.large, max_colors);
    problem.opaque.resize(static_cast<std::size_t>(frame.height));
    for (std::int32_t y = 0; y < frame.height; ++y) {
        for (std::int32_t x = 0; x < frame.width; ++x) {
            if (!is_opaque(frame.at(x, y))) continue;
            // Column 70 is bit 6 of word 1; a width above 128 would run past the two words.
            problem.opaque[static_cast<std::size_t>(y)].words[static_cast<std::size_t>(x / 64)] |=
                std::uint64_t{1} << static_cast<unsigned>(x % 64);
        }
    }
    return problem;
}

// Looks along the corner rows first and down the columns second, so a pixel costs at most 8 + 8
// lookups for a side of 8 instead of 64. A frame without opaque pixels passes.
bool every_pixel_fits(const CoverProblem& problem) {
    const Frame& frame = *problem.frame;
    const SquareFit& fit = problem.small_fit;
    const std::int32_t side = fit.side;
    // reach(x, y): some fitting corner in [x - side + 1, x] on corner row y.
    std::vector<std::uint8_t> reach(
        static_cast<std::size_t>(fit.rows) * static_cast<std::size_t>(frame.width), 0);
    // Corner row -(side - 1) is stored as row 0, so `fit.rows` must be at least height + side - 1.
    for (std::int32_t y = -(side - 1); y < frame.height; ++y) {
        for (std::int32_t x = 0; x < frame.width; ++x) {
            bool any = false;
            for (std::int32_t c = x - side + 1; c <= x && !any; ++c)
                any = fit.at(c, y);
            reach[static_cast<std::size_t>(y + side - 1) * static_cast<std::size_t>(frame.width) +
                  static_cast<std::size_t>(x)] = any ? 1 : 0;
        }
    }
    for (std::int32_t y = 0; y < frame.height; ++y) {
        for (std::int32_t x = 0; x < frame.width; ++x) {
            if (!is_opaque(frame.at(x, y))) continue;
            bool any = false;
            for (std::int32_t r = y - side + 1; r <= y && !any; ++r) {
                any = reach[static_cast<std::size_t>(r + side - 1) *
                                static_cast<std::size_t>(frame.width) +
                            static_cast<std::size_t>(x)] != 0;
            }
            if (!any) return false;
        }
    }
    return true;
}

// On a grid of 8, `proven` speaks for covers on that grid alone; one with corners elsewhere may
// still have fewer sprites.
CoverSearchResult search_cover(const CoverProblem& problem, std::int32_t grid,
                               const std::optional<std::vector<PlacedSprite>>& incumbent,
                               std::int64_t step_budget) {
    Search search(problem, grid, step_budget);
    if (incumbent) search.set_incumbent(*incumbent);
    return search.run();
}

std::vector<std::vector<PlacedSprite>> equal_covers(const CoverProblem& problem,
                                                    const std::vector<PlacedSprite>& fewest,
                                                    std::size_t limit, std::int64_t step_budget,
                                                    std::size_t extra) {
    std::vector<std::vector<PlacedSprite>> covers = {fewest};
    if (limit <= 1) return covers;
    Search search(problem, 1, step_budget);
    search.set_incumbent(fewest);
    for (std::vector<PlacedSprite>& cover : search.collect(limit, extra)) {
        // The walk may meet `fewest` again, which already stands first. Covers count as the same
        // when they list the same sprites in the same order.
        if (cover != fewest) covers.push_back(std::move(cover));
        if (covers.size() >= limit) break;
    }
    return covers;
}

}  // namespace tessor
