// The shortest LZ4 block for the bytes, by dynamic programming over positions.
//
// A boundary is a position just after a match (or the start). boundary[k] is
// the fewest bytes that reach k there; literals[j] the fewest that reach j at
// the end of a run of literals that follows a boundary. A sequence's token is
// counted with its literals: a run of L bytes costs 1 + L + its extra length
// bytes, a match of L bytes 2 + its extra length bytes, and the extra bytes of
// both rise by one at every 255 from their first threshold, which
// StepCostWindow prices without visiting every earlier state. The block is
// literals[n]: it ends with a run of literals.
//
// Every match costs the same at any distance, so only the longest match at j
// matters, and any shorter length at the same distance is also a match. The
// end of the longest match, j + length, never decreases with j (the copy at j
// goes on from j + 1 at the same distance), so the starts that reach k form a
// window sliding forward, which is what the window's queues keep.
#include "pack/match_finder.hpp"
#include "pack/pack_formats.hpp"
#include "pack/step_cost_window.hpp"

#include <algorithm>

namespace tessor {
namespace {

constexpr std::uint32_t min_match = 4;
constexpr std::uint32_t literal_tail = 5;     // the last bytes are literals
constexpr std::uint32_t last_match_gap = 12;  // the last match starts this far from the end
constexpr std::uint32_t max_distance = 65535;

struct Lz4Parse {
    std::vector<std::uint32_t> run_start;    // literals[j] begins its run at this boundary
    std::vector<std::uint32_t> match_start;  // boundary[k] ends a match that starts here
};

// Where a match starting at j may end, or j itself when none may start there.
std::vector<std::uint32_t> match_ends(std::span<const std::uint8_t> bytes,
                                      const LongestMatches& found) {
    const auto n = static_cast<std::uint32_t>(bytes.size());
    std::vector<std::uint32_t> ends(n + 1);
    for (std::uint32_t j = 0; j <= n; ++j) {
        ends[j] = j;
        if (n <= last_match_gap || j > n - last_match_gap) continue;
        const std::uint32_t end = std::min(j + (j < n ? found.length[j] : 0), n - literal_tail);
        if (end >= j + min_match) ends[j] = end;
    }
    return ends;
}

Lz4Parse parse_lz4(std::span<const std::uint8_t> bytes, const LongestMatches& found) {
    const auto n = static_cast<std::uint32_t>(bytes.size());
    const std::vector<std::uint32_t> ends = match_ends(bytes, found);
    Lz4Parse parse{std::vector<std::uint32_t>(n + 1), std::vector<std::uint32_t>(n + 1)};
    std::vector<std::int64_t> literals(n + 1);
    StepCostWindow runs(15);     // extra literal-length bytes from 15 on
    StepCostWindow matches(19);  // extra match-length bytes from 15 + 4 on
    for (std::uint32_t p = 0; p <= n; ++p) {
        std::int64_t boundary = 0;
        if (p > 0) {
            if (p >= min_match && ends[p - min_match] > p - min_match) {
                matches.add(p - min_match, literals[p - min_match], ends[p - min_match]);
            }
            const StepCostWindow::Best match = matches.cheapest(p);
            boundary = match.index == StepCostWindow::none ? INT64_MAX / 2 : 3 + match.cost;
            parse.match_start[p] = match.index;
        }
        if (boundary < INT64_MAX / 2) runs.add(p, boundary - p, UINT32_MAX);
        const StepCostWindow::Best run = runs.cheapest(p);
        literals[p] = p + 2 + run.cost;
        parse.run_start[p] = run.index;
    }
    return parse;
}

void write_length_bytes(std::vector<std::uint8_t>& out, std::uint32_t rest) {
    for (; rest >= 255; rest -= 255)
        out.push_back(255);
    out.push_back(static_cast<std::uint8_t>(rest));
}

struct Sequence {
    std::uint32_t literal_start;
    std::uint32_t match_start;  // the literals end here
    std::uint32_t match_end;    // equal to match_start in the last sequence
};

void write_sequence(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes,
                    const Sequence& s, std::uint32_t distance) {
    const std::uint32_t run = s.match_start - s.literal_start;
    const std::uint32_t match = s.match_end - s.match_start;
    const std::uint32_t m = match == 0 ? 0 : match - min_match;
    out.push_back(static_cast<std::uint8_t>((std::min(run, 15U) << 4) | std::min(m, 15U)));
    if (run >= 15) write_length_bytes(out, run - 15);
    out.insert(out.end(), bytes.begin() + s.literal_start, bytes.begin() + s.match_start);
    if (match == 0) return;
    out.push_back(static_cast<std::uint8_t>(distance & 0xFF));
    out.push_back(static_cast<std::uint8_t>(distance >> 8));
    if (m >= 15) write_length_bytes(out, m - 15);
}

}  // namespace

PackResult pack_lz4(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > max_lz4_size) return {{}, PackError::too_long};
    const auto n = static_cast<std::uint32_t>(bytes.size());
    const LongestMatches found =
        find_longest_matches(bytes, {1, max_distance, std::max<std::uint32_t>(n, 1)});
    const Lz4Parse parse = parse_lz4(bytes, found);
    std::vector<Sequence> sequences;
    std::uint32_t end = n;
    std::uint32_t match_start = n;
    while (true) {
        const std::uint32_t literal_start = parse.run_start[match_start];
        sequences.push_back({literal_start, match_start, end});
        if (literal_start == 0) break;
        end = literal_start;
        match_start = parse.match_start[literal_start];
    }
    PackResult result;
    for (auto s = sequences.rbegin(); s != sequences.rend(); ++s) {
        write_sequence(result.bytes, bytes, *s,
                       s->match_end > s->match_start ? found.distance[s->match_start] : 0);
    }
    return result;
}

}  // namespace tessor
