/*
 * Makes screens of colour sets, one set per tile, and packs such sets into palette rows with two
 * simple heuristics whose row counts can be compared with another packer's. Both generators build
 * each tile from colours that fit one row, so a packing is known to exist: the hidden rows in one,
 * the areas in the other. All randomness comes from a SplitMix seeded per call, and the order of
 * its calls shapes the screen. The heuristics use no randomness; both first reduce the screen to
 * its distinct sets, largest first, and measure a row by the union of the colours in it.
 */
#include "packing_screens.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace tessor::testing {

// The state only steps by a constant, wrapping at 64 bits, and the shifts and multiplications mix
// a copy of it. The output never feeds back into the state.
std::uint64_t SplitMix::next() {
    state_ += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Gives 0 to count - 1. `count` must be positive: zero would divide by zero, and a negative value
// would convert to a huge unsigned one.
std::int32_t SplitMix::below(std::int32_t count) {
    return static_cast<std::int32_t>(next() % static_cast<std::uint64_t>(count));
}

namespace {

constexpr std::int32_t screen_columns = 32;
constexpr std::int32_t screen_rows = 28;

using Ramp = std::vector<std::uint16_t>;

// A ramp from dark to light around one hue, every word new to the level.
Ramp make_ramp(SplitMix& random, std::int32_t length, std::set<std::uint16_t>& used) {
    Ramp ramp;
    const std::int32_t red = random.below(32);
    const std::int32_t green = random.below(32);
    const std::int32_t blue = random.below(32);
    // A word that is already taken costs a step but no place in the ramp, so the loop runs until
    // `length` new words are found. With channel 12 and length 4, step 1 gives 12 * 2 / 5 + 2 = 6,
    // plus 0 to 2 of jitter.
    for (std::int32_t step = 0; ramp.size() < static_cast<std::size_t>(length); ++step) {
        const auto shade = [&](std::int32_t channel) {
            return std::clamp(channel * (step + 1) / (length + 1) + step * 2 + random.below(3), 0,
                              31);
        };
        // Five bits a channel, red lowest and blue highest; bit 15 stays clear.
        const auto word =
            static_cast<std::uint16_t>(shade(blue) << 10 | shade(green) << 5 | shade(red));
        // Since no word occurs in two ramps, ramp lengths can simply be added up to count an
        // area's colours.
        if (used.insert(word).second) ramp.push_back(word);
    }
    return ramp;
}

// An area is drawn with colours that the artist meant for one palette row:
// a few ramps, some of them shared with other areas.
struct Area {
    std::vector<std::int32_t> ramps;  // into the level's ramps
    // Sum of the lengths of `ramps`, which is also the number of distinct colours, as no ramp is
    // taken twice.
    std::int32_t colours = 0;
};

// Brings a set into its normal form, sorted and without repeats. Comparing, deduplicating and
// counting sets further down rely on it.
void make_set(ColorSet& colours) {
    std::sort(colours.begin(), colours.end());
    colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
}

// Mostly two of the area's ramps, shaded over most of their length; now and
// then one or three.
ColorSet draw_tile(SplitMix& random, const std::vector<Ramp>& ramps, const Area& area) {
    ColorSet colours;
    const auto own = static_cast<std::int32_t>(area.ramps.size());
    const std::int32_t roll = random.below(10);
    // Rolls 0 and 1 give one ramp, 2 to 7 two, 8 and 9 three, but never more than the area has.
    const std::int32_t ramp_count = std::min(own, roll < 2 ? 1 : roll < 8 ? 2 : 3);
    std::vector<std::int32_t> chosen = area.ramps;
    for (std::int32_t i = 0; i < ramp_count; ++i) {
        // A partial shuffle of the local copy: places before i are settled, so no ramp is picked
        // twice.
        const std::int32_t pick = i + random.below(own - i);
        std::swap(chosen[static_cast<std::size_t>(i)], chosen[static_cast<std::size_t>(pick)]);
        const Ramp& ramp = ramps[static_cast<std::size_t>(chosen[static_cast<std::size_t>(i)])];
        const auto length = static_cast<std::int32_t>(ramp.size());
        // Drops up to two colours but keeps at least one, then slides the run to any place it
        // fits. A ramp of 4 cut to 2 can start at 0, 1 or 2.
        const std::int32_t run = std::max(1, length - random.below(3));
        const std::int32_t start = random.below(length - run + 1);
        colours.insert(colours.end(), ramp.begin() + start, ramp.begin() + start + run);
    }
    make_set(colours);
    return colours;
}

// `from` must not be empty, because below(0) divides by zero.
std::int32_t pick(SplitMix& random, const std::vector<std::int32_t>& from) {
    return from[static_cast<std::size_t>(random.below(static_cast<std::int32_t>(from.size())))];
}

}  // namespace

// Every tile is a subset of one of eight hidden rows of 15 colours, so eight rows are enough for
// the whole screen. Fewer may do, since tiles need not use all the colours of a row.
std::vector<ColorSet> hidden_rows_screen(std::uint64_t seed) {
    constexpr std::int32_t rows = 8;
    constexpr std::int32_t row_colors = 15;
    SplitMix random(seed);
    // The hidden rows: new words each, but for a few shared with a row before.
    const std::int32_t shared = random.below(4);
    std::set<std::uint16_t> used;
    std::vector<ColorSet> hidden(rows);
    for (std::int32_t r = 0; r < rows; ++r) {
        ColorSet& row = hidden[static_cast<std::size_t>(r)];
        for (std::int32_t i = 0; r > 0 && i < shared; ++i) {
            const ColorSet& before = hidden[static_cast<std::size_t>(random.below(r))];
            row.push_back(before[static_cast<std::size_t>(random.below(row_colors))]);
        }
        make_set(row);
        // The shared picks can repeat, so make_set runs first and this loop fills up to exactly 15
        // distinct words. `used` holds the words of all rows so far, so rows overlap only through
        // the shared picks.
        while (row.size() < static_cast<std::size_t>(row_colors)) {
            const auto word = static_cast<std::uint16_t>(random.below(0x8000));
            if (used.insert(word).second) row.push_back(word);
        }
        make_set(row);
    }
    // A stock of distinct tiles, each some colours of one row, repeated over
    // the screen.
    const std::int32_t stock = 40 + random.below(random.below(2) == 0 ? 40 : 400);
    const std::int32_t fewest = 1 + random.below(6);
    // Keeps fewest <= most <= 15: with fewest 4, below(12) adds 0 to 11.
    const std::int32_t most = fewest + random.below(row_colors - fewest + 1);
    std::vector<ColorSet> tiles;
    for (std::int32_t t = 0; t < stock; ++t) {
        const ColorSet& row = hidden[static_cast<std::size_t>(random.below(rows))];
        ColorSet pool = row;
        const std::int32_t count = fewest + random.below(most - fewest + 1);
        ColorSet colours;
        for (std::int32_t i = 0; i < count; ++i) {
            // The pool loses one word a turn, so its size is row_colors - i and the picks are
            // distinct. This needs hidden rows of exactly row_colors words.
            const auto at = static_cast<std::size_t>(random.below(row_colors - i));
            colours.push_back(pool[at]);
            pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(at));
        }
        make_set(colours);
        tiles.push_back(colours);
    }
    std::vector<ColorSet> screen(static_cast<std::size_t>(screen_columns * screen_rows));
    // The first places show every stock tile once, which works because 439 tiles at most go into
    // 896 places; the rest repeat at random.
    for (std::size_t i = 0; i < screen.size(); ++i)
        screen[i] = tiles[i < tiles.size() ? i : static_cast<std::size_t>(random.below(stock))];
    return screen;
}

// Builds ramps, then areas from ramps, then a map of areas, and draws each place from the stock of
// its area. An area never holds more than row_colors colours, so one row per area is always
// enough: at most 13 rows when row_colors is 3, otherwise 9.
std::vector<ColorSet> level_screen(std::uint64_t seed, std::int32_t row_colors) {
    SplitMix random(seed);
    std::set<std::uint16_t> used;
    const bool small = row_colors == 3;
    std::vector<Ramp> ramps;
    // Returns an index rather than a reference, because `ramps` reallocates as it grows.
    const auto new_ramp = [&]() {
        const std::int32_t length = small ? 1 + random.below(3) : 3 + random.below(3);
        ramps.push_back(make_ramp(random, length, used));
        return static_cast<std::int32_t>(ramps.size()) - 1;
    };
    // This ramp is offered to about two areas in three, which ties their colours together.
    const std::int32_t outline = new_ramp();
    const std::int32_t area_count = small ? 6 + random.below(8) : 4 + random.below(6);
    std::vector<Area> areas(static_cast<std::size_t>(area_count));
    for (std::int32_t a = 0; a < area_count; ++a) {
        Area& area = areas[static_cast<std::size_t>(a)];
        // Adds a ramp only if it is new to the area and fits; otherwise the area stays as it was.
        // With 15 colours a row and 12 taken, a ramp of 4 is refused.
        const auto take = [&](std::int32_t ramp) {
            const auto length =
                static_cast<std::int32_t>(ramps[static_cast<std::size_t>(ramp)].size());
            if (area.colours + length > row_colors ||
                std::find(area.ramps.begin(), area.ramps.end(), ramp) != area.ramps.end()) {
                return false;
            }
            area.ramps.push_back(ramp);
            area.colours += length;
            return true;
        };
        if (random.below(3) != 0) take(outline);
        // Shared with an area drawn before: foliage of the trees on the ground.
        for (std::int32_t shared = random.below(3); shared > 0 && a > 0; --shared) {
            take(pick(random, areas[static_cast<std::size_t>(random.below(a))].ramps));
        }
        for (std::int32_t tries = 0; tries < 4; ++tries) {
            // Outside the small case a ramp has at least 3 colours, so with only 2 places left
            // none would fit.
            if (area.colours >= row_colors - (small ? 0 : 2)) break;
            const std::int32_t ramp = new_ramp();
            if (!take(ramp)) break;
        }
        // No area may stay without ramps: later areas pick from it and its tiles are drawn from
        // it. A fresh ramp has at most 3 colours in the small case and 5 otherwise.
        if (area.ramps.empty()) take(new_ramp());
    }
    // Bands of rows, each split into one or two areas at a column.
    std::vector<std::int32_t> area_of(static_cast<std::size_t>(screen_columns * screen_rows), 0);
    std::int32_t top = 0;
    std::int32_t next_area = 0;
    while (top < screen_rows) {
        const std::int32_t height = std::min(screen_rows - top, 2 + random.below(5));
        // Areas are handed out in turn and wrap round, so one can return in a lower band, and with
        // few bands the last ones may not be shown at all.
        const std::int32_t left = next_area++ % area_count;
        const std::int32_t right = random.below(2) == 0 ? left : next_area++ % area_count;
        // Columns 8 to 23, so both sides are at least 8 tiles wide.
        const std::int32_t split = 8 + random.below(16);
        for (std::int32_t y = top; y < top + height; ++y) {
            for (std::int32_t x = 0; x < screen_columns; ++x) {
                area_of[static_cast<std::size_t>(y * screen_columns + x)] =
                    x < split ? left : right;
            }
        }
        top += height;
    }
    // Each area repeats a small stock of tiles, as art is built from pieces.
    std::vector<std::vector<ColorSet>> stock(static_cast<std::size_t>(area_count));
    for (std::int32_t a = 0; a < area_count; ++a) {
        // Pieces drawn for one area can turn out equal; the heuristics below count such sets once.
        const std::int32_t pieces = 6 + random.below(12);
        for (std::int32_t i = 0; i < pieces; ++i) {
            stock[static_cast<std::size_t>(a)].push_back(
                draw_tile(random, ramps, areas[static_cast<std::size_t>(a)]));
        }
    }
    std::vector<ColorSet> screen;
    for (std::int32_t y = 0; y < screen_rows; ++y) {
        for (std::int32_t x = 0; x < screen_columns; ++x) {
            const std::int32_t a = area_of[static_cast<std::size_t>(y * screen_columns + x)];
            const std::vector<ColorSet>& pieces = stock[static_cast<std::size_t>(a)];
            const ColorSet& tile = pieces[static_cast<std::size_t>(
                random.below(static_cast<std::int32_t>(pieces.size())))];
            screen.push_back(tile);
        }
    }
    return screen;
}

namespace {

// Distinct units, more colours first.
std::vector<ColorSet> largest_first(std::vector<ColorSet> units) {
    // Equal sizes are ordered by content, which puts equal sets side by side, and std::unique
    // drops only neighbours. It also makes the result independent of the order of the input.
    std::sort(units.begin(), units.end(), [](const ColorSet& a, const ColorSet& b) {
        return a.size() != b.size() ? a.size() > b.size() : a < b;
    });
    units.erase(std::unique(units.begin(), units.end()), units.end());
    return units;
}

// Size of the union without building it. The unit must not repeat a colour, or a missing one would
// be counted twice.
std::size_t united_size(const std::set<std::uint16_t>& row, const ColorSet& unit) {
    std::size_t size = row.size();
    for (const std::uint16_t colour : unit)
        size += row.count(colour) == 0 ? 1U : 0U;
    return size;
}

}  // namespace

// Puts each set into the first row that still holds it and opens a row when none does. With 3
// colours a row, {1,2,3} opens row 0, {1,4} would make 4 there and opens row 1, and {2,3} goes
// back to row 0: two rows. Units should have at most row_colors colours, since a new row takes its
// first unit unchecked.
std::int32_t first_fit_decreasing_rows(const std::vector<ColorSet>& units,
                                       std::int32_t row_colors) {
    std::vector<std::set<std::uint16_t>> rows;
    for (const ColorSet& unit : largest_first(units)) {
        if (unit.empty()) continue;
        auto row = std::find_if(rows.begin(), rows.end(), [&](const std::set<std::uint16_t>& r) {
            return united_size(r, unit) <= static_cast<std::size_t>(row_colors);
        });
        if (row == rows.end()) row = rows.emplace(rows.end());
        row->insert(unit.begin(), unit.end());
    }
    // A screen of empty sets opens no row but still counts as one.
    return std::max<std::int32_t>(1, static_cast<std::int32_t>(rows.size()));
}

// Every unit goes to the row where it adds the fewest colours, overflowing
// or not; then, while a row overflows, the unit that frees the most of its
// colours moves to the row where it overflows least. A fixed count of moves
// per row count; the fewest rows where no row is left overflowing.
std::int32_t overload_and_remove_rows(const std::vector<ColorSet>& units, std::int32_t row_colors,
                                      std::int32_t row_limit) {
    const std::vector<ColorSet> sorted = largest_first(units);
    std::set<std::uint16_t> all;
    for (const ColorSet& unit : units)
        all.insert(unit.begin(), unit.end());
    const auto k = static_cast<std::size_t>(row_colors);
    // No packing can have fewer rows than the distinct colours fill, rounded up: 31 colours at 15
    // a row need (31 + 14) / 15 = 3.
    const auto least =
        std::max<std::int32_t>(1, static_cast<std::int32_t>((all.size() + k - 1) / k));
    // Each row count starts again from nothing, so the first one that succeeds is the smallest
    // this method finds.
    for (std::int32_t count = least; count <= row_limit; ++count) {
        const auto row_count = static_cast<std::size_t>(count);
        std::vector<std::size_t> row_of(sorted.size(), 0);
        // Rebuilds a row from its units. A set does not record how many units use a colour, so a
        // leaving unit's colours cannot just be erased.
        const auto colours_of = [&](std::size_t row) {
            std::set<std::uint16_t> colours;
            for (std::size_t u = 0; u < sorted.size(); ++u) {
                if (row_of[u] == row) colours.insert(sorted[u].begin(), sorted[u].end());
            }
            return colours;
        };
        std::vector<std::set<std::uint16_t>> rows(row_count);
        for (std::size_t u = 0; u < sorted.size(); ++u) {
            // Where it fits, the row it adds the fewest colours to; where it
            // fits nowhere, the row it overflows least.
            std::size_t best = 0;
            std::size_t best_over = 0;
            std::size_t best_added = 0;
            for (std::size_t r = 0; r < row_count; ++r) {
                const std::size_t united = united_size(rows[r], sorted[u]);
                const std::size_t over = united > k ? united - k : 0;
                const std::size_t added = united - rows[r].size();
                // Overflow decides first, then added colours, and ties stay with the lower row.
                // With k = 3, rows {1,2,3} and {4}, and unit {1,5}, row 0 would overflow by 1 and
                // row 1 by none, so row 1 gets it.
                if (r == 0 || over < best_over || (over == best_over && added < best_added)) {
                    best = r;
                    best_over = over;
                    best_added = added;
                }
            }
            row_of[u] = best;
            rows[best].insert(sorted[u].begin(), sorted[u].end());
        }
        // A fixed count of moves.
        for (std::size_t move = 0; move < 20 * sorted.size(); ++move) {
            // row_count stands for "no row"; if it survives the scan, nothing overflows and this
            // count is enough.
            std::size_t worst = row_count;
            for (std::size_t r = 0; r < row_count; ++r) {
                if (rows[r].size() > k &&
                    (worst == row_count || rows[r].size() > rows[worst].size())) {
                    worst = r;
                }
            }
            if (worst == row_count) return count;
            // A colour with a single use in the row leaves together with its unit; one used twice
            // stays behind.
            std::map<std::uint16_t, std::int32_t> uses;
            for (std::size_t u = 0; u < sorted.size(); ++u) {
                if (row_of[u] != worst) continue;
                for (const std::uint16_t colour : sorted[u])
                    ++uses[colour];
            }
            std::size_t leaving = sorted.size();
            // Starts below zero so that a unit that frees nothing can still be chosen. An
            // overflowing row has at least one unit, so `leaving` is always set. For units {1,2,3}
            // and {3,4} the counts are 2 and 1, and the first one goes.
            std::int32_t best_freed = -1;
            for (std::size_t u = 0; u < sorted.size(); ++u) {
                if (row_of[u] != worst) continue;
                std::int32_t freed = 0;
                for (const std::uint16_t colour : sorted[u])
                    freed += uses[colour] == 1 ? 1 : 0;
                if (freed > best_freed) {
                    leaving = u;
                    best_freed = freed;
                }
            }
            // A single row has nowhere to move a unit to, so the next count is tried.
            if (row_count == 1) break;
            // To the row it overflows least, adding the fewest colours.
            std::size_t target = row_count;
            std::size_t target_over = 0;
            std::size_t target_added = 0;
            for (std::size_t r = 0; r < row_count; ++r) {
                if (r == worst) continue;
                const std::size_t united = united_size(rows[r], sorted[leaving]);
                const std::size_t over = united > k ? united - k : 0;
                const std::size_t added = united - rows[r].size();
                // The first candidate is recognised by the unset target, not by r == 0, because
                // row 0 may be the one being emptied.
                if (target == row_count || over < target_over ||
                    (over == target_over && added < target_added)) {
                    target = r;
                    target_over = over;
                    target_added = added;
                }
            }
            // The unit must change its row before colours_of(worst) runs, which reads row_of. The
            // target only gains colours, so inserting is enough there.
            row_of[leaving] = target;
            rows[target].insert(sorted[leaving].begin(), sorted[leaving].end());
            rows[worst] = colours_of(worst);
        }
    }
    // Zero says that this method found no packing within row_limit, not that none exists.
    return 0;
}

}  // namespace tessor::testing
