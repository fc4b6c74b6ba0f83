// Colour reduction: what every reduction must satisfy, the cases small
// enough to check against an exhaustive search, and the fixed-point colour
// arithmetic the choices rest on.
#include "palette/colour_reduction.hpp"

#include "palette/reduction/grid_palette.hpp"
#include "palette/reduction/oklab.hpp"
#include "palette/reduction/reduction_model.hpp"
#include "palette/reduction/row_search.hpp"
#include "palette/reduction/shown_quality.hpp"
#include "palette/reduction/word_descent.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace tessor {
namespace {

// Alpha defaults to opaque, so a shade that gives three values makes a visible pixel and only a
// fourth value can make it transparent.
struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = ColorPicture::opaque;
};

// Calls shade once for each pixel, left to right and top to bottom. Shades that draw from a Noise
// depend on that order: another order would give another picture from the same seed.
ColorPicture make_picture(std::int32_t width, std::int32_t height,
                          const std::function<Rgba(std::int32_t, std::int32_t)>& shade) {
    ColorPicture picture;
    picture.width = width;
    picture.height = height;
    const auto size = static_cast<std::size_t>(4 * width * height);
    picture.pixels.data.reset(new std::uint8_t[size]);
    picture.pixels.size = size;
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            const Rgba c = shade(x, y);
            // Four bytes a pixel, red, green, blue and alpha in that order; the checks below read
            // pixels back the same way.
            std::uint8_t* p = picture.row(y) + 4 * x;
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = c.a;
        }
    }
    return picture;
}

// The pixels sit behind an owning pointer, so the bytes are copied into a new buffer. The result
// has equal content at another address, which the repeatability test needs.
ColorPicture copy_of(const ColorPicture& picture) {
    ColorPicture copy;
    copy.width = picture.width;
    copy.height = picture.height;
    copy.pixels.data.reset(new std::uint8_t[picture.pixels.size]);
    copy.pixels.size = picture.pixels.size;
    std::memcpy(copy.pixels.data.get(), picture.pixels.data.get(), picture.pixels.size);
    return copy;
}

// Keeps the low eight bits, so sums that run past 255 wrap instead of clamping: 300 becomes 44.
// The picture formulas below lean on this to stay in range.
std::uint8_t byte(std::int64_t value) {
    return static_cast<std::uint8_t>(value & 0xFF);
}

// A fixed sequence of bytes for the pictures (a linear congruential generator).
struct Noise {
    std::uint64_t state;
    std::uint8_t next() {
        // The multiplication wraps modulo 2^64, as unsigned arithmetic does by definition, so the
        // sequence is the same on every platform. The top byte is returned because the low bits of
        // such a generator repeat after short periods.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return byte(static_cast<std::int64_t>(state >> 56U));
    }
};

// Far more colours than any row holds, with transparent pixels (whose colour
// bytes must not matter) and a band of the backdrop's colour.
ColorPicture busy_picture(std::int32_t width, std::int32_t height) {
    // The generator is local and its seed fixed, so two calls with the same size give the same
    // picture.
    Noise noise{7};
    return make_picture(width, height, [&](std::int32_t x, std::int32_t y) {
        // Values in braces are evaluated left to right, so the first draw goes to red and the
        // second to green with every compiler. A draw divided by 8 adds 0 to 31 to the gradient.
        Rgba c{byte(x * 5 + noise.next() / 8), byte(y * 7 + noise.next() / 8), byte((x + y) * 3)};
        // Transparent pixels take three extra draws for colour bytes that must not matter. The
        // backdrop band is applied after this, so in its lines these pixels become opaque again.
        if ((x * 7 + y * 3) % 23 == 0) c = {noise.next(), noise.next(), noise.next(), 0};
        if (y % 16 == 5) c = {200, 16, 99, ColorPicture::opaque};  // the backdrop's word
        return c;
    });
}

// Converts the colour bytes alone and ignores alpha, so callers test for transparency themselves.
std::uint16_t own_word(const std::uint8_t* pixel) {
    return word_from_rgb(pixel[0], pixel[1], pixel[2]);
}

// Every property a reduction promises, whatever the picture.
void expect_valid(const ReductionRequest& request, const Reduction& reduction,
                  const std::string& label) {
    const ColorPicture& picture = *request.picture;
    // Rounds up, so a unit cut short by the edge still counts: 40 pixels in units of 16 give (40 +
    // 15) / 16 = 3 across, and 24 lines give 2 down.
    const std::int32_t across = (picture.width + request.unit_width - 1) / request.unit_width;
    const std::int32_t down = (picture.height + request.unit_height - 1) / request.unit_height;
    // The size checks are assertions, which leave this function at once, because the loops below
    // index these arrays. An assertion returns only from here; the calling test goes on.
    ASSERT_EQ(reduction.values.size(), static_cast<std::size_t>(picture.width * picture.height))
        << label;
    ASSERT_EQ(reduction.unit_rows.size(), static_cast<std::size_t>(across * down)) << label;
    ASSERT_FALSE(reduction.rows.empty()) << label;
    EXPECT_LE(reduction.rows.size(), static_cast<std::size_t>(request.available_rows)) << label;
    for (const auto& row : reduction.rows) {
        EXPECT_LE(row.size(), static_cast<std::size_t>(request.row_colors)) << label;
        EXPECT_TRUE(std::is_sorted(row.begin(), row.end())) << label;
        // Looking at neighbours is enough to find a repeated word only because the row is sorted,
        // which the line before checks.
        EXPECT_EQ(std::adjacent_find(row.begin(), row.end()), row.end())
            << label << ": a word twice";
        for (const std::uint16_t word : row)
            EXPECT_LT(word, 0x8000) << label;
    }
    for (const std::int32_t row : reduction.unit_rows) {
        EXPECT_GE(row, 0) << label;
        EXPECT_LT(row, static_cast<std::int32_t>(reduction.rows.size())) << label;
    }
    for (std::int32_t y = 0; y < picture.height; ++y) {
        for (std::int32_t x = 0; x < picture.width; ++x) {
            const std::uint8_t* pixel = picture.row(y) + 4 * x;
            // Two kinds of pixel must get value 0: transparent ones, and those whose own word
            // equals the backdrop, if the request has one.
            const bool colour_zero = pixel[3] == ColorPicture::transparent ||
                                     (request.backdrop && own_word(pixel) == *request.backdrop);
            const std::uint8_t value =
                reduction.values[static_cast<std::size_t>(y * picture.width + x)];
            // Units are numbered across, then down. With units of 16 and 3 across, pixel 39,23
            // lies in unit (23 / 16) * 3 + 39 / 16 = 5.
            const auto unit = static_cast<std::size_t>((y / request.unit_height) * across +
                                                       x / request.unit_width);
            const auto& row = reduction.rows[static_cast<std::size_t>(reduction.unit_rows[unit])];
            if (colour_zero) {
                ASSERT_EQ(value, 0) << label << " at " << x << "," << y;
            } else {
                // A value is a place in the row counted from 1, because 0 is kept for colour zero.
                // So the highest allowed value is the size of the row, not one less.
                ASSERT_GE(value, 1) << label << " at " << x << "," << y;
                ASSERT_LE(value, row.size()) << label << " at " << x << "," << y;
            }
        }
    }
}

// row_colors leaves out colour zero, so tiles of 16 colours ask for 15 and tiles of 4 ask for 3.
struct RequestCase {
    std::string label;
    std::int32_t width, height, unit_width, unit_height, row_colors, rows;
    bool backdrop, dither;
};

// The table reaches both ends of the accepted ranges: 1 and 255 colours a row, 1 and 8 rows.
// RequestsOutsideTheRangesGiveNothing tries the values just past them.
const RequestCase request_cases[] = {
    {"16-colour tiles", 64, 48, 8, 8, 15, 8, false, false},
    {"16-colour tiles, backdrop, dither", 64, 48, 8, 8, 15, 8, true, true},
    {"4-colour tiles, three rows", 48, 32, 8, 8, 3, 3, false, false},
    {"one row", 32, 32, 8, 8, 15, 1, true, false},
    {"16x16 sprite cells", 64, 32, 16, 16, 15, 4, false, true},
    {"cells cut short at the edges", 40, 24, 16, 16, 15, 2, false, false},
    {"256 colours, one unit", 64, 64, 64, 64, 255, 1, true, false},
    {"256 colours, dithered", 64, 64, 64, 64, 255, 1, false, true},
    {"one colour a row", 32, 16, 8, 8, 1, 8, false, false},
};

TEST(ColourReduction, EveryReductionKeepsItsPromises) {
    for (const RequestCase& c : request_cases) {
        const ColorPicture picture = busy_picture(c.width, c.height);
        ReductionRequest request;
        request.picture = &picture;
        request.unit_width = c.unit_width;
        request.unit_height = c.unit_height;
        request.row_colors = c.row_colors;
        request.available_rows = c.rows;
        // This is the colour busy_picture paints in its bands. With another colour the backdrop
        // rule might never be met by a pixel.
        if (c.backdrop) request.backdrop = word_from_rgb(200, 16, 99);
        request.dither = c.dither;
        expect_valid(request, reduce_colors(request), c.label);
    }
}

// Four greys in every tile, three a row: more rows than the colours can fill,
// so some rows keep no words. A unit can't be moved to such a row (under the
// undefined-behaviour sanitizer, summing what that move costs overflowed).
TEST(ColourReduction, RowsWithoutWordsAreNeverWhereUnitsMove) {
    for (const std::int32_t rows : {2, 3, 5, 8}) {
        const ColorPicture picture = make_picture(32, 32, [](std::int32_t x, std::int32_t y) {
            // The remainder picks one of 0, 85, 170 and 255. Adding x / 8 shifts the pattern by
            // one grey from one tile column to the next.
            const auto grey = byte(85 * ((x + 2 * y + x / 8) % 4));
            return Rgba{grey, grey, grey};
        });
        ReductionRequest request;
        request.picture = &picture;
        request.row_colors = 3;
        request.available_rows = rows;
        const std::string label = std::to_string(rows) + " rows";
        const Reduction reduction = reduce_colors(request);
        expect_valid(request, reduction, label);
        // expect_valid asks only that there be some row and would accept an empty one, so the lack
        // of words is checked here.
        for (const auto& row : reduction.rows)
            EXPECT_FALSE(row.empty()) << label;
    }
}

// Rows that already exist: each unit's row and each pixel's colour against a
// plain search over every row and every word of the row.
TEST(ColourReduction, GivenRowsServeEachUnitFromTheRowThatShowsItBest) {
    const ColorPicture picture = busy_picture(48, 32);
    Noise noise{11};
    std::vector<std::vector<std::uint16_t>> rows(3, std::vector<std::uint16_t>(15));
    for (auto& row : rows) {
        // Two noise bytes make one word, and the mask clears bit 15, which keeps the word inside
        // the 32768-entry colour table.
        for (std::uint16_t& word : row)
            word = static_cast<std::uint16_t>((noise.next() << 8 | noise.next()) & 0x7FFF);
    }
    rows[1][7] = rows[1][2];  // a word twice: the first place shows it
    ReductionRequest request;
    request.picture = &picture;
    request.backdrop = word_from_rgb(200, 16, 99);
    const Reduction reduction = reduce_to_rows(request, rows);
    // Given rows come back exactly as passed, unsorted and with the repeated word still there.
    // That is why expect_valid, which demands sorted and distinct words, is not used here.
    ASSERT_EQ(reduction.rows, rows);
    // The request leaves the unit size at its default of 8 by 8, so 48 by 32 pixels make 6 units
    // across and 4 down.
    ASSERT_EQ(reduction.unit_rows.size(), std::size_t{6 * 4});
    const auto& words = word_oklab_table();
    // The place of the word nearest `lab` in `row` (the first on ties), and its distance.
    const auto nearest = [&](const std::vector<std::uint16_t>& row, const Oklab& lab) {
        std::pair<std::size_t, std::int32_t> best{0, std::numeric_limits<std::int32_t>::max()};
        for (std::size_t place = 0; place < row.size(); ++place) {
            // Only a strictly smaller distance replaces the best, so the first of equal places
            // wins. For the word repeated in rows[1], place 2 is found and the expected value is
            // 3, never 8.
            const std::int32_t distance = oklab_distance_squared(lab, words[row[place]]);
            if (distance < best.second) best = {place, distance};
        }
        return best;
    };
    for (std::size_t unit = 0; unit < reduction.unit_rows.size(); ++unit) {
        // One total for each candidate row, over the pixels of this unit. It sums shown_distance
        // of the nearest word, not the squared distance, and the choice of row has to be judged by
        // the same measure to agree.
        std::vector<std::int64_t> summed(rows.size(), 0);
        for (std::int32_t y = 0; y < 8; ++y) {
            for (std::int32_t x = 0; x < 8; ++x) {
                const std::int32_t px = static_cast<std::int32_t>(unit % 6) * 8 + x;
                const std::int32_t py = static_cast<std::int32_t>(unit / 6) * 8 + y;
                const std::uint8_t* pixel = picture.row(py) + 4 * px;
                const std::uint8_t value =
                    reduction.values[static_cast<std::size_t>(py * picture.width + px)];
                // Colour zero looks the same whichever row the unit uses, so these pixels are
                // skipped before the totals and have no say in the choice of row.
                if (pixel[3] == ColorPicture::transparent || own_word(pixel) == *request.backdrop) {
                    ASSERT_EQ(value, 0);
                    continue;
                }
                const Oklab lab = oklab_from_rgb(pixel[0], pixel[1], pixel[2]);
                for (std::size_t row = 0; row < rows.size(); ++row)
                    summed[row] += shown_distance(nearest(rows[row], lab).second);
                const auto& row = rows[static_cast<std::size_t>(reduction.unit_rows[unit])];
                ASSERT_EQ(value, nearest(row, lab).first + 1) << px << "," << py;
            }
        }
        // min_element returns the first of equal totals, so on a tie the unit must take the lowest
        // row number.
        EXPECT_EQ(reduction.unit_rows[unit],
                  std::min_element(summed.begin(), summed.end()) - summed.begin())
            << "unit " << unit;
    }
    // The rows share the units: the choice is not the same for all.
    EXPECT_GT(std::set<std::int32_t>(reduction.unit_rows.begin(), reduction.unit_rows.end()).size(),
              std::size_t{1});
    // With no rows to choose from there is nothing to map to, and the result is empty rather than
    // a picture of zeros.
    EXPECT_TRUE(reduce_to_rows(request, {}).values.empty());
}

TEST(ColourReduction, FullyTransparentPictureHasOnlyColourZero) {
    // Red differs from column to column although alpha is 0, so a reduction that looked at hidden
    // colours would give itself away with values other than 0.
    const ColorPicture picture = make_picture(16, 8, [](std::int32_t x, std::int32_t) {
        return Rgba{byte(x * 9), 1, 2, 0};
    });
    ReductionRequest request;
    request.picture = &picture;
    const Reduction reduction = reduce_colors(request);
    // expect_valid also asserts that there is at least one row, so even a picture that needs no
    // words must come back with one.
    expect_valid(request, reduction, "transparent");
    EXPECT_TRUE(std::all_of(reduction.values.begin(), reduction.values.end(),
                            [](std::uint8_t v) { return v == 0; }));
}

TEST(ColourReduction, RequestsOutsideTheRangesGiveNothing) {
    const ColorPicture picture = busy_picture(16, 16);
    ColorPicture empty;
    // Each entry spoils one field of a request that is otherwise accepted, so an empty result can
    // be traced to that field. The lambda for the empty picture holds a reference, so that picture
    // must live as long as the list.
    const std::vector<std::pair<std::string, std::function<void(ReductionRequest&)>>> breaks = {
        {"no picture", [](ReductionRequest& r) { r.picture = nullptr; }},
        {"empty picture", [&](ReductionRequest& r) { r.picture = &empty; }},
        {"zero unit", [](ReductionRequest& r) { r.unit_width = 0; }},
        {"no colours", [](ReductionRequest& r) { r.row_colors = 0; }},
        {"too many colours", [](ReductionRequest& r) { r.row_colors = 256; }},
        {"no rows", [](ReductionRequest& r) { r.available_rows = 0; }},
        {"nine rows", [](ReductionRequest& r) { r.available_rows = 9; }},
    };
    for (const auto& [label, change] : breaks) {
        ReductionRequest request;
        request.picture = &picture;
        change(request);
        const Reduction reduction = reduce_colors(request);
        // A refused request leaves the three lists empty together, so a caller never meets rows
        // without values or the reverse.
        EXPECT_TRUE(reduction.rows.empty() && reduction.values.empty() &&
                    reduction.unit_rows.empty())
            << label;
    }
}

TEST(ColourReduction, SamePictureGivesSameResultEveryTime) {
    const ColorPicture picture = busy_picture(64, 48);
    // The same bytes at another address: a result that hung on pointers, for instance through the
    // order of a container keyed by them, would differ between the two.
    const ColorPicture copy = copy_of(picture);
    // Rows of 3 colours take the most searches, one of them on a cost built
    // from the picture's own distances.
    for (const std::int32_t row_colors : {15, 3}) {
        for (const bool dither : {false, true}) {
            ReductionRequest request;
            request.picture = &picture;
            request.row_colors = row_colors;
            request.backdrop = word_from_rgb(200, 16, 99);
            request.dither = dither;
            const Reduction first = reduce_colors(request);
            const Reduction second = reduce_colors(request);
            request.picture = &copy;
            const Reduction of_copy = reduce_colors(request);
            // The second run catches state carried over from the first, and the copy catches
            // dependence on where the picture lies. Rows, units and values must all be equal,
            // order included.
            for (const Reduction* other : {&second, &of_copy}) {
                EXPECT_EQ(first.rows, other->rows) << row_colors;
                EXPECT_EQ(first.unit_rows, other->unit_rows) << row_colors;
                EXPECT_EQ(first.values, other->values) << row_colors;
            }
        }
    }
}

// Colours whose own words fit the rows as they are: every pixel shows its own
// word, also when the 8-bit colours lie off the 5-bit grid (where a nearer
// word than the pixel's own exists).
TEST(ColourReduction, PictureThatFitsKeepsEveryPixelsOwnWord) {
    struct FitCase {
        std::string label;
        std::int32_t row_colors, rows;
    };
    const FitCase fit_cases[] = {{"15 colours, 4 rows", 15, 4}, {"3 colours, 8 rows", 3, 8}};
    for (const FitCase& c : fit_cases) {
        // Tile t (of 8 across, 4 down) uses colours from set t % rows, each set
        // its own k colours: the picture needs exactly `rows` rows.
        const ColorPicture picture = make_picture(64, 32, [&](std::int32_t x, std::int32_t y) {
            // Tiles are numbered across, then down. For 15 colours and 4 rows, pixel 20,9 is in
            // tile 10, so set 2, with colour (60 + 45) % 15 = 0, which gives the bytes 55, 7, 107.
            const std::int32_t tile = (y / 8) * 8 + x / 8;
            const std::int32_t set = tile % c.rows;
            // Every tile meets all colours of its set. Modulo 15, 3x gives 0, 3, 6, 9, 12 and 5y
            // gives 0, 5, 10, whose sums reach all fifteen; modulo 3 the x term vanishes and 5y
            // alone reaches all three.
            const std::int32_t colour = (x * 3 + y * 5) % c.row_colors;
            // +7 puts every level just below the next word's: never its own nearest.
            return Rgba{byte(set * 24 + 7), byte(colour * 16 + 7), byte(set * 50 + 7)};
        });
        ReductionRequest request;
        request.picture = &picture;
        request.row_colors = c.row_colors;
        request.available_rows = c.rows;
        // Dithering must leave this picture alone as well: where a pixel's own word is in its row
        // there is no error to spread.
        for (const bool dither : {false, true}) {
            request.dither = dither;
            const Reduction reduction = reduce_colors(request);
            expect_valid(request, reduction, c.label);
            for (std::int32_t y = 0; y < picture.height; ++y) {
                for (std::int32_t x = 0; x < picture.width; ++x) {
                    const auto unit = static_cast<std::size_t>((y / 8) * 8 + x / 8);
                    const auto& row =
                        reduction.rows[static_cast<std::size_t>(reduction.unit_rows[unit])];
                    const std::uint8_t value =
                        reduction.values[static_cast<std::size_t>(y * 64 + x)];
                    // The picture is opaque and the request has no backdrop, so no pixel has value
                    // 0 and subtracting 1 gives a place in the row. Words are compared, not
                    // places, as the order of words in a row is not the subject here.
                    ASSERT_EQ(row[value - 1U], own_word(picture.row(y) + 4 * x))
                        << c.label << (dither ? ", dithered" : "") << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST(ColourReduction, DitheringChangesOnlyTheFinalMapping) {
    // Smooth (dithering shows) and on the 5-bit grid, so that some pixels show
    // exactly a colour their row keeps.
    const ColorPicture picture = make_picture(64, 32, [](std::int32_t x, std::int32_t y) {
        // shown_level turns a 5-bit level into its 8-bit byte. The arguments x / 2, y and 31 - x /
        // 2 all run from 0 to 31, so every byte is one that some word shows exactly.
        const auto level = [](std::int32_t v) {
            return shown_level(static_cast<std::uint32_t>(v));
        };
        return Rgba{level(x / 2), level(y), level(31 - x / 2)};
    });
    ReductionRequest request;
    request.picture = &picture;
    // Six words at most for 64 by 32 pixels of gradient: many pixels lie far from their words, so
    // dithering has something to change.
    request.row_colors = 3;
    request.available_rows = 2;
    const Reduction plain = reduce_colors(request);
    request.dither = true;
    const Reduction dithered = reduce_colors(request);
    // Dithering may not influence which words are kept or which row a unit uses. Equal rows and
    // units also make the values of the two results comparable one by one below.
    EXPECT_EQ(plain.rows, dithered.rows);
    EXPECT_EQ(plain.unit_rows, dithered.unit_rows);
    EXPECT_NE(plain.values, dithered.values);
    // A pixel showing exactly a colour of its row keeps it when dithered.
    std::size_t exact = 0;
    for (std::int32_t y = 0; y < 32; ++y) {
        for (std::int32_t x = 0; x < 64; ++x) {
            const auto i = static_cast<std::size_t>(y * 64 + x);
            const auto& row = plain.rows[static_cast<std::size_t>(
                plain.unit_rows[static_cast<std::size_t>((y / 8) * 8 + x / 8)])];
            const std::uint8_t* p = picture.row(y) + 4 * x;
            const std::uint16_t shown = row[plain.values[i] - 1U];
            // The word's three levels are turned back into bytes and compared with the pixel.
            // Equality in all three channels means the row shows this colour with no error.
            if (shown_level(word_red(shown)) == p[0] && shown_level(word_green(shown)) == p[1] &&
                shown_level(word_blue(shown)) == p[2]) {
                ++exact;
                EXPECT_EQ(dithered.values[i], plain.values[i]) << x << "," << y;
            }
        }
    }
    // Without this the check above could pass by never being reached.
    EXPECT_GT(exact, 0U);
}

// Without dithering each pixel takes its row's colour nearest in OKLab.
TEST(ColourReduction, EachPixelTakesItsRowsNearestColour) {
    const ColorPicture picture = busy_picture(32, 32);
    // The default has dithering off and no backdrop, so the only pixels with value 0 are the
    // transparent ones, which the loop skips.
    ReductionRequest request;
    request.picture = &picture;
    request.available_rows = 2;
    const Reduction reduction = reduce_colors(request);
    const auto& table = word_oklab_table();
    for (std::int32_t y = 0; y < 32; ++y) {
        for (std::int32_t x = 0; x < 32; ++x) {
            const std::uint8_t* p = picture.row(y) + 4 * x;
            const std::uint8_t value = reduction.values[static_cast<std::size_t>(y * 32 + x)];
            if (value == 0) continue;
            const auto& row = reduction.rows[static_cast<std::size_t>(
                reduction.unit_rows[static_cast<std::size_t>((y / 8) * 4 + x / 8)])];
            const Oklab lab = oklab_from_rgb(p[0], p[1], p[2]);
            std::int32_t best = std::numeric_limits<std::int32_t>::max();
            for (const std::uint16_t word : row)
                best = std::min(best, oklab_distance_squared(lab, table[word]));
            // Distances are compared rather than places: two words of a row may be equally near,
            // and either is a right answer.
            EXPECT_EQ(oklab_distance_squared(lab, table[row[value - 1U]]), best) << x << "," << y;
        }
    }
}

// A screen of unrelated colours is the most work a search can be asked for;
// the count of steps, not the clock, must keep it bounded.
TEST(ColourReduction, SearchWorkStaysBoundedOnScatteredColours) {
    Noise noise{5};
    // 57344 pixels with unrelated colours, in 32 by 28 units of 8 by 8, so units have next to
    // nothing in common for the search to use.
    const ColorPicture picture = make_picture(256, 224, [&](std::int32_t, std::int32_t) {
        return Rgba{noise.next(), noise.next(), noise.next()};
    });
    const ReductionModel model = build_reduction_model(picture, 8, 8, std::nullopt);
    for (const std::size_t row_colors : {std::size_t{15}, std::size_t{3}}) {
        const RowChoice choice = search_rows(model, row_colors, 8);
        // Reaching the budget is asserted first, since a search that ended early would meet the
        // upper limit without proving anything. Work may run past the budget, but not beyond twice
        // its amount.
        EXPECT_GT(choice.work, search_work_budget) << row_colors;  // it does reach the budget
        EXPECT_LE(choice.work, 2 * search_work_budget) << row_colors;
        // Running out of budget must still leave a full answer, with a palette for each of the 8
        // rows asked for.
        EXPECT_EQ(choice.palettes.size(), 8U) << row_colors;
    }
}

// The measure the searches compare their results by, against a plain count
// over the pixels: transparent pixels are left out, every other pixel is
// shown as its row's nearest colour.
TEST(ShownQuality, MatchesAPlainCountOverThePixels) {
    Noise noise{11};
    // The size is no multiple of 8, so the right and bottom units are cut short: (20 + 7) / 8 = 3
    // across and (12 + 7) / 8 = 2 down, of which only the top left two are whole.
    const ColorPicture picture = make_picture(20, 12, [&](std::int32_t x, std::int32_t y) {
        Rgba c{noise.next(), noise.next(), noise.next()};
        if ((x + 2 * y) % 7 == 0) c.a = ColorPicture::transparent;
        return c;
    });
    const ReductionModel model = build_reduction_model(picture, 8, 8, std::nullopt);
    // The palettes and the assignment are set by hand, so the measure is tested apart from the
    // searches that would normally produce them.
    std::vector<GridPalette> palettes(2);
    for (const std::uint16_t word : std::vector<std::uint16_t>{0x0000, 0x7FFF, 0x03E0})
        add_word(palettes[0], word);
    for (const std::uint16_t word : std::vector<std::uint16_t>{0x001F, 0x7C00, 0x4210, 0x1234})
        add_word(palettes[1], word);
    const std::vector<std::int32_t> unit_rows = {0, 1, 1, 0, 0, 1};  // 3 across, 2 down
    std::vector<std::int32_t> squared;
    std::int64_t distance = 0;
    for (std::int32_t y = 0; y < picture.height; ++y) {
        for (std::int32_t x = 0; x < picture.width; ++x) {
            const std::uint8_t* p = picture.row(y) + 4 * x;
            if (p[3] != ColorPicture::opaque) continue;
            const Oklab lab = oklab_from_rgb(p[0], p[1], p[2]);
            const GridPalette& row = palettes[static_cast<std::size_t>(
                unit_rows[static_cast<std::size_t>((y / 8) * 3 + x / 8)])];
            std::int32_t best = std::numeric_limits<std::int32_t>::max();
            // add_word keeps the OKLab colour of each word in lab, so the nearest is found there
            // without going through the word table.
            for (const Oklab& word : row.lab)
                best = std::min(best, oklab_distance_squared(lab, word));
            squared.push_back(best);
            // Scaling by 2^20 before the root gives the distance in steps of 1/1024: a squared
            // distance of 4 counts as 2048. The fraction is dropped for each pixel before adding,
            // so rounding the final sum instead would give another total.
            distance += static_cast<std::int64_t>(std::sqrt(std::ldexp(double{1} * best, 20)));
        }
    }
    std::sort(squared.begin(), squared.end());
    const ShownQuality quality = shown_quality(model, palettes, unit_rows);
    EXPECT_EQ(quality.distance, distance);
    // The 95th percentile is an entry of the sorted list, not a value between two. For 200 pixels
    // the place is 199 * 95 / 100 = 189. It stays a squared distance, unlike the sum above.
    EXPECT_EQ(quality.p95, squared[(squared.size() - 1) * 95 / 100]);
}

// ---- against exhaustive search ------------------------------------------------

std::int64_t cost_with_word(const WeightedColors& colors, std::uint16_t word,
                            const ColourCost& colour_cost) {
    // The cost of showing all the colours as this single word: each distance goes through
    // colour_cost first and is then multiplied by the colour's weight. The cost function is passed
    // in because different searches use differently shaped ones.
    const Oklab& lab = word_oklab_table()[word];
    std::int64_t cost = 0;
    for (std::size_t i = 0; i < colors.size(); ++i)
        cost += colors.weight[i] * colour_cost(oklab_distance_squared(colors.lab[i], lab));
    return cost;
}

// One colour for a whole picture: no word of the 32768 serves it better than
// the one chosen, by the cost the search fits such a row for.
TEST(ColourReduction, OneColourIsTheBestOfEveryWord) {
    const std::vector<std::pair<std::string, std::function<Rgba(std::int32_t, std::int32_t)>>>
        pictures = {
            {"two far colours, uneven",
             [](std::int32_t x, std::int32_t y) {
                 // Of the 64 pixels, the 13 whose number is a multiple of 5 are red and the other
                 // 51 are blue.
                 return (x + y * 8) % 5 == 0 ? Rgba{250, 20, 30} : Rgba{10, 40, 200};
             }},
            {"a grey ramp",
             [](std::int32_t x, std::int32_t y) {
                 // The greys run from 0 to 217 without wrapping, and no two pixels share one.
                 return Rgba{byte(x * 30 + y), byte(x * 30 + y), byte(x * 30 + y)};
             }},
            {"noise",
             [](std::int32_t x, std::int32_t y) {
                 return Rgba{byte(x * 77 + y * 13), byte(x * x * 5 + y * 31), byte(y * y * 11 + x)};
             }},
        };
    for (const auto& [label, shade] : pictures) {
        const ColorPicture picture = make_picture(8, 8, shade);
        ReductionRequest request;
        request.picture = &picture;
        request.row_colors = 1;
        request.available_rows = 1;
        const Reduction reduction = reduce_colors(request);
        ASSERT_EQ(reduction.rows.size(), 1U) << label;
        ASSERT_EQ(reduction.rows[0].size(), 1U) << label;
        // Built with the same units and no backdrop, as the request has by default, so its groups
        // hold the colours the reduction itself worked on.
        const ReductionModel model = build_reduction_model(picture, 8, 8, std::nullopt);
        // The shape is asked for with the request's own numbers, one colour and one row. A word
        // that is best under one cost need not be best under another, so a different shape would
        // make the comparison meaningless.
        const ColourCost cost(row_cost_shape(1, 1));
        std::int64_t best = std::numeric_limits<std::int64_t>::max();
        for (std::uint32_t word = 0; word < word_count; ++word) {
            best = std::min(best,
                            cost_with_word(model.groups, static_cast<std::uint16_t>(word), cost));
        }
        // Costs are compared instead of words, since several words may tie for the lowest cost.
        EXPECT_EQ(cost_with_word(model.groups, reduction.rows[0][0], cost), best) << label;
    }
}

// Flat tiles and one colour a row: every way of sharing two rows between four
// tiles, each row with its best word, is tried; the reduction's sharing must
// be the one of least squared error.
TEST(ColourReduction, SharingOfRowsIsTheBestOfEveryAssignment) {
    const std::vector<std::vector<Rgba>> tile_sets = {
        {{10, 10, 10}, {240, 240, 230}, {30, 25, 20}, {220, 230, 250}},
        {{200, 30, 30}, {190, 60, 40}, {20, 60, 210}, {220, 20, 60}},
    };
    const auto& table = word_oklab_table();
    for (const auto& tiles : tile_sets) {
        const ColorPicture picture = make_picture(32, 8, [&](std::int32_t x, std::int32_t y) {
            Rgba c = tiles[static_cast<std::size_t>(x / 8)];
            // Every fourth pixel along the diagonals gets 6 more green. The highest green is 240,
            // so this reaches 246 at most and never wraps.
            if ((x + y) % 4 == 0) c.g = byte(c.g + 6);  // two colours a tile
            return c;
        });
        ReductionRequest request;
        request.picture = &picture;
        request.row_colors = 1;
        request.available_rows = 2;
        const Reduction reduction = reduce_colors(request);
        const ReductionModel model = build_reduction_model(picture, 8, 8, std::nullopt);
        // The least squared error with which one word can serve these units together, found by
        // trying all words. It stands for a row whose word is already the best possible, so only
        // the sharing of tiles is left to compare.
        const auto group_error = [&](const std::vector<std::size_t>& units) {
            const WeightedColors colors = colors_of_units(model, units);
            std::int64_t best = std::numeric_limits<std::int64_t>::max();
            for (std::uint32_t word = 0; word < word_count; ++word) {
                std::int64_t error = 0;
                for (std::size_t i = 0; i < colors.size(); ++i)
                    error += colors.weight[i] * oklab_distance_squared(colors.lab[i], table[word]);
                best = std::min(best, error);
            }
            // An empty group costs nothing. That happens for mask 0, where all four tiles share
            // one row and the second is unused.
            return units.empty() ? 0 : best;
        };
        std::int64_t best_error = std::numeric_limits<std::int64_t>::max();
        std::uint32_t best_mask = 0;
        // Bit t - 1 of the mask puts tile t apart from tile 0: each split once.
        const auto apart_from_first = [](std::uint32_t mask, std::size_t t) {
            return t > 0 && ((mask >> (t - 1)) & 1U) != 0;
        };
        for (std::uint32_t mask = 0; mask < 8; ++mask) {
            std::vector<std::size_t> groups[2];
            for (std::size_t t = 0; t < 4; ++t)
                groups[apart_from_first(mask, t) ? 1 : 0].push_back(t);
            const std::int64_t error = group_error(groups[0]) + group_error(groups[1]);
            if (error < best_error) {
                best_error = error;
                best_mask = mask;
            }
        }
        // Row numbers are arbitrary, so only whether a tile shares tile 0's row is compared. With
        // two rows that settles the whole split, as tiles apart from tile 0 must be together.
        for (std::size_t t = 1; t < 4; ++t) {
            const bool apart = apart_from_first(best_mask, t);
            EXPECT_EQ(reduction.unit_rows[t] != reduction.unit_rows[0], apart) << "tile " << t;
        }
    }
}

// ---- the colour arithmetic -----------------------------------------------------

double srgb_to_linear(double c) {
    // Takes a channel from 0 to 1. Near black the curve is a straight line, and from there on a
    // power.
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// OKLab from the published formulas in double precision, for comparison.
std::array<double, 3> reference_oklab(std::uint8_t r8, std::uint8_t g8, std::uint8_t b8) {
    // Returns L, a and b in that order on a scale where white has an L of 1. The fixed-point
    // values must be divided by oklab_one before they can be compared with these.
    const double r = srgb_to_linear(r8 / 255.0), g = srgb_to_linear(g8 / 255.0),
                 b = srgb_to_linear(b8 / 255.0);
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

TEST(Oklab, FixedPointFollowsTheFormulas) {
    Noise noise{3};
    std::vector<std::array<std::uint8_t, 3>> samples;
    // All 256 greys are included because there a and b should nearly vanish, so a small slip in
    // the fixed-point sums shows as a tint.
    for (int i = 0; i < 256; ++i)
        samples.push_back({byte(i), byte(i), byte(i)});
    for (int i = 0; i < 4000; ++i)
        samples.push_back({noise.next(), noise.next(), noise.next()});
    for (const auto& [r, g, b] : samples) {
        const Oklab fixed = oklab_from_rgb(r, g, b);
        const auto reference = reference_oklab(r, g, b);
        const double values[3] = {static_cast<double>(fixed.l), static_cast<double>(fixed.a),
                                  static_cast<double>(fixed.b)};
        for (int c = 0; c < 3; ++c) {
            // Within two units of 2^-14: far below the smallest step of the grid.
            EXPECT_NEAR(values[c] / oklab_one, reference[static_cast<std::size_t>(c)],
                        2.0 / oklab_one)
                << int{r} << "," << int{g} << "," << int{b} << " channel " << c;
        }
    }
    // Black must be exact, as nothing is there to be rounded; white may be off by one unit in a
    // channel.
    EXPECT_EQ(oklab_from_rgb(0, 0, 0), (Oklab{0, 0, 0}));
    const Oklab white = oklab_from_rgb(255, 255, 255);
    EXPECT_NEAR(white.l, oklab_one, 1);
    EXPECT_NEAR(white.a, 0, 1);
    EXPECT_NEAR(white.b, 0, 1);
}

TEST(Oklab, WordTableShowsEachWordsColour) {
    // The sample holds black, white, the three pure channels, a middle grey and a mixed word. Red
    // is in the low five bits, then green, then blue, so 0x001F is full red and 0x1234 is red 20,
    // green 17, blue 4.
    const auto& table = word_oklab_table();
    for (const std::uint16_t word :
         std::vector<std::uint16_t>{0x0000, 0x7FFF, 0x001F, 0x03E0, 0x7C00, 0x1234, 0x4210}) {
        EXPECT_EQ(table[word],
                  oklab_from_rgb(shown_level(word_red(word)), shown_level(word_green(word)),
                                 shown_level(word_blue(word))))
            << word;
    }
    EXPECT_EQ(shown_level(0), 0);
    EXPECT_EQ(shown_level(31), 255);
    // Not 16 * 8 = 128: the levels are stretched so that 31 reaches 255 instead of 248, and the
    // middle moves up with them.
    EXPECT_EQ(shown_level(16), 132);
}

TEST(GridPalette, NearestWordIsTheNearestOfEveryWord) {
    const auto& table = word_oklab_table();
    Noise noise{11};
    // Each sample is held against all 32768 words, about two million distances for the 60, which
    // is why there are so few.
    for (int i = 0; i < 60; ++i) {
        const std::uint8_t r = noise.next(), g = noise.next(), b = noise.next();
        const Oklab lab = oklab_from_rgb(r, g, b);
        std::int32_t best = std::numeric_limits<std::int32_t>::max();
        for (std::uint32_t word = 0; word < word_count; ++word)
            best = std::min(best, oklab_distance_squared(lab, table[word]));
        // The distances must be equal, not the words, so another word at the same distance from
        // the colour would pass too.
        EXPECT_EQ(oklab_distance_squared(lab, table[nearest_word_of_rgb(r, g, b)]), best)
            << int{r} << "," << int{g} << "," << int{b};
    }
}

TEST(GridPalette, ColourCostFollowsTheDistanceToThePower) {
    // Starts below zero so that the first cost, for a squared distance of 0, passes the check
    // against a fall.
    std::int64_t previous = -1;
    // Steps grow by an eighth, which covers the range up to 2^29 in few steps while still testing
    // the small values closely: 0, 1, 2, 3 and so on. The added 1 is needed to leave 0, and 64
    // bits hold the product with 9.
    for (std::int64_t squared = 0; squared < (std::int64_t{1} << 29);
         squared = squared * 9 / 8 + 1) {
        const std::int64_t cost = colour_cost(static_cast<std::int32_t>(squared));
        EXPECT_GE(cost, previous) << squared;
        previous = cost;
        // The cost is twice the distance raised to 1.25. A squared distance of 64 has the root 8,
        // doubled 16, and 16 to the power 1.25 is 32. The tolerance leaves one unit for rounding
        // and a thousandth for the approximation.
        const double expected = std::pow(2.0 * std::sqrt(static_cast<double>(squared)), 1.25);
        EXPECT_NEAR(static_cast<double>(cost), expected, 1.0 + expected * 0.001) << squared;
    }
}

// A cost with a squared term or a step is the plain power plus exactly that:
// nothing below three quarters of the threshold, the whole step past it, a
// rise in between, and never a fall.
TEST(GridPalette, ShapedCostsAddTheirTermsToThePower) {
    const ColourCost plain(CostShape{});
    // The shape's fields are the power, whether the squared term is added, the threshold and the
    // step. A threshold and step of 0 leave the step out.
    const ColourCost squared_term(CostShape{CostPower::one_and_quarter, true, 0, 0});
    // Measured on the same scale as the power, twice the root of the squared distance, so it is
    // crossed at a root of 1000, or a squared distance of 1000000.
    const std::int32_t threshold = 2000;  // a distance of about 0.06
    const std::int32_t step = 50000;
    const ColourCost stepped(CostShape{CostPower::one_and_quarter, false, threshold, step});
    std::int64_t previous = -1;
    for (std::int64_t squared = 0; squared < (std::int64_t{1} << 29);
         squared = squared * 17 / 16 + 1) {
        const auto x = static_cast<std::int32_t>(squared);
        // Subtracting the plain cost leaves the squared term alone, which is the squared distance
        // over 608: for 60800 it should be near 100.
        const std::int64_t extra = squared_term(x) - plain(x);
        EXPECT_NEAR(static_cast<double>(extra), static_cast<double>(squared) / 608.0,
                    1.0 + static_cast<double>(squared) / 608.0 * 0.002)
            << squared;
        const double distance = 2.0 * std::sqrt(static_cast<double>(squared));
        // Below 1498 the step must add nothing at all, and past 2004 exactly the whole step. The
        // margins around three quarters and the full threshold allow for the rounding of the
        // distance. Between them only the rule against falling applies.
        if (distance < threshold * 0.749) {
            EXPECT_EQ(stepped(x), plain(x)) << squared;
        }
        if (distance > threshold * 1.002) {
            EXPECT_EQ(stepped(x), plain(x) + step) << squared;
        }
        EXPECT_GE(stepped(x), previous) << squared;
        previous = stepped(x);
    }
    // The other power goes through the same scale: a squared distance of 64 gives 16 to the power
    // 1.5, which is 64.
    const ColourCost half(CostShape{CostPower::one_and_half, false, 0, 0});
    for (const std::int32_t squared : {0, 1, 500, 1023, 5000, 1 << 20, 1 << 28}) {
        const double expected = std::pow(2.0 * std::sqrt(double{1} * squared), 1.5);
        EXPECT_NEAR(static_cast<double>(half(squared)), expected, 1.0 + expected * 0.001)
            << squared;
    }
}

// Word moves are judged on incremental distances; the plain palette_cost of
// every single move must agree: after the descent no word gains by a step to
// a grid neighbour, and the cost never rose.
TEST(WordDescent, EndsWhereNoStepOfOneWordLowersTheCost) {
    struct Case {
        const char* label;
        std::uint64_t seed;
        std::size_t colours;
        std::size_t words;
    };
    const std::vector<Case> cases = {
        {"a few colours, three words", 3, 12, 3},
        {"many colours, fifteen words", 7, 300, 15},
        {"two words", 9, 40, 2},
    };
    for (const Case& c : cases) {
        Noise noise{c.seed};
        // Three lists side by side: entry i of lab, weight and nearest_word belongs to the same
        // colour, so they must grow together. Weights run from 1 to 9, so no colour is without
        // effect.
        WeightedColors colors;
        for (std::size_t i = 0; i < c.colours; ++i) {
            const std::uint8_t r = noise.next(), g = noise.next(), b = noise.next();
            colors.lab.push_back(oklab_from_rgb(r, g, b));
            colors.weight.push_back(1 + noise.next() % 9);
            colors.nearest_word.push_back(nearest_word_of_rgb(r, g, b));
        }
        // A poor start: words crowded near one grey, so most must travel.
        GridPalette start;
        // The start words are distinct, since j % 4 sets red and green and j / 4 sets blue: word 5
        // has level 15 and blue 13. Repeats here would break the check for distinct words after
        // the descent.
        for (std::size_t j = 0; j < c.words; ++j) {
            const auto level = static_cast<std::uint16_t>(14 + j % 4);
            const auto blue = static_cast<std::uint16_t>(12 + j / 4);
            add_word(start, static_cast<std::uint16_t>((blue << 10) | (level << 5) | level));
        }
        const GridPalette result = descend_words(colors, start, 200);
        // The descent moves words but may not drop or merge them, so the count stays and no two
        // words may meet on one place of the grid.
        ASSERT_EQ(result.size(), start.size()) << c.label;
        const std::set<std::uint16_t> distinct(result.words.begin(), result.words.end());
        EXPECT_EQ(distinct.size(), result.size()) << c.label;
        const std::int64_t cost = palette_cost(result, colors);
        // Strictly lower, not just no higher: from so poor a start a descent that moved nothing
        // must fail.
        EXPECT_LT(cost, palette_cost(start, colors)) << c.label;
        for (std::size_t j = 0; j < result.size(); ++j) {
            const std::uint16_t word = result.words[j];
            // Counts in base three, one digit a channel, each less 1: step 0 is -1,-1,-1 and step
            // 5 is 1,0,-1. Step 13 is the word itself, which the test for words already taken
            // skips.
            for (std::int32_t step = 0; step < 27; ++step) {
                const std::int32_t r = static_cast<std::int32_t>(word_red(word)) + step % 3 - 1;
                const std::int32_t g =
                    static_cast<std::int32_t>(word_green(word)) + step / 3 % 3 - 1;
                const std::int32_t b = static_cast<std::int32_t>(word_blue(word)) + step / 9 - 1;
                // Has to come before packing, where a level of -1 or 32 would spill into the
                // neighbouring channel and make an unrelated word.
                if (r < 0 || r > 31 || g < 0 || g > 31 || b < 0 || b > 31) continue;
                const auto next = static_cast<std::uint16_t>((b << 10) | (g << 5) | r);
                if (distinct.count(next) != 0) continue;
                GridPalette moved;
                // Rebuilds the whole palette with only word j replaced, so palette_cost works from
                // scratch and shares no running totals with the descent it checks.
                for (std::size_t k = 0; k < result.size(); ++k)
                    add_word(moved, k == j ? next : result.words[k]);
                // An equal cost is allowed: the descent promises that no single step gains, not
                // that its result is the only best one.
                EXPECT_GE(palette_cost(moved, colors), cost) << c.label << ", word " << j;
            }
        }
    }
}

}  // namespace
}  // namespace tessor
