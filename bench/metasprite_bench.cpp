// Metasprites on generated character sheets: how many hardware sprites and
// tiles the cover takes against two plain covers, and how long a sheet takes.
//
//   build/bench/bench/metasprite_bench [--rounds N] [--dump FILE [--sheet N]]
//
// --dump writes sheet N's frames and sprites as text (see main). The exit
// status is 1 when a goal is missed on some sheet.
//
// Each sheet is one character drawn by code: a shaded head, torso, arms and
// legs with a dark outline, posed through idle, walk, run, attack, jump and
// hurt cycles (64 frames of 32x32, origin at the feet), the walk also facing
// left as the mirror image; some characters hold a sword through the walk
// and the run, some are broad. The plain cover is every 8x8 cell of a frame's
// grid holding an opaque pixel as one small sprite; its tiles are those
// cells with duplicates and mirror images shared. The grid cover is the
// fewest sprites of both sizes with corners on the 8-pixel grid, found by a
// plain exhaustive search here. Tiles are the tile numbers the sprites use,
// blank ones included. The time is the cover, the rows and the sheet. The
// cover may give a frame one sprite beyond its fewest (never more than the
// grid cover) where the sheet then takes fewer tiles: "proven" counts the
// frames whose count the search proved the fewest and that kept to it.
#include "metasprite/cover.hpp"
#include "metasprite/sprite_rows.hpp"
#include "metasprite/sprite_sheet_layout.hpp"
#include "metasprite/square_fit.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using tessor::Frame;
using tessor::PlacedSprite;
using tessor::SpriteSizes;

constexpr std::int32_t side = 32;

// Sixteen directions, x and y times 64 (y grows downwards).
constexpr std::array<int, 16> cos64 = {64,  59,  45,  24,  0, -24, -45, -59,
                                       -64, -59, -45, -24, 0, 24,  45,  59};
constexpr std::array<int, 16> sin64 = {0, 24,  45,  59,  64,  59,  45,  24,
                                       0, -24, -45, -59, -64, -59, -45, -24};

std::uint16_t word(int r, int g, int b) {
    const auto clamp = [](int v) { return std::clamp(v, 0, 31); };
    return static_cast<std::uint16_t>(clamp(b) << 10 | clamp(g) << 5 | clamp(r));
}

// Light, middle and dark shades of one colour.
struct Ramp {
    std::array<std::uint16_t, 3> shade{};
};

Ramp ramp(int r, int g, int b) {
    return {{word(r + 6, g + 6, b + 6), word(r, g, b), word(r - 7, g - 7, b - 7)}};
}

struct Character {
    Ramp skin, hair, shirt, pants, metal;
    std::uint16_t outline = 0, eye = 0, boot = 0;
    int head_radius = 5, torso_width = 8, torso_height = 9, leg_length = 8, arm_length = 7;
    bool hat = false;
    // Walks and runs with the sword held before it, the arms still: the
    // upper body is the same in every step.
    bool armed = false;
};

Character character(std::mt19937& random) {
    const auto pick = [&random](int low, int high) {
        return low + static_cast<int>(random() % static_cast<unsigned>(high - low + 1));
    };
    Character c;
    c.skin = ramp(pick(20, 26), pick(14, 20), pick(10, 15));
    c.hair = ramp(pick(4, 24), pick(3, 16), pick(2, 10));
    c.shirt = ramp(pick(6, 24), pick(6, 24), pick(6, 24));
    c.pants = ramp(pick(4, 16), pick(4, 16), pick(8, 22));
    c.metal = ramp(22, 22, 24);
    c.outline = word(2, 2, pick(3, 6));
    c.eye = word(31, 31, 31);
    c.boot = word(pick(6, 10), 5, 3);
    c.head_radius = pick(4, 6);
    c.torso_width = pick(6, 9);
    c.torso_height = pick(7, 9);
    c.leg_length = pick(6, 8);
    c.arm_length = pick(6, 8);
    c.hat = pick(0, 1) == 1;
    c.armed = pick(0, 1) == 1;
    if (pick(0, 2) == 0) c.torso_width = pick(10, 12);  // a broad one now and then
    return c;
}

class Canvas {
public:
    Canvas()
        : frame_{side, side, std::vector<std::uint16_t>(side * side, tessor::transparent_pixel)} {}

    void put(int x, int y, std::uint16_t colour) {
        if (x < 0 || y < 0 || x >= side || y >= side) return;
        frame_.pixels[static_cast<std::size_t>(y * side + x)] = colour;
    }

    // Lit from the top left: the shade follows dx + dy against the size.
    void ellipse(int cx, int cy, int rx, int ry, const Ramp& colours) {
        for (int y = cy - ry; y <= cy + ry; ++y) {
            for (int x = cx - rx; x <= cx + rx; ++x) {
                const int dx = x - cx;
                const int dy = y - cy;
                if (dx * dx * ry * ry + dy * dy * rx * rx > rx * rx * ry * ry) continue;
                put(x, y, colours.shade[shade(dx * ry + dy * rx, rx * ry)]);
            }
        }
    }

    void box(int left, int top, int width, int height, const Ramp& colours) {
        for (int y = top; y < top + height; ++y) {
            for (int x = left; x < left + width; ++x) {
                put(x, y,
                    colours.shade[shade(2 * (x - left) - width + 2 * (y - top) - height,
                                        width + height)]);
            }
        }
    }

    // A limb of the given thickness from (x0, y0) to (x1, y1), darker on its
    // lower right side.
    void limb(int x0, int y0, int x1, int y1, int thickness, const Ramp& colours) {
        const int dx = x1 - x0;
        const int dy = y1 - y0;
        const int length2 = std::max(dx * dx + dy * dy, 1);
        for (int y = std::min(y0, y1) - thickness; y <= std::max(y0, y1) + thickness; ++y) {
            for (int x = std::min(x0, x1) - thickness; x <= std::max(x0, x1) + thickness; ++x) {
                const int t = std::clamp((x - x0) * dx + (y - y0) * dy, 0, length2);
                const int px = x0 * length2 + t * dx;  // nearest point, times length2
                const int py = y0 * length2 + t * dy;
                const int ex = x * length2 - px;
                const int ey = y * length2 - py;
                const std::int64_t distance2 = std::int64_t{ex} * ex + std::int64_t{ey} * ey;
                const std::int64_t reach = std::int64_t{thickness} * length2;
                if (4 * distance2 > reach * reach) continue;
                put(x, y, colours.shade[shade(ex + ey, thickness * length2)]);
            }
        }
    }

    // Every transparent pixel beside an opaque one becomes the outline.
    void outline(std::uint16_t colour) {
        const Frame before = frame_;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                if (tessor::is_opaque(before.at(x, y))) continue;
                const bool edge = tessor::is_opaque(before.at(x - 1, y)) ||
                                  tessor::is_opaque(before.at(x + 1, y)) ||
                                  tessor::is_opaque(before.at(x, y - 1)) ||
                                  tessor::is_opaque(before.at(x, y + 1));
                if (edge) put(x, y, colour);
            }
        }
    }

    [[nodiscard]] const Frame& frame() const { return frame_; }

private:
    static std::size_t shade(int along, int size) {
        if (2 * along < -size) return 0;
        if (2 * along > size) return 2;
        return 1;
    }

    Frame frame_;
};

struct Pose {
    int bob = 0;                      // body lowered by this many pixels
    int lean = 0;                     // upper body shifted forward
    int front_leg = 4, back_leg = 4;  // directions (4 is straight down)
    int front_arm = 4, back_arm = 4;
    bool sword = false;
    int crouch = 0;  // legs shortened
    int lift = 0;    // whole body raised (jump)
};

Frame draw(const Character& c, const Pose& pose) {
    Canvas canvas;
    const int feet = side - 2 - pose.lift;
    const int leg = c.leg_length - pose.crouch;
    const int hip_y = feet - leg;
    const int hip_x = side / 2;
    const int torso_top = hip_y - c.torso_height + pose.bob;
    const int shoulder_y = torso_top + 2;
    const int body_x = hip_x + pose.lean;
    const auto end_of = [](int x, int y, int length, int direction, bool is_x) {
        return is_x ? x + length * cos64[static_cast<std::size_t>(direction)] / 64
                    : y + length * sin64[static_cast<std::size_t>(direction)] / 64;
    };
    // Back limbs first, then the body, then the front limbs over it.
    const int bax = end_of(body_x - 1, shoulder_y, c.arm_length, pose.back_arm, true);
    const int bay = end_of(body_x - 1, shoulder_y, c.arm_length, pose.back_arm, false);
    canvas.limb(body_x - 1, shoulder_y, bax, bay, 3, c.shirt);
    canvas.ellipse(bax, bay, 1, 1, c.skin);
    const int blx = end_of(hip_x - 1, hip_y, leg, pose.back_leg, true);
    const int bly = end_of(hip_x - 1, hip_y, leg, pose.back_leg, false);
    canvas.limb(hip_x - 1, hip_y, blx, bly, 3, c.pants);
    canvas.box(blx - 1, bly, 4, 2, Ramp{{c.boot, c.boot, c.boot}});
    canvas.box(body_x - c.torso_width / 2, torso_top, c.torso_width, c.torso_height, c.shirt);
    const int flx = end_of(hip_x + 1, hip_y, leg, pose.front_leg, true);
    const int fly = end_of(hip_x + 1, hip_y, leg, pose.front_leg, false);
    canvas.limb(hip_x + 1, hip_y, flx, fly, 3, c.pants);
    canvas.box(flx - 1, fly, 4, 2, Ramp{{c.boot, c.boot, c.boot}});
    const int head_y = torso_top - c.head_radius + 1;
    canvas.ellipse(body_x + 1, head_y, c.head_radius, c.head_radius, c.skin);
    canvas.ellipse(body_x, head_y - c.head_radius / 2, c.head_radius, c.head_radius / 2 + 1,
                   c.hair);
    if (c.hat)
        canvas.box(body_x - c.head_radius, head_y - c.head_radius - 1, 2 * c.head_radius + 2, 2,
                   c.shirt);
    canvas.put(body_x + c.head_radius - 1, head_y, c.eye);
    const int fax = end_of(body_x + 1, shoulder_y, c.arm_length, pose.front_arm, true);
    const int fay = end_of(body_x + 1, shoulder_y, c.arm_length, pose.front_arm, false);
    canvas.limb(body_x + 1, shoulder_y, fax, fay, 3, c.shirt);
    if (pose.sword) {
        const int sx = end_of(fax, fay, 9, (pose.front_arm + 14) % 16, true);
        const int sy = end_of(fax, fay, 9, (pose.front_arm + 14) % 16, false);
        canvas.limb(fax, fay, sx, sy, 2, c.metal);
    }
    canvas.ellipse(fax, fay, 1, 1, c.skin);
    canvas.outline(c.outline);
    return canvas.frame();
}

Frame mirrored(const Frame& frame) {
    Frame result = frame;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
            result.pixels[static_cast<std::size_t>(y * frame.width + x)] =
                frame.at(frame.width - 1 - x, y);
    return result;
}

std::vector<Frame> character_sheet(std::uint32_t seed) {
    std::mt19937 random(seed);
    const Character c = character(random);
    std::vector<Frame> frames;
    // Idle: breathing, the arms hanging.
    for (int i = 0; i < 8; ++i) {
        Pose pose;
        pose.bob = (i / 2) % 2;
        pose.front_arm = 3 + (i / 4);
        frames.push_back(draw(c, pose));
    }
    // Walk: legs and arms swing in opposition.
    const int swing[8] = {2, 3, 4, 5, 6, 5, 4, 3};
    std::vector<Frame> walk;
    for (int i = 0; i < 16; ++i) {
        Pose pose;
        pose.front_leg = swing[i % 8];
        pose.back_leg = 8 - swing[i % 8];
        pose.front_arm = c.armed ? 1 : 8 - swing[i % 8];
        pose.back_arm = c.armed ? 3 : swing[i % 8];
        pose.sword = c.armed;
        pose.bob = i % 4 == 1 || i % 4 == 3 ? 1 : 0;
        walk.push_back(draw(c, pose));
    }
    frames.insert(frames.end(), walk.begin(), walk.end());
    // Run: wider swings and a forward lean.
    const int stride[8] = {2, 2, 3, 5, 6, 6, 5, 3};
    for (int i = 0; i < 8; ++i) {
        Pose pose;
        pose.lean = 1;
        pose.front_leg = stride[i];
        pose.back_leg = 8 - stride[i];
        pose.front_arm = c.armed ? 1 : 9 - stride[i];
        pose.back_arm = c.armed ? 3 : stride[i] - 1;
        pose.sword = c.armed;
        pose.bob = i % 2;
        frames.push_back(draw(c, pose));
    }
    // Attack: wind up, swing the sword, recover.
    const int arm[8] = {12, 13, 14, 15, 0, 1, 2, 3};
    for (int i = 0; i < 8; ++i) {
        Pose pose;
        pose.sword = true;
        pose.front_arm = arm[i];
        pose.back_arm = 6;
        pose.lean = i >= 3 && i <= 5 ? 1 : 0;
        pose.front_leg = 3;
        pose.back_leg = 5;
        frames.push_back(draw(c, pose));
    }
    // Jump, crouch and hurt.
    for (int i = 0; i < 4; ++i) {
        Pose pose;
        pose.lift = i == 0 || i == 3 ? 0 : 2;
        pose.crouch = i == 0 || i == 3 ? 2 : 0;
        pose.front_leg = 3;
        pose.back_leg = 6;
        pose.front_arm = 11;
        pose.back_arm = 13;
        frames.push_back(draw(c, pose));
    }
    for (int i = 0; i < 4; ++i) {
        Pose pose;
        pose.lean = -1;
        pose.front_arm = 9 + i;
        pose.back_arm = 7;
        pose.bob = i % 2;
        pose.crouch = i / 2;
        frames.push_back(draw(c, pose));
    }
    // The walk facing left.
    for (const Frame& frame : walk)
        frames.push_back(mirrored(frame));
    return frames;
}

// ---- The two plain covers.

std::vector<std::uint16_t> cell(const Frame& frame, int left, int top, int size, int flip) {
    std::vector<std::uint16_t> pixels;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            pixels.push_back(frame.at(left + ((flip & 1) != 0 ? size - 1 - x : x),
                                      top + ((flip & 2) != 0 ? size - 1 - y : y)));
    return pixels;
}

struct PlainCover {
    std::int64_t sprites = 0;
    std::int64_t tiles = 0;
};

PlainCover plain_cover(const std::vector<Frame>& frames) {
    PlainCover plain;
    std::set<std::vector<std::uint16_t>> seen;
    for (const Frame& frame : frames) {
        for (int top = 0; top < frame.height; top += 8) {
            for (int left = 0; left < frame.width; left += 8) {
                const auto pixels = cell(frame, left, top, 8, 0);
                if (std::none_of(pixels.begin(), pixels.end(), tessor::is_opaque)) continue;
                ++plain.sprites;
                bool known = false;
                for (int flip = 0; flip < 4 && !known; ++flip)
                    known = seen.count(cell(frame, left, top, 8, flip)) != 0;
                if (!known) {
                    seen.insert(pixels);
                    ++plain.tiles;
                }
            }
        }
    }
    return plain;
}

bool inside(PlacedSprite s, int size, int x, int y) {
    return x >= s.x && x < s.x + size && y >= s.y && y < s.y + size;
}

// Exhaustive: the first uncovered pixel lies in one of the grid squares
// holding it (within the colour limit); try each and recurse.
int fewest_on_grid(const Frame& frame, SpriteSizes sizes, std::vector<PlacedSprite>& chosen,
                   int best, std::vector<PlacedSprite>& best_cover) {
    if (static_cast<int>(chosen.size()) >= best) return best;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            if (!tessor::is_opaque(frame.at(x, y))) continue;
            if (std::any_of(chosen.begin(), chosen.end(),
                            [&](PlacedSprite s) { return inside(s, sizes.side(s.large), x, y); }))
                continue;
            for (const bool large : {true, false}) {
                const int size = sizes.side(large);
                for (int top = y / 8 * 8 - size + 8; top <= y; top += 8) {
                    for (int left = x / 8 * 8 - size + 8; left <= x; left += 8) {
                        const PlacedSprite sprite{left, top, large};
                        if (tessor::square_colors(frame, sprite, sizes).size() > 15) continue;
                        chosen.push_back(sprite);
                        best = fewest_on_grid(frame, sizes, chosen, best, best_cover);
                        chosen.pop_back();
                    }
                }
            }
            return best;
        }
    }
    best_cover = chosen;
    return static_cast<int>(chosen.size());
}

// The tiles a set of covers takes in the sheet.
std::int64_t sheet_tiles(const std::vector<Frame>& frames,
                         const std::vector<tessor::FrameCover>& covers, SpriteSizes sizes) {
    const auto rows = tessor::first_fit_rows(frames, covers, sizes);
    if (!rows) return -1;
    const auto images = tessor::sprite_images(frames, covers, sizes, *rows);
    if (!images) return -1;
    const tessor::SheetResult sheet = tessor::build_sprite_sheet(*images, sizes, {16, 30});
    return sheet.error ? -1 : sheet.sheet.used_tiles;
}

// ---- The cover under test.

// Where a cover's tiles come from: the distinct 8x8 blocks its sprites show
// (mirror images shared), of them the blank ones and those equal to a cell of
// some frame's grid (the plain cover's tiles); the rest of the sheet's tiles
// repeat a block the layout could not share.
struct Detail {
    std::int64_t blocks = 0;
    std::int64_t blank = 0;
    std::int64_t plain = 0;
    std::int64_t off_grid = 0;
    std::int64_t below_grid = 0;  // sprites the frames take fewer than their grid covers
};

Detail detail_of(const std::vector<Frame>& frames, const std::vector<tessor::FrameCover>& covers,
                 SpriteSizes sizes) {
    std::set<std::vector<std::uint16_t>> plain_cells;
    for (const Frame& frame : frames)
        for (int top = 0; top < frame.height; top += 8)
            for (int left = 0; left < frame.width; left += 8)
                for (int flip = 0; flip < 4; ++flip)
                    plain_cells.insert(cell(frame, left, top, 8, flip));
    std::set<std::vector<std::uint16_t>> seen;
    Detail detail;
    for (std::size_t f = 0; f < frames.size(); ++f) {
        for (const PlacedSprite sprite : covers[f].sprites) {
            const int span = sizes.side(sprite.large) / 8;
            for (int k = 0; k < span * span; ++k) {
                const int left = sprite.x + 8 * (k % span);
                const int top = sprite.y + 8 * (k / span);
                bool known = false;
                for (int flip = 0; flip < 4 && !known; ++flip)
                    known = seen.count(cell(frames[f], left, top, 8, flip)) != 0;
                if (known) continue;
                const auto pixels = cell(frames[f], left, top, 8, 0);
                seen.insert(pixels);
                ++detail.blocks;
                if (std::none_of(pixels.begin(), pixels.end(), tessor::is_opaque))
                    ++detail.blank;
                else if (plain_cells.count(pixels) != 0)
                    ++detail.plain;
                else
                    ++detail.off_grid;
            }
        }
    }
    return detail;
}

struct Result {
    Detail detail;
    std::int64_t sprites = 0;
    std::int64_t tiles = 0;
    std::int64_t sheet_tiles = 0;
    std::vector<int> per_frame;
    int proven = 0;  // frames proven the fewest and kept to it
    bool ok = false;
};

Result cover_sheet(const std::vector<Frame>& frames, SpriteSizes sizes) {
    Result result;
    tessor::CoverSettings settings;
    settings.sizes = sizes;
    const tessor::SheetCover cover = tessor::cover_frames(frames, settings);
    if (cover.error) return result;
    const auto rows = tessor::first_fit_rows(frames, cover.frames, sizes);
    if (!rows) return result;
    const auto images = tessor::sprite_images(frames, cover.frames, sizes, *rows);
    if (!images) return result;
    const tessor::SheetResult sheet = tessor::build_sprite_sheet(*images, sizes, {16, 30});
    if (sheet.error) return result;
    for (const tessor::FrameCover& frame : cover.frames) {
        result.per_frame.push_back(static_cast<int>(frame.sprites.size()));
        if (frame.proven_fewest) ++result.proven;
        result.sprites += static_cast<std::int64_t>(frame.sprites.size());
    }
    result.detail = detail_of(frames, cover.frames, sizes);
    result.tiles = sheet.sheet.used_tiles;
    result.sheet_tiles = sheet.sheet.tile_count();
    result.ok = true;
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    std::FILE* dump = nullptr;
    std::uint32_t dump_sheet = 1;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--dump") == 0) dump = std::fopen(argv[i + 1], "w");
        if (std::strcmp(argv[i], "--sheet") == 0)
            dump_sheet = static_cast<std::uint32_t>(std::max(1, std::atoi(argv[i + 1])));
    }
    const SpriteSizes sizes{8, 16};
    if (dump != nullptr) {
        // Frames and sprites as text, for a look at them: "F w h" then the
        // pixel words, then "S x y side" per sprite.
        const std::vector<Frame> frames = character_sheet(dump_sheet);
        tessor::CoverSettings settings;
        const tessor::SheetCover cover = tessor::cover_frames(frames, settings);
        for (std::size_t f = 0; f < frames.size() && !cover.error; ++f) {
            std::fprintf(dump, "F %d %d", frames[f].width, frames[f].height);
            for (const std::uint16_t pixel : frames[f].pixels)
                std::fprintf(dump, " %u", pixel);
            std::fprintf(dump, "\n");
            for (const PlacedSprite sprite : cover.frames[f].sprites)
                std::fprintf(dump, "S %d %d %d\n", sprite.x, sprite.y, sizes.side(sprite.large));
        }
        std::fclose(dump);
    }
    std::printf(
        "64 frames of 32x32 a sheet, sprites of 8 and 16 pixels, %d rounds (median time)\n\n",
        rounds);
    std::printf("%-6s | %6s %6s %6s %7s %9s %7s | %6s %6s %6s %7s | %8s\n", "sheet", "plain",
                "grid", "cover", "/plain", "over grid", "proven", "plain", "grid", "cover",
                "/plain", "time ms");
    bool all_met = true;
    PlainCover plain_total;
    std::int64_t grid_total = 0;
    std::int64_t cover_total = 0;
    std::int64_t tiles_total = 0;
    std::int64_t grid_tiles_total = 0;
    double worst_ms = 0;
    std::vector<std::pair<std::uint32_t, Result>> details;
    for (std::uint32_t seed = 1; seed <= 8; ++seed) {
        const std::vector<Frame> frames = character_sheet(seed);
        const PlainCover plain = plain_cover(frames);
        std::vector<int> grid;
        std::vector<tessor::FrameCover> grid_covers;
        for (const Frame& frame : frames) {
            std::vector<PlacedSprite> chosen;
            grid_covers.emplace_back();
            grid.push_back(
                fewest_on_grid(frame, sizes, chosen, 1 << 20, grid_covers.back().sprites));
        }
        const std::int64_t grid_tiles = sheet_tiles(frames, grid_covers, sizes);
        std::vector<double> times;
        Result result;
        for (int round = 0; round < rounds; ++round) {
            const auto start = std::chrono::steady_clock::now();
            result = cover_sheet(frames, sizes);
            const auto stop = std::chrono::steady_clock::now();
            times.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
        }
        std::sort(times.begin(), times.end());
        const double ms = times[times.size() / 2];
        if (!result.ok) {
            std::printf("%-6u cover failed\n", seed);
            all_met = false;
            continue;
        }
        int over_grid = 0;
        std::int64_t grid_sum = 0;
        for (std::size_t f = 0; f < frames.size(); ++f) {
            grid_sum += grid[f];
            if (result.per_frame[f] > grid[f]) ++over_grid;
        }
        const double sprite_ratio =
            static_cast<double>(result.sprites) / static_cast<double>(plain.sprites);
        const double tile_ratio =
            static_cast<double>(result.tiles) / static_cast<double>(plain.tiles);
        std::printf("%-6u | %6lld %6lld %6lld %7.3f %9d %7d | %6lld %6lld %6lld %7.3f | %8.1f\n",
                    seed, static_cast<long long>(plain.sprites), static_cast<long long>(grid_sum),
                    static_cast<long long>(result.sprites), sprite_ratio, over_grid, result.proven,
                    static_cast<long long>(plain.tiles), static_cast<long long>(grid_tiles),
                    static_cast<long long>(result.tiles), tile_ratio, ms);
        for (std::size_t f = 0; f < frames.size(); ++f)
            result.detail.below_grid += grid[f] - result.per_frame[f];
        details.emplace_back(seed, result);
        grid_tiles_total += grid_tiles;
        all_met = all_met && sprite_ratio <= 0.5 && over_grid == 0 && result.tiles <= plain.tiles &&
                  ms <= 1000.0;
        plain_total.sprites += plain.sprites;
        plain_total.tiles += plain.tiles;
        grid_total += grid_sum;
        cover_total += result.sprites;
        tiles_total += result.tiles;
        worst_ms = std::max(worst_ms, ms);
    }
    std::printf(
        "%-6s | %6lld %6lld %6lld %7.3f %9s %7s | %6lld %6lld %6lld %7.3f | %8.1f (slowest)\n",
        "all", static_cast<long long>(plain_total.sprites), static_cast<long long>(grid_total),
        static_cast<long long>(cover_total),
        static_cast<double>(cover_total) / static_cast<double>(plain_total.sprites), "", "",
        static_cast<long long>(plain_total.tiles), static_cast<long long>(grid_tiles_total),
        static_cast<long long>(tiles_total),
        static_cast<double>(tiles_total) / static_cast<double>(plain_total.tiles), worst_ms);
    std::printf(
        "\nwhere the cover's tiles come from: distinct blocks the sprites show "
        "(blank, equal to a grid cell of some frame, other), tiles repeating one,\n"
        "and the sprites the frames take fewer than their grid covers\n");
    std::printf("%-6s | %6s %6s %6s %6s %6s | %10s\n", "sheet", "blocks", "blank", "grid", "other",
                "repeat", "below grid");
    for (const auto& [seed, result] : details) {
        std::printf("%-6u | %6lld %6lld %6lld %6lld %6lld | %10lld\n", seed,
                    static_cast<long long>(result.detail.blocks),
                    static_cast<long long>(result.detail.blank),
                    static_cast<long long>(result.detail.plain),
                    static_cast<long long>(result.detail.off_grid),
                    static_cast<long long>(result.tiles - result.detail.blocks),
                    static_cast<long long>(result.detail.below_grid));
    }
    std::printf(
        "\ngoals (sprites <= 0.5x plain, no frame over the grid cover, tiles <= plain, "
        "<= 1 s a sheet): %s\n",
        all_met ? "met" : "MISSED");
    return all_met ? 0 : 1;
}
