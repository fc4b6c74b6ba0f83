/*
 * Gathers the distinct colour sets of the 8x8 tiles of several pictures, packs them together into
 * shared palette rows, then has each picture built against those fixed rows. One backdrop rule
 * decides in the tile scan which pixels are colour 0. The packed rows are laid out once as a flat
 * word list, which serves both as the shared palette and as the given rows of each picture's
 * build. A tile with too many colours, a failed packing or a failed build ends the work with an
 * error.
 */
#include "palette/shared_palette.hpp"

#include "palette/colour_zero.hpp"
#include "palette/row_packing.hpp"

#include <algorithm>
#include <map>

namespace tessor {
namespace {

constexpr std::int32_t tile_side = 8;

// Sorting and then dropping duplicates gives each set one form, so tiles with the same colours in
// another pixel order compare equal as map keys. Colour 0 is left out because it takes none of a
// row's colour places; a tile of nothing else yields an empty set.
ColorSet colours_of_tile(const ColorPicture& picture, const ColourZeroRule& rule, std::int32_t tx,
                         std::int32_t ty) {
    ColorSet colours;
    colours.reserve(std::size_t{tile_side} * tile_side);
    for (std::int32_t y = 0; y < tile_side; ++y) {
        // Four bytes a pixel: tile column 3 starts 4 * 8 * 3 = 96 bytes into the row.
        const std::uint8_t* pixel =
            picture.row(std::int64_t{ty} * tile_side + y) + std::int64_t{4} * tile_side * tx;
        for (std::int32_t x = 0; x < tile_side; ++x, pixel += 4) {
            const std::uint16_t word = rule.word_of(pixel);
            if (word != colour_zero) colours.push_back(word);
        }
    }
    std::sort(colours.begin(), colours.end());
    colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
    return colours;
}

SharedPaletteError packing_error(const RowPacking& packing, std::int32_t available) {
    BuildError error;
    error.available = available;
    switch (packing.outcome) {
        case RowPacking::Outcome::too_few_proven:
            error.kind = BuildError::Kind::rows_needed;
            error.rows = packing.rows_needed;
            break;
        case RowPacking::Outcome::too_few_unbounded:
            error.kind = BuildError::Kind::more_rows_needed;
            break;
        default:
            error.kind = BuildError::Kind::not_found;
            break;
    }
    return {0, error};
}

}  // namespace

SharedPaletteResult build_shared_palette(std::span<const ColorPicture* const> pictures,
                                         const SharedPaletteRequest& request) {
    const ColourZeroRule rule = ColourZeroRule::of(std::nullopt, request.backdrop);

    // The distinct colour sets of every tile of every picture, in the order
    // of their first tile; the first tile of too many colours is reported.
    std::vector<ColorSet> sets;
    std::map<ColorSet, std::size_t> known;
    for (std::size_t index = 0; index < pictures.size(); ++index) {
        const ColorPicture& picture = *pictures[index];
        const std::int32_t columns = picture.width / tile_side;
        const std::int32_t rows = columns == 0 ? 0 : picture.height / tile_side;
        for (std::int32_t ty = 0; ty < rows; ++ty) {
            for (std::int32_t tx = 0; tx < columns; ++tx) {
                ColorSet colours = colours_of_tile(picture, rule, tx, ty);
                // Checked before packing, since a set larger than a row fits in none, and while
                // the picture and tile position are still at hand: the sets do not carry them.
                if (std::ssize(colours) > request.row_colors) {
                    BuildError error;
                    error.kind = BuildError::Kind::unit_colors;
                    error.column = tx;
                    error.row = ty;
                    error.colors = static_cast<std::int32_t>(colours.size());
                    error.available = request.row_colors;
                    return SharedPaletteError{index, error};
                }
                // The map's key is a copy, so `colours` is still whole when a new set is moved
                // into the list.
                if (known.try_emplace(colours, sets.size()).second)
                    sets.push_back(std::move(colours));
            }
        }
    }

    RowPacking packing = pack_rows(
        {std::move(sets), request.row_colors, request.available_rows, default_packing_steps});
    if (packing.outcome != RowPacking::Outcome::fits) {
        return packing_error(packing, request.available_rows);
    }
    // At least one row, even for pictures of colour 0 only.
    if (packing.rows.empty()) packing.rows.emplace_back();

    SharedPalette shared;
    shared.rows = static_cast<std::int32_t>(packing.rows.size());
    shared.minimum_proven = packing.minimum_proven;
    const auto row_words = static_cast<std::size_t>(request.row_words);
    // Word 0 of every row is the backdrop's; places a row leaves empty stay 0.
    std::vector<std::uint16_t> words(packing.rows.size() * row_words, 0);
    for (std::size_t row = 0; row < packing.rows.size(); ++row) {
        // With 16 words a row, row 2 has the backdrop at word 32 and its colours from word 33. A
        // row may hold at most row_words - 1 colours, or they would run into the next row.
        words[row * row_words] = rule.backdrop;
        std::copy(packing.rows[row].begin(), packing.rows[row].end(),
                  words.begin() + static_cast<std::ptrdiff_t>(row * row_words + 1));
    }
    std::copy(words.begin(), words.end(), shared.palette.table.words.begin());
    shared.palette.words = static_cast<std::int32_t>(words.size());

    // Each picture's values from these rows: its tiles take the first row
    // that holds their colours, as the search placed them.
    BuildRequest per_picture;
    per_picture.unit_size = tile_side;
    per_picture.row_colors = request.row_colors;
    per_picture.row_words = request.row_words;
    // The count of rows packed, not the request's limit, so that it agrees with the length of
    // `given`.
    per_picture.available_rows = shared.rows;
    per_picture.backdrop = request.backdrop;
    // Moved only here, after the shared palette's table and word count have been taken from it.
    per_picture.given = std::move(words);
    for (std::size_t index = 0; index < pictures.size(); ++index) {
        BuildResult built = build_palette(*pictures[index], per_picture);
        if (auto* error = std::get_if<BuildError>(&built)) return SharedPaletteError{index, *error};
        shared.pictures.push_back(std::move(std::get<BuiltPalette>(built)));
    }
    return shared;
}

}  // namespace tessor
