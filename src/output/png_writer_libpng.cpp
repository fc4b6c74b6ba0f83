// The PNG writer on systems with libpng. libpng reports errors by longjmp, so
// the frames it can jump across (encode_png and the callbacks) hold no object
// with a destructor; the structures are created and freed outside them.
#include "output/png_writer.hpp"

#include <algorithm>
#include <csetjmp>
#include <png.h>

namespace tessor {
namespace {

// libpng gives data in pieces of its compression buffer: a larger one means
// fewer, larger IDAT chunks and writes.
constexpr std::size_t compression_buffer_bytes = std::size_t{1} << 20;

[[noreturn]] void jump_out(png_structp png, png_const_charp /*message*/) {
    png_longjmp(png, 1);
}

void ignore_warning(png_structp /*png*/, png_const_charp /*message*/) {}

void write_to_sink(png_structp png, png_bytep data, std::size_t length) {
    const auto* sink = static_cast<const ByteSink*>(png_get_io_ptr(png));
    if (!(*sink)(std::span<const std::uint8_t>(data, length))) jump_out(png, nullptr);
}

void flush_nothing(png_structp /*png*/) {}

// Up to this many bytes of pixels (a 2364x2364 picture) the preview is
// compressed at the lowest level: a screen or a level map then takes
// milliseconds and shrinks to a fraction. Deflating costs about 15 ns a byte
// even so, seconds for the largest pictures, which are therefore stored
// uncompressed: a bigger file, written about ten times faster.
constexpr std::int64_t compressed_picture_bytes = std::int64_t{16} << 20;

int compression_level(const RgbBands& picture) {
    return picture.row_bytes() * picture.height <= compressed_picture_bytes ? 1 : 0;
}

bool encode_png(png_structp png, png_infop info, const RgbBands& picture, std::uint8_t* band,
                int level, const ByteSink& sink) {
    // Every error of libpng and of the sink comes back here.
    // NOLINTNEXTLINE(cert-err52-cpp): libpng's only way of reporting an error
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_set_write_fn(png, const_cast<ByteSink*>(&sink), write_to_sink, flush_nothing);
    // The largest picture PNG allows, not libpng's default limit for reading.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width),
                 static_cast<png_uint_32>(picture.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Fast rather than small, and no filter, so no time goes into choosing
    // one per row. Flat areas of pixel art still shrink, as they repeat three
    // bytes at a time.
    png_set_compression_level(png, level);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_buffer_size(png, compression_buffer_bytes);
    png_write_info(png, info);
    const auto row_bytes = static_cast<std::size_t>(picture.row_bytes());
    for (std::int32_t first = 0; first < picture.height; first += RgbBands::band_rows) {
        const std::int32_t rows = std::min(RgbBands::band_rows, picture.height - first);
        picture.draw(first, rows, band);
        for (std::int32_t r = 0; r < rows; ++r)
            png_write_row(png, band + static_cast<std::size_t>(r) * row_bytes);
    }
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

bool render_png(const RgbBands& picture, const ByteSink& sink) {
    if (picture.width <= 0 || picture.height <= 0) return false;
    const ByteBuffer band =
        allocate_bytes(static_cast<std::size_t>(picture.row_bytes() * RgbBands::band_rows));
    if (!band.data) return false;
    const int level = compression_level(picture);
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, jump_out, ignore_warning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    const bool written =
        info != nullptr && encode_png(png, info, picture, band.data.get(), level, sink);
    png_destroy_write_struct(&png, &info);
    return written;
}

}  // namespace tessor
