// A zx0 stream for the bytes by dynamic programming over positions, with the
// last offset and the kind of the last item in the state, and exact bit costs.
//
// The state at position p: the item that ends there (literals, a copy from
// the last offset, or a copy from a new offset), its offset, how long it is so
// far, and the fewest bits that reach it. An item grows one byte at a time
// (its gamma code's growth priced exactly), so every length of every item is
// reached without visiting all lengths from every start. From a state the
// stream goes on with: the same item one byte longer; literals after a copy;
// a copy from the last offset after literals; a copy from a new offset after
// anything, from the cheapest state at p alone (what it costs does not depend
// on the state).
//
// Only provable dominance is exact: of two states of the same kind and
// offset, one is dropped when no way of going on can make it the cheaper
// (dominates() says when). What keeps the parse fast, and where it may lose
// bits (Zx0Search holds the bounds):
// - at each position, only the `kept_states` cheapest states of each kind;
// - new offsets only from Zx0MatchFinder: the nearest earlier places all,
//   farther ones only when they copy further than every nearer one (the
//   nearest offset for a length never costs more bits; a farther one copying
//   no further is only worth it for a later copy from the last offset).
// Without the bounds (zx0_exhaustive) the parse is exact. On inputs of a few
// dozen bytes the bounds drop nothing, and the tests hold the result to an
// exhaustive search; bench/pack_bench.cpp measures the bounded parse against
// the exact one on 2-4 KiB inputs (within 0.4% on tiles, equal on maps).
#include "pack/pack_formats.hpp"
#include "pack/zx0_codes.hpp"
#include "pack/zx0_match_finder.hpp"
#include "pack/zx0_search.hpp"

#include <algorithm>
#include <array>

namespace tessor {
namespace {

constexpr std::uint32_t no_state = UINT32_MAX;
constexpr std::uint32_t forget_every = 2048;  // positions

enum class Zx0Kind : std::uint8_t { literals, repeat, new_offset };

struct Zx0State {
    std::uint32_t cost;    // bits so far
    std::uint32_t length;  // of the item that ends here
    std::uint32_t before;  // the state the item follows, or no_state
    std::uint16_t offset;  // the last offset
    Zx0Kind kind;
};

// What one more byte adds to an item of `length` bytes.
std::uint32_t growth(const Zx0State& s) {
    switch (s.kind) {
        case Zx0Kind::literals:
            return 8 + gamma_bits(s.length + 1) - gamma_bits(s.length);
        case Zx0Kind::repeat:
            return gamma_bits(s.length + 1) - gamma_bits(s.length);
        case Zx0Kind::new_offset:
            return gamma_bits(s.length) - gamma_bits(s.length - 1);
    }
    return 0;
}

// The bits of an item's length code: copies from a new offset code length - 1.
std::uint32_t length_bits(const Zx0State& s) {
    return gamma_bits(s.kind == Zx0Kind::new_offset ? s.length - 1 : s.length);
}

// Whether `a` is worth no more than `b` in every stream that goes on from them
// (the same kind and offset, so the same items may follow). Growing by m
// bytes adds gamma(length + m) - gamma(length) bits: an item at least as long
// as another never grows by more than 2 bits beyond it; a shorter one grows
// to a code no longer than the other's.
bool dominates(const Zx0State& a, const Zx0State& b) {
    if (a.length >= b.length) {
        return a.cost + 2 <= b.cost || (a.length == b.length && a.cost <= b.cost);
    }
    return a.cost - length_bits(a) <= b.cost - length_bits(b);
}

// The states no other of the same kind and offset dominates; then the
// `kept_states` cheapest of each kind.
void keep_cheapest(std::vector<Zx0State>& states, std::size_t kept_states) {
    std::sort(states.begin(), states.end(), [](const Zx0State& a, const Zx0State& b) {
        if (a.kind != b.kind) return a.kind < b.kind;
        if (a.offset != b.offset) return a.offset < b.offset;
        if (a.cost != b.cost) return a.cost < b.cost;
        return a.length < b.length;
    });
    std::size_t kept = 0;
    std::size_t group = 0;  // the first kept state of this kind and offset
    for (std::size_t i = 0; i < states.size(); ++i) {
        const Zx0State s = states[i];
        if (kept == 0 || s.kind != states[group].kind || s.offset != states[group].offset) {
            group = kept;
        }
        bool beaten = false;
        for (std::size_t k = group; k < kept && !beaten; ++k)
            beaten = dominates(states[k], s);
        if (!beaten) states[kept++] = s;
    }
    states.resize(kept);
    std::stable_sort(states.begin(), states.end(), [](const Zx0State& a, const Zx0State& b) {
        return a.kind != b.kind ? a.kind < b.kind : a.cost < b.cost;
    });
    kept = 0;
    std::size_t of_kind = 0;
    for (std::size_t i = 0; i < states.size(); ++i) {
        if (i == 0 || states[i].kind != states[i - 1].kind) of_kind = 0;
        if (of_kind++ < kept_states) states[kept++] = states[i];
    }
    states.resize(kept);
}

// The items that may follow state `index` at position p, one byte on.
void offer_followers(std::span<const std::uint8_t> bytes, std::uint32_t p, std::uint32_t index,
                     const Zx0State& s, std::vector<Zx0State>& next) {
    const bool copies = p >= s.offset && bytes[p] == bytes[p - s.offset];
    if (s.kind == Zx0Kind::literals || copies) {
        next.push_back({s.cost + growth(s), s.length + 1, s.before, s.offset, s.kind});
    }
    if (s.kind != Zx0Kind::literals) {
        // 1 bit for "literals", 1 for the count, then the byte.
        next.push_back({s.cost + 1 + 1 + 8, 1, index, s.offset, Zx0Kind::literals});
    } else if (copies) {
        next.push_back({s.cost + 1 + 1, 1, index, s.offset, Zx0Kind::repeat});
    }
}

std::uint32_t cheapest_of(const std::vector<Zx0State>& states, std::uint32_t first) {
    std::uint32_t best = first;
    for (auto i = first; i < states.size(); ++i) {
        if (states[i].cost < states[best].cost) best = i;
    }
    return best;
}

// Keeps only the states that the states at the current position (from
// `first` on) and the staged ones lead back to: of all the states a parse
// keeps, few stay on any way back from the end, and without this the states
// of 64 KiB would take hundreds of megabytes. Returns where the current ones
// begin now. The order is kept, so a state still comes after those it
// follows.
std::uint32_t forget_dead_ends(std::vector<Zx0State>& states, std::uint32_t first,
                               std::vector<Zx0State>& staged) {
    std::vector<std::uint32_t> moved(states.size(), no_state);
    auto keep_way_back = [&](std::uint32_t i) {
        for (; i != no_state && moved[i] == no_state; i = states[i].before)
            moved[i] = 0;
    };
    for (auto i = first; i < states.size(); ++i)
        keep_way_back(i);
    for (const Zx0State& s : staged)
        keep_way_back(s.before);
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < states.size(); ++i) {
        if (moved[i] == no_state) continue;
        Zx0State s = states[i];
        if (s.before != no_state) s.before = moved[s.before];
        moved[i] = kept;
        states[kept++] = s;
    }
    for (Zx0State& s : staged) {
        if (s.before != no_state) s.before = moved[s.before];
    }
    const std::uint32_t now_first = first < moved.size() ? moved[first] : kept;
    states.resize(kept);
    return now_first;
}

// The states kept at every position; returns the cheapest state at the end.
std::uint32_t parse_zx0(std::span<const std::uint8_t> bytes, const Zx0Search& search,
                        std::vector<Zx0State>& states) {
    const auto n = static_cast<std::uint32_t>(bytes.size());
    Zx0MatchFinder finder(bytes, search);
    std::vector<std::uint32_t> offsets;
    std::array<std::vector<Zx0State>, 3> staged;
    // The stream starts with literals, the last offset 1, and no bit before them.
    staged[1].push_back({gamma_bits(1) + 8, 1, no_state, 1, Zx0Kind::literals});
    for (std::uint32_t p = 1;; ++p) {
        std::vector<Zx0State>& here = staged[p % 3];
        keep_cheapest(here, search.kept_states);
        auto first = static_cast<std::uint32_t>(states.size());
        states.insert(states.end(), here.begin(), here.end());
        here.clear();
        if (p % forget_every == 0) first = forget_dead_ends(states, first, staged[(p + 1) % 3]);
        const std::uint32_t best = cheapest_of(states, first);
        if (p == n) return best;
        for (auto i = first; i < states.size(); ++i) {
            offer_followers(bytes, p, i, states[i], staged[(p + 1) % 3]);
        }
        finder.offsets_at(p, offsets);
        const std::uint32_t cost = states[best].cost;
        for (const std::uint32_t offset : offsets) {
            // "new offset", its high part, its low byte (which holds the
            // first bit of the length, 1 for two bytes).
            staged[(p + 2) % 3].push_back({cost + 1 + gamma_bits(offset_high(offset)) + 8, 2, best,
                                           static_cast<std::uint16_t>(offset),
                                           Zx0Kind::new_offset});
        }
    }
}

std::vector<Zx0State> items_to(const std::vector<Zx0State>& states, std::uint32_t last) {
    std::vector<Zx0State> items;
    for (std::uint32_t i = last; i != no_state; i = states[i].before)
        items.push_back(states[i]);
    std::reverse(items.begin(), items.end());
    return items;
}

std::vector<std::uint8_t> write_zx0(std::span<const std::uint8_t> bytes,
                                    const std::vector<Zx0State>& items) {
    Zx0Writer out;
    std::size_t p = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Zx0State& item = items[i];
        if (i > 0) out.bit(item.kind == Zx0Kind::new_offset);
        if (item.kind == Zx0Kind::new_offset) {
            const std::uint32_t high = offset_high(item.offset);
            out.gamma(high, true);
            const std::uint32_t low = high * 128 - item.offset;
            out.byte(static_cast<std::uint8_t>(low << 1 | (item.length == 2 ? 1 : 0)));
            out.gamma(item.length - 1, false, true);
        } else {
            out.gamma(item.length, false);
        }
        if (item.kind == Zx0Kind::literals) {
            for (std::size_t k = 0; k < item.length; ++k)
                out.byte(bytes[p + k]);
        }
        p += item.length;
    }
    out.bit(true);
    out.gamma(zx0_end_code, true);
    return out.take();
}

}  // namespace

std::vector<std::uint8_t> pack_zx0_searching(std::span<const std::uint8_t> bytes,
                                             const Zx0Search& search) {
    std::vector<Zx0State> states;
    const std::uint32_t last = parse_zx0(bytes, search, states);
    return write_zx0(bytes, items_to(states, last));
}

PackResult pack_zx0(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return {{}, PackError::empty_input};
    if (bytes.size() > max_zx0_size) return {{}, PackError::too_long};
    return {pack_zx0_searching(bytes, Zx0Search{}), std::nullopt};
}

}  // namespace tessor
