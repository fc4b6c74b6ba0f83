#include "palette/reduction/row_search.hpp"

#include "palette/reduction/shown_quality.hpp"
#include "palette/reduction/word_descent.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace tessor {
namespace {

constexpr int fresh_fit_rounds = 24;
constexpr int refit_rounds = 8;
constexpr int fresh_fit_trades = 4;
constexpr int polish_trades = 6;
constexpr int split_rounds = 4;
constexpr int rounds_after_split = 2;
constexpr int refinement_rounds = 40;
constexpr int exchange_attempts = 8;
constexpr int regrow_attempts = 8;
constexpr int polish_passes = 4;
constexpr int descent_passes = 6;
constexpr int descent_rounds = 3;
constexpr int mean_rounds = 3;
// Rows grown before merging, per row available: merging from more rows
// lets the rows that must share be chosen from every pair.
constexpr std::size_t grown_rows_per_row = 2;
constexpr std::int64_t no_cost = std::numeric_limits<std::int64_t>::max();
// Rows of at most this many colours are searched for the tail as well.
constexpr std::size_t few_row_colors = 3;
// The tail search's threshold, in hundredths of the first's 95th percentile
// distance, and its step, in times the plain cost at the threshold.
constexpr std::int32_t tail_threshold_share = 97;
constexpr std::int64_t tail_step_times = 2;
// Rounds of words and units following the tail's cost.
constexpr int follow_rounds = 3;

// The distance itself (in units of 2^-10 of the fixed-point scale), the
// measure a viewer averages over the picture. IEEE square roots are rounded
// exactly and the scaling is by a power of two, so every platform gets the
// same integers.
std::int64_t distance_cost(std::int32_t squared) {
    return static_cast<std::int64_t>(std::sqrt(static_cast<double>(squared)) * 1024.0);
}

// What a colour at squared distance `squared` costs the choice of which
// units share a row; exact on every platform as above.
std::int64_t membership_cost(std::int32_t squared, Membership membership) {
    if (membership == Membership::squared) return squared;
    const double distance = std::sqrt(static_cast<double>(squared));
    return static_cast<std::int64_t>(distance * std::sqrt(distance) * 16.0);
}

class Search {
public:
    Search(const ReductionModel& model, std::size_t row_colors, std::size_t available_rows,
           Membership membership, std::int64_t budget, const ColourCost& colour_cost)
        : model_(model),
          row_colors_(row_colors),
          available_rows_(available_rows),
          capacity_(available_rows * grown_rows_per_row),
          membership_(membership),
          work_budget_(budget),
          colour_cost_(colour_cost) {
        unit_rows_.assign(model.unit_count(), -1);
        for (std::size_t u = 0; u < model.unit_count(); ++u) {
            if (!model.unit_is_empty(u)) live_units_.push_back(u);
            live_entries_ +=
                static_cast<std::int64_t>(model.unit_begin[u + 1] - model.unit_begin[u]);
        }
    }

    RowChoice run() {
        RowChoice choice;
        choice.unit_rows.assign(model_.unit_count(), 0);
        if (live_units_.empty()) return choice;
        grow();
        merge_down();
        refine();
        exchange();
        regrow();
        polish();
        descend();
        settle_by_mean();
        for (const std::size_t u : live_units_)
            choice.unit_rows[u] = unit_rows_[u];
        choice.palettes = palettes_;
        choice.distance = total_distance();
        choice.squared = total_squared();
        choice.work = work_;
        return choice;
    }

private:
    struct State {
        std::vector<std::int32_t> unit_rows;
        std::vector<GridPalette> palettes;
        std::vector<std::int64_t> cost;
    };

    struct SplitPoint {
        std::size_t row = 0;
        std::size_t unit = 0;
    };

    [[nodiscard]] std::size_t row_count() const { return palettes_.size(); }

    std::int64_t& cost(std::size_t unit, std::size_t row) { return cost_[unit * capacity_ + row]; }

    [[nodiscard]] std::int64_t unit_cost(std::size_t unit, const GridPalette& palette) const {
        if (palette.size() == 0) return no_cost;
        std::int64_t total = 0;
        for (std::size_t e = model_.unit_begin[unit]; e < model_.unit_begin[unit + 1]; ++e) {
            const Oklab& lab = model_.groups.lab[model_.entry_color[e]];
            total += model_.entry_weight[e] *
                     membership_cost(nearest_entry(palette, lab).distance, membership_);
        }
        return total;
    }

    // Total of weight times the membership cost of each colour's nearest word.
    [[nodiscard]] std::int64_t colors_cost(const GridPalette& palette,
                                           const WeightedColors& colors) const {
        std::int64_t total = 0;
        for (std::size_t i = 0; i < colors.size(); ++i) {
            total += colors.weight[i] *
                     membership_cost(nearest_entry(palette, colors.lab[i]).distance, membership_);
        }
        return total;
    }

    void recost_row(std::size_t row) {
        work_ += live_entries_ * static_cast<std::int64_t>(palettes_[row].size());
        for (const std::size_t u : live_units_)
            cost(u, row) = unit_cost(u, palettes_[row]);
    }

    [[nodiscard]] std::vector<std::size_t> units_of(std::size_t row) const {
        std::vector<std::size_t> units;
        for (const std::size_t u : live_units_) {
            if (unit_rows_[u] == static_cast<std::int32_t>(row)) units.push_back(u);
        }
        return units;
    }

    [[nodiscard]] GridPalette fit_units(const std::vector<std::size_t>& units,
                                        const GridPalette* start, int trades) {
        const WeightedColors colors = colors_of_units(model_, units);
        const int rounds = start == nullptr ? fresh_fit_rounds : refit_rounds;
        count_fit(colors, rounds, trades);
        return fit_grid_palette(colors, row_colors_, start, rounds, trades, colour_cost_);
    }

    void count_fit(const WeightedColors& colors, int rounds, int trades) {
        constexpr int rounds_per_trade = 8;
        // Each round gives every colour its nearest word and walks each word
        // through its 26 neighbours over its colours.
        constexpr std::int64_t walk = 32;
        work_ += static_cast<std::int64_t>(std::min(colors.size(), fit_colour_limit)) *
                 (static_cast<std::int64_t>(row_colors_) + walk) *
                 (rounds + rounds_per_trade * trades);
    }

    [[nodiscard]] bool over_budget() const { return work_ > work_budget_; }
    [[nodiscard]] bool over_half_budget() const { return work_ > work_budget_ / 2; }

    void refit(std::size_t row) {
        palettes_[row] = fit_units(units_of(row), &palettes_[row], 0);
        recost_row(row);
    }

    std::int64_t total_cost() {
        std::int64_t total = 0;
        for (const std::size_t u : live_units_)
            total += cost(u, static_cast<std::size_t>(unit_rows_[u]));
        return total;
    }

    std::int64_t row_cost(std::size_t row) {
        std::int64_t total = 0;
        for (const std::size_t u : units_of(row))
            total += cost(u, row);
        return total;
    }

    // The row of largest cost that has two units or more to share, and its
    // worst-served unit; none when every such row serves its units exactly.
    std::optional<SplitPoint> worst_row() {
        std::optional<SplitPoint> worst;
        std::int64_t worst_cost = 0;
        for (std::size_t row = 0; row < row_count(); ++row) {
            const auto units = units_of(row);
            if (units.size() < 2) continue;
            const std::int64_t row_total = row_cost(row);
            if (row_total <= worst_cost) continue;
            std::size_t unit = units[0];
            for (const std::size_t u : units) {
                if (cost(u, row) > cost(unit, row)) unit = u;
            }
            worst = SplitPoint{row, unit};
            worst_cost = row_total;
        }
        return worst;
    }

    // Splits a row into itself and `target` (a new or emptied row) by colour
    // content: the worst-served unit and the unit its own colours serve worst
    // seed two halves; units then go to the half that serves them better and
    // both halves are refitted, a few times.
    void split(const SplitPoint& point, std::size_t target) {
        if (target == row_count()) palettes_.emplace_back();
        const std::vector<std::size_t> members = units_of(point.row);
        GridPalette first = fit_units({point.unit}, nullptr, fresh_fit_trades);
        std::size_t far_unit = point.unit;
        std::int64_t far_cost = -1;
        for (const std::size_t u : members) {
            const std::int64_t c = unit_cost(u, first);
            if (c > far_cost) {
                far_unit = u;
                far_cost = c;
            }
        }
        palettes_[point.row] = std::move(first);
        palettes_[target] = fit_units({far_unit}, nullptr, fresh_fit_trades);
        const std::size_t halves[2] = {point.row, target};
        for (int round = 0; round < split_rounds; ++round) {
            std::vector<std::size_t> half_units[2];
            for (const std::size_t u : members) {
                const bool second =
                    unit_cost(u, palettes_[target]) < unit_cost(u, palettes_[point.row]);
                half_units[second ? 1 : 0].push_back(u);
            }
            if (half_units[0].empty() || half_units[1].empty()) {
                // One half serves every unit better: the row stays whole.
                half_units[0] = members;
                half_units[1].clear();
            }
            for (int h = 0; h < 2; ++h) {
                for (const std::size_t u : half_units[h])
                    unit_rows_[u] = static_cast<std::int32_t>(halves[h]);
                const bool fresh = round == 0;
                palettes_[halves[h]] =
                    fit_units(half_units[h], fresh ? nullptr : &palettes_[halves[h]],
                              fresh ? fresh_fit_trades : 0);
            }
            if (half_units[1].empty()) break;
        }
        recost_row(point.row);
        recost_row(target);
    }

    void grow() {
        cost_.assign(model_.unit_count() * capacity_, no_cost);
        palettes_.emplace_back();
        for (const std::size_t u : live_units_)
            unit_rows_[u] = 0;
        palettes_[0] = fit_units(live_units_, nullptr, fresh_fit_trades);
        recost_row(0);
        while (row_count() < capacity_) {
            if (row_count() >= available_rows_ && over_half_budget()) break;
            const auto point = worst_row();
            if (!point) break;
            split(*point, row_count());
            refine_rounds(rounds_after_split);
        }
        refine();
    }

    // A merged fit of two rows, kept until either row's units change.
    struct MergedPair {
        bool known = false;
        std::int64_t cost = 0;
        GridPalette palette;
    };
    using MergedPairs = std::vector<std::vector<MergedPair>>;
    struct RowMerge {
        std::size_t kept = 0;
        std::size_t merged = 1;
    };

    // The rows whose units changed since their pairs were fitted forget them.
    void forget_changed_pairs(MergedPairs& pairs, std::vector<std::vector<std::size_t>>& fitted) {
        for (std::size_t r = 0; r < row_count(); ++r) {
            auto units = units_of(r);
            if (units == fitted[r]) continue;
            fitted[r] = std::move(units);
            for (std::size_t other = 0; other < row_count(); ++other) {
                pairs[r][other].known = false;
                pairs[other][r].known = false;
            }
        }
    }

    // Out of work: the row whose units lose least by moving to another row's
    // words joins it (its units move now, the kept row's words are refitted).
    RowMerge cheapest_move(MergedPairs& pairs,
                           const std::vector<std::vector<std::size_t>>& fitted) {
        std::int64_t best_loss = no_cost;
        RowMerge best;
        for (std::size_t y = 0; y < row_count(); ++y) {
            for (std::size_t x = 0; x < row_count(); ++x) {
                if (x == y) continue;
                // A row without words takes no units (its cost is the
                // sentinel, and sums of it would overflow).
                std::int64_t loss = palettes_[x].size() == 0 ? no_cost : 0;
                for (const std::size_t u : fitted[y]) {
                    if (loss == no_cost) break;
                    loss += cost(u, x) - cost(u, y);
                }
                if (loss < best_loss) {
                    best_loss = loss;
                    best = {x, y};
                }
            }
        }
        for (const std::size_t u : fitted[best.merged])
            unit_rows_[u] = static_cast<std::int32_t>(best.kept);
        pairs[best.kept][best.merged].palette =
            fit_units(units_of(best.kept), &palettes_[best.kept], 0);
        return best;
    }

    // The pair of rows whose merged fit loses least, each pair's fit made
    // where it is not known.
    RowMerge cheapest_merge(MergedPairs& pairs,
                            const std::vector<std::vector<std::size_t>>& fitted) {
        std::int64_t best_loss = no_cost;
        RowMerge best;
        for (std::size_t x = 0; x < row_count(); ++x) {
            for (std::size_t y = x + 1; y < row_count(); ++y) {
                MergedPair& pair = pairs[x][y];
                if (!pair.known) {
                    auto units = fitted[x];
                    units.insert(units.end(), fitted[y].begin(), fitted[y].end());
                    const WeightedColors colors = colors_of_units(model_, units);
                    pair.palette = fit_grid_palette(colors, row_colors_, nullptr, refit_rounds, 0,
                                                    colour_cost_);
                    count_fit(colors, refit_rounds, 0);
                    pair.cost = colors_cost(pair.palette, colors);
                    pair.known = true;
                }
                const std::int64_t loss = pair.cost - row_cost(x) - row_cost(y);
                if (loss < best_loss) {
                    best_loss = loss;
                    best = {x, y};
                }
            }
        }
        return best;
    }

    // Row `merged` joins row `kept`, which takes the pair's words; the last
    // row takes the emptied row's number.
    void merge_rows(RowMerge merge, MergedPairs& pairs,
                    std::vector<std::vector<std::size_t>>& fitted) {
        for (const std::size_t u : units_of(merge.merged))
            unit_rows_[u] = static_cast<std::int32_t>(merge.kept);
        palettes_[merge.kept] = pairs[merge.kept][merge.merged].palette;
        recost_row(merge.kept);
        const std::size_t last = row_count() - 1;
        if (merge.merged != last) {
            for (const std::size_t u : units_of(last))
                unit_rows_[u] = static_cast<std::int32_t>(merge.merged);
            palettes_[merge.merged] = std::move(palettes_[last]);
            for (const std::size_t u : live_units_)
                cost(u, merge.merged) = cost(u, last);
        }
        palettes_.pop_back();
        fitted.pop_back();
        pairs.pop_back();
        for (auto& row : pairs)
            row.pop_back();
    }

    // Pairs of rows merged, the pair that loses least first, until the rows
    // available remain. A pair's merged fit depends only on the two rows'
    // units, so it is kept until either row's units change.
    void merge_down() {
        MergedPairs pairs(row_count(), std::vector<MergedPair>(row_count()));
        std::vector<std::vector<std::size_t>> fitted_units(row_count());
        while (row_count() > available_rows_) {
            forget_changed_pairs(pairs, fitted_units);
            const RowMerge merge = over_budget() ? cheapest_move(pairs, fitted_units)
                                                 : cheapest_merge(pairs, fitted_units);
            merge_rows(merge, pairs, fitted_units);
            refine_rounds(rounds_after_split);
        }
    }

    // Moves units to their best rows and refits the rows that changed; a row
    // left without units is reused to split the worst row.
    void refine_rounds(int rounds) {
        for (int round = 0; round < rounds && !over_budget(); ++round) {
            fill_empty_rows();
            std::vector<bool> changed(row_count(), false);
            bool moved = false;
            for (const std::size_t u : live_units_) {
                const auto current = static_cast<std::size_t>(unit_rows_[u]);
                std::size_t best = current;
                for (std::size_t row = 0; row < row_count(); ++row) {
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
            for (std::size_t row = 0; row < row_count(); ++row) {
                if (changed[row] && !units_of(row).empty()) refit(row);
            }
        }
        fill_empty_rows();
    }

    void refine() { refine_rounds(refinement_rounds); }

    void fill_empty_rows() {
        for (std::size_t row = 0; row < row_count(); ++row) {
            if (!units_of(row).empty()) continue;
            const auto point = worst_row();
            if (!point) return;
            split(*point, row);
        }
    }

    void save(State& state) const {
        state.unit_rows = unit_rows_;
        state.palettes = palettes_;
        state.cost = cost_;
    }
    void restore(State& state) {
        unit_rows_ = std::move(state.unit_rows);
        palettes_ = std::move(state.palettes);
        cost_ = std::move(state.cost);
    }

    // The next best row of a unit, other than `row`.
    std::size_t next_best_row(std::size_t unit, std::size_t row) {
        std::size_t next = row == 0 ? 1 : 0;
        for (std::size_t other = 0; other < row_count(); ++other) {
            if (other != row && cost(unit, other) < cost(unit, next)) next = other;
        }
        return next;
    }

    // The row that costs least to give up: each of its units moved to its
    // next best row. A unit whose other rows all lack words can't move (its
    // cost there is the sentinel, and sums of it would overflow), so its row
    // is never given up; nullopt when no row can be.
    std::optional<std::size_t> cheapest_row() {
        std::optional<std::size_t> cheapest;
        std::int64_t cheapest_loss = no_cost;
        for (std::size_t row = 0; row < row_count(); ++row) {
            std::int64_t loss = 0;
            for (const std::size_t u : units_of(row)) {
                const std::int64_t moved = cost(u, next_best_row(u, row));
                if (moved == no_cost) {
                    loss = no_cost;
                    break;
                }
                loss += moved - cost(u, row);
            }
            if (loss < cheapest_loss) {
                cheapest = row;
                cheapest_loss = loss;
            }
        }
        return cheapest;
    }

    void exchange() {
        if (row_count() < 2) return;
        std::vector<bool> tried(row_count(), false);
        for (int attempt = 0; attempt < exchange_attempts && !over_budget(); ++attempt) {
            const std::optional<std::size_t> given_up = cheapest_row();
            if (!given_up || tried[*given_up]) return;
            const std::size_t row = *given_up;
            tried[row] = true;
            State saved;
            save(saved);
            const std::int64_t before = total_cost();
            std::vector<bool> changed(row_count(), false);
            for (const std::size_t u : units_of(row)) {
                const std::size_t next = next_best_row(u, row);
                unit_rows_[u] = static_cast<std::int32_t>(next);
                changed[next] = true;
            }
            for (std::size_t other = 0; other < row_count(); ++other) {
                if (changed[other]) refit(other);
            }
            const auto point = worst_row();
            if (!point) {
                restore(saved);
                return;
            }
            split(*point, row);
            refine();
            if (total_cost() < before) {
                std::fill(tried.begin(), tried.end(), false);
            } else {
                restore(saved);
            }
        }
    }

    // One row more split from the row of largest error, then the pair of
    // rows that loses least merged (as in growing and merging): kept while the
    // refined total falls.
    void regrow() {
        for (int attempt = 0; attempt < regrow_attempts && !over_budget(); ++attempt) {
            const auto point = worst_row();
            if (row_count() >= capacity_ || !point) return;
            State saved;
            save(saved);
            const std::int64_t before = total_cost();
            split(*point, row_count());
            merge_down();
            refine();
            if (total_cost() >= before) {
                restore(saved);
                return;
            }
        }
    }

    void polish() {
        for (int pass = 0; pass < polish_passes && !over_budget(); ++pass) {
            const std::int64_t before = total_cost();
            for (std::size_t row = 0; row < row_count(); ++row) {
                const auto units = units_of(row);
                if (units.empty()) continue;
                palettes_[row] = fit_units(units, &palettes_[row], polish_trades);
                recost_row(row);
            }
            refine();
            if (total_cost() >= before) break;
        }
    }

    // Each row's words moved one at a time while that lowers its cost.
    void descend_row(std::size_t row) {
        const auto units = units_of(row);
        if (units.empty()) return;
        const WeightedColors colors = colors_of_units(model_, units);
        if (colors.size() > fit_colour_limit) return;
        work_ += descent_work(colors.size(), row_colors_, descent_passes);
        palettes_[row] = descend_words(colors, palettes_[row], descent_passes, colour_cost_);
        recost_row(row);
    }

    // Descents of every row, then units moved to their best rows (on the
    // squared measure, as in refinement) and the rows that changed descended
    // again.
    void descend() {
        std::vector<bool> changed(row_count(), true);
        for (int round = 0; round < descent_rounds && !over_budget(); ++round) {
            for (std::size_t row = 0; row < row_count(); ++row) {
                if (changed[row]) descend_row(row);
            }
            std::fill(changed.begin(), changed.end(), false);
            if (!move_units([&](std::size_t u, std::size_t row) { return cost(u, row); }, changed))
                break;
        }
    }

    // Moves every unit to the row of least `unit_cost(unit, row)` (the first
    // on ties, its own row kept when no other is lower), marking the rows
    // left and joined; true when a unit moved.
    template <typename UnitCost>
    bool move_units(UnitCost unit_cost, std::vector<bool>& changed) {
        bool moved = false;
        for (const std::size_t u : live_units_) {
            const auto current = static_cast<std::size_t>(unit_rows_[u]);
            std::size_t best = current;
            std::int64_t best_cost = unit_cost(u, current);
            for (std::size_t row = 0; row < row_count(); ++row) {
                const std::int64_t c = unit_cost(u, row);
                if (c < best_cost) {
                    best = row;
                    best_cost = c;
                }
            }
            if (best != current) {
                unit_rows_[u] = static_cast<std::int32_t>(best);
                changed[best] = true;
                changed[current] = true;
                moved = true;
            }
        }
        return moved;
    }

    // A unit's summed distance (not squared) under a row's words.
    [[nodiscard]] std::int64_t unit_distance(std::size_t unit, const GridPalette& palette) const {
        std::int64_t total = 0;
        for (std::size_t e = model_.unit_begin[unit]; e < model_.unit_begin[unit + 1]; ++e) {
            const Oklab& lab = model_.groups.lab[model_.entry_color[e]];
            total += model_.entry_weight[e] * distance_cost(nearest_entry(palette, lab).distance);
        }
        return total;
    }

    // The last moves of units are judged by the mean difference itself, which
    // is what the picture shows: the squares the search decides on weigh a
    // unit's few far colours above its many near ones. The rows are settled
    // by then, so the picture's worst pixels are already held in check.
    [[nodiscard]] std::int64_t total_squared() const {
        std::int64_t total = 0;
        for (const std::size_t u : live_units_) {
            const GridPalette& palette = palettes_[static_cast<std::size_t>(unit_rows_[u])];
            for (std::size_t e = model_.unit_begin[u]; e < model_.unit_begin[u + 1]; ++e) {
                const Oklab& lab = model_.groups.lab[model_.entry_color[e]];
                total += model_.entry_weight[e] * nearest_entry(palette, lab).distance;
            }
        }
        return total;
    }

    [[nodiscard]] std::int64_t total_distance() const {
        std::int64_t total = 0;
        for (const std::size_t u : live_units_)
            total += unit_distance(u, palettes_[static_cast<std::size_t>(unit_rows_[u])]);
        return total;
    }

    void settle_by_mean() {
        for (int round = 0; round < mean_rounds && !over_budget(); ++round) {
            work_ += live_entries_ * static_cast<std::int64_t>(row_count() * row_colors_);
            std::vector<bool> changed(row_count(), false);
            const auto distance = [&](std::size_t u, std::size_t row) {
                return unit_distance(u, palettes_[row]);
            };
            if (!move_units(distance, changed)) break;
            for (std::size_t row = 0; row < row_count(); ++row) {
                if (changed[row]) descend_row(row);
            }
        }
    }

    const ReductionModel& model_;
    std::size_t row_colors_;
    std::size_t available_rows_;
    std::size_t capacity_;  // rows the growing phase may open
    Membership membership_;
    std::int64_t work_budget_;
    const ColourCost& colour_cost_;
    std::vector<std::size_t> live_units_;
    std::int64_t live_entries_ = 0;
    std::int64_t work_ = 0;
    std::vector<std::int32_t> unit_rows_;
    std::vector<GridPalette> palettes_;
    std::vector<std::int64_t> cost_;  // unit-major: cost of each unit under each row
};

// A distance in units of 2^-15 for a squared distance in units of 2^-28.
std::int32_t distance_of(std::int32_t squared) {
    return static_cast<std::int32_t>(std::sqrt(4.0 * static_cast<double>(squared)));
}

}  // namespace

// The rows' words descended for `cost` and the units moved to the rows that
// cost them least, a few rounds: the rows stay as they were shared, and the
// words and units follow the new cost.
RowChoice follow_cost(const ReductionModel& model, RowChoice choice, const ColourCost& cost,
                      int rounds) {
    choice.work = 0;
    std::vector<std::size_t> live;
    for (std::size_t u = 0; u < model.unit_count(); ++u) {
        if (!model.unit_is_empty(u)) live.push_back(u);
    }
    const std::size_t rows = choice.palettes.size();
    std::vector<bool> changed(rows, true);
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t row = 0; row < rows; ++row) {
            if (!changed[row]) continue;
            std::vector<std::size_t> units;
            for (const std::size_t u : live) {
                if (choice.unit_rows[u] == static_cast<std::int32_t>(row)) units.push_back(u);
            }
            if (units.empty()) continue;
            const WeightedColors colors = colors_of_units(model, units);
            if (colors.size() > fit_colour_limit) continue;
            choice.work += descent_work(colors.size(), choice.palettes[row].size(), descent_passes);
            choice.palettes[row] =
                descend_words(colors, choice.palettes[row], descent_passes, cost);
        }
        std::fill(changed.begin(), changed.end(), false);
        bool moved = false;
        for (const std::size_t u : live) {
            const auto current = static_cast<std::size_t>(choice.unit_rows[u]);
            std::size_t best = current;
            std::int64_t best_cost = no_cost;
            for (std::size_t row = 0; row < rows; ++row) {
                const GridPalette& palette = choice.palettes[row];
                if (palette.size() == 0) continue;
                std::int64_t total = 0;
                for (std::size_t e = model.unit_begin[u]; e < model.unit_begin[u + 1]; ++e) {
                    const Oklab& lab = model.groups.lab[model.entry_color[e]];
                    total += model.entry_weight[e] * cost(nearest_entry(palette, lab).distance);
                }
                choice.work += static_cast<std::int64_t>(
                    (model.unit_begin[u + 1] - model.unit_begin[u]) * palette.size());
                if (total < best_cost || (total == best_cost && row == current)) {
                    best = row;
                    best_cost = total;
                }
            }
            if (best != current) {
                choice.unit_rows[u] = static_cast<std::int32_t>(best);
                changed[best] = true;
                changed[current] = true;
                moved = true;
            }
        }
        if (!moved) break;
    }
    return choice;
}

CostShape row_cost_shape(std::size_t row_colors, std::size_t available_rows) {
    CostShape shape;
    if (row_colors <= few_row_colors) shape.plus_squared = true;
    if (available_rows == 1 && row_colors > 15) shape.power = CostPower::one_and_half;
    return shape;
}

namespace {

// Whether `next` is worth keeping over `current`, both measured as shown: its
// 95th percentile must be lower, its mean no more than a twentieth above the
// first search's, and the percentile's distance must fall (relatively) at
// least one and a half times as much as the mean rises.
bool shortens_tail_enough(const ShownQuality& current, const ShownQuality& next,
                          const ShownQuality& first) {
    if (next.p95 >= current.p95 || next.distance * 20 > first.distance * 21) return false;
    if (next.distance <= current.distance) return true;
    const double fall =
        1.0 - std::sqrt(static_cast<double>(next.p95) / static_cast<double>(current.p95));
    const double rise =
        static_cast<double>(next.distance) / static_cast<double>(current.distance) - 1.0;
    return 2.0 * fall >= 3.0 * rise;
}

}  // namespace

RowChoice search_rows(const ReductionModel& model, std::size_t row_colors,
                      std::size_t available_rows) {
    const CostShape shape = row_cost_shape(row_colors, available_rows);
    const ColourCost plain(shape);
    RowChoice first =
        Search(model, row_colors, available_rows, Membership::squared, search_work_budget, plain)
            .run();
    std::int64_t work = first.work;
    // With one row there is nothing to share: a second search would repeat the first.
    if (available_rows == 1) return first;
    if (work <= search_work_budget / 2) {
        RowChoice second = Search(model, row_colors, available_rows, Membership::power_one_and_half,
                                  search_work_budget - work, plain)
                               .run();
        work += second.work;
        // The second is kept for a lower mean only where it leaves the squares
        // no higher, so the worst-served pixels are no worse served.
        if (second.distance < first.distance && second.squared <= first.squared)
            first = std::move(second);
    }
    first.work = work;
    if (row_colors > few_row_colors) return first;

    // Few colours a row leave many pixels far from their row's colours. The
    // words are fitted again for a cost that steps up near the 95th
    // percentile distance so far, which brings many pixels near it below it
    // and gives up a few far ones: the rows as they are shared, their words
    // and units following the new cost; and, when a quarter of the budget is
    // still left, a whole search on it. Each is kept when it shortens the
    // tail enough for what it adds to the mean.
    const ShownQuality measured = shown_quality(model, first.palettes, first.unit_rows);
    if (measured.p95 == 0) return first;  // every pixel shown as its own group
    CostShape tail_shape = shape;
    tail_shape.threshold = distance_of(measured.p95) * tail_threshold_share / 100;
    const std::int32_t at_threshold = tail_shape.threshold / 2;
    tail_shape.step = static_cast<std::int32_t>(
        std::min<std::int64_t>(tail_step_times * plain(at_threshold * at_threshold), 1 << 28));
    const ColourCost tail_cost(tail_shape);

    RowChoice kept = first;
    ShownQuality kept_quality = measured;
    if (work <= search_work_budget * 3 / 4) {
        RowChoice tail = Search(model, row_colors, available_rows, Membership::squared,
                                search_work_budget - work, tail_cost)
                             .run();
        work += tail.work;
        const ShownQuality quality = shown_quality(model, tail.palettes, tail.unit_rows);
        if (shortens_tail_enough(kept_quality, quality, measured)) {
            kept = std::move(tail);
            kept_quality = quality;
        }
    }
    RowChoice followed = follow_cost(model, std::move(first), tail_cost, follow_rounds);
    work += followed.work;
    const ShownQuality quality = shown_quality(model, followed.palettes, followed.unit_rows);
    if (shortens_tail_enough(kept_quality, quality, measured)) kept = std::move(followed);
    kept.work = work;
    return kept;
}

}  // namespace tessor
