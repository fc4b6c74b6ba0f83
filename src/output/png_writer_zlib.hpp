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

}  // namespace tessor
