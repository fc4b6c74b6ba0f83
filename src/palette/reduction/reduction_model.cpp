/*
 * Turns a picture into the tables the colour reduction works on. Pixels become packed keys, the
 * keys become ascending colour numbers with pixel counts, colours sharing a nearest word are
 * merged into groups, and each unit (a rectangle of pixels) gets a list of its groups with their
 * pixel counts. The steps fill one ReductionModel in that order, each reading what the previous
 * ones stored. Afterwards the colours of a chosen set of units can be summed from those lists
 * without going back to the pixels.
 */
#include "palette/reduction/reduction_model.hpp"

#include "palette/bit_set.hpp"

#include <algorithm>
#include <array>

namespace tessor {
namespace {

// Red takes the highest bits, so ascending keys run by red, then green, then blue. The top byte
// stays 0, which keeps every key below 2^24 and apart from colour_zero.
std::uint32_t packed_rgb(const std::uint8_t* pixel) {
    return (std::uint32_t{pixel[0]} << 16) | (std::uint32_t{pixel[1]} << 8) | pixel[2];
}

// The number of the lowest bit set (bits is not 0).
std::int32_t lowest_bit(std::uint64_t bits) {
    // The and keeps only the lowest set bit, and subtracting 1 turns it into ones for all the
    // places beneath it. For binary 1100 that is 100, then 011, so the count gives 2.
    return count_bits((bits & (~bits + 1)) - 1);
}

std::uint8_t channel(std::uint32_t rgb, int shift) {
    return static_cast<std::uint8_t>((rgb >> shift) & 0xFFU);
}

// Each pixel's packed colour, or colour_zero.
constexpr std::uint32_t colour_zero = 0xFFFFFFFFU;  // above every colour

std::vector<std::uint32_t> pixel_keys(const ColorPicture& picture,
                                      std::optional<std::uint16_t> backdrop) {
    const auto pixel_count = static_cast<std::size_t>(std::int64_t{picture.width} * picture.height);
    std::vector<std::uint32_t> keys(pixel_count);
    for (std::int32_t y = 0; y < picture.height; ++y) {
        const std::uint8_t* row = picture.row(y);
        for (std::int32_t x = 0; x < picture.width; ++x) {
            const std::uint8_t* pixel = row + std::int64_t{4} * x;
            std::uint32_t key = colour_zero;
            // The backdrop is compared as a word, so every colour sharing its top five bits per
            // channel becomes colour_zero too, not just one exact RGB value.
            if (pixel[3] == ColorPicture::opaque &&
                (!backdrop || word_from_rgb(pixel[0], pixel[1], pixel[2]) != *backdrop)) {
                key = packed_rgb(pixel);
            }
            keys[static_cast<std::size_t>(std::int64_t{y} * picture.width + x)] = key;
        }
    }
    return keys;
}

// The distinct colours ascending, and each pixel's colour number. A large
// picture's colours are found in a table of a bit for each of the 2^24
// colours (2 MiB), which lists them ascending, and a colour's number is the
// bits set before its own: time linear in the pixels. A small picture's are
// sorted, which is quicker than going through the table.
std::vector<std::int32_t> number_colours(const std::vector<std::uint32_t>& keys,
                                         std::vector<std::uint32_t>& rgb) {
    // Pixels holding colour_zero are skipped in both branches below and keep -1, which later steps
    // test for.
    std::vector<std::int32_t> numbers(keys.size(), -1);
    constexpr std::size_t tabled_pixels = std::size_t{1} << 18;
    if (keys.size() < tabled_pixels) {
        rgb = keys;
        std::sort(rgb.begin(), rgb.end());
        rgb.erase(std::unique(rgb.begin(), rgb.end()), rgb.end());
        // colour_zero sorts last and unique leaves at most one of it, so a single pop removes it.
        if (!rgb.empty() && rgb.back() == colour_zero) rgb.pop_back();
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (keys[i] == colour_zero) continue;
            numbers[i] = static_cast<std::int32_t>(
                std::lower_bound(rgb.begin(), rgb.end(), keys[i]) - rgb.begin());
        }
        return numbers;
    }
    constexpr std::size_t table_words = (std::size_t{1} << 24) / 64;
    std::vector<std::uint64_t> present(table_words, 0);
    for (const std::uint32_t key : keys) {
        if (key != colour_zero) present[key / 64] |= std::uint64_t{1} << (key % 64);
    }
    std::vector<std::uint32_t> before(table_words, 0);  // colours in the words before
    for (std::size_t w = 0; w < table_words; ++w) {
        // Taken before this word's own colours are appended, so it counts only those of lower
        // words. This relies on rgb being empty on entry.
        before[w] = static_cast<std::uint32_t>(rgb.size());
        for (std::uint64_t bits = present[w]; bits != 0; bits &= bits - 1) {
            rgb.push_back(
                static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(lowest_bit(bits))));
        }
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::uint32_t key = keys[i];
        if (key == colour_zero) continue;
        // Key 130 lies in word 2 at bit 2: the mask is 3, so below keeps colours 128 and 129 if
        // present, and their count is added to before[2]. At bit 0 the mask is 0 and nothing is
        // added.
        const std::uint64_t below = present[key / 64] & ((std::uint64_t{1} << (key % 64)) - 1);
        numbers[i] = static_cast<std::int32_t>(before[key / 64]) + count_bits(below);
    }
    return numbers;
}

// The distinct colours with their OKLab, nearest and own words, and every
// pixel's colour with the colours' pixel counts.
void count_colours(const std::vector<std::uint32_t>& keys, ReductionModel& model) {
    // Has to come first, as it fills model.rgb, which sizes and drives everything below. Every
    // colour listed comes from some pixel, so every weight ends at 1 or more.
    model.pixel_color = number_colours(keys, model.rgb);
    model.colors.weight.assign(model.rgb.size(), 0);
    for (const std::uint32_t rgb : model.rgb) {
        const std::uint8_t red = channel(rgb, 16);
        const std::uint8_t green = channel(rgb, 8);
        const std::uint8_t blue = channel(rgb, 0);
        model.colors.lab.push_back(oklab_from_rgb(red, green, blue));
        model.colors.nearest_word.push_back(nearest_word_of_rgb(red, green, blue));
        model.own_word.push_back(word_from_rgb(red, green, blue));
    }
    for (const std::int32_t color : model.pixel_color) {
        if (color >= 0) ++model.colors.weight[static_cast<std::size_t>(color)];
    }
}

// The colours grouped by their nearest word, groups numbered by ascending
// word, each group its pixels' mean.
void group_colours(ReductionModel& model) {
    // A direct lookup from word to group number. The filler value is never read back, since the
    // lookups use the same nearest words the groups were made from.
    std::vector<std::uint32_t> group_of_word(word_count, 0xFFFFFFFFU);
    std::vector<std::uint16_t> words = model.colors.nearest_word;
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    for (std::size_t g = 0; g < words.size(); ++g)
        group_of_word[words[g]] = static_cast<std::uint32_t>(g);
    std::vector<std::array<std::int64_t, 4>> sums(words.size(), {0, 0, 0, 0});
    for (std::size_t c = 0; c < model.colors.size(); ++c) {
        const std::uint32_t group = group_of_word[model.colors.nearest_word[c]];
        model.group_of.push_back(group);
        const std::int64_t weight = model.colors.weight[c];
        sums[group][0] += weight * model.colors.lab[c].l;
        sums[group][1] += weight * model.colors.lab[c].a;
        sums[group][2] += weight * model.colors.lab[c].b;
        sums[group][3] += weight;
    }
    for (std::size_t g = 0; g < words.size(); ++g) {
        const auto& sum = sums[g];
        // Integer division truncates toward zero, so negative totals are negated first to round
        // halves away from zero on both sides: with weight 2, a total of 7 gives 4 and -7 gives
        // -4. The divisor is at least 1 because no group is without pixels.
        const auto mean = [&](std::int64_t total) {
            return static_cast<std::int32_t>(total >= 0 ? (total + sum[3] / 2) / sum[3]
                                                        : -((-total + sum[3] / 2) / sum[3]));
        };
        model.groups.lab.push_back({mean(sum[0]), mean(sum[1]), mean(sum[2])});
        model.groups.weight.push_back(sum[3]);
        model.groups.nearest_word.push_back(words[g]);
    }
}

// Each unit's groups, ascending, with the unit's pixels in each.
void list_unit_entries(ReductionModel& model) {
    std::vector<std::uint32_t> unit_colors;
    // Unit u, counted row by row, owns the entries from unit_begin[u] up to unit_begin[u + 1]. The
    // leading 0 makes this hold for the first unit, and a unit without coloured pixels gets an
    // empty range.
    model.unit_begin.push_back(0);
    for (std::int32_t uy = 0; uy < model.units_down; ++uy) {
        for (std::int32_t ux = 0; ux < model.units_across; ++ux) {
            unit_colors.clear();
            // Units on the bottom and right edges are cut off at the picture's border.
            const std::int32_t y_end = std::min(model.height, (uy + 1) * model.unit_height);
            const std::int32_t x_end = std::min(model.width, (ux + 1) * model.unit_width);
            for (std::int32_t y = uy * model.unit_height; y < y_end; ++y) {
                for (std::int32_t x = ux * model.unit_width; x < x_end; ++x) {
                    const std::int32_t color = model.pixel_color[static_cast<std::size_t>(
                        std::int64_t{y} * model.width + x)];
                    if (color >= 0)
                        unit_colors.push_back(model.group_of[static_cast<std::size_t>(color)]);
                }
            }
            // Sorting brings equal groups together, so the length of each run is the group's pixel
            // count in this unit.
            std::sort(unit_colors.begin(), unit_colors.end());
            for (std::size_t i = 0; i < unit_colors.size();) {
                std::size_t j = i;
                while (j < unit_colors.size() && unit_colors[j] == unit_colors[i])
                    ++j;
                model.entry_color.push_back(unit_colors[i]);
                model.entry_weight.push_back(static_cast<std::int64_t>(j - i));
                i = j;
            }
            model.unit_begin.push_back(model.entry_color.size());
        }
    }
}

}  // namespace

ReductionModel build_reduction_model(const ColorPicture& picture, std::int32_t unit_width,
                                     std::int32_t unit_height,
                                     std::optional<std::uint16_t> backdrop) {
    ReductionModel model;
    model.width = picture.width;
    model.height = picture.height;
    model.unit_width = unit_width;
    model.unit_height = unit_height;
    // Rounded up so that a partial unit counts: width 20 with units of 8 gives 27 / 8 = 3, the
    // last covering 4 columns. Both unit sizes must be above 0.
    model.units_across = (picture.width + unit_width - 1) / unit_width;
    model.units_down = (picture.height + unit_height - 1) / unit_height;
    count_colours(pixel_keys(picture, backdrop), model);
    group_colours(model);
    list_unit_entries(model);
    return model;
}

WeightedColors colors_of_units(const ReductionModel& model, const std::vector<std::size_t>& units) {
    // Summed in a table indexed by colour, then gathered ascending, so the
    // result depends only on the set of units.
    std::vector<std::uint32_t> touched;
    std::vector<std::int64_t> weight_of(model.groups.size(), 0);
    for (const std::size_t unit : units) {
        for (std::size_t e = model.unit_begin[unit]; e < model.unit_begin[unit + 1]; ++e) {
            const std::uint32_t color = model.entry_color[e];
            // A zero weight marks a group not met yet, which works because each stored entry
            // weighs at least 1. Each group is therefore listed once however many units share it.
            if (weight_of[color] == 0) touched.push_back(color);
            weight_of[color] += model.entry_weight[e];
        }
    }
    std::sort(touched.begin(), touched.end());
    WeightedColors colors;
    // Positions in the result are not group numbers: groups absent from these units are left out
    // and the rest close up.
    for (const std::uint32_t color : touched) {
        colors.lab.push_back(model.groups.lab[color]);
        colors.weight.push_back(weight_of[color]);
        colors.nearest_word.push_back(model.groups.nearest_word[color]);
    }
    return colors;
}

}  // namespace tessor
