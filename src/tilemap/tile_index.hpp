// The hash index of a tile set: finds a cell's tile among the tiles added so
// far.
//
// It is keyed by exact tile bytes: every distinct cell seen so far (any
// mirror image of a tile in the set) is a key, holding the tile and the flips
// that turn it into the key. A cell seen before is found with one lookup of
// its own bytes; only a cell new to the index also looks up its mirror
// images, in the order H, V, HV. The index keeps its own copy of every key,
// so the cells it was built from may go.
#pragma once

#include "core/byte_buffer.hpp"
#include "tilemap/tile_mirror.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

namespace tessor {

// Each word times its own odd constant, the products summed: independent
// multiplies rather than one long chain; the sum is mixed again before its
// high bits pick a slot.
template <std::size_t Words>
constexpr std::uint64_t hash_tile_words(const TileWords<Words>& tile) {
    constexpr std::array<std::uint64_t, 8> factors = {
        0x9E3779B97F4A7C15ULL, 0xC2B2AE3D27D4EB4FULL, 0x165667B19E3779F9ULL, 0xD6E8FEB86659FD93ULL,
        0xFF51AFD7ED558CCDULL, 0xC4CEB9FE1A85EC53ULL, 0x94D049BB133111EBULL, 0xBF58476D1CE4E5B9ULL};
    std::uint64_t hash = 0;
    for (std::size_t i = 0; i < Words; ++i)
        hash += (tile[i] ^ (tile[i] >> 29)) * factors[i];
    hash ^= hash >> 32;
    return hash * 0xD6E8FEB86659FD93ULL;
}

struct TileLookup {
    bool found = false;
    std::uint64_t slot = 0;       // not found: where the key goes
    std::int64_t tile = 0;        // found: the tile
    unsigned flip = mirror_none;  // found: the flips that turn that tile into the key
};

// Open addressing with linear probing, for tiles of `Words` words. The table
// starts small and doubles as keys arrive: a picture of few distinct tiles
// keeps its table in the fastest cache, and the table never holds more keys
// than two thirds of its slots.
template <std::size_t Words>
class TileIndex {
public:
    static constexpr std::size_t word_count = Words;

    // nullopt without memory.
    static std::optional<TileIndex> create() {
        TileIndex index;
        if (!index.resize(first_capacity)) return std::nullopt;
        return index;
    }

    [[nodiscard]] TileLookup find(const TileWords<Words>& key) const {
        const std::uint64_t mask = capacity_ - 1;
        for (std::uint64_t slot = hash_tile_words(key) >> shift_;; slot = (slot + 1) & mask) {
            const Slot held = slot_at(slot);
            if (held.key_plus_one == 0) return {false, slot, 0, mirror_none};
            if (key_of(held) == key) return {true, slot, held.value >> 2, held.value & 3U};
        }
    }

    // After a failed find: `key` takes the slot that find named; it is tile
    // `tile` with `flip`. False when there was no memory to grow.
    [[nodiscard]] bool add(const TileLookup& missed, const TileWords<Words>& key, std::int64_t tile,
                           unsigned flip) {
        if (!store_key(key)) return false;
        put(missed.slot,
            {static_cast<std::uint32_t>(keys_), static_cast<std::uint32_t>(tile << 2) | flip});
        if (3 * keys_ <= 2 * capacity_) return true;
        return resize(2 * capacity_);
    }

private:
    static constexpr std::uint64_t first_capacity = 4096;
    static constexpr std::size_t key_bytes = sizeof(TileWords<Words>);

    // Keys and tiles number fewer than 2^28 (the most tiles a picture may have), so both fit.
    struct Slot {
        std::uint32_t key_plus_one;  // 0: empty
        std::uint32_t value;         // tile << 2 | flip
    };

    TileIndex() = default;

    [[nodiscard]] Slot slot_at(std::uint64_t slot) const {
        Slot held{};
        std::memcpy(&held, slots_.data.get() + slot * sizeof(Slot), sizeof(Slot));
        return held;
    }
    void put(std::uint64_t slot, const Slot& held) {
        std::memcpy(slots_.data.get() + slot * sizeof(Slot), &held, sizeof(Slot));
    }
    [[nodiscard]] TileWords<Words> key_of(const Slot& held) const {
        return load_tile_words<Words>(key_store_.data.get() + (held.key_plus_one - 1) * key_bytes);
    }

    // Appends the key's bytes, doubling the store when it is full.
    bool store_key(const TileWords<Words>& key) {
        const std::size_t needed = (keys_ + 1) * key_bytes;
        if (needed > key_store_.size) {
            ByteBuffer larger = allocate_bytes(std::max(2 * key_store_.size, 256 * key_bytes));
            if (!larger.data) return false;
            if (keys_ > 0) std::memcpy(larger.data.get(), key_store_.data.get(), keys_ * key_bytes);
            key_store_ = std::move(larger);
        }
        std::memcpy(key_store_.data.get() + keys_ * key_bytes, key.data(), key_bytes);
        ++keys_;
        return true;
    }

    // Moves every key into a table of `capacity` slots.
    bool resize(std::uint64_t capacity) {
        // A large table gets huge pages: its slots are reached at random, and
        // with small pages nearly every lookup would miss the address cache.
        ByteBuffer slots = allocate_bytes(static_cast<std::size_t>(capacity) * sizeof(Slot));
        if (!slots.data) return false;
        if (!slots.zero_filled) std::memset(slots.data.get(), 0, slots.size);
        ByteBuffer old = std::move(slots_);
        const std::uint64_t old_capacity = capacity_;
        slots_ = std::move(slots);
        capacity_ = capacity;
        shift_ = 64 - std::countr_zero(capacity);
        for (std::uint64_t i = 0; i < old_capacity; ++i) {
            Slot held{};
            std::memcpy(&held, old.data.get() + i * sizeof(Slot), sizeof(Slot));
            if (held.key_plus_one != 0) put(find(key_of(held)).slot, held);
        }
        return true;
    }

    ByteBuffer slots_;
    ByteBuffer key_store_;
    std::uint64_t capacity_ = 0;
    std::uint64_t keys_ = 0;
    int shift_ = 64;  // the top log2(capacity) bits of the hash pick the first slot
};

}  // namespace tessor
