// ISA-L's deflate, loaded at run time. Debian ships the library as a shared
// object only, and the program is one statically linked file that must run
// where the library is missing: it is opened with dlopen, never linked, and
// zlib compresses where it cannot be opened. The structures and functions are
// those of the header this build was compiled against; the library found at
// run time must deflate a sample that zlib inflates back before it is used.
// Where it is missing or fails, zlib compresses.
#include "output/raw_deflater.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <new>
#include <string>
#include <vector>
#include <zlib.h>

namespace tessor {
namespace {

// The name of the library's major version: a later, compatible release
// keeps it.
constexpr const char* library_name = "libisal.so.2";

struct IsalFunctions {
    decltype(&::isal_deflate_init) deflate_init = nullptr;
    decltype(&::isal_deflate_reset) deflate_reset = nullptr;
    decltype(&::isal_deflate) deflate = nullptr;
    decltype(&::isal_adler32) adler32 = nullptr;
    decltype(&::crc32_gzip_refl) crc32 = nullptr;
};

template <typename Function>
bool look_up(void* handle, const char* name, Function& function) {
    void* address = dlsym(handle, name);
    // POSIX guarantees that a function's address survives the trip through void*.
    function = reinterpret_cast<Function>(address);
    return address != nullptr;
}

bool look_up_all(void* handle, IsalFunctions& functions) {
    return look_up(handle, "isal_deflate_init", functions.deflate_init) &&
           look_up(handle, "isal_deflate_reset", functions.deflate_reset) &&
           look_up(handle, "isal_deflate", functions.deflate) &&
           look_up(handle, "isal_adler32", functions.adler32) &&
           look_up(handle, "crc32_gzip_refl", functions.crc32);
}

// The stream's state is room the library writes into: a later release with a
// larger one than this build's header knows writes into the spare room after
// it, never past the allocation.
constexpr std::size_t spare_state_bytes = sizeof(isal_zstream);

class IsalDeflater final : public RawDeflater {
public:
    explicit IsalDeflater(const IsalFunctions& functions)
        : functions_(functions),
          state_room_(new (std::nothrow) std::uint8_t[sizeof(isal_zstream) + spare_state_bytes]),
          level_buffer_(new (std::nothrow) std::uint8_t[ISAL_DEF_LVL1_DEFAULT]) {
        if (state_room_ == nullptr || level_buffer_ == nullptr) return;
        stream_ = new (state_room_.get()) isal_zstream{};
        functions_.deflate_init(stream_);
        // Level 1: Huffman codes made for each block's own bytes, a hash of
        // 8 Ki entries; kept by every reset.
        stream_->level = 1;
        stream_->level_buf = level_buffer_.get();
        stream_->level_buf_size = ISAL_DEF_LVL1_DEFAULT;
        stream_->gzip_flag = IGZIP_DEFLATE;
    }
    IsalDeflater(const IsalDeflater&) = delete;
    IsalDeflater& operator=(const IsalDeflater&) = delete;
    ~IsalDeflater() override = default;

    // The stream is placed only once both allocations succeeded.
    [[nodiscard]] bool allocated() const { return stream_ != nullptr; }

    bool begin(std::span<std::uint8_t> out) override {
        if (out.size() > largest_feed) return false;
        // A fresh state: the piece's bytes depend on its rows alone.
        functions_.deflate_reset(stream_);
        stream_->next_out = out.data();
        stream_->avail_out = static_cast<std::uint32_t>(out.size());
        capacity_ = out.size();
        return true;
    }

    bool feed(std::span<const std::uint8_t> rows, PieceEnd end) override {
        if (rows.size() > largest_feed) return false;
        // The library reads the input and never writes it.
        stream_->next_in = const_cast<std::uint8_t*>(rows.data());
        stream_->avail_in = static_cast<std::uint32_t>(rows.size());
        // A full flush ends the piece on a byte boundary with an empty stored
        // block and keeps the next block from looking back past it.
        stream_->flush = end == PieceEnd::piece ? FULL_FLUSH : NO_FLUSH;
        stream_->end_of_stream = end == PieceEnd::stream ? 1 : 0;
        if (functions_.deflate(stream_) != COMP_OK) return false;
        // Input left, or the output full, means the room ran out; a piece's
        // or the stream's end must have been written out whole.
        if (stream_->avail_in != 0 || stream_->avail_out == 0) return false;
        const auto state = stream_->internal_state.state;
        return end == PieceEnd::more    ? true
               : end == PieceEnd::piece ? state == ZSTATE_NEW_HDR
                                        : state == ZSTATE_END;
    }

    [[nodiscard]] std::size_t written() const override { return capacity_ - stream_->avail_out; }

    [[nodiscard]] std::uint32_t adler32(std::uint32_t adler,
                                        std::span<const std::uint8_t> bytes) const override {
        return functions_.adler32(adler, bytes.data(), bytes.size());
    }
    [[nodiscard]] std::uint32_t crc32(std::uint32_t crc,
                                      std::span<const std::uint8_t> bytes) const override {
        return functions_.crc32(crc, bytes.data(), bytes.size());
    }

private:
    const IsalFunctions& functions_;
    std::unique_ptr<std::uint8_t[]> state_room_;
    std::unique_ptr<std::uint8_t[]> level_buffer_;
    isal_zstream* stream_ = nullptr;  // in state_room_
    std::size_t capacity_ = 0;
};

// Rows as the previews have them, runs and noise, over more than the window.
std::vector<std::uint8_t> check_sample() {
    std::vector<std::uint8_t> sample(100000);
    std::uint32_t noise = 1;
    for (std::size_t i = 0; i < sample.size(); ++i) {
        noise = noise * 1103515245U + 12345U;
        sample[i] = static_cast<std::uint8_t>(i % 3000 < 1500 ? i / 48 % 5 : noise >> 24);
    }
    return sample;
}

bool inflates_to(std::span<const std::uint8_t> deflated, std::span<const std::uint8_t> expected) {
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK) return false;
    std::vector<std::uint8_t> out(expected.size() + 1);
    stream.next_in = const_cast<std::uint8_t*>(deflated.data());
    stream.avail_in = static_cast<uInt>(deflated.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&stream, Z_FINISH);
    const bool whole = status == Z_STREAM_END && stream.avail_in == 0 &&
                       stream.total_out == expected.size() &&
                       std::memcmp(out.data(), expected.data(), expected.size()) == 0;
    inflateEnd(&stream);
    return whole;
}

// The sample in two pieces, joined, read back by zlib; and the checksums
// against zlib's. A library whose structures differ from this build's header
// fails here rather than in a preview.
bool deflates_as_zlib_reads(const IsalFunctions& functions) {
    const std::vector<std::uint8_t> sample = check_sample();
    const std::span<const std::uint8_t> all(sample);
    const std::size_t half = sample.size() / 2;
    std::vector<std::uint8_t> joined;
    for (const bool last : {false, true}) {
        IsalDeflater deflater(functions);
        std::vector<std::uint8_t> out(sample.size() * 2);
        const auto rows = last ? all.subspan(half) : all.first(half);
        if (!deflater.allocated() || !deflater.begin(out) ||
            !deflater.feed(rows.first(1000), PieceEnd::more) ||
            !deflater.feed(rows.subspan(1000), last ? PieceEnd::stream : PieceEnd::piece))
            return false;
        joined.insert(joined.end(), out.begin(),
                      out.begin() + static_cast<std::ptrdiff_t>(deflater.written()));
    }
    const auto zlib_adler = static_cast<std::uint32_t>(adler32_z(1, sample.data(), sample.size()));
    const auto zlib_crc = static_cast<std::uint32_t>(crc32_z(0, sample.data(), sample.size()));
    return inflates_to(joined, sample) &&
           functions.adler32(1, sample.data(), sample.size()) == zlib_adler &&
           functions.crc32(0, sample.data(), sample.size()) == zlib_crc;
}

#ifdef TESSOR_STATIC_PROGRAM
// A statically linked program that opens a shared library brings in the
// system's C library beside its own, which works only when both are the same
// release (glibc's own warning at link time says so). The system's library
// names its release in a line of text: "... release version 2.36.".
bool system_c_library_is_ours() {
    const std::string wanted = "release version " + std::to_string(__GLIBC__) + "." +
                               std::to_string(__GLIBC_MINOR__) + ".";
    for (const char* path : {"/lib/x86_64-linux-gnu/libc.so.6", "/lib/aarch64-linux-gnu/libc.so.6",
                             "/lib64/libc.so.6", "/usr/lib/libc.so.6"}) {
        std::FILE* file = std::fopen(path, "rb");
        if (file == nullptr) continue;
        std::string text;
        std::vector<char> part(std::size_t{1} << 16);
        std::size_t got = 0;
        while ((got = std::fread(part.data(), 1, part.size(), file)) > 0)
            text.append(part.data(), got);
        (void)std::fclose(file);
        return text.find(wanted) != std::string::npos;
    }
    return false;
}
#else
// A dynamically linked program shares the one C library with the one it opens.
bool system_c_library_is_ours() {
    return true;
}
#endif

bool zlib_asked_for() {
    const char* asked = std::getenv("TESSOR_DEFLATE");
    return asked != nullptr && std::strcmp(asked, "zlib") == 0;
}

// The library, opened at the first use and closed when the program exits
// (every compressing thread has ended by then), so that nothing the loader
// made for it outlives the run.
class LoadedIsal {
public:
    LoadedIsal() {
        if (zlib_asked_for() || !system_c_library_is_ours()) return;
        handle_ = dlopen(library_name, RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) return;
        usable_ = look_up_all(handle_, functions_) && deflates_as_zlib_reads(functions_);
    }
    LoadedIsal(const LoadedIsal&) = delete;
    LoadedIsal& operator=(const LoadedIsal&) = delete;
    ~LoadedIsal() {
        if (handle_ != nullptr) (void)dlclose(handle_);
    }

    [[nodiscard]] const IsalFunctions* functions() const { return usable_ ? &functions_ : nullptr; }

private:
    void* handle_ = nullptr;
    IsalFunctions functions_;
    bool usable_ = false;
};

const IsalFunctions* isal_functions() {
    static const LoadedIsal loaded;
    return loaded.functions();
}

}  // namespace

bool isal_available() {
    return isal_functions() != nullptr;
}

std::unique_ptr<RawDeflater> isal_deflater() {
    const IsalFunctions* functions = isal_functions();
    if (functions == nullptr) return nullptr;
    auto deflater = std::unique_ptr<IsalDeflater>(new (std::nothrow) IsalDeflater(*functions));
    if (deflater == nullptr || !deflater->allocated()) return nullptr;
    return deflater;
}

}  // namespace tessor
