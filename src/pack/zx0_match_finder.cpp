#include "pack/zx0_match_finder.hpp"

#include "pack/zx0_codes.hpp"

#include <algorithm>

namespace tessor {
namespace {

std::uint32_t key_at(std::span<const std::uint8_t> bytes, std::uint32_t p) {
    return static_cast<std::uint32_t>(bytes[p] << 8 | bytes[p + 1]);
}

}  // namespace

Zx0MatchFinder::Zx0MatchFinder(std::span<const std::uint8_t> bytes, const Zx0Search& search)
    : bytes_(bytes),
      offered_places_(search.offered_places),
      visited_places_(search.visited_places),
      compared_length_(search.compared_length),
      head_(1U << 16, 0),
      previous_(bytes.size(), 0) {}

void Zx0MatchFinder::offsets_at(std::uint32_t p, std::vector<std::uint32_t>& offsets) {
    offsets.clear();
    const auto n = static_cast<std::uint32_t>(bytes_.size());
    for (; added_ < p && added_ + 1 < n; ++added_) {
        const std::uint32_t key = key_at(bytes_, added_);
        previous_[added_] = head_[key];
        head_[key] = added_ + 1;
    }
    if (p + 1 >= n) return;
    const std::uint32_t limit = std::min(compared_length_, n - p);
    std::uint32_t longest = 1;
    std::uint32_t visited = 0;
    for (std::uint32_t q = head_[key_at(bytes_, p)]; q != 0 && visited < visited_places_;
         q = previous_[q - 1], ++visited) {
        const std::uint32_t offset = p - (q - 1);
        if (offset > zx0_max_offset) break;
        // The nearest places are all offered, however far they copy, for a
        // later copy from the same offset to use; past them, only those
        // that copy further than every nearer one.
        const bool offered = visited < offered_places_;
        const std::uint8_t* from = bytes_.data() + (p - offset);
        if (from[longest] != bytes_[p + longest]) {  // it cannot copy further
            if (offered) offsets.push_back(offset);
            continue;
        }
        std::uint32_t length = 2;
        while (length < limit && from[length] == bytes_[p + length])
            ++length;
        if (length <= longest && !offered) continue;
        offsets.push_back(offset);
        longest = std::max(longest, length);
        // Farther offsets copying as far are of no use for a copy this long.
        if (length == limit) break;
    }
}

}  // namespace tessor
