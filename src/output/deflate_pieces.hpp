// A picture's PNG rows (each a filter byte, then the row's pixels) deflated
// in pieces of whole bands, every piece compressed on its own as parallel gzip
// tools do: the pieces can then be compressed by several threads at once and,
// joined in order, still form one deflate stream. Where the pieces are cut and
// how each is compressed depend on the picture and the library alone, never on
// the threads, so the same picture always gives the same bytes from the same
// library on the same machine (ISA-L picks its code for the processor, and the
// bytes of one processor's code need not be another's; the rows never differ).
#pragma once

#include "core/rgb_picture.hpp"
#include "output/raw_deflater.hpp"

#include <cstdint>
#include <functional>
#include <span>

namespace tessor {

struct DeflatedPiece {
    std::span<const std::uint8_t> bytes;  // raw deflate, ending on a byte boundary
    std::uint32_t crc = 0;                // CRC-32 of `bytes`
    std::uint32_t adler = 0;              // Adler-32 of the rows it holds
    std::int64_t row_bytes = 0;           // how many bytes of rows it holds
    bool last = false;                    // the piece that ends the stream
};

// Takes the pieces in picture order, always on the calling thread; false stops
// the run.
using PieceTaker = std::function<bool(const DeflatedPiece&)>;

// Rows of one piece: a whole number of bands holding about half a MiB, so that
// the threads get many pieces each while a piece still gives deflate far more
// than its 32 KiB window to find repeats in.
std::int32_t piece_rows(std::int64_t row_bytes);

// Pieces held in memory at once, compressed or being compressed, when
// `threads` threads compress.
std::int64_t pieces_in_flight(unsigned threads);

// The machine's hardware threads, at least 1.
unsigned compression_threads();

// Deflates the picture's rows, unfiltered (filter byte 0, which deflate
// compresses fastest and, for pixel art, smallest), with `library`'s fastest
// level, and hands every piece to `take`. With `threads` above 1 that many threads
// compress while the calling thread hands pieces over; at most a few pieces
// per thread are held at once, so the picture is never in memory whole. False
// when `take` fails or memory runs out; either way every thread has ended when
// it returns.
bool deflate_pieces(const RgbBands& picture, unsigned threads, DeflateLibrary library,
                    const PieceTaker& take);

}  // namespace tessor
