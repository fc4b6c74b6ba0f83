// Encoding an RGB picture as a PNG file: 8 bits a channel, no alpha. One
// interface, two writers behind it: tessor's own with zlib on Linux, which
// deflates the rows on every core, and the Windows Imaging Component on
// Windows. Both favour speed over size (a preview is for looking at), so their
// bytes differ while their pixels are the same.
#pragma once

#include "core/picture.hpp"
#include "core/rgb_picture.hpp"
#include "output/output_file.hpp"

#include <span>

namespace tessor {

// The whole PNG into the sink, drawn band by band; false when the sink fails
// or the picture cannot be a PNG (no pixels: a PNG is at least 1x1).
bool render_png(const RgbBands& picture, const ByteSink& sink);

inline bool render_png(const RgbPicture& picture, const ByteSink& sink) {
    return render_png(bands_of(picture), sink);
}

// A palette PNG: `rows` are drawn one byte (an index) a pixel, and `colours`
// (1 to 256) are its PLTE.
bool render_palette_png(const RgbBands& rows, std::span<const Color> colours, const ByteSink& sink);

}  // namespace tessor
