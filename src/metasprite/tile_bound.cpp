#include "metasprite/tile_bound.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>
#include <vector>

namespace tessor {
namespace {

// The pattern of the window whose top-left pixel is (x, y), read mirrored by
// `flip` (bit 0 across, bit 1 down): each colour numbered by its first place,
// transparency 0, hashed. Equal patterns hash alike; a rare clash of unequal
// ones only makes the bound smaller.
std::uint64_t pattern(const Frame& frame, std::int32_t x, std::int32_t y, unsigned flip) {
    std::array<std::uint16_t, 64> colours{};
    std::uint32_t known = 0;
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (std::int32_t row = 0; row < 8; ++row) {
        const std::int32_t py = y + ((flip & 2u) != 0 ? 7 - row : row);
        for (std::int32_t column = 0; column < 8; ++column) {
            const std::int32_t px = x + ((flip & 1u) != 0 ? 7 - column : column);
            const std::uint16_t colour = frame.at(px, py);
            std::uint32_t number = 0;
            if (is_opaque(colour)) {
                while (number < known && colours[number] != colour)
                    ++number;
                if (number == known) colours[known++] = colour;
                ++number;
            }
            hash ^= number;
            hash *= 0x100000001b3u;
        }
    }
    return hash;
}

}  // namespace

bool TileBound::shares_a_window(const Frame& frame, std::int32_t x, std::int32_t y) {
    // The window on the pixel's cell first: a sheet's frames repeat cells
    // more often than any other window, and a shared one ends the search.
    ++work_;
    if (patterns_.contains(pattern(frame, x - x % 8, y - y % 8, 0))) return true;
    for (std::int32_t top = y - 7; top <= y; ++top) {
        for (std::int32_t left = x - 7; left <= x; ++left) {
            ++work_;
            if (patterns_.contains(pattern(frame, left, top, 0))) return true;
        }
    }
    return false;
}

void TileBound::add(const Frame& frame) {
    // A pixel at a cell's edge has windows reaching past the frame, which
    // show mostly transparency, a pattern many frames share: the pixels
    // nearest the cell's middle are tried first (those of two cells' middles
    // share no window), a few in each cell.
    constexpr std::size_t tries = 4;
    std::vector<std::pair<std::int32_t, std::int32_t>> pixels;
    for (std::int32_t cell_y = 0; cell_y < frame.height; cell_y += 8) {
        for (std::int32_t cell_x = 0; cell_x < frame.width; cell_x += 8) {
            pixels.clear();
            for (std::int32_t y = cell_y; y < cell_y + 8; ++y) {
                for (std::int32_t x = cell_x; x < cell_x + 8; ++x) {
                    if (is_opaque(frame.at(x, y))) pixels.emplace_back(x, y);
                }
            }
            const auto off_middle = [cell_x, cell_y](const auto& pixel) {
                return std::max(std::abs(pixel.first - cell_x - 4),
                                std::abs(pixel.second - cell_y - 4));
            };
            std::stable_sort(pixels.begin(), pixels.end(), [&](const auto& a, const auto& b) {
                return off_middle(a) < off_middle(b);
            });
            for (std::size_t at = 0; at < std::min(tries, pixels.size()); ++at) {
                const auto [x, y] = pixels[at];
                if (shares_a_window(frame, x, y)) continue;
                // Another pixel's window equal to one of these mirrored is shared too.
                for (std::int32_t top = y - 7; top <= y; ++top) {
                    for (std::int32_t left = x - 7; left <= x; ++left) {
                        for (unsigned flip = 0; flip < 4; ++flip) {
                            ++work_;
                            patterns_.insert(pattern(frame, left, top, flip));
                        }
                    }
                }
                ++tiles_;
                break;
            }
        }
    }
}

}  // namespace tessor
