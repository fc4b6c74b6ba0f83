// No valid file of a format that decodes to the same bytes is shorter than
// the encoder's: an exhaustive search over every encoding of small inputs,
// written as plainly as the formats read, finds none. (The zx0 encoder keeps
// a bounded set of states; on inputs this small it drops none, and the
// search checks that its parse is then exact.)
#include "pack/pack.hpp"
#include "pack_samples.hpp"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace tessor {
namespace {

using samples::Bytes;
constexpr std::size_t infinite = SIZE_MAX / 4;

// How many bytes at p equal those `distance` back (a copy may overlap itself).
std::size_t copy_length(const Bytes& b, std::size_t p, std::size_t distance) {
    std::size_t length = 0;
    while (p + length < b.size() && b[p + length] == b[p + length - distance])
        ++length;
    return length;
}

std::size_t longest_copy(const Bytes& b, std::size_t p, std::size_t min_distance,
                         std::size_t max_distance) {
    std::size_t longest = 0;
    for (std::size_t d = min_distance; d <= std::min(p, max_distance); ++d) {
        longest = std::max(longest, copy_length(b, p, d));
    }
    return longest;
}

// Sequences: literals [i, j), then a match [j, k); the last holds literals only.
std::size_t shortest_lz4(const Bytes& b) {
    const std::size_t n = b.size();
    auto extra = [](std::size_t v) { return v < 15 ? 0 : 1 + (v - 15) / 255; };
    std::vector<std::size_t> best(n + 1, infinite);  // after a match ending at k
    best[0] = 0;
    for (std::size_t k = 1; k <= n; ++k) {
        for (std::size_t j = 0; j + 4 <= k; ++j) {
            const bool allowed = n >= 13 && j + 12 <= n && k + 5 <= n;
            if (!allowed || k - j > longest_copy(b, j, 1, 65535)) continue;
            for (std::size_t i = 0; i <= j; ++i) {
                if (best[i] == infinite) continue;
                const std::size_t size =
                    best[i] + 1 + extra(j - i) + (j - i) + 2 + extra(k - j - 4);
                best[k] = std::min(best[k], size);
            }
        }
    }
    std::size_t shortest = infinite;
    for (std::size_t i = 0; i <= n; ++i) {
        if (best[i] != infinite) shortest = std::min(shortest, best[i] + 1 + extra(n - i) + n - i);
    }
    return shortest;
}

// The header, a flag byte for every 8 items, 1 byte a literal, 2 a match.
std::size_t shortest_lz77(const Bytes& b) {
    const std::size_t n = b.size();
    std::vector<std::vector<std::size_t>> best(n + 1, std::vector<std::size_t>(8, infinite));
    best[0][0] = 4;
    for (std::size_t p = 0; p < n; ++p) {
        const std::size_t longest = std::min<std::size_t>(longest_copy(b, p, 2, 4096), 18);
        for (std::size_t items = 0; items < 8; ++items) {
            if (best[p][items] == infinite) continue;
            const std::size_t flag = items == 0 ? 1 : 0;
            auto& literal = best[p + 1][(items + 1) % 8];
            literal = std::min(literal, best[p][items] + flag + 1);
            for (std::size_t length = 3; length <= longest; ++length) {
                auto& match = best[p + length][(items + 1) % 8];
                match = std::min(match, best[p][items] + flag + 2);
            }
        }
    }
    return *std::min_element(best[n].begin(), best[n].end());
}

std::size_t gamma(std::size_t v) {
    std::size_t bits = 1;
    for (; v > 1; v /= 2)
        bits += 2;
    return bits;
}

// States (position, last offset, last item a copy?) with the fewest bits.
std::size_t shortest_zx0(const Bytes& b) {
    const std::size_t n = b.size();
    using State = std::pair<std::size_t, bool>;
    std::vector<std::map<State, std::size_t>> bits(n + 1);
    auto offer = [&](std::size_t p, State s, std::size_t cost) {
        auto [at, fresh] = bits[p].emplace(s, cost);
        if (!fresh) at->second = std::min(at->second, cost);
    };
    for (std::size_t m = 1; m <= n; ++m)
        offer(m, {1, false}, gamma(m) + 8 * m);
    for (std::size_t p = 1; p < n; ++p) {
        for (const auto& [state, cost] : bits[p]) {
            const auto [offset, after_copy] = state;
            for (std::size_t m = 1; after_copy && p + m <= n; ++m) {
                offer(p + m, {offset, false}, cost + 1 + gamma(m) + 8 * m);
            }
            const std::size_t repeat = after_copy ? 0 : copy_length(b, p, offset);
            for (std::size_t m = 1; m <= repeat; ++m)
                offer(p + m, {offset, true}, cost + 1 + gamma(m));
            for (std::size_t o = 1; o <= std::min<std::size_t>(p, 32640); ++o) {
                const std::size_t high = (o - 1) / 128 + 1;
                for (std::size_t m = 2; m <= copy_length(b, p, o); ++m) {
                    offer(p + m, {o, true}, cost + 1 + gamma(high) + 8 + gamma(m - 1) - 1);
                }
            }
        }
    }
    std::size_t fewest = infinite;
    for (const auto& [state, cost] : bits[n])
        fewest = std::min(fewest, cost + 1 + gamma(256));
    return (fewest + 7) / 8;
}

std::size_t shortest(PackFormat format, const Bytes& b) {
    switch (format) {
        case PackFormat::lz4:
            return shortest_lz4(b);
        case PackFormat::lz77:
            return shortest_lz77(b);
        case PackFormat::zx0:
            return shortest_zx0(b);
    }
    return 0;
}

// Every string of `length` symbols from 0 to symbols - 1.
std::vector<Bytes> all_strings(std::size_t symbols, std::size_t max_length) {
    std::vector<Bytes> all{{}};
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].size() == max_length) continue;
        for (std::size_t s = 0; s < symbols; ++s) {
            Bytes longer = all[i];
            longer.push_back(static_cast<std::uint8_t>(s));
            all.push_back(longer);
        }
    }
    return all;
}

// Short strings of few symbols with runs in them: many ways to parse each.
std::vector<Bytes> random_strings(std::uint32_t seed, int count, std::size_t max_length) {
    std::mt19937 random(seed);
    std::vector<Bytes> list;
    for (int i = 0; i < count; ++i) {
        Bytes b(1 + random() % max_length);
        const auto symbols = static_cast<std::uint32_t>(2 + random() % 3);
        for (auto& byte : b)
            byte = static_cast<std::uint8_t>(random() % symbols);
        for (std::size_t at = 0; random() % 3 == 0 && b.size() > 1; at = random() % b.size()) {
            std::fill(b.begin() + static_cast<std::ptrdiff_t>(at), b.end(), b[at]);
        }
        list.push_back(b);
    }
    return list;
}

void expect_shortest(PackFormat format, const std::vector<Bytes>& inputs) {
    for (const Bytes& input : inputs) {
        if (format == PackFormat::zx0 && input.empty()) continue;
        const PackResult packed = pack(format, input);
        const UnpackResult unpacked = unpack(format, packed.bytes);
        ASSERT_EQ(unpacked.bytes, input) << pack_extension(format);
        ASSERT_EQ(packed.bytes.size(), shortest(format, input))
            << pack_extension(format) << " on " << ::testing::PrintToString(input);
    }
}

TEST(PackShortest, EveryStringOfTwoSymbols) {
    const std::vector<Bytes> strings = all_strings(2, 12);
    for (const PackFormat format : {PackFormat::lz77, PackFormat::zx0}) {
        expect_shortest(format, strings);
    }
    // lz4 matches need 13 bytes or more.
    expect_shortest(PackFormat::lz4, all_strings(2, 15));
}

TEST(PackShortest, EveryStringOfThreeSymbols) {
    const std::vector<Bytes> strings = all_strings(3, 7);
    for (const PackFormat format : {PackFormat::lz4, PackFormat::lz77, PackFormat::zx0}) {
        expect_shortest(format, strings);
    }
}

TEST(PackShortest, RandomShortStrings) {
    expect_shortest(PackFormat::lz4, random_strings(1, 400, 48));
    expect_shortest(PackFormat::lz77, random_strings(2, 400, 64));
    expect_shortest(PackFormat::zx0, random_strings(3, 300, 24));
}

// Long literal runs and long matches, where the extra length bytes begin.
TEST(PackShortest, Lz4LengthCodes) {
    std::vector<Bytes> inputs;
    for (const std::size_t run : {14U, 15U, 16U, 269U, 270U, 271U}) {
        for (const std::size_t copy : {18U, 19U, 20U, 40U}) {
            Bytes b = samples::noise(static_cast<std::uint32_t>(run), run);
            for (std::size_t i = 0; i < copy; ++i)
                b.push_back(b[i % 5]);
            b.push_back(1);
            inputs.push_back(b);
        }
    }
    inputs.push_back(samples::game_tiles(4, 6));
    expect_shortest(PackFormat::lz4, inputs);
}

TEST(PackShortest, TilesAndMaps) {
    const std::vector<Bytes> inputs = {samples::game_tiles(8, 3), samples::tile_map(8, 40)};
    expect_shortest(PackFormat::lz77, inputs);
    expect_shortest(PackFormat::lz4, inputs);
}

}  // namespace
}  // namespace tessor
