#include "scene/ppu_screen.hpp"

#include "core/picture.hpp"

#include <algorithm>
#include <vector>

namespace tessor {
namespace {

// A pixel one source puts on a line: a colour memory index, or none.
struct SourcePixel {
    std::uint16_t color = 0;
    std::uint8_t priority = 0;
    bool opaque = false;
};
using SourceLine = std::array<SourcePixel, screen_width>;

// One step of the order in which the sources cover each other.
struct Slot {
    std::int32_t source = 0;  // 0: sprites; 1-4: bgN
    std::uint8_t priority = 0;
};

// Front to back.
constexpr Slot mode0_order[] = {{0, 3}, {1, 1}, {2, 1}, {0, 2}, {1, 0}, {2, 0},
                                {0, 1}, {3, 1}, {4, 1}, {0, 0}, {3, 0}, {4, 0}};
constexpr Slot mode1_order[] = {{0, 3}, {1, 1}, {2, 1}, {0, 2}, {1, 0},
                                {2, 0}, {0, 1}, {3, 1}, {0, 0}, {3, 0}};
// BGMODE bit 3 brings BG3's priority-1 tiles in front of everything.
constexpr Slot mode1_bg3_first_order[] = {{3, 1}, {0, 3}, {1, 1}, {2, 1}, {0, 2},
                                          {1, 0}, {2, 0}, {0, 1}, {0, 0}, {3, 0}};

class Ppu {
public:
    explicit Ppu(const ScreenInput& input) : in_(input) {}

    // Video memory is addressed in 16-bit words; the word address wraps at 32K words.
    [[nodiscard]] std::uint8_t vram_byte(std::int64_t word, std::int64_t high) const {
        return in_.vram[static_cast<std::size_t>(((word & 0x7FFF) << 1) | high)];
    }

    // The colour of pixel (px, py) of the planar tile whose first word is `word`.
    [[nodiscard]] std::uint16_t tile_pixel(std::int64_t word, std::int32_t bits, std::int32_t px,
                                           std::int32_t py) const {
        const auto bit = static_cast<unsigned>(7 - px);
        unsigned color = 0;
        for (std::int32_t pair = 0; pair < bits / 2; ++pair) {
            const std::int64_t row_word = word + std::int64_t{8} * pair + py;
            color |= ((unsigned{vram_byte(row_word, 0)} >> bit) & 1U) << (2 * pair);
            color |= ((unsigned{vram_byte(row_word, 1)} >> bit) & 1U) << (2 * pair + 1);
        }
        return static_cast<std::uint16_t>(color);
    }

    void draw_layer(std::int32_t layer, std::int32_t line, SourceLine& out) const {
        const std::int32_t mode = in_.regs.bgmode & 7;
        const std::int32_t bits = layer_bits_per_pixel(mode, layer);
        const std::uint8_t bgsc = in_.regs.bgsc[static_cast<std::size_t>(layer - 1)];
        const MapSize size = map_size_of(bgsc);
        const std::int32_t columns = map_width_entries(size);
        const std::int32_t rows = map_height_entries(size);
        const std::int64_t map_word = map_base_bytes(bgsc) / 2;
        const std::int64_t tile_word = tile_base_bytes(in_.regs, layer) / 2;
        const LayerScroll& scroll = in_.scroll[static_cast<std::size_t>(layer - 1)];
        // The visible line `line` is the frame's line + 1.
        const std::int32_t y = (line + 1 + scroll.vertical) & 0x3FF;
        const std::int32_t map_row = (y / 8) % rows;
        for (std::int32_t x = 0; x < screen_width; ++x) {
            const std::int32_t bg_x = (x + scroll.horizontal) & 0x3FF;
            const std::int32_t map_column = (bg_x / 8) % columns;
            // Screens of 32x32 entries: 1 to the right of 0, or below it in a
            // map 32 wide; 2 and 3 below 0 and 1.
            const std::int32_t screen = map_column / 32 + (map_row / 32) * (columns / 32);
            const std::int64_t entry_word = map_word + std::int64_t{1024} * screen +
                                            std::int64_t{32} * (map_row % 32) + map_column % 32;
            const auto entry = static_cast<std::uint16_t>(vram_byte(entry_word, 0) |
                                                          (vram_byte(entry_word, 1) << 8));
            std::int32_t px = bg_x % 8;
            std::int32_t py = y % 8;
            if ((entry & 0x4000U) != 0) px = 7 - px;
            if ((entry & 0x8000U) != 0) py = 7 - py;
            const std::int64_t tile = entry & 0x3FFU;
            const std::uint16_t color = tile_pixel(tile_word + tile * 4 * bits, bits, px, py);
            if (color == 0) continue;
            const auto row = static_cast<std::uint16_t>((entry >> 10) & 7U);
            const std::uint16_t base =
                mode == 0 ? static_cast<std::uint16_t>(32 * (layer - 1) + 4 * row)
                          : static_cast<std::uint16_t>(bits == 4 ? 16 * row : 4 * row);
            out[static_cast<std::size_t>(x)] = {static_cast<std::uint16_t>(base + color),
                                                static_cast<std::uint8_t>((entry >> 13) & 1U),
                                                true};
        }
    }

    // A sprite that lies on a line, and which of its 8-pixel columns the
    // PPU had time to fetch there.
    struct LineSprite {
        const OamEntry* sprite = nullptr;
        SpriteSize size;
        std::int32_t left = 0;     // the 9-bit x as a signed position
        std::int32_t row = 0;      // of the sprite, before any flip
        std::uint8_t fetched = 0;  // bit c: column c
    };

    // The hardware's two limits per line. Range: only the first 32 sprites in
    // object order that lie on the line count; a sprite lies on it when it
    // covers the line and some of it is on screen horizontally, or when its x
    // is exactly -256, which the PPU takes for on screen. Time: only 34
    // columns of 8 pixels are fetched, from the last sprite in range back to
    // the first, each sprite's on-screen columns from the left; so the front
    // sprites are the ones that lose columns.
    [[nodiscard]] std::vector<LineSprite> sprites_on(std::int32_t line) const {
        constexpr std::size_t range_limit = 32;
        constexpr std::int32_t time_limit = 34;
        constexpr std::size_t object_count = 128;
        const SpriteSizePair sizes = sprite_sizes(in_.regs.obsel);
        std::vector<LineSprite> found;
        for (std::size_t i = 0; i < std::min(in_.oam.size(), object_count); ++i) {
            const OamEntry& sprite = in_.oam[i];
            const SpriteSize size = sprite.large ? sizes.large : sizes.small;
            // A sprite at y starts on the frame's line y + 1, the visible line y.
            const std::int32_t row = (line - sprite.y) & 0xFF;
            if (row >= size.height) continue;
            const std::int32_t x9 = sprite.x & 0x1FF;
            const std::int32_t left = x9 >= 256 ? x9 - 512 : x9;
            if (left <= -size.width && x9 != 256) continue;
            if (found.size() == range_limit) break;
            found.push_back({&sprite, size, left, row, 0});
        }
        std::int32_t columns_left = time_limit;
        for (auto it = found.rbegin(); it != found.rend(); ++it) {
            for (std::int32_t column = 0; column < it->size.width / 8; ++column) {
                const std::int32_t x = it->left + 8 * column;
                if (x <= -8 || x >= screen_width) continue;
                if (columns_left == 0) break;
                --columns_left;
                it->fetched = static_cast<std::uint8_t>(it->fetched | (1U << column));
            }
        }
        return found;
    }

    void draw_sprites(std::int32_t line, SourceLine& out) const {
        const std::uint8_t obsel = in_.regs.obsel;
        const std::int64_t base_word = sprite_base_bytes(obsel) / 2;
        const std::int64_t second_table_words = sprite_second_table_offset(obsel) / 2;
        for (const LineSprite& on_line : sprites_on(line)) {
            const OamEntry& sprite = *on_line.sprite;
            const SpriteSize size = on_line.size;
            const std::int32_t left = on_line.left;
            const bool h_flip = (sprite.attr & 0x40U) != 0;
            const std::int32_t row =
                (sprite.attr & 0x80U) != 0 ? size.height - 1 - on_line.row : on_line.row;
            const std::int64_t table_word =
                base_word + ((sprite.attr & 1U) != 0 ? second_table_words : 0);
            const auto palette = static_cast<std::uint16_t>(128 + 16 * ((sprite.attr >> 1) & 7U));
            const auto priority = static_cast<std::uint8_t>((sprite.attr >> 4) & 3U);
            const std::int32_t first = std::max(left, 0);
            const std::int32_t last = std::min(left + size.width, screen_width);
            for (std::int32_t x = first; x < last; ++x) {
                if ((on_line.fetched & (1U << ((x - left) / 8))) == 0) continue;
                SourcePixel& pixel = out[static_cast<std::size_t>(x)];
                if (pixel.opaque) continue;  // a lower index is in front
                const std::int32_t column = h_flip ? size.width - 1 - (x - left) : x - left;
                // Tile t + 16 * row + column of a 16x16 table, each coordinate
                // wrapping within its 4 bits as the hardware's adders do.
                const unsigned tile =
                    ((sprite.tile + static_cast<unsigned>(column / 8)) & 0x0FU) |
                    ((sprite.tile + 16U * static_cast<unsigned>(row / 8)) & 0xF0U);
                const std::uint16_t color =
                    tile_pixel(table_word + 16 * std::int64_t{tile}, 4, column % 8, row % 8);
                if (color != 0) {
                    pixel = {static_cast<std::uint16_t>(palette + color), priority, true};
                }
            }
        }
    }

    [[nodiscard]] Color color_of(std::uint16_t index) const {
        const auto at = static_cast<std::size_t>(2 * index);
        return color_of_word(in_.cgram[at] | (unsigned{in_.cgram[at + 1]} << 8U));
    }

    [[nodiscard]] static Color color_of_word(unsigned word) {
        const auto widen = [](unsigned channel) {
            return static_cast<std::uint8_t>((channel << 3U) | (channel >> 2U));
        };
        return {widen(word & 0x1FU), widen((word >> 5U) & 0x1FU), widen((word >> 10U) & 0x1FU)};
    }

private:
    const ScreenInput& in_;
};

}  // namespace

ScreenResult render_screen(const ScreenInput& input) {
    ScreenResult result;
    if (input.vram.size() != 65536 || input.cgram.size() != 512) {
        result.error = ScreenError::bad_memory_size;
        return result;
    }
    const std::int32_t mode = input.regs.bgmode & 7;
    if ((mode != 0 && mode != 1) || (input.regs.bgmode & 0xF0U) != 0) {
        result.error = ScreenError::unsupported_mode;
        return result;
    }
    result.picture.width = screen_width;
    result.picture.height = screen_height;
    result.picture.pixels = allocate_bytes(std::size_t{3} * screen_width * screen_height);
    if (result.picture.pixels.data == nullptr) {
        result.error = ScreenError::out_of_memory;
        return result;
    }
    std::span<const Slot> order = mode0_order;
    if (mode == 1) {
        order = (input.regs.bgmode & 0x08U) != 0 ? std::span<const Slot>(mode1_bg3_first_order)
                                                 : std::span<const Slot>(mode1_order);
    }
    const Ppu ppu(input);
    const bool by_line = input.backdrop_lines.size() == screen_height;
    std::array<SourceLine, 5> sources{};  // 0: sprites, 1-4: bgN
    for (std::int32_t line = 0; line < screen_height; ++line) {
        const Color backdrop =
            by_line ? Ppu::color_of_word(input.backdrop_lines[static_cast<std::size_t>(line)])
                    : ppu.color_of(0);
        for (std::size_t source = 0; source < sources.size(); ++source) {
            sources[source].fill({});
            const unsigned enable = source == 0 ? tm_sprites : 1U << (source - 1);
            if ((input.regs.tm & enable) == 0) continue;
            if (source == 0) {
                ppu.draw_sprites(line, sources[0]);
            } else if (layer_bits_per_pixel(mode, static_cast<std::int32_t>(source)) != 0) {
                ppu.draw_layer(static_cast<std::int32_t>(source), line, sources[source]);
            }
        }
        std::uint8_t* out = result.picture.row(line);
        for (std::size_t x = 0; x < screen_width; ++x) {
            Color color = backdrop;
            for (const Slot& slot : order) {
                const SourcePixel& pixel = sources[static_cast<std::size_t>(slot.source)][x];
                if (pixel.opaque && pixel.priority == slot.priority) {
                    color = ppu.color_of(pixel.color);
                    break;
                }
            }
            out[3 * x] = color.red;
            out[3 * x + 1] = color.green;
            out[3 * x + 2] = color.blue;
        }
    }
    return result;
}

}  // namespace tessor
