// Quality and speed of the colour reduction against the plain method it
// replaces, over generated 256x224 pictures of several kinds: for each picture
// the mean and 95th-percentile OKLab distance between what the console shows
// and the input, and the time each method takes (single thread).
//
//   tessor_reduce_quality [--dither] [--colors 15|3|255] [--runs N]
//
// The baseline (this file only) is the usual method: k-means of the tiles'
// average colours in OKLab into the rows; each row's colours by k-means of its
// tiles' pixels, rounded to the 5-bit grid at the end; three rounds of
// reassigning tiles to their best row and refitting. Distances here are
// measured in double precision from the sRGB formulas, independently of the
// fixed-point arithmetic the program uses.
#include "palette/colour_reduction.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using tessor::ColorPicture;

// Width and height are both multiples of 8, so 8x8 units cover a picture exactly, 32 across and 28
// down, 896 in all. unlimited_rows copies whole units and relies on there being no partial ones at
// the right or bottom edge.
constexpr std::int32_t screen_width = 256;
constexpr std::int32_t screen_height = 224;

// ---- pictures ---------------------------------------------------------------

struct Rgb {
    // Channels are sRGB values with 0 as black and 1 as full. Shading code may step a little
    // outside that range, as make_picture clamps each channel when it writes the byte.
    double r = 0, g = 0, b = 0;
};

struct Random {  // splitmix64: a fixed sequence for a fixed seed
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Keeps the top 53 bits, as many as a double holds exactly, and divides by 2^53, so the result
    // is at least 0 and always below 1. painted therefore gets region centres with x below 256 and
    // y below 224.
    double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
};

// Calls shade once for each pixel, left to right and top to bottom. The order matters to a shade
// that carries state: scattered draws three random numbers a call, so another order would give
// another picture.
ColorPicture make_picture(const std::function<Rgb(int, int)>& shade) {
    ColorPicture picture;
    picture.width = screen_width;
    picture.height = screen_height;
    const auto size = static_cast<std::size_t>(4 * screen_width * screen_height);
    picture.pixels.data.reset(new std::uint8_t[size]);
    picture.pixels.size = size;
    for (int y = 0; y < screen_height; ++y) {
        for (int x = 0; x < screen_width; ++x) {
            const Rgb c = shade(x, y);
            std::uint8_t* p = picture.row(y) + 4 * x;
            // Clamping comes first, so that a channel pushed past 1 by grain or by mix stays at
            // 255 instead of wrapping round in the byte. 0.5 gives 127.5, which lround takes up to
            // 128.
            const auto to8 = [](double v) {
                return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
            };
            p[0] = to8(c.r);
            p[1] = to8(c.g);
            p[2] = to8(c.b);
            p[3] = ColorPicture::opaque;
        }
    }
    return picture;
}

// Gives a at t = 0 and b at t = 1. t is not clamped, so a value outside 0..1 carries on past the
// end colour; the water in photo does this slightly where the ripple is negative right at the
// shore.
Rgb mix(const Rgb& a, const Rgb& b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Three cosines a third of a turn apart, one for each channel. h = 0 gives (1, 0.25, 0.25), a red,
// and h = 1 gives the same again, so the hues close into a circle.
Rgb hue(double h) {  // a saturated hue, h in 0..1
    const double r = 0.5 + 0.5 * std::cos(6.2831853 * h);
    const double g = 0.5 + 0.5 * std::cos(6.2831853 * (h - 1.0 / 3));
    const double b = 0.5 + 0.5 * std::cos(6.2831853 * (h - 2.0 / 3));
    return {r, g, b};
}

// Smooth value noise over a lattice of `cell` pixels, octaves summed.
class ValueNoise {
public:
    // Fills the 64x64 lattice with values in 0..1 in one fixed order, so equal seeds give equal
    // noise. Callers set the cell size by scaling the coordinates: noise_texture divides by 24,
    // which makes the cells of the first octave 24 pixels wide.
    explicit ValueNoise(std::uint64_t seed) {
        Random random{seed};
        for (double& v : lattice_)
            v = random.unit();
    }
    // Each octave has about twice the frequency and half the weight of the one before. Dividing by
    // the summed weights keeps the result within 0..1 for any number of octaves: two weigh 0.5 and
    // 0.25, and the sum is divided by 0.75. octaves must be at least 1, or the divisor is 0.
    double at(double x, double y, int octaves) const {
        double sum = 0, amplitude = 0.5, total = 0;
        for (int o = 0; o < octaves; ++o) {
            sum += amplitude * single(x, y);
            total += amplitude;
            // A factor slightly off 2 keeps the lattice points of successive octaves from lining
            // up, which would show as a regular grid.
            x *= 2.03;
            y *= 2.03;
            amplitude *= 0.5;
        }
        return sum / total;
    }

private:
    double single(double x, double y) const {
        const double fx = std::floor(x), fy = std::floor(y);
        // The mask wraps the cell index, so the lattice repeats every 64 cells and higher octaves,
        // whose coordinates run well past 63, still index inside the array. The neighbours read by
        // v are wrapped in the same way, which leaves no seam at the join.
        const int ix = static_cast<int>(fx) & 63, iy = static_cast<int>(fy) & 63;
        const double tx = x - fx, ty = y - fy;
        // Smoothstep weights: 0.25 becomes about 0.156, 0.5 stays 0.5, and the slope is 0 at both
        // ends of a cell. Plain linear weights would leave visible creases along the lattice
        // lines.
        const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
        const auto v = [&](int dx, int dy) {
            return lattice_[static_cast<std::size_t>(((iy + dy) & 63) * 64 + ((ix + dx) & 63))];
        };
        const double top = v(0, 0) + (v(1, 0) - v(0, 0)) * sx;
        const double bottom = v(0, 1) + (v(1, 1) - v(0, 1)) * sx;
        return top + (bottom - top) * sy;
    }
    std::array<double, 64 * 64> lattice_{};
};

// Three bands of smooth colour, where a small palette shows banding most easily: a row of hues
// fading to about half white, a radial blend round a point left of centre, and a diagonal ramp
// that darkens downwards. The ramp wraps with fmod, so it also has sharp jumps from its last
// colour back to its first.
ColorPicture gradients() {
    return make_picture([](int x, int y) {
        const double u = x / 255.0, v = y / 223.0;
        if (y < 75) return mix(hue(u), Rgb{1, 1, 1}, v / 0.35 * 0.5);
        if (y < 150) {
            // 0.875 is 224 / 256, the picture's height over its width. Without it the blend would
            // be stretched into an ellipse, since u and v both run from 0 to 1.
            const double dx = u - 0.3, dy = (v - 0.5) * 0.875;
            const double d = std::sqrt(dx * dx + dy * dy);
            return mix(Rgb{0.95, 0.85, 0.2}, Rgb{0.1, 0.05, 0.35}, std::min(1.0, d * 2.2));
        }
        const double t = std::fmod(u * 3 + v * 0.7, 1.0);
        return mix(mix(Rgb{0.0, 0.3, 0.2}, Rgb{0.9, 0.4, 0.6}, t), Rgb{0, 0, 0}, (v - 0.67) * 1.4);
    });
}

ColorPicture noise_texture(std::uint64_t seed, Rgb low, Rgb middle, Rgb high) {
    const ValueNoise noise(seed);
    Random grain{seed * 7 + 1};
    // The grain is drawn up front, one value for each pixel, so a pixel's grain depends on its
    // position and not on when shade is called for it.
    std::vector<double> grains(static_cast<std::size_t>(screen_width * screen_height));
    for (double& g : grains)
        g = grain.unit() - 0.5;
    // noise and grains are captured by reference, which holds because make_picture has finished
    // calling the lambda before this function returns. The three colours are copied.
    return make_picture([&, low, middle, high](int x, int y) {
        const double n = noise.at(x / 24.0, y / 24.0, 5);
        const double marble = 0.5 + 0.5 * std::sin(x / 17.0 + n * 9.0);
        const double t = std::clamp(0.6 * n + 0.4 * marble, 0.0, 1.0);
        // Two blends joined at t = 0.5: t = 0.25 is halfway from low to middle, t = 0.75 halfway
        // from middle to high. The grain added below is the same for all three channels and at
        // most 0.03 either way, so it changes brightness and hardly the hue.
        Rgb c = t < 0.5 ? mix(low, middle, t * 2) : mix(middle, high, t * 2 - 1);
        const double g = 0.06 * grains[static_cast<std::size_t>(y * screen_width + x)];
        return Rgb{c.r + g, c.g + g, c.b + g};
    });
}

// Splits the picture among 48 random points, each pixel belonging to the nearest one, and fills
// each region with one of 24 muted inks. Regions may share an ink. The gap between the nearest and
// second nearest distance tells how close a pixel is to a border, which is where the outline goes.
ColorPicture painted(std::uint64_t seed) {
    Random random{seed};
    struct Region {
        double x, y;
        Rgb color;
        double shade;
    };
    std::vector<Rgb> inks;
    for (int i = 0; i < 24; ++i)
        inks.push_back(mix(hue(random.unit()), Rgb{0.5, 0.5, 0.5}, random.unit() * 0.6));
    std::vector<Region> regions;
    for (int i = 0; i < 48; ++i) {
        regions.push_back({random.unit() * 256, random.unit() * 224,
                           inks[static_cast<std::size_t>(random.next() % inks.size())],
                           random.unit() < 0.4 ? 0.35 : 0.0});
    }
    return make_picture([regions](int x, int y) {
        double best = 1e9, second = 1e9;
        const Region* owner = &regions[0];
        for (const Region& r : regions) {
            const double d = std::hypot(x - r.x, y - r.y);
            if (d < best) {
                // The old nearest has to move to second before best is overwritten, or the
                // distance to the neighbouring region would be lost and the outlines drawn in the
                // wrong places.
                second = best;
                best = d;
                owner = &r;
            } else if (d < second) {
                second = d;
            }
        }
        // Dark outlines, softened over a pixel and a half as a brush leaves them.
        const Rgb ink{0.08, 0.06, 0.1};
        // 0 gives pure outline and 1 pure fill. A gap of up to 1 between the two distances is all
        // ink, 2.5 or more is all fill, and 1.75 is an even mix.
        const double edge = std::clamp((second - best - 1.0) / 1.5, 0.0, 1.0);
        // Some regions are shaded in three flat steps, as cel painting does,
        // others with a soft light across them.
        const double step = std::floor(std::min(best / 25.0, 2.0));
        // The shaded kind darkens by 0, 0.175 and 0.35 as the distance from the region's point
        // passes 25 and 50 pixels. The other kind starts 30% towards a warm white at the point and
        // fades to its plain ink at 24 pixels.
        Rgb fill = owner->shade > 0
                       ? mix(owner->color, Rgb{0, 0, 0}, owner->shade * step / 2)
                       : mix(owner->color, Rgb{1, 1, 0.9}, std::max(0.0, 0.3 - best / 80.0));
        return mix(ink, fill, edge);
    });
}

// Builds a landscape in four bands from the top: sky with sun and clouds, hills, water and a
// meadow. It mixes broad smooth areas with fine detail, so the units of one picture ask for very
// different palettes. The grain is laid over all bands at the end.
ColorPicture photo(std::uint64_t seed, Rgb sky_top, Rgb sky_bottom, Rgb sun) {
    const ValueNoise noise(seed);
    Random grain{seed + 99};
    std::vector<double> grains(static_cast<std::size_t>(screen_width * screen_height));
    for (double& g : grains)
        g = grain.unit() - 0.5;
    return make_picture([&, sky_top, sky_bottom, sun](int x, int y) {
        const double u = x / 255.0, v = y / 223.0;
        const double g = 0.03 * grains[static_cast<std::size_t>(y * screen_width + x)];
        // Depends on u alone, so it draws one skyline across the picture. It stays between 0.37
        // and 0.59, above the shore at 0.62, so the division by shore - ridge further down has a
        // positive divisor.
        const double ridge = 0.42 + 0.12 * noise.at(u * 3, 0.5, 4) - 0.05 * std::sin(u * 5);
        const double shore = 0.62;
        Rgb c;
        if (v < ridge) {
            c = mix(sky_top, sky_bottom, v / ridge);
            // Scaled by 0.875 to keep the sun round. Within 0.05 the pixel is plain sun; outside,
            // the glow starts at about 0.475 and reaches 0 at a distance of 0.24. Clouds are mixed
            // in afterwards, so they can lie over the sun.
            const double d = std::hypot(u - 0.7, (v - 0.22) * 0.875);
            if (d < 0.05)
                c = sun;
            else
                c = mix(c, sun, std::max(0.0, 0.6 - d * 2.5));
            const double cloud = noise.at(u * 6, v * 14, 4);
            if (cloud > 0.55) c = mix(c, Rgb{1, 1, 1}, (cloud - 0.55) * 2.5);
        } else if (v < shore) {
            const double n = noise.at(u * 20, v * 20, 5);
            const double height = (v - ridge) / (shore - ridge);
            c = mix(Rgb{0.35, 0.38, 0.45}, Rgb{0.15, 0.3, 0.12}, height);
            c = mix(c, Rgb{0.05, 0.08, 0.04}, n * 0.8);
            // Trees: dark blobs along the shore.
            const double tree = noise.at(u * 40, v * 8, 2);
            if (height > 0.6 && tree > 0.62) c = Rgb{0.04, 0.18, 0.06};
        } else if (v < 0.78) {
            // Water: the sky mirrored with ripples.
            const double ripple = std::sin(y * 1.7 + noise.at(u * 10, v * 30, 3) * 6) * 0.03;
            // Runs from the horizon colour at the shore towards the top colour further down, the
            // reverse of the sky above, as a reflection does. The ripple shifts the blend by at
            // most 0.03 and also makes the half-width of the sun's reflection vary between 0.01
            // and 0.07.
            c = mix(sky_bottom, sky_top, (v - shore) / 0.3 + ripple);
            c = mix(c, Rgb{0.0, 0.1, 0.2}, 0.35);
            const double d = std::fabs(u - 0.7);
            if (d < 0.04 + ripple) c = mix(c, sun, 0.6);
        } else {
            const double n = noise.at(u * 50, v * 50, 4);
            c = mix(Rgb{0.3, 0.5, 0.12}, Rgb{0.55, 0.45, 0.15}, n);
            if (n > 0.66) c = Rgb{0.8, 0.2 + n * 0.3, 0.3};  // flowers
        }
        return Rgb{c.r + g, c.g + g, c.b + g};
    });
}

// A picture with in_set false is still reduced, timed and printed by main, but doesn't enter the
// set means or the p95 verdict.
struct NamedPicture {
    std::string name;
    ColorPicture picture;
    bool in_set = true;  // counted in the set's figures
};

// Every pixel an unrelated colour: no method can do well, but it is the most
// work a screen can ask for, so it shows the time bound.
ColorPicture scattered() {
    Random random{42};
    return make_picture([&](int, int) { return Rgb{random.unit(), random.unit(), random.unit()}; });
}

// The names are what --only compares against, and the seeds and colours are fixed, so figures from
// separate runs can be compared. Changing a seed or a colour changes the set figures too.
std::vector<NamedPicture> all_pictures() {
    std::vector<NamedPicture> pictures;
    pictures.push_back({"gradients", gradients()});
    pictures.push_back({"noise-marble", noise_texture(11, {0.1, 0.05, 0.02}, {0.6, 0.45, 0.3},
                                                      {0.95, 0.92, 0.85})});
    pictures.push_back(
        {"noise-lichen", noise_texture(23, {0.05, 0.15, 0.3}, {0.3, 0.7, 0.2}, {0.95, 0.8, 0.3})});
    pictures.push_back({"painted-a", painted(5)});
    pictures.push_back({"painted-b", painted(17)});
    pictures.push_back({"photo-day", photo(3, {0.2, 0.45, 0.9}, {0.75, 0.85, 0.95}, {1, 1, 0.85})});
    pictures.push_back(
        {"photo-dusk", photo(8, {0.15, 0.1, 0.35}, {0.95, 0.5, 0.25}, {1, 0.85, 0.4})});
    pictures.push_back({"scattered", scattered(), false});
    return pictures;
}

// ---- measuring in double precision -----------------------------------------

struct Lab {
    double l = 0, a = 0, b = 0;
};

// The sRGB decoding curve, straight near black and a power curve above it. A channel of 0.5 is
// only about 0.214 in linear light, which is why the matrices in lab_of can't be applied to the
// stored values directly.
double linear(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Decodes to linear light, mixes the channels into three cone responses, takes cube roots and
// mixes those into lightness and two colour axes. White makes all three responses about 1, which
// gives a lightness of 1 and both colour axes at about 0.
Lab lab_of(std::uint8_t r8, std::uint8_t g8, std::uint8_t b8) {
    const double r = linear(r8 / 255.0), g = linear(g8 / 255.0), b = linear(b8 / 255.0);
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

// Squared, as comparing candidates needs no root. Code that records a distance for the figures
// takes the square root itself, so means and percentiles are in plain OKLab units while the
// k-means and row errors are in squared ones.
double distance2(const Lab& x, const Lab& y) {
    return (x.l - y.l) * (x.l - y.l) + (x.a - y.a) * (x.a - y.a) + (x.b - y.b) * (x.b - y.b);
}

// Widens a 5-bit level to 8 bits by repeating its top bits at the bottom, so that 0 stays 0 and 31
// becomes 255; 16 becomes 132. A plain shift would stop at 248 and make white measure as grey.
std::uint8_t shown(std::uint32_t level) {
    return static_cast<std::uint8_t>((level << 3) | (level >> 2));
}

// A word holds red in its low five bits, then green, then blue. round_to_word and the word
// comparison in main pack in this same order, and all three must agree.
Lab lab_of_word(std::uint16_t w) {
    return lab_of(shown(w & 31U), shown((w >> 5) & 31U), shown((w >> 10) & 31U));
}

// OKLab of every 15-bit word, indexed by the word and built on the first call. Matching pixels
// against palettes then costs one lookup for each candidate instead of three cube roots and three
// power curves.
const std::vector<Lab>& word_labs() {
    static const std::vector<Lab> table = [] {
        std::vector<Lab> t(32768);
        for (std::uint32_t w = 0; w < 32768; ++w)
            t[w] = lab_of_word(static_cast<std::uint16_t>(w));
        return t;
    }();
    return table;
}

// i counts pixels, not bytes. Rows must lie directly after each other with no padding, as
// make_picture lays them out. Alpha isn't looked at.
Lab pixel_lab(const ColorPicture& picture, std::int64_t i) {
    const std::uint8_t* p = picture.pixels.data.get() + 4 * i;
    return lab_of(p[0], p[1], p[2]);
}

struct Quality {
    double mean = 0, p95 = 0;
};

// The mean and 95th percentile of the pixels' distances (none: both 0).
Quality summary(std::vector<double> distances) {
    Quality quality;
    if (distances.empty()) return quality;
    double sum = 0;
    for (const double d : distances)
        sum += d;
    quality.mean = sum / static_cast<double>(distances.size());
    std::sort(distances.begin(), distances.end());
    quality.p95 =
        distances[static_cast<std::size_t>(0.95 * static_cast<double>(distances.size() - 1))];
    return quality;
}

// Scores a finished reduction by looking up what each pixel would show. It treats both methods
// alike, as it reads only the rows, unit rows and values that baseline and reduce_colors both
// return.
Quality measure(const ColorPicture& picture, const tessor::ReductionRequest& request,
                const tessor::Reduction& reduction) {
    const auto& words = word_labs();
    std::vector<double> distances;
    const std::int32_t across = (picture.width + request.unit_width - 1) / request.unit_width;
    for (std::int32_t y = 0; y < picture.height; ++y) {
        for (std::int32_t x = 0; x < picture.width; ++x) {
            const std::int64_t i = std::int64_t{y} * picture.width + x;
            const std::uint8_t value = reduction.values[static_cast<std::size_t>(i)];
            // Value 0 carries no colour and has no distance to measure. The others are one more
            // than their index in the row, hence value - 1 below.
            if (value == 0) continue;
            // Units are numbered left to right, then down. With 8x8 units across is 32, so the
            // pixel at x = 20, y = 9 falls in unit 1 * 32 + 2 = 34.
            const std::int32_t unit = (y / request.unit_height) * across + x / request.unit_width;
            const auto& row = reduction.rows[static_cast<std::size_t>(
                reduction.unit_rows[static_cast<std::size_t>(unit)])];
            distances.push_back(
                std::sqrt(distance2(words[row[value - 1U]], pixel_lab(picture, i))));
        }
    }
    return summary(std::move(distances));
}

// Every pixel shown as its nearest word, each unit with a row of its own:
// the floor that the grid alone sets.
Quality grid_floor(const ColorPicture& picture) {
    const auto& words = word_labs();
    std::vector<double> distances;
    for (std::int64_t i = 0; i < std::int64_t{picture.width} * picture.height; ++i) {
        const Lab lab = pixel_lab(picture, i);
        double best = 1e9;
        for (std::uint32_t w = 0; w < 32768; ++w)
            best = std::min(best, distance2(lab, words[w]));
        distances.push_back(std::sqrt(best));
    }
    return summary(std::move(distances));
}

// Every unit with a row of its own (rows unlimited): the floor that sharing
// rows sets, measured with the program's own fitting.
Quality unlimited_rows(const ColorPicture& picture, const tessor::ReductionRequest& request) {
    const auto& words = word_labs();
    std::vector<double> distances;
    for (std::int32_t uy = 0; uy < picture.height; uy += request.unit_height) {
        for (std::int32_t ux = 0; ux < picture.width; ux += request.unit_width) {
            // Each unit is cut out as a picture of its own and reduced with a single row, so it
            // competes with no other unit. The copy always takes a full unit, so the picture's
            // sides must be multiples of the unit's.
            ColorPicture unit;
            unit.width = request.unit_width;
            unit.height = request.unit_height;
            const auto size = static_cast<std::size_t>(4 * unit.width * unit.height);
            unit.pixels.data.reset(new std::uint8_t[size]);
            unit.pixels.size = size;
            for (std::int32_t y = 0; y < unit.height; ++y)
                std::memcpy(unit.row(y), picture.row(uy + y) + 4 * ux,
                            static_cast<std::size_t>(4 * unit.width));
            tessor::ReductionRequest own = request;
            own.picture = &unit;
            own.available_rows = 1;
            own.unit_width = unit.width;
            own.unit_height = unit.height;
            const tessor::Reduction r = tessor::reduce_colors(own);
            for (std::int32_t i = 0; i < unit.width * unit.height; ++i) {
                const std::uint8_t v = r.values[static_cast<std::size_t>(i)];
                if (v == 0) continue;
                distances.push_back(
                    std::sqrt(distance2(words[r.rows[0][v - 1U]], pixel_lab(unit, i))));
            }
        }
    }
    return summary(std::move(distances));
}

// ---- the baseline ------------------------------------------------------------

struct Point {
    Lab lab;
    double weight = 0;
};

// Weighted k-means: k-means++ seeding from a fixed seed, then Lloyd rounds.
std::vector<Lab> kmeans(const std::vector<Point>& points, std::size_t k, std::vector<Lab> centres,
                        int rounds, std::uint64_t seed) {
    if (points.empty()) return {};
    if (centres.empty()) {
        Random random{seed};
        std::vector<double> d(points.size(), 1e300);
        centres.push_back(points[static_cast<std::size_t>(random.next() % points.size())].lab);
        while (centres.size() < std::min(k, points.size())) {
            double total = 0;
            for (std::size_t i = 0; i < points.size(); ++i) {
                // d holds each point's squared distance to its nearest centre so far. Only the
                // newest centre can lower it, so comparing with that one is enough.
                d[i] = std::min(d[i], distance2(points[i].lab, centres.back()));
                total += d[i] * points[i].weight;
            }
            // Nothing is left over when every point already sits on a centre, as happens with
            // fewer distinct colours than k. Stopping here avoids adding duplicate centres.
            if (total <= 0) break;
            double pick = random.unit() * total;
            // Draws a point with a chance proportional to weight times squared distance. With
            // shares 1 and 3 and a pick of 2, the first leaves 1 and the second goes below 0, so
            // the second is taken. The last point is the fallback in case rounding leaves pick
            // just above 0.
            std::size_t chosen = points.size() - 1;
            for (std::size_t i = 0; i < points.size(); ++i) {
                pick -= d[i] * points[i].weight;
                if (pick <= 0) {
                    chosen = i;
                    break;
                }
            }
            centres.push_back(points[chosen].lab);
        }
    }
    for (int round = 0; round < rounds; ++round) {
        std::vector<Lab> sum(centres.size());
        std::vector<double> weight(centres.size(), 0);
        for (const Point& p : points) {
            std::size_t best = 0;
            double best_d = 1e300;
            for (std::size_t j = 0; j < centres.size(); ++j) {
                const double d = distance2(p.lab, centres[j]);
                if (d < best_d) {
                    best_d = d;
                    best = j;
                }
            }
            sum[best].l += p.weight * p.lab.l;
            sum[best].a += p.weight * p.lab.a;
            sum[best].b += p.weight * p.lab.b;
            weight[best] += p.weight;
        }
        for (std::size_t j = 0; j < centres.size(); ++j) {
            // A centre that attracted no points stays where it is; dividing by its zero weight
            // would turn it into NaN.
            if (weight[j] > 0)
                centres[j] = {sum[j].l / weight[j], sum[j].a / weight[j], sum[j].b / weight[j]};
        }
    }
    return centres;
}

// OKLab back to the nearest 5-bit level of each sRGB channel.
std::uint16_t round_to_word(const Lab& lab) {
    const double l = std::pow(lab.l + 0.3963377774 * lab.a + 0.2158037573 * lab.b, 3);
    const double m = std::pow(lab.l - 0.1055613458 * lab.a - 0.0638541728 * lab.b, 3);
    const double s = std::pow(lab.l - 0.0894841775 * lab.a - 1.2914855480 * lab.b, 3);
    const double lin[3] = {4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
                           -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
                           -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s};
    std::uint32_t level[3];
    for (int c = 0; c < 3; ++c) {
        const double v = std::clamp(lin[c], 0.0, 1.0);
        const double srgb = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
        level[c] = static_cast<std::uint32_t>(std::lround(std::clamp(srgb, 0.0, 1.0) * 31.0));
    }
    return static_cast<std::uint16_t>((level[2] << 10) | (level[1] << 5) | level[0]);
}

// Sorts the units into rows by average colour, fits each row's palette, then alternates between
// moving units to better rows and refitting. request.dither isn't read and every pixel is taken as
// opaque, so each pixel simply gets the nearest colour of its unit's row.
tessor::Reduction baseline(const ColorPicture& picture, const tessor::ReductionRequest& request) {
    const auto& words = word_labs();
    const std::int32_t across = (picture.width + request.unit_width - 1) / request.unit_width;
    const std::int32_t down = (picture.height + request.unit_height - 1) / request.unit_height;
    const auto units = static_cast<std::size_t>(across * down);
    const auto k = static_cast<std::size_t>(request.row_colors);
    std::vector<std::vector<Point>> unit_points(units);
    for (std::int32_t y = 0; y < picture.height; ++y) {
        for (std::int32_t x = 0; x < picture.width; ++x) {
            const std::int64_t i = std::int64_t{y} * picture.width + x;
            const auto unit = static_cast<std::size_t>((y / request.unit_height) * across +
                                                       x / request.unit_width);
            unit_points[unit].push_back({pixel_lab(picture, i), 1});
        }
    }
    std::vector<Point> averages;
    for (const auto& points : unit_points) {
        Lab sum;
        for (const Point& p : points) {
            sum.l += p.lab.l;
            sum.a += p.lab.a;
            sum.b += p.lab.b;
        }
        const auto n = static_cast<double>(points.size());
        averages.push_back({{sum.l / n, sum.a / n, sum.b / n}, 1});
    }
    const std::size_t rows = static_cast<std::size_t>(request.available_rows);
    // Can return fewer groups than rows when the units have fewer distinct averages. From here on
    // groups.size() is the number of rows in use, and the returned reduction has that many.
    const std::vector<Lab> groups = kmeans(averages, rows, {}, 16, 1);
    std::vector<std::int32_t> unit_rows(units, 0);
    for (std::size_t u = 0; u < units; ++u) {
        double best = 1e300;
        for (std::size_t r = 0; r < groups.size(); ++r) {
            const double d = distance2(averages[u].lab, groups[r]);
            if (d < best) {
                best = d;
                unit_rows[u] = static_cast<std::int32_t>(r);
            }
        }
    }
    std::vector<std::vector<Lab>> centres(groups.size());
    std::vector<std::vector<std::uint16_t>> palettes(groups.size());
    const auto fit_rows = [&] {
        for (std::size_t r = 0; r < groups.size(); ++r) {
            std::vector<Point> points;
            for (std::size_t u = 0; u < units; ++u) {
                if (unit_rows[u] == static_cast<std::int32_t>(r))
                    points.insert(points.end(), unit_points[u].begin(), unit_points[u].end());
            }
            // Refines the unrounded centres of the last fit, so rounding errors don't build up
            // over the rounds. A row that no unit uses passes no points, gets no centres back and
            // ends with an empty palette, which is why the loops over rows skip empty ones.
            centres[r] = kmeans(points, k, centres[r], 16, 2 + r);
            palettes[r].clear();
            for (const Lab& c : centres[r]) {
                const std::uint16_t w = round_to_word(c);
                // Two centres can round to the same word, and a second copy would add nothing. The
                // palette can therefore be shorter than k and doesn't match the centres index for
                // index.
                if (std::find(palettes[r].begin(), palettes[r].end(), w) == palettes[r].end())
                    palettes[r].push_back(w);
            }
        }
    };
    // The summed squared distance from a unit's pixels to their nearest colours in row r, using
    // the rounded words and not the centres. Units are thus judged by what would be shown.
    const auto error_under = [&](std::size_t u, std::size_t r) {
        double error = 0;
        for (const Point& p : unit_points[u]) {
            double best = 1e300;
            for (const std::uint16_t w : palettes[r])
                best = std::min(best, distance2(p.lab, words[w]));
            error += best;
        }
        return error;
    };
    fit_rows();
    // The first assignment compared only average colours, which says little about a unit with
    // strong contrasts. These rounds compare the actual pixel error under each palette.
    for (int round = 0; round < 3; ++round) {
        for (std::size_t u = 0; u < units; ++u) {
            double best = 1e300;
            for (std::size_t r = 0; r < groups.size(); ++r) {
                if (palettes[r].empty()) continue;
                const double e = error_under(u, r);
                if (e < best) {
                    best = e;
                    unit_rows[u] = static_cast<std::int32_t>(r);
                }
            }
        }
        fit_rows();
    }
    // Rows emptied by the reassignment keep their old colours; tiles still
    // choose among non-empty palettes only.
    for (std::size_t u = 0; u < units; ++u) {
        // The last fit_rows changed the palettes after the units had chosen, so each unit chooses
        // once more before its pixels are matched. No refit follows, so rows and unit_rows agree
        // in the result.
        double best = 1e300;
        for (std::size_t r = 0; r < groups.size(); ++r) {
            if (palettes[r].empty()) continue;
            const double e = error_under(u, r);
            if (e < best) {
                best = e;
                unit_rows[u] = static_cast<std::int32_t>(r);
            }
        }
    }
    tessor::Reduction reduction;
    reduction.rows = palettes;
    reduction.unit_rows = unit_rows;
    reduction.values.assign(static_cast<std::size_t>(picture.width * picture.height), 0);
    for (std::int32_t y = 0; y < picture.height; ++y) {
        for (std::int32_t x = 0; x < picture.width; ++x) {
            const std::int64_t i = std::int64_t{y} * picture.width + x;
            const auto unit = static_cast<std::size_t>((y / request.unit_height) * across +
                                                       x / request.unit_width);
            const auto& palette = palettes[static_cast<std::size_t>(unit_rows[unit])];
            const Lab lab = pixel_lab(picture, i);
            std::size_t best = 0;
            double best_d = 1e300;
            for (std::size_t j = 0; j < palette.size(); ++j) {
                const double d = distance2(lab, words[palette[j]]);
                if (d < best_d) {
                    best_d = d;
                    best = j;
                }
            }
            // Stored one up, as measure takes 0 to mean no colour. With 255 colours a row the
            // highest index is 254, so the value still fits a byte.
            reduction.values[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(best + 1);
        }
    }
    return reduction;
}

// ---- the table ---------------------------------------------------------------

template <typename Run>
double median_milliseconds(int runs, Run run) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    bool dither = false;
    int colors = 15;
    int runs = 3;
    int rows = 8;
    std::string only;
    // Only a digest of each result (FNV-1a over rows, unit rows and values), for
    // comparing the bytes of builds on different systems.
    bool digest = false;
    // Writes the picture named by --only as raw RGBA bytes to this file.
    std::string raw;
    bool floor = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--dither")
            dither = true;
        else if (arg == "--floor")
            floor = true;
        else if (arg == "--colors" && i + 1 < argc)
            colors = std::atoi(argv[++i]);
        else if (arg == "--digest")
            digest = true;
        else if (arg == "--raw" && i + 1 < argc)
            raw = argv[++i];
        else if (arg == "--only" && i + 1 < argc)
            only = argv[++i];
        else if (arg == "--rows" && i + 1 < argc)
            rows = std::atoi(argv[++i]);
        else if (arg == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else {
            // Reached by an unknown option, and also by one that needs a value but stands last, as
            // its i + 1 < argc test fails.
            std::fprintf(stderr,
                         "usage: %s [--dither] [--floor] [--colors 15|3|255] [--rows N] [--runs N] "
                         "[--only PICTURE] [--digest] [--raw FILE]\n",
                         argv[0]);
            return 1;
        }
    }
    const std::vector<NamedPicture> pictures = all_pictures();
    std::printf("%d colours a row, %s, median of %d runs\n", colors,
                colors == 255 ? "one unit, one row" : "8x8 units, 8 rows", runs);
    std::printf("%-19s | %-27s | %-27s | %s\n", "", "baseline", "tessor", "tessor / baseline");
    std::printf("%-19s | %8s %8s %9s | %8s %8s %9s | %6s %6s%s\n", "picture", "mean", "p95", "ms",
                "mean", "p95", "ms", "mean", "p95",
                floor ? " | floor means: grid, a row a unit" : "");
    double base_sum = 0, ours_sum = 0;
    int measured = 0;
    bool p95_held = true;
    for (const NamedPicture& named : pictures) {
        if (!only.empty() && named.name != only) continue;
        tessor::ReductionRequest request;
        request.picture = &named.picture;
        request.row_colors = colors;
        request.dither = dither;
        request.available_rows = rows;
        // 255 colours means one palette for the whole picture, so the picture becomes a single
        // unit with a single row, and --rows has no effect.
        if (colors == 255) {
            request.unit_width = named.picture.width;
            request.unit_height = named.picture.height;
            request.available_rows = 1;
        }
        if (!raw.empty()) {
            std::FILE* file = std::fopen(raw.c_str(), "wb");
            // The order of the tests matters: fclose runs only after a complete write, and its
            // result counts because buffered bytes may fail to reach the disk only then. Each
            // selected picture goes to the same file, so without --only the last one is what
            // remains.
            if (file == nullptr ||
                std::fwrite(named.picture.pixels.data.get(), 1, named.picture.pixels.size, file) !=
                    named.picture.pixels.size ||
                std::fclose(file) != 0) {
                std::fprintf(stderr, "can't write %s\n", raw.c_str());
                return 1;
            }
            continue;
        }
        if (digest) {
            const tessor::Reduction result = tessor::reduce_colors(request);
            std::uint64_t hash = 0xCBF29CE484222325ULL;
            const auto add = [&](std::uint64_t v) { hash = (hash ^ v) * 0x100000001B3ULL; };
            for (const auto& row : result.rows) {
                // Hashing the length first makes the row boundaries count. Without it, rows {1, 2}
                // and {3} would give the same digest as {1} and {2, 3}.
                add(row.size());
                for (const std::uint16_t w : row)
                    add(w);
            }
            for (const std::int32_t r : result.unit_rows)
                add(static_cast<std::uint64_t>(r));
            for (const std::uint8_t v : result.values)
                add(v);
            // The input gets a hash of its own, since the pictures come from floating-point
            // formulas whose last digits can differ between systems. If this one differs, a
            // differing reduction hash says nothing about the reduction itself.
            std::uint64_t input = 0xCBF29CE484222325ULL;
            for (std::size_t i = 0; i < named.picture.pixels.size; ++i)
                input = (input ^ named.picture.pixels.data[i]) * 0x100000001B3ULL;
            std::printf("%-19s picture %016llx reduction %016llx\n", named.name.c_str(),
                        static_cast<unsigned long long>(input),
                        static_cast<unsigned long long>(hash));
            continue;
        }
        // Declared outside the timed calls so that the last run's result survives for measuring,
        // and the measuring stays out of the times.
        tessor::Reduction base, ours;
        const double base_ms =
            median_milliseconds(runs, [&] { base = baseline(named.picture, request); });
        const double ours_ms =
            median_milliseconds(runs, [&] { ours = tessor::reduce_colors(request); });
        const Quality bq = measure(named.picture, request, base);
        const Quality oq = measure(named.picture, request, ours);

        // A picture whose own words already fit keeps them (no reduction is
        // needed); its row is marked, as the comparison then shows rounding only.
        bool own_words = true;
        // Compares each pixel's top five bits per channel with the word the reduction gave it.
        // (200, 100, 50) cuts down to 25, 12 and 6, which packs to 6553. The break leaves only the
        // inner loop; own_words in the outer condition ends the rest.
        for (std::int32_t y = 0; y < named.picture.height && own_words; ++y) {
            for (std::int32_t x = 0; x < named.picture.width; ++x) {
                const std::int64_t i = std::int64_t{y} * named.picture.width + x;
                const std::int32_t across =
                    (named.picture.width + request.unit_width - 1) / request.unit_width;
                const std::int32_t unit =
                    (y / request.unit_height) * across + x / request.unit_width;
                const auto& row = ours.rows[static_cast<std::size_t>(
                    ours.unit_rows[static_cast<std::size_t>(unit)])];
                const std::uint8_t* p = named.picture.row(y) + 4 * x;
                const auto word = static_cast<std::uint16_t>(((p[2] >> 3) << 10) |
                                                             ((p[1] >> 3) << 5) | (p[0] >> 3));
                if (row[ours.values[static_cast<std::size_t>(i)] - 1U] != word) {
                    own_words = false;
                    break;
                }
            }
        }
        const std::string label = named.name + (own_words       ? " (fits)"
                                                : !named.in_set ? " (time)"
                                                                : "");
        if (!own_words && named.in_set) {  // the set's figures are over pictures that need reducing
            ++measured;
            base_sum += bq.mean;
            ours_sum += oq.mean;
            p95_held = p95_held && oq.p95 <= bq.p95;
        }
        std::printf("%-19s | %8.5f %8.5f %9.1f | %8.5f %8.5f %9.1f | %6.3f %6.3f", label.c_str(),
                    bq.mean, bq.p95, base_ms, oq.mean, oq.p95, ours_ms, oq.mean / bq.mean,
                    oq.p95 / bq.p95);
        if (floor)
            std::printf(" | %8.5f %8.5f", grid_floor(named.picture).mean,
                        unlimited_rows(named.picture, request).mean);
        std::printf("\n");
    }
    // Digest mode measures no distances, so the sums and the picture count are still 0 and there
    // is no set line to print.
    if (digest) return 0;
    // Every picture has the same number of opaque pixels, so the mean over the
    // set is the mean of the pictures' means. Pictures marked "(fits)" keep
    // their own words and are left out, as is the scattered picture "(time)".
    std::printf("set mean: baseline %.5f, tessor %.5f, ratio %.3f; p95 %s\n", base_sum / measured,
                ours_sum / measured, ours_sum / base_sum,
                p95_held ? "no worse on every picture" : "WORSE on at least one picture");
    return 0;
}
