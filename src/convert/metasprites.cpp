/*
 * Turns a picture of animation frames into sprite tiles, palette rows and one byte record per
 * frame. The job's shape is checked first; then the frames are cut, covered with sprites, packed
 * into palette rows and laid out as tiles, and a product is filled only once the offsets and the
 * table size have passed. Frames and covers are matched by index throughout, so both must keep the
 * same order. The first stage that fails ends the conversion with its own error.
 */
#include "convert/metasprites.hpp"

#include "convert/metasprite_steps.hpp"
#include "metasprite/cover.hpp"
#include "metasprite/sprite_rows.hpp"
#include "metasprite/sprite_sheet_layout.hpp"
#include "metasprite/square_fit.hpp"
#include "palette/built_palette.hpp"
#include "palette/row_packing.hpp"

#include <algorithm>
#include <cstring>
#include <variant>

namespace tessor {
namespace {

// The frames, each covered by the fewest sprites, or why they can't be.
std::variant<SheetCover, ConvertError> cover_sheet(const std::vector<Frame>& frames,
                                                   SpriteSizes sizes) {
    CoverSettings cover_settings;
    cover_settings.sizes = sizes;
    cover_settings.max_colors = sprite_row_colors;
    cover_settings.tile_limit = console_sprite_tiles;
    SheetCover cover = cover_frames(frames, cover_settings);
    // Running out of tiles concerns the whole sheet, so it reports the tiles needed; the cover's
    // other errors are reported against the frame that failed.
    if (cover.error == CoverError::too_many_tiles) {
        ConvertError error = convert_error(ConvertError::Kind::sprite_tiles);
        error.tiles = cover.needed_tiles;
        return error;
    }
    if (cover.error) {
        ConvertError error = convert_error(ConvertError::Kind::frame_colors);
        error.frame = cover.failed_frame;
        return error;
    }
    // This bound also keeps the one-byte entry count in frame_bytes from wrapping.
    if (auto error = too_many_sprites(cover.frames)) return *error;
    return cover;
}

// What the console reads of a laid-out sheet: its tiles, its palette rows
// (word 0 of each the backdrop) and each frame's record.
ConvertResult sheet_product(const MetaspriteSheet& sheet, const SpriteRows& rows,
                            std::uint16_t backdrop, const MetaspriteSettings& settings,
                            std::int32_t picture_width) {
    Product product;
    product.tiles.format = tile_format_for(16, false);
    product.tiles.count = sheet.tile_count();
    product.tiles.bytes = allocate_bytes(sheet.tiles.size());
    // A null buffer counts as a failure only when there are bytes to hold; a sheet without tiles
    // goes on and skips the copy.
    if (!product.tiles.bytes.data && !sheet.tiles.empty()) {
        return convert_error(ConvertError::Kind::out_of_memory);
    }
    if (!sheet.tiles.empty())
        std::memcpy(product.tiles.bytes.data.get(), sheet.tiles.data(), sheet.tiles.size());

    const std::vector<PaletteRow> words = rows.palette();
    // Row r starts at word r * 16, so row 2 fills words 32 to 47.
    for (std::size_t row = 0; row < words.size(); ++row) {
        std::copy(words[row].begin(), words[row].end(),
                  product.palette.table.words.begin() + static_cast<std::ptrdiff_t>(row * 16));
        // Must follow the copy, which would otherwise overwrite the backdrop in word 0.
        product.palette.table.words[row * 16] = backdrop;
    }
    product.palette.words = static_cast<std::int32_t>(words.size() * 16);

    MetaspriteTables tables;
    tables.frame_width = settings.frame_width;
    tables.frame_height = settings.frame_height;
    // Divides exactly, because convert_metasprites has refused widths that leave a remainder.
    tables.frames_across = picture_width / settings.frame_width;
    tables.origin_x = settings.origin_x;
    tables.origin_y = settings.origin_y;
    tables.small_size = settings.small_size;
    tables.large_size = settings.large_size;
    tables.timing = settings.timing;
    for (const std::vector<SpriteEntry>& entries : sheet.frames) {
        // With priority 2, row 3, tile 0x105 and no flips, the attribute byte is 0x20 | 0x06 |
        // 0x01 = 0x27.
        tables.frames.push_back(frame_bytes(entries, settings.priority));
        tables.sprites += std::ssize(entries);
    }
    product.metasprites = std::move(tables);
    return product;
}

ConvertResult convert_sheet(const ColorPicture& picture, const Job& job) {
    const MetaspriteSettings& settings = *job.metasprites;
    // Without a backdrop the word is 0, which is also black's; the separate flag keeps black
    // pixels from turning transparent.
    const FramePixelRule rule{
        job.palette.transparent, job.palette.backdrop.has_value(),
        job.palette.backdrop ? snes_color(*job.palette.backdrop) : std::uint16_t{0}};
    const std::vector<Frame> frames =
        cut_frames(picture, settings.frame_width, settings.frame_height, rule);
    const SpriteSizes sizes{settings.small_size, settings.large_size};
    const auto covered = cover_sheet(frames, sizes);
    if (const auto* error = std::get_if<ConvertError>(&covered)) return *error;
    const SheetCover& cover = std::get<SheetCover>(covered);

    // A missing limit or one above 8 gives 8 rows; a limit of 3 gives 3.
    const std::int32_t available =
        std::min(job.palette.max_rows.value_or(sprite_rows), sprite_rows);
    auto packed = pack_sprite_rows(frames, cover.frames, sizes, available);
    if (auto* error = std::get_if<ConvertError>(&packed)) return *error;
    const SpriteRows& rows = std::get<SpriteRows>(packed);
    const auto images = sprite_images(frames, cover.frames, sizes, rows);
    // Every sprite's colours lie in the row the packing gave it.
    if (!images) return sprite_rows_error(BuildError::Kind::not_found, available);

    const SheetResult laid_out =
        build_sprite_sheet(*images, sizes, {settings.origin_x, settings.origin_y});
    // The cover has met its own tile limit by now, but the layout makes its own count, and that is
    // the one reported here.
    if (laid_out.error) {
        ConvertError error = convert_error(ConvertError::Kind::sprite_tiles);
        error.tiles = laid_out.needed_tiles;
        return error;
    }
    // Offsets exist only after the layout, and they must be checked before sheet_product, where
    // frame_bytes keeps just their low 8 bits: -8 becomes 0xF8, but 130 would read back as -126.
    if (const auto frame = frame_out_of_reach(laid_out.sheet.frames)) {
        ConvertError error = convert_error(ConvertError::Kind::frame_reach);
        error.frame = *frame;
        return error;
    }
    // Two frames of 3 and 4 sprites start at bytes 6 and 22 and end at 43; only the last start has
    // to fit 16 bits.
    if (auto error = tables_too_large(cover.frames)) return *error;
    return sheet_product(laid_out.sheet, rows, rule.backdrop, settings, picture.width);
}

}  // namespace

ConvertResult convert_metasprites(const Job& job) {
    const MetaspriteSettings& settings = *job.metasprites;
    const auto* colours = std::get_if<ColorPicture>(&job.picture);
    const std::int32_t width =
        colours != nullptr ? colours->width : std::get<IndexedPicture>(job.picture).width;
    const std::int32_t height =
        colours != nullptr ? colours->height : std::get<IndexedPicture>(job.picture).height;
    // The zero tests come first so that the remainders never divide by zero.
    if (settings.frame_width <= 0 || settings.frame_height <= 0 ||
        width % settings.frame_width != 0 || height % settings.frame_height != 0) {
        ConvertError error = convert_error(ConvertError::Kind::frame_cells);
        error.frame_width = settings.frame_width;
        error.frame_height = settings.frame_height;
        return error;
    }
    // Only its values' place in a row can move a built palette's colour.
    if (job.palette.shift != 0) return convert_error(ConvertError::Kind::shifted_build);
    if (colours != nullptr) return convert_sheet(*colours, job);
    // The colours made here stay alive until convert_sheet returns, which takes them by reference.
    const std::optional<ColorPicture> read_as_colours =
        colors_of(std::get<IndexedPicture>(job.picture));
    if (!read_as_colours) return convert_error(ConvertError::Kind::out_of_memory);
    return convert_sheet(*read_as_colours, job);
}

}  // namespace tessor
