// The encoder and decoder of each format, behind pack() and unpack().
#pragma once

#include "pack/pack.hpp"

#include <cstdint>
#include <span>

namespace tessor {

PackResult pack_lz4(std::span<const std::uint8_t> bytes);
PackResult pack_lz77(std::span<const std::uint8_t> bytes);
PackResult pack_zx0(std::span<const std::uint8_t> bytes);

UnpackResult unpack_lz4(std::span<const std::uint8_t> packed);
UnpackResult unpack_lz77(std::span<const std::uint8_t> packed);
UnpackResult unpack_zx0(std::span<const std::uint8_t> packed);

}  // namespace tessor
