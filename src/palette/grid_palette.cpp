#include "palette/grid_palette.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

namespace tessor {
namespace {

std::int64_t distance_squared_wide(const Oklab& x, const Oklab& y) {
    const std::int64_t dl = std::int64_t{x.l} - y.l;
    const std::int64_t da = std::int64_t{x.a} - y.a;
    const std::int64_t db = std::int64_t{x.b} - y.b;
    return dl * dl + da * da + db * db;
}

// Rounded to the nearest integer, halves away from zero, for a positive divisor.
std::int32_t divide_rounded(std::int64_t sum, std::int64_t divisor) {
    const std::int64_t half = divisor / 2;
    const std::int64_t quotient = sum >= 0 ? (sum + half) / divisor : -((-sum + half) / divisor);
    return static_cast<std::int32_t>(quotient);
}

void add_word(GridPalette& palette, std::uint16_t word) {
    palette.words.push_back(word);
    palette.lab.push_back(word_oklab_table()[word]);
}

bool holds_word(const GridPalette& palette, std::uint16_t word) {
    return std::find(palette.words.begin(), palette.words.end(), word) != palette.words.end();
}

// The colour worst served by `palette` (largest weight times squared distance)
// whose nearest word the palette lacks; none when every colour is served exactly.
std::optional<std::size_t> worst_served(const WeightedColors& colors,
                                        const std::vector<std::int32_t>& distance,
                                        const GridPalette& palette) {
    std::optional<std::size_t> worst;
    std::int64_t worst_error = 0;
    for (std::size_t i = 0; i < colors.size(); ++i) {
        const std::int64_t error = colors.weight[i] * distance[i];
        if (error > worst_error && !holds_word(palette, colors.nearest_word[i])) {
            worst = i;
            worst_error = error;
        }
    }
    return worst;
}

// Farthest-first seeding: the word nearest the weighted mean, then repeatedly
// the nearest word of the colour that the words so far serve worst.
GridPalette seed_palette(const WeightedColors& colors, std::size_t size) {
    GridPalette palette;
    std::array<std::int64_t, 3> sum{};
    std::int64_t total_weight = 0;
    std::size_t heaviest = 0;
    for (std::size_t i = 0; i < colors.size(); ++i) {
        sum[0] += colors.weight[i] * colors.lab[i].l;
        sum[1] += colors.weight[i] * colors.lab[i].a;
        sum[2] += colors.weight[i] * colors.lab[i].b;
        total_weight += colors.weight[i];
        if (colors.weight[i] > colors.weight[heaviest]) heaviest = i;
    }
    const Oklab mean{divide_rounded(sum[0], total_weight), divide_rounded(sum[1], total_weight),
                     divide_rounded(sum[2], total_weight)};
    add_word(palette, nearest_word(mean, colors.nearest_word[heaviest]));
    std::vector<std::int32_t> distance(colors.size());
    for (std::size_t i = 0; i < colors.size(); ++i)
        distance[i] = oklab_distance_squared(colors.lab[i], palette.lab[0]);
    while (palette.size() < size) {
        const auto worst = worst_served(colors, distance, palette);
        if (!worst) break;
        add_word(palette, colors.nearest_word[*worst]);
        const Oklab& added = palette.lab.back();
        for (std::size_t i = 0; i < colors.size(); ++i)
            distance[i] = std::min(distance[i], oklab_distance_squared(colors.lab[i], added));
    }
    return palette;
}

}  // namespace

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
    return nearest_word(oklab_from_rgb(red, green, blue), word_from_rgb(red, green, blue));
}

NearestEntry nearest_entry(const GridPalette& palette, const Oklab& color) {
    NearestEntry nearest{0, std::numeric_limits<std::int32_t>::max()};
    for (std::size_t j = 0; j < palette.size(); ++j) {
        const std::int32_t distance = oklab_distance_squared(color, palette.lab[j]);
        if (distance < nearest.distance) nearest = {j, distance};
    }
    return nearest;
}

std::int64_t palette_error(const GridPalette& palette, const WeightedColors& colors) {
    std::int64_t error = 0;
    for (std::size_t i = 0; i < colors.size(); ++i)
        error += colors.weight[i] * nearest_entry(palette, colors.lab[i]).distance;
    return error;
}

GridPalette fit_grid_palette(const WeightedColors& colors, std::size_t size,
                             const GridPalette* start, int rounds) {
    GridPalette own;
    for (std::size_t i = 0; i < colors.size(); ++i) {
        if (!holds_word(own, colors.nearest_word[i])) add_word(own, colors.nearest_word[i]);
        if (own.size() > size) break;
    }
    if (own.size() <= size) return own;  // every colour gets its best word

    GridPalette palette = start != nullptr && start->size() > 0 ? *start : seed_palette(colors, size);
    if (palette.size() > size) {
        palette.words.resize(size);
        palette.lab.resize(size);
    }
    std::vector<std::size_t> owner(colors.size());
    std::vector<std::int32_t> distance(colors.size());
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::array<std::int64_t, 4>> sums(palette.size(), {0, 0, 0, 0});
        for (std::size_t i = 0; i < colors.size(); ++i) {
            const NearestEntry nearest = nearest_entry(palette, colors.lab[i]);
            owner[i] = nearest.index;
            distance[i] = nearest.distance;
            auto& sum = sums[nearest.index];
            sum[0] += colors.weight[i] * colors.lab[i].l;
            sum[1] += colors.weight[i] * colors.lab[i].a;
            sum[2] += colors.weight[i] * colors.lab[i].b;
            sum[3] += colors.weight[i];
        }
        // Each centre moves to the word nearest its colours' mean: for squared
        // distances that word is the best one for exactly those colours.
        GridPalette next;
        for (std::size_t j = 0; j < palette.size(); ++j) {
            const auto& sum = sums[j];
            if (sum[3] == 0) continue;
            const Oklab mean{divide_rounded(sum[0], sum[3]), divide_rounded(sum[1], sum[3]),
                             divide_rounded(sum[2], sum[3])};
            const std::uint16_t word = nearest_word(mean, palette.words[j]);
            if (!holds_word(next, word)) add_word(next, word);
        }
        // Centres lost to emptiness or to a shared word go to the worst-served colours.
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

}  // namespace tessor
