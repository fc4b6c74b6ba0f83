// Packed sizes and packing times of every format on generated video-memory
// bytes: tiles of game art, tilemaps, whole 64 KiB images, and the plain
// kinds (noise, flat, gradients), several seeds each.
//
//     cmake --preset bench && cmake --build --preset bench
//     build/bench/bench/pack_bench [--rounds N]
#include "pack/pack.hpp"
#include "pack/zx0_search.hpp"
#include "pack_samples.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using tessor::PackFormat;
using tessor::samples::Bytes;

struct Input {
    std::string name;
    Bytes bytes;
};

// Three seeds of four kinds plus the two seedless pictures give 3 * 4 + 2 = 14 inputs, so 14 rows
// in the main table.
std::vector<Input> inputs() {
    namespace s = tessor::samples;
    std::vector<Input> list;
    for (const std::uint32_t seed : {1U, 2U, 3U}) {
        const std::string tag = " seed " + std::to_string(seed);
        list.push_back({"tiles 512" + tag, s::game_tiles(seed, 512)});
        list.push_back({"map 32x32" + tag, s::tile_map(seed, 1024)});
        list.push_back({"vram 64K" + tag, s::vram_image(seed)});
        list.push_back({"noise 64K" + tag, s::noise(seed, 65536)});
    }
    list.push_back({"flat 64K", s::flat(0, 65536)});
    list.push_back({"gradient 64K", s::gradient(65536)});
    return list;
}

// The fastest of `rounds` runs, in seconds, and the packed size.
double time_pack(PackFormat format, const Bytes& bytes, int rounds, std::size_t& size) {
    // Any real run is shorter than this start value in seconds. `rounds` must be at least 1: with
    // no round run, this value would be returned and `size` left untouched.
    double best = 1e9;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        const tessor::PackResult packed = tessor::pack(format, bytes);
        // The clock stops before the unpacking below, so the round trip check costs nothing in the
        // reported time.
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
        size = packed.bytes.size();
        const tessor::UnpackResult back = tessor::unpack(format, packed.bytes);
        // A mismatch is only reported, in the middle of the table row main is printing; the
        // remaining rounds still run.
        if (back.error || back.bytes != bytes) std::printf("ROUND TRIP FAILED\n");
    }
    return best;
}

// The bounded zx0 parse against the exact one (every state no other provably
// beats, every offset), on inputs small enough for the exact one.
void compare_zx0_with_exact() {
    namespace s = tessor::samples;
    std::vector<Input> list;
    for (const std::uint32_t seed : {1U, 2U, 3U}) {
        const std::string tag = " seed " + std::to_string(seed);
        const Bytes vram = s::vram_image(seed);
        list.push_back({"tiles 128" + tag, s::game_tiles(seed, 128)});
        list.push_back({"map 32x32" + tag, s::tile_map(seed, 1024)});
        // A window of 0x8800 - 0x7800 = 4096 bytes across the middle of the 64 KiB image, the same
        // size as the gradient below.
        list.push_back(
            {"vram 0x7800-0x8800" + tag, Bytes(vram.begin() + 0x7800, vram.begin() + 0x8800)});
    }
    list.push_back({"gradient 4K", s::gradient(4096)});
    std::printf("\n| input | bytes | zx0 | exact zx0 | exact ms |\n|---|---:|---:|---:|---:|\n");
    for (const Input& input : list) {
        const std::size_t bounded = tessor::pack(PackFormat::zx0, input.bytes).bytes.size();
        const auto start = std::chrono::steady_clock::now();
        // Only the exact search is timed here; the bounded size was computed before the clock
        // started.
        const std::size_t exact =
            tessor::pack_zx0_searching(input.bytes, tessor::zx0_exhaustive).size();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::printf("| %s | %zu | %zu | %zu | %.0f |\n", input.name.c_str(), input.bytes.size(),
                    bounded, exact, took.count() * 1000);
        // Shows each row as soon as its search ends, even when stdout is a buffered pipe.
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 3;
    // Any other arguments are ignored and leave three rounds. atoi gives 0 for text that is no
    // number, and max lifts that to the one round time_pack needs.
    if (argc == 3 && std::strcmp(argv[1], "--rounds") == 0)
        rounds = std::max(1, std::atoi(argv[2]));
    // The order must match the column groups of the header printed below.
    const PackFormat formats[] = {PackFormat::lz4, PackFormat::lz77, PackFormat::zx0};
    std::printf("| input | bytes | lz4 | ratio | ms | lz77 | ratio | ms | zx0 | ratio | ms |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const Input& input : inputs()) {
        std::printf("| %s | %zu |", input.name.c_str(), input.bytes.size());
        for (const PackFormat format : formats) {
            std::size_t size = 0;
            const double seconds = time_pack(format, input.bytes, rounds, size);
            // The ratio is packed over original, so smaller is better: 16384 bytes from 65536
            // print as 0.250. Seconds become milliseconds.
            std::printf(" %zu | %.3f | %.1f |", size,
                        static_cast<double>(size) / static_cast<double>(input.bytes.size()),
                        seconds * 1000);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    compare_zx0_with_exact();
}
