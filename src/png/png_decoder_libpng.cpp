// libpng behind the decoder interface.
//
// libpng cannot be told to stop inflating at the picture's last row, and it
// checks the end of the stream only as far as its last read reached: data
// past the last row is inflated to its end, and an Adler-32 lying beyond that
// read is never looked at. So the reader inflates the image data itself, with
// zlib, exactly as far as the rows go, then checks the stream's end; libpng
// reads the same bytes again as a file the reader serves it, whose image data
// is those inflated bytes in stored deflate blocks, and unfilters and merges
// them. The bytes are inflated straight into libpng's own read buffer, a piece
// at a time, so nothing the size of the picture is held twice.
//
// libpng's errors arrive by longjmp, which must not cross a frame holding C++
// objects with destructors: everything libpng touches lives in one plain
// record, and the jumping happens in a function that holds nothing else.
#include "png/png_decoder.hpp"
#include "png/png_layout.hpp"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstring>
#include <png.h>
#include <zlib.h>

namespace tessor {
namespace {

// Chunks are checked before libpng sees them, and it is served no ancillary
// one, so no chunk needs more than this to be read.
constexpr png_alloc_size_t chunk_memory_limit = png_alloc_size_t{64} * 1024;
constexpr png_uint_32 cached_chunk_limit = 16;
// A stored deflate block holds at most this many bytes; each is served to
// libpng as an IDAT chunk of its own.
constexpr std::uint64_t stored_block_bytes = 65535;

// The image data as the file holds it, inflated on demand.
struct ImageDataSource {
    z_stream zlib{};
    bool zlib_ready = false;
    const std::span<const std::uint8_t>* chunks = nullptr;  // the IDAT data, in order
    std::size_t chunk_count = 0;
    std::size_t next_chunk = 0;
    std::uint64_t inflated = 0;  // bytes zlib has written, surplus included
    bool ended = false;          // zlib has seen the stream's end and checked its Adler-32
};

// The file served to libpng, byte by byte in the order it asks: the prefix
// (signature, IHDR, PLTE), then one IDAT chunk per stored block, then IEND.
struct ServedFile {
    const std::uint8_t* prefix = nullptr;
    std::size_t prefix_size = 0;
    std::size_t prefix_at = 0;
    std::uint64_t payload_total = 0;  // png_inflated_size(header)
    std::uint64_t payload_served = 0;
    std::uint64_t block_left = 0;  // payload bytes of the open block still to serve
    bool block_open = false;
    bool finished = false;                   // IEND has been queued
    std::array<std::uint8_t, 24> pending{};  // framing bytes waiting to be read
    std::size_t pending_size = 0;
    std::size_t pending_at = 0;
};

struct LibpngJob {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ImageDataSource source;
    ServedFile served;
    std::uint8_t* pixels = nullptr;
    std::size_t row_stride = 0;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
};

// Feeds zlib the next IDAT chunk's data; false when there is none.
bool feed_next_chunk(ImageDataSource& source) {
    if (source.next_chunk == source.chunk_count) return false;
    const std::span<const std::uint8_t> data = source.chunks[source.next_chunk++];
    source.zlib.next_in = const_cast<Bytef*>(data.data());  // zlib never writes through it
    source.zlib.avail_in = static_cast<uInt>(data.size());  // chunks are below 2^31 bytes
    return true;
}

// Inflates exactly `size` bytes into `out`. False when the data is damaged or
// the stream ends first.
bool inflate_exactly(ImageDataSource& source, std::uint8_t* out, std::size_t size) {
    source.zlib.next_out = out;
    source.zlib.avail_out = static_cast<uInt>(size);  // at most one stored block
    while (source.zlib.avail_out > 0) {
        if (source.ended) return false;
        if (source.zlib.avail_in == 0 && !feed_next_chunk(source)) return false;
        const uInt before = source.zlib.avail_out;
        const int status = inflate(&source.zlib, Z_NO_FLUSH);
        source.inflated += before - source.zlib.avail_out;
        if (status == Z_STREAM_END) {
            source.ended = true;
        } else if (status != Z_OK && status != Z_BUF_ERROR) {
            return false;  // bad data, a preset dictionary, no memory
        }
    }
    return true;
}

// After the last row: the stream must end, with its Adler-32, before a single
// byte more comes out, and no byte of IDAT data may follow it.
bool check_stream_end(ImageDataSource& source) {
    while (!source.ended) {
        if (source.zlib.avail_in == 0 && !feed_next_chunk(source)) return false;
        std::uint8_t surplus = 0;
        source.zlib.next_out = &surplus;
        source.zlib.avail_out = 1;
        const int status = inflate(&source.zlib, Z_NO_FLUSH);
        if (source.zlib.avail_out == 0) {
            ++source.inflated;
            return false;  // data past the last row
        }
        if (status == Z_STREAM_END) {
            source.ended = true;
        } else if (status != Z_OK && status != Z_BUF_ERROR) {
            return false;
        }
    }
    if (source.zlib.avail_in != 0) return false;
    for (std::size_t i = source.next_chunk; i < source.chunk_count; ++i) {
        if (!source.chunks[i].empty()) return false;
    }
    return true;
}

void put_u32_be(std::uint8_t* out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
}

// The four letters of a chunk's type, without the string's terminator.
void put_type(std::uint8_t* out, const char (&name)[5]) {
    for (std::size_t i = 0; i < 4; ++i)
        out[i] = static_cast<std::uint8_t>(name[i]);
}

// Queues the framing bytes that come next: the start of a block's chunk, the
// end of one, or IEND. libpng is told to take every CRC as it comes, so the
// served chunks carry zeros in their place.
void queue_framing(ServedFile& served, const ImageDataSource& source) {
    std::uint8_t* out = served.pending.data();
    std::size_t size = 0;
    const bool first = served.payload_served == 0 && !served.block_open;
    if (served.block_open) {
        // The block's payload is served: the Adler-32 after the last one, then the CRC.
        served.block_open = false;
        if (served.payload_served == served.payload_total) {
            put_u32_be(out, static_cast<std::uint32_t>(source.zlib.adler));
            size += 4;
        }
        put_u32_be(out + size, 0);
        size += 4;
    } else if (served.payload_served < served.payload_total) {
        const std::uint64_t block =
            std::min(stored_block_bytes, served.payload_total - served.payload_served);
        const bool last = served.payload_served + block == served.payload_total;
        const std::uint64_t chunk_length = (first ? 2 : 0) + 5 + block + (last ? 4 : 0);
        put_u32_be(out, static_cast<std::uint32_t>(chunk_length));
        put_type(out + 4, "IDAT");
        size = 8;
        if (first) {
            // Deflate with the smallest window, no dictionary: stored blocks
            // copy nothing back, and zlib keeps only 256 bytes of each piece.
            out[size++] = 0x08;
            out[size++] = 0x1D;
        }
        out[size++] = last ? 1 : 0;  // a stored block, the final one or not
        const auto length = static_cast<std::uint16_t>(block);
        out[size++] = static_cast<std::uint8_t>(length & 0xFFU);
        out[size++] = static_cast<std::uint8_t>(length >> 8);
        const auto complement = static_cast<std::uint16_t>(~length);
        out[size++] = static_cast<std::uint8_t>(complement & 0xFFU);
        out[size++] = static_cast<std::uint8_t>(complement >> 8);
        served.block_open = true;
        served.block_left = block;
    } else if (!served.finished) {
        static constexpr std::uint8_t iend[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0, 0, 0, 0};
        std::memcpy(out, iend, sizeof iend);
        size = sizeof iend;
        served.finished = true;
    }
    served.pending_size = size;
    served.pending_at = 0;
}

void read_served_file(png_structp png, png_bytep out, png_size_t length) {
    auto* job = static_cast<LibpngJob*>(png_get_io_ptr(png));
    ServedFile& served = job->served;
    while (length > 0) {
        std::size_t taken = 0;
        if (served.prefix_at < served.prefix_size) {
            taken = std::min(length, served.prefix_size - served.prefix_at);
            std::memcpy(out, served.prefix + served.prefix_at, taken);
            served.prefix_at += taken;
        } else if (served.pending_at < served.pending_size) {
            taken = std::min(length, served.pending_size - served.pending_at);
            std::memcpy(out, served.pending.data() + served.pending_at, taken);
            served.pending_at += taken;
        } else if (served.block_open && served.block_left > 0) {
            taken = static_cast<std::size_t>(std::min<std::uint64_t>(length, served.block_left));
            if (!inflate_exactly(job->source, out, taken)) png_error(png, "bad image data");
            served.block_left -= taken;
            served.payload_served += taken;
            if (served.payload_served == served.payload_total && !check_stream_end(job->source))
                png_error(png, "bad end of the image data");
        } else {
            queue_framing(served, job->source);
            if (served.pending_size == 0) png_error(png, "read past IEND");
        }
        out += taken;
        length -= taken;
    }
}

[[noreturn]] void jump_on_error(png_structp png, png_const_charp /*message*/) {
    png_longjmp(png, 1);
}

// libpng would print warnings; only the entry speaks.
void ignore_warning(png_structp /*png*/, png_const_charp /*message*/) {}

bool run_libpng(LibpngJob& job) {
    // NOLINTNEXTLINE(cert-err52-cpp): libpng reports errors only this way
    if (setjmp(png_jmpbuf(job.png)) != 0) return false;
    png_set_read_fn(job.png, &job, read_served_file);
    png_set_user_limits(job.png, job.width, job.height);
    png_set_chunk_malloc_max(job.png, chunk_memory_limit);
    png_set_chunk_cache_max(job.png, cached_chunk_limit);
    png_set_keep_unknown_chunks(job.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    // Every CRC was checked by the chunk walk, and the Adler-32 by zlib above.
    png_set_crc_action(job.png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    png_set_option(job.png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    png_read_info(job.png, job.info);
    const int passes = png_set_interlace_handling(job.png);
    png_read_update_info(job.png, job.info);
    // Each pass of an interlaced file fills its own pixels of the same rows.
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < job.height; ++y)
            png_read_row(job.png, job.pixels + std::size_t{y} * job.row_stride, nullptr);
    }
    png_read_end(job.png, nullptr);
    // libpng asks for IEND itself; this only makes sure the end was checked.
    return job.served.payload_served == job.served.payload_total && job.source.ended;
}

// Signature, IHDR and (for a palette picture) PLTE, as libpng is to read them.
struct Prefix {
    std::array<std::uint8_t, 8 + 25 + 12 + 3 * 256> bytes{};
    std::size_t size = 0;
};

Prefix served_prefix(const PngHeader& header) {
    Prefix prefix;
    std::uint8_t* out = prefix.bytes.data();
    std::memcpy(out, png_signature, sizeof png_signature);
    std::size_t at = sizeof png_signature;
    put_u32_be(out + at, 13);
    put_type(out + at + 4, "IHDR");
    put_u32_be(out + at + 8, header.width);
    put_u32_be(out + at + 12, header.height);
    out[at + 16] = header.bit_depth;
    out[at + 17] = header.color_type;
    out[at + 18] = 0;  // deflate
    out[at + 19] = 0;  // adaptive filtering
    out[at + 20] = header.interlaced ? 1 : 0;
    at += 25;  // the CRC stays zero
    if (header.color_type == png_palette) {
        put_u32_be(out + at, static_cast<std::uint32_t>(header.palette.size()));
        put_type(out + at + 4, "PLTE");
        std::memcpy(out + at + 8, header.palette.data(), header.palette.size());
        at += 12 + header.palette.size();
    }
    prefix.size = at;
    return prefix;
}

}  // namespace

DecodeReport decode_png_rows(const PngStructure& structure, std::uint8_t* pixels,
                             std::size_t row_stride) {
    DecodeReport report;
    if (!structure.header) return report;
    const PngHeader& header = *structure.header;
    const Prefix prefix = served_prefix(header);
    LibpngJob job;
    job.pixels = pixels;
    job.row_stride = row_stride;
    job.width = header.width;
    job.height = header.height;
    job.served.prefix = prefix.bytes.data();
    job.served.prefix_size = prefix.size;
    job.served.payload_total = png_inflated_size(header);
    job.source.chunks = structure.image_data.data();
    job.source.chunk_count = structure.image_data.size();
    job.source.zlib_ready = inflateInit(&job.source.zlib) == Z_OK;
    if (!job.source.zlib_ready) return report;
    job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, jump_on_error, ignore_warning);
    if (job.png != nullptr) {
        job.info = png_create_info_struct(job.png);
        report.decoded = job.info != nullptr && run_libpng(job);
        png_destroy_read_struct(&job.png, &job.info, nullptr);
    }
    inflateEnd(&job.source.zlib);
    report.inflated_bytes = job.source.inflated;
    return report;
}

}  // namespace tessor
