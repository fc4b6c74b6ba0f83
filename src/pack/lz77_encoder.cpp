// The shortest 0x10 LZ77 file for the bytes, by dynamic programming over
// (position, items so far mod 8): every eighth item starts a group and brings
// its flag byte, so what an item costs depends on where it falls in its group.
// The file ends with the item that reaches the length, so its size is the
// cheapest state at the end, whatever the count there.
//
// A match costs two bytes at any distance, so only the longest match at each
// position matters (any shorter length at its distance is a match too).
// Distance 1 is never used: decoders that write video memory a word at a time
// read back only bytes whose word is complete.
#include "pack/match_finder.hpp"
#include "pack/pack_formats.hpp"

#include <algorithm>
#include <array>

namespace tessor {
namespace {

constexpr std::uint32_t min_match = 3;
constexpr std::uint32_t max_match = 18;

// How each state is reached, a byte each: the length of the item that ends
// there (1 for a literal) in the high 5 bits, the item count mod 8 before it
// in the low 3. The costs are only needed up to a match ahead.
using Lz77Ways = std::vector<std::array<std::uint8_t, 8>>;
using Lz77Costs = std::array<std::uint32_t, 8>;

struct Lz77Parse {
    Lz77Ways ways;
    Lz77Costs end_costs;
};

Lz77Parse parse_lz77(std::span<const std::uint8_t> bytes, const LongestMatches& found) {
    const std::size_t n = bytes.size();
    Lz77Parse parse{Lz77Ways(n + 1), {}};
    std::array<Lz77Costs, max_match + 1> costs;  // position p at p % (max_match + 1)
    for (Lz77Costs& row : costs)
        row.fill(UINT32_MAX);
    costs[0][0] = 0;
    for (std::size_t p = 0; p < n; ++p) {
        const std::uint32_t longest = std::min<std::uint32_t>(
            {found.length[p], max_match, static_cast<std::uint32_t>(n - p)});
        Lz77Costs& here = costs[p % costs.size()];
        for (std::uint8_t count = 0; count < 8; ++count) {
            const std::uint32_t cost = here[count];
            if (cost == UINT32_MAX) continue;
            const std::uint32_t flag = count == 0 ? 1 : 0;
            const auto next = static_cast<std::uint8_t>((count + 1) % 8);
            auto offer = [&](std::uint32_t length, std::uint32_t item_bytes) {
                std::uint32_t& to = costs[(p + length) % costs.size()][next];
                if (cost + flag + item_bytes < to) {
                    to = cost + flag + item_bytes;
                    parse.ways[p + length][next] = static_cast<std::uint8_t>(length << 3 | count);
                }
            };
            offer(1, 1);
            for (std::uint32_t length = min_match; length <= longest; ++length)
                offer(length, 2);
        }
        here.fill(UINT32_MAX);  // the row now holds position p + max_match + 1
    }
    parse.end_costs = costs[n % costs.size()];
    return parse;
}

struct Lz77Item {
    std::uint32_t start;
    std::uint32_t length;
};

std::vector<Lz77Item> cheapest_items(const Lz77Parse& parse) {
    std::size_t p = parse.ways.size() - 1;
    std::uint8_t count = 0;
    for (std::uint8_t c = 1; c < 8; ++c) {
        if (parse.end_costs[c] < parse.end_costs[count]) count = c;
    }
    std::vector<Lz77Item> items;
    while (p > 0) {
        const std::uint8_t way = parse.ways[p][count];
        const auto length = static_cast<std::uint32_t>(way >> 3);
        p -= length;
        items.push_back({static_cast<std::uint32_t>(p), length});
        count = way & 7;
    }
    std::reverse(items.begin(), items.end());
    return items;
}

}  // namespace

PackResult pack_lz77(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > max_lz77_size) return {{}, PackError::too_long};
    const LongestMatches found = find_longest_matches(bytes, {2, 4096, max_match});
    const std::vector<Lz77Item> items = cheapest_items(parse_lz77(bytes, found));
    PackResult result;
    std::vector<std::uint8_t>& out = result.bytes;
    const auto n = static_cast<std::uint32_t>(bytes.size());
    out = {0x10, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
           static_cast<std::uint8_t>(n >> 16)};
    std::size_t flag_at = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i % 8 == 0) {
            flag_at = out.size();
            out.push_back(0);
        }
        const Lz77Item& item = items[i];
        if (item.length == 1) {
            out.push_back(bytes[item.start]);
            continue;
        }
        out[flag_at] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
        const std::uint32_t code = found.distance[item.start] - 1;
        out.push_back(static_cast<std::uint8_t>(((item.length - min_match) << 4) | (code >> 8)));
        out.push_back(static_cast<std::uint8_t>(code & 0xFF));
    }
    return result;
}

}  // namespace tessor
