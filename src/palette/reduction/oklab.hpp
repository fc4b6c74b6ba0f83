// The OKLab colour space in fixed point. Every choice the colour reduction
// makes compares these integers, so the same picture gives the same rows on
// every compiler and processor: no floating point is involved.
#pragma once

#include <array>
#include <cstdint>

namespace tessor {

// L runs from 0 (black) to oklab_one (white); a and b are signed on the same
// scale (about -0.31 to +0.28 of it). Squared differences of two in-range
// colours stay below 2^29, so they fit a signed 32-bit integer.
inline constexpr std::int32_t oklab_one = 1 << 14;

struct Oklab {
    std::int32_t l = 0;
    std::int32_t a = 0;
    std::int32_t b = 0;
    constexpr bool operator==(const Oklab&) const = default;
};

Oklab oklab_from_rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

constexpr std::int32_t oklab_distance_squared(const Oklab& x, const Oklab& y) {
    const std::int32_t dl = x.l - y.l;
    const std::int32_t da = x.a - y.a;
    const std::int32_t db = x.b - y.b;
    return dl * dl + da * da + db * db;
}

// A colour word: 0BBBBBGGGGGRRRRR, the top five bits of each 8-bit channel.
constexpr std::uint16_t word_from_rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return static_cast<std::uint16_t>(((blue >> 3) << 10) | ((green >> 3) << 5) | (red >> 3));
}

// The 8-bit level the console shows for a 5-bit one: the five bits repeated,
// so 0 shows as 0 and 31 as 255.
constexpr std::uint8_t shown_level(std::uint32_t level) {
    return static_cast<std::uint8_t>(((level & 31U) << 3) | ((level & 31U) >> 2));
}

constexpr std::uint32_t word_red(std::uint16_t word) {
    return word & 31U;
}
constexpr std::uint32_t word_green(std::uint16_t word) {
    return (word >> 5) & 31U;
}
constexpr std::uint32_t word_blue(std::uint16_t word) {
    return (word >> 10) & 31U;
}

// The words one step of the 5-bit grid away in some channels (up to 26):
// blue slowest, then green, then red, each from one below to one above.
struct GridNeighbours {
    std::array<std::uint16_t, 26> words{};
    std::size_t count = 0;
};

constexpr GridNeighbours grid_neighbours(std::uint16_t word) {
    GridNeighbours around;
    const auto red = static_cast<std::int32_t>(word_red(word));
    const auto green = static_cast<std::int32_t>(word_green(word));
    const auto blue = static_cast<std::int32_t>(word_blue(word));
    for (std::int32_t b = blue - 1; b <= blue + 1; ++b) {
        for (std::int32_t g = green - 1; g <= green + 1; ++g) {
            for (std::int32_t r = red - 1; r <= red + 1; ++r) {
                if (r < 0 || r > 31 || g < 0 || g > 31 || b < 0 || b > 31) continue;
                if (r == red && g == green && b == blue) continue;
                around.words[around.count++] = static_cast<std::uint16_t>((b << 10) | (g << 5) | r);
            }
        }
    }
    return around;
}

inline constexpr std::size_t word_count = 32768;

// OKLab of the colour each of the 32768 words shows, built once on first use
// (thread-safe).
const std::array<Oklab, word_count>& word_oklab_table();

}  // namespace tessor
