/*
 * Fits a small set of distinct 15-bit colour words to weighted colours by k-means whose centres
 * stay on the word grid. fit_grid_palette runs lloyd_palette, which starts from a given palette or
 * a seeded one and alternates between assigning colours and moving centres, and then lets
 * swap_colours try trades that must lower palette_cost. Centres move by walks over neighbouring
 * words, first toward a mean and, in the distance modes, on to the cheapest word nearby. Two
 * environment settings, each read once per process, choose the cost and the pull of far colours,
 * so fitting and judging use the same measure.
 */
#include "palette/grid_palette.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <cmath>
#include <cstdlib>

namespace tessor {
namespace {

// Each channel is widened to 64 bits before the subtraction, so the squares of large differences
// do not overflow as they could in 32 bits.
std::int64_t distance_squared_wide(const Oklab& x, const Oklab& y) {
    const std::int64_t dl = std::int64_t{x.l} - y.l;
    const std::int64_t da = std::int64_t{x.a} - y.a;
    const std::int64_t db = std::int64_t{x.b} - y.b;
    return dl * dl + da * da + db * db;
}

// Rounded to the nearest integer, halves away from zero, for a positive divisor.
std::int32_t divide_rounded(std::int64_t sum, std::int64_t divisor) {
    // Integer division truncates toward zero, so half the divisor is added to the magnitude and
    // the sign is put back afterwards. With divisor 2, a sum of 7 gives (7 + 1) / 2 = 4 and a sum
    // of -7 gives -4.
    const std::int64_t half = divisor / 2;
    const std::int64_t quotient = sum >= 0 ? (sum + half) / divisor : -((-sum + half) / divisor);
    return static_cast<std::int32_t>(quotient);
}

// A linear scan, cheap at palette sizes. Callers use it to keep words distinct, since add_word
// does not check for duplicates.
bool holds_word(const GridPalette& palette, std::uint16_t word) {
    return std::find(palette.words.begin(), palette.words.end(), word) != palette.words.end();
}

// The colour worst served by `palette` (largest weight times squared distance)
// whose nearest word the palette lacks; none when every colour is served exactly.
std::optional<std::size_t> worst_served(const WeightedColors& colors,
                                        const std::vector<std::int32_t>& distance,
                                        const GridPalette& palette) {
    // `distance` must hold the squared distances to this same palette, index for index with
    // `colors`. A colour whose own nearest word is already held is passed over even if some error
    // remains, because adding that word again could not help it.
    std::optional<std::size_t> worst;
    std::int64_t worst_error = 0;
    for (std::size_t i = 0; i < colors.size(); ++i) {
        const std::int64_t error = colors.weight[i] * distance[i];
        // The strict comparison from zero means a colour without error is never picked, and the
        // first of equal errors wins.
        if (error > worst_error && !holds_word(palette, colors.nearest_word[i])) {
            worst = i;
            worst_error = error;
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
    // Each new Draws object starts from this same state, so two seedings of the same colours and
    // size give the same palette.
    std::uint64_t state_ = 0x5EED;
};

// Greedy k-means++ seeding: the first word is the heaviest colour's; each next
// one is the best, by the total error it leaves, of a few colours drawn with
// chances proportional to weight times squared distance to the words so far.
GridPalette seed_palette(const WeightedColors& colors, std::size_t size) {
    constexpr int candidates = 3;
    GridPalette palette;
    // Needs at least one colour, because the heaviest one's word is read without a check.
    // lloyd_palette returns before seeding when there are none.
    std::size_t heaviest = 0;
    for (std::size_t i = 0; i < colors.size(); ++i) {
        if (colors.weight[i] > colors.weight[heaviest]) heaviest = i;
    }
    add_word(palette, colors.nearest_word[heaviest]);
    // Holds for each colour the squared distance to the closest word chosen so far. It is kept up
    // to date as words are added, so a candidate is measured against one new word and not the
    // whole palette.
    std::vector<std::int32_t> distance(colors.size());
    for (std::size_t i = 0; i < colors.size(); ++i)
        distance[i] = oklab_distance_squared(colors.lab[i], palette.lab[0]);
    Draws draws;
    std::vector<std::int32_t> trial(colors.size());
    std::vector<std::int32_t> best_trial(colors.size());
    while (palette.size() < size) {
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < colors.size(); ++i)
            total += static_cast<std::uint64_t>(colors.weight[i] * distance[i]);
        // With no error left another word gains nothing, and the draw below would divide by zero.
        // The palette may thus end up shorter than `size`.
        if (total == 0) break;
        std::optional<std::uint16_t> best_word;
        std::int64_t best_error = 0;
        for (int c = 0; c < candidates; ++c) {
            // The pick walks along the colours' shares until it falls inside one. With shares 5, 0
            // and 3 the total is 8; a pick of 6 passes the first and becomes 1, passes the empty
            // second, and lands in the third. A colour with no error is never drawn.
            std::uint64_t pick = draws.next() % total;
            std::size_t chosen = 0;
            for (std::size_t i = 0; i < colors.size(); ++i) {
                const auto share = static_cast<std::uint64_t>(colors.weight[i] * distance[i]);
                if (pick < share) {
                    chosen = i;
                    break;
                }
                pick -= share;
            }
            const std::uint16_t word = colors.nearest_word[chosen];
            if (holds_word(palette, word)) continue;
            const Oklab& lab = word_oklab_table()[word];
            std::int64_t error = 0;
            for (std::size_t i = 0; i < colors.size(); ++i) {
                // A new word can only bring a colour closer, so the minimum is the distance it
                // would have with this word added, and `error` is the total that would remain.
                trial[i] = std::min(distance[i], oklab_distance_squared(colors.lab[i], lab));
                error += colors.weight[i] * trial[i];
            }
            if (!best_word || error < best_error) {
                best_word = word;
                best_error = error;
                // Keeps the winner's distances without copying. The buffer handed back holds old
                // values, which the next candidate overwrites in full.
                std::swap(trial, best_trial);
            }
        }
        if (!best_word) {
            // Every draw hit a word already held: fall back to the worst-served colour.
            const auto worst = worst_served(colors, distance, palette);
            if (!worst) break;
            best_word = colors.nearest_word[*worst];
            const Oklab& lab = word_oklab_table()[*best_word];
            for (std::size_t i = 0; i < colors.size(); ++i)
                best_trial[i] = std::min(distance[i], oklab_distance_squared(colors.lab[i], lab));
        }
        add_word(palette, *best_word);
        // best_trial already holds the distances with the new word included, from either the draws
        // or the fallback, so nothing is measured again.
        std::swap(distance, best_trial);
    }
    return palette;
}

}  // namespace

// Appends to all five vectors together, which keeps index j the same colour in each of them. The
// word must be a valid index into the table, and the caller must make sure it is not held yet.
void add_word(GridPalette& palette, std::uint16_t word) {
    const Oklab& lab = word_oklab_table()[word];
    palette.words.push_back(word);
    palette.lab.push_back(lab);
    palette.l.push_back(lab.l);
    palette.a.push_back(lab.a);
    palette.b.push_back(lab.b);
}

// Read from RCOST on the first call and fixed for the rest of the process. Unset or non-numeric
// text gives 0, squared distance; 1 gives plain distance; other values give distance to the power
// 1.5.
int cost_mode() {
    static const int value = std::getenv("RCOST") ? std::atoi(std::getenv("RCOST")) : 0;
    return value;
}
bool use_distance() { return cost_mode() != 0; }

std::int64_t distance_cost(std::int32_t squared) {
    // The factor 64 under the root multiplies the distance by 8, so truncation loses less: a
    // squared distance of 2 gives 11 (from 11.3) where the bare root would give 1.
    return static_cast<std::int64_t>(std::sqrt(64.0 * squared));
}

std::int64_t colour_cost(std::int32_t squared) {
    if (cost_mode() == 0) return squared;
    if (cost_mode() == 1) return distance_cost(squared);
    // d times its root is d to the power 1.5. A squared distance of 100 costs 31 here (10 times
    // 3.16, truncated), against 80 in mode 1 and 100 in mode 0.
    const double d = std::sqrt(static_cast<double>(squared));
    return static_cast<std::int64_t>(d * std::sqrt(d));
}

// How much a colour at squared distance `squared` from its centre pulls the
// centre in the re-centring step: one for squared costs (the mean), else
// reweighted (one step of Weiszfeld's iteration toward the median each round).
bool use_weiszfeld() {
    // Only the presence of the variable counts, so an empty value or "0" also turns it on.
    static const bool value = std::getenv("RWEISZ") != nullptr;
    return value;
}

std::int64_t centre_weight(std::int32_t squared) {
    if (cost_mode() == 0 || !use_weiszfeld()) return 1;
    // For a cost of distance to the power p the pull is the distance to the power p - 2: one over
    // d in mode 1, one over the root of d in the others.
    const double root = std::sqrt(static_cast<double>(squared));
    const double scale = cost_mode() == 1 ? root : std::sqrt(root);
    // The floor of 1.0 avoids dividing by zero for a colour exactly on its centre. The scale of
    // 65536 keeps precision in integers: a distance of 20 in mode 1 gives 3276. Even the largest
    // 32-bit squared distance still gives 1, so no colour's pull vanishes.
    return static_cast<std::int64_t>(65536.0 / std::max(1.0, scale));
}

// Follows the chosen cost mode, unlike palette_error, which sums squared distances in every mode.
// swap_colours accepts or rejects trades by this figure.
std::int64_t palette_cost(const GridPalette& palette, const WeightedColors& colors) {
    std::int64_t cost = 0;
    for (std::size_t i = 0; i < colors.size(); ++i)
        cost += colors.weight[i] * colour_cost(nearest_entry(palette, colors.lab[i]).distance);
    return cost;
}

// The word, walking from `start`, that least sums weight times distance
// (not squared) over the colours `owner` gives to centre `centre`.
std::uint16_t median_word(const WeightedColors& colors, const std::vector<std::size_t>& members,
                          std::uint16_t start) {
    const auto& table = word_oklab_table();
    // Sums over all members for each word tried, so one pass of the walk costs up to 26 times the
    // member count.
    const auto cost_of = [&](std::uint16_t word) {
        std::int64_t cost = 0;
        for (const std::size_t i : members)
            cost += colors.weight[i] * colour_cost(oklab_distance_squared(colors.lab[i], table[word]));
        return cost;
    };
    std::uint16_t best = start;
    std::int64_t best_cost = cost_of(start);
    // Each pass looks at the whole neighbourhood and moves to its cheapest word. The cost must
    // fall strictly for a move, so the walk cannot circle and ends where no neighbour is cheaper,
    // which is a local minimum.
    for (bool moved = true; moved;) {
        moved = false;
        const auto red = static_cast<std::int32_t>(word_red(best));
        const auto green = static_cast<std::int32_t>(word_green(best));
        const auto blue = static_cast<std::int32_t>(word_blue(best));
        // `best` can change during the scan, so the neighbourhood stays tied to the word the pass
        // began with.
        const std::uint16_t centre_word = best;
        for (std::int32_t db = -1; db <= 1; ++db) {
            for (std::int32_t dg = -1; dg <= 1; ++dg) {
                for (std::int32_t dr = -1; dr <= 1; ++dr) {
                    const std::int32_t r = red + dr;
                    const std::int32_t g = green + dg;
                    const std::int32_t b = blue + db;
                    if (r < 0 || r > 31 || g < 0 || g > 31 || b < 0 || b > 31) continue;
                    // Red takes the low five bits, green the next five and blue the five above: r
                    // = 1, g = 2, b = 3 gives 1 + 64 + 3072 = 3137. The range check before it
                    // keeps a channel from spilling into its neighbour.
                    const auto word = static_cast<std::uint16_t>((b << 10) | (g << 5) | r);
                    if (word == centre_word) continue;
                    const std::int64_t cost = cost_of(word);
                    if (cost < best_cost) {
                        best = word;
                        best_cost = cost;
                        moved = true;
                    }
                }
            }
        }
    }
    return best;
}

// The same walk as median_word, but against one target point instead of a sum over members. A
// start close to the answer means fewer passes.
std::uint16_t nearest_word(const Oklab& target, std::uint16_t start) {
    const auto& table = word_oklab_table();
    std::uint16_t best = start;
    std::int64_t best_distance = distance_squared_wide(target, table[start]);
    for (bool moved = true; moved;) {
        moved = false;
        const auto red = static_cast<std::int32_t>(word_red(best));
        const auto green = static_cast<std::int32_t>(word_green(best));
        const auto blue = static_cast<std::int32_t>(word_blue(best));
        const std::uint16_t centre = best;
        for (std::int32_t db = -1; db <= 1; ++db) {
            for (std::int32_t dg = -1; dg <= 1; ++dg) {
                for (std::int32_t dr = -1; dr <= 1; ++dr) {
                    const std::int32_t r = red + dr;
                    const std::int32_t g = green + dg;
                    const std::int32_t b = blue + db;
                    if (r < 0 || r > 31 || g < 0 || g > 31 || b < 0 || b > 31) continue;
                    const auto word = static_cast<std::uint16_t>((b << 10) | (g << 5) | r);
                    if (word == centre) continue;
                    const std::int64_t distance = distance_squared_wide(target, table[word]);
                    if (distance < best_distance) {
                        best = word;
                        best_distance = distance;
                        moved = true;
                    }
                }
            }
        }
    }
    return best;
}

std::uint16_t nearest_word_of_rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    // The colour's directly converted word serves as the start, so the walk only has to correct
    // for the difference between the word grid and OKLab.
    return nearest_word(oklab_from_rgb(red, green, blue), word_from_rgb(red, green, blue));
}

NearestEntry nearest_entry(const GridPalette& palette, const Oklab& color) {
    // Distances first, in a loop the compiler can vectorise; then the first
    // smallest. Palettes hold at most 255 words.
    constexpr std::size_t block = 16;
    std::int32_t distance[block];
    NearestEntry nearest{0, std::numeric_limits<std::int32_t>::max()};
    const std::size_t size = palette.size();
    // Works in blocks so that the distances fit a small fixed buffer; 40 words are handled as 16,
    // 16 and 8.
    for (std::size_t start = 0; start < size; start += block) {
        const std::size_t count = std::min(block, size - start);
        const std::int32_t* l = palette.l.data() + start;
        const std::int32_t* a = palette.a.data() + start;
        const std::int32_t* b = palette.b.data() + start;
        for (std::size_t j = 0; j < count; ++j) {
            // These are 32-bit sums, so colour and palette must lie close enough for the squared
            // distance to fit in 31 bits.
            const std::int32_t dl = color.l - l[j];
            const std::int32_t da = color.a - a[j];
            const std::int32_t db = color.b - b[j];
            distance[j] = dl * dl + da * da + db * db;
        }
        for (std::size_t j = 0; j < count; ++j) {
            if (distance[j] < nearest.distance) nearest = {start + j, distance[j]};
        }
    }
    return nearest;
}

std::int64_t palette_error(const GridPalette& palette, const WeightedColors& colors) {
    std::int64_t error = 0;
    for (std::size_t i = 0; i < colors.size(); ++i)
        error += colors.weight[i] * nearest_entry(palette, colors.lab[i]).distance;
    return error;
}

GridPalette lloyd_palette(const WeightedColors& colors, std::size_t size,
                             const GridPalette* start, int rounds) {
    GridPalette own;
    // Collects the distinct nearest words and stops as soon as there is one too many: with `size`
    // 4, the fifth word ends the scan. No colours at all leaves `own` empty, and that is returned.
    for (std::size_t i = 0; i < colors.size(); ++i) {
        if (!holds_word(own, colors.nearest_word[i])) add_word(own, colors.nearest_word[i]);
        if (own.size() > size) break;
    }
    if (own.size() <= size) return own;  // every colour gets its best word

    // A null or empty start means seeding. The rounds below refill only up to the current number
    // of words, so a start shorter than `size` is not extended.
    GridPalette palette = start != nullptr && start->size() > 0 ? *start : seed_palette(colors, size);
    if (palette.size() > size) {
        GridPalette first;
        for (std::size_t j = 0; j < size; ++j) add_word(first, palette.words[j]);
        palette = std::move(first);
    }
    std::vector<std::size_t> owner(colors.size());
    std::vector<std::int32_t> distance(colors.size());
    for (int round = 0; round < rounds; ++round) {
        // For each centre, the weighted sums of l, a and b, then the sum of the weights that
        // divides them.
        std::vector<std::array<std::int64_t, 4>> sums(palette.size(), {0, 0, 0, 0});
        for (std::size_t i = 0; i < colors.size(); ++i) {
            const NearestEntry nearest = nearest_entry(palette, colors.lab[i]);
            owner[i] = nearest.index;
            distance[i] = nearest.distance;
            auto& sum = sums[nearest.index];
            // The same factor goes into the channel sums and the weight sum, so its scale cancels
            // out in the division and only the relative pull of the colours matters.
            const std::int64_t weight = colors.weight[i] * centre_weight(nearest.distance);
            sum[0] += weight * colors.lab[i].l;
            sum[1] += weight * colors.lab[i].a;
            sum[2] += weight * colors.lab[i].b;
            sum[3] += weight;
        }
        // Each centre moves to the word nearest its colours' mean: for squared
        // distances that word is the best one for exactly those colours.
        GridPalette next;
        // Member lists are needed only for the walk in median_word; with squared costs the sums
        // are enough and the lists stay unbuilt.
        std::vector<std::vector<std::size_t>> members(use_distance() ? palette.size() : 0);
        if (use_distance()) {
            for (std::size_t i = 0; i < colors.size(); ++i) members[owner[i]].push_back(i);
        }
        for (std::size_t j = 0; j < palette.size(); ++j) {
            const auto& sum = sums[j];
            // A centre that drew no weight has no mean. Skipping it avoids a division by zero and
            // frees its place for the refill below.
            if (sum[3] == 0) continue;
            const Oklab mean{divide_rounded(sum[0], sum[3]), divide_rounded(sum[1], sum[3]),
                             divide_rounded(sum[2], sum[3])};
            std::uint16_t word = nearest_word(mean, palette.words[j]);
            // The mean's word is only the starting point here: the walk goes on from it under the
            // cost actually in use.
            if (use_distance()) word = median_word(colors, members[j], word);
            if (!holds_word(next, word)) add_word(next, word);
        }
        // Centres lost to emptiness or to a shared word go to the worst-served colours.
        while (next.size() < palette.size() && next.size() < size) {
            // Measured again for every word added, because worst_served must see what the previous
            // addition already fixed.
            for (std::size_t i = 0; i < colors.size(); ++i)
                distance[i] = nearest_entry(next, colors.lab[i]).distance;
            const auto worst = worst_served(colors, distance, next);
            if (!worst) break;
            add_word(next, colors.nearest_word[*worst]);
        }
        // The same words in the same order would give the same assignment and centres again, so
        // further rounds would change nothing.
        const bool settled = next.words == palette.words;
        palette = std::move(next);
        if (settled) break;
    }
    return palette;
}


// Tries to leave a local minimum by trading one word at a time: the word whose loss costs least
// goes, the nearest word of the costliest colour comes in, and lloyd_palette settles the result. A
// trade stays only if palette_cost falls, so the returned palette never costs more than the one
// passed in.
GridPalette swap_colours(const WeightedColors& colors, std::size_t size, GridPalette palette,
                         int attempts, int rounds) {
    // A palette below `size` is returned as it is. At least two words are needed so that every
    // colour has a second choice when its nearest word is removed.
    if (palette.size() < size || palette.size() < 2) return palette;
    std::int64_t current = palette_cost(palette, colors);
    std::vector<std::size_t> owner(colors.size());
    std::vector<std::int64_t> nearest_cost(colors.size());
    for (int attempt = 0; attempt < attempts; ++attempt) {
        // Entry j gathers how much the cost would rise without word j, with its colours moving to
        // their second nearest word.
        std::vector<std::int64_t> removal(palette.size(), 0);
        for (std::size_t i = 0; i < colors.size(); ++i) {
            std::int32_t first = std::numeric_limits<std::int32_t>::max();
            std::int32_t second = first;
            std::size_t first_index = 0;
            for (std::size_t j = 0; j < palette.size(); ++j) {
                const std::int32_t d = oklab_distance_squared(colors.lab[i], palette.lab[j]);
                if (d < first) {
                    second = first;
                    first = d;
                    first_index = j;
                } else if (d < second) {
                    second = d;
                }
            }
            owner[i] = first_index;
            nearest_cost[i] = colors.weight[i] * colour_cost(first);
            // With weight 3 and squared costs, a nearest distance of 4 and a second of 10 add 30 -
            // 12 = 18. Two words equally near add nothing.
            removal[first_index] += colors.weight[i] * colour_cost(second) - nearest_cost[i];
        }
        const auto removed = static_cast<std::size_t>(
            std::min_element(removal.begin(), removal.end()) - removal.begin());
        std::optional<std::size_t> worst;
        for (std::size_t i = 0; i < colors.size(); ++i) {
            // Bringing in a word already held would put a duplicate in the palette, so such
            // colours are not considered however much they cost.
            if (holds_word(palette, colors.nearest_word[i])) continue;
            if (!worst || nearest_cost[i] > nearest_cost[*worst]) worst = i;
        }
        if (!worst) break;
        GridPalette trial;
        // Rebuilt through add_word so that the five vectors stay in step. One word leaves and one
        // enters, so the count is unchanged.
        for (std::size_t j = 0; j < palette.size(); ++j) {
            if (j != removed) add_word(trial, palette.words[j]);
        }
        add_word(trial, colors.nearest_word[*worst]);
        // `trial` is both start and destination. That works because lloyd_palette copies the start
        // and returns a new palette before the assignment happens.
        trial = lloyd_palette(colors, size, &trial, rounds);
        const std::int64_t cost = palette_cost(trial, colors);
        // Stops at the first trade that does not help: the palette is unchanged, so another
        // attempt would work out the same trade again.
        if (cost >= current) break;
        palette = std::move(trial);
        current = cost;
    }
    return palette;
}

GridPalette fit_grid_palette(const WeightedColors& colors, std::size_t size,
                             const GridPalette* start, int rounds, int swaps) {
    GridPalette palette = lloyd_palette(colors, size, start, rounds);
    // `swaps` limits the trades, and each refit after a trade gets up to 8 rounds whatever
    // `rounds` is. Zero or less leaves the k-means result as it is.
    if (swaps > 0) palette = swap_colours(colors, size, std::move(palette), swaps, 8);
    return palette;
}

}  // namespace tessor
