// The distinct tiles written so far and the table that finds them. The table
// is keyed by the tile's whole mirror family (the sum of the hashes of its four
// images), so one lookup finds a written tile however the cell mirrors it;
// the cell's own images are then compared with it in the order as-is, H, V,
// HV, and the first that equals it gives the flips.
#pragma once

#include "tilemap/tile_mirror.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

namespace tessor {

// Each word times its own odd constant, the products summed: independent
// multiplies rather than one long chain. The sum's high bits are mixed again
// before they pick a slot.
template <std::size_t Words>
constexpr std::uint64_t hash_tile_words(const TileWords<Words>& tile) {
    constexpr std::array<std::uint64_t, 8> factors = {
        0x9E3779B97F4A7C15ULL, 0xC2B2AE3D27D4EB4FULL, 0x165667B19E3779F9ULL, 0xD6E8FEB86659FD93ULL,
        0xFF51AFD7ED558CCDULL, 0xC4CEB9FE1A85EC53ULL, 0x94D049BB133111EBULL, 0xBF58476D1CE4E5B9ULL};
    std::uint64_t hash = 0;
    for (std::size_t i = 0; i < Words; ++i)
        hash += (tile[i] ^ (tile[i] >> 29)) * factors[i];
    return hash;
}

// The same for every image of the family, since it adds up all four.
template <std::size_t Words>
constexpr std::uint64_t hash_mirror_family(const MirrorImages<Words>& images) {
    return hash_tile_words(images[0]) + hash_tile_words(images[1]) + hash_tile_words(images[2]) +
           hash_tile_words(images[3]);
}

constexpr std::uint64_t mix_hash(std::uint64_t hash) {
    hash ^= hash >> 32;
    hash *= 0xD6E8FEB86659FD93ULL;
    hash ^= hash >> 32;
    return hash * 0x9E3779B97F4A7C15ULL;
}

struct TileMatch {
    bool found = false;
    std::int64_t index = 0;  // found: the written tile; else where a new one goes in the table
    unsigned flip = mirror_none;
};

// Open addressing with linear probing. Each slot holds a written tile's number
// plus one (0: empty); the tiles themselves stay in the caller's buffer, which
// never moves while the set is in use.
class TileSet {
public:
    // Room for `most` tiles at a load of at most two thirds; nullopt without memory.
    static std::optional<TileSet> with_room_for(std::int64_t most, const std::uint8_t* tiles) {
        const auto wanted = static_cast<std::uint64_t>(most + most / 2 + 1);
        const std::uint64_t capacity = std::bit_ceil(std::max<std::uint64_t>(wanted, 2));
        // calloc: the system's zero pages, so only the slots in use take memory.
        auto* slots = static_cast<std::uint32_t*>(
            std::calloc(static_cast<std::size_t>(capacity), sizeof(std::uint32_t)));
        if (slots == nullptr) return std::nullopt;
        return TileSet(slots, capacity, tiles);
    }

    // `images` are the cell's four mirror images (only the first is read when
    // `tries` is 1, which then gives exact matches only); `family` their hash.
    template <std::size_t Words>
    [[nodiscard]] TileMatch find(const MirrorImages<Words>& images, unsigned tries,
                                 std::uint64_t family) const {
        const std::uint64_t mask = capacity_ - 1;
        for (std::uint64_t slot = mix_hash(family) >> shift_;; slot = (slot + 1) & mask) {
            const std::uint32_t held = slots_.get()[slot];
            if (held == 0) return {false, static_cast<std::int64_t>(slot), mirror_none};
            const std::int64_t index = std::int64_t{held} - 1;
            const TileWords<Words> written = load_tile_words<Words>(
                tiles_ + static_cast<std::size_t>(index) * sizeof(TileWords<Words>));
            // All the images compared at once, without a branch per image: the
            // flips of a picture's cells are as good as random to a predictor.
            unsigned equal = 0;
            for (unsigned flip = 0; flip < tries; ++flip) {
                std::uint64_t difference = 0;
                for (std::size_t i = 0; i < Words; ++i)
                    difference |= written[i] ^ images[flip][i];
                equal |= static_cast<unsigned>(difference == 0) << flip;
            }
            if (equal != 0) {
                return {true, index, static_cast<unsigned>(std::countr_zero(equal))};
            }
        }
    }

    // After a failed find: `tile` (the next written tile) takes the slot it named.
    void add(const TileMatch& missed, std::int64_t tile) {
        slots_.get()[missed.index] = static_cast<std::uint32_t>(tile + 1);
    }

private:
    struct Free {
        void operator()(std::uint32_t* slots) const { std::free(slots); }
    };
    TileSet(std::uint32_t* slots, std::uint64_t capacity, const std::uint8_t* tiles)
        : slots_(slots),
          capacity_(capacity),
          shift_(64 - std::countr_zero(capacity)),
          tiles_(tiles) {}

    std::unique_ptr<std::uint32_t[], Free> slots_;
    std::uint64_t capacity_;
    int shift_;  // the top log2(capacity) bits of the mixed hash pick the first slot
    const std::uint8_t* tiles_;
};

}  // namespace tessor
