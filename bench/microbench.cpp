// Throughput of the tile encoder for each depth combination and of the
// header formatter, on a 1024x1024 picture in memory.
#include "output/c_header_writer.hpp"
#include "tiles/tile_encoder.hpp"
#include "tiles/tile_kernels.hpp"

#include <benchmark/benchmark.h>
#include <cstring>
#include <random>

namespace {

constexpr std::int32_t side = 1024;

tessor::IndexedPicture picture(std::uint32_t bits_per_pixel) {
    const std::size_t stride = bits_per_pixel == 8 ? side : side / 2;
    tessor::IndexedPicture image;
    image.storage = tessor::allocate_bytes(stride * side);
    std::mt19937 random(7);
    for (std::size_t i = 0; i < image.storage.size; ++i) {
        image.storage.data[i] = static_cast<std::uint8_t>(random());
    }
    image.width = side;
    image.height = side;
    image.bits_per_pixel = bits_per_pixel;
    image.top_row = image.storage.data.get();
    image.row_step = static_cast<std::int64_t>(stride);
    return image;
}

tessor::TileFormat format_of(std::int64_t color_count) {
    return {color_count == 256 ? 8 : 4};
}

void encode_tiles(benchmark::State& state) {
    const tessor::IndexedPicture image = picture(static_cast<std::uint32_t>(state.range(0)));
    const tessor::TileFormat format = format_of(state.range(1));
    const auto kernel = static_cast<tessor::TileKernel>(state.range(2));
    if (!tessor::tile_kernel_available(kernel)) {
        state.SkipWithError("kernel not available on this processor");
        return;
    }
    std::int64_t tile_bytes = 0;
    for (auto _ : state) {
        const tessor::EncodeResult encoded = tessor::encode_tiles_with(kernel, image, format, 3);
        tile_bytes = static_cast<std::int64_t>(encoded.tiles.bytes.size);
        benchmark::DoNotOptimize(encoded.tiles.bytes.data.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * tile_bytes);
    const char* names[] = {"portable", "sse2", "avx2"};
    state.SetLabel(std::string(names[state.range(2)]) + ", " + std::to_string(state.range(0)) +
                   "-bit to " + std::to_string(state.range(1)) + " colours, bytes of tiles");
}
// Arguments: input bits per pixel, colour count, kernel (portable, sse2, avx2).
BENCHMARK(encode_tiles)->ArgsProduct({{4, 8}, {16, 256}, {0, 1, 2}});

void format_header(benchmark::State& state) {
    const tessor::IndexedPicture image = picture(8);
    tessor::ConvertSettings settings;
    settings.color_count = 256;
    const tessor::Conversion conversion{tessor::encode_tiles(image, format_of(256), 0).tiles,
                                        tessor::PaletteTable{}, 256, std::nullopt};
    std::size_t text_bytes = 0;
    const tessor::ByteSink sink = [&text_bytes](std::span<const std::uint8_t> bytes) {
        text_bytes += bytes.size();
        benchmark::DoNotOptimize(bytes.data());
        return true;
    };
    for (auto _ : state) {
        tessor::render_c_header("pic.bmp", {"pic", "pic"}, settings, conversion, sink);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(text_bytes));
    state.SetLabel("bytes of header text");
}
BENCHMARK(format_header);

}  // namespace

BENCHMARK_MAIN();
