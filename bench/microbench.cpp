// Throughput of the tile encoder for each depth combination and of the
// header formatter, on a 1024x1024 picture in memory.
#include "bmp/bmp_loader.hpp"
#include "output/c_header_writer.hpp"
#include "tiles/tile_converter.hpp"
#include "tiles/tile_kernels.hpp"
#include "tiles/tile_layout.hpp"

#include <benchmark/benchmark.h>
#include <cstring>
#include <random>

namespace {

constexpr std::int32_t side = 1024;

tessor::BmpImage picture(std::uint32_t bits_per_pixel) {
    const std::size_t stride = bits_per_pixel == 8 ? side : side / 2;
    tessor::BmpImage image;
    image.file_bytes = tessor::allocate_bytes(stride * side);
    std::mt19937 random(7);
    for (std::size_t i = 0; i < image.file_bytes.size; ++i) {
        image.file_bytes.data[i] = static_cast<std::uint8_t>(random());
    }
    image.width = side;
    image.height = side;
    image.bits_per_pixel = bits_per_pixel;
    return image;
}

tessor::TileBuffer tiles_for(const tessor::ConvertSettings& settings) {
    tessor::TileBuffer tiles;
    tiles.bytes = tessor::allocate_bytes(
        static_cast<std::size_t>(tessor::tile_buffer_size(side, side, settings.color_count)));
    return tiles;
}

void encode_tiles(benchmark::State& state) {
    const tessor::BmpImage image = picture(static_cast<std::uint32_t>(state.range(0)));
    tessor::ConvertSettings settings;
    settings.color_count = static_cast<std::int32_t>(state.range(1));
    settings.color_shift = 3;
    tessor::TileBuffer tiles = tiles_for(settings);
    const auto kernel = static_cast<tessor::TileKernel>(state.range(2));
    if (!tessor::tile_kernel_available(kernel)) {
        state.SkipWithError("kernel not available on this processor");
        return;
    }
    for (auto _ : state) {
        tessor::convert_all_tiles_with(kernel, image, settings, tiles);
        benchmark::DoNotOptimize(tiles.bytes.data.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(tiles.bytes.size));
    const char* names[] = {"portable", "sse2", "avx2"};
    state.SetLabel(std::string(names[state.range(2)]) + ", " + std::to_string(state.range(0)) +
                   "-bit to " + std::to_string(state.range(1)) + " colours, bytes of tiles");
}
// Arguments: input bits per pixel, colour count, kernel (portable, sse2, avx2).
BENCHMARK(encode_tiles)->ArgsProduct({{4, 8}, {16, 256}, {0, 1, 2}});

void format_header(benchmark::State& state) {
    const tessor::BmpImage image = picture(8);
    tessor::ConvertSettings settings;
    settings.color_count = 256;
    tessor::TileBuffer tiles = tiles_for(settings);
    tessor::convert_all_tiles(image, settings, tiles);
    const tessor::PaletteTable palette;
    std::size_t text_bytes = 0;
    const tessor::ByteSink sink = [&text_bytes](std::span<const std::uint8_t> bytes) {
        text_bytes += bytes.size();
        benchmark::DoNotOptimize(bytes.data());
        return true;
    };
    for (auto _ : state) {
        tessor::render_c_header("pic.bmp", {"pic", "pic"}, settings, tiles, palette, sink);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(text_bytes));
    state.SetLabel("bytes of header text");
}
BENCHMARK(format_header);

}  // namespace

BENCHMARK_MAIN();
