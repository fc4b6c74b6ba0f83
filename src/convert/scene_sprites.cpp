/*
 * Cuts the sheets of a job into frames, lines them all up in one list and runs covering, palette
 * packing and tile layout over that list, so that equal sprites and colours are found across
 * sheets. The index where each sheet's frames begin is kept beside the list. It serves to name the
 * sheet when a joint step fails on one frame, and to split the joint result into tables per sheet
 * at the end. Each step needs the output of the one before, and the first failure ends the
 * conversion, blamed on one sheet or on all of them together.
 */
#include "convert/scene_sprites.hpp"

#include "convert/metasprite_steps.hpp"
#include "metasprite/cover.hpp"
#include "metasprite/sprite_rows.hpp"
#include "metasprite/sprite_sheet_layout.hpp"

#include <span>

namespace tessor {
namespace {

SceneSpritesError sheet_error(std::size_t sheet, ConvertError error) {
    return {sheet, std::move(error)};
}

SceneSpritesError joint_error(ConvertError error) {
    return {std::nullopt, std::move(error)};
}

// Which sheet the frame at `index` of all sheets' frames belongs to, and its
// number within that sheet.
struct FrameOwner {
    std::size_t sheet = 0;
    std::int32_t frame = 0;
};

// Steps forward while the next sheet starts at or before `index`, so the starts must be ascending
// and there must be at least one. With starts 0, 4 and 10, index 5 passes 4, stops before 10 and
// gives sheet 1, frame 1.
FrameOwner owner_of(std::span<const std::size_t> first_frames, std::size_t index) {
    std::size_t sheet = 0;
    while (sheet + 1 < first_frames.size() && first_frames[sheet + 1] <= index)
        ++sheet;
    return {sheet, static_cast<std::int32_t>(index - first_frames[sheet])};
}

}  // namespace

SceneSpritesResult convert_scene_sprites(const SceneSpriteJob& job) {
    // The flag is what tells a missing backdrop from one whose colour word is 0, since both hand
    // over the word 0.
    const FramePixelRule rule{std::nullopt, job.backdrop.has_value(),
                              job.backdrop ? snes_color(*job.backdrop) : std::uint16_t{0}};
    const SpriteSizes sizes{job.small_size, job.large_size};

    // Every sheet's frames one after the other, as one sheet's would be.
    std::vector<Frame> frames;
    std::vector<std::size_t> first_frames;
    for (std::size_t s = 0; s < job.sheets.size(); ++s) {
        const SheetArt& art = job.sheets[s];
        const ColorPicture& picture = *art.picture;
        // The sizes must be known to be positive before the remainders are taken, as a remainder
        // by zero is undefined. A picture 60 pixels wide with frames of 16 leaves 12 over and is
        // refused.
        if (art.frame_width <= 0 || art.frame_height <= 0 || picture.width % art.frame_width != 0 ||
            picture.height % art.frame_height != 0) {
            ConvertError error = convert_error(ConvertError::Kind::frame_cells);
            error.frame_width = art.frame_width;
            error.frame_height = art.frame_height;
            return sheet_error(s, error);
        }
        // Taken before the sheet's frames are appended, so it is the index of the first of them:
        // sheets of 4 and 6 frames give 0 and 4.
        first_frames.push_back(frames.size());
        std::vector<Frame> cut = cut_frames(picture, art.frame_width, art.frame_height, rule);
        for (Frame& frame : cut)
            frames.push_back(std::move(frame));
    }

    CoverSettings cover_settings;
    cover_settings.sizes = sizes;
    cover_settings.max_colors = sprite_row_colors;
    const SheetCover cover = cover_frames(frames, cover_settings);
    if (cover.error) {
        // The failed frame is counted over all sheets, but the error reports it within its own
        // sheet.
        const FrameOwner owner =
            owner_of(first_frames, static_cast<std::size_t>(cover.failed_frame));
        ConvertError error = convert_error(ConvertError::Kind::frame_colors);
        error.frame = owner.frame;
        return sheet_error(owner.sheet, error);
    }
    const std::span<const FrameCover> covers(cover.frames);
    for (std::size_t s = 0; s < job.sheets.size(); ++s) {
        // A sheet ends where the next one starts, and the last ends with the list: starts 0 and 4
        // with 10 covers give 0 to 3 and 4 to 9.
        const std::size_t end = s + 1 < first_frames.size() ? first_frames[s + 1] : covers.size();
        const auto own = covers.subspan(first_frames[s], end - first_frames[s]);
        // These limits are tested on each sheet's own covers, and before the packing, so a sheet
        // that breaks one is named ahead of any joint error.
        if (auto error = too_many_sprites(own)) return sheet_error(s, *error);
        if (auto error = tables_too_large(own)) return sheet_error(s, *error);
    }

    auto packed = pack_sprite_rows(frames, cover.frames, sizes, sprite_rows);
    if (auto* error = std::get_if<ConvertError>(&packed)) return joint_error(*error);
    const SpriteRows& rows = std::get<SpriteRows>(packed);
    const auto images = sprite_images(frames, cover.frames, sizes, rows);
    // Every sprite's colours lie in the row the packing gave it.
    if (!images) return joint_error(sprite_rows_error(BuildError::Kind::not_found, sprite_rows));

    // Offsets are made relative to each sheet's own origin below.
    const SheetResult laid_out = build_sprite_sheet(*images, sizes, {0, 0});
    if (laid_out.error) {
        ConvertError error = convert_error(ConvertError::Kind::sprite_tiles);
        error.tiles = laid_out.needed_tiles;
        return joint_error(error);
    }
    const MetaspriteSheet& sheet = laid_out.sheet;

    ConvertedSprites converted;
    converted.tiles = sheet.tiles;
    for (const PaletteRow& row : rows.palette())
        converted.palette.push_back(row);
    converted.rows = static_cast<std::int32_t>(converted.palette.size());
    // Value 0 of a sprite row is never drawn: its word stays 0.
    for (auto& row : converted.palette)
        row[0] = 0;
    for (std::size_t s = 0; s < job.sheets.size(); ++s) {
        const SheetArt& art = job.sheets[s];
        const std::size_t end =
            s + 1 < first_frames.size() ? first_frames[s + 1] : sheet.frames.size();
        // A copy, because the joint layout is const and the offsets are changed below. Splitting
        // at the same starts relies on the layout keeping one entry list per frame, in the order
        // of `frames`.
        std::vector<std::vector<SpriteEntry>> own(
            sheet.frames.begin() + static_cast<std::ptrdiff_t>(first_frames[s]),
            sheet.frames.begin() + static_cast<std::ptrdiff_t>(end));
        for (std::vector<SpriteEntry>& entries : own) {
            for (SpriteEntry& entry : entries) {
                // The layout was built with origin 0, 0, as one origin could not suit all sheets.
                // An entry at 24 in a sheet with its origin at 16 ends up at 8.
                entry.dx -= art.origin_x;
                entry.dy -= art.origin_y;
            }
        }
        // Must follow the subtraction, since the origin decides how far the final offsets reach.
        // The frame number is already within the sheet, because `own` holds nothing else.
        if (const auto frame = frame_out_of_reach(own)) {
            ConvertError error = convert_error(ConvertError::Kind::frame_reach);
            error.frame = *frame;
            return sheet_error(s, error);
        }
        MetaspriteTables tables;
        tables.frame_width = art.frame_width;
        tables.frame_height = art.frame_height;
        // Divides without remainder, as the check at the start of the conversion ensured.
        tables.frames_across = art.picture->width / art.frame_width;
        tables.origin_x = art.origin_x;
        tables.origin_y = art.origin_y;
        tables.small_size = job.small_size;
        tables.large_size = job.large_size;
        for (const std::vector<SpriteEntry>& entries : own) {
            tables.frames.push_back(frame_bytes(entries, job.priority));
            // A total over the sheet's frames, not the largest number in one frame.
            tables.sprites += std::ssize(entries);
        }
        converted.sheets.push_back(std::move(tables));
    }
    return converted;
}

}  // namespace tessor
