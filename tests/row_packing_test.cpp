#include "palette/row_packing.hpp"

#include "packing_screens.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <numeric>
#include <set>
#include <string>
#include <vector>

namespace tessor {
namespace {

using testing::SplitMix;
using Outcome = RowPacking::Outcome;

bool holds(const ColorSet& row, const ColorSet& unit) {
    return std::includes(row.begin(), row.end(), unit.begin(), unit.end());
}

// Everything a packing that fits promises, or what it breaks.
std::string broken_promise(const RowPackingRequest& request, const RowPacking& packing) {
    if (packing.outcome != Outcome::fits) return "";
    const auto& rows = packing.rows;
    if (rows.empty() || rows.size() > static_cast<std::size_t>(request.available_rows)) {
        return "row count " + std::to_string(rows.size());
    }
    for (const ColorSet& row : rows) {
        if (row.size() > static_cast<std::size_t>(request.row_colors)) return "a row overflows";
        if (std::adjacent_find(row.begin(), row.end(), std::greater_equal<>()) != row.end()) {
            return "a row's colours are not ascending";
        }
    }
    if (packing.unit_rows.size() != request.units.size()) return "unit_rows has the wrong size";
    std::size_t rows_met = 0;
    for (std::size_t u = 0; u < request.units.size(); ++u) {
        const ColorSet& unit = request.units[u];
        const auto row = static_cast<std::size_t>(packing.unit_rows[u]);
        if (unit.empty()) {
            if (row != 0) return "empty unit " + std::to_string(u) + " is not in row 0";
            continue;
        }
        if (row >= rows.size() || !holds(rows[row], unit)) {
            return "unit " + std::to_string(u) + " is not in its row";
        }
        for (std::size_t earlier = 0; earlier < row; ++earlier) {
            if (holds(rows[earlier], unit)) {
                return "unit " + std::to_string(u) + " skips a row that holds it";
            }
        }
        // Rows in the order of the first unit taking each.
        if (row > rows_met) return "row " + std::to_string(row) + " is used before an earlier one";
        if (row == rows_met) ++rows_met;
    }
    if (rows_met != rows.size() && !(rows_met == 0 && rows.size() == 1)) {
        return "a row that no unit takes";
    }
    if (packing.rows_needed != static_cast<std::int32_t>(rows.size())) return "rows_needed";
    return "";
}

// The fewest rows by trying every assignment of the distinct units to rows.
std::int32_t brute_force_minimum(const std::vector<ColorSet>& units, std::int32_t row_colors) {
    std::vector<ColorSet> distinct;
    for (const ColorSet& unit : units) {
        if (!unit.empty()) distinct.push_back(unit);
    }
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    for (std::int32_t rows = 1;; ++rows) {
        std::vector<std::int32_t> row_of(distinct.size(), 0);
        for (;;) {
            std::vector<std::set<std::uint16_t>> colours(static_cast<std::size_t>(rows));
            for (std::size_t u = 0; u < distinct.size(); ++u) {
                colours[static_cast<std::size_t>(row_of[u])].insert(distinct[u].begin(),
                                                                    distinct[u].end());
            }
            if (std::all_of(colours.begin(), colours.end(), [&](const auto& row) {
                    return row.size() <= static_cast<std::size_t>(row_colors);
                })) {
                return rows;
            }
            std::size_t digit = 0;
            while (digit < row_of.size() && ++row_of[digit] == rows)
                row_of[digit++] = 0;
            if (digit == row_of.size()) break;
        }
    }
}

// The proven minimum a packing reports, 0 if it proves none.
std::int32_t proven_minimum(const RowPacking& packing) {
    if (packing.outcome == Outcome::fits && packing.minimum_proven) {
        return static_cast<std::int32_t>(packing.rows.size());
    }
    return packing.outcome == Outcome::too_few_proven ? packing.rows_needed : 0;
}

struct SmallCase {
    const char* name;
    std::vector<ColorSet> units;
    std::int32_t row_colors;
};

const SmallCase small_cases[] = {
    {"no units", {}, 3},
    {"only empty units", {{}, {}}, 3},
    {"one unit", {{5, 9}}, 3},
    {"a unit filling the row", {{1, 2, 3}}, 3},
    {"subsets fold into one row", {{1}, {1, 2}, {2}, {1, 2, 3}}, 3},
    {"pairs around a ring", {{1, 2}, {2, 3}, {3, 4}, {4, 1}}, 3},
    // Six colours ask for two rows, but a row of three holds at most two of
    // these pairs: three rows, each pairing two that share a colour.
    {"shared colour, three rows", {{1, 2}, {3, 4}, {5, 6}, {1, 3}, {2, 5}, {4, 6}}, 3},
    {"disjoint triples", {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, 3},
    {"one colour each", {{1}, {2}, {3}, {4}, {5}, {6}, {7}}, 3},
    {"k of one", {{1}, {2}, {2}, {1}}, 1},
    {"unsorted and repeated colours", {{3, 1, 3}, {1, 2}}, 3},
    {"wide rows", {{1, 2, 3, 4}, {3, 4, 5, 6}, {5, 6, 7, 8}, {7, 8, 1, 2}, {1, 5}}, 6},
};

TEST(PackRows, SmallCasesMatchEveryAssignment) {
    for (const SmallCase& c : small_cases) {
        RowPackingRequest request{c.units, c.row_colors};
        std::vector<ColorSet> sorted = c.units;
        for (ColorSet& unit : sorted) {
            std::sort(unit.begin(), unit.end());
            unit.erase(std::unique(unit.begin(), unit.end()), unit.end());
        }
        const std::int32_t minimum = brute_force_minimum(sorted, c.row_colors);
        const RowPacking packing = pack_rows(request);
        ASSERT_EQ(packing.outcome, Outcome::fits) << c.name;
        EXPECT_TRUE(packing.minimum_proven) << c.name;
        EXPECT_EQ(static_cast<std::int32_t>(packing.rows.size()), minimum) << c.name;
        request.units = sorted;
        EXPECT_EQ(broken_promise(request, packing), "") << c.name;
    }
}

// Random small pictures: up to 7 units of 1 to k colours out of 9, k from 2 to 4.
// Every minimum is checked against the brute force, with the rows available
// both enough and too few.
TEST(PackRows, RandomSmallCasesMatchEveryAssignment) {
    SplitMix random(12345);
    for (std::int32_t trial = 0; trial < 400; ++trial) {
        const std::int32_t row_colors = 2 + random.below(3);
        std::vector<ColorSet> units(static_cast<std::size_t>(1 + random.below(7)));
        for (ColorSet& unit : units) {
            const std::int32_t size = 1 + random.below(row_colors);
            while (unit.size() < static_cast<std::size_t>(size)) {
                unit.push_back(static_cast<std::uint16_t>(0x100 + random.below(9) * 0x421));
                std::sort(unit.begin(), unit.end());
                unit.erase(std::unique(unit.begin(), unit.end()), unit.end());
            }
        }
        const std::int32_t minimum = brute_force_minimum(units, row_colors);
        const std::string name = "trial " + std::to_string(trial);
        for (const std::int32_t available : {8, std::max(1, minimum - 1)}) {
            const RowPackingRequest request{units, row_colors, available};
            const RowPacking packing = pack_rows(request);
            EXPECT_EQ(proven_minimum(packing), minimum) << name << ", " << available << " rows";
            if (minimum > available) {
                EXPECT_EQ(packing.outcome, Outcome::too_few_proven) << name;
            }
            EXPECT_EQ(broken_promise(request, packing), "") << name;
        }
    }
}

TEST(PackRows, RowsFollowTheFirstUnitsAndHoldAscendingColours) {
    // Two rows are needed; the first unit's colours make row 0 whatever
    // their words; the empty unit takes row 0.
    const RowPackingRequest request{{{0x7000, 0x7001, 0x7002}, {}, {0x10, 0x20}, {0x7001}}, 3};
    const RowPacking packing = pack_rows(request);
    ASSERT_EQ(packing.outcome, Outcome::fits);
    ASSERT_EQ(packing.rows.size(), 2U);
    EXPECT_EQ(packing.rows[0], (ColorSet{0x7000, 0x7001, 0x7002}));
    EXPECT_EQ(packing.rows[1], (ColorSet{0x10, 0x20}));
    EXPECT_EQ(packing.unit_rows, (std::vector<std::int32_t>{0, 0, 1, 0}));
}

TEST(PackRows, CallersErrorsAreNotFound) {
    const RowPackingRequest cases[] = {
        {{{1, 2, 3, 4}}, 3, 8},  // a unit with more than k colours
        {{{1}}, 3, 0},           // no rows available
        {{{1}}, 0, 8},           // no colours in a row
    };
    for (const RowPackingRequest& request : cases) {
        const RowPacking packing = pack_rows(request);
        EXPECT_EQ(packing.outcome, Outcome::not_found);
        EXPECT_TRUE(packing.rows.empty());
    }
}

struct ScreenFigures {
    std::int32_t first_fit_misses = 0;
    std::int32_t overload_misses = 0;
    std::int32_t beyond_available = 0;
};

// Level screens: the search proves the minimum of every one and never uses
// more rows than a plain heuristic.
ScreenFigures check_screens(std::int32_t row_colors) {
    ScreenFigures figures;
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        const RowPackingRequest request{testing::level_screen(seed, row_colors), row_colors};
        const RowPacking packing = pack_rows(request);
        const std::string name = "screen " + std::to_string(seed);
        const std::int32_t minimum = proven_minimum(packing);
        EXPECT_GT(minimum, 0) << name;
        EXPECT_EQ(broken_promise(request, packing), "") << name;
        const std::int32_t first_fit =
            testing::first_fit_decreasing_rows(request.units, row_colors);
        const std::int32_t overload =
            testing::overload_and_remove_rows(request.units, row_colors, 64);
        EXPECT_LE(minimum, first_fit) << name;
        EXPECT_TRUE(overload == 0 || minimum <= overload) << name;
        figures.first_fit_misses += first_fit > minimum ? 1 : 0;
        figures.overload_misses += overload == 0 || overload > minimum ? 1 : 0;
        figures.beyond_available += packing.outcome == Outcome::too_few_proven ? 1 : 0;
    }
    return figures;
}

TEST(PackRows, LevelScreensOf16ColourTilesAreProvenAndBeatTheHeuristics) {
    const ScreenFigures figures = check_screens(15);
    EXPECT_GT(figures.first_fit_misses, 0);
    EXPECT_GT(figures.overload_misses, 0);
    // Some need more than the eight rows: the minimum is proven above them.
    EXPECT_GT(figures.beyond_available, 0);
}

// 4-colour areas leave the heuristics little room to go wrong (the benchmark
// finds a miss in a few hundred screens); the minimum is still proven.
TEST(PackRows, LevelScreensOf4ColourTilesAreProven) {
    check_screens(3);
}

// With any budget the steps stay within it, and what the result claims is
// true: a packing that fits, a minimum that is the minimum, or nothing.
TEST(PackRows, StepBudgetIsRespectedAndClaimsStayTrue) {
    for (const std::uint64_t seed : {7U, 12U, 25U, 32U}) {
        RowPackingRequest request{testing::level_screen(seed, 15), 15};
        const std::int32_t minimum = proven_minimum(pack_rows(request));
        ASSERT_GT(minimum, 0);
        for (const std::int64_t budget : {0LL, 1LL, 10LL, 100LL, 1000LL, 10000LL}) {
            request.step_budget = budget;
            const RowPacking packing = pack_rows(request);
            const std::string name =
                "screen " + std::to_string(seed) + ", budget " + std::to_string(budget);
            EXPECT_LE(packing.steps, budget) << name;
            EXPECT_EQ(broken_promise(request, packing), "") << name;
            const std::int32_t proven = proven_minimum(packing);
            EXPECT_TRUE(proven == 0 || proven == minimum) << name;
            if (packing.outcome == Outcome::fits) {
                EXPECT_GE(static_cast<std::int32_t>(packing.rows.size()), minimum) << name;
            }
            if (packing.outcome == Outcome::too_few_unbounded) {
                EXPECT_LE(packing.rows_needed, minimum) << name;
                EXPECT_GT(packing.rows_needed, request.available_rows) << name;
            }
        }
    }
}

// Screen 7 needs 8 rows; its colours alone ask for 5 and the first packing
// finds 9. Each outcome from the rows available and the budget.
TEST(PackRows, OutcomesSayWhatWasProven) {
    struct OutcomeCase {
        const char* name;
        std::int32_t available;
        std::int64_t budget;
        Outcome outcome;
        std::int32_t rows_needed;  // 0: not checked here
    };
    const OutcomeCase cases[] = {
        {"enough rows", 8, default_packing_steps, Outcome::fits, 8},
        {"one row short", 7, default_packing_steps, Outcome::too_few_proven, 8},
        {"far too few, minimum found", 2, default_packing_steps, Outcome::too_few_proven, 8},
        // Without steps only the colour count bounds: 64 colours need 5 rows.
        {"far too few, no steps", 2, 0, Outcome::too_few_unbounded, 5},
        {"one row short, no steps", 7, 0, Outcome::not_found, 0},
        {"enough rows, no steps", 8, 0, Outcome::not_found, 0},
        {"spare rows, no steps", 9, 0, Outcome::fits, 9},
    };
    for (const OutcomeCase& c : cases) {
        const RowPackingRequest request{testing::level_screen(7, 15), 15, c.available, c.budget};
        const RowPacking packing = pack_rows(request);
        EXPECT_EQ(packing.outcome, c.outcome) << c.name;
        if (c.rows_needed != 0) {
            EXPECT_EQ(packing.rows_needed, c.rows_needed) << c.name;
        }
        EXPECT_EQ(packing.minimum_proven, packing.outcome == Outcome::fits && c.budget > 0)
            << c.name;
        EXPECT_EQ(broken_promise(request, packing), "") << c.name;
        if (packing.outcome != Outcome::fits) {
            EXPECT_TRUE(packing.rows.empty()) << c.name;
        }
    }
}

// Pictures that are nothing like art: every tile its own colours, or noise
// from a pool of colours. The answers stay true and the budget holds.
TEST(PackRows, NoisePicturesStayWithinTheBudget) {
    RowPackingRequest unique{{}, 15};
    for (std::int32_t tile = 0; tile < 896; ++tile) {
        ColorSet colours;
        for (std::int32_t i = 0; i < 15; ++i) {
            colours.push_back(static_cast<std::uint16_t>(tile * 15 + i));
        }
        unique.units.push_back(colours);
    }
    const RowPacking apart = pack_rows(unique);
    EXPECT_EQ(apart.outcome, Outcome::too_few_proven);
    EXPECT_EQ(apart.rows_needed, 896);

    SplitMix random(4);
    RowPackingRequest noise{{}, 15, 8, 200000};
    for (std::int32_t tile = 0; tile < 896; ++tile) {
        ColorSet colours;
        for (std::int32_t i = 0; i < 6; ++i) {
            colours.push_back(static_cast<std::uint16_t>(random.below(40)));
        }
        std::sort(colours.begin(), colours.end());
        colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
        noise.units.push_back(colours);
    }
    const RowPacking packed = pack_rows(noise);
    EXPECT_LE(packed.steps, noise.step_budget);
    EXPECT_EQ(broken_promise(noise, packed), "");
    EXPECT_NE(packed.outcome, Outcome::too_few_proven);  // 40 colours fit 3 rows by count
}

// Many distinct tiles, each 8 of 110 colours: no pair of disjoint ones fits
// a row together, so a few of them prove the 8 rows too few at once, before
// any packing. The work before the search stays within its own budget,
// whatever that is, and what the result claims stays true.
TEST(PackRows, ManyDistinctSetsAreRefusedWithinTheBudgets) {
    SplitMix random(11);
    RowPackingRequest request{{}, 15};
    for (std::int32_t tile = 0; tile < 6000; ++tile) {
        ColorSet colours;
        while (colours.size() < 8) {
            const auto word = static_cast<std::uint16_t>(random.below(110));
            if (std::find(colours.begin(), colours.end(), word) == colours.end())
                colours.push_back(word);
        }
        std::sort(colours.begin(), colours.end());
        request.units.push_back(colours);
    }
    const RowPacking refused = pack_rows(request);
    EXPECT_EQ(refused.outcome, Outcome::too_few_unbounded);
    EXPECT_GT(refused.rows_needed, 8);
    EXPECT_GT(refused.preparation_steps, 0);
    EXPECT_LE(refused.preparation_steps, request.preparation_budget);
    for (const std::int64_t budget : {0LL, 1000LL, 100000LL}) {
        request.preparation_budget = budget;
        request.step_budget = budget;
        const RowPacking packing = pack_rows(request);
        EXPECT_LE(packing.preparation_steps, budget) << budget;
        EXPECT_LE(packing.steps, budget) << budget;
        EXPECT_EQ(broken_promise(request, packing), "") << budget;
        EXPECT_NE(packing.outcome, Outcome::fits) << budget;
    }
}

// Screens drawn from 8 hidden rows of 15 colours fit 8 rows, and the search
// finds a packing into them: where the exact search runs out of steps, the
// sets merged by the colours drawn together are packed, then the sets
// closed over colours, then the rows repaired (screens 48, 80 and 87 need
// those last: tiles of only 2 or 3 colours, rows that share colours), then
// the blocks of the colours drawn together (screens 390, 1056, 2564 and
// 2900: tiles of one or two colours filling nearly every place, so that the
// packing is nearly unique).
TEST(PackRows, ScreensDrawnFromHiddenRowsAreFoundToFit) {
    std::vector<std::uint64_t> seeds(90);
    std::iota(seeds.begin(), seeds.end(), std::uint64_t{0});
    seeds.insert(seeds.end(), {390, 1056, 2564, 2900});
    for (const std::uint64_t seed : seeds) {
        const RowPackingRequest request{testing::hidden_rows_screen(seed), 15};
        const RowPacking packing = pack_rows(request);
        const std::string name = "screen " + std::to_string(seed);
        EXPECT_EQ(broken_promise(request, packing), "") << name;
        EXPECT_LE(packing.steps, request.step_budget) << name;
        EXPECT_EQ(packing.outcome, Outcome::fits) << name;
        EXPECT_LE(packing.rows.size(), std::size_t{8}) << name;
    }
}

// The rows depend on the colour sets alone: shuffling the units and adding
// repeats keeps the same rows (only their order follows the units), and a
// second run gives the same result.
TEST(PackRows, SameColoursGiveTheSameRows) {
    SplitMix random(99);
    for (const std::uint64_t seed : {3U, 9U, 19U, 26U}) {
        const RowPackingRequest request{testing::level_screen(seed, 15), 15};
        const RowPacking packing = pack_rows(request);
        ASSERT_EQ(packing.outcome, Outcome::fits);
        const RowPacking again = pack_rows(request);
        EXPECT_EQ(again.rows, packing.rows);
        EXPECT_EQ(again.unit_rows, packing.unit_rows);
        EXPECT_EQ(again.steps, packing.steps);

        RowPackingRequest shuffled = request;
        for (std::int32_t i = 0; i < 100; ++i) {
            shuffled.units.push_back(request.units[static_cast<std::size_t>(
                random.below(static_cast<std::int32_t>(request.units.size())))]);
        }
        for (std::size_t i = shuffled.units.size() - 1; i > 0; --i) {
            std::swap(shuffled.units[i], shuffled.units[static_cast<std::size_t>(
                                             random.below(static_cast<std::int32_t>(i + 1)))]);
        }
        const RowPacking reordered = pack_rows(shuffled);
        ASSERT_EQ(reordered.outcome, Outcome::fits);
        EXPECT_EQ(std::set<ColorSet>(reordered.rows.begin(), reordered.rows.end()),
                  std::set<ColorSet>(packing.rows.begin(), packing.rows.end()))
            << "screen " << seed;
        EXPECT_EQ(reordered.steps, packing.steps) << "screen " << seed;
        EXPECT_EQ(broken_promise(shuffled, reordered), "");
    }
}

}  // namespace
}  // namespace tessor
