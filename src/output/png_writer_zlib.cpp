// The PNG writer on systems with zlib: the chunks are written here, and the
// pixels are deflated in pieces on every core (deflate_pieces), by ISA-L where
// the system has it and by zlib otherwise, joined into the one zlib stream
// that the IDAT chunks carry.
#include "output/png_writer_zlib.hpp"

#include "output/deflate_pieces.hpp"

#include <array>
#include <vector>
#include <zlib.h>

namespace tessor {
namespace {

constexpr std::array<std::uint8_t, 8> png_signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// A zlib stream's header: deflate with a 32 KiB window (0x78), no preset
// dictionary, "fastest" compression, and the check bits that make the pair a
// multiple of 31.
constexpr std::array<std::uint8_t, 2> zlib_header = {0x78, 0x01};

// A PNG chunk's length field allows 2^31 - 1 bytes.
constexpr std::size_t largest_chunk = 0x7FFFFFFF;

// Bytes gathered for one write: the small parts of the file between pieces.
struct SmallBytes {
    std::array<std::uint8_t, 64> bytes{};
    std::size_t size = 0;

    void add(std::span<const std::uint8_t> more) {
        for (const std::uint8_t byte : more)
            bytes[size++] = byte;
    }
    void add_u32(std::uint32_t value) {
        add(std::array<std::uint8_t, 4>{
            static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
    }
    [[nodiscard]] std::span<const std::uint8_t> view() const { return {bytes.data(), size}; }
};

std::uint32_t crc_of(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
    // Given no buffer, zlib answers with the starting value instead: an empty
    // chunk such as IEND would then get the CRC 0.
    if (bytes.empty()) return crc;
    return static_cast<std::uint32_t>(crc32_z(crc, bytes.data(), bytes.size()));
}

constexpr std::array<std::uint8_t, 4> chunk_type(const char (&name)[5]) {
    return {static_cast<std::uint8_t>(name[0]), static_cast<std::uint8_t>(name[1]),
            static_cast<std::uint8_t>(name[2]), static_cast<std::uint8_t>(name[3])};
}

// A whole small chunk: its length, type, data and CRC.
void add_chunk(SmallBytes& out, const char (&name)[5], std::span<const std::uint8_t> data) {
    const auto type = chunk_type(name);
    out.add_u32(static_cast<std::uint32_t>(data.size()));
    out.add(type);
    out.add(data);
    out.add_u32(crc_of(crc_of(0, type), data));
}

// 8 bits a channel or an index, no interlace.
SmallBytes file_head(const RgbBands& picture, std::uint8_t colour_type) {
    SmallBytes header;
    header.add_u32(static_cast<std::uint32_t>(picture.width));
    header.add_u32(static_cast<std::uint32_t>(picture.height));
    header.add(std::array<std::uint8_t, 5>{8, colour_type, 0, 0, 0});
    SmallBytes head;
    head.add(png_signature);
    add_chunk(head, "IHDR", header.view());
    return head;
}

// A chunk too large for SmallBytes (a colour table), handed over in parts.
bool write_chunk(const ByteSink& sink, const char (&name)[5], std::span<const std::uint8_t> data) {
    const auto type = chunk_type(name);
    SmallBytes head;
    head.add_u32(static_cast<std::uint32_t>(data.size()));
    head.add(type);
    SmallBytes crc;
    crc.add_u32(crc_of(crc_of(0, type), data));
    return sink(head.view()) && sink(data) && sink(crc.view());
}

// Each piece becomes one IDAT chunk; the first also carries the zlib header
// and the last the Adler-32 of all the rows, combined from the pieces' own.
struct IdatWriter {
    const ByteSink& sink;
    std::uint32_t adler = 1;  // the Adler-32 of nothing
    bool first = true;

    bool write(const DeflatedPiece& piece) {
        adler = static_cast<std::uint32_t>(
            adler32_combine(adler, piece.adler, static_cast<z_off_t>(piece.row_bytes)));
        SmallBytes lead;
        if (first) lead.add(zlib_header);
        first = false;
        SmallBytes trail;
        if (piece.last) trail.add_u32(adler);
        const std::size_t length = lead.size + piece.bytes.size() + trail.size;
        if (length > largest_chunk) return false;

        const auto type = chunk_type("IDAT");
        // The piece's CRC was computed where it was compressed; the chunk's
        // follows from it without reading the piece again.
        std::uint32_t crc = crc_of(crc_of(0, type), lead.view());
        crc = static_cast<std::uint32_t>(
            crc32_combine(crc, piece.crc, static_cast<z_off_t>(piece.bytes.size())));
        crc = crc_of(crc, trail.view());

        SmallBytes head;
        head.add_u32(static_cast<std::uint32_t>(length));
        head.add(type);
        head.add(lead.view());
        trail.add_u32(crc);
        if (piece.last) add_chunk(trail, "IEND", {});
        return sink(head.view()) && sink(piece.bytes) && sink(trail.view());
    }
};

}  // namespace

bool render_png_pixels(const RgbBands& picture, const PngPixelKind& kind, const ByteSink& sink,
                       unsigned threads, DeflateLibrary library) {
    if (picture.width <= 0 || picture.height <= 0) return false;
    if (!sink(file_head(picture, kind.colour_type).view())) return false;
    if (!kind.palette.empty() && !write_chunk(sink, "PLTE", kind.palette)) return false;
    IdatWriter idat{sink};
    return deflate_pieces(picture, threads, library,
                          [&idat](const DeflatedPiece& piece) { return idat.write(piece); });
}

bool render_png_on_threads(const RgbBands& picture, const ByteSink& sink, unsigned threads,
                           DeflateLibrary library) {
    return render_png_pixels(picture, PngPixelKind{}, sink, threads, library);
}

bool render_png(const RgbBands& picture, const ByteSink& sink) {
    return render_png_on_threads(picture, sink, compression_threads(), preferred_deflate_library());
}

bool render_palette_png(const RgbBands& rows, std::span<const Color> colours,
                        const ByteSink& sink) {
    if (colours.empty() || colours.size() > 256 || rows.bytes_per_pixel != 1) return false;
    std::vector<std::uint8_t> plte;
    for (const Color& colour : colours)
        plte.insert(plte.end(), {colour.red, colour.green, colour.blue});
    return render_png_pixels(rows, {3, plte}, sink, compression_threads(),
                             preferred_deflate_library());
}

}  // namespace tessor
