#include "scene/vram_plan.hpp"

#include <algorithm>
#include <cstdio>

namespace tessor {
namespace {

struct Region {
    std::int64_t begin = 0;
    std::int64_t end = 0;  // one past the last byte
    std::string label;     // "bg1's tiles"
};

std::string layer_name(std::int32_t layer) {
    return "bg" + std::to_string(layer);
}

// Shows the last byte instead of the one past it: 0x2000 to 0x4000 reads 0x2000-0x3fff. The max
// keeps an empty region from ending before it begins.
std::string range_text(std::int64_t begin, std::int64_t end) {
    return hex_address(begin) + "-" + hex_address(std::max(begin, end - 1));
}

// Regions that hold no byte take no room and meet nothing.
const Region* first_overlap(const std::vector<Region>& placed, std::int64_t begin,
                            std::int64_t end) {
    if (end <= begin) return nullptr;
    for (const Region& region : placed) {
        // Both ranges are half-open, so neighbours that only touch don't meet. The last test
        // passes over an empty placed region that lies inside the new range.
        if (region.begin < end && begin < region.end && region.begin < region.end) return &region;
    }
    return nullptr;
}

// Boundaries from the lowest up, or from the highest down.
std::optional<std::int64_t> free_boundary(const std::vector<Region>& placed, std::int64_t bytes,
                                          std::int64_t step, bool highest_first) {
    const std::int64_t count = vram_size / step;
    for (std::int64_t i = 0; i < count; ++i) {
        // An 8 KiB step has 8 boundaries; from the top, i = 0 gives 7 * 0x2000 = 0xe000.
        const std::int64_t at = (highest_first ? count - 1 - i : i) * step;
        // A region must also end within video memory: 0x3000 bytes can't start at 0xe000, so a
        // search from the top goes on to 0xc000.
        if (at + bytes <= vram_size && first_overlap(placed, at, at + bytes) == nullptr) return at;
    }
    return std::nullopt;
}

std::optional<std::string> alignment_fault(const char* key, std::int64_t address, std::int64_t step,
                                           const char* step_words) {
    // Built by appending: gcc 12 warns falsely about `"..." + std::string` here.
    std::string what = "`";
    what += key;
    what += "` ";
    // A negative address is written in decimal, since hex_address casts to unsigned and would show
    // -1 as sixteen f's.
    if (address < 0 || address >= vram_size) {
        what += address < 0 ? std::to_string(address) : hex_address(address);
        what += " lies outside video memory (0x0000-0xffff)";
        return what;
    }
    if (address % step != 0) {
        what += hex_address(address);
        what += " is not a multiple of ";
        what += step_words;
        return what;
    }
    return std::nullopt;
}

// One address the file gives. The index serves both the request's layers and the plan's, which
// measure keeps in the same order.
struct Given {
    GivenAddress given;
    std::size_t layer_index = 0;
    bool map = false;
};

// Totals in bytes, which only the text of no_place reads; placing itself doesn't depend on them.
struct Sizes {
    std::int64_t tiles = 0;
    std::int64_t maps = 0;
    std::int64_t sprites = 0;
};

std::string no_place(const std::string& label, std::int64_t bytes, const char* boundary,
                     const Sizes& sizes) {
    return "there is no free place for " + label + " (" + std::to_string(bytes) + " bytes at " +
           boundary + "); the scene needs " + std::to_string(sizes.tiles) +
           " bytes of layer tiles, " + std::to_string(sizes.maps) + " of maps and " +
           std::to_string(sizes.sprites) + " of sprite tiles, of 65536";
}

}  // namespace

// At least four digits, more when the value needs them; the buffer holds even a full 64-bit value.
std::string hex_address(std::int64_t address) {
    char text[24];
    static_cast<void>(
        std::snprintf(text, sizeof text, "0x%04llx", static_cast<unsigned long long>(address)));
    return text;
}

// Takes pixels and rounds up to whole 8-pixel cells: 256 wide is 32 columns and fits one screen,
// 257 is 33 and needs two. Bit 0 of the result means 64 entries wide and bit 1 means 64 tall, so
// 256x264 gives 2. registers_of puts this number into a register unchanged, so the enum's values
// must keep that meaning.
std::optional<MapSize> map_size_for(std::int64_t widest, std::int64_t tallest) {
    const std::int64_t columns = (widest + 7) / 8;
    const std::int64_t rows = (tallest + 7) / 8;
    if (columns > 64 || rows > 64) return std::nullopt;
    const unsigned wide = columns > 32 ? 1U : 0U;
    const unsigned tall = rows > 32 ? 2U : 0U;
    return static_cast<MapSize>(wide | tall);
}

std::optional<std::string> tiles_at_fault(std::int64_t address) {
    return alignment_fault("tiles_at", address, tile_base_step, "8 KiB (0x2000)");
}

std::optional<std::string> map_at_fault(std::int64_t address) {
    return alignment_fault("map_at", address, map_base_step, "2 KiB (0x0800)");
}

namespace {

// A plan being made: the regions placed so far, and which layers' tiles and
// maps have their place.
struct Placing {
    // Its layers get their addresses one by one; an address means something only once the layer's
    // flag below is set or place_the_rest has passed it.
    VramPlan plan;
    Sizes sizes;
    std::vector<Region> placed;
    std::vector<bool> tiles_placed;
    std::vector<bool> map_placed;
};

// Each layer's tile count and map size, and the sprites' tile count, checked
// and summed up before anything is placed.
std::optional<PlanError> measure(const PlanRequest& request, Placing& placing) {
    if (request.mode != 0 && request.mode != 1) {
        return PlanError{0, "mode " + std::to_string(request.mode) + " is not a scene mode"};
    }
    VramPlan& plan = placing.plan;
    plan.mode = request.mode;
    plan.sprite_tile_bytes = request.sprite_tile_bytes;
    plan.sprite_size_select = request.sprite_size_select;
    for (const LayerNeeds& needs : request.layers) {
        const std::string name = layer_name(needs.layer);
        const std::int32_t bits = layer_bits_per_pixel(request.mode, needs.layer);
        if (bits == 0) {
            return PlanError{0, "mode " + std::to_string(request.mode) + " has no " + name};
        }
        for (const LayerPlacement& earlier : plan.layers) {
            if (earlier.layer == needs.layer) return PlanError{0, name + " is given twice"};
        }
        // The animation's changing tiles are numbered after the tile set, so both count against
        // the limit and are placed as one region.
        const std::int64_t region = needs.tile_bytes + needs.anim_bytes;
        // A tile is 8x8 pixels, so 8 * bits bytes: 32 at 4 bits per pixel. Rounding up counts a
        // partial tile as a whole one: 100 bytes are 4 tiles.
        const std::int64_t tile_count =
            (region + std::int64_t{8} * bits - 1) / (std::int64_t{8} * bits);
        if (tile_count > layer_tile_limit) {
            return PlanError{0, name + " has " + std::to_string(tile_count) +
                                    " tiles; a map entry can number 1024"};
        }
        const std::optional<MapSize> size = map_size_for(needs.widest, needs.tallest);
        if (!size) {
            return PlanError{0, name + " has a picture of " + std::to_string(needs.widest) + "x" +
                                    std::to_string(needs.tallest) +
                                    " pixels; a map holds 512x512 at most"};
        }
        // Pushed in the request's order, so index i names the same layer in both lists. The two
        // zeros are addresses still to be found.
        plan.layers.push_back({needs.layer, 0, needs.tile_bytes, 0, *size, needs.anim_bytes});
        placing.sizes.tiles += region;
        placing.sizes.maps += map_bytes(*size);
    }
    if (request.sprite_tile_bytes > oam_tile_limit * sprite_tile_bytes_each) {
        return PlanError{0, "the sprites need " +
                                std::to_string((request.sprite_tile_bytes + 31) / 32) +
                                " tiles; the console has 512"};
    }
    placing.sizes.sprites = request.sprite_tile_bytes;
    // The flags are sized here, after the last layer is in the plan; the placing steps index them
    // without a check.
    placing.tiles_placed.assign(plan.layers.size(), false);
    placing.map_placed.assign(plan.layers.size(), false);
    return std::nullopt;
}

// Rule 1: the addresses the file gives, in the order it writes them.
std::optional<PlanError> place_given(const PlanRequest& request, Placing& placing) {
    std::vector<Given> given;
    for (std::size_t i = 0; i < request.layers.size(); ++i) {
        if (request.layers[i].tiles_at) given.push_back({*request.layers[i].tiles_at, i, false});
        if (request.layers[i].map_at) given.push_back({*request.layers[i].map_at, i, true});
    }
    // Stable, so addresses on the same line keep the order they were gathered in: by layer, tiles
    // before map. Of two regions that collide, the error therefore names the later line.
    std::stable_sort(given.begin(), given.end(),
                     [](const Given& a, const Given& b) { return a.given.line < b.given.line; });
    for (const Given& item : given) {
        LayerPlacement& layer = placing.plan.layers[item.layer_index];
        const std::int64_t at = item.given.address;
        // This also refuses addresses outside video memory, so the sum with the size below starts
        // from a value in range.
        const std::optional<std::string> fault = item.map ? map_at_fault(at) : tiles_at_fault(at);
        if (fault) return PlanError{item.given.line, *fault};
        // A map takes its whole slot, even if the pictures fill less of it; tiles include the
        // animation's block.
        const std::int64_t bytes = item.map ? map_bytes(layer.map_size) : layer.tile_region_bytes();
        const std::string label = layer_name(layer.layer) + (item.map ? "'s map" : "'s tiles");
        if (at + bytes > vram_size) {
            return PlanError{item.given.line, label + " at " + hex_address(at) +
                                                  " would run past the end of video memory (" +
                                                  std::to_string(bytes) + " bytes)"};
        }
        // Only given regions are on the list so far, so the other one named is also an address
        // from the file.
        if (const Region* other = first_overlap(placing.placed, at, at + bytes)) {
            return PlanError{item.given.line, label + " at " + range_text(at, at + bytes) +
                                                  " would overlap " + other->label + " at " +
                                                  range_text(other->begin, other->end)};
        }
        // The list entry and the flag belong together: the first keeps other regions off these
        // bytes, the second keeps place_the_rest from placing this one again.
        placing.placed.push_back({at, at + bytes, label});
        (item.map ? placing.map_placed : placing.tiles_placed)[item.layer_index] = true;
        (item.map ? layer.map_at : layer.tiles_at) = at;
    }
    return std::nullopt;
}

// A region at the first free boundary the rule's order meets.
std::optional<PlanError> place_free(Placing& placing, const std::string& label, std::int64_t bytes,
                                    std::int64_t step, bool highest_first, std::int64_t& at) {
    // The caller's address is written only on success. It may refer into the plan's layers, which
    // stay put because only the list of regions grows here.
    const std::optional<std::int64_t> found =
        free_boundary(placing.placed, bytes, step, highest_first);
    if (!found) {
        // The step alone picks the words, so a new step size would need its own case or be called
        // 2 KiB.
        const char* boundary = step == sprite_base_step ? "a 16 KiB boundary"
                               : step == tile_base_step ? "an 8 KiB boundary"
                                                        : "a 2 KiB boundary";
        return PlanError{0, no_place(label, bytes, boundary, placing.sizes)};
    }
    placing.placed.push_back({*found, *found + bytes, label});
    at = *found;
    return std::nullopt;
}

// Rules 2 to 4: the sprite tiles from the top, the layers' tiles from the
// bottom, the maps from the top down.
std::optional<PlanError> place_the_rest(Placing& placing) {
    VramPlan& plan = placing.plan;
    // Sprites have only four boundaries to choose from, so they go before the regions with finer
    // steps, which could otherwise block all four. With nothing given, they land at 0xc000.
    // Without sprites, sprites_at stays empty, and registers_of relies on that.
    if (plan.sprite_tile_bytes > 0) {
        std::int64_t at = 0;
        if (auto error = place_free(placing, "the sprite tiles", plan.sprite_tile_bytes,
                                    sprite_base_step, true, at)) {
            return error;
        }
        plan.sprites_at = at;
    }
    // Two tile sets of 0x3000 bytes go to 0x0000 and 0x4000, since 0x2000 lies inside the first.
    // The gap from 0x3000 is still open to maps.
    for (std::size_t i = 0; i < plan.layers.size(); ++i) {
        LayerPlacement& layer = plan.layers[i];
        if (placing.tiles_placed[i]) continue;
        if (auto error =
                place_free(placing, layer_name(layer.layer) + "'s tiles", layer.tile_region_bytes(),
                           tile_base_step, false, layer.tiles_at)) {
            return error;
        }
    }
    // Maps come last because their 2 KiB step fits the gaps the others leave. With sprites at
    // 0xc000 and the space below free, the first 2 KiB map goes to 0xb800.
    for (std::size_t i = 0; i < plan.layers.size(); ++i) {
        LayerPlacement& layer = plan.layers[i];
        if (placing.map_placed[i]) continue;
        if (auto error = place_free(placing, layer_name(layer.layer) + "'s map",
                                    map_bytes(layer.map_size), map_base_step, true, layer.map_at)) {
            return error;
        }
    }
    return std::nullopt;
}

}  // namespace

PlanResult plan_vram(const PlanRequest& request) {
    Placing placing;
    // Measuring must come first: it fills the plan's layers and the flags that both placing steps
    // index.
    if (auto error = measure(request, placing)) return *error;
    if (auto error = place_given(request, placing)) return *error;
    if (auto error = place_the_rest(placing)) return *error;
    return std::move(placing.plan);
}

// Expects a plan from plan_vram: the divisions below are exact only for aligned addresses, and
// layer numbers index the register array from bg1 at 0. Layers the plan lacks are not switched on.
ScreenRegisters registers_of(const VramPlan& plan) {
    ScreenRegisters regs;
    regs.bgmode = static_cast<std::uint8_t>(plan.mode);
    for (const LayerPlacement& layer : plan.layers) {
        const auto index = static_cast<std::size_t>(layer.layer - 1);
        // The map's 2 KiB step number sits above two size bits: 0xb800 is step 23, and with a
        // 64x32 map the byte is 23 * 4 + 1 = 0x5d.
        regs.bgsc[index] = static_cast<std::uint8_t>(((layer.map_at / map_base_step) << 2) |
                                                     static_cast<std::int64_t>(layer.map_size));
        // Tile addresses count in 8 KiB steps, 0 to 7, so each fits in four bits.
        const auto nibble = static_cast<std::uint8_t>(layer.tiles_at / tile_base_step);
        std::uint8_t& both = layer.layer <= 2 ? regs.bg12nba : regs.bg34nba;
        // Two layers share a register, the odd one in the low half. The OR keeps the partner's
        // half: bg1 at 0x0000 and bg2 at 0x4000 give 0x20.
        both = static_cast<std::uint8_t>(both | ((layer.layer % 2) == 1 ? nibble : nibble << 4));
        regs.tm = static_cast<std::uint8_t>(regs.tm | (1U << index));
    }
    if (plan.sprites_at) {
        // The base counts in 16 KiB steps and the size choice takes the top three bits: sprites at
        // 0xc000 with choice 2 give 3 + 0x40 = 0x43. The mask drops higher bits of the choice.
        regs.obsel = static_cast<std::uint8_t>((*plan.sprites_at / sprite_base_step) |
                                               ((plan.sprite_size_select & 7) << 5));
        regs.tm = static_cast<std::uint8_t>(regs.tm | tm_sprites);
    }
    return regs;
}

}  // namespace tessor
