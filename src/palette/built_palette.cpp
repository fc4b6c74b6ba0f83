#include "palette/built_palette.hpp"

#include "palette/colour_reduction.hpp"
#include "palette/colour_zero.hpp"
#include "palette/row_packing.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <unordered_map>

namespace tessor {
namespace {

// Units are numbered left to right, then down, so a unit's column is unit % columns and its row
// unit / columns. With no columns count() is 0, which keeps loops over the units from reaching
// that division.
struct UnitGrid {
    std::int32_t size = 8;
    std::int32_t columns = 0;
    std::int32_t rows = 0;
    [[nodiscard]] std::int64_t count() const { return std::int64_t{columns} * rows; }
};

// The distinct colour sets of the units, in order of their first unit, and
// which set each unit has.
struct UnitSets {
    // sets and first_unit run in parallel, and unit_set holds positions in them. Units with the
    // sets A, B, A give sets {A, B}, first_unit {0, 1} and unit_set {0, 1, 0}.
    std::vector<ColorSet> sets;
    std::vector<std::int64_t> first_unit;  // of each set
    std::vector<std::int32_t> unit_set;    // of each unit
};

// Every pixel's word, or colour_zero, once: the sets and the values read them.
// Without a transparent colour or a backdrop only the alpha decides colour 0,
// and the word is taken from the pixel's bytes in one go.
std::vector<std::uint16_t> words_of(const ColorPicture& picture, const ColourZeroRule& rule) {
    std::vector<std::uint16_t> words(
        static_cast<std::size_t>(std::int64_t{picture.width} * picture.height));
    std::uint16_t* out = words.data();
    // A picture without columns has no pixels, whatever height it claims.
    const std::int32_t pixel_rows = picture.width == 0 ? 0 : picture.height;
    const bool alpha_only = !rule.transparent && !rule.has_backdrop;
    const auto width = static_cast<std::size_t>(picture.width);
    for (std::int32_t y = 0; y < pixel_rows; ++y, out += width) {
        const std::uint8_t* row = picture.row(y);
        if (!alpha_only) {
            for (std::size_t x = 0; x < width; ++x)
                out[x] = rule.word_of(row + 4 * x);
            continue;
        }
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint8_t* pixel = row + 4 * x;
            const auto word = static_cast<std::uint16_t>((pixel[0] >> 3) | ((pixel[1] >> 3) << 5) |
                                                         ((pixel[2] >> 3) << 10));
            out[x] = pixel[3] == ColorPicture::transparent ? colour_zero : word;
        }
    }
    return words;
}

// A mark for each colour word the unit holds (colour 0's among them), so
// that a unit lists each of its colours once without sorting all its pixels;
// cleared through the list, a few words a unit.
struct SeenColours {
    std::vector<std::uint8_t> marked = std::vector<std::uint8_t>(0x10000, 0);
    std::vector<std::uint16_t> found;  // a unit's pixels' words, the new ones first
};

// The unit's distinct colours, ascending, into `colours`.
void colours_of_unit(const std::vector<std::uint16_t>& words, std::int32_t width,
                     const UnitGrid& grid, std::int64_t unit, SeenColours& seen,
                     ColorSet& colours) {
    const std::int64_t ux = unit % grid.columns;
    const std::int64_t uy = unit / grid.columns;
    std::uint8_t* marked = seen.marked.data();
    marked[colour_zero] = 1;
    // Every pixel's word is written; only a new one moves the end past it
    // (no branch to mispredict on the art's mixed colours).
    seen.found.resize(static_cast<std::size_t>(grid.size) * static_cast<std::size_t>(grid.size) +
                      1);
    std::uint16_t* found = seen.found.data();
    std::size_t count = 0;
    for (std::int32_t y = 0; y < grid.size; ++y) {
        const std::uint16_t* row = words.data() + (uy * grid.size + y) * width + ux * grid.size;
        for (std::int32_t x = 0; x < grid.size; ++x) {
            const std::uint16_t word = row[x];
            found[count] = word;
            count += marked[word] ^ 1U;
            marked[word] = 1;
        }
    }
    colours.assign(found, found + count);
    for (const std::uint16_t word : colours)
        marked[word] = 0;
    std::sort(colours.begin(), colours.end());
}

// Column and row count units, not pixels: unit 9 in a grid of 4 columns is column 1, row 2. The
// colour counts are left for the caller to fill in.
BuildError unit_error(BuildError::Kind kind, const UnitGrid& grid, std::int64_t unit,
                      const BuildRequest& request) {
    BuildError error;
    error.kind = kind;
    error.column = static_cast<std::int32_t>(unit % grid.columns);
    error.row = static_cast<std::int32_t>(unit / grid.columns);
    error.sprites = request.sprites;
    return error;
}

// Words 1 to k of each row of the given palette: the colours its pixels can take.
std::vector<ColorSet> given_rows(const std::vector<std::uint16_t>& words,
                                 const BuildRequest& request) {
    const auto row_words = static_cast<std::size_t>(request.row_words);
    std::vector<ColorSet> rows;
    for (std::size_t row = 0; row < words.size() / row_words; ++row) {
        const auto first = words.begin() + static_cast<std::ptrdiff_t>(row * row_words + 1);
        rows.emplace_back(first, first + request.row_colors);
    }
    return rows;
}

// Each unit's row in the given palette: the first whose words 1 to k hold its colours.
std::variant<std::vector<std::int32_t>, BuildError> rows_in_given(const UnitSets& units,
                                                                  const UnitGrid& grid,
                                                                  const BuildRequest& request) {
    // Call this only with request.given set; it is read here without a test.
    const std::vector<std::uint16_t>& words = *request.given;
    const auto row_words = static_cast<std::size_t>(request.row_words);
    const std::size_t rows = words.size() / row_words;
    // The search runs once per distinct set, not per unit; units reach their row through unit_set.
    std::vector<std::int32_t> set_rows(units.sets.size());
    for (std::size_t set = 0; set < units.sets.size(); ++set) {
        const ColorSet& colours = units.sets[set];
        std::int32_t found = -1;
        for (std::size_t row = 0; row < rows && found < 0; ++row) {
            // Skips the row's first word, which stands for colour 0: with 16 words a row, row 2 is
            // searched from word 33. row_colors may be at most row_words - 1, or the range would
            // run into the next row or past the end.
            const auto first = words.begin() + static_cast<std::ptrdiff_t>(row * row_words + 1);
            const auto end = first + request.row_colors;
            // A set without colours is held by any row, so a unit of colour 0 only takes row 0.
            const bool holds = std::all_of(colours.begin(), colours.end(), [&](std::uint16_t c) {
                return std::find(first, end, c) != end;
            });
            if (holds) found = static_cast<std::int32_t>(row);
        }
        if (found < 0) {
            // The sets stand in the order of their first units, so the first set to fail names the
            // earliest unit in the picture that no row can serve.
            return unit_error(BuildError::Kind::no_row_holds, grid, units.first_unit[set], request);
        }
        set_rows[set] = found;
    }
    return set_rows;
}

}  // namespace

std::optional<ColorPicture> colors_of(const IndexedPicture& picture) {
    ColorPicture colours{
        picture.width, picture.height,
        allocate_bytes(static_cast<std::size_t>(std::int64_t{4} * picture.width * picture.height))};
    if (!colours.pixels.data && colours.pixels.size > 0) return std::nullopt;
    // A picture without columns has no pixels, whatever height it claims.
    const std::int32_t pixel_rows = picture.width == 0 ? 0 : picture.height;
    for (std::int32_t y = 0; y < pixel_rows; ++y) {
        const std::uint8_t* in = picture.row(y);
        std::uint8_t* out = colours.row(y);
        for (std::int32_t x = 0; x < picture.width; ++x) {
            const auto at = static_cast<std::size_t>(x);
            const std::size_t index =
                picture.bits_per_pixel == 8 ? in[at] : (in[at / 2] >> (at % 2 == 0 ? 4 : 0)) & 15U;
            const Color colour = index < picture.colors.size() ? picture.colors[index] : Color{};
            // Index 0 is transparent, as the console shows it; tRNS adds to it.
            const bool see_through =
                index == 0 || (index < picture.alphas.size() && picture.alphas[index] < 128);
            out[4 * at] = colour.red;
            out[4 * at + 1] = colour.green;
            out[4 * at + 2] = colour.blue;
            out[4 * at + 3] = see_through ? ColorPicture::transparent : ColorPicture::opaque;
        }
    }
    return colours;
}

namespace {

// The units' colour sets, each distinct one once; the first unit of too
// many colours is the one reported.
std::variant<UnitSets, BuildError> unit_sets(const std::vector<std::uint16_t>& pixel_words,
                                             std::int32_t width, const UnitGrid& grid,
                                             const BuildRequest& request, bool one_row) {
    UnitSets units;
    units.unit_set.resize(static_cast<std::size_t>(grid.count()));
    std::unordered_map<ColorSet, std::int32_t, ColourSetHash> known;
    SeenColours seen;
    ColorSet colours;
    for (std::int64_t unit = 0; unit < grid.count(); ++unit) {
        colours_of_unit(pixel_words, width, grid, unit, seen, colours);
        if (!one_row && std::ssize(colours) > request.row_colors) {
            BuildError error = unit_error(BuildError::Kind::unit_colors, grid, unit, request);
            error.colors = static_cast<std::int32_t>(colours.size());
            error.available = request.row_colors;
            return error;
        }
        const auto [at, added] =
            known.try_emplace(colours, static_cast<std::int32_t>(units.sets.size()));
        if (added) {
            units.sets.push_back(at->first);
            units.first_unit.push_back(unit);
        }
        units.unit_set[static_cast<std::size_t>(unit)] = at->second;
    }
    return units;
}

// The rows chosen and each distinct set's row.
struct ChosenRows {
    std::vector<ColorSet> rows;
    std::vector<std::int32_t> set_rows;
    bool proven = true;
};

// One row of every colour, for the 256-colour palette.
std::variant<ChosenRows, BuildError> one_row_of_all(const UnitSets& units,
                                                    const BuildRequest& request) {
    ColorSet all;
    for (const ColorSet& set : units.sets)
        all.insert(all.end(), set.begin(), set.end());
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    if (std::ssize(all) > request.row_colors) {
        BuildError error;
        error.kind = BuildError::Kind::picture_colors;
        error.colors = static_cast<std::int32_t>(all.size());
        error.available = request.row_colors;
        return error;
    }
    return ChosenRows{{std::move(all)}, std::vector<std::int32_t>(units.sets.size(), 0), true};
}

// The fewest rows the search finds.
std::variant<ChosenRows, BuildError> packed_rows(const UnitSets& units,
                                                 const BuildRequest& request) {
    RowPacking packing =
        pack_rows({units.sets, request.row_colors, request.available_rows, default_packing_steps});
    BuildError error;
    error.available = request.available_rows;
    switch (packing.outcome) {
        case RowPacking::Outcome::fits:
            break;
        case RowPacking::Outcome::too_few_proven:
            error.kind = BuildError::Kind::rows_needed;
            error.rows = packing.rows_needed;
            return error;
        case RowPacking::Outcome::too_few_unbounded:
            error.kind = BuildError::Kind::more_rows_needed;
            return error;
        case RowPacking::Outcome::not_found:
            error.kind = BuildError::Kind::not_found;
            return error;
    }
    // At least one row, even for a picture of colour 0 only.
    if (packing.rows.empty()) packing.rows.emplace_back();
    return ChosenRows{std::move(packing.rows), std::move(packing.unit_rows),
                      packing.minimum_proven};
}

// The rows: the given palette's, one row of every colour, or the fewest
// rows the search finds.
std::variant<ChosenRows, BuildError> choose_rows(const UnitSets& units, const UnitGrid& grid,
                                                 const BuildRequest& request, bool one_row) {
    if (request.given) {
        auto found = rows_in_given(units, grid, request);
        if (auto* error = std::get_if<BuildError>(&found)) return *error;
        return ChosenRows{given_rows(*request.given, request),
                          std::move(std::get<std::vector<std::int32_t>>(found)), true};
    }
    return one_row ? one_row_of_all(units, request) : packed_rows(units, request);
}

// The palette's words: the given palette, or each row's colours after the
// backdrop's word.
void write_words(const ChosenRows& chosen, const BuildRequest& request, std::uint16_t backdrop,
                 Palette& palette) {
    const auto row_words = static_cast<std::size_t>(request.row_words);
    if (request.given) {
        const std::vector<std::uint16_t>& words = *request.given;
        std::copy(words.begin(), words.end(), palette.table.words.begin());
        palette.words = static_cast<std::int32_t>(words.size());
        return;
    }
    for (std::size_t row = 0; row < chosen.rows.size(); ++row) {
        palette.table.words[row * row_words] = backdrop;
        std::copy(chosen.rows[row].begin(), chosen.rows[row].end(),
                  palette.table.words.begin() + static_cast<std::ptrdiff_t>(row * row_words + 1));
    }
    palette.words = static_cast<std::int32_t>(chosen.rows.size() * row_words);
}

// Each distinct set's value for each of its colours: its place in the set's
// row (the first, where a given row repeats a word) above the row's first
// word, in the order of the set's colours.
std::vector<std::uint8_t> set_values(const UnitSets& units, const ChosenRows& chosen,
                                     std::size_t row_words) {
    std::vector<std::uint8_t> values;
    for (std::size_t set = 0; set < units.sets.size(); ++set) {
        const auto row = static_cast<std::size_t>(chosen.set_rows[set]);
        const ColorSet& words = chosen.rows[row];
        for (const std::uint16_t colour : units.sets[set]) {
            const auto place = static_cast<std::size_t>(
                std::find(words.begin(), words.end(), colour) - words.begin());
            values.push_back(static_cast<std::uint8_t>(row * row_words + 1 + place));
        }
    }
    return values;
}

// The values: each pixel's index in its unit's row, above the row's first
// word; each unit's row. A table from word to value is written for the
// colours of each unit before its pixels read it.
void fill_values(const std::vector<std::uint16_t>& pixel_words, const UnitSets& units,
                 const ChosenRows& chosen, const UnitGrid& grid, const BuildRequest& request,
                 BuiltPalette& built) {
    const auto row_words = static_cast<std::size_t>(request.row_words);
    const std::vector<std::uint8_t> values = set_values(units, chosen, row_words);
    std::vector<std::size_t> first_value(units.sets.size() + 1, 0);
    for (std::size_t set = 0; set < units.sets.size(); ++set)
        first_value[set + 1] = first_value[set] + units.sets[set].size();
    std::vector<std::uint8_t> value_of(0x10000, 0);  // colour_zero's stays 0
    const std::int32_t width = built.values.width;
    const std::int32_t side = grid.size;
    built.unit_rows.resize(static_cast<std::size_t>(grid.count()));
    for (std::int64_t unit = 0; unit < grid.count(); ++unit) {
        const auto set = static_cast<std::size_t>(units.unit_set[static_cast<std::size_t>(unit)]);
        built.unit_rows[static_cast<std::size_t>(unit)] =
            static_cast<std::uint8_t>(chosen.set_rows[set]);
        const ColorSet& colours = units.sets[set];
        for (std::size_t i = 0; i < colours.size(); ++i)
            value_of[colours[i]] = values[first_value[set] + i];
        const std::int64_t ux = unit % grid.columns;
        const std::int64_t uy = unit / grid.columns;
        for (std::int32_t y = 0; y < side; ++y) {
            const std::int64_t at = (uy * side + y) * width + ux * side;
            const std::uint16_t* in = pixel_words.data() + at;
            std::uint8_t* out = built.values.storage.data.get() + at;
            for (std::int32_t x = 0; x < side; ++x)
                out[x] = value_of[in[x]];
        }
    }
}

}  // namespace

BuildResult build_palette(const ColorPicture& picture, const BuildRequest& request) {
    const ColourZeroRule rule = ColourZeroRule::of(request.transparent, request.backdrop);
    const bool one_row = request.row_words >= 256;
    const std::int32_t side = request.unit_size;
    const UnitGrid grid{side, picture.width / side,
                        picture.width / side == 0 ? 0 : picture.height / side};
    const std::vector<std::uint16_t> pixel_words = words_of(picture, rule);
    auto sets = unit_sets(pixel_words, picture.width, grid, request, one_row);
    if (auto* error = std::get_if<BuildError>(&sets)) return *error;
    const UnitSets& units = std::get<UnitSets>(sets);
    auto rows = choose_rows(units, grid, request, one_row);
    if (auto* error = std::get_if<BuildError>(&rows)) return *error;
    const ChosenRows& chosen = std::get<ChosenRows>(rows);

    BuiltPalette built;
    built.minimum_proven = chosen.proven;
    write_words(chosen, request, rule.backdrop, built.palette);
    built.values.width = picture.width;
    built.values.height = picture.height;
    built.values.bits_per_pixel = 8;
    built.values.storage =
        allocate_bytes(static_cast<std::size_t>(std::int64_t{picture.width} * picture.height));
    if (!built.values.storage.data && built.values.storage.size > 0) {
        return BuildError{BuildError::Kind::out_of_memory};
    }
    built.values.top_row = built.values.storage.data.get();
    built.values.row_step = picture.width;
    built.values.colors.assign(256, Color{});
    fill_values(pixel_words, units, chosen, grid, request, built);
    return built;
}

bool reducible(const BuildError& error) {
    switch (error.kind) {
        case BuildError::Kind::unit_colors:
        case BuildError::Kind::picture_colors:
        case BuildError::Kind::rows_needed:
        case BuildError::Kind::more_rows_needed:
        case BuildError::Kind::not_found:
        case BuildError::Kind::no_row_holds:
            return true;
        case BuildError::Kind::out_of_memory:
            return false;
    }
    return false;
}

namespace {

// The picture as the reduction sees it: the transparent colour is colour 0
// before the reduction looks at the pixels. Nothing when out of memory.
std::optional<ColorPicture> seen_by_reduction(const ColorPicture& picture,
                                              const BuildRequest& request) {
    ColorPicture seen{picture.width, picture.height, allocate_bytes(picture.pixels.size)};
    if (!seen.pixels.data && picture.pixels.size > 0) return std::nullopt;
    if (picture.pixels.size > 0) {
        std::copy_n(picture.pixels.data.get(), picture.pixels.size, seen.pixels.data.get());
    }
    if (request.transparent) {
        const Color& hidden = *request.transparent;
        for (std::size_t at = 0; at + 4 <= seen.pixels.size; at += 4) {
            std::uint8_t* pixel = seen.pixels.data.get() + at;
            if (pixel[0] == hidden.red && pixel[1] == hidden.green && pixel[2] == hidden.blue) {
                pixel[3] = ColorPicture::transparent;
            }
        }
    }
    return seen;
}

// The reduction's rows as the palette's words (or the given palette's).
void write_reduced_words(const Reduction& reduced, const BuildRequest& request, Palette& palette) {
    const auto row_words = static_cast<std::size_t>(request.row_words);
    if (request.given) {
        std::copy(request.given->begin(), request.given->end(), palette.table.words.begin());
        palette.words = static_cast<std::int32_t>(request.given->size());
        return;
    }
    const std::uint16_t first = request.backdrop ? snes_color(*request.backdrop) : std::uint16_t{0};
    for (std::size_t row = 0; row < reduced.rows.size(); ++row) {
        palette.table.words[row * row_words] = first;
        std::copy(reduced.rows[row].begin(), reduced.rows[row].end(),
                  palette.table.words.begin() + static_cast<std::ptrdiff_t>(row * row_words + 1));
    }
    palette.words = static_cast<std::int32_t>(reduced.rows.size() * row_words);
}

// Each pixel's value above its unit's row's first word; each unit's row.
void write_reduced_values(const Reduction& reduced, const BuildRequest& request, bool one_row,
                          BuiltPalette& built) {
    const auto row_words = static_cast<std::size_t>(request.row_words);
    const std::int32_t width = built.values.width;
    const std::int32_t side = one_row ? 8 : request.unit_size;
    const std::int32_t columns = width / side;
    const std::int32_t units_down = columns == 0 ? 0 : built.values.height / side;
    built.unit_rows.assign(static_cast<std::size_t>(std::int64_t{columns} * units_down), 0);
    // A picture without columns has no pixels, whatever height it claims.
    const std::int32_t pixel_rows = width == 0 ? 0 : built.values.height;
    for (std::int32_t y = 0; y < pixel_rows; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            const auto at = static_cast<std::size_t>(std::int64_t{y} * width + x);
            const std::size_t unit =
                one_row ? 0 : static_cast<std::size_t>((y / side) * columns + x / side);
            const auto row = static_cast<std::uint32_t>(reduced.unit_rows[unit]);
            const std::uint8_t value = reduced.values[at];
            built.values.storage.data[at] =
                value == 0 ? std::uint8_t{0} : static_cast<std::uint8_t>(row * row_words + value);
        }
    }
    if (!one_row) {
        for (std::size_t unit = 0; unit < built.unit_rows.size(); ++unit)
            built.unit_rows[unit] = static_cast<std::uint8_t>(reduced.unit_rows[unit]);
    }
}

}  // namespace

BuildResult reduce_palette(const ColorPicture& picture, const BuildRequest& request, bool dither) {
    const std::optional<ColorPicture> seen = seen_by_reduction(picture, request);
    if (!seen) return BuildError{BuildError::Kind::out_of_memory};
    const bool one_row = request.row_words >= 256;
    ReductionRequest reduction;
    reduction.picture = &*seen;
    reduction.unit_width = one_row ? std::max(picture.width, 1) : request.unit_size;
    reduction.unit_height = one_row ? std::max(picture.height, 1) : request.unit_size;
    reduction.row_colors = request.row_colors;
    reduction.available_rows = one_row ? 1 : request.available_rows;
    if (request.backdrop) reduction.backdrop = snes_color(*request.backdrop);
    reduction.dither = dither;
    const Reduction reduced = request.given
                                  ? reduce_to_rows(reduction, given_rows(*request.given, request))
                                  : reduce_colors(reduction);
    const std::int64_t pixels = std::int64_t{picture.width} * picture.height;
    if (std::ssize(reduced.values) != pixels || reduced.rows.empty()) {
        return BuildError{BuildError::Kind::out_of_memory};
    }

    BuiltPalette built;
    write_reduced_words(reduced, request, built.palette);
    built.values.width = picture.width;
    built.values.height = picture.height;
    built.values.bits_per_pixel = 8;
    built.values.storage = allocate_bytes(static_cast<std::size_t>(pixels));
    if (!built.values.storage.data && pixels > 0)
        return BuildError{BuildError::Kind::out_of_memory};
    built.values.top_row = built.values.storage.data.get();
    built.values.row_step = picture.width;
    built.values.colors.assign(256, Color{});
    write_reduced_values(reduced, request, one_row, built);
    return built;
}

}  // namespace tessor
