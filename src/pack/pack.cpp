/*
 * Routes a format to its encoder, its decoder or its file extension, keeping no state and handing
 * each result back unchanged, errors included. The return after each switch is reached only by a
 * value outside the enum, and gives an empty result with no error, or an empty extension.
 */
#include "pack/pack.hpp"

#include "pack/pack_formats.hpp"

namespace tessor {

PackResult pack(PackFormat format, std::span<const std::uint8_t> bytes) {
    switch (format) {
        case PackFormat::lz4:
            return pack_lz4(bytes);
        case PackFormat::lz77:
            return pack_lz77(bytes);
        case PackFormat::zx0:
            return pack_zx0(bytes);
    }
    return {};
}

UnpackResult unpack(PackFormat format, std::span<const std::uint8_t> packed) {
    switch (format) {
        case PackFormat::lz4:
            return unpack_lz4(packed);
        case PackFormat::lz77:
            return unpack_lz77(packed);
        case PackFormat::zx0:
            return unpack_zx0(packed);
    }
    return {};
}

const char* pack_extension(PackFormat format) {
    switch (format) {
        case PackFormat::lz4:
            return ".lz4";
        case PackFormat::lz77:
            return ".lz77";
        case PackFormat::zx0:
            return ".zx0";
    }
    return "";
}

}  // namespace tessor
