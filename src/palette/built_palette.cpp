#include "palette/built_palette.hpp"

#include "palette/colour_reduction.hpp"
#include "palette/colour_zero.hpp"
#include "palette/row_packing.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <memory>

namespace tessor {
namespace {

struct UnitGrid {
    std::int32_t size = 8;
    std::int32_t columns = 0;
    std::int32_t rows = 0;
    [[nodiscard]] std::int64_t count() const { return std::int64_t{columns} * rows; }
};

// The distinct colour sets of the units, in order of their first unit, and
// which set each unit has.
struct UnitSets {
    std::vector<ColorSet> sets;
    std::vector<std::int64_t> first_unit;  // of each set
    std::vector<std::int32_t> unit_set;    // of each unit
};

// Every pixel's word, or colour_zero, once: the sets and the values read them.
std::vector<std::uint16_t> words_of(const ColorPicture& picture, const ColourZeroRule& rule) {
    std::vector<std::uint16_t> words(
        static_cast<std::size_t>(std::int64_t{picture.width} * picture.height));
    std::size_t at = 0;
    // A picture without columns has no pixels, whatever height it claims.
    const std::int32_t pixel_rows = picture.width == 0 ? 0 : picture.height;
    for (std::int32_t y = 0; y < pixel_rows; ++y) {
        const std::uint8_t* row = picture.row(y);
        for (std::int32_t x = 0; x < picture.width; ++x)
            words[at++] = rule.word_of(row + 4 * static_cast<std::size_t>(x));
    }
    return words;
}

// Which unit saw each colour word last, so that a unit lists each of its
// colours once without sorting all its pixels.
struct SeenColours {
    std::vector<std::int64_t> last_unit = std::vector<std::int64_t>(0x8000, -1);
};

// The unit's distinct colours, ascending, into `colours`.
void colours_of_unit(const std::vector<std::uint16_t>& words, std::int32_t width,
                     const UnitGrid& grid, std::int64_t unit, SeenColours& seen,
                     ColorSet& colours) {
    colours.clear();
    const std::int64_t ux = unit % grid.columns;
    const std::int64_t uy = unit / grid.columns;
    for (std::int32_t y = 0; y < grid.size; ++y) {
        const auto start = static_cast<std::size_t>((uy * grid.size + y) * width + ux * grid.size);
        for (std::size_t x = 0; x < static_cast<std::size_t>(grid.size); ++x) {
            const std::uint16_t word = words[start + x];
            if (word == colour_zero || seen.last_unit[word] == unit) continue;
            seen.last_unit[word] = unit;
            colours.push_back(word);
        }
    }
    std::sort(colours.begin(), colours.end());
}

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
    const std::vector<std::uint16_t>& words = *request.given;
    const auto row_words = static_cast<std::size_t>(request.row_words);
    const std::size_t rows = words.size() / row_words;
    std::vector<std::int32_t> set_rows(units.sets.size());
    for (std::size_t set = 0; set < units.sets.size(); ++set) {
        const ColorSet& colours = units.sets[set];
        std::int32_t found = -1;
        for (std::size_t row = 0; row < rows && found < 0; ++row) {
            const auto first = words.begin() + static_cast<std::ptrdiff_t>(row * row_words + 1);
            const auto end = first + request.row_colors;
            const bool holds = std::all_of(colours.begin(), colours.end(), [&](std::uint16_t c) {
                return std::find(first, end, c) != end;
            });
            if (holds) found = static_cast<std::int32_t>(row);
        }
        if (found < 0) {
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

BuildResult build_palette(const ColorPicture& picture, const BuildRequest& request) {
    const ColourZeroRule rule = ColourZeroRule::of(request.transparent, request.backdrop);
    const bool one_row = request.row_words >= 256;
    const std::int32_t side = request.unit_size;
    const UnitGrid grid{side, picture.width / side,
                        picture.width / side == 0 ? 0 : picture.height / side};

    // The units' colour sets, each distinct one once; the first unit of too
    // many colours is the one reported.
    const std::vector<std::uint16_t> pixel_words = words_of(picture, rule);
    UnitSets units;
    units.unit_set.resize(static_cast<std::size_t>(grid.count()));
    std::map<ColorSet, std::int32_t> known;
    SeenColours seen;
    ColorSet colours;
    for (std::int64_t unit = 0; unit < grid.count(); ++unit) {
        colours_of_unit(pixel_words, picture.width, grid, unit, seen, colours);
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

    // The rows: the given palette's, one row of every colour, or the fewest
    // rows the search finds.
    std::vector<ColorSet> rows;
    std::vector<std::int32_t> set_rows(units.sets.size(), 0);
    bool proven = true;
    if (request.given) {
        auto found = rows_in_given(units, grid, request);
        if (auto* error = std::get_if<BuildError>(&found)) return *error;
        set_rows = std::move(std::get<std::vector<std::int32_t>>(found));
    } else if (one_row) {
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
        rows.push_back(std::move(all));
    } else {
        RowPacking packing = pack_rows(
            {units.sets, request.row_colors, request.available_rows, default_packing_steps});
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
        rows = std::move(packing.rows);
        set_rows = std::move(packing.unit_rows);
        proven = packing.minimum_proven;
        // At least one row, even for a picture of colour 0 only.
        if (rows.empty()) rows.emplace_back();
    }

    // Each row's words, and each colour's index in its row.
    BuiltPalette built;
    built.minimum_proven = proven;
    const auto row_words = static_cast<std::size_t>(request.row_words);
    const std::uint16_t backdrop_word = rule.backdrop;
    if (request.given) {
        const std::vector<std::uint16_t>& words = *request.given;
        rows = given_rows(words, request);
        std::copy(words.begin(), words.end(), built.palette.table.words.begin());
        built.palette.words = static_cast<std::int32_t>(words.size());
    } else {
        for (std::size_t row = 0; row < rows.size(); ++row) {
            built.palette.table.words[row * row_words] = backdrop_word;
            std::copy(rows[row].begin(), rows[row].end(),
                      built.palette.table.words.begin() +
                          static_cast<std::ptrdiff_t>(row * row_words + 1));
        }
        built.palette.words = static_cast<std::int32_t>(rows.size() * row_words);
    }
    // 0 marks a colour the row does not hold; the first place of a word counts.
    auto index = std::make_unique<std::array<std::uint8_t, 0x8000>[]>(rows.size());
    for (std::size_t row = 0; row < rows.size(); ++row) {
        index[row].fill(0);
        for (std::size_t place = rows[row].size(); place-- > 0;) {
            // A word with bit 15 set is no colour a pixel can have.
            if (rows[row][place] < 0x8000U) {
                index[row][rows[row][place]] = static_cast<std::uint8_t>(place + 1);
            }
        }
    }

    // The values: each pixel's index in its unit's row, above the row's first word.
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
    built.unit_rows.resize(static_cast<std::size_t>(grid.count()));
    for (std::int64_t unit = 0; unit < grid.count(); ++unit) {
        const auto row = static_cast<std::size_t>(
            set_rows[static_cast<std::size_t>(units.unit_set[static_cast<std::size_t>(unit)])]);
        built.unit_rows[static_cast<std::size_t>(unit)] = static_cast<std::uint8_t>(row);
        const std::int64_t ux = unit % grid.columns;
        const std::int64_t uy = unit / grid.columns;
        const auto base = static_cast<std::uint32_t>(row * row_words);
        for (std::int32_t y = 0; y < side; ++y) {
            const std::int64_t py = uy * side + y;
            const std::uint16_t* in = pixel_words.data() + py * picture.width;
            std::uint8_t* out = built.values.storage.data.get() + py * picture.width;
            for (std::int32_t x = 0; x < side; ++x) {
                const auto px = static_cast<std::size_t>(ux * side + x);
                const std::uint16_t word = in[px];
                out[px] = word == colour_zero
                              ? std::uint8_t{0}
                              : static_cast<std::uint8_t>(base + index[row][word & 0x7FFFU]);
            }
        }
    }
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

BuildResult reduce_palette(const ColorPicture& picture, const BuildRequest& request, bool dither) {
    // The transparent colour is colour 0 before the reduction sees the picture.
    ColorPicture seen{picture.width, picture.height, allocate_bytes(picture.pixels.size)};
    if (!seen.pixels.data && picture.pixels.size > 0)
        return BuildError{BuildError::Kind::out_of_memory};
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
    const bool one_row = request.row_words >= 256;
    ReductionRequest reduction;
    reduction.picture = &seen;
    reduction.unit_width = one_row ? std::max(picture.width, 1) : request.unit_size;
    reduction.unit_height = one_row ? std::max(picture.height, 1) : request.unit_size;
    reduction.row_colors = request.row_colors;
    reduction.available_rows = one_row ? 1 : request.available_rows;
    if (request.backdrop) reduction.backdrop = snes_color(*request.backdrop);
    reduction.dither = dither;
    const auto row_words = static_cast<std::size_t>(request.row_words);
    const Reduction reduced = request.given
                                  ? reduce_to_rows(reduction, given_rows(*request.given, request))
                                  : reduce_colors(reduction);
    const std::int64_t pixels = std::int64_t{picture.width} * picture.height;
    if (std::ssize(reduced.values) != pixels || reduced.rows.empty()) {
        return BuildError{BuildError::Kind::out_of_memory};
    }

    BuiltPalette built;
    if (request.given) {
        std::copy(request.given->begin(), request.given->end(), built.palette.table.words.begin());
        built.palette.words = static_cast<std::int32_t>(request.given->size());
    } else {
        const std::uint16_t first =
            request.backdrop ? snes_color(*request.backdrop) : std::uint16_t{0};
        for (std::size_t row = 0; row < reduced.rows.size(); ++row) {
            built.palette.table.words[row * row_words] = first;
            std::copy(reduced.rows[row].begin(), reduced.rows[row].end(),
                      built.palette.table.words.begin() +
                          static_cast<std::ptrdiff_t>(row * row_words + 1));
        }
        built.palette.words = static_cast<std::int32_t>(reduced.rows.size() * row_words);
    }
    built.values.width = picture.width;
    built.values.height = picture.height;
    built.values.bits_per_pixel = 8;
    built.values.storage = allocate_bytes(static_cast<std::size_t>(pixels));
    if (!built.values.storage.data && pixels > 0)
        return BuildError{BuildError::Kind::out_of_memory};
    built.values.top_row = built.values.storage.data.get();
    built.values.row_step = picture.width;
    built.values.colors.assign(256, Color{});
    const std::int32_t side = one_row ? 8 : request.unit_size;
    const std::int32_t columns = picture.width / side;
    const std::int32_t units_down = columns == 0 ? 0 : picture.height / side;
    built.unit_rows.assign(static_cast<std::size_t>(std::int64_t{columns} * units_down), 0);
    // A picture without columns has no pixels, whatever height it claims.
    const std::int32_t pixel_rows = picture.width == 0 ? 0 : picture.height;
    for (std::int32_t y = 0; y < pixel_rows; ++y) {
        for (std::int32_t x = 0; x < picture.width; ++x) {
            const auto at = static_cast<std::size_t>(std::int64_t{y} * picture.width + x);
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
    return built;
}

}  // namespace tessor
