#include "convert/metasprite_steps.hpp"

#include "metasprite/square_fit.hpp"
#include "palette/row_packing.hpp"

namespace tessor {
namespace {

// OAM holds 128 sprites: no frame can show more (and its count is one byte).
constexpr std::size_t most_frame_sprites = 128;

}  // namespace

ConvertError convert_error(ConvertError::Kind kind) {
    ConvertError error;
    error.kind = kind;
    return error;
}

// The frames in reading order: left to right, then down.
std::vector<Frame> cut_frames(const ColorPicture& picture, std::int32_t frame_width,
                              std::int32_t frame_height, const FramePixelRule& rule) {
    const std::int32_t across = picture.width / frame_width;
    const std::int32_t down = picture.height / frame_height;
    std::vector<Frame> frames;
    frames.reserve(static_cast<std::size_t>(across) * static_cast<std::size_t>(down));
    for (std::int32_t fy = 0; fy < down; ++fy) {
        for (std::int32_t fx = 0; fx < across; ++fx) {
            Frame frame{frame_width, frame_height, {}};
            frame.pixels.reserve(static_cast<std::size_t>(frame.width) *
                                 static_cast<std::size_t>(frame.height));
            for (std::int32_t y = 0; y < frame.height; ++y) {
                const std::uint8_t* row = picture.row(std::int64_t{fy} * frame_height + y) +
                                          std::int64_t{4} * fx * frame_width;
                for (std::int32_t x = 0; x < frame.width; ++x)
                    frame.pixels.push_back(rule.pixel(row + std::ptrdiff_t{4} * x));
            }
            frames.push_back(std::move(frame));
        }
    }
    return frames;
}

ConvertError sprite_rows_error(BuildError::Kind kind, std::int32_t available) {
    ConvertError error = convert_error(ConvertError::Kind::palette);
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
            ConvertError error = sprite_rows_error(BuildError::Kind::rows_needed, available);
            error.palette.rows = packing.rows_needed;
            return error;
        }
        case RowPacking::Outcome::too_few_unbounded:
            return sprite_rows_error(BuildError::Kind::more_rows_needed, available);
        case RowPacking::Outcome::not_found:
            return sprite_rows_error(BuildError::Kind::not_found, available);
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

// The first frame with more sprites than OAM holds.
std::optional<ConvertError> too_many_sprites(std::span<const FrameCover> covers) {
    for (std::size_t f = 0; f < covers.size(); ++f) {
        if (covers[f].sprites.size() > most_frame_sprites) {
            ConvertError error = convert_error(ConvertError::Kind::frame_sprites);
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
    ConvertError error = convert_error(ConvertError::Kind::table_bytes);
    error.bytes = start;
    return error;
}

// The first frame with an offset a signed byte can't hold.
std::optional<std::int32_t> frame_out_of_reach(std::span<const std::vector<SpriteEntry>> frames) {
    const auto outside = [](std::int32_t offset) { return offset < -128 || offset > 127; };
    for (std::size_t f = 0; f < frames.size(); ++f) {
        for (const SpriteEntry& entry : frames[f]) {
            if (outside(entry.dx) || outside(entry.dy)) return static_cast<std::int32_t>(f);
        }
    }
    return std::nullopt;
}

}  // namespace tessor
