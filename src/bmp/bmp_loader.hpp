// Turning the input's bytes into a validated BmpImage.
#pragma once

#include "app/records.hpp"
#include "bmp/input_file.hpp"

#include <optional>

namespace tessor {

enum class LoadError {
    cannot_read,  // the open file could not be read in full
    not_bmp,
    truncated,    // a header, the colour table or the pixel rows lie past the end
    misaligned,   // width or height not a multiple of 8
    unsupported,  // compressed, not 4 or 8 bits per pixel, or an old core header
    bad_size,     // negative width, unrepresentable height, or tiles beyond 2 GiB
};

struct LoadResult {  // exactly one of image / error is meaningful
    BmpImage image;
    std::optional<LoadError> error;
};

// Validates bytes already in memory. `settings` matters for the size check only:
// 256-colour tiles take twice the bytes.
LoadResult parse_bmp(ByteBuffer file_bytes, const ConvertSettings& settings);

// Reads the whole open file, closes it, then validates it as parse_bmp does.
LoadResult load_bmp(InputFile file, const ConvertSettings& settings);

}  // namespace tessor
