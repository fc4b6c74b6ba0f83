// The zlib deflater, and the choice between it and ISA-L's.
#include "output/raw_deflater.hpp"

#include <new>
#include <zlib.h>

namespace tessor {
namespace {

class ZlibDeflater final : public RawDeflater {
public:
    ZlibDeflater() {
        // Raw deflate (negative window bits): the zlib header and the Adler-32
        // are written once, around the joined pieces.
        initialised_ = deflateInit2(&stream_, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ZlibDeflater(const ZlibDeflater&) = delete;
    ZlibDeflater& operator=(const ZlibDeflater&) = delete;
    ~ZlibDeflater() override {
        if (initialised_) deflateEnd(&stream_);
    }

    [[nodiscard]] bool initialised() const { return initialised_; }

    bool begin(std::span<std::uint8_t> out) override {
        if (out.size() > largest_feed || deflateReset(&stream_) != Z_OK) return false;
        stream_.next_out = out.data();
        stream_.avail_out = static_cast<uInt>(out.size());
        capacity_ = out.size();
        return true;
    }

    bool feed(std::span<const std::uint8_t> rows, PieceEnd end) override {
        if (rows.size() > largest_feed) return false;
        // zlib's input is not const only for its old interface; it is never written.
        stream_.next_in = const_cast<std::uint8_t*>(rows.data());
        stream_.avail_in = static_cast<uInt>(rows.size());
        // A sync flush ends a piece on a byte boundary with an empty stored
        // block, so the next piece's blocks can follow it; every piece starts
        // from a reset state, so none refers back to another.
        const int flush = end == PieceEnd::more    ? Z_NO_FLUSH
                          : end == PieceEnd::piece ? Z_SYNC_FLUSH
                                                   : Z_FINISH;
        const int status = deflate(&stream_, flush);
        if (flush == Z_FINISH ? status != Z_STREAM_END : status != Z_OK) return false;
        // With input left or the output full, zlib ran out of room.
        return stream_.avail_in == 0 && stream_.avail_out != 0;
    }

    [[nodiscard]] std::size_t written() const override { return capacity_ - stream_.avail_out; }

    [[nodiscard]] std::uint32_t adler32(std::uint32_t adler,
                                        std::span<const std::uint8_t> bytes) const override {
        return static_cast<std::uint32_t>(adler32_z(adler, bytes.data(), bytes.size()));
    }
    [[nodiscard]] std::uint32_t crc32(std::uint32_t crc,
                                      std::span<const std::uint8_t> bytes) const override {
        return static_cast<std::uint32_t>(crc32_z(crc, bytes.data(), bytes.size()));
    }

private:
    z_stream stream_{};
    std::size_t capacity_ = 0;
    bool initialised_ = false;
};

}  // namespace

std::unique_ptr<RawDeflater> zlib_deflater() {
    auto deflater = std::unique_ptr<ZlibDeflater>(new (std::nothrow) ZlibDeflater);
    if (deflater == nullptr || !deflater->initialised()) return nullptr;
    return deflater;
}

DeflateLibrary preferred_deflate_library() {
    return isal_available() ? DeflateLibrary::isal : DeflateLibrary::zlib;
}

std::unique_ptr<RawDeflater> make_deflater(DeflateLibrary library) {
    return library == DeflateLibrary::isal ? isal_deflater() : zlib_deflater();
}

}  // namespace tessor
