// The Windows Imaging Component behind the decoder interface: the system
// decodes PNG itself, so the program ships no codec. WIC hands palette PNGs
// over in their own indexed formats (1, 2, 4 or 8 bits a pixel, packed as in
// the file), which are copied out a band of rows at a time.
#include "core/com_session.hpp"
#include "png/png_decoder.hpp"

#include <algorithm>
#include <objbase.h>
#include <wincodec.h>

namespace tessor {
namespace {

bool expected_format(const WICPixelFormatGUID& format, std::uint8_t depth) {
    switch (depth) {
        case 1:
            return IsEqualGUID(format, GUID_WICPixelFormat1bppIndexed) != 0;
        case 2:
            return IsEqualGUID(format, GUID_WICPixelFormat2bppIndexed) != 0;
        case 4:
            return IsEqualGUID(format, GUID_WICPixelFormat4bppIndexed) != 0;
        case 8:
            return IsEqualGUID(format, GUID_WICPixelFormat8bppIndexed) != 0;
        default:
            return false;
    }
}

// Rows per CopyPixels call: each call's buffer size must fit in 32 bits.
constexpr std::size_t band_bytes = std::size_t{16} << 20;

}  // namespace

bool decode_png_rows(std::span<const std::uint8_t> file, const PngHeader& header,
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
    if (FAILED(frame->GetSize(&width, &height)) || width != header.width ||
        height != header.height || FAILED(frame->GetPixelFormat(&format)) ||
        !expected_format(format, header.bit_depth)) {
        return false;
    }
    const UINT band_rows = static_cast<UINT>(
        std::max<std::size_t>(1, band_bytes / std::max<std::size_t>(row_stride, 1)));
    for (UINT top = 0; top < height; top += band_rows) {
        const UINT rows = std::min(band_rows, height - top);
        const WICRect band{0, static_cast<INT>(top), static_cast<INT>(width),
                           static_cast<INT>(rows)};
        // Whole strides, even for the last row: the picture's memory holds them.
        const std::size_t size = std::size_t{rows} * row_stride;
        if (FAILED(frame->CopyPixels(&band, static_cast<UINT>(row_stride), static_cast<UINT>(size),
                                     pixels + std::size_t{top} * row_stride))) {
            return false;
        }
    }
    return true;
}

}  // namespace tessor
