/*
 * Turns a picture of colours into palette rows and a value for each pixel. reduce_colors first
 * tries to pack the units' own words into the rows and, if that works, keep_own_words writes them
 * without loss; otherwise search_rows picks palettes and map_to_rows fits each pixel to its unit's
 * one. reduce_to_rows skips the choice of colours and fits the pixels to rows it is given. In each
 * case the units' rows must be settled before the values are written, since a value is a place in
 * its unit's row plus 1, and 0 is left for colour 0.
 */
#include "palette/colour_reduction.hpp"

#include "palette/reduction/grid_palette.hpp"
#include "palette/reduction/pixel_mapping.hpp"
#include "palette/reduction/reduction_model.hpp"
#include "palette/reduction/row_search.hpp"
#include "palette/reduction/shown_quality.hpp"

#include <algorithm>
#include <numeric>

namespace tessor {
namespace {

// The null test comes first because the later ones read through the pointer. The limit of 255
// colours lets the highest value, index + 1, still fit in a byte.
bool valid(const ReductionRequest& request) {
    const ColorPicture* picture = request.picture;
    return picture != nullptr && picture->width > 0 && picture->height > 0 &&
           picture->pixels.data != nullptr &&
           picture->pixels.size >=
               static_cast<std::size_t>(picture->row_bytes() * picture->height) &&
           request.unit_width > 0 && request.unit_height > 0 && request.row_colors >= 1 &&
           request.row_colors <= 255 && request.available_rows >= 1 && request.available_rows <= 8;
}

using WordSet = std::vector<std::uint16_t>;  // ascending, distinct

// Calls `visit(unit, pixel index, x, y)` for every pixel, unit by unit.
template <typename Visit>
void for_each_unit_pixel(const ReductionModel& model, Visit visit) {
    // `unit` advances with `ux` and is not reset for a new line of units, so it numbers them in
    // reading order.
    std::size_t unit = 0;
    for (std::int32_t uy = 0; uy < model.units_down; ++uy) {
        for (std::int32_t ux = 0; ux < model.units_across; ++ux, ++unit) {
            // Units at the edges are clipped: with a width of 20 and units of 8, the third covers
            // x 16 to 19.
            const std::int32_t y_end = std::min(model.height, (uy + 1) * model.unit_height);
            const std::int32_t x_end = std::min(model.width, (ux + 1) * model.unit_width);
            for (std::int32_t y = uy * model.unit_height; y < y_end; ++y) {
                for (std::int32_t x = ux * model.unit_width; x < x_end; ++x)
                    visit(unit, static_cast<std::size_t>(std::int64_t{y} * model.width + x), x, y);
            }
        }
    }
}

// Each unit's own words: those of its pixels that need a row colour.
std::vector<WordSet> own_words(const ReductionModel& model) {
    std::vector<WordSet> words(model.unit_count());
    for_each_unit_pixel(
        model, [&](std::size_t unit, std::size_t pixel, std::int32_t, std::int32_t) {
            // A negative colour marks a pixel that is colour 0; it asks nothing of the row. The
            // other passes over the pixels skip it in the same way.
            const std::int32_t color = model.pixel_color[pixel];
            if (color >= 0) words[unit].push_back(model.own_word[static_cast<std::size_t>(color)]);
        });
    // Sorted and without repeats, so that a set's size is its number of colours and sets can be
    // searched by halving.
    for (WordSet& set : words) {
        std::sort(set.begin(), set.end());
        set.erase(std::unique(set.begin(), set.end()), set.end());
    }
    return words;
}

// Counts the words of `unit` that `row` lacks, so the row's size plus this is the size of their
// union. `row` must be ascending.
std::size_t missing_words(const WordSet& row, const WordSet& unit) {
    std::size_t missing = 0;
    for (const std::uint16_t word : unit) {
        if (!std::binary_search(row.begin(), row.end(), word)) ++missing;
    }
    return missing;
}

// Rows holding every unit's own words, packed first-fit with the units of
// most colours first; none when a unit has too many or the rows run out.
std::optional<std::vector<WordSet>> pack_own_words(const ReductionModel& model,
                                                   const std::vector<WordSet>& unit_words,
                                                   std::size_t row_colors,
                                                   std::size_t available_rows) {
    std::vector<std::size_t> order(model.unit_count());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // A stable sort keeps units of equal size in reading order, so the packing is the same on
    // every run.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
        return unit_words[x].size() > unit_words[y].size();
    });
    std::vector<WordSet> rows;
    for (const std::size_t unit : order) {
        const WordSet& words = unit_words[unit];
        // A unit with no words fits anywhere and must not open a row.
        if (words.empty()) continue;
        if (words.size() > row_colors) return std::nullopt;
        std::optional<std::size_t> best;
        std::size_t best_missing = 0;
        // Of the rows where the union still fits, the one lacking the fewest words is taken, the
        // earliest on ties. With 15 colours a row, a row of 13 can take a unit that lacks 2 words
        // but not one that lacks 3.
        for (std::size_t row = 0; row < rows.size(); ++row) {
            const std::size_t missing = missing_words(rows[row], words);
            if (rows[row].size() + missing > row_colors) continue;
            if (!best || missing < best_missing) {
                best = row;
                best_missing = missing;
            }
        }
        if (!best) {
            // A new row is opened only when no present one fits; at the limit the attempt ends and
            // reduce_colors turns to the search.
            if (rows.size() == available_rows) return std::nullopt;
            rows.emplace_back();
            best = rows.size() - 1;
        }
        WordSet& row = rows[*best];
        // Appends all the words, then restores the ascending, distinct order that missing_words
        // relies on.
        row.insert(row.end(), words.begin(), words.end());
        std::sort(row.begin(), row.end());
        row.erase(std::unique(row.begin(), row.end()), row.end());
    }
    return rows;
}

// Rows renumbered in the order units first use them; unused rows dropped.
// `unit_rows` is rewritten to the new numbers.
template <typename Row>
std::vector<Row> order_by_first_use(std::vector<Row> rows, std::vector<std::int32_t>& unit_rows,
                                    const ReductionModel& model) {
    // -1 marks a row that no unit has used yet. Unit rows 2, 0, 2 become 0, 1, 0, and the old row
    // 1 is dropped.
    std::vector<std::int32_t> renumbered(rows.size(), -1);
    std::vector<Row> ordered;
    for (std::size_t u = 0; u < unit_rows.size(); ++u) {
        // Empty units are passed over so that they neither keep a row alive nor affect the
        // numbering.
        if (model.unit_is_empty(u)) continue;
        auto& number = renumbered[static_cast<std::size_t>(unit_rows[u])];
        if (number < 0) {
            number = static_cast<std::int32_t>(ordered.size());
            // A row is moved out just once, since its number is no longer negative when the next
            // unit names it.
            ordered.push_back(std::move(rows[static_cast<std::size_t>(unit_rows[u])]));
        }
        unit_rows[u] = number;
    }
    // Empty units get row 0 whatever they held before, as their old row may be gone. If all are
    // empty the result has no rows, and the callers then add an empty one.
    for (std::size_t u = 0; u < unit_rows.size(); ++u) {
        if (model.unit_is_empty(u)) unit_rows[u] = 0;
    }
    return ordered;
}

Reduction keep_own_words(const ReductionModel& model, const std::vector<WordSet>& unit_words,
                         std::vector<WordSet> rows) {
    Reduction reduction;
    // Each unit takes the first row that holds all its words.
    reduction.unit_rows.assign(model.unit_count(), 0);
    for (std::size_t u = 0; u < model.unit_count(); ++u) {
        // Some row always matches: packing put each unit's words into a row, and rows only grew
        // after that.
        for (std::size_t row = 0; row < rows.size(); ++row) {
            if (missing_words(rows[row], unit_words[u]) == 0) {
                reduction.unit_rows[u] = static_cast<std::int32_t>(row);
                break;
            }
        }
    }
    // Has to come before the values are written, as it changes both the rows and the numbers the
    // units hold.
    reduction.rows = order_by_first_use(std::move(rows), reduction.unit_rows, model);
    if (reduction.rows.empty()) reduction.rows.emplace_back();
    reduction.values.assign(model.pixel_color.size(), 0);
    for_each_unit_pixel(model, [&](std::size_t unit, std::size_t pixel, std::int32_t,
                                   std::int32_t) {
        const std::int32_t color = model.pixel_color[pixel];
        if (color < 0) return;
        const WordSet& row = reduction.rows[static_cast<std::size_t>(reduction.unit_rows[unit])];
        // The row holds the word, so lower_bound lands on it exactly; a word at index 4 becomes
        // value 5.
        const auto found = std::lower_bound(row.begin(), row.end(),
                                            model.own_word[static_cast<std::size_t>(color)]);
        reduction.values[pixel] = static_cast<std::uint8_t>(found - row.begin() + 1);
    });
    return reduction;
}

// Adds the words again in ascending order to a new palette, so that an index into it is also an
// index into the words of the finished row.
GridPalette sorted_by_word(const GridPalette& palette) {
    std::vector<std::size_t> order(palette.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(),
              [&](std::size_t x, std::size_t y) { return palette.words[x] < palette.words[y]; });
    GridPalette sorted;
    for (const std::size_t i : order) {
        add_word(sorted, palette.words[i]);
    }
    return sorted;
}

Reduction map_to_rows(const ReductionModel& model, RowChoice choice, bool dither) {
    Reduction reduction;
    reduction.unit_rows = std::move(choice.unit_rows);
    // Palettes and unit rows are renumbered together, so a unit's number still points at its own
    // palette.
    std::vector<GridPalette> palettes =
        order_by_first_use(std::move(choice.palettes), reduction.unit_rows, model);
    // Sorting must be done before any pixel is mapped: an index found in the unsorted palette
    // would name another colour in the finished row.
    for (GridPalette& palette : palettes) {
        palette = sorted_by_word(palette);
        reduction.rows.push_back(palette.words);
    }
    if (reduction.rows.empty()) reduction.rows.emplace_back();
    reduction.values.assign(model.pixel_color.size(), 0);
    for_each_unit_pixel(model, [&](std::size_t unit, std::size_t pixel, std::int32_t x,
                                   std::int32_t y) {
        const std::int32_t color = model.pixel_color[pixel];
        if (color < 0) return;
        const GridPalette& palette = palettes[static_cast<std::size_t>(reduction.unit_rows[unit])];
        const Oklab& lab = model.colors.lab[static_cast<std::size_t>(color)];
        // `x` and `y` are places in the whole picture, not within the unit.
        const std::size_t index =
            dither ? dithered_index(palette, lab, x, y) : nearest_index(palette, lab);
        reduction.values[pixel] = static_cast<std::uint8_t>(index + 1);
    });
    return reduction;
}

// A given row as the mapping reads it: its distinct words, and where each
// first stands in the row.
struct GivenRow {
    GridPalette palette;
    // For each palette entry, its index in the row as given; the two differ once a word has been
    // left out as a repeat.
    std::vector<std::uint8_t> place;
};

// Words 5, 5, 9 give the palette 5, 9 with places 0 and 2.
GivenRow given_row(const std::vector<std::uint16_t>& words) {
    GivenRow row;
    for (std::size_t place = 0; place < words.size(); ++place) {
        // Bit 15 is cleared before the test for repeats, so two words that differ only there count
        // as one.
        const auto word = static_cast<std::uint16_t>(words[place] & 0x7FFFU);
        if (row.palette.holds(word)) continue;
        add_word(row.palette, word);
        row.place.push_back(static_cast<std::uint8_t>(place));
    }
    return row;
}

// Each unit's row: the least summed distance of its pixels, the first on ties.
std::vector<std::int32_t> best_given_rows(const ReductionModel& model,
                                          const std::vector<GivenRow>& rows) {
    // One flat table: the sum for unit u and row r is at u * rows.size() + r.
    std::vector<std::int64_t> distance(model.unit_count() * rows.size(), 0);
    for_each_unit_pixel(model,
                        [&](std::size_t unit, std::size_t pixel, std::int32_t, std::int32_t) {
                            const std::int32_t color = model.pixel_color[pixel];
                            if (color < 0) return;
                            const Oklab& lab = model.colors.lab[static_cast<std::size_t>(color)];
                            // Each pixel is measured against every row, so the work grows with
                            // pixels times rows.
                            for (std::size_t row = 0; row < rows.size(); ++row) {
                                distance[unit * rows.size() + row] +=
                                    shown_distance(nearest_entry(rows[row].palette, lab).distance);
                            }
                        });
    std::vector<std::int32_t> unit_rows(model.unit_count(), 0);
    for (std::size_t unit = 0; unit < model.unit_count(); ++unit) {
        const auto first = distance.begin() + static_cast<std::ptrdiff_t>(unit * rows.size());
        const auto end = first + static_cast<std::ptrdiff_t>(rows.size());
        // min_element returns the first of equal sums, which settles ties; a unit of only colour 0
        // has zero sums throughout and gets row 0.
        unit_rows[unit] = static_cast<std::int32_t>(std::min_element(first, end) - first);
    }
    return unit_rows;
}

}  // namespace

// The request's row_colors and available_rows are only checked for range here; the sizes and
// number of the given rows decide the rest.
Reduction reduce_to_rows(const ReductionRequest& request,
                         const std::vector<std::vector<std::uint16_t>>& rows) {
    if (!valid(request) || rows.empty()) return {};
    const ReductionModel model = build_reduction_model(*request.picture, request.unit_width,
                                                       request.unit_height, request.backdrop);
    std::vector<GivenRow> given;
    for (const auto& words : rows) {
        // An empty row has no colour to be nearest to, so a single one makes the whole result
        // empty.
        if (words.empty()) return {};
        given.push_back(given_row(words));
    }
    Reduction reduction;
    // Copied unchanged, repeats and bit 15 included, which is why indexes into the cleaned
    // palettes must go through `place`.
    reduction.rows = rows;
    reduction.unit_rows = best_given_rows(model, given);
    reduction.values.assign(model.pixel_color.size(), 0);
    for_each_unit_pixel(
        model, [&](std::size_t unit, std::size_t pixel, std::int32_t x, std::int32_t y) {
            const std::int32_t color = model.pixel_color[pixel];
            if (color < 0) return;
            const GivenRow& row = given[static_cast<std::size_t>(reduction.unit_rows[unit])];
            const Oklab& lab = model.colors.lab[static_cast<std::size_t>(color)];
            const std::size_t index = request.dither ? dithered_index(row.palette, lab, x, y)
                                                     : nearest_index(row.palette, lab);
            // With words 5, 5, 9 a pixel nearest to 9 has index 1, place 2 and so value 3.
            reduction.values[pixel] = static_cast<std::uint8_t>(row.place[index] + 1);
        });
    return reduction;
}

Reduction reduce_colors(const ReductionRequest& request) {
    if (!valid(request)) return {};
    const ReductionModel model = build_reduction_model(*request.picture, request.unit_width,
                                                       request.unit_height, request.backdrop);
    const auto row_colors = static_cast<std::size_t>(request.row_colors);
    const auto available_rows = static_cast<std::size_t>(request.available_rows);

    // The exact packing comes first because it changes no colour; dithering plays no part in it,
    // even when asked for.
    const std::vector<WordSet> unit_words = own_words(model);
    if (auto rows = pack_own_words(model, unit_words, row_colors, available_rows))
        return keep_own_words(model, unit_words, std::move(*rows));

    // Reached when a unit has more words than a row holds or the packing ran out of rows.
    return map_to_rows(model, search_rows(model, row_colors, available_rows), request.dither);
}

}  // namespace tessor
