// The plan as a person reads it: every region of video memory and of colour
// memory, its address range, the bytes it uses and the bytes it leaves free.
#pragma once

#include "scene/vram_plan.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tessor {

inline constexpr std::int32_t cgram_words = 256;

// A share of colour memory, in 16-bit words.
struct CgramRegion {
    std::string name;  // "bg1 and bg2 rows"
    std::int32_t first_word = 0;
    std::int32_t words = 0;
    std::int32_t used_words = 0;
};

// The shares the plan's mode gives its layers and sprites, none used yet:
// mode 1 gives bg3 the 4-colour rows at words 0-31 and bg1 and bg2 the
// 16-colour rows after them (all of 0-127 without bg3); mode 0 gives bgN the
// 32 words from 32 * (N - 1); sprites have 128-255. Word 0 is the backdrop.
std::vector<CgramRegion> cgram_regions(const VramPlan& plan);

// Regions in address order with the gaps between them. A region holds the
// 2 KiB blocks it touches, since no other region can start inside one; the
// rest of its last block counts as its free bytes.
std::string plan_text(const VramPlan& plan, std::span<const CgramRegion> cgram);

}  // namespace tessor
