/*
 * Assigns each unit of a picture to a palette row and fits each row's colours, aiming for the
 * least summed error. A Search object holds the state that its steps share: the row of each unit,
 * the palette of each row, and a table with the cost of each live unit under each row. A start
 * first builds rows, then refine moves units and refits rows, exchange gives up one row to split
 * another, and polish trades colours when switched on. Choices of row read the cached table, not
 * the palettes, so a changed palette must be recosted before the next step reads it. The start
 * with the lowest total supplies the result.
 */
#include "palette/row_search.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <cstdio>
#include <cstdlib>
#include <cmath>

namespace tessor {
namespace {

// A fit made from nothing gets 24 rounds, while one that continues from a row's present palette
// gets 8.
constexpr int fresh_fit_rounds = 24;
constexpr int refit_rounds = 8;
// Read once as the program starts, so changing the variable later has no effect. Unset means 0,
// and atoi also turns text that is not a number into 0.
static const int fresh_swaps = std::getenv("RSWAPS") ? std::atoi(std::getenv("RSWAPS")) : 0;
static const int polish_swaps = std::getenv("RPOLISH") ? std::atoi(std::getenv("RPOLISH")) : 0;
constexpr int split_rounds = 4;
constexpr int refinement_rounds = 40;
static const int exchange_attempts = std::getenv("REXCH") ? std::atoi(std::getenv("REXCH")) : 8;
// Larger than any real cost, so the first candidate wins every minimum that starts from it. It
// also fills table entries of rows not costed yet, which must not be added into a total.
constexpr std::int64_t no_cost = std::numeric_limits<std::int64_t>::max();

// Turns a squared distance into the cost that the table sums. Mode 0, the default, keeps it as it
// is; mode 1 gives eight times the plain distance, so 100 becomes 80; other modes give the
// distance to the power 1.5, so 256 becomes 16 * 4 = 64. Fractions are cut off.
std::int64_t unit_cost(std::int32_t squared) {
    static const int mode = std::getenv("RCOST") ? std::atoi(std::getenv("RCOST")) : 0;
    if (mode == 0) return squared;
    if (mode == 1) return static_cast<std::int64_t>(std::sqrt(64.0 * squared));
    // d^1.5
    const double d = std::sqrt(static_cast<double>(squared));
    return static_cast<std::int64_t>(d * std::sqrt(d));
}

// How many times the available rows grow may open before merge_down reduces them. At the default
// of 1 no merging takes place; at 2, with 8 rows available, it grows up to 16 and merges back to
// 8.
std::size_t over_growth() {
    static const int value = std::getenv("ROVER") ? std::atoi(std::getenv("ROVER")) : 1;
    return static_cast<std::size_t>(value);
}

class Search {
public:
    Search(const ReductionModel& model, std::size_t row_colors, std::size_t available_rows)
        : model_(model), row_colors_(row_colors), available_rows_(available_rows) {
        // Units without colours keep -1 throughout, so they match no row in units_of and are never
        // used as an index; run turns the -1 into row 0 at the end.
        unit_rows_.assign(model.unit_count(), -1);
        for (std::size_t u = 0; u < model.unit_count(); ++u) {
            if (!model.unit_is_empty(u)) live_units_.push_back(u);
        }
    }

    // Runs each start to its end and keeps the best state. With no live unit it returns early with
    // no palettes, all units in row 0 and an error of 0, because grow would have nothing to fit.
    RowChoice run() {
        RowChoice choice;
        if (live_units_.empty()) {
            choice.unit_rows.assign(model_.unit_count(), 0);
            return choice;
        }
        static const int starts = std::getenv("RSTARTS") ? std::atoi(std::getenv("RSTARTS")) : 1;
        State best_state;
        std::int64_t best_total = no_cost;
        for (int start = 0; start < starts; ++start) {
            // grow appends to palettes_ and so needs it empty, which holds only for the first
            // start. Later starts replace the palettes and the cost table outright.
            if (start == 0) {
                grow();
            } else {
                start_from_averages(static_cast<std::uint64_t>(start));
            }
            refine();
            exchange();
            polish();
            const std::int64_t total = total_error();
            if (std::getenv("RDEBUG")) std::fprintf(stderr, "start %d total %lld\n", start, (long long)total);
            // Strictly lower, so among equal totals the earliest start is kept.
            if (total < best_total) {
                best_total = total;
                save(best_state);
            }
        }
        restore(best_state);
        if (false) {
        if (std::getenv("RDEBUG")) std::fprintf(stderr, "refine %lld\n", (long long)total_error());
        }
        if (std::getenv("RDEBUG")) {
            std::fprintf(stderr, "exchange %lld\n", (long long)total_error());
            for (std::size_t r = 0; r < row_count(); ++r) std::fprintf(stderr, "  row %zu units %zu colours %zu error %lld\n", r, units_of(r).size(), palettes_[r].size(), (long long)row_error(r));
        }
        choice.palettes = palettes_;
        choice.unit_rows.resize(model_.unit_count());
        for (std::size_t u = 0; u < model_.unit_count(); ++u)
            choice.unit_rows[u] = std::max(unit_rows_[u], 0);
        choice.error = total_error();
        return choice;
    }

private:
    // The cost table is saved along with the palettes it was computed from, so a restored state
    // can be used at once without recosting.
    struct State {
        std::vector<std::int32_t> unit_rows;
        std::vector<GridPalette> palettes;
        std::vector<std::int64_t> cost;
    };

    [[nodiscard]] std::size_t row_count() const { return palettes_.size(); }

    // The stride is the capacity, not the present row count, so opening or dropping a row moves no
    // entry. With a capacity of 8, unit 3 under row 2 is entry 26.
    std::int64_t& cost(std::size_t unit, std::size_t row) {
        return cost_[unit * capacity_ + row];
    }

    // Each colour of the unit is charged its weight times the cost of its nearest palette entry.
    // In mode 0, weights 3 and 1 at squared distances 4 and 0 give 12.
    [[nodiscard]] std::int64_t unit_error(std::size_t unit, const GridPalette& palette) const {
        std::int64_t error = 0;
        for (std::size_t e = model_.unit_begin[unit]; e < model_.unit_begin[unit + 1]; ++e) {
            const Oklab& lab = model_.groups.lab[model_.entry_color[e]];
            error += model_.entry_weight[e] * unit_cost(nearest_entry(palette, lab).distance);
        }
        return error;
    }

    // Covers all live units, not just the row's own, because refine_rounds and cheapest_row also
    // ask what a row would cost units that are elsewhere.
    void recost_row(std::size_t row) {
        for (const std::size_t u : live_units_) cost(u, row) = unit_error(u, palettes_[row]);
    }

    // Returns a separate list in ascending unit order, so callers may change unit_rows_ while they
    // walk through it.
    [[nodiscard]] std::vector<std::size_t> units_of(std::size_t row) const {
        std::vector<std::size_t> units;
        for (const std::size_t u : live_units_) {
            if (unit_rows_[u] == static_cast<std::int32_t>(row)) units.push_back(u);
        }
        return units;
    }

    // Fits the row to its present units and recosts it. Callers make sure the row has units.
    // Unless fresh, the fit starts from the palette that its result then replaces.
    void refit(std::size_t row, bool fresh) {
        const WeightedColors colors = colors_of_units(model_, units_of(row));
        const GridPalette* start = fresh ? nullptr : &palettes_[row];
        palettes_[row] = fit_grid_palette(colors, row_colors_, start,
                                          fresh ? fresh_fit_rounds : refit_rounds, fresh ? fresh_swaps : 0);
        recost_row(row);
    }

    // Sums cached costs, so it is right only while each row's column matches its palette.
    std::int64_t total_error() {
        std::int64_t total = 0;
        for (const std::size_t u : live_units_)
            total += cost(u, static_cast<std::size_t>(unit_rows_[u]));
        return total;
    }

    [[nodiscard]] std::int64_t row_error(std::size_t row) {
        std::int64_t error = 0;
        for (const std::size_t u : units_of(row)) error += cost(u, row);
        return error;
    }

    // The row of largest error that has two units or more to share, and its
    // worst-served unit; none when every such row serves its units exactly.
    struct SplitPoint {
        std::size_t row = 0;
        std::size_t unit = 0;
    };
    std::optional<SplitPoint> worst_row() {
        std::optional<SplitPoint> worst;
        std::int64_t worst_error = 0;
        for (std::size_t row = 0; row < row_count(); ++row) {
            const auto units = units_of(row);
            if (units.size() < 2) continue;
            const std::int64_t error = row_error(row);
            // Starting from 0, this also passes over rows without error, so splitting stops once
            // nothing can be gained. Equal errors leave the lower row chosen.
            if (error <= worst_error) continue;
            std::size_t unit = units[0];
            for (const std::size_t u : units) {
                if (cost(u, row) > cost(unit, row)) unit = u;
            }
            worst = SplitPoint{row, unit};
            worst_error = error;
        }
        return worst;
    }

    // Splits a row into itself and `target` (a new or emptied row) by colour
    // content: the worst-served unit and the unit its own colours serve worst
    // seed two halves; units then go to the half that serves them better and
    // both halves are refitted, a few times.
    void split(const SplitPoint& point, std::size_t target) {
        // A target equal to the row count opens a new row; any other target must be a row without
        // units, since its palette is overwritten.
        if (target == row_count()) palettes_.emplace_back();
        const std::vector<std::size_t> members = units_of(point.row);
        GridPalette first = fit_units({point.unit}, nullptr);
        std::size_t far_unit = point.unit;
        // Below any real error, so the first member is taken even when the first palette serves it
        // exactly.
        std::int64_t far_error = -1;
        for (const std::size_t u : members) {
            const std::int64_t error = unit_error(u, first);
            if (error > far_error) {
                far_unit = u;
                far_error = error;
            }
        }
        palettes_[point.row] = std::move(first);
        palettes_[target] = fit_units({far_unit}, nullptr);
        const std::size_t halves[2] = {point.row, target};
        for (int round = 0; round < split_rounds; ++round) {
            std::vector<std::size_t> half_units[2];
            for (const std::size_t u : members) {
                // Measured directly from the palettes, because the cost table is not brought up to
                // date until the split ends. A tie stays with the original row.
                const bool second = unit_error(u, palettes_[target]) < unit_error(u, palettes_[point.row]);
                half_units[second ? 1 : 0].push_back(u);
            }
            if (half_units[0].empty() || half_units[1].empty()) {
                // One half serves every unit better: keep one row, as before.
                half_units[0] = members;
                half_units[1].clear();
            }
            for (int h = 0; h < 2; ++h) {
                for (const std::size_t u : half_units[h]) unit_rows_[u] = static_cast<std::int32_t>(halves[h]);
                // The seed palettes come from a single unit each, so the first round fits each
                // half from nothing; later rounds continue from the half's last fit.
                const bool fresh = round == 0;
                palettes_[halves[h]] = fit_units(half_units[h], fresh ? nullptr : &palettes_[halves[h]]);
            }
            // All members are back in the original row and the target has no units, so another
            // round would have nothing to divide.
            if (half_units[1].empty()) break;
        }
        // The palettes changed without the table being touched, so both columns must be refreshed
        // before any caller compares costs.
        recost_row(point.row);
        recost_row(target);
    }

    // Uses the same settings as refit but leaves palettes_ and the cost table alone, so split can
    // try palettes before it settles on them.
    GridPalette fit_units(const std::vector<std::size_t>& units, const GridPalette* start) const {
        return fit_grid_palette(colors_of_units(model_, units), row_colors_, start,
                                start == nullptr ? fresh_fit_rounds : refit_rounds,
                                start == nullptr ? fresh_swaps : 0);
    }

    void grow() {
        // Sized for the full capacity at once, so that rows can be opened later without laying the
        // table out again.
        cost_.assign(model_.unit_count() * capacity_, no_cost);
        palettes_.emplace_back();
        for (const std::size_t u : live_units_) unit_rows_[u] = 0;
        refit(0, true);
        while (row_count() < capacity_) {
            // No splittable row has any error left, so growth ends early, perhaps with fewer rows
            // than the capacity.
            const auto point = worst_row();
            if (!point) break;
            split(*point, row_count());
            // Lets units settle after each split, so the next row to split is chosen from
            // up-to-date errors.
            refine_rounds(2);
        }
        if (capacity_ > available_rows_) {
            refine();
            merge_down();
        }
    }

    // Moves units to their best rows and refits the rows that changed; an
    // emptied row is reused at once to split the worst row. Returns whether
    // anything moved.
    bool refine_rounds(int rounds) {
        bool any = false;
        for (int round = 0; round < rounds; ++round) {
            // Done before the moves, so that a row emptied in the last round already has units and
            // fresh costs when units compare rows.
            fill_empty_rows();
            std::vector<bool> changed(row_count(), false);
            bool moved = false;
            for (const std::size_t u : live_units_) {
                const auto current = static_cast<std::size_t>(unit_rows_[u]);
                std::size_t best = current;
                for (std::size_t row = 0; row < row_count(); ++row) {
                    // Only a strictly lower cost moves a unit, so units do not swing between
                    // equally good rows. Costs stay fixed during this pass, so the order of the
                    // units does not affect their choices.
                    if (cost(u, row) < cost(u, best)) best = row;
                }
                if (best != current) {
                    unit_rows_[u] = static_cast<std::int32_t>(best);
                    changed[best] = true;
                    changed[current] = true;
                    moved = true;
                }
            }
            if (!moved) break;
            any = true;
            for (std::size_t row = 0; row < row_count(); ++row) {
                // A row that lost its last unit has no colours to fit and is left for
                // fill_empty_rows.
                if (changed[row] && !units_of(row).empty()) refit(row, false);
            }
        }
        // The last round may have emptied a row too. Units moved by this filling do not count in
        // the returned value.
        fill_empty_rows();
        return any;
    }

    // A row left without units is reused to split the worst row, while one
    // can be split.
    void fill_empty_rows() {
        for (std::size_t row = 0; row < row_count(); ++row) {
            if (!units_of(row).empty()) continue;
            // Chosen anew for each empty row, since the split before it changed the errors. When
            // nothing can be split, the remaining empty rows stay as they are.
            const auto point = worst_row();
            if (!point) return;
            split(*point, row);
        }
    }

    void refine() { refine_rounds(refinement_rounds); }

    // Pairs of rows merged, the pair that loses least first, until the rows
    // available remain.
    void merge_down() {
        // Fits one palette to the units of both rows, from nothing but with the short round count,
        // as this runs for each pair: 16 rows make 120 pairs for the first merge alone.
        const auto merged_fit = [&](std::size_t x, std::size_t y) {
            auto units = units_of(x);
            const auto more = units_of(y);
            units.insert(units.end(), more.begin(), more.end());
            const WeightedColors colors = colors_of_units(model_, units);
            GridPalette palette = fit_grid_palette(colors, row_colors_, nullptr, refit_rounds, 0);
            // Braces evaluate their items from left to right, so the cost is computed before the
            // palette is moved away.
            return std::pair{palette_cost(palette, colors), std::move(palette)};
        };
        while (row_count() > available_rows_) {
            std::vector<std::int64_t> own(row_count());
            for (std::size_t r = 0; r < row_count(); ++r) own[r] = row_error(r);
            std::int64_t best_loss = no_cost;
            std::size_t best_x = 0, best_y = 1;
            GridPalette best_palette;
            for (std::size_t x = 0; x < row_count(); ++x) {
                for (std::size_t y = x + 1; y < row_count(); ++y) {
                    auto [cost, palette] = merged_fit(x, y);
                    // What the merge adds to the total: a merged cost of 50 for rows that cost 20
                    // and 10 apart is a loss of 20.
                    const std::int64_t loss = cost - own[x] - own[y];
                    if (loss < best_loss) {
                        best_loss = loss;
                        best_x = x;
                        best_y = y;
                        best_palette = std::move(palette);
                    }
                }
            }
            for (const std::size_t u : units_of(best_y)) unit_rows_[u] = static_cast<std::int32_t>(best_x);
            palettes_[best_x] = std::move(best_palette);
            recost_row(best_x);
            // The last row takes the emptied row's place.
            const std::size_t last = row_count() - 1;
            // Rows must stay numbered without gaps. Merging rows 2 and 5 of 8 turns row 7 into row
            // 5. As best_x is below best_y, it is never the last row and its number stays valid.
            if (best_y != last) {
                for (const std::size_t u : units_of(last)) unit_rows_[u] = static_cast<std::int32_t>(best_y);
                palettes_[best_y] = std::move(palettes_[last]);
                // The palette moved unchanged, so its costs are copied instead of computed again.
                for (const std::size_t u : live_units_) cost(u, best_y) = cost(u, last);
            }
            palettes_.pop_back();
            refine_rounds(2);
        }
    }

    // Rows from k-means of the units' mean colours, seeded by draws.
    void start_from_averages(std::uint64_t seed) {
        std::vector<Oklab> means;
        for (const std::size_t u : live_units_) {
            std::int64_t sum[3] = {0, 0, 0};
            std::int64_t weight = 0;
            for (std::size_t e = model_.unit_begin[u]; e < model_.unit_begin[u + 1]; ++e) {
                const Oklab& lab = model_.groups.lab[model_.entry_color[e]];
                sum[0] += model_.entry_weight[e] * lab.l;
                sum[1] += model_.entry_weight[e] * lab.a;
                sum[2] += model_.entry_weight[e] * lab.b;
                weight += model_.entry_weight[e];
            }
            means.push_back({static_cast<std::int32_t>(sum[0] / weight), static_cast<std::int32_t>(sum[1] / weight),
                             static_cast<std::int32_t>(sum[2] / weight)});
        }
        // The generator's state comes from the start number alone, so a given start draws the same
        // sequence on every run.
        std::uint64_t state = seed * 0x9E3779B97F4A7C15ULL;
        const auto draw = [&] {
            std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
            z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
            z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
            return z ^ (z >> 31U);
        };
        std::vector<Oklab> centres{means[draw() % means.size()]};
        std::vector<std::int64_t> d(means.size(), std::numeric_limits<std::int64_t>::max());
        while (centres.size() < available_rows_) {
            std::uint64_t total = 0;
            for (std::size_t i = 0; i < means.size(); ++i) {
                // d holds the squared distance to the nearest centre so far, so only the newest
                // centre needs comparing.
                d[i] = std::min<std::int64_t>(d[i], oklab_distance_squared(means[i], centres.back()));
                total += static_cast<std::uint64_t>(d[i]);
            }
            // Every mean coincides with a centre, so no further distinct one exists and there are
            // fewer centres than rows. This also keeps the draw from dividing by zero.
            if (total == 0) break;
            // Picks a mean with a chance in proportion to its distance. With distances 0, 3 and 5
            // and a pick of 4, the first two are passed, leaving 1, and the third is chosen. A
            // mean at distance 0 cannot be picked.
            std::uint64_t pick = draw() % total;
            std::size_t chosen = 0;
            for (std::size_t i = 0; i < means.size(); ++i) {
                if (pick < static_cast<std::uint64_t>(d[i])) { chosen = i; break; }
                pick -= static_cast<std::uint64_t>(d[i]);
            }
            centres.push_back(means[chosen]);
        }
        std::vector<std::size_t> group(means.size(), 0);
        for (int round = 0; round < 16; ++round) {
            std::vector<std::array<std::int64_t, 4>> sums(centres.size(), {0, 0, 0, 0});
            for (std::size_t i = 0; i < means.size(); ++i) {
                std::int32_t best = std::numeric_limits<std::int32_t>::max();
                for (std::size_t c = 0; c < centres.size(); ++c) {
                    const std::int32_t dist = oklab_distance_squared(means[i], centres[c]);
                    if (dist < best) { best = dist; group[i] = c; }
                }
                sums[group[i]][0] += means[i].l;
                sums[group[i]][1] += means[i].a;
                sums[group[i]][2] += means[i].b;
                sums[group[i]][3] += 1;
            }
            for (std::size_t c = 0; c < centres.size(); ++c) {
                // A centre that attracted no mean keeps its position, as there is no count to
                // divide by.
                if (sums[c][3] > 0) centres[c] = {static_cast<std::int32_t>(sums[c][0] / sums[c][3]), static_cast<std::int32_t>(sums[c][1] / sums[c][3]), static_cast<std::int32_t>(sums[c][2] / sums[c][3])};
            }
        }
        // Replaces whatever the previous start left; the cleared costs are then filled in row by
        // row as each is fitted.
        palettes_.assign(centres.size(), GridPalette{});
        cost_.assign(model_.unit_count() * capacity_, no_cost);
        for (std::size_t i = 0; i < live_units_.size(); ++i) unit_rows_[live_units_[i]] = static_cast<std::int32_t>(group[i]);
        for (std::size_t r = 0; r < row_count(); ++r) {
            if (!units_of(r).empty()) refit(r, true);
        }
        // Rows no unit chose are split from the worst.
        fill_empty_rows();
    }

    // Colour moves on every row (a word traded for the worst-served colour's),
    // then unit moves, while the total falls.
    void polish() {
        if (polish_swaps == 0) return;
        for (int pass = 0; pass < 4; ++pass) {
            const std::int64_t before = total_error();
            for (std::size_t row = 0; row < row_count(); ++row) {
                const auto units = units_of(row);
                if (units.empty()) continue;
                palettes_[row] = fit_grid_palette(colors_of_units(model_, units), row_colors_,
                                                  &palettes_[row], refit_rounds, polish_swaps);
                recost_row(row);
            }
            refine();
            if (total_error() >= before) break;
        }
    }

    void save(State& state) const {
        state.unit_rows = unit_rows_;
        state.palettes = palettes_;
        state.cost = cost_;
    }
    // Moves the contents out, so a saved state can be restored only once.
    void restore(State& state) {
        unit_rows_ = std::move(state.unit_rows);
        palettes_ = std::move(state.palettes);
        cost_ = std::move(state.cost);
    }

    // The row that costs least to give up: each of its units moved to its
    // next best row.
    std::optional<std::size_t> cheapest_row() {
        std::optional<std::size_t> cheapest;
        std::int64_t cheapest_loss = no_cost;
        for (std::size_t row = 0; row < row_count(); ++row) {
            std::int64_t loss = 0;
            for (const std::size_t u : units_of(row)) {
                std::int64_t next = no_cost;
                for (std::size_t other = 0; other < row_count(); ++other) {
                    if (other != row) next = std::min(next, cost(u, other));
                }
                loss += next - cost(u, row);
            }
            if (loss < cheapest_loss) {
                cheapest = row;
                cheapest_loss = loss;
            }
        }
        return cheapest;
    }

    // Repeatedly empties the cheapest row and uses it to split the worst one, undoing an attempt
    // that does not lower the total. It expects costs that match the palettes, as refine leaves
    // them.
    void exchange() {
        if (row_count() < 2) return;
        std::vector<bool> tried(row_count(), false);
        for (int attempt = 0; attempt < exchange_attempts; ++attempt) {
            const auto row = cheapest_row();
            // After a failed attempt the restored state gives the same cheapest row again, so the
            // loop ends here. A success clears the marks, because the losses have changed.
            if (!row || tried[*row]) return;
            tried[*row] = true;
            State saved;
            save(saved);
            const std::int64_t before = total_error();
            // Empty the row: its units go to their next best rows, refitted.
            std::vector<bool> changed(row_count(), false);
            for (const std::size_t u : units_of(*row)) {
                // Starts from a row other than the one being emptied; that there are two rows was
                // checked above.
                std::size_t next = *row == 0 ? 1 : 0;
                for (std::size_t other = 0; other < row_count(); ++other) {
                    if (other != *row && cost(u, other) < cost(u, next)) next = other;
                }
                unit_rows_[u] = static_cast<std::int32_t>(next);
                changed[next] = true;
            }
            // Refitted only after all units have moved, so each unit chose by the costs from
            // before the row was emptied.
            for (std::size_t other = 0; other < row_count(); ++other) {
                if (changed[other]) refit(other, false);
            }
            const auto point = worst_row();
            if (!point) {
                restore(saved);
                return;
            }
            // The emptied row has no units, so worst_row cannot have returned it, and the split's
            // source and target differ.
            split(*point, *row);
            refine();
            // Only a strict fall is kept, so the search cannot come back to an arrangement it has
            // left.
            if (total_error() < before) {
                std::fill(tried.begin(), tried.end(), false);
            } else {
                restore(saved);
            }
        }
    }

    const ReductionModel& model_;
    std::size_t row_colors_;
    std::size_t available_rows_;
    // Initialised from available_rows_, which must therefore stay declared above it. As the stride
    // of cost_, it must not change once that table is filled.
    std::size_t capacity_ = available_rows_ * over_growth();
    std::vector<std::size_t> live_units_;
    std::vector<std::int32_t> unit_rows_;
    std::vector<GridPalette> palettes_;
    std::vector<std::int64_t> cost_;  // unit-major: cost of each unit under each row
};

}  // namespace

// Uses a new Search for each call, since grow relies on starting without palettes. The model is
// held by reference and must outlive the call.
RowChoice search_rows(const ReductionModel& model, std::size_t row_colors,
                      std::size_t available_rows) {
    return Search(model, row_colors, available_rows).run();
}

}  // namespace tessor
