// Throughput of the tile encoder for each depth combination, of the header
// formatter, of the tilemap's lookup, of the preview's two parts (drawing
// the pixels, encoding the PNG) and of reading BMPs of colours, on pictures
// in memory.
#include "bmp/bmp_reader.hpp"
#include "core/identifier.hpp"
#include "output/c_header_writer.hpp"
#include "output/deflate_pieces.hpp"
#include "output/png_writer.hpp"
#include "output/png_writer_zlib.hpp"
#include "palette/cell_rows.hpp"
#include "preview/preview_renderer.hpp"
#include "tilemap/tilemap.hpp"
#include "tiles/tile_encoder.hpp"
#include "tiles/tile_kernels.hpp"

#include <array>
#include <benchmark/benchmark.h>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

// A multiple of 8, so a picture splits into 128 by 128 whole cells, and even, so a row of 4-bit
// pixels fills whole bytes.
constexpr std::int32_t side = 1024;

// Random bytes as an indexed picture. Any byte is a valid pixel at 8 bits and a valid pair of
// pixels at 4; a depth other than 8 gets the 4-bit stride.
tessor::IndexedPicture picture(std::uint32_t bits_per_pixel) {
    const std::size_t stride = bits_per_pixel == 8 ? side : side / 2;
    tessor::IndexedPicture image;
    image.storage = tessor::allocate_bytes(stride * side);
    // The C++ standard fixes this generator's sequence, so a fixed seed gives the same pixels on
    // every run and platform.
    std::mt19937 random(7);
    for (std::size_t i = 0; i < image.storage.size; ++i) {
        image.storage.data[i] = static_cast<std::uint8_t>(random());
    }
    image.width = side;
    image.height = side;
    image.bits_per_pixel = bits_per_pixel;
    // Points into the picture's own storage, which therefore has to live as long as its rows are
    // read.
    image.top_row = image.storage.data.get();
    // Rows follow each other without padding, so the step is the stride: 1024 bytes at 8 bits, 512
    // at 4.
    image.row_step = static_cast<std::int64_t>(stride);
    return image;
}

// 256 colours take 8 bits a pixel; every other count falls to 4, which suits the 16 used here.
tessor::TileFormat format_of(std::int64_t color_count) {
    return {color_count == 256 ? 8 : 4};
}

void encode_tiles(benchmark::State& state) {
    const tessor::IndexedPicture image = picture(static_cast<std::uint32_t>(state.range(0)));
    const tessor::TileFormat format = format_of(state.range(1));
    const auto kernel = static_cast<tessor::TileKernel>(state.range(2));
    // Checked before the loop, since a kernel the processor lacks must not run at all; the
    // combination is then reported as skipped.
    if (!tessor::tile_kernel_available(kernel)) {
        state.SkipWithError("kernel not available on this processor");
        return;
    }
    std::int64_t tile_bytes = 0;
    for (auto _ : state) {
        const tessor::EncodeResult encoded = tessor::encode_tiles_with(kernel, image, format, 3);
        tile_bytes = static_cast<std::int64_t>(encoded.tiles.bytes.size);
        // The pointer is made visible to the optimiser and the memory counted as read, otherwise
        // the compiler might drop the writes being measured.
        benchmark::DoNotOptimize(encoded.tiles.bytes.data.get());
        benchmark::ClobberMemory();
    }
    // Each iteration yields the same number of bytes, so the last one's size times the iterations
    // is the total.
    state.SetBytesProcessed(state.iterations() * tile_bytes);
    // Indexed by the same argument that is cast to the kernel above, so the order here has to
    // follow the enumeration's values.
    const char* names[] = {"portable", "sse2", "avx2"};
    state.SetLabel(std::string(names[state.range(2)]) + ", " + std::to_string(state.range(0)) +
                   "-bit to " + std::to_string(state.range(1)) + " colours, bytes of tiles");
}
// Arguments: input bits per pixel, colour count, kernel (portable, sse2, avx2).
BENCHMARK(encode_tiles)->ArgsProduct({{4, 8}, {16, 256}, {0, 1, 2}});

void format_header(benchmark::State& state) {
    const tessor::IndexedPicture image = picture(8);
    tessor::Product product;
    product.tiles = tessor::encode_tiles(image, format_of(256), 0).tiles;
    product.palette = tessor::Palette{tessor::PaletteTable{}, 256};
    const tessor::OutputNames names{"pic", "pic"};
    const tessor::OutputRequest request;
    const std::string input = "pic.bmp";
    const tessor::OutputContext context{input, names, request, product, "pic"};
    std::size_t text_bytes = 0;
    // Counts the text and drops it, so no file output is in the time. The count is never reset: it
    // sums over all iterations.
    const tessor::ByteSink sink = [&text_bytes](std::span<const std::uint8_t> bytes) {
        text_bytes += bytes.size();
        benchmark::DoNotOptimize(bytes.data());
        return true;
    };
    for (auto _ : state) {
        tessor::render_c_header(context, sink);
    }
    // Already the total of every iteration, so it is not multiplied by their number as in
    // encode_tiles.
    state.SetBytesProcessed(static_cast<std::int64_t>(text_bytes));
    state.SetLabel("bytes of header text");
}
BENCHMARK(format_header);

// The preview of random 16-colour tiles: the costliest kind of picture to
// compress, as in the whole-process benchmark.
tessor::PreviewResult random_preview() {
    const tessor::IndexedPicture image = picture(8);
    const tessor::EncodedTiles tiles = tessor::encode_tiles(image, format_of(16), 0).tiles;
    tessor::PaletteTable palette;
    std::mt19937 random(5);
    // The mask clears the top bit and leaves 15 bits, five for each of three colour channels.
    for (auto& word : palette.words)
        word = static_cast<std::uint16_t>(random() & 0x7FFFU);
    return tessor::render_preview(tiles, tessor::Palette{palette, 16},
                                  tessor::picture_layout(side / 8, side / 8));
}

// Times the drawing alone: the tiles are encoded before the loop and no PNG is made. The picture's
// memory is obtained and freed inside each iteration, so that is part of the cost.
void draw_preview(benchmark::State& state) {
    const tessor::IndexedPicture image = picture(8);
    const tessor::EncodedTiles tiles = tessor::encode_tiles(image, format_of(16), 0).tiles;
    const tessor::PaletteTable palette;
    const tessor::PreviewLayout layout = tessor::picture_layout(side / 8, side / 8);
    for (auto _ : state) {
        const tessor::PreviewResult preview =
            tessor::render_preview(tiles, tessor::Palette{palette, 16}, layout);
        benchmark::DoNotOptimize(preview.picture.pixels.data.get());
        benchmark::ClobberMemory();
    }
    // 3 * 1024 * 1024 = 3145728 bytes an iteration, three for each pixel drawn.
    state.SetBytesProcessed(state.iterations() * 3 * side * side);
    state.SetLabel("bytes of RGB pixels");
}
BENCHMARK(draw_preview);

// Times the PNG alone, on a picture drawn once before the loop. The rate counts the RGB bytes
// going in, not the PNG bytes coming out, so it can be set beside that of draw_preview.
void encode_preview_png(benchmark::State& state) {
    const tessor::PreviewResult preview = random_preview();
    std::size_t png_bytes = 0;
    const tessor::ByteSink sink = [&png_bytes](std::span<const std::uint8_t> bytes) {
        png_bytes += bytes.size();
        benchmark::DoNotOptimize(bytes.data());
        return true;
    };
    for (auto _ : state) {
        tessor::render_png(preview.picture, sink);
    }
    state.SetBytesProcessed(state.iterations() * 3 * side * side);
    // The sink has added up every iteration's output, so dividing by their number gives the size
    // of one PNG.
    state.SetLabel("bytes of RGB pixels, " +
                   std::to_string(png_bytes / static_cast<std::size_t>(state.iterations())) +
                   " bytes of PNG");
}
// Wall-clock time, because the calling thread's CPU time would leave out any work done on other
// threads.
BENCHMARK(encode_preview_png)->UseRealTime();

// A preview as big as the whole-process benchmark's, drawn band by band as
// the program writes it: 4096x4096 random 16-colour tiles (48 MiB of RGB).
struct LargePreview {
    // 512 by 512 cells of 8 pixels.
    static constexpr std::int32_t large_side = 4096;
    tessor::EncodedTiles tiles;
    tessor::Palette palette{{}, 16};
    tessor::PreviewLayout layout = tessor::picture_layout(large_side / 8, large_side / 8);

    // The picture is only a means to the tiles: its 16 MiB of pixels are freed when the
    // constructor ends. Pixels and palette come from one generator in this order, so swapping the
    // two steps would change both.
    LargePreview() {
        std::mt19937 random(13);
        tessor::IndexedPicture image;
        image.storage = tessor::allocate_bytes(std::size_t{large_side} * large_side);
        for (std::size_t i = 0; i < image.storage.size; ++i)
            image.storage.data[i] = static_cast<std::uint8_t>(random());
        image.width = large_side;
        image.height = large_side;
        image.bits_per_pixel = 8;
        image.top_row = image.storage.data.get();
        image.row_step = large_side;
        tiles = tessor::encode_tiles(image, format_of(16), 0).tiles;
        for (auto& word : palette.table.words)
            word = static_cast<std::uint16_t>(random() & 0x7FFFU);
    }
    // The bands are built from this object's tiles, palette and layout, so callers keep the object
    // alive while they draw from them.
    [[nodiscard]] tessor::RgbBands bands() const {
        return tessor::preview_bands(tiles, palette, layout);
    }
};

// 50331648 bytes for one iteration. The 64-bit type matters once this is multiplied: 43 iterations
// already pass what 32 signed bits hold.
constexpr std::int64_t large_preview_bytes =
    std::int64_t{3} * LargePreview::large_side * LargePreview::large_side;

// The reference: the same rows (drawn, each after filter byte 0) deflated as
// one stream by zlib at level 1 on one thread, as the writer did before.
void zlib_level1_one_thread(benchmark::State& state) {
    const LargePreview preview;
    const tessor::RgbBands bands = preview.bands();
    const auto row_bytes = static_cast<std::size_t>(bands.row_bytes());
    const std::size_t band_bytes = row_bytes * tessor::RgbBands::band_rows;
    std::vector<std::uint8_t> drawn(band_bytes);
    // One byte more for each row than the drawn band, for the filter byte in front of it.
    std::vector<std::uint8_t> filtered(band_bytes + tessor::RgbBands::band_rows);
    std::vector<std::uint8_t> out(std::size_t{1} << 20);
    std::size_t deflated = 0;
    for (auto _ : state) {
        // Zeroing the stream leaves its allocator fields null, which tells zlib to use its own;
        // deflateInit reads them.
        z_stream stream{};
        deflateInit(&stream, 1);
        // Started again for each iteration, so the label gives the size of one stream and not a
        // sum.
        deflated = 0;
        // Every pass draws and deflates a full band, which relies on the height being a multiple
        // of band_rows.
        for (std::int32_t band = 0; band < bands.height; band += tessor::RgbBands::band_rows) {
            bands.draw(band, tessor::RgbBands::band_rows, drawn.data());
            for (std::size_t r = 0; r < tessor::RgbBands::band_rows; ++r) {
                // Each row takes row_bytes + 1 bytes here. With rows of 12288 bytes, row 2 has its
                // filter byte at 24578 and its pixels from 24579.
                filtered[r * (row_bytes + 1)] = 0;
                std::memcpy(&filtered[r * (row_bytes + 1) + 1], &drawn[r * row_bytes], row_bytes);
            }
            stream.next_in = filtered.data();
            stream.avail_in = static_cast<uInt>(filtered.size());
            // Z_FINISH may only come with the last input, since it closes the stream; earlier
            // bands leave it open so that matches can reach back across them.
            const bool end = band + tessor::RgbBands::band_rows >= bands.height;
            int status = Z_OK;
            // A full output buffer means zlib may hold more, so it is called again with the buffer
            // emptied. On the last band spare room is not enough: the stream is complete only at
            // Z_STREAM_END.
            do {
                stream.next_out = out.data();
                stream.avail_out = static_cast<uInt>(out.size());
                status = deflate(&stream, end ? Z_FINISH : Z_NO_FLUSH);
                deflated += out.size() - stream.avail_out;
            } while (stream.avail_out == 0 || (end && status != Z_STREAM_END));
        }
        deflateEnd(&stream);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * large_preview_bytes);
    state.SetLabel("bytes of RGB pixels, " + std::to_string(deflated) + " bytes deflated");
}
BENCHMARK(zlib_level1_one_thread)->Unit(benchmark::kMillisecond)->UseRealTime();

// The PNG of the same preview on 1 thread and on every hardware thread, by
// zlib and by ISA-L.
void encode_large_preview_png(benchmark::State& state) {
    const LargePreview preview;
    const tessor::RgbBands bands = preview.bands();
    // Zero is resolved to a real count here, so the label shows the number of threads asked for.
    const auto threads =
        state.range(0) == 0 ? tessor::compression_threads() : static_cast<unsigned>(state.range(0));
    const auto library =
        state.range(1) == 0 ? tessor::DeflateLibrary::zlib : tessor::DeflateLibrary::isal;
    if (library == tessor::DeflateLibrary::isal && !tessor::isal_available()) {
        state.SkipWithError("ISA-L is not available");
        return;
    }
    std::size_t png_bytes = 0;
    const tessor::ByteSink sink = [&png_bytes](std::span<const std::uint8_t> bytes) {
        png_bytes += bytes.size();
        benchmark::DoNotOptimize(bytes.data());
        return true;
    };
    for (auto _ : state) {
        // Reset each time, so the label needs no division, unlike in encode_preview_png.
        png_bytes = 0;
        tessor::render_png_on_threads(bands, sink, threads, library);
    }
    state.SetBytesProcessed(state.iterations() * large_preview_bytes);
    state.SetLabel(std::string(state.range(1) == 0 ? "zlib, " : "ISA-L, ") +
                   std::to_string(threads) + " threads, bytes of RGB pixels, " +
                   std::to_string(png_bytes) + " bytes of PNG");
}
// Arguments: threads, 0 for every hardware thread; 0 for zlib, 1 for ISA-L.
BENCHMARK(encode_large_preview_png)
    ->ArgsProduct({{1, 2, 4, 8, 0}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A 2048x2048 8-bit picture of 256 distinct tiles, each cell one of them
// mirrored at random and in a random palette row.
tessor::IndexedPicture tiled_picture() {
    // 256 by 256 cells, 65536 in all, so each of the 256 tiles turns up about 256 times.
    constexpr std::int32_t tiled_side = 2048;
    std::mt19937 random(11);
    std::vector<std::array<std::uint8_t, 64>> tiles(256);
    for (auto& tile : tiles) {
        for (auto& pixel : tile)
            pixel = static_cast<std::uint8_t>(random() % 16);
    }
    tessor::IndexedPicture image;
    image.storage = tessor::allocate_bytes(std::size_t{tiled_side} * tiled_side);
    for (std::size_t ty = 0; ty < tiled_side / 8; ++ty) {
        for (std::size_t tx = 0; tx < tiled_side / 8; ++tx) {
            const auto& tile = tiles[random() % tiles.size()];
            const auto flip = random() % 4;
            // A multiple of 16 from 0 to 112. Tile pixels stay below 16, so the two combine
            // without overlap: row 3 and pixel 5 give 48 | 5 = 53.
            const auto row = static_cast<std::uint8_t>(16 * (random() % 8));
            for (std::size_t r = 0; r < 8; ++r) {
                for (std::size_t c = 0; c < 8; ++c) {
                    // Bit 2 mirrors top to bottom and bit 1 left to right; with flip 1, column 0
                    // is read from the tile's column 7.
                    const std::size_t from_r = (flip & 2) != 0 ? 7 - r : r;
                    const std::size_t from_c = (flip & 1) != 0 ? 7 - c : c;
                    image.storage.data[(8 * ty + r) * tiled_side + 8 * tx + c] =
                        static_cast<std::uint8_t>(tile[8 * from_r + from_c] | row);
                }
            }
        }
    }
    image.width = tiled_side;
    image.height = tiled_side;
    image.bits_per_pixel = 8;
    image.top_row = image.storage.data.get();
    image.row_step = tiled_side;
    return image;
}

// Cells a second through the map stage: the palette rows, the lookup of each
// cell among the written tiles (by any mirror image) and its entry.
void build_tilemap(benchmark::State& state) {
    const tessor::IndexedPicture image = tiled_picture();
    const tessor::TileFormat format{4};
    const tessor::EncodeResult encoded = tessor::encode_tiles(image, format, 0);
    // The first flag allows mirror images and the second any reuse: argument 1 gives true and
    // true, 0 gives false and true, 2 gives false and false.
    const tessor::TileSetRules rules{state.range(0) == 1, state.range(0) != 2, 0, 1 << 30};
    std::int64_t written = 0;
    for (auto _ : state) {
        // add_picture is handed the cells by move, so every iteration needs its own copy, made
        // while the clock is stopped.
        state.PauseTiming();
        tessor::EncodedTiles cells{tessor::allocate_bytes(encoded.tiles.bytes.size), format,
                                   encoded.tiles.count};
        std::memcpy(cells.bytes.data.get(), encoded.tiles.bytes.data.get(), cells.bytes.size);
        state.ResumeTiming();
        const tessor::ByteBuffer rows = tessor::cell_palette_rows(image, format.colour_bits(), 0);
        // A new set each time. One kept across iterations would already hold the tiles, and only
        // the first pass would measure adding them.
        tessor::TileSet set(format, rules);
        const tessor::MapResult built =
            tessor::add_picture(set, std::move(cells), tessor::tile_grid(image), rows.view(), {});
        written = set.count();
        benchmark::DoNotOptimize(built.map.entries.data.get());
    }
    // Counts the cells looked up, not the tiles written, so the three kinds can be compared.
    state.SetItemsProcessed(state.iterations() * encoded.tiles.count);
    const char* kinds[] = {"no flips", "flips", "no dedup"};
    state.SetLabel(std::string(kinds[state.range(0)]) + ", " + std::to_string(written) +
                   " tiles written, cells");
}
// Argument: 1 mirrored tiles are reused, 0 only exact ones, 2 every cell keeps its own.
BENCHMARK(build_tilemap)->Arg(1)->Arg(0)->Arg(2);

// An 8192x8192 BMP of random colours: 24 bits, 32 bits with an alpha mask, or
// 16 bits of 5-6-5 bit fields, each in a 124-byte header.
std::vector<std::uint8_t> colour_bmp(std::int64_t bits) {
    constexpr std::int64_t colour_side = 8192;
    // The 14-byte file header and the 124-byte picture header: pixels start at byte 138, the
    // number copy_colour_rows skips.
    constexpr std::size_t pixel_offset = 14 + 124;
    // BMP rows are padded to multiples of 4 bytes, but 8192 pixels need none at any of the three
    // depths: at 24 bits a row is 24576 bytes.
    const auto pixel_bytes = static_cast<std::size_t>(colour_side * colour_side * bits / 8);
    std::vector<std::uint8_t> file(pixel_offset + pixel_bytes);
    // Writes a value lowest byte first, as BMP fields are stored: 124 in four bytes becomes 7C 00
    // 00 00. Fields not written stay zero from the vector's initialisation.
    const auto put = [&file](std::size_t offset, std::uint32_t value, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            file[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put(10, pixel_offset, 4);
    put(14, 124, 4);
    put(18, colour_side, 4);
    // A positive height means that the rows are stored from the bottom up.
    put(22, colour_side, 4);
    put(26, 1, 2);
    put(28, static_cast<std::uint32_t>(bits), 2);
    // Compression 0 is plain pixels; 3 says that the channel masks below tell where each colour
    // lies.
    put(30, bits == 24 ? 0 : 3, 4);
    if (bits == 16) {
        // Red, green and blue masks of 5, 6 and 5 bits; together they cover all 16.
        put(54, 0xF800, 4), put(58, 0x07E0, 4), put(62, 0x001F, 4);
    } else {
        // The fourth mask is alpha. At 24 bits the compression field is 0, so the format does not
        // use these masks.
        put(54, 0xFF0000, 4), put(58, 0xFF00, 4), put(62, 0xFF, 4), put(66, 0xFF000000, 4);
    }
    std::mt19937 random(13);
    for (std::size_t i = pixel_offset; i < file.size(); ++i)
        file[i] = static_cast<std::uint8_t>(random());
    return file;
}

// The reader takes over the buffer it is given, so the generated file is kept and copied for every
// iteration.
tessor::ByteBuffer copy_of(const std::vector<std::uint8_t>& file) {
    tessor::ByteBuffer buffer = tessor::allocate_bytes(file.size());
    std::memcpy(buffer.data.get(), file.data(), file.size());
    return buffer;
}

// The whole reader: checks, the picture's memory and every row converted.
// The file is copied in beforehand and the picture freed afterwards, both
// outside the time.
void read_colour_bmp(benchmark::State& state) {
    const std::vector<std::uint8_t> file = colour_bmp(state.range(0));
    std::optional<tessor::PictureResult> read;
    for (auto _ : state) {
        state.PauseTiming();
        // Frees the previous picture while the clock is stopped; otherwise the assignment below
        // would free it inside the time.
        read.reset();
        tessor::ByteBuffer buffer = copy_of(file);
        state.ResumeTiming();
        read = tessor::read_bmp(std::move(buffer), std::numeric_limits<std::int64_t>::max());
        if (read->error) state.SkipWithError("the picture was refused");
        // std::get throws unless the result holds a picture of colours, which is what all three
        // depths are expected to give.
        benchmark::DoNotOptimize(std::get<tessor::ColorPicture>(read->picture).pixels.data.get());
        benchmark::ClobberMemory();
    }
    // 268435456 bytes of output whatever the input depth, so the rates of the three depths compare
    // directly.
    state.SetBytesProcessed(state.iterations() * std::int64_t{4} * 8192 * 8192);
    state.SetLabel(std::to_string(state.range(0)) + "-bit BMP, bytes of RGBA pixels");
}
BENCHMARK(read_colour_bmp)->Arg(24)->Arg(32)->Arg(16)->Unit(benchmark::kMillisecond);

// What memory speed allows for the same picture: fresh memory for the RGBA
// pixels, the 24-bit rows copied into it and the rest of it written, so that
// as many bytes are read and written as the reader reads and writes.
void copy_colour_rows(benchmark::State& state) {
    const std::vector<std::uint8_t> file = colour_bmp(24);
    tessor::ByteBuffer pixels;
    for (auto _ : state) {
        state.PauseTiming();
        // Releases the last iteration's memory outside the time, so the allocation below is
        // measured but this freeing is not.
        pixels = tessor::ByteBuffer{};
        const tessor::ByteBuffer input = copy_of(file);
        state.ResumeTiming();
        pixels = tessor::allocate_bytes(std::size_t{4} * 8192 * 8192);
        // Skips the 138 header bytes and copies 201326592 bytes of pixels. They do not land where
        // a converted pixel would; only the amount of memory touched matters.
        std::memcpy(pixels.data.get(), input.data.get() + 138, input.size - 138);
        // The remaining 67108864 bytes, one for each pixel, bring the total written to the full
        // 268435456.
        std::memset(pixels.data.get() + (input.size - 138), 0xFF, pixels.size - (input.size - 138));
        benchmark::DoNotOptimize(pixels.data.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t{4} * 8192 * 8192);
    state.SetLabel("24-bit rows copied and the rest set, bytes of RGBA memory");
}
BENCHMARK(copy_colour_rows)->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main, which reads the library's command-line options and runs the benchmarks registered
// above.
BENCHMARK_MAIN();
