#include "pack/match_finder.hpp"

#include "pack/suffix_order.hpp"

#include <algorithm>
#include <set>

namespace tessor {
namespace {

// Smallest shared prefix over a range of neighbouring suffixes: the shared
// prefix of the two suffixes at its ends.
class RangeMinimum {
public:
    explicit RangeMinimum(const std::vector<std::uint32_t>& values)
        : size_(values.size()), tree_(2 * values.size()) {
        std::copy(values.begin(), values.end(), tree_.begin() + static_cast<std::ptrdiff_t>(size_));
        for (std::size_t i = size_ - 1; i > 0; --i) {
            tree_[i] = std::min(tree_[2 * i], tree_[2 * i + 1]);
        }
    }

    // The minimum over [first, last).
    [[nodiscard]] std::uint32_t query(std::size_t first, std::size_t last) const {
        std::uint32_t best = UINT32_MAX;
        for (first += size_, last += size_; first < last; first /= 2, last /= 2) {
            if (first % 2 == 1) best = std::min(best, tree_[first++]);
            if (last % 2 == 1) best = std::min(best, tree_[--last]);
        }
        return best;
    }

private:
    std::size_t size_;
    std::vector<std::uint32_t> tree_;
};

}  // namespace

// The window's positions are kept by rank: in sorted order the suffix sharing
// the longest prefix with position p is the nearest one below or above p's
// rank, so two look-ups give the longest match.
LongestMatches find_longest_matches(std::span<const std::uint8_t> bytes, MatchWindow window) {
    const std::size_t n = bytes.size();
    LongestMatches found{std::vector<std::uint32_t>(n, 0), std::vector<std::uint32_t>(n, 0)};
    if (n < 2) return found;
    const SuffixOrder sorted = sort_suffixes(bytes, window.max_length);
    const RangeMinimum shared(sorted.common);
    std::set<std::uint32_t> ranks;
    for (std::size_t p = 0; p < n; ++p) {
        if (p >= window.min_distance) ranks.insert(sorted.rank[p - window.min_distance]);
        if (p > window.max_distance) ranks.erase(sorted.rank[p - window.max_distance - 1]);
        const std::uint32_t r = sorted.rank[p];
        const auto above = ranks.lower_bound(r);
        if (above != ranks.end()) {
            found.length[p] = shared.query(r + 1, *above + 1);
            found.distance[p] = static_cast<std::uint32_t>(p - sorted.order[*above]);
        }
        if (above != ranks.begin()) {
            const std::uint32_t below = *std::prev(above);
            const std::uint32_t length = shared.query(below + 1, r + 1);
            if (length > found.length[p]) {
                found.length[p] = length;
                found.distance[p] = static_cast<std::uint32_t>(p - sorted.order[below]);
            }
        }
        if (found.length[p] == 0) found.distance[p] = 0;
    }
    return found;
}

}  // namespace tessor
