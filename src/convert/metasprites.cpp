#include "convert/metasprites.hpp"

#include "metasprite/cover.hpp"
#include "metasprite/sprite_rows.hpp"
#include "metasprite/sprite_sheet_layout.hpp"
#include "metasprite/square_fit.hpp"
#include "palette/built_palette.hpp"
#include "palette/row_packing.hpp"

#include <algorithm>
#include <cstring>

namespace tessor {
namespace {

constexpr std::int32_t sprite_row_colors = 15;  // colour 0 of a sprite row is not drawn
constexpr std::int32_t sprite_rows = 8;

ConvertError error_of(ConvertError::Kind kind) {
    ConvertError error;
    error.kind = kind;
    return error;
}

// How a pixel becomes a frame's pixel: its colour word, or transparent
// where the reader found it so, where it has the --transparent colour or
// where its word is the backdrop's (the backdrop is what colour 0 shows).
struct FramePixelRule {
    std::optional<Color> transparent;
    bool has_backdrop = false;
    std::uint16_t backdrop = 0;  // the backdrop's word, or 0x0000 without one

    [[nodiscard]] std::uint16_t pixel(const std::uint8_t* rgba) const {
        if (rgba[3] == ColorPicture::transparent) return transparent_pixel;
        if (transparent && rgba[0] == transparent->red && rgba[1] == transparent->green &&
            rgba[2] == transparent->blue) {
            return transparent_pixel;
        }
        const std::uint16_t word = snes_color(rgba[0], rgba[1], rgba[2]);
        return has_backdrop && word == backdrop ? transparent_pixel : word;
    }
};

// The frames in reading order: left to right, then down.
std::vector<Frame> cut_frames(const ColorPicture& picture, const MetaspriteSettings& settings,
                              const FramePixelRule& rule) {
    const std::int32_t across = picture.width / settings.frame_width;
    const std::int32_t down = picture.height / settings.frame_height;
    std::vector<Frame> frames;
    frames.reserve(static_cast<std::size_t>(across) * static_cast<std::size_t>(down));
    for (std::int32_t fy = 0; fy < down; ++fy) {
        for (std::int32_t fx = 0; fx < across; ++fx) {
            Frame frame{settings.frame_width, settings.frame_height, {}};
            frame.pixels.reserve(static_cast<std::size_t>(frame.width) *
                                 static_cast<std::size_t>(frame.height));
            for (std::int32_t y = 0; y < frame.height; ++y) {
                const std::uint8_t* row =
                    picture.row(std::int64_t{fy} * settings.frame_height + y) +
                    std::int64_t{4} * fx * settings.frame_width;
                for (std::int32_t x = 0; x < frame.width; ++x)
                    frame.pixels.push_back(rule.pixel(row + std::ptrdiff_t{4} * x));
            }
            frames.push_back(std::move(frame));
        }
    }
    return frames;
}

ConvertError palette_error(BuildError::Kind kind, std::int32_t available) {
    ConvertError error = error_of(ConvertError::Kind::palette);
    error.palette.kind = kind;
    error.palette.available = available;
    error.palette.sprites = true;
    return error;
}

// The fewest sprite rows holding every sprite's colours; each sprite then
// takes the first row that holds all of them.
std::variant<SpriteRows, ConvertError> pack_sprite_rows(std::span<const Frame> frames,
                                                        std::span<const FrameCover> covers,
                                                        SpriteSizes sizes, std::int32_t available) {
    RowPackingRequest request;
    request.row_colors = sprite_row_colors;
    request.available_rows = available;
    for (std::size_t f = 0; f < covers.size(); ++f) {
        for (const PlacedSprite sprite : covers[f].sprites)
            request.units.push_back(square_colors(frames[f], sprite, sizes));
    }
    RowPacking packing = pack_rows(request);
    switch (packing.outcome) {
        case RowPacking::Outcome::fits:
            break;
        case RowPacking::Outcome::too_few_proven: {
            ConvertError error = palette_error(BuildError::Kind::rows_needed, available);
            error.palette.rows = packing.rows_needed;
            return error;
        }
        case RowPacking::Outcome::too_few_unbounded:
            return palette_error(BuildError::Kind::more_rows_needed, available);
        case RowPacking::Outcome::not_found:
            return palette_error(BuildError::Kind::not_found, available);
    }
    SpriteRows rows{std::move(packing.rows)};
    // At least one row, even for a sheet of colour 0 only.
    if (rows.colors.empty()) rows.colors.emplace_back();
    return rows;
}

// Bytes as the frame tables hold them: count, then the entries.
std::vector<std::uint8_t> frame_bytes(const std::vector<SpriteEntry>& entries,
                                      std::int32_t priority) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(1 + entries.size() * metasprite_entry_bytes);
    bytes.push_back(static_cast<std::uint8_t>(entries.size()));
    for (const SpriteEntry& entry : entries) {
        const auto attributes = static_cast<std::uint8_t>(
            (entry.v_flip ? 0x80U : 0U) | (entry.h_flip ? 0x40U : 0U) |
            (static_cast<unsigned>(priority) << 4U) | (static_cast<unsigned>(entry.row) << 1U) |
            (static_cast<unsigned>(entry.tile) >> 8U));
        // Two's complement bytes: the range was checked before.
        bytes.push_back(static_cast<std::uint8_t>(entry.dx & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(entry.dy & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(entry.tile & 0xFFU));
        bytes.push_back(attributes);
        bytes.push_back(entry.large ? 1 : 0);
    }
    return bytes;
}

// OAM holds 128 sprites: no frame can show more (and its count is one byte).
constexpr std::size_t most_frame_sprites = 128;

// The first frame with more sprites than OAM holds.
std::optional<ConvertError> too_many_sprites(std::span<const FrameCover> covers) {
    for (std::size_t f = 0; f < covers.size(); ++f) {
        if (covers[f].sprites.size() > most_frame_sprites) {
            ConvertError error = error_of(ConvertError::Kind::frame_sprites);
            error.frame = static_cast<std::int32_t>(f);
            error.sprites = static_cast<std::int32_t>(covers[f].sprites.size());
            return error;
        }
    }
    return std::nullopt;
}

// The frame tables as NAME.msp holds them: a 16-bit count and offsets, so
// every frame must start within 65535 bytes.
std::optional<ConvertError> tables_too_large(std::span<const FrameCover> covers) {
    std::int64_t start = 2 + 2 * static_cast<std::int64_t>(covers.size());
    std::int64_t last_start = start;
    for (const FrameCover& frame : covers) {
        last_start = start;
        start += 1 + metasprite_entry_bytes * static_cast<std::int64_t>(frame.sprites.size());
    }
    if (covers.size() <= 0xFFFF && last_start <= 0xFFFF) return std::nullopt;
    ConvertError error = error_of(ConvertError::Kind::table_bytes);
    error.bytes = start;
    return error;
}

// The first frame with an offset a signed byte can't hold.
std::optional<std::int32_t> frame_out_of_reach(const MetaspriteSheet& sheet) {
    const auto outside = [](std::int32_t offset) { return offset < -128 || offset > 127; };
    for (std::size_t f = 0; f < sheet.frames.size(); ++f) {
        for (const SpriteEntry& entry : sheet.frames[f]) {
            if (outside(entry.dx) || outside(entry.dy)) return static_cast<std::int32_t>(f);
        }
    }
    return std::nullopt;
}

ConvertResult convert_sheet(const ColorPicture& picture, const Job& job) {
    const MetaspriteSettings& settings = *job.metasprites;
    const FramePixelRule rule{
        job.palette.transparent, job.palette.backdrop.has_value(),
        job.palette.backdrop ? snes_color(*job.palette.backdrop) : std::uint16_t{0}};
    const std::vector<Frame> frames = cut_frames(picture, settings, rule);
    const SpriteSizes sizes{settings.small_size, settings.large_size};

    CoverSettings cover_settings;
    cover_settings.sizes = sizes;
    cover_settings.max_colors = sprite_row_colors;
    const SheetCover cover = cover_frames(frames, cover_settings);
    if (cover.error) {
        ConvertError error = error_of(ConvertError::Kind::frame_colors);
        error.frame = cover.failed_frame;
        return error;
    }
    if (auto error = too_many_sprites(cover.frames)) return *error;

    const std::int32_t available =
        std::min(job.palette.max_rows.value_or(sprite_rows), sprite_rows);
    auto packed = pack_sprite_rows(frames, cover.frames, sizes, available);
    if (auto* error = std::get_if<ConvertError>(&packed)) return *error;
    const SpriteRows& rows = std::get<SpriteRows>(packed);
    const auto images = sprite_images(frames, cover.frames, sizes, rows);
    // Every sprite's colours lie in the row the packing gave it.
    if (!images) return palette_error(BuildError::Kind::not_found, available);

    const SheetResult laid_out =
        build_sprite_sheet(*images, sizes, {settings.origin_x, settings.origin_y});
    if (laid_out.error) {
        ConvertError error = error_of(ConvertError::Kind::sprite_tiles);
        error.tiles = laid_out.needed_tiles;
        return error;
    }
    const MetaspriteSheet& sheet = laid_out.sheet;
    if (const auto frame = frame_out_of_reach(sheet)) {
        ConvertError error = error_of(ConvertError::Kind::frame_reach);
        error.frame = *frame;
        return error;
    }
    if (auto error = tables_too_large(cover.frames)) return *error;

    Product product;
    product.tiles.format = tile_format_for(16, false);
    product.tiles.count = sheet.tile_count();
    product.tiles.bytes = allocate_bytes(sheet.tiles.size());
    if (!product.tiles.bytes.data && !sheet.tiles.empty()) {
        return error_of(ConvertError::Kind::out_of_memory);
    }
    if (!sheet.tiles.empty())
        std::memcpy(product.tiles.bytes.data.get(), sheet.tiles.data(), sheet.tiles.size());

    const std::uint16_t backdrop = rule.backdrop;
    const std::vector<PaletteRow> words = rows.palette();
    for (std::size_t row = 0; row < words.size(); ++row) {
        std::copy(words[row].begin(), words[row].end(),
                  product.palette.table.words.begin() + static_cast<std::ptrdiff_t>(row * 16));
        product.palette.table.words[row * 16] = backdrop;
    }
    product.palette.words = static_cast<std::int32_t>(words.size() * 16);

    MetaspriteTables tables;
    tables.frame_width = settings.frame_width;
    tables.frame_height = settings.frame_height;
    tables.frames_across = picture.width / settings.frame_width;
    tables.origin_x = settings.origin_x;
    tables.origin_y = settings.origin_y;
    tables.small_size = settings.small_size;
    tables.large_size = settings.large_size;
    for (const std::vector<SpriteEntry>& entries : sheet.frames) {
        tables.frames.push_back(frame_bytes(entries, settings.priority));
        tables.sprites += std::ssize(entries);
    }
    product.metasprites = std::move(tables);
    return product;
}

}  // namespace

ConvertResult convert_metasprites(const Job& job) {
    const MetaspriteSettings& settings = *job.metasprites;
    const auto* colours = std::get_if<ColorPicture>(&job.picture);
    const std::int32_t width =
        colours != nullptr ? colours->width : std::get<IndexedPicture>(job.picture).width;
    const std::int32_t height =
        colours != nullptr ? colours->height : std::get<IndexedPicture>(job.picture).height;
    if (settings.frame_width <= 0 || settings.frame_height <= 0 ||
        width % settings.frame_width != 0 || height % settings.frame_height != 0) {
        ConvertError error = error_of(ConvertError::Kind::frame_cells);
        error.frame_width = settings.frame_width;
        error.frame_height = settings.frame_height;
        return error;
    }
    // Only its values' place in a row can move a built palette's colour.
    if (job.palette.shift != 0) return error_of(ConvertError::Kind::shifted_build);
    if (colours != nullptr) return convert_sheet(*colours, job);
    const std::optional<ColorPicture> read_as_colours =
        colors_of(std::get<IndexedPicture>(job.picture));
    if (!read_as_colours) return error_of(ConvertError::Kind::out_of_memory);
    return convert_sheet(*read_as_colours, job);
}

}  // namespace tessor
