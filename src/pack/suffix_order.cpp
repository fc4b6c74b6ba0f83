#include "pack/suffix_order.hpp"

#include <algorithm>
#include <numeric>

namespace tessor {
namespace {

// Prefix doubling: after a round with step h the suffixes are sorted on their
// first 2h bytes. Stops once every rank differs or the prefix covers `depth`.
bool double_ranks(std::vector<std::uint32_t>& order, std::vector<std::uint32_t>& rank,
                  std::uint64_t step) {
    const std::size_t n = order.size();
    auto key = [&](std::uint32_t p) {
        const std::uint64_t second = p + step < n ? rank[p + step] + 1ULL : 0ULL;
        return (std::uint64_t{rank[p]} << 32) | second;
    };
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });
    std::vector<std::uint32_t> next(n);
    for (std::size_t r = 1; r < n; ++r) {
        next[order[r]] = next[order[r - 1]] + (key(order[r - 1]) != key(order[r]) ? 1 : 0);
    }
    const bool all_distinct = n == 0 || next[order[n - 1]] == n - 1;
    rank.swap(next);
    return all_distinct;
}

std::uint32_t shared_prefix(std::span<const std::uint8_t> bytes, std::uint32_t a, std::uint32_t b,
                            std::uint32_t depth) {
    std::uint32_t length = 0;
    const std::size_t end = bytes.size();
    while (length < depth && a + length < end && b + length < end &&
           bytes[a + length] == bytes[b + length]) {
        ++length;
    }
    return length;
}

// Kasai's walk: the shared prefix drops by at most one from a suffix to the
// next, so the whole array costs linear time. Needs the complete order.
void common_prefixes_complete(std::span<const std::uint8_t> bytes, SuffixOrder& sorted,
                              std::uint32_t depth) {
    const auto n = static_cast<std::uint32_t>(bytes.size());
    std::uint32_t h = 0;
    for (std::uint32_t p = 0; p < n; ++p) {
        const std::uint32_t r = sorted.rank[p];
        if (r == 0) {
            h = 0;
            continue;
        }
        const std::uint32_t q = sorted.order[r - 1];
        while (p + h < n && q + h < n && bytes[p + h] == bytes[q + h])
            ++h;
        sorted.common[r] = std::min(h, depth);
        if (h > 0) --h;
    }
}

}  // namespace

SuffixOrder sort_suffixes(std::span<const std::uint8_t> bytes, std::uint32_t depth) {
    const std::size_t n = bytes.size();
    SuffixOrder sorted;
    sorted.order.resize(n);
    std::iota(sorted.order.begin(), sorted.order.end(), 0U);
    sorted.rank.assign(bytes.begin(), bytes.end());
    sorted.common.assign(n, 0);
    bool complete = double_ranks(sorted.order, sorted.rank, 0);
    for (std::uint64_t step = 1; !complete && step < depth; step *= 2) {
        complete = double_ranks(sorted.order, sorted.rank, step);
    }
    // Suffixes sharing their first `depth` bytes share a rank so far: give
    // each its place in the order.
    for (std::size_t r = 0; r < n; ++r)
        sorted.rank[sorted.order[r]] = static_cast<std::uint32_t>(r);
    if (complete) {
        common_prefixes_complete(bytes, sorted, depth);
        return sorted;
    }
    for (std::size_t r = 1; r < n; ++r) {
        sorted.common[r] = shared_prefix(bytes, sorted.order[r - 1], sorted.order[r], depth);
    }
    return sorted;
}

}  // namespace tessor
