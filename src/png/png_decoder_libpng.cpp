// libpng behind the decoder interface. Its errors arrive by longjmp, which
// must not cross a frame holding C++ objects with destructors: everything
// libpng touches lives in one plain record, and the jumping happens in a
// function that holds nothing else.
#include "png/png_decoder.hpp"

#include <csetjmp>
#include <cstring>
#include <png.h>

namespace tessor {
namespace {

// Chunks are checked before libpng sees them, and every ancillary one is
// skipped, so no chunk needs more than this to be read.
constexpr png_alloc_size_t chunk_memory_limit = png_alloc_size_t{64} * 1024;
constexpr png_uint_32 cached_chunk_limit = 16;

struct LibpngJob {
    png_structp png = nullptr;
    png_infop info = nullptr;
    const std::uint8_t* file = nullptr;
    std::size_t file_size = 0;
    std::size_t read_offset = 0;
    std::uint8_t* pixels = nullptr;
    std::size_t row_stride = 0;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
};

void read_from_memory(png_structp png, png_bytep out, png_size_t length) {
    auto* job = static_cast<LibpngJob*>(png_get_io_ptr(png));
    // The chunks were walked already, so running out means a damaged stream.
    if (job->file_size - job->read_offset < length) png_error(png, "cut short");
    std::memcpy(out, job->file + job->read_offset, length);
    job->read_offset += length;
}

[[noreturn]] void jump_on_error(png_structp png, png_const_charp /*message*/) {
    png_longjmp(png, 1);
}

// libpng would print warnings; only the entry speaks.
void ignore_warning(png_structp /*png*/, png_const_charp /*message*/) {}

bool run_libpng(LibpngJob& job) {
    // NOLINTNEXTLINE(cert-err52-cpp): libpng reports errors only this way
    if (setjmp(png_jmpbuf(job.png)) != 0) return false;
    png_set_read_fn(job.png, &job, read_from_memory);
    png_set_user_limits(job.png, job.width, job.height);
    png_set_chunk_malloc_max(job.png, chunk_memory_limit);
    png_set_chunk_cache_max(job.png, cached_chunk_limit);
    png_set_keep_unknown_chunks(job.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    // Every CRC was checked by the chunk walk: once is enough.
    png_set_crc_action(job.png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    png_read_info(job.png, job.info);
    const int passes = png_set_interlace_handling(job.png);
    png_read_update_info(job.png, job.info);
    // Each pass of an interlaced file fills its own pixels of the same rows.
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < job.height; ++y)
            png_read_row(job.png, job.pixels + std::size_t{y} * job.row_stride, nullptr);
    }
    // Through IEND: the rest of the compressed stream and its checksum.
    png_read_end(job.png, nullptr);
    return true;
}

}  // namespace

bool decode_png_rows(std::span<const std::uint8_t> file, const PngHeader& header,
                     std::uint8_t* pixels, std::size_t row_stride) {
    LibpngJob job;
    job.file = file.data();
    job.file_size = file.size();
    job.pixels = pixels;
    job.row_stride = row_stride;
    job.width = header.width;
    job.height = header.height;
    job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, jump_on_error, ignore_warning);
    if (job.png == nullptr) return false;
    job.info = png_create_info_struct(job.png);
    const bool decoded = job.info != nullptr && run_libpng(job);
    png_destroy_read_struct(&job.png, &job.info, nullptr);
    return decoded;
}

}  // namespace tessor
