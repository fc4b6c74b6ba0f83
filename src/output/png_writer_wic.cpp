// The PNG writer on Windows: the system's own Windows Imaging Component, so
// tessor.exe needs no codec of its own. WIC encodes into a stream in memory,
// which is then handed to the sink.
#include "core/com_session.hpp"
#include "output/png_writer.hpp"

#include <algorithm>
#include <objbase.h>
#include <utility>
#include <vector>
#include <wincodec.h>
#include <windows.h>

namespace tessor {
namespace {

// Asks for no filter: the fastest encoding (WIC chooses its own compression).
bool prefer_no_filter(IPropertyBag2* options) {
    PROPBAG2 option{};
    option.pstrName = const_cast<LPOLESTR>(L"FilterOption");
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_UI1;
    value.bVal = WICPngFilterNone;
    return SUCCEEDED(options->Write(1, &option, &value));
}

// A palette for the frame, from the picture's colours, all opaque.
bool set_palette(IWICImagingFactory* factory, IWICBitmapFrameEncode* frame,
                 std::span<const Color> colours) {
    std::vector<WICColor> entries;
    for (const Color& colour : colours) {
        entries.push_back(0xFF000000U | (WICColor{colour.red} << 16) |
                          (WICColor{colour.green} << 8) | colour.blue);
    }
    ComReference<IWICPalette> palette;
    return SUCCEEDED(factory->CreatePalette(palette.out())) &&
           SUCCEEDED(
               palette->InitializeCustom(entries.data(), static_cast<UINT>(entries.size()))) &&
           SUCCEEDED(frame->SetPalette(palette.get()));
}

// `colours` empty: 24-bit colours; else 8-bit indices into them.
bool encode_into(IStream* stream, const RgbBands& picture, std::span<const Color> colours) {
    ComReference<IWICImagingFactory> factory;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(factory.out())))) {
        return false;
    }
    ComReference<IWICBitmapEncoder> encoder;
    if (FAILED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.out())) ||
        FAILED(encoder->Initialize(stream, WICBitmapEncoderNoCache))) {
        return false;
    }
    ComReference<IWICBitmapFrameEncode> frame;
    ComReference<IPropertyBag2> options;
    if (FAILED(encoder->CreateNewFrame(frame.out(), options.out()))) return false;
    // Not every WIC knows the option; the file is right either way.
    if (options.get() != nullptr) static_cast<void>(prefer_no_filter(options.get()));
    if (FAILED(frame->Initialize(options.get()))) return false;
    if (FAILED(
            frame->SetSize(static_cast<UINT>(picture.width), static_cast<UINT>(picture.height)))) {
        return false;
    }
    // WIC's PNG encoder takes 24-bit pixels blue first and writes them as RGB.
    const bool indexed = !colours.empty();
    const WICPixelFormatGUID wanted =
        indexed ? GUID_WICPixelFormat8bppIndexed : GUID_WICPixelFormat24bppBGR;
    WICPixelFormatGUID format = wanted;
    if (FAILED(frame->SetPixelFormat(&format)) || !IsEqualGUID(format, wanted)) return false;
    if (indexed && !set_palette(factory.get(), frame.get(), colours)) return false;
    const auto row_bytes = static_cast<std::size_t>(picture.row_bytes());
    std::vector<BYTE> band(row_bytes * RgbBands::band_rows);
    for (std::int32_t first = 0; first < picture.height; first += RgbBands::band_rows) {
        const std::int32_t rows = std::min(RgbBands::band_rows, picture.height - first);
        picture.draw(first, rows, band.data());
        const std::size_t band_bytes = row_bytes * static_cast<std::size_t>(rows);
        if (!indexed) {
            for (std::size_t i = 0; i < band_bytes; i += 3)
                std::swap(band[i], band[i + 2]);
        }
        if (FAILED(frame->WritePixels(static_cast<UINT>(rows), static_cast<UINT>(row_bytes),
                                      static_cast<UINT>(band_bytes), band.data()))) {
            return false;
        }
    }
    return SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
}

// Hands the stream's bytes, from its start, to the sink.
bool copy_to_sink(IStream* stream, const ByteSink& sink) {
    HGLOBAL memory = nullptr;
    STATSTG status{};
    if (FAILED(GetHGlobalFromStream(stream, &memory)) ||
        FAILED(stream->Stat(&status, STATFLAG_NONAME))) {
        return false;
    }
    const void* bytes = GlobalLock(memory);
    if (bytes == nullptr) return false;
    const bool written = sink(std::span<const std::uint8_t>(
        static_cast<const std::uint8_t*>(bytes), static_cast<std::size_t>(status.cbSize.QuadPart)));
    GlobalUnlock(memory);
    return written;
}

bool encode_png(const RgbBands& picture, std::span<const Color> colours, const ByteSink& sink) {
    if (picture.width <= 0 || picture.height <= 0) return false;
    const ComSession session;
    if (!session.usable()) return false;
    ComReference<IStream> stream;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.out()))) return false;
    return encode_into(stream.get(), picture, colours) && copy_to_sink(stream.get(), sink);
}

}  // namespace

bool render_png(const RgbBands& picture, const ByteSink& sink) {
    return encode_png(picture, {}, sink);
}

bool render_palette_png(const RgbBands& rows, std::span<const Color> colours,
                        const ByteSink& sink) {
    if (colours.empty() || colours.size() > 256 || rows.bytes_per_pixel != 1) return false;
    return encode_png(rows, colours, sink);
}

}  // namespace tessor
