/*
 * Turns a picture into sorted tables in three passes, each relying on the one before. Pixels first
 * become packed keys, whose sorted distinct values number the colours and give each its pixel
 * count. Colours sharing a nearest word are then merged into groups, with a weighted mean that
 * needs those counts. Finally each unit's pixels are reduced to a run of group and count entries,
 * which `colors_of_units` later sums for any set of units.
 */
#include "palette/reduction_model.hpp"

#include <algorithm>
#include <array>

namespace tessor {
namespace {

// Red sits in the highest bits, so sorting the packed values orders colours by red, then green,
// then blue. The fourth byte, opacity, is left out.
std::uint32_t packed_rgb(const std::uint8_t* pixel) {
    return (std::uint32_t{pixel[0]} << 16) | (std::uint32_t{pixel[1]} << 8) | pixel[2];
}

std::uint8_t channel(std::uint32_t rgb, int shift) {
    return static_cast<std::uint8_t>((rgb >> shift) & 0xFFU);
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
    // Rounded up so that a partial unit at the right or bottom edge still counts: a width of 20
    // with units of 8 gives 27 / 8 = 3 units, the last one 4 pixels wide.
    model.units_across = (picture.width + unit_width - 1) / unit_width;
    model.units_down = (picture.height + unit_height - 1) / unit_height;

    const auto pixel_count = static_cast<std::size_t>(std::int64_t{picture.width} * picture.height);
    // Each pixel's packed colour, or a value above every colour for colour 0.
    constexpr std::uint32_t colour_zero = 0xFFFFFFFFU;
    std::vector<std::uint32_t> keys(pixel_count);
    for (std::int32_t y = 0; y < picture.height; ++y) {
        const std::uint8_t* row = picture.row(y);
        for (std::int32_t x = 0; x < picture.width; ++x) {
            const std::uint8_t* pixel = row + std::int64_t{4} * x;
            std::uint32_t key = colour_zero;
            // The backdrop is compared as a colour word, not as 8-bit components, so every pixel
            // colour that converts to that word becomes colour 0.
            if (pixel[3] == ColorPicture::opaque &&
                (!backdrop || word_from_rgb(pixel[0], pixel[1], pixel[2]) != *backdrop)) {
                key = packed_rgb(pixel);
            }
            keys[static_cast<std::size_t>(std::int64_t{y} * picture.width + x)] = key;
        }
    }
    std::vector<std::uint32_t> distinct = keys;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    // The marker is above any 24-bit value and so sorts last; after deduplication one pop removes
    // it, and colour 0 gets no index or weight.
    if (!distinct.empty() && distinct.back() == colour_zero) distinct.pop_back();

    model.rgb = distinct;
    model.colors.weight.assign(distinct.size(), 0);
    // The per-colour vectors are filled in the order of `distinct`, so one index serves them all.
    for (const std::uint32_t rgb : distinct) {
        const std::uint8_t red = channel(rgb, 16);
        const std::uint8_t green = channel(rgb, 8);
        const std::uint8_t blue = channel(rgb, 0);
        model.colors.lab.push_back(oklab_from_rgb(red, green, blue));
        model.colors.nearest_word.push_back(nearest_word_of_rgb(red, green, blue));
        model.own_word.push_back(word_from_rgb(red, green, blue));
    }
    model.pixel_color.resize(pixel_count);
    for (std::size_t i = 0; i < pixel_count; ++i) {
        if (keys[i] == colour_zero) {
            model.pixel_color[i] = -1;
            continue;
        }
        // The search always hits, because every key other than the marker is in `distinct`. The
        // counts built here must be complete before the groups are averaged.
        const auto found = std::lower_bound(distinct.begin(), distinct.end(), keys[i]);
        const auto color = static_cast<std::size_t>(found - distinct.begin());
        model.pixel_color[i] = static_cast<std::int32_t>(color);
        ++model.colors.weight[color];
    }

    // Groups numbered by ascending word.
    {
        // Direct lookup from a word to its group; only words that some colour has as its nearest
        // are filled in, and only those are read.
        std::vector<std::uint32_t> group_of_word(word_count, 0xFFFFFFFFU);
        std::vector<std::uint16_t> words = model.colors.nearest_word;
        std::sort(words.begin(), words.end());
        words.erase(std::unique(words.begin(), words.end()), words.end());
        for (std::size_t g = 0; g < words.size(); ++g)
            group_of_word[words[g]] = static_cast<std::uint32_t>(g);
        // Three weighted OKLab sums and, last, the pixel count. Each group has at least one colour
        // and each colour at least one pixel, so the count is never zero as a divisor.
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
            // Rounds to nearest with halves away from zero, alike for both signs since integer
            // division truncates: a total of 7 over 2 pixels gives 4, and -7 gives -4.
            const auto mean = [&](std::int64_t total) {
                return static_cast<std::int32_t>(total >= 0 ? (total + sum[3] / 2) / sum[3]
                                                            : -((-total + sum[3] / 2) / sum[3]));
            };
            model.groups.lab.push_back({mean(sum[0]), mean(sum[1]), mean(sum[2])});
            model.groups.weight.push_back(sum[3]);
            model.groups.nearest_word.push_back(words[g]);
        }
    }

    std::vector<std::uint32_t> unit_colors;
    // The leading 0 makes this one longer than the number of units, so unit u + 1 can be read as
    // the end of the last unit too.
    model.unit_begin.push_back(0);
    for (std::int32_t uy = 0; uy < model.units_down; ++uy) {
        for (std::int32_t ux = 0; ux < model.units_across; ++ux) {
            unit_colors.clear();
            // Units on the bottom and right edges are cut at the picture's border, so their
            // entries count only real pixels.
            const std::int32_t y_end = std::min(picture.height, (uy + 1) * unit_height);
            const std::int32_t x_end = std::min(picture.width, (ux + 1) * unit_width);
            for (std::int32_t y = uy * unit_height; y < y_end; ++y) {
                for (std::int32_t x = ux * unit_width; x < x_end; ++x) {
                    const std::int32_t color = model.pixel_color[static_cast<std::size_t>(
                        std::int64_t{y} * picture.width + x)];
                    if (color >= 0)
                        unit_colors.push_back(model.group_of[static_cast<std::size_t>(color)]);
                }
            }
            std::sort(unit_colors.begin(), unit_colors.end());
            // Each run of equal groups becomes one entry: sorted groups 2, 2, 5 give (2, 2 pixels)
            // and (5, 1 pixel).
            for (std::size_t i = 0; i < unit_colors.size();) {
                std::size_t j = i;
                while (j < unit_colors.size() && unit_colors[j] == unit_colors[i])
                    ++j;
                model.entry_color.push_back(unit_colors[i]);
                model.entry_weight.push_back(static_cast<std::int64_t>(j - i));
                i = j;
            }
            // Pushed even when the unit holds only colour 0; its begin and end are then equal,
            // which is what `unit_is_empty` tests.
            model.unit_begin.push_back(model.entry_color.size());
        }
    }
    return model;
}

// The result's indices are positions in the gathered list, not group numbers. A unit listed twice
// is counted twice, and no units give an empty result.
WeightedColors colors_of_units(const ReductionModel& model, const std::vector<std::size_t>& units) {
    // Summed in a table indexed by colour, then gathered ascending, so the
    // result depends only on the set of units.
    std::vector<std::uint32_t> touched;
    std::vector<std::int64_t> weight_of(model.groups.size(), 0);
    for (const std::size_t unit : units) {
        for (std::size_t e = model.unit_begin[unit]; e < model.unit_begin[unit + 1]; ++e) {
            const std::uint32_t color = model.entry_color[e];
            // Entry weights are at least 1, so a zero sum means the group has not been met yet and
            // each group is listed once.
            if (weight_of[color] == 0) touched.push_back(color);
            weight_of[color] += model.entry_weight[e];
        }
    }
    std::sort(touched.begin(), touched.end());
    WeightedColors colors;
    for (const std::uint32_t color : touched) {
        colors.lab.push_back(model.groups.lab[color]);
        colors.weight.push_back(weight_of[color]);
        colors.nearest_word.push_back(model.groups.nearest_word[color]);
    }
    return colors;
}

}  // namespace tessor
