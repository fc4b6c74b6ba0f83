/*
 * Feeds the packing tests. Each seeded generator starts its own mt19937, so its bytes do not
 * depend on what was called before. Tiles are painted as 64 colour numbers and then split into
 * bitplanes, with earlier tiles reused so that packers find distant matches; maps hold an entry
 * for a while to give runs. The video memory image places both at fixed offsets in a zeroed
 * buffer. The order of the random calls is part of the result: an added or moved call changes the
 * data that follows.
 */
#include "pack_samples.hpp"

#include <algorithm>
#include <array>
#include <random>

namespace tessor::samples {
namespace {

using Pixels = std::array<std::uint8_t, 64>;

// A tile as artists draw them: a background, a filled shape with an outline,
// a few highlights.
Pixels draw_tile(std::mt19937& random) {
    Pixels pixels{};
    // About two tiles in three get background 0; fill and outline start at 1.
    const auto background = static_cast<std::uint8_t>(random() % 3 == 0 ? random() % 16 : 0);
    const auto fill = static_cast<std::uint8_t>(1 + random() % 15);
    const auto outline = static_cast<std::uint8_t>(1 + random() % 15);
    const int cx = static_cast<int>(random() % 8);
    const int cy = static_cast<int>(random() % 8);
    const int radius = static_cast<int>(2 + random() % 6);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const int d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
            auto& p = pixels[static_cast<std::size_t>(y * 8 + x)];
            p = d < radius * radius ? fill : background;
            // Works on squared distances, so no root is needed. With radius 4 the fill covers d <
            // 16, then the outline overwrites 12 to 19.
            if (d >= radius * radius - radius && d < radius * radius + radius) p = outline;
        }
    }
    for (int dots = static_cast<int>(random() % 4); dots > 0; --dots) {
        pixels[random() % 64] = static_cast<std::uint8_t>(random() % 16);
    }
    return pixels;
}

// Two bitplanes a row for planes 0-1, then the same for planes 2-3.
void append_planar(const Pixels& pixels, Bytes& out) {
    for (int pair = 0; pair < 2; ++pair) {
        for (int y = 0; y < 8; ++y) {
            for (int plane = pair * 2; plane < pair * 2 + 2; ++plane) {
                std::uint8_t byte = 0;
                for (int x = 0; x < 8; ++x) {
                    const auto bit = (pixels[static_cast<std::size_t>(y * 8 + x)] >> plane) & 1;
                    // The leftmost pixel lands in bit 7. Colour 5 in the top left corner sets
                    // planes 0 and 2, so bit 7 of bytes 0 and 16 of the tile.
                    byte = static_cast<std::uint8_t>(byte | (bit << (7 - x)));
                }
                out.push_back(byte);
            }
        }
    }
}

// Cuts off what would pass the end of the image. `at` must not exceed the image size, or the
// unsigned subtraction wraps.
void place(Bytes& image, std::size_t at, const Bytes& part) {
    std::copy_n(part.begin(), std::min(part.size(), image.size() - at),
                image.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

// Some tiles are drawn again or flipped: sheets repeat themselves.
Bytes game_tiles(std::uint32_t seed, std::size_t tiles) {
    std::mt19937 random(seed);
    std::vector<Pixels> drawn;
    Bytes out;
    for (std::size_t t = 0; t < tiles; ++t) {
        if (!drawn.empty() && random() % 4 == 0) {
            Pixels again = drawn[random() % drawn.size()];
            if (random() % 2 == 0) {
                for (int y = 0; y < 8; ++y) {
                    std::reverse(again.begin() + y * 8, again.begin() + y * 8 + 8);
                }
            }
            // The copy joins the list too, so a later tile can repeat it or flip it back.
            drawn.push_back(again);
        } else {
            drawn.push_back(draw_tile(random));
        }
        append_planar(drawn.back(), out);
    }
    return out;
}

// Runs of ground and sky, with scattered objects, palette in bits 10-12.
Bytes tile_map(std::uint32_t seed, std::size_t entries) {
    std::mt19937 random(seed);
    Bytes out;
    std::uint16_t entry = 0;
    for (std::size_t i = 0; i < entries; ++i) {
        if (random() % 6 == 0) {
            entry = static_cast<std::uint16_t>((random() % 96) | ((random() % 4) << 10));
        }
        // About one entry in ten shows a nearby tile without ending the run. Tile numbers stay at
        // 98 or below, clear of the palette bits.
        const std::uint16_t shown =
            random() % 10 == 0 ? static_cast<std::uint16_t>(entry + 1 + random() % 3) : entry;
        out.push_back(static_cast<std::uint8_t>(shown & 0xFF));
        out.push_back(static_cast<std::uint8_t>(shown >> 8));
    }
    return out;
}

// Background tiles, two maps, sprite tiles, and what is left empty.
Bytes vram_image(std::uint32_t seed) {
    // The parts do not overlap: 700 tiles of 32 bytes end at 0x5780, each map takes 0x800 bytes,
    // and the last 384 tiles end at 0xF000.
    Bytes image(65536, 0);
    place(image, 0, game_tiles(seed, 700));
    place(image, 0x8000, tile_map(seed + 1, 1024));
    place(image, 0x8800, tile_map(seed + 2, 1024));
    place(image, 0xC000, game_tiles(seed + 3, 384));
    return image;
}

Bytes noise(std::uint32_t seed, std::size_t size) {
    std::mt19937 random(seed);
    Bytes out(size);
    for (auto& byte : out)
        byte = static_cast<std::uint8_t>(random());
    return out;
}

Bytes flat(std::uint8_t value, std::size_t size) {
    return Bytes(size, value);
}

// Rises by one every 256 bytes with a sawtooth of period 7 on top: byte 263 is 1 + 4 = 5.
Bytes gradient(std::size_t size) {
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i)
        out[i] = static_cast<std::uint8_t>(i / 256 + i % 7);
    return out;
}

}  // namespace tessor::samples
