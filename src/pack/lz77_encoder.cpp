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
constexpr std::size_t max_size = 0xFFFFFF;

struct Lz77State {
    std::uint32_t cost = UINT32_MAX;
    std::uint8_t item = 0;  // length of the item that ends here: 1 for a literal
    std::uint8_t from = 0;  // the item count mod 8 before it
};

using Lz77Table = std::vector<std::array<Lz77State, 8>>;

Lz77Table parse_lz77(std::span<const std::uint8_t> bytes, const LongestMatches& found) {
    const std::size_t n = bytes.size();
    Lz77Table table(n + 1);
    table[0][0].cost = 0;
    for (std::size_t p = 0; p < n; ++p) {
        const std::uint32_t longest = std::min<std::uint32_t>(
            {found.length[p], max_match, static_cast<std::uint32_t>(n - p)});
        for (std::uint8_t count = 0; count < 8; ++count) {
            const std::uint32_t cost = table[p][count].cost;
            if (cost == UINT32_MAX) continue;
            const std::uint32_t flag = count == 0 ? 1 : 0;
            const auto next = static_cast<std::uint8_t>((count + 1) % 8);
            auto offer = [&](std::uint32_t length, std::uint32_t item_bytes) {
                Lz77State& to = table[p + length][next];
                if (cost + flag + item_bytes < to.cost) {
                    to = {cost + flag + item_bytes, static_cast<std::uint8_t>(length), count};
                }
            };
            offer(1, 1);
            for (std::uint32_t length = min_match; length <= longest; ++length)
                offer(length, 2);
        }
    }
    return table;
}

struct Lz77Item {
    std::uint32_t start;
    std::uint32_t length;
};

std::vector<Lz77Item> cheapest_items(const Lz77Table& table) {
    std::size_t p = table.size() - 1;
    std::uint8_t count = 0;
    for (std::uint8_t c = 1; c < 8; ++c) {
        if (table[p][c].cost < table[p][count].cost) count = c;
    }
    std::vector<Lz77Item> items;
    while (p > 0) {
        const Lz77State& state = table[p][count];
        p -= state.item;
        items.push_back({static_cast<std::uint32_t>(p), state.item});
        count = state.from;
    }
    std::reverse(items.begin(), items.end());
    return items;
}

}  // namespace

PackResult pack_lz77(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > max_size) return {{}, PackError::too_long};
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
