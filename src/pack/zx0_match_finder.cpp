#include "pack/zx0_match_finder.hpp"

#include "pack/zx0_codes.hpp"

#include <algorithm>

namespace tessor {
namespace {

// Offsets compared on at most this many bytes: past it the nearest is kept.
constexpr std::uint32_t compared_length = 1024;
// Earlier places visited at one position, nearest first; the nearest few
// are all offered, however far they copy, for a later copy from the same
// offset to use.
constexpr std::uint32_t visited_places = 512;
constexpr std::uint32_t offered_places = 32;

std::uint32_t key_at(std::span<const std::uint8_t> bytes, std::uint32_t p) {
    return static_cast<std::uint32_t>(bytes[p] << 8 | bytes[p + 1]);
}

}  // namespace

Zx0MatchFinder::Zx0MatchFinder(std::span<const std::uint8_t> bytes)
    : bytes_(bytes), head_(1U << 16, 0), previous_(bytes.size(), 0) {}

void Zx0MatchFinder::offsets_at(std::uint32_t p, std::vector<std::uint32_t>& offsets) {
    offsets.clear();
    const auto n = static_cast<std::uint32_t>(bytes_.size());
    for (; added_ < p && added_ + 1 < n; ++added_) {
        const std::uint32_t key = key_at(bytes_, added_);
        previous_[added_] = head_[key];
        head_[key] = added_ + 1;
    }
    if (p + 1 >= n) return;
    const std::uint32_t limit = std::min(compared_length, n - p);
    std::uint32_t longest = 1;
    std::uint32_t visited = 0;
    for (std::uint32_t q = head_[key_at(bytes_, p)]; q != 0 && visited < visited_places;
         q = previous_[q - 1], ++visited) {
        const std::uint32_t offset = p - (q - 1);
        if (offset > zx0_max_offset) break;
        std::uint32_t length = 2;
        while (length < limit && bytes_[p + length] == bytes_[p - offset + length])
            ++length;
        if (length <= longest && visited >= offered_places) continue;
        offsets.push_back(offset);
        longest = std::max(longest, length);
        if (length == limit) break;
    }
}

}  // namespace tessor
