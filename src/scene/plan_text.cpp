/*
 * Turns a memory plan into a text report with two sections, video memory and colour memory. Each
 * section is gathered as a list of byte regions, then sorted and printed with the gaps between
 * them under a line of totals. The colour shares come from the plan's mode with nothing marked
 * used, and the report takes them back as an argument, so use counts have to be filled in between
 * the two calls.
 */
#include "scene/plan_text.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace tessor {
namespace {

// Used bytes are what the data fills; reserved bytes set the printed range, and the difference
// shows as the region's free bytes.
struct TextRegion {
    std::int64_t begin = 0;
    std::int64_t used = 0;
    std::int64_t reserved = 0;  // bytes from begin that nothing else may use
    std::string name;
};

// The printed end address is inclusive, so `bytes` must be at least 1: a region of 2048 bytes at 0
// ends at 2047.
std::string line_of(std::int64_t begin, std::int64_t bytes, const std::string& name,
                    std::int64_t used) {
    char text[160];
    static_cast<void>(std::snprintf(
        text, sizeof text, "  %s-%s  %-18s %6lld bytes used %6lld free\n",
        hex_address(begin).c_str(), hex_address(begin + bytes - 1).c_str(), name.c_str(),
        static_cast<long long>(used), static_cast<long long>(bytes - used)));
    return text;
}

// The regions and the gaps between them, up to `size` bytes.
std::string region_lines(std::vector<TextRegion> regions, std::int64_t size) {
    std::sort(regions.begin(), regions.end(),
              [](const TextRegion& a, const TextRegion& b) { return a.begin < b.begin; });
    std::string text;
    std::int64_t at = 0;
    for (const TextRegion& region : regions) {
        // An empty region has no last byte to print, so it gets no line.
        if (region.reserved <= 0) continue;
        if (region.begin > at) text += line_of(at, region.begin - at, "(free)", 0);
        text += line_of(region.begin, region.reserved, region.name, region.used);
        // Taking the maximum keeps the position from moving back when a region ends inside an
        // earlier one, which would report taken bytes as free.
        at = std::max(at, region.begin + region.reserved);
    }
    if (at < size) text += line_of(at, size - at, "(free)", 0);
    return text;
}

std::string total_line(const char* what, std::int64_t size, std::int64_t used) {
    char text[120];
    static_cast<void>(std::snprintf(text, sizeof text, "%s: %lld bytes, %lld used, %lld free\n",
                                    what, static_cast<long long>(size),
                                    static_cast<long long>(used),
                                    static_cast<long long>(size - used)));
    return text;
}

// Rounds up to a multiple of the map base step: with 2 KiB steps, 2049 bytes become 4096, while 0
// stays 0.
std::int64_t whole_blocks(std::int64_t bytes) {
    return (bytes + map_base_step - 1) / map_base_step * map_base_step;
}

}  // namespace

std::vector<CgramRegion> cgram_regions(const VramPlan& plan) {
    std::vector<CgramRegion> regions;
    const auto has = [&plan](std::int32_t layer) {
        return std::any_of(plan.layers.begin(), plan.layers.end(),
                           [layer](const LayerPlacement& p) { return p.layer == layer; });
    };
    if (plan.mode == 0) {
        for (std::int32_t layer = 1; layer <= 4; ++layer) {
            if (has(layer)) {
                regions.push_back(
                    {"bg" + std::to_string(layer) + " rows", 32 * (layer - 1), 32, 0});
            }
        }
    } else {
        // The rows of bg3 take the first 32 words when it is present, which moves the share of bg1
        // and bg2 to word 32 and cuts it from 128 words to 96. Those two layers share one region,
        // so it is listed once even when both exist.
        const bool bg3 = has(3);
        if (bg3) regions.push_back({"bg3 rows", 0, 32, 0});
        if (has(1) || has(2)) {
            const std::string name = has(1) && has(2) ? "bg1 and bg2 rows"
                                     : has(1)         ? "bg1 rows"
                                                      : "bg2 rows";
            regions.push_back({name, bg3 ? 32 : 0, bg3 ? 96 : 128, 0});
        }
    }
    if (plan.sprites_at) regions.push_back({"sprite rows", 128, 128, 0});
    return regions;
}

std::string plan_text(const VramPlan& plan, std::span<const CgramRegion> cgram) {
    std::vector<TextRegion> vram;
    std::int64_t vram_used = 0;
    for (const LayerPlacement& layer : plan.layers) {
        const std::string name = "bg" + std::to_string(layer.layer);
        if (layer.anim_bytes == 0) {
            vram.push_back({layer.tiles_at, layer.tile_bytes, whole_blocks(layer.tile_bytes),
                            name + " tiles"});
        } else {
            // The block begins where the tile set ends and owns the rest of the region.
            vram.push_back({layer.tiles_at, layer.tile_bytes, layer.tile_bytes, name + " tiles"});
            // The block gets what the rounded region leaves after the tile set. With 3000 tile
            // bytes in a region of 5000, the region rounds to 6144 and 3144 bytes are reserved
            // here; rounding the tile set by itself would overlap the block.
            vram.push_back({layer.anim_at(), layer.anim_bytes,
                            whole_blocks(layer.tile_region_bytes()) - layer.tile_bytes,
                            name + " animated tiles"});
            vram_used += layer.anim_bytes;
        }
        const std::int64_t map = map_bytes(layer.map_size);
        const std::string size = std::to_string(map_width_entries(layer.map_size)) + "x" +
                                 std::to_string(map_height_entries(layer.map_size));
        std::string label = name;
        label += " map ";
        label += size;
        vram.push_back({layer.map_at, map, map, std::move(label)});
        // Totals add the bytes used, not those reserved, so the free figure in the heading
        // includes the unused ends of blocks as well as the gaps.
        vram_used += layer.tile_bytes + map;
    }
    // Tests whether a position is set, not its value, so sprites placed at address 0 are still
    // listed.
    if (plan.sprites_at) {
        vram.push_back({*plan.sprites_at, plan.sprite_tile_bytes,
                        whole_blocks(plan.sprite_tile_bytes), "sprite tiles"});
        vram_used += plan.sprite_tile_bytes;
    }
    std::vector<TextRegion> colours;
    std::int64_t cgram_used = 0;
    for (const CgramRegion& region : cgram) {
        // Colour shares are counted in words and printed in bytes: words 32-63 appear as bytes
        // 64-127.
        colours.push_back({std::int64_t{2} * region.first_word, std::int64_t{2} * region.used_words,
                           std::int64_t{2} * region.words, region.name});
        cgram_used += std::int64_t{2} * region.used_words;
    }
    return total_line("Video memory", vram_size, vram_used) + region_lines(vram, vram_size) +
           total_line("Colour memory (word 0 is the backdrop)", std::int64_t{2} * cgram_words,
                      cgram_used) +
           region_lines(colours, std::int64_t{2} * cgram_words);
}

}  // namespace tessor
