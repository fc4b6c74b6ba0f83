// The Windows Imaging Component behind the decoder interface: the system
// decodes PNG itself, so the program ships no codec.
//
// WIC neither stops at the picture's last row nor checks the end of the
// stream the way the reader requires, so the image data is first checked by
// the program's own inflater (zlib_check.hpp), which keeps nothing but a
// window; only a stream that passes is handed over. WIC then reads a file of
// the picture's structure alone (IHDR, PLTE for a palette, the IDAT chunks as
// the file holds them, IEND): no ancillary chunk can change what it hands
// back. It hands the pixels over in its own formats (palette and grey of up
// to 8 bits packed as in the file; colours in blue-green-red order, 16-bit
// samples little-endian, grey with alpha widened to four channels), which are
// put back in the file's own layout a band of rows at a time.
#include "core/byte_buffer.hpp"
#include "core/com_session.hpp"
#include "png/png_decoder.hpp"
#include "png/png_layout.hpp"
#include "png/zlib_check.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <objbase.h>
#include <wincodec.h>

namespace tessor {
namespace {

// How WIC's rows become the file's: `wic_bits` a pixel in WIC's format, and
// the function that rewrites one row of `width` pixels.
using RowRepack = void (*)(const std::uint8_t* wic, std::uint8_t* out, std::size_t width);

struct WicLayout {
    const GUID* format = nullptr;
    std::uint32_t wic_bits = 0;
    RowRepack repack = nullptr;  // nullptr: WIC's rows are the file's
};

// 16-bit samples: WIC's little-endian words become the file's big-endian ones.
template <int samples>
void swap_words(const std::uint8_t* wic, std::uint8_t* out, std::size_t width) {
    for (std::size_t i = 0; i < width * samples; ++i) {
        out[2 * i] = wic[2 * i + 1];
        out[2 * i + 1] = wic[2 * i];
    }
}

// Blue, green, red (and alpha) become red, green, blue (and alpha).
template <int samples>
void from_bgr(const std::uint8_t* wic, std::uint8_t* out, std::size_t width) {
    for (std::size_t x = 0; x < width; ++x) {
        const std::uint8_t* in = wic + samples * x;
        std::uint8_t* to = out + samples * x;
        to[0] = in[2];
        to[1] = in[1];
        to[2] = in[0];
        if constexpr (samples == 4) to[3] = in[3];
    }
}

// Grey with alpha arrives as four equal colour channels and alpha.
void grey_alpha_from_bgra(const std::uint8_t* wic, std::uint8_t* out, std::size_t width) {
    for (std::size_t x = 0; x < width; ++x) {
        out[2 * x] = wic[4 * x + 1];
        out[2 * x + 1] = wic[4 * x + 3];
    }
}

void grey_alpha_from_rgba64(const std::uint8_t* wic, std::uint8_t* out, std::size_t width) {
    for (std::size_t x = 0; x < width; ++x) {
        const std::uint8_t* in = wic + 8 * x;
        out[4 * x] = in[3];  // green's high byte, then its low byte
        out[4 * x + 1] = in[2];
        out[4 * x + 2] = in[7];  // alpha
        out[4 * x + 3] = in[6];
    }
}

WicLayout layout_for(const PngHeader& header) {
    const std::uint8_t depth = header.bit_depth;
    const bool wide = depth == 16;
    switch (header.color_type) {
        case png_palette:
            return {depth == 1   ? &GUID_WICPixelFormat1bppIndexed
                    : depth == 2 ? &GUID_WICPixelFormat2bppIndexed
                    : depth == 4 ? &GUID_WICPixelFormat4bppIndexed
                                 : &GUID_WICPixelFormat8bppIndexed,
                    depth, nullptr};
        case png_grey:
            switch (depth) {
                case 1:
                    return {&GUID_WICPixelFormatBlackWhite, 1, nullptr};
                case 2:
                    return {&GUID_WICPixelFormat2bppGray, 2, nullptr};
                case 4:
                    return {&GUID_WICPixelFormat4bppGray, 4, nullptr};
                case 8:
                    return {&GUID_WICPixelFormat8bppGray, 8, nullptr};
                default:
                    return {&GUID_WICPixelFormat16bppGray, 16, swap_words<1>};
            }
        case png_grey_alpha:
            return wide ? WicLayout{&GUID_WICPixelFormat64bppRGBA, 64, grey_alpha_from_rgba64}
                        : WicLayout{&GUID_WICPixelFormat32bppBGRA, 32, grey_alpha_from_bgra};
        case png_truecolour:
            return wide ? WicLayout{&GUID_WICPixelFormat48bppRGB, 48, swap_words<3>}
                        : WicLayout{&GUID_WICPixelFormat24bppBGR, 24, from_bgr<3>};
        default:
            return wide ? WicLayout{&GUID_WICPixelFormat64bppRGBA, 64, swap_words<4>}
                        : WicLayout{&GUID_WICPixelFormat32bppBGRA, 32, from_bgr<4>};
    }
}

// Writes chunks one after the other into memory sized for them.
struct ChunkWriter {
    std::uint8_t* at = nullptr;

    void put_u32_be(std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            *at++ = static_cast<std::uint8_t>(value >> shift);
    }
    void put_chunk(const char* type, std::span<const std::uint8_t> data) {
        put_u32_be(static_cast<std::uint32_t>(data.size()));
        std::uint8_t* typed = at;
        for (int i = 0; i < 4; ++i)
            at[i] = static_cast<std::uint8_t>(type[i]);
        if (!data.empty()) std::memcpy(at + 4, data.data(), data.size());
        at += 4 + data.size();
        put_u32_be(png_crc32({typed, 4 + data.size()}));
    }
};

// The file WIC reads: the picture's structure and nothing else. Empty when
// there is no memory for it.
ByteBuffer codec_file(const PngStructure& structure) {
    const PngHeader& header = *structure.header;
    const bool palette = header.color_type == png_palette;
    std::size_t size = sizeof png_signature + 25 + (palette ? 12 + header.palette.size() : 0) + 12;
    for (const std::span<const std::uint8_t> data : structure.image_data)
        size += 12 + data.size();
    ByteBuffer file = allocate_bytes(size);
    if (!file.data) return file;
    std::memcpy(file.data.get(), png_signature, sizeof png_signature);
    ChunkWriter out{file.data.get() + sizeof png_signature};
    std::uint8_t ihdr[13] = {};
    ChunkWriter fields{ihdr};
    fields.put_u32_be(header.width);
    fields.put_u32_be(header.height);
    ihdr[8] = header.bit_depth;
    ihdr[9] = header.color_type;
    ihdr[12] = header.interlaced ? 1 : 0;  // deflate and adaptive filtering are 0
    out.put_chunk("IHDR", ihdr);
    if (palette) out.put_chunk("PLTE", header.palette);
    for (const std::span<const std::uint8_t> data : structure.image_data)
        out.put_chunk("IDAT", data);
    out.put_chunk("IEND", {});
    return file;
}

// Bytes per CopyPixels call: each call's buffer size must fit in 32 bits.
constexpr std::size_t band_bytes = std::size_t{16} << 20;

bool decode_with_wic(std::span<const std::uint8_t> file, const PngHeader& header,
                     std::uint8_t* pixels, std::size_t row_stride) {
    if (file.size() > 0xFFFFFFFFU || row_stride > 0xFFFFFFFFU) return false;
    const ComSession com;
    if (!com.usable()) return false;
    ComReference<IWICImagingFactory> factory;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(factory.out())))) {
        return false;
    }
    ComReference<IWICStream> stream;
    if (FAILED(factory->CreateStream(stream.out())) ||
        FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(file.data()),
                                            static_cast<DWORD>(file.size())))) {
        return false;
    }
    ComReference<IWICBitmapDecoder> decoder;
    if (FAILED(factory->CreateDecoderFromStream(stream.get(), &GUID_ContainerFormatPng,
                                                WICDecodeMetadataCacheOnDemand, decoder.out()))) {
        return false;
    }
    ComReference<IWICBitmapFrameDecode> frame;
    if (FAILED(decoder->GetFrame(0, frame.out()))) return false;
    UINT width = 0;
    UINT height = 0;
    WICPixelFormatGUID format{};
    const WicLayout layout = layout_for(header);
    if (FAILED(frame->GetSize(&width, &height)) || width != header.width ||
        height != header.height || FAILED(frame->GetPixelFormat(&format)) ||
        IsEqualGUID(format, *layout.format) == 0) {
        return false;
    }
    // Rows WIC writes: straight into the picture when they are already the
    // file's, else into a band that is rewritten row by row.
    const std::size_t wic_stride = (std::size_t{width} * layout.wic_bits + 7) / 8;
    const std::size_t stride = layout.repack == nullptr ? row_stride : wic_stride;
    if (stride > 0xFFFFFFFFU) return false;
    const UINT band_rows =
        static_cast<UINT>(std::max<std::size_t>(1, band_bytes / std::max<std::size_t>(stride, 1)));
    ByteBuffer band;
    if (layout.repack != nullptr) {
        band = allocate_bytes(std::size_t{std::min(band_rows, height)} * stride);
        if (!band.data) return false;
    }
    for (UINT top = 0; top < height; top += band_rows) {
        const UINT rows = std::min(band_rows, height - top);
        const WICRect rect{0, static_cast<INT>(top), static_cast<INT>(width),
                           static_cast<INT>(rows)};
        // Whole strides, even for the last row: the memory holds them.
        const std::size_t size = std::size_t{rows} * stride;
        std::uint8_t* target =
            layout.repack == nullptr ? pixels + std::size_t{top} * row_stride : band.data.get();
        if (FAILED(frame->CopyPixels(&rect, static_cast<UINT>(stride), static_cast<UINT>(size),
                                     target))) {
            return false;
        }
        if (layout.repack == nullptr) continue;
        for (UINT r = 0; r < rows; ++r) {
            layout.repack(band.data.get() + std::size_t{r} * stride,
                          pixels + std::size_t{top + r} * row_stride, width);
        }
    }
    return true;
}

}  // namespace

DecodedRows decode_png_rows(const PngStructure& structure) {
    DecodedRows decoded;
    if (!structure.header) return decoded;
    const PngHeader& header = *structure.header;
    // The rows' memory comes first, as the picture's does on every system.
    const std::uint64_t row_bytes = png_row_bytes(header, header.width);
    const std::uint64_t size = row_bytes * header.height;
    ByteBuffer rows;
    if (size <= std::numeric_limits<std::size_t>::max())
        rows = allocate_bytes(static_cast<std::size_t>(size));
    if (!rows.data) {
        decoded.status = DecodeStatus::out_of_memory;
        return decoded;
    }
    const ZlibCheck check = check_zlib_stream(structure.image_data, png_inflated_size(header));
    decoded.inflated_bytes = check.inflated_bytes;
    if (!check.whole) return decoded;
    const ByteBuffer file = codec_file(structure);
    const auto row_stride = static_cast<std::size_t>(row_bytes);
    if (!file.data || !decode_with_wic(file.view(), header, rows.data.get(), row_stride))
        return decoded;
    decoded.status = DecodeStatus::decoded;
    decoded.top_row = rows.data.get();
    decoded.row_stride = row_stride;
    decoded.storage = std::move(rows);
    return decoded;
}

}  // namespace tessor
