/*
 * Turns all sprite sheets of a scene into one set of tiles and palette rows plus separate frame
 * tables for each sheet. The frames of all sheets are joined into one list, and covering, row
 * packing and tile layout all run on that list, so their results keep its order. AllFrames
 * remembers where each sheet starts, which lets later steps slice those results back into sheets
 * or trace a failing frame to its own sheet. The first failure ends the conversion, and no partial
 * result is returned.
 */
#include "convert/scene_sprites.hpp"

#include "convert/metasprite_steps.hpp"
#include "metasprite/cover.hpp"
#include "metasprite/sprite_rows.hpp"
#include "metasprite/sprite_sheet_layout.hpp"

#include <span>

namespace tessor {
namespace {

// For failures that one sheet causes by itself; `sheet` is its index in the job.
SceneSpritesError sheet_error(std::size_t sheet, ConvertError error) {
    return {sheet, std::move(error)};
}

// Leaves the sheet empty because rows and tiles are shared, so no single sheet can be named.
SceneSpritesError joint_error(ConvertError error) {
    return {std::nullopt, std::move(error)};
}

// Which sheet the frame at `index` of all sheets' frames belongs to, and its
// number within that sheet.
struct FrameOwner {
    std::size_t sheet = 0;
    std::int32_t frame = 0;
};

// Finds the last sheet that starts at or before `index`. With starts 0, 4 and 6, index 5 gives
// sheet 1, frame 1. The `<=` also steps past a sheet without frames, whose start equals the next
// one's. `first_frames` must not be empty.
FrameOwner owner_of(std::span<const std::size_t> first_frames, std::size_t index) {
    std::size_t sheet = 0;
    while (sheet + 1 < first_frames.size() && first_frames[sheet + 1] <= index)
        ++sheet;
    return {sheet, static_cast<std::int32_t>(index - first_frames[sheet])};
}

// Every sheet's frames one after the other, as one sheet's would be, and
// where each sheet's first frame is among them.
struct AllFrames {
    std::vector<Frame> frames;
    std::vector<std::size_t> first_frames;
};

std::variant<AllFrames, SceneSpritesError> cut_every_sheet(const SceneSpriteJob& job) {
    AllFrames all;
    for (std::size_t s = 0; s < job.sheets.size(); ++s) {
        const SheetArt& art = job.sheets[s];
        const ColorPicture& picture = *art.picture;
        // The sizes are tested first so that the remainders never divide by zero. Passing this
        // check also lets sheet_tables divide by the frame width later.
        if (art.frame_width <= 0 || art.frame_height <= 0 || picture.width % art.frame_width != 0 ||
            picture.height % art.frame_height != 0) {
            ConvertError error = convert_error(ConvertError::Kind::frame_cells);
            error.frame_width = art.frame_width;
            error.frame_height = art.frame_height;
            return sheet_error(s, error);
        }
        // Recorded before this sheet's frames are appended, so it equals the number of frames in
        // earlier sheets: sheets of 4, 2 and 3 frames start at 0, 4 and 6.
        all.first_frames.push_back(all.frames.size());
        const FramePixelRule rule{art.transparent, false, 0};
        for (Frame& frame : cut_frames(picture, art.frame_width, art.frame_height, rule))
            all.frames.push_back(std::move(frame));
    }
    return all;
}

// The frames of sheet `s` among all sheets' `items` (covers or entries).
template <typename Item>
std::span<const Item> sheet_part(std::span<const Item> items, const AllFrames& all, std::size_t s) {
    // The last sheet has no successor and runs to the end of `items`. With starts 0, 4 and 6 and 9
    // items, sheet 1 gets items 4 and 5, sheet 2 items 6 to 8. `items` must hold one element a
    // frame, in the joined order.
    const std::size_t end =
        s + 1 < all.first_frames.size() ? all.first_frames[s + 1] : items.size();
    return items.subspan(all.first_frames[s], end - all.first_frames[s]);
}

// Each sheet's frame tables, offsets from its own origin.
std::variant<MetaspriteTables, SceneSpritesError> sheet_tables(
    const SceneSpriteJob& job, std::size_t s, std::span<const std::vector<SpriteEntry>> entries) {
    const SheetArt& art = job.sheets[s];
    // A copy, since the offsets are shifted below and `entries` is a read-only view of the joint
    // layout.
    std::vector<std::vector<SpriteEntry>> own(entries.begin(), entries.end());
    for (std::vector<SpriteEntry>& frame : own) {
        for (SpriteEntry& entry : frame) {
            entry.dx -= art.origin_x;
            entry.dy -= art.origin_y;
        }
    }
    // Tested after the shift because the reach depends on the origin. `own` holds this sheet's
    // frames alone, so the reported number already counts within the sheet.
    if (const auto frame = frame_out_of_reach(own)) {
        ConvertError error = convert_error(ConvertError::Kind::frame_reach);
        error.frame = *frame;
        return sheet_error(s, error);
    }
    MetaspriteTables tables;
    tables.frame_width = art.frame_width;
    tables.frame_height = art.frame_height;
    tables.frames_across = art.picture->width / art.frame_width;
    tables.origin_x = art.origin_x;
    tables.origin_y = art.origin_y;
    tables.small_size = job.small_size;
    tables.large_size = job.large_size;
    for (const std::vector<SpriteEntry>& frame : own) {
        tables.frames.push_back(frame_bytes(frame, job.priority));
        tables.sprites += std::ssize(frame);
    }
    return tables;
}

}  // namespace

SceneSpritesResult convert_scene_sprites(const SceneSpriteJob& job) {
    const SpriteSizes sizes{job.small_size, job.large_size};
    auto cut = cut_every_sheet(job);
    if (auto* error = std::get_if<SceneSpritesError>(&cut)) return *error;
    const AllFrames& all = std::get<AllFrames>(cut);

    CoverSettings cover_settings;
    cover_settings.sizes = sizes;
    cover_settings.max_colors = sprite_row_colors;
    const SheetCover cover = cover_frames(all.frames, cover_settings);
    // The cover numbers its failed frame over all sheets, so it is translated before being
    // reported.
    if (cover.error) {
        const FrameOwner owner =
            owner_of(all.first_frames, static_cast<std::size_t>(cover.failed_frame));
        ConvertError error = convert_error(ConvertError::Kind::frame_colors);
        error.frame = owner.frame;
        return sheet_error(owner.sheet, error);
    }
    // These limits apply to each sheet separately, so the joint cover is sliced first; a joint
    // total would refuse sheets that fit by themselves.
    for (std::size_t s = 0; s < job.sheets.size(); ++s) {
        const auto own = sheet_part(std::span<const FrameCover>(cover.frames), all, s);
        if (auto error = too_many_sprites(own)) return sheet_error(s, *error);
        if (auto error = tables_too_large(own)) return sheet_error(s, *error);
    }

    // Packing reads frames and covers in parallel, so both must stay in the joined order and
    // unchanged until the images are made.
    auto packed = pack_sprite_rows(all.frames, cover.frames, sizes, sprite_rows);
    if (auto* error = std::get_if<ConvertError>(&packed)) return joint_error(*error);
    const SpriteRows& rows = std::get<SpriteRows>(packed);
    const auto images = sprite_images(all.frames, cover.frames, sizes, rows);
    // Every sprite's colours lie in the row the packing gave it.
    if (!images) return joint_error(sprite_rows_error(BuildError::Kind::not_found, sprite_rows));

    // Offsets are made relative to each sheet's own origin by sheet_tables.
    const SheetResult laid_out = build_sprite_sheet(*images, sizes, {0, 0});
    if (laid_out.error) {
        ConvertError error = convert_error(ConvertError::Kind::sprite_tiles);
        error.tiles = laid_out.needed_tiles;
        return joint_error(error);
    }
    ConvertedSprites converted;
    converted.tiles = laid_out.sheet.tiles;
    for (const PaletteRow& row : rows.palette())
        converted.palette.push_back(row);
    converted.rows = static_cast<std::int32_t>(converted.palette.size());
    // Value 0 of a sprite row is never drawn: its word stays 0.
    for (auto& row : converted.palette)
        row[0] = 0;
    const std::span<const std::vector<SpriteEntry>> entries(laid_out.sheet.frames);
    // The layout's entries follow the same joined order, so the same slices apply. A sheet whose
    // offsets are out of reach still fails the whole job here.
    for (std::size_t s = 0; s < job.sheets.size(); ++s) {
        auto tables = sheet_tables(job, s, sheet_part(entries, all, s));
        if (auto* error = std::get_if<SceneSpritesError>(&tables)) return *error;
        converted.sheets.push_back(std::move(std::get<MetaspriteTables>(tables)));
    }
    return converted;
}

}  // namespace tessor
