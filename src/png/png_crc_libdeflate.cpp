// The CRC-32 of PNG chunks by libdeflate, which uses the processor's
// carry-less multiplication where it has it: the whole file passes through
// the CRC, several times faster than by tables.
#include "png/png_chunks.hpp"

#include <libdeflate.h>

namespace tessor {

std::uint32_t png_crc32(std::span<const std::uint8_t> bytes) {
    return libdeflate_crc32(0, bytes.data(), bytes.size());
}

}  // namespace tessor
