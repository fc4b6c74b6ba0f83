/*
 * Links a scene's sprite section to the sprite stage in both directions: the sheet list becomes a
 * job, and the stage's result becomes either an error message or bytes in SceneFiles. A sheet's
 * index is the shared key, so pictures, scene sheets and converted sheets must stay in the same
 * order. scene.sprites is read without a test and must hold a value.
 */
#include "app/scene_sprite_run.hpp"

#include "app/messages.hpp"
#include "scene/ppu_registers.hpp"

#include <string_view>

namespace tessor {
namespace {

// Sprites use the upper half of the 256 colour words, so their first row starts at byte 256 of
// cgram.
constexpr std::size_t first_sprite_word = 128;

// Lets a caller put a picture's name or a place after a single "ERR: "; a message without the
// prefix comes back unchanged.
std::string without_err(const std::string& message) {
    constexpr std::string_view prefix = "ERR: ";
    return std::string_view(message).starts_with(prefix) ? message.substr(prefix.size()) : message;
}

// The rows all sheets' sprites need, in words after "FILE:LINE: ".
std::string rows_words(const BuildError& error) {
    const std::string rows = " palette rows of 15 colours";
    switch (error.kind) {
        case BuildError::Kind::rows_needed:
            return "the sprites of all sheets need " + std::to_string(error.rows) + rows +
                   "; 8 are available";
        case BuildError::Kind::more_rows_needed:
            return "the sprites of all sheets need more than 8" + rows;
        default:
            return "no packing of the sprites' colours into 8" + rows + " was found";
    }
}

}  // namespace

SceneSpriteJob sprite_job(const Scene& scene, std::span<const ColorPicture* const> pictures) {
    const SceneSprites& sprites = *scene.sprites;
    // The low three bits of size_select move to bits 5-7, where OBSEL keeps the size choice: 3
    // becomes 0x60.
    const SpriteSizePair sizes =
        sprite_sizes(static_cast<std::uint8_t>((sprites.size_select & 7U) << 5U));
    SceneSpriteJob job;
    job.small_size = sizes.small.width;
    job.large_size = sizes.large.width;
    if (scene.has_backdrop) job.backdrop = scene.backdrop;
    for (std::size_t s = 0; s < sprites.sheets.size(); ++s) {
        const SceneSpriteSheet& sheet = sprites.sheets[s];
        job.sheets.push_back(
            {pictures[s], sheet.frame_width, sheet.frame_height, sheet.origin_x, sheet.origin_y});
    }
    return job;
}

std::string sprite_error_message(const Scene& scene, const std::string& scene_path,
                                 const SceneSpritesError& error) {
    std::string message = message_for(error.error);
    // Tested first, so a palette or tile fault that belongs to one sheet names its picture instead
    // of being worded as a fault of all sheets.
    if (error.sheet) {
        return "ERR: " + scene.sprites->sheets[*error.sheet].picture.written + ": " +
               without_err(message);
    }
    if (error.error.kind == ConvertError::Kind::palette) {
        return "ERR: " +
               scene_error_text(scene_path, scene.sprites->line, rows_words(error.error.palette)) +
               "\n";
    }
    if (error.error.kind == ConvertError::Kind::sprite_tiles) {
        return "ERR: The scene does not fit in video memory: the sprites need " +
               std::to_string(error.error.tiles) + " tiles; the console has 512\n";
    }
    return message;
}

void add_sprite_files(SceneFiles& files, const Scene& scene, const ConvertedSprites& sprites,
                      std::int64_t sprites_at) {
    SceneSpriteFiles out;
    out.tiles = sprites.tiles;
    out.tiles_at = sprites_at;
    out.rows = sprites.rows;
    for (std::size_t s = 0; s < sprites.sheets.size(); ++s)
        out.sheets.push_back({scene.sprites->sheets[s].picture.stem, sprites.sheets[s]});
    for (std::size_t row = 0; row < sprites.palette.size(); ++row) {
        for (std::size_t value = 0; value < 16; ++value) {
            // Row 1, value 2 is word 146, bytes 292 and 293, low byte first. cgram must already
            // have its 512 bytes, and an eighth row ends exactly at the last one.
            const std::size_t at = 2 * (first_sprite_word + 16 * row + value);
            const std::uint16_t word = sprites.palette[row][value];
            files.cgram[at] = static_cast<std::uint8_t>(word & 0xFFU);
            files.cgram[at + 1] = static_cast<std::uint8_t>(word >> 8U);
        }
    }
    // Added, not assigned, because the count also covers the layers' rows.
    files.palette_rows += sprites.rows;
    files.sprites = std::move(out);
}

}  // namespace tessor
