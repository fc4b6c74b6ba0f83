#include "palette/reduction/oklab.hpp"

namespace tessor {
namespace {

// Linear light of each 8-bit sRGB level in units of 2^-20: the sRGB curve
// (c / 12.92 up to 0.04045, else ((c + 0.055) / 1.055)^2.4), evaluated in
// double precision once and rounded to the nearest unit. No entry lies within
// 0.002 units of a rounding boundary, so any correct evaluation gives this table.
// Eight levels a line.
// clang-format off
constexpr std::array<std::int32_t, 256> linear_level = {
    0, 318, 637, 955, 1273, 1591, 1910, 2228,
    2546, 2864, 3183, 3509, 3855, 4220, 4605, 5009,
    5433, 5878, 6343, 6828, 7335, 7863, 8413, 8984,
    9578, 10193, 10832, 11492, 12176, 12883, 13614, 14368,
    15145, 15947, 16773, 17624, 18499, 19399, 20324, 21274,
    22250, 23251, 24278, 25331, 26410, 27516, 28648, 29807,
    30993, 32205, 33445, 34713, 36008, 37331, 38681, 40060,
    41467, 42903, 44367, 45860, 47381, 48932, 50512, 52121,
    53760, 55428, 57127, 58855, 60613, 62402, 64221, 66071,
    67951, 69862, 71805, 73778, 75783, 77819, 79886, 81985,
    84117, 86280, 88475, 90702, 92962, 95254, 97579, 99937,
    102328, 104751, 107208, 109698, 112222, 114779, 117370, 119994,
    122653, 125345, 128072, 130833, 133628, 136458, 139323, 142222,
    145156, 148125, 151130, 154169, 157244, 160355, 163501, 166683,
    169900, 173154, 176443, 179769, 183131, 186530, 189964, 193436,
    196944, 200489, 204072, 207691, 211347, 215041, 218772, 222540,
    226346, 230190, 234071, 237991, 241948, 245944, 249978, 254050,
    258161, 262310, 266498, 270724, 274990, 279294, 283637, 288020,
    292442, 296903, 301404, 305944, 310523, 315143, 319802, 324502,
    329241, 334021, 338840, 343700, 348601, 353542, 358523, 363546,
    368609, 373713, 378858, 384044, 389271, 394539, 399849, 405201,
    410594, 416028, 421504, 427022, 432582, 438184, 443828, 449515,
    455243, 461014, 466827, 472683, 478582, 484523, 490507, 496534,
    502604, 508717, 514873, 521072, 527315, 533601, 539930, 546303,
    552720, 559181, 565685, 572234, 578826, 585462, 592143, 598868,
    605637, 612451, 619309, 626211, 633159, 640151, 647188, 654270,
    661397, 668569, 675786, 683048, 690356, 697709, 705108, 712552,
    720042, 727577, 735159, 742786, 750459, 758178, 765944, 773755,
    781613, 789517, 797468, 805465, 813509, 821599, 829736, 837920,
    846151, 854429, 862753, 871125, 879545, 888011, 896525, 905086,
    913695, 922351, 931055, 939807, 948606, 957453, 966349, 975292,
    984283, 993323, 1002411, 1011547, 1020731, 1029964, 1039246, 1048576,
};
// clang-format on

// Ottosson's matrices: linear sRGB to cone responses in units of 2^-20, and
// the cube-rooted responses to L, a, b in units of 2^-16.
constexpr std::int64_t to_cone[3][3] = {
    {432246, 562385, 53945},
    {222197, 713765, 112614},
    {92592, 295404, 660581},
};
constexpr std::int64_t to_lab[3][3] = {
    {13792, 52011, -267},
    {129630, -159160, 29530},
    {1698, 51300, -52997},
};

// The largest r with r^3 <= x, for x below 2^51.
std::int64_t integer_cube_root(std::int64_t x) {
    std::int64_t low = 0;
    std::int64_t high = 1 << 17;  // (2^17)^3 = 2^51 > x
    while (high - low > 1) {
        const std::int64_t middle = (low + high) / 2;
        if (middle * middle * middle <= x) {
            low = middle;
        } else {
            high = middle;
        }
    }
    return low;
}

}  // namespace

Oklab oklab_from_rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    const std::int64_t linear[3] = {linear_level[red], linear_level[green], linear_level[blue]};
    std::int64_t rooted[3] = {};
    for (int i = 0; i < 3; ++i) {
        const std::int64_t cone =
            to_cone[i][0] * linear[0] + to_cone[i][1] * linear[1] + to_cone[i][2] * linear[2];
        // Cone responses are in units of 2^-40; scaled to 2^-48 their cube root
        // comes out in units of 2^-16.
        rooted[i] = integer_cube_root(cone << 8);
    }
    std::int32_t lab[3] = {};
    for (int i = 0; i < 3; ++i) {
        const std::int64_t value =
            to_lab[i][0] * rooted[0] + to_lab[i][1] * rooted[1] + to_lab[i][2] * rooted[2];
        // Units of 2^-32 to units of 2^-14, rounded (the shift floors negatives too).
        lab[i] = static_cast<std::int32_t>((value + (std::int64_t{1} << 17)) >> 18);
    }
    return {lab[0], lab[1], lab[2]};
}

const std::array<Oklab, word_count>& word_oklab_table() {
    static const std::array<Oklab, word_count> table = [] {
        std::array<Oklab, word_count> built{};
        for (std::uint32_t word = 0; word < word_count; ++word) {
            const auto w = static_cast<std::uint16_t>(word);
            built[word] = oklab_from_rgb(shown_level(word_red(w)), shown_level(word_green(w)),
                                         shown_level(word_blue(w)));
        }
        return built;
    }();
    return table;
}

}  // namespace tessor
