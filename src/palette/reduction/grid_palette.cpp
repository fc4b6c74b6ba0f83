#include "palette/reduction/grid_palette.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace tessor {
namespace {

// Rounded to the nearest integer, halves away from zero, for a positive divisor.
std::int32_t divide_rounded(std::int64_t sum, std::int64_t divisor) {
    const std::int64_t half = divisor / 2;
    const std::int64_t quotient = sum >= 0 ? (sum + half) / divisor : -((-sum + half) / divisor);
    return static_cast<std::int32_t>(quotient);
}

// Walks the 5-bit cube from `start` to the neighbour of lowest `cost` while
// one is lower than the current word's; returns where the walk stops.
template <typename Cost>
std::uint16_t walk_grid(std::uint16_t start, Cost cost) {
    std::uint16_t best = start;
    std::int64_t best_cost = cost(start);
    for (bool moved = true; moved;) {
        moved = false;
        const GridNeighbours around = grid_neighbours(best);
        for (std::size_t k = 0; k < around.count; ++k) {
            const std::uint16_t word = around.words[k];
            const std::int64_t word_cost = cost(word);
            if (word_cost < best_cost) {
                best = word;
                best_cost = word_cost;
                moved = true;
            }
        }
    }
    return best;
}

// The colour worst served by `palette` (largest weight times squared
// distance: the squares single out outliers) whose nearest word the palette
// lacks; none when every colour is served by its own nearest word.
std::optional<std::size_t> worst_served(const WeightedColors& colors,
                                        const std::vector<std::int32_t>& distance,
                                        const GridPalette& palette) {
    std::optional<std::size_t> worst;
    std::int64_t worst_cost = 0;
    for (std::size_t i = 0; i < colors.size(); ++i) {
        const std::int64_t cost = colors.weight[i] * distance[i];
        if (cost > worst_cost && !palette.holds(colors.nearest_word[i])) {
            worst = i;
            worst_cost = cost;
        }
    }
    return worst;
}

// A fixed sequence of numbers (splitmix64) for the seeding's draws: the same
// on every machine, so the draws are part of the method, not of the run.
class Draws {
public:
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31U);
    }

private:
    std::uint64_t state_ = 0x5EED;
};

// The drawn colour: each with a chance proportional to its share.
std::size_t draw_colour(const std::vector<std::uint64_t>& shares, std::uint64_t total,
                        Draws& draws) {
    std::uint64_t pick = draws.next() % total;
    for (std::size_t i = 0; i < shares.size(); ++i) {
        if (pick < shares[i]) return i;
        pick -= shares[i];
    }
    return shares.size() - 1;
}

// Greedy k-means++ seeding: the first word is the heaviest colour's; each next
// one is the best, by the squared error it leaves, of a few colours drawn with
// chances proportional to weight times squared distance to the words so far.
GridPalette seed_palette(const WeightedColors& colors, std::size_t size) {
    constexpr int candidates = 3;
    GridPalette palette;
    const auto heaviest = static_cast<std::size_t>(
        std::max_element(colors.weight.begin(), colors.weight.end()) - colors.weight.begin());
    add_word(palette, colors.nearest_word[heaviest]);
    std::vector<std::int32_t> distance(colors.size());
    for (std::size_t i = 0; i < colors.size(); ++i)
        distance[i] = oklab_distance_squared(colors.lab[i], palette.lab[0]);
    Draws draws;
    std::vector<std::uint64_t> shares(colors.size());
    std::vector<std::int32_t> trial(colors.size());
    std::vector<std::int32_t> best_trial(colors.size());
    while (palette.size() < size) {
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < colors.size(); ++i) {
            shares[i] = static_cast<std::uint64_t>(colors.weight[i] * distance[i]);
            total += shares[i];
        }
        if (total == 0) break;
        std::optional<std::uint16_t> best_word;
        std::int64_t best_cost = 0;
        for (int c = 0; c < candidates; ++c) {
            const std::uint16_t word = colors.nearest_word[draw_colour(shares, total, draws)];
            if (palette.holds(word)) continue;
            const Oklab& lab = word_oklab_table()[word];
            std::int64_t cost = 0;
            for (std::size_t i = 0; i < colors.size(); ++i) {
                trial[i] = std::min(distance[i], oklab_distance_squared(colors.lab[i], lab));
                cost += colors.weight[i] * trial[i];
            }
            if (!best_word || cost < best_cost) {
                best_word = word;
                best_cost = cost;
                std::swap(trial, best_trial);
            }
        }
        if (!best_word) {
            // Every draw hit a word already held: take the worst-served colour's.
            const auto worst = worst_served(colors, distance, palette);
            if (!worst) break;
            best_word = colors.nearest_word[*worst];
            const Oklab& lab = word_oklab_table()[*best_word];
            for (std::size_t i = 0; i < colors.size(); ++i)
                best_trial[i] = std::min(distance[i], oklab_distance_squared(colors.lab[i], lab));
        }
        add_word(palette, *best_word);
        std::swap(distance, best_trial);
    }
    return palette;
}

// The word that least costs the colours `members`, walking from the word
// nearest their mean. For squared costs the mean's word would be the answer;
// for the power the search uses, the walk moves it toward their median.
std::uint16_t best_word_for(const WeightedColors& colors, const std::vector<std::size_t>& members,
                            const Oklab& mean, std::uint16_t start, const ColourCost& colour_cost) {
    const auto& table = word_oklab_table();
    // The members' channels side by side, so the distances to a word are
    // computed in a loop the compiler can vectorise.
    const std::size_t count = members.size();
    std::vector<std::int32_t> l(count);
    std::vector<std::int32_t> a(count);
    std::vector<std::int32_t> b(count);
    std::vector<std::int64_t> weight(count);
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t i = members[k];
        l[k] = colors.lab[i].l;
        a[k] = colors.lab[i].a;
        b[k] = colors.lab[i].b;
        weight[k] = colors.weight[i];
    }
    std::vector<std::int32_t> squared(count);
    // A step of the walk revisits most of the last word's neighbours: their
    // costs are kept, not summed again over every member.
    std::vector<std::pair<std::uint16_t, std::int64_t>> known;
    return walk_grid(nearest_word(mean, start), [&](std::uint16_t word) {
        for (const auto& [known_word, known_cost] : known) {
            if (known_word == word) return known_cost;
        }
        const Oklab& lab = table[word];
        for (std::size_t k = 0; k < count; ++k) {
            const std::int32_t dl = l[k] - lab.l;
            const std::int32_t da = a[k] - lab.a;
            const std::int32_t db = b[k] - lab.b;
            squared[k] = dl * dl + da * da + db * db;
        }
        std::int64_t cost = 0;
        for (std::size_t k = 0; k < count; ++k)
            cost += weight[k] * colour_cost(squared[k]);
        known.emplace_back(word, cost);
        return cost;
    });
}

// Rounds of assignment and re-centring from `palette`, until nothing changes.
GridPalette lloyd_rounds(const WeightedColors& colors, std::size_t size, GridPalette palette,
                         int rounds, const ColourCost& cost) {
    std::vector<std::size_t> owner(colors.size());
    std::vector<std::int32_t> distance(colors.size());
    // A word whose colours are those of the round before keeps its place: its
    // walk would start from the same mean and end where it ended then. Known
    // only while the palette's entries stand for the same words' colours.
    std::vector<std::vector<std::size_t>> last_members;
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::array<std::int64_t, 4>> sums(palette.size(), {0, 0, 0, 0});
        std::vector<std::vector<std::size_t>> members(palette.size());
        for (std::size_t i = 0; i < colors.size(); ++i) {
            const NearestEntry nearest = nearest_entry(palette, colors.lab[i]);
            owner[i] = nearest.index;
            distance[i] = nearest.distance;
            members[nearest.index].push_back(i);
            auto& sum = sums[nearest.index];
            sum[0] += colors.weight[i] * colors.lab[i].l;
            sum[1] += colors.weight[i] * colors.lab[i].a;
            sum[2] += colors.weight[i] * colors.lab[i].b;
            sum[3] += colors.weight[i];
        }
        GridPalette next;
        for (std::size_t j = 0; j < palette.size(); ++j) {
            const auto& sum = sums[j];
            if (sum[3] == 0) continue;
            if (j < last_members.size() && members[j] == last_members[j]) {
                if (!next.holds(palette.words[j])) add_word(next, palette.words[j]);
                continue;
            }
            const Oklab mean{divide_rounded(sum[0], sum[3]), divide_rounded(sum[1], sum[3]),
                             divide_rounded(sum[2], sum[3])};
            const std::uint16_t word =
                best_word_for(colors, members[j], mean, palette.words[j], cost);
            if (!next.holds(word)) add_word(next, word);
        }
        if (next.size() == palette.size()) {
            last_members = std::move(members);
        } else {
            last_members.clear();
        }
        // Words lost to emptiness or to a shared word go to the worst-served colours.
        while (next.size() < palette.size() && next.size() < size) {
            for (std::size_t i = 0; i < colors.size(); ++i)
                distance[i] = nearest_entry(next, colors.lab[i]).distance;
            const auto worst = worst_served(colors, distance, next);
            if (!worst) break;
            add_word(next, colors.nearest_word[*worst]);
        }
        const bool settled = next.words == palette.words;
        palette = std::move(next);
        if (settled) break;
    }
    return palette;
}

// Trades of the word whose loss costs least (its colours moved to their next
// nearest words) for the worst-served colour's nearest word, each followed by
// a few rounds and kept only when the cost falls.
GridPalette trade_words(const WeightedColors& colors, std::size_t size, GridPalette palette,
                        int trades, const ColourCost& colour_cost) {
    constexpr int rounds_after_trade = 8;
    if (palette.size() < size || palette.size() < 2) return palette;
    std::int64_t current = palette_cost(palette, colors, colour_cost);
    std::vector<std::int32_t> nearest_distance(colors.size());
    for (int trade = 0; trade < trades; ++trade) {
        std::vector<std::int64_t> loss(palette.size(), 0);
        for (std::size_t i = 0; i < colors.size(); ++i) {
            const NearestTwoEntries two = nearest_two_entries(palette, colors.lab[i]);
            nearest_distance[i] = two.first.distance;
            loss[two.first.index] += colors.weight[i] * (colour_cost(two.second.distance) -
                                                         colour_cost(two.first.distance));
        }
        const auto removed =
            static_cast<std::size_t>(std::min_element(loss.begin(), loss.end()) - loss.begin());
        const auto worst = worst_served(colors, nearest_distance, palette);
        if (!worst) break;
        GridPalette trial;
        for (std::size_t j = 0; j < palette.size(); ++j) {
            if (j != removed) add_word(trial, palette.words[j]);
        }
        add_word(trial, colors.nearest_word[*worst]);
        trial = lloyd_rounds(colors, size, std::move(trial), rounds_after_trade, colour_cost);
        const std::int64_t cost = palette_cost(trial, colors, colour_cost);
        if (cost >= current) break;
        palette = std::move(trial);
        current = cost;
    }
    return palette;
}

}  // namespace

void add_word(GridPalette& palette, std::uint16_t word) {
    const Oklab& lab = word_oklab_table()[word];
    palette.words.push_back(word);
    palette.lab.push_back(lab);
    palette.l.push_back(lab.l);
    palette.a.push_back(lab.a);
    palette.b.push_back(lab.b);
}

std::uint16_t nearest_word(const Oklab& target, std::uint16_t start) {
    const auto& table = word_oklab_table();
    return walk_grid(start, [&](std::uint16_t word) {
        const std::int64_t dl = std::int64_t{target.l} - table[word].l;
        const std::int64_t da = std::int64_t{target.a} - table[word].a;
        const std::int64_t db = std::int64_t{target.b} - table[word].b;
        return dl * dl + da * da + db * db;
    });
}

std::uint16_t nearest_word_of_rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return nearest_word(oklab_from_rgb(red, green, blue), word_from_rgb(red, green, blue));
}

std::int64_t palette_cost(const GridPalette& palette, const WeightedColors& colors,
                          const ColourCost& colour_cost) {
    std::int64_t cost = 0;
    for (std::size_t i = 0; i < colors.size(); ++i)
        cost += colors.weight[i] * colour_cost(nearest_entry(palette, colors.lab[i]).distance);
    return cost;
}

namespace {

// At most `limit` colours standing for `colors` (when the grid allows): the
// colours in one cell of a coarser grid of words (each channel's low bits
// dropped, as few as will do) merged into their weighted mean.
WeightedColors coarsened(const WeightedColors& colors, std::size_t limit) {
    const auto cell_of = [](std::uint16_t word, std::uint32_t shift) {
        return ((word_blue(word) >> shift) << 10) | ((word_green(word) >> shift) << 5) |
               (word_red(word) >> shift);
    };
    std::vector<std::uint32_t> cells(colors.size());
    for (std::uint32_t shift = 1; shift <= 4; ++shift) {
        for (std::size_t i = 0; i < colors.size(); ++i)
            cells[i] = cell_of(colors.nearest_word[i], shift);
        std::vector<std::uint32_t> distinct = cells;
        std::sort(distinct.begin(), distinct.end());
        const auto count = static_cast<std::size_t>(std::unique(distinct.begin(), distinct.end()) -
                                                    distinct.begin());
        if (count <= limit) break;
    }
    std::vector<std::size_t> order(colors.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t x, std::size_t y) { return cells[x] < cells[y]; });
    WeightedColors merged;
    for (std::size_t begin = 0; begin < order.size();) {
        std::size_t end = begin;
        std::array<std::int64_t, 4> sum{0, 0, 0, 0};
        std::size_t heaviest = order[begin];
        for (; end < order.size() && cells[order[end]] == cells[order[begin]]; ++end) {
            const std::size_t i = order[end];
            sum[0] += colors.weight[i] * colors.lab[i].l;
            sum[1] += colors.weight[i] * colors.lab[i].a;
            sum[2] += colors.weight[i] * colors.lab[i].b;
            sum[3] += colors.weight[i];
            if (colors.weight[i] > colors.weight[heaviest]) heaviest = i;
        }
        const Oklab mean{divide_rounded(sum[0], sum[3]), divide_rounded(sum[1], sum[3]),
                         divide_rounded(sum[2], sum[3])};
        merged.lab.push_back(mean);
        merged.weight.push_back(sum[3]);
        merged.nearest_word.push_back(nearest_word(mean, colors.nearest_word[heaviest]));
        begin = end;
    }
    return merged;
}

}  // namespace

GridPalette fit_grid_palette(const WeightedColors& colors, std::size_t size,
                             const GridPalette* start, int rounds, int trades,
                             const ColourCost& cost) {
    if (colors.size() > fit_colour_limit && fit_colour_limit > 2 * size) {
        return fit_grid_palette(coarsened(colors, fit_colour_limit), size, start, rounds, trades,
                                cost);
    }
    GridPalette own;
    for (std::size_t i = 0; i < colors.size() && own.size() <= size; ++i) {
        if (!own.holds(colors.nearest_word[i])) add_word(own, colors.nearest_word[i]);
    }
    if (own.size() <= size) return own;  // every colour gets its best word

    GridPalette palette;
    if (start != nullptr && start->size() > 0) {
        for (std::size_t j = 0; j < std::min(size, start->size()); ++j)
            add_word(palette, start->words[j]);
    } else {
        palette = seed_palette(colors, size);
    }
    palette = lloyd_rounds(colors, size, std::move(palette), rounds, cost);
    return trade_words(colors, size, std::move(palette), trades, cost);
}

}  // namespace tessor
