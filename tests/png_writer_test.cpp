#include "output/png_writer.hpp"

#include "encoded_tiles.hpp"
#include "output/deflate_pieces.hpp"
#include "output/png_writer_zlib.hpp"
#include "preview/preview_layout.hpp"
#include "preview/preview_renderer.hpp"
#include "tiles/reference_codec.hpp"

#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <png.h>
#include <random>
#include <string>
#include <thread>
#include <vector>
#include <zlib.h>

namespace tessor {
namespace {

using Bytes = std::vector<std::uint8_t>;

RgbPicture random_picture(std::int32_t width, std::int32_t height, std::uint32_t seed) {
    RgbPicture picture{width, height,
                       allocate_bytes(static_cast<std::size_t>(3 * std::int64_t{width} * height))};
    std::mt19937 random(seed);
    // Few colours in runs, as pixel art has, and noise, as photographs have.
    for (std::size_t i = 0; i < picture.pixels.size; ++i) {
        picture.pixels.data[i] =
            static_cast<std::uint8_t>(i < picture.pixels.size / 2 ? (i / 24) % 3 * 100 : random());
    }
    return picture;
}

struct Decoded {
    bool ok = false;
    png_uint_32 format = 0;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    Bytes pixels;
};

// Every chunk, IEND too, walked plainly: its CRC right, and IEND the last.
// (libpng's simple reader stops before IEND.)
bool chunks_sound(const Bytes& file) {
    std::size_t at = 8;
    std::string last;
    while (at + 12 <= file.size()) {
        const std::uint32_t length = (std::uint32_t{file[at]} << 24) |
                                     (std::uint32_t{file[at + 1]} << 16) |
                                     (std::uint32_t{file[at + 2]} << 8) | file[at + 3];
        if (at + 12 + length > file.size()) return false;
        const std::uint32_t crc = static_cast<std::uint32_t>(
            crc32(0, file.data() + at + 4, static_cast<uInt>(length + 4)));
        const std::size_t end = at + 8 + length;
        const std::uint32_t stored = (std::uint32_t{file[end]} << 24) |
                                     (std::uint32_t{file[end + 1]} << 16) |
                                     (std::uint32_t{file[end + 2]} << 8) | file[end + 3];
        if (crc != stored) return false;
        last.assign(reinterpret_cast<const char*>(file.data() + at + 4), 4);
        at = end + 4;
    }
    return at == file.size() && last == "IEND";
}

// libpng checks the chunks' CRCs and zlib the stream's Adler-32; the walk, IEND's.
Decoded decode_with_libpng(const Bytes& file) {
    Decoded decoded;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, file.data(), file.size()) == 0) return decoded;
    decoded.format = image.format;
    decoded.width = image.width;
    decoded.height = image.height;
    image.format = PNG_FORMAT_RGB;
    decoded.pixels.resize(PNG_IMAGE_SIZE(image));
    decoded.ok = png_image_finish_read(&image, nullptr, decoded.pixels.data(), 0, nullptr) != 0 &&
                 chunks_sound(file);
    return decoded;
}

// Both libraries where this build can use ISA-L: a system that has its header
// has the library too (libisal-dev needs libisal2), so it must load.
std::vector<DeflateLibrary> libraries() {
#ifdef TESSOR_WITH_ISAL
    EXPECT_TRUE(isal_available()) << "built with ISA-L's header, but libisal.so.2 did not load "
                                     "(or TESSOR_DEFLATE=zlib is set)";
    return {DeflateLibrary::zlib, DeflateLibrary::isal};
#else
    return {DeflateLibrary::zlib};
#endif
}

const char* name_of(DeflateLibrary library) {
    return library == DeflateLibrary::isal ? "ISA-L" : "zlib";
}

Bytes png_on_threads(const RgbBands& picture, unsigned threads,
                     DeflateLibrary library = DeflateLibrary::zlib) {
    Bytes file;
    const bool written = render_png_on_threads(
        picture,
        [&file](std::span<const std::uint8_t> bytes) {
            file.insert(file.end(), bytes.begin(), bytes.end());
            return true;
        },
        threads, library);
    EXPECT_TRUE(written);
    return file;
}

Bytes pixels_of(const RgbPicture& picture) {
    return {picture.pixels.view().begin(), picture.pixels.view().end()};
}

// Heights that cut a picture of this width into one piece, a piece and one
// row, several pieces and a short last one.
std::int32_t rows_of_piece(std::int32_t width) {
    return piece_rows(3 * std::int64_t{width});
}

TEST(PngWriter, WritesRgbThatLibpngReadsBackPixelForPixel) {
    struct Size {
        std::int32_t width;
        std::int32_t height;
    };
    const std::int32_t wide = 2048;
    const std::int32_t wide_piece = rows_of_piece(wide);
    const std::int32_t narrow_piece = rows_of_piece(8);
    const Size sizes[] = {
        {1, 1},
        {8, 8},
        {37, 5},  // a band shorter than eight rows
        {256, 224},
        {2048, 16},
        {wide, wide_piece},                       // exactly one piece
        {wide, wide_piece + 1},                   // a last piece of one row
        {wide, 3 * wide_piece + 13},              // several pieces and a short last one
        {8, 2 * narrow_piece + 3},                // the narrowest tile column, three pieces
        {wide + 1, 2 * rows_of_piece(wide + 1)},  // pieces of a width that is no whole tile
    };
    for (const DeflateLibrary library : libraries()) {
        for (const Size size : sizes) {
            for (const unsigned threads : {1U, 4U}) {
                SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) +
                             " on " + std::to_string(threads) + " threads by " + name_of(library));
                const RgbPicture picture = random_picture(size.width, size.height, 9);
                const Decoded decoded =
                    decode_with_libpng(png_on_threads(bands_of(picture), threads, library));
                ASSERT_TRUE(decoded.ok);
                // 8-bit colour, no alpha, no palette.
                EXPECT_EQ(decoded.format, PNG_FORMAT_RGB);
                EXPECT_EQ(decoded.width, static_cast<png_uint_32>(size.width));
                EXPECT_EQ(decoded.height, static_cast<png_uint_32>(size.height));
                EXPECT_EQ(decoded.pixels, pixels_of(picture));
            }
        }
    }
}

// Each library's stream read by zlib's inflate alone, its Adler-32 checked:
// pixel art and noise that each fill several pieces, noise a whole piece that
// deflate cannot shrink. The two libraries write different bytes.
TEST(PngWriter, EachLibraryWritesOneZlibStreamOfTheSameRows) {
    const std::int32_t width = 300;
    const RgbPicture picture = random_picture(width, 6 * rows_of_piece(width) + 3, 5);
    std::vector<Bytes> files;
    for (const DeflateLibrary library : libraries()) {
        SCOPED_TRACE(name_of(library));
        const Bytes file = png_on_threads(bands_of(picture), 3, library);
        ASSERT_TRUE(chunks_sound(file));
        Bytes stream;
        for (std::size_t at = 8; at + 12 <= file.size();) {
            const std::size_t length = (std::size_t{file[at]} << 24) |
                                       (std::size_t{file[at + 1]} << 16) |
                                       (std::size_t{file[at + 2]} << 8) | file[at + 3];
            if (std::string(reinterpret_cast<const char*>(file.data() + at + 4), 4) == "IDAT")
                stream.insert(stream.end(), file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                              file.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
            at += 12 + length;
        }
        const std::size_t row_bytes = 1 + 3 * std::size_t{width};
        Bytes rows(row_bytes * static_cast<std::size_t>(picture.height) + 1);
        uLongf size = rows.size();
        ASSERT_EQ(uncompress(rows.data(), &size, stream.data(), stream.size()), Z_OK);
        ASSERT_EQ(size, rows.size() - 1);
        std::size_t wrong = 0;
        for (std::int32_t y = 0; y < picture.height; ++y) {
            const std::uint8_t* row = rows.data() + static_cast<std::size_t>(y) * row_bytes;
            if (row[0] != 0 || std::memcmp(row + 1,
                                           picture.pixels.data.get() +
                                               (row_bytes - 1) * static_cast<std::size_t>(y),
                                           row_bytes - 1) != 0)
                ++wrong;
        }
        EXPECT_EQ(wrong, 0U);
        files.push_back(file);
    }
    if (files.size() == 2) {
        EXPECT_NE(files[0], files[1]);
    }
}

TEST(PngWriter, WritesTheSameBytesOnAnyNumberOfThreads) {
    const std::int32_t width = 700;
    const RgbPicture picture = random_picture(width, 9 * rows_of_piece(width) + 5, 3);
    for (const DeflateLibrary library : libraries()) {
        SCOPED_TRACE(name_of(library));
        const Bytes alone = png_on_threads(bands_of(picture), 1, library);
        ASSERT_FALSE(alone.empty());
        // More threads than pieces too: the spare ones find no work.
        for (const unsigned threads : {2U, 3U, 8U, 32U}) {
            EXPECT_EQ(png_on_threads(bands_of(picture), threads, library), alone)
                << threads << " threads";
        }
        // The program's own call compresses with ISA-L wherever it can.
        if (library != libraries().back()) continue;
        Bytes by_default;
        ASSERT_TRUE(render_png(picture, [&by_default](std::span<const std::uint8_t> bytes) {
            by_default.insert(by_default.end(), bytes.begin(), bytes.end());
            return true;
        }));
        EXPECT_EQ(by_default, alone);
    }
}

// A picture drawn from a formula, so that one larger than the old limit for
// compressing (16 MiB of pixels) needs no memory of its own: flat runs of a
// few colours, as a level map's preview has.
Color formula_pixel(std::int32_t x, std::int32_t y) {
    const auto shade = static_cast<std::uint8_t>(((x / 40) + (y / 24)) % 5 * 60);
    return {shade, static_cast<std::uint8_t>(255 - shade), static_cast<std::uint8_t>(y % 2 * 90)};
}

RgbBands formula_bands(std::int32_t width, std::int32_t height) {
    return {width, height, [width](std::int32_t first, std::int32_t count, std::uint8_t* rows) {
                for (std::int32_t y = first; y < first + count; ++y) {
                    for (std::int32_t x = 0; x < width; ++x) {
                        const Color color = formula_pixel(x, y);
                        *rows++ = color.red;
                        *rows++ = color.green;
                        *rows++ = color.blue;
                    }
                }
            }};
}

TEST(PngWriter, CompressesALargePicture) {
    const std::int32_t side = 2400;  // 16.5 MiB of pixels
    for (const DeflateLibrary library : libraries()) {
        SCOPED_TRACE(name_of(library));
        const Bytes file = png_on_threads(formula_bands(side, side), 6, library);
        const auto pixel_bytes = 3 * std::size_t{side} * side;
        EXPECT_LT(file.size(), pixel_bytes / 20);
        const Decoded decoded = decode_with_libpng(file);
        ASSERT_TRUE(decoded.ok);
        ASSERT_EQ(decoded.pixels.size(), pixel_bytes);
        std::size_t wrong = 0;
        const std::uint8_t* got = decoded.pixels.data();
        for (std::int32_t y = 0; y < side; ++y) {
            for (std::int32_t x = 0; x < side; ++x, got += 3)
                if (!(Color{got[0], got[1], got[2]} == formula_pixel(x, y))) ++wrong;
        }
        EXPECT_EQ(wrong, 0U);
    }
}

// The pieces a slow disk has not taken yet stay few: a thread draws a piece
// only once the pieces before it, but for a fixed number, have been written.
TEST(PngWriter, HoldsAFixedNumberOfPiecesWhileTheSinkIsSlow) {
    const std::int32_t width = 512;
    const std::int32_t piece = rows_of_piece(width);
    const unsigned threads = 4;
    std::mutex mutex;
    Bytes file;
    std::size_t walked = 8;  // past the signature: where the next chunk starts
    std::int64_t chunks_written = 0;
    std::int64_t furthest_ahead = 0;
    const RgbBands pattern = formula_bands(width, 40 * piece);
    const RgbBands watched{pattern.width, pattern.height,
                           [&](std::int32_t first, std::int32_t count, std::uint8_t* rows) {
                               {
                                   const std::lock_guard lock(mutex);
                                   // The IHDR chunk is the first; every later one but IEND is a
                                   // piece.
                                   furthest_ahead = std::max(furthest_ahead,
                                                             first / piece - (chunks_written - 1));
                               }
                               pattern.draw(first, count, rows);
                           }};
    const ByteSink slow_sink = [&](std::span<const std::uint8_t> bytes) {
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        const std::lock_guard lock(mutex);
        file.insert(file.end(), bytes.begin(), bytes.end());
        while (walked + 12 <= file.size()) {
            const std::size_t length = (std::size_t{file[walked]} << 24) |
                                       (std::size_t{file[walked + 1]} << 16) |
                                       (std::size_t{file[walked + 2]} << 8) | file[walked + 3];
            if (walked + 12 + length > file.size()) break;
            walked += 12 + length;
            ++chunks_written;
        }
        return true;
    };
    ASSERT_TRUE(render_png_on_threads(watched, slow_sink, threads, preferred_deflate_library()));
    EXPECT_EQ(chunks_written, 1 + 40 + 1);
    EXPECT_LT(furthest_ahead, pieces_in_flight(threads));
    EXPECT_GE(furthest_ahead, 1);  // the threads did work ahead of the sink
}

TEST(PngWriter, FailsWhenTheSinkFailsAtAnyWrite) {
    const RgbPicture picture = random_picture(600, 4 * rows_of_piece(600) + 7, 4);
    std::size_t writes = 0;
    ASSERT_TRUE(render_png(picture, [&writes](std::span<const std::uint8_t>) {
        ++writes;
        return true;
    }));
    ASSERT_GT(writes, 3U);
    for (const DeflateLibrary library : libraries()) {
        for (const unsigned threads : {1U, 3U}) {
            for (const std::size_t failing :
                 {std::size_t{0}, std::size_t{1}, writes / 2, writes - 1}) {
                std::size_t calls = 0;
                bool called_after_failure = false;
                EXPECT_FALSE(render_png_on_threads(
                    bands_of(picture),
                    [&](std::span<const std::uint8_t>) {
                        if (calls > failing) called_after_failure = true;
                        return calls++ != failing;
                    },
                    threads, library))
                    << "failing write " << failing << " on " << threads << " threads by "
                    << name_of(library);
                EXPECT_FALSE(called_after_failure);
            }
        }
    }
}

TEST(PngWriter, RefusesAPictureWithoutPixels) {
    const auto sink = [](std::span<const std::uint8_t>) { return true; };
    EXPECT_FALSE(render_png(RgbPicture{0, 8, {}}, sink));
    EXPECT_FALSE(render_png(RgbPicture{8, 0, {}}, sink));
}

using testing::tiles_of;

// Bands of a preview drawn on many threads at once, cells changing palette
// row and flips all the time, against the same preview drawn whole.
TEST(PngWriter, PreviewDrawnOnManyThreadsIsThePreviewDrawnWhole) {
    std::mt19937 random(21);
    const TileFormat format{4};
    std::vector<TilePixels> pixels(64);
    for (auto& tile : pixels) {
        for (auto& pixel : tile)
            pixel = static_cast<std::uint8_t>(random() % 16);
    }
    const EncodedTiles tiles = tiles_of(pixels, format);
    Palette written{{}, 128};
    for (auto& word : written.table.words)
        word = static_cast<std::uint16_t>(random() & 0x7FFFU);
    PreviewLayout layout = picture_layout(128, 256);
    for (PlacedCell& cell : layout.cells) {
        cell.tile = static_cast<std::int32_t>(random() % 66) - 1;  // some show the backdrop
        cell.palette_row = static_cast<std::int32_t>(random() % 8);
        cell.h_flip = random() % 2 == 1;
        cell.v_flip = random() % 2 == 1;
    }
    const PreviewResult whole = render_preview(tiles, written, layout);
    ASSERT_FALSE(whole.error);
    for (const DeflateLibrary library : libraries()) {
        const Decoded decoded =
            decode_with_libpng(png_on_threads(preview_bands(tiles, written, layout), 8, library));
        ASSERT_TRUE(decoded.ok) << name_of(library);
        EXPECT_EQ(decoded.pixels, pixels_of(whole.picture)) << name_of(library);
    }
}

}  // namespace
}  // namespace tessor
