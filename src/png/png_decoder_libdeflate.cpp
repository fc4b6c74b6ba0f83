// libdeflate behind the decoder interface: the image data is inflated in one
// call into one buffer of exactly the size IHDR implies, and unfiltered there.
//
// libdeflate is told the output's size and reports how many input bytes the
// stream took, so each check of the stream's end is exact: it refuses a
// stream that would write one byte past the last row (and stops there,
// however much more the stream holds), checks the Adler-32 itself, and
// leaves it to the caller to see that nothing follows the stream. A picture
// that is not interlaced is then used where it lies, each row after its
// filter byte, so its pixels are never copied.
#include "png/png_decoder.hpp"
#include "png/png_image_rows.hpp"
#include "png/png_layout.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <libdeflate.h>
#include <limits>
#include <memory>
#include <sys/mman.h>

namespace tessor {
namespace {

// Has the kernel back `size` bytes at `bytes` with memory in one call, rather
// than in one page fault per page as the bytes are first written: in a
// virtual machine the faults of a picture of a few megabytes cost more than
// inflating it. Only advice: where the kernel cannot, the faults come as before.
void prefault(std::uint8_t* bytes, std::size_t size) {
#ifdef MADV_POPULATE_WRITE
    constexpr std::uintptr_t page = 4096;
    const auto address = reinterpret_cast<std::uintptr_t>(bytes);
    const std::uintptr_t skip = (page - address % page) % page;  // to the first whole page
    if (size <= skip) return;
    const std::size_t whole = (size - skip) / page * page;
    if (whole > 0) static_cast<void>(madvise(bytes + skip, whole, MADV_POPULATE_WRITE));
#else
    static_cast<void>(bytes);
    static_cast<void>(size);
#endif
}

struct FreeDecompressor {
    void operator()(libdeflate_decompressor* decompressor) const {
        libdeflate_free_decompressor(decompressor);
    }
};

// The IDAT chunks' data as one run of bytes: the chunk itself when there is
// one, else a copy of them all, end to end.
struct ImageData {
    ByteBuffer joined;
    std::span<const std::uint8_t> bytes;
    bool ok = true;
};

ImageData join_image_data(const PngStructure& structure) {
    ImageData data;
    const auto& chunks = structure.image_data;
    std::size_t filled = 0;
    for (const std::span<const std::uint8_t> chunk : chunks)
        filled += chunk.empty() ? 0U : 1U;
    if (filled <= 1) {
        for (const std::span<const std::uint8_t> chunk : chunks) {
            if (!chunk.empty()) data.bytes = chunk;
        }
        return data;
    }
    std::size_t total = 0;
    for (const std::span<const std::uint8_t> chunk : chunks)
        total += chunk.size();  // each lies within the file's bytes: no overflow
    data.joined = allocate_bytes(total);
    if (!data.joined.data) {
        data.ok = false;
        return data;
    }
    prefault(data.joined.data.get(), total);
    std::uint8_t* at = data.joined.data.get();
    for (const std::span<const std::uint8_t> chunk : chunks) {
        std::copy(chunk.begin(), chunk.end(), at);
        at += chunk.size();
    }
    data.bytes = data.joined.view();
    return data;
}

// Memory for `size` bytes, zeros throughout.
ByteBuffer zeroed_bytes(std::size_t size) {
    ByteBuffer buffer = allocate_bytes(size);
    if (buffer.data && !buffer.zero_filled) std::fill_n(buffer.data.get(), size, 0);
    return buffer;
}

// Inflates the image data into `out` (exactly its size); the status says
// whether it held the whole stream and nothing else.
DecodeStatus inflate_image_data(const PngStructure& structure, ByteBuffer& out,
                                std::uint64_t& inflated_bytes) {
    const ImageData data = join_image_data(structure);
    if (!data.ok) return DecodeStatus::out_of_memory;
    const std::unique_ptr<libdeflate_decompressor, FreeDecompressor> decompressor(
        libdeflate_alloc_decompressor());
    if (!decompressor) return DecodeStatus::out_of_memory;
    std::size_t taken = 0;
    std::size_t written = 0;
    const libdeflate_result result =
        libdeflate_zlib_decompress_ex(decompressor.get(), data.bytes.data(), data.bytes.size(),
                                      out.data.get(), out.size, &taken, &written);
    if (result == LIBDEFLATE_INSUFFICIENT_SPACE) {
        inflated_bytes = std::uint64_t{out.size} + 1;  // it stopped at the first byte too many
        return DecodeStatus::damaged;
    }
    if (result != LIBDEFLATE_SUCCESS) return DecodeStatus::damaged;
    inflated_bytes = written;
    return written == out.size && taken == data.bytes.size() ? DecodeStatus::decoded
                                                             : DecodeStatus::damaged;
}

}  // namespace

DecodedRows decode_png_rows(const PngStructure& structure) {
    DecodedRows decoded;
    if (!structure.header) return decoded;
    const PngHeader& header = *structure.header;
    const std::uint64_t size = png_inflated_size(header);
    const std::uint64_t row_bytes = png_row_bytes(header, header.width);
    if (size > std::numeric_limits<std::size_t>::max() / 2) {
        decoded.status = DecodeStatus::out_of_memory;
        return decoded;
    }
    ByteBuffer inflated = allocate_bytes(static_cast<std::size_t>(size));
    const ByteBuffer zero_row = zeroed_bytes(static_cast<std::size_t>(row_bytes));
    if (!inflated.data || !zero_row.data) {
        decoded.status = DecodeStatus::out_of_memory;
        return decoded;
    }
    prefault(inflated.data.get(), inflated.size);
    decoded.status = inflate_image_data(structure, inflated, decoded.inflated_bytes);
    if (decoded.status != DecodeStatus::decoded) return decoded;
    if (!unfilter_passes(header, inflated.data.get(), zero_row.data.get())) {
        decoded.status = DecodeStatus::damaged;
        return decoded;
    }
    if (!header.interlaced) {
        decoded.top_row = inflated.data.get() + 1;
        decoded.row_stride = static_cast<std::size_t>(1 + row_bytes);
        decoded.storage = std::move(inflated);
        return decoded;
    }
    // The passes are merged into rows of their own; the bytes of each row
    // that a pass leaves are set by a later one.
    const auto row_stride = static_cast<std::size_t>(row_bytes);
    ByteBuffer rows = zeroed_bytes(row_stride * header.height);
    if (!rows.data) {
        decoded.status = DecodeStatus::out_of_memory;
        return decoded;
    }
    merge_passes(header, inflated.data.get(), rows.data.get(), row_stride);
    decoded.top_row = rows.data.get();
    decoded.row_stride = row_stride;
    decoded.storage = std::move(rows);
    return decoded;
}

}  // namespace tessor
