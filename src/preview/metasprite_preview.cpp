/*
 * Draws a whole sheet of metasprite frames into one RGB picture, working from encoded tiles,
 * palette words and the frames' byte tables. The sheet is sized and filled with palette word 0,
 * then the entries of each frame are unpacked, their tiles decoded and their pixels plotted one by
 * one. The fill has to come first, because pixels of value 0 are skipped and leave what lies
 * beneath. Later drawing overwrites earlier drawing, so the order of entries alone decides which
 * sprite is in front.
 */
#include "preview/metasprite_preview.hpp"

#include "tiles/reference_codec.hpp"

#include <algorithm>

namespace tessor {
namespace {

// One entry as its bytes say.
struct ReadEntry {
    // Pixels from the frame's origin to the sprite's top left corner, -128 to 127; a flip doesn't
    // move that corner.
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    // Nine bits, 0 to 511: bit 8 picks the half that large sprites wrap within.
    std::uint32_t tile = 0;
    bool h_flip = false;
    bool v_flip = false;
    std::uint32_t row = 0;
    bool large = false;
};

// Two's complement by hand: 0xF8 is 248, which gives -8.
std::int32_t signed_byte(std::uint8_t byte) {
    return byte < 128 ? byte : std::int32_t{byte} - 256;
}

// Reads five bytes unchecked, so the caller makes sure they are there. Attributes 0x43 with tile
// byte 0x10 give tile 0x110, palette row 1 and a horizontal flip; bits 4 and 5 are ignored.
ReadEntry read_entry(const std::uint8_t* bytes) {
    const std::uint8_t attributes = bytes[3];
    return {signed_byte(bytes[0]),
            signed_byte(bytes[1]),
            bytes[2] | (attributes & 1U) << 8U,
            (attributes & 0x40U) != 0,
            (attributes & 0x80U) != 0,
            (attributes >> 1U) & 7U,
            bytes[4] != 0};
}

// The tile the PPU fetches for tile (column, row) of a sprite numbered
// `tile`: the column wraps within the sheet row, the row within the half.
std::uint32_t fetched(std::uint32_t tile, std::int32_t column, std::int32_t row) {
    const std::uint32_t half = tile & 0x100U;
    // Both sums wrap at 16 without carrying: tile 0x1FF at column 1, row 1 fetches 0x100, not
    // 0x210.
    const std::uint32_t sheet_row = ((tile >> 4U & 15U) + static_cast<std::uint32_t>(row)) & 15U;
    const std::uint32_t sheet_column = ((tile & 15U) + static_cast<std::uint32_t>(column)) & 15U;
    return half | sheet_row << 4U | sheet_column;
}

// Doesn't check x and y: callers must pass a pixel inside the picture.
void put_word(RgbPicture& picture, std::int32_t x, std::int32_t y, std::uint16_t word) {
    const Color colour = rgb_of_word(word);
    std::uint8_t* pixel = picture.row(y) + std::ptrdiff_t{3} * x;
    pixel[0] = colour.red;
    pixel[1] = colour.green;
    pixel[2] = colour.blue;
}

// A slot at or past the palette's word count reads as word 0 rather than from the rest of the
// table.
std::uint16_t palette_word(const Palette& palette, std::uint32_t slot) {
    return slot < static_cast<std::uint32_t>(palette.words) ? palette.table.words[slot]
                                                            : std::uint16_t{0};
}

void draw_entry(RgbPicture& picture, const EncodedTiles& tiles, const Palette& palette,
                const MetaspriteTables& tables, const ReadEntry& entry, std::int32_t left,
                std::int32_t top) {
    const std::int32_t side = entry.large ? tables.large_size : tables.small_size;
    const std::int32_t corner_x = left + tables.origin_x + entry.dx;
    const std::int32_t corner_y = top + tables.origin_y + entry.dy;
    for (std::int32_t ty = 0; ty < side / 8; ++ty) {
        for (std::int32_t tx = 0; tx < side / 8; ++tx) {
            // Tiles are fetched in unflipped order; the flip is applied to pixel positions below,
            // which also swaps the tiles of a large sprite.
            const std::uint32_t tile = fetched(entry.tile, tx, ty);
            // A tile past the written sheet is blank, as unwritten video memory would be.
            if (tile >= static_cast<std::uint64_t>(tiles.count)) continue;
            const TilePixels pixels = decode_tile(tiles.tile(tile), tiles.format);
            for (std::int32_t y = 0; y < 8; ++y) {
                for (std::int32_t x = 0; x < 8; ++x) {
                    const std::uint8_t value =
                        pixels[static_cast<std::size_t>(y) * 8 + static_cast<std::size_t>(x)];
                    if (value == 0) continue;
                    const std::int32_t sx = tx * 8 + x;
                    const std::int32_t sy = ty * 8 + y;
                    // Mirrors across the full side: in a 16-pixel sprite, column 3 lands on 15 - 3
                    // = 12.
                    const std::int32_t px = corner_x + (entry.h_flip ? side - 1 - sx : sx);
                    const std::int32_t py = corner_y + (entry.v_flip ? side - 1 - sy : sy);
                    // Keeps a sprite from spilling into neighbouring frames, and keeps put_word
                    // inside the picture.
                    if (px < left || py < top || px >= left + tables.frame_width ||
                        py >= top + tables.frame_height) {
                        continue;
                    }
                    // Rows are 16 words apart: row 2, value 5 is slot 37.
                    put_word(picture, px, py, palette_word(palette, entry.row * 16 + value));
                }
            }
        }
    }
}

}  // namespace

PreviewResult render_metasprite_preview(const EncodedTiles& tiles, const Palette& palette,
                                        const MetaspriteTables& tables) {
    const auto frame_count = static_cast<std::int32_t>(tables.frames.size());
    // At least one, since it divides below.
    const std::int32_t across = std::max(tables.frames_across, 1);
    // Rounded up: 5 frames, 2 across, take 3 rows; no frames take none.
    const std::int32_t down = (frame_count + across - 1) / across;
    RgbPicture picture{across * tables.frame_width, down * tables.frame_height, {}};
    picture.pixels = allocate_bytes(
        static_cast<std::size_t>(picture.row_bytes() * std::int64_t{picture.height}));
    // Null data counts as a failure only when bytes were asked for, so an empty sheet still
    // succeeds.
    if (!picture.pixels.data && picture.pixels.size > 0) {
        return {RgbPicture{}, PreviewError::out_of_memory};
    }
    for (std::int32_t y = 0; y < picture.height; ++y) {
        for (std::int32_t x = 0; x < picture.width; ++x)
            put_word(picture, x, y, palette_word(palette, 0));
    }
    for (std::int32_t f = 0; f < frame_count; ++f) {
        const std::vector<std::uint8_t>& bytes = tables.frames[static_cast<std::size_t>(f)];
        const std::int32_t left = f % across * tables.frame_width;
        const std::int32_t top = f / across * tables.frame_height;
        // A frame's first byte is its number of entries, and the entries follow it.
        const std::size_t count = bytes.empty() ? 0 : bytes[0];
        // Back to front: the first entry is drawn last, in front of the others.
        for (std::size_t i = count; i-- > 0;) {
            const std::size_t at = 1 + i * metasprite_entry_bytes;
            // An entry cut short by the table's end is skipped, not a reason to stop: the loop
            // runs backwards, so the entries still to come may be whole.
            if (at + metasprite_entry_bytes > bytes.size()) continue;
            draw_entry(picture, tiles, palette, tables, read_entry(bytes.data() + at), left, top);
        }
    }
    return {std::move(picture), std::nullopt};
}

}  // namespace tessor
