// The plain, obviously correct encoding, pixel by pixel and bit by bit. The
// fast encoder must produce exactly these bytes.
#pragma once

#include <cstdint>
#include <vector>

namespace tessor::testing {

// `pixels` in picture order, top row first, already as the BMP's raw values.
inline std::vector<std::uint8_t> reference_tiles(const std::vector<std::uint8_t>& pixels, int width,
                                                 int height, int bits_per_pixel, int color_count,
                                                 int color_shift) {
    std::vector<std::uint8_t> out;
    const int planes = color_count == 256 ? 8 : 4;
    const int depth_mask = bits_per_pixel == 8 ? 0xFF : 0x0F;
    for (int ty = 0; ty < height / 8; ++ty) {
        for (int tx = 0; tx < width / 8; ++tx) {
            int block[8][8];
            for (int r = 0; r < 8; ++r) {
                for (int c = 0; c < 8; ++c) {
                    const int value =
                        pixels[static_cast<std::size_t>((8 * ty + r) * width + 8 * tx + c)];
                    block[r][c] = ((value & depth_mask) + color_shift) & depth_mask;
                }
            }
            for (int pair = 0; pair < planes / 2; ++pair) {
                for (int r = 0; r < 8; ++r) {
                    for (int plane = 2 * pair; plane <= 2 * pair + 1; ++plane) {
                        int byte = 0;
                        for (int c = 0; c < 8; ++c)
                            byte |= ((block[r][c] >> plane) & 1) << (7 - c);
                        out.push_back(static_cast<std::uint8_t>(byte));
                    }
                }
            }
        }
    }
    return out;
}

}  // namespace tessor::testing
