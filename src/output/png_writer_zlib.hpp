// The zlib writer's own entry: the thread count and the deflate library as
// parameters, so that a test can hold the bytes of several threads to those of
// one, and the pixels of one library to those of the other.
#pragma once

#include "output/png_writer.hpp"
#include "output/raw_deflater.hpp"

namespace tessor {

// render_png with the pixels compressed on `threads` threads (1: the calling
// thread alone) by `library`. The bytes written are the same whatever the count.
bool render_png_on_threads(const RgbBands& picture, const ByteSink& sink, unsigned threads,
                           DeflateLibrary library);

// What the rows hold: 8-bit RGB (colour type 2), or 8-bit palette indices
// (colour type 3, rows drawn one byte a pixel) with their PLTE's bytes.
struct PngPixelKind {
    std::uint8_t colour_type = 2;
    std::span<const std::uint8_t> palette;  // red, green, blue of each entry; empty for RGB
};

// The same for either kind of pixels.
bool render_png_pixels(const RgbBands& picture, const PngPixelKind& kind, const ByteSink& sink,
                       unsigned threads, DeflateLibrary library);

}  // namespace tessor
