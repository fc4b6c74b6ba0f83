// Packing round trips through the plain decoders, the lz4 library reading
// our blocks, and the decoders refusing broken streams.
#include "pack/pack.hpp"

#include "pack_samples.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <lz4.h>
#include <random>
#include <string>
#include <vector>

namespace tessor {
namespace {

using samples::Bytes;

constexpr PackFormat all_formats[] = {PackFormat::lz4, PackFormat::lz77, PackFormat::zx0};

const char* name_of(PackFormat format) {
    return pack_extension(format);
}

struct Sample {
    std::string name;
    Bytes bytes;
};

// Random bytes, then a copy of their start: a match after a literal run of `run`.
Bytes run_then_copy(std::size_t run, std::size_t copy) {
    Bytes bytes = samples::noise(7, run);
    for (std::size_t i = 0; i < copy; ++i)
        bytes.push_back(bytes[i % run]);
    return bytes;
}

std::vector<Sample> round_trip_samples() {
    std::vector<Sample> list = {
        {"empty", {}},
        {"one byte", {0x42}},
        {"all zeros 64 KiB", samples::flat(0, 65536)},
        {"noise 4 KiB", samples::noise(1, 4096)},
        // The only earlier copy is farther back than any format reaches.
        {"copy from 65600 back", run_then_copy(65600, 300)},
        {"tiles", samples::game_tiles(3, 300)},
        {"map", samples::tile_map(4, 1024)},
        {"vram image", samples::vram_image(5)},
        {"gradient", samples::gradient(8000)},
        {"two-byte period", {}},
    };
    for (int i = 0; i < 3000; ++i)
        list.back().bytes.push_back(i % 2 == 0 ? 0x12 : 0x34);
    // Where the end rules and the length codes change.
    for (const std::size_t size :
         {2U,  3U,  4U,  5U,  11U,  12U,  13U,  14U,  15U,  16U,   17U,
          18U, 19U, 20U, 31U, 270U, 271U, 272U, 525U, 526U, 4097U, 65537U}) {
        list.push_back({"zeros " + std::to_string(size), samples::flat(0, size)});
        if (size > 4097) continue;
        list.push_back({"noise " + std::to_string(size),
                        samples::noise(static_cast<std::uint32_t>(size), size)});
    }
    for (const std::size_t run : {14U, 15U, 16U, 269U, 270U, 271U, 524U, 525U}) {
        for (const std::size_t copy : {4U, 18U, 19U, 20U, 273U, 274U, 530U}) {
            list.push_back({"run " + std::to_string(run) + " copy " + std::to_string(copy),
                            run_then_copy(run, copy)});
        }
    }
    return list;
}

TEST(Pack, EveryFormatUnpacksToItsInput) {
    for (const Sample& sample : round_trip_samples()) {
        for (const PackFormat format : all_formats) {
            if (format == PackFormat::zx0 && sample.bytes.empty()) continue;  // refused
            const PackResult packed = pack(format, sample.bytes);
            ASSERT_FALSE(packed.error) << sample.name << " " << name_of(format);
            const UnpackResult unpacked = unpack(format, packed.bytes);
            ASSERT_FALSE(unpacked.error) << sample.name << " " << name_of(format);
            EXPECT_EQ(unpacked.bytes, sample.bytes) << sample.name << " " << name_of(format);
        }
    }
}

TEST(Pack, LibraryReadsEveryLz4Block) {
    for (const Sample& sample : round_trip_samples()) {
        const PackResult packed = pack(PackFormat::lz4, sample.bytes);
        Bytes out(sample.bytes.size() + 1);
        const int size = LZ4_decompress_safe(
            reinterpret_cast<const char*>(packed.bytes.data()), reinterpret_cast<char*>(out.data()),
            static_cast<int>(packed.bytes.size()), static_cast<int>(out.size()));
        ASSERT_EQ(size, static_cast<int>(sample.bytes.size())) << sample.name;
        out.resize(sample.bytes.size());
        EXPECT_EQ(out, sample.bytes) << sample.name;
    }
}

// Walks the items of an lz77 file and gives every match's distance.
std::vector<std::size_t> lz77_distances(const Bytes& packed) {
    std::vector<std::size_t> distances;
    const std::size_t size =
        std::size_t{packed[1]} | std::size_t{packed[2]} << 8 | std::size_t{packed[3]} << 16;
    std::size_t at = 4;
    std::size_t done = 0;
    while (done < size) {
        const std::uint8_t flags = packed[at++];
        for (int bit = 7; bit >= 0 && done < size; --bit) {
            if (((flags >> bit) & 1) == 0) {
                ++at;
                ++done;
                continue;
            }
            distances.push_back(((std::size_t{packed[at]} & 0x0F) << 8 | packed[at + 1]) + 1);
            done += (packed[at] >> 4) + 3U;
            at += 2;
        }
    }
    return distances;
}

TEST(Pack, Lz77NeverCopiesFromOneByteBack) {
    // Runs of one byte value, where distance 1 would be the obvious copy.
    for (const Bytes& bytes :
         {samples::flat(0, 5000), samples::gradient(5000), samples::vram_image(9)}) {
        const PackResult packed = pack(PackFormat::lz77, bytes);
        const std::vector<std::size_t> distances = lz77_distances(packed.bytes);
        EXPECT_FALSE(distances.empty());
        for (const std::size_t distance : distances)
            ASSERT_GE(distance, 2U);
    }
}

TEST(Pack, RefusesWhatTheFormatCannotHold) {
    EXPECT_EQ(pack(PackFormat::lz77, Bytes(0x1000000)).error, PackError::too_long);
    EXPECT_EQ(pack(PackFormat::zx0, Bytes{}).error, PackError::empty_input);
    // An empty input is a block of one token, and an lz77 header alone.
    EXPECT_EQ(pack(PackFormat::lz4, Bytes{}).bytes, Bytes{0x00});
    EXPECT_EQ(pack(PackFormat::lz77, Bytes{}).bytes, (Bytes{0x10, 0, 0, 0}));
}

struct BrokenStream {
    const char* what;
    PackFormat format;
    Bytes packed;
    UnpackError error;
};

const BrokenStream broken_streams[] = {
    {"empty block", PackFormat::lz4, {}, UnpackError::truncated},
    {"literals cut short", PackFormat::lz4, {0x30, 1, 2}, UnpackError::truncated},
    {"run length cut short", PackFormat::lz4, {0xF0, 255}, UnpackError::truncated},
    {"distance 0",
     PackFormat::lz4,
     {0x10, 1, 0, 0, 0x50, 1, 2, 3, 4, 5},
     UnpackError::bad_distance},
    {"copy from before the start",
     PackFormat::lz4,
     {0x10, 1, 2, 0, 0x50, 1, 2, 3, 4, 5},
     UnpackError::bad_distance},
    {"distance cut short", PackFormat::lz4, {0x10, 1, 1}, UnpackError::truncated},
    // A match ending 4 bytes before the end, and one in a 12-byte output.
    {"match in the last 5",
     PackFormat::lz4,
     {0x80, 1, 2, 3, 4, 5, 6, 7, 8, 1, 0, 0x40, 1, 2, 3, 4},
     UnpackError::end_rules},
    {"match in 12 bytes",
     PackFormat::lz4,
     {0x10, 1, 1, 0, 0x70, 1, 2, 3, 4, 5, 6, 7},
     UnpackError::end_rules},
    {"last token with a match length", PackFormat::lz4, {0x11, 1}, UnpackError::end_rules},
    {"short header", PackFormat::lz77, {0x10, 1, 0}, UnpackError::truncated},
    {"not 0x10", PackFormat::lz77, {0x11, 1, 0, 0, 0, 7}, UnpackError::bad_header},
    {"no flag byte", PackFormat::lz77, {0x10, 1, 0, 0}, UnpackError::truncated},
    {"distance 1",
     PackFormat::lz77,
     {0x10, 4, 0, 0, 0x40, 7, 0x00, 0x00},
     UnpackError::bad_distance},
    {"copy past the length",
     PackFormat::lz77,
     {0x10, 4, 0, 0, 0x20, 7, 7, 0x00, 0x01},
     UnpackError::overrun},
    {"match flag past the length",
     PackFormat::lz77,
     {0x10, 1, 0, 0, 0x40, 7},
     UnpackError::overrun},
    {"bytes after the end",
     PackFormat::lz77,
     {0x10, 1, 0, 0, 0x00, 7, 9},
     UnpackError::trailing_bytes},
    {"nothing", PackFormat::zx0, {}, UnpackError::truncated},
    {"literal cut short", PackFormat::zx0, {0x80}, UnpackError::truncated},
    {"no end", PackFormat::zx0, {0x80, 0x41}, UnpackError::truncated},
    // A literal, then "new offset" with high part 2: offset 256 - 127 = 129.
    {"offset beyond the output", PackFormat::zx0, {0xD8, 0x41, 0xFF}, UnpackError::bad_distance},
    // A literal, then "new offset" with high part 257.
    {"offset code past 256", PackFormat::zx0, {0xD5, 0x41, 0x55, 0x20}, UnpackError::bad_code},
};

TEST(Unpack, RefusesBrokenStreams) {
    for (const BrokenStream& row : broken_streams) {
        const UnpackResult result = unpack(row.format, row.packed);
        EXPECT_EQ(result.error, row.error) << row.what;
        EXPECT_TRUE(result.bytes.empty()) << row.what;
    }
}

// Every stream cut short is refused (an lz4 block cut after a sequence's
// literals may be a shorter block, but not of these bytes), and every stream
// with a byte more is refused.
TEST(Unpack, RefusesEveryCutAndEveryAddedByte) {
    const Bytes bytes = samples::game_tiles(11, 8);
    for (const PackFormat format : all_formats) {
        const Bytes packed = pack(format, bytes).bytes;
        for (std::size_t size = 0; size < packed.size(); ++size) {
            const Bytes cut(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(size));
            const UnpackResult result = unpack(format, cut);
            if (format == PackFormat::lz4 && !result.error) {
                EXPECT_NE(result.bytes, bytes) << "lz4 cut to " << size;
                continue;
            }
            EXPECT_TRUE(result.error) << name_of(format) << " cut to " << size;
        }
        if (format == PackFormat::lz4) continue;  // a block has no end of its own
        Bytes longer = packed;
        longer.push_back(0);
        EXPECT_EQ(unpack(format, longer).error, UnpackError::trailing_bytes) << name_of(format);
    }
}

// Random damage never makes a decoder read outside its input (the sanitizer
// build watches) and what is decoded is whole or refused.
TEST(Unpack, SurvivesDamagedStreams) {
    std::mt19937 random(5);
    const Bytes bytes = samples::vram_image(2);
    for (const PackFormat format : all_formats) {
        const Bytes packed = pack(format, Bytes(bytes.begin(), bytes.begin() + 3000)).bytes;
        int refused = 0;
        for (int trial = 0; trial < 300; ++trial) {
            Bytes damaged = packed;
            damaged[random() % damaged.size()] ^= static_cast<std::uint8_t>(1 + random() % 255);
            const UnpackResult result = unpack(format, damaged);
            refused += result.error ? 1 : 0;
            if (result.error) {
                EXPECT_TRUE(result.bytes.empty());
            }
        }
        EXPECT_GT(refused, 0) << name_of(format);
    }
}

}  // namespace
}  // namespace tessor
