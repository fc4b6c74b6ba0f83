// The tables a loader reads to animate a scene: each animated layer's
// transfers into its block (NAME_bgN_anim.dma) and the backdrop's colour
// line by line (NAME.hdma), and video memory as it stands at any frame.
//
// NAME_bgN_anim.dma: a 16-bit frame count, each frame's 16-bit byte offset
// from the start of the file, then the frames in order: a transfer count
// byte; transfers of 7 bytes (24-bit source byte offset into
// NAME_bgN_anim.chr, 16-bit length in bytes, 16-bit destination byte offset
// in the block); then a sprite count byte, 0. Little-endian throughout.
//
// NAME.hdma: for an HDMA channel in transfer mode 3 aimed at $2121: per run
// of equal lines, a line count 1-127 and the bytes 0, 0, the word's low byte,
// its high byte (colour memory address 0 twice, then word 0); a 0 byte ends it.
#pragma once

#include "convert/scene_frames.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace tessor {

// A frame's transfers as its record, for the size check before writing.
std::int64_t dma_table_bytes(std::span<const std::vector<BlockTransfer>> frames);

std::vector<std::uint8_t> dma_table(std::span<const std::vector<BlockTransfer>> frames);

// One colour word for each line of the screen.
std::vector<std::uint8_t> hdma_table(std::span<const std::uint16_t> lines);

// The largest table whose frame offsets a 16-bit field holds, and the most
// bytes of block tiles a 24-bit source reaches.
inline constexpr std::int64_t largest_dma_table = 65535;
inline constexpr std::int64_t largest_anim_tiles = 16777216;

}  // namespace tessor
