// The zlib writer's own entry: the thread count as a parameter, so that a
// test can hold the bytes of several threads to those of one.
#pragma once

#include "output/png_writer.hpp"

namespace tessor {

// render_png with the pixels compressed on `threads` threads (1: the calling
// thread alone). The bytes written are the same whatever the count.
bool render_png_on_threads(const RgbBands& picture, const ByteSink& sink, unsigned threads);

}  // namespace tessor
