#include "output/deflate_pieces.hpp"

#include "core/byte_buffer.hpp"
#include "output/raw_deflater.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace tessor {
namespace {

constexpr std::int64_t piece_target_bytes = std::int64_t{1} << 19;

// Pieces held at once for each compressing thread: one being compressed and
// the rest done, waiting their turn to be handed over, so that a thread the
// system has set aside for a moment holds up the others only once they are
// this far ahead of it. Each holds about half a MiB.
constexpr std::int64_t pieces_per_thread = 4;

// Where the pieces are cut, worked out once from the picture, and what
// compresses them.
struct PiecePlan {
    DeflateLibrary library = DeflateLibrary::zlib;
    std::int64_t row_bytes = 0;           // pixels of one row
    std::int64_t filtered_row_bytes = 0;  // with its filter byte
    std::int32_t height = 0;
    std::int32_t rows_per_piece = 0;
    std::int64_t count = 0;
    // Room for the deflate of any piece: neither library grows data by more
    // than a stored block's 5-byte head per 16 KiB, plus the final flush.
    std::size_t output_capacity = 0;
};

PiecePlan plan_pieces(const RgbBands& picture, DeflateLibrary library) {
    PiecePlan plan;
    plan.library = library;
    plan.row_bytes = picture.row_bytes();
    plan.filtered_row_bytes = plan.row_bytes + 1;
    plan.height = picture.height;
    plan.rows_per_piece = std::min(piece_rows(plan.row_bytes), picture.height);
    plan.count = (std::int64_t{picture.height} + plan.rows_per_piece - 1) / plan.rows_per_piece;
    const std::int64_t largest = plan.filtered_row_bytes * plan.rows_per_piece;
    plan.output_capacity = static_cast<std::size_t>(largest + largest / 8 + 1024);
    return plan;
}

// One piece's compressed bytes and what the stream around it needs to know.
struct PieceSlot {
    ByteBuffer bytes;
    std::size_t size = 0;
    std::uint32_t crc = 0;
    std::uint32_t adler = 0;
    std::int64_t row_bytes = 0;
    std::int64_t piece = -1;  // the piece it holds once compressed
    bool compressed = false;  // false when compressing it failed
};

// What a thread needs to compress pieces: its own deflater and room for one
// band. Every piece starts from a fresh state, so the bytes of a piece do not
// depend on which thread compressed it, nor on what it did before.
struct PieceCompressor {
    const RgbBands& picture;
    const PiecePlan& plan;
    std::unique_ptr<RawDeflater> deflater;
    ByteBuffer drawn;     // a band as drawn, rows one after the other
    ByteBuffer filtered;  // the same rows, each after its filter byte

    PieceCompressor(const RgbBands& bands, const PiecePlan& cut)
        : picture(bands),
          plan(cut),
          deflater(make_deflater(cut.library)),
          drawn(allocate_bytes(static_cast<std::size_t>(cut.row_bytes * RgbBands::band_rows))),
          filtered(allocate_bytes(
              static_cast<std::size_t>(cut.filtered_row_bytes * RgbBands::band_rows))) {}

    [[nodiscard]] bool ready() const {
        return deflater != nullptr && drawn.data != nullptr && filtered.data != nullptr;
    }

    // The band's rows, each after its filter byte 0 (no filter).
    std::span<const std::uint8_t> filtered_band(std::int32_t band, std::int32_t rows) {
        picture.draw(band, rows, drawn.data.get());
        for (std::int32_t r = 0; r < rows; ++r) {
            std::uint8_t* row = filtered.data.get() + r * plan.filtered_row_bytes;
            row[0] = 0;
            std::memcpy(row + 1, drawn.data.get() + r * plan.row_bytes,
                        static_cast<std::size_t>(plan.row_bytes));
        }
        return {filtered.data.get(), static_cast<std::size_t>(rows * plan.filtered_row_bytes)};
    }

    bool compress(std::int64_t index, PieceSlot& slot) {
        if (!deflater->begin(slot.bytes.view())) return false;
        const std::int32_t first = static_cast<std::int32_t>(index * plan.rows_per_piece);
        const std::int32_t end = std::min(plan.height, first + plan.rows_per_piece);
        const bool last = end == plan.height;
        std::uint32_t adler = 1;  // the Adler-32 of nothing
        for (std::int32_t band = first; band < end; band += RgbBands::band_rows) {
            const std::int32_t rows = std::min(RgbBands::band_rows, end - band);
            const std::span<const std::uint8_t> bytes = filtered_band(band, rows);
            adler = deflater->adler32(adler, bytes);
            // Every piece but the last ends on a byte boundary, on its own, so
            // the next piece's blocks can follow it; the last ends the stream.
            const PieceEnd piece_end = band + rows != end ? PieceEnd::more
                                       : last             ? PieceEnd::stream
                                                          : PieceEnd::piece;
            if (!deflater->feed(bytes, piece_end)) return false;
        }
        slot.size = deflater->written();
        slot.crc = deflater->crc32(0, {slot.bytes.data.get(), slot.size});
        slot.adler = adler;
        slot.row_bytes = std::int64_t{end - first} * plan.filtered_row_bytes;
        return true;
    }
};

DeflatedPiece piece_of(const PieceSlot& slot, const PiecePlan& plan) {
    return {{slot.bytes.data.get(), slot.size},
            slot.crc,
            slot.adler,
            slot.row_bytes,
            slot.piece == plan.count - 1};
}

bool allocate_slots(std::vector<PieceSlot>& slots, const PiecePlan& plan) {
    for (PieceSlot& slot : slots) {
        slot.bytes = allocate_bytes(plan.output_capacity);
        if (slot.bytes.data == nullptr) return false;
    }
    return true;
}

// The plain path: the calling thread draws, compresses and hands over each
// piece in turn.
bool deflate_on_this_thread(const RgbBands& picture, const PiecePlan& plan,
                            const PieceTaker& take) {
    std::vector<PieceSlot> slots(1);
    if (!allocate_slots(slots, plan)) return false;
    PieceCompressor compressor(picture, plan);
    if (!compressor.ready()) return false;
    for (std::int64_t piece = 0; piece < plan.count; ++piece) {
        slots[0].piece = piece;
        if (!compressor.compress(piece, slots[0])) return false;
        if (!take(piece_of(slots[0], plan))) return false;
    }
    return true;
}

// What the compressing threads and the handing-over thread share. Piece k
// goes to slot k % slots.size(); a thread takes the next piece only once its
// slot's previous piece has been handed over, which bounds the memory. Each
// side wakes only whom it lets go on: a hand-over frees one slot for one
// compressing thread; the handing-over thread is woken only by the piece it
// waits for (or a failure), not by every piece done.
struct PieceQueue {
    const RgbBands& picture;
    const PiecePlan& plan;
    std::vector<PieceSlot>& slots;
    std::mutex mutex;
    std::condition_variable room;   // a slot was freed, or the run stopped
    std::condition_variable ready;  // the awaited piece is done, or a thread failed
    std::int64_t next = 0;          // the next piece a thread takes
    std::int64_t handed = 0;        // pieces handed over so far
    bool stopped = false;           // the hand-over ended, early or not
    bool failed = false;            // a thread could not get its memory

    PieceQueue(const RgbBands& bands, const PiecePlan& cut, std::vector<PieceSlot>& held)
        : picture(bands), plan(cut), slots(held) {}

    [[nodiscard]] auto slot_count() const { return static_cast<std::int64_t>(slots.size()); }
};

void compress_pieces(PieceQueue& queue) {
    PieceCompressor compressor(queue.picture, queue.plan);
    for (;;) {
        std::int64_t piece = 0;
        {
            std::unique_lock lock(queue.mutex);
            queue.room.wait(lock, [&queue] {
                return queue.stopped || queue.next >= queue.plan.count ||
                       queue.next < queue.handed + queue.slot_count();
            });
            if (queue.stopped || queue.next >= queue.plan.count) return;
            if (!compressor.ready()) {
                queue.failed = true;
                queue.ready.notify_one();
                return;
            }
            piece = queue.next++;
        }
        PieceSlot& slot = queue.slots[static_cast<std::size_t>(piece % queue.slot_count())];
        const bool compressed = compressor.compress(piece, slot);
        bool awaited = false;
        {
            const std::lock_guard lock(queue.mutex);
            slot.piece = piece;
            slot.compressed = compressed;
            awaited = piece == queue.handed;
        }
        if (awaited) queue.ready.notify_one();
    }
}

// The compressing threads, stopped and joined whatever way the hand-over ends.
struct CompressingThreads {
    PieceQueue& queue;
    std::vector<std::thread> threads;

    CompressingThreads(PieceQueue& shared, unsigned count) : queue(shared) {
        // A thread the system refuses is one fewer: the bytes stay the same.
        try {
            threads.reserve(count);
            for (unsigned i = 0; i < count; ++i)
                threads.emplace_back(compress_pieces, std::ref(queue));
        } catch (const std::system_error&) {
        } catch (const std::bad_alloc&) {
        }
    }
    CompressingThreads(const CompressingThreads&) = delete;
    CompressingThreads& operator=(const CompressingThreads&) = delete;
    ~CompressingThreads() {
        {
            const std::lock_guard lock(queue.mutex);
            queue.stopped = true;
        }
        queue.room.notify_all();
        for (std::thread& thread : threads)
            thread.join();
    }
};

bool hand_over_in_order(PieceQueue& queue, const PieceTaker& take) {
    for (std::int64_t piece = 0; piece < queue.plan.count; ++piece) {
        PieceSlot& slot = queue.slots[static_cast<std::size_t>(piece % queue.slot_count())];
        {
            std::unique_lock lock(queue.mutex);
            queue.ready.wait(lock, [&] { return slot.piece == piece || queue.failed; });
            if (slot.piece != piece || !slot.compressed) return false;
        }
        // The slot is this thread's until `handed` moves past it.
        if (!take(piece_of(slot, queue.plan))) return false;
        {
            const std::lock_guard lock(queue.mutex);
            ++queue.handed;
        }
        queue.room.notify_one();
    }
    return true;
}

}  // namespace

std::int32_t piece_rows(std::int64_t row_bytes) {
    const std::int64_t bands = piece_target_bytes / ((row_bytes + 1) * RgbBands::band_rows);
    return static_cast<std::int32_t>(std::max<std::int64_t>(bands, 1) * RgbBands::band_rows);
}

std::int64_t pieces_in_flight(unsigned threads) {
    return threads <= 1 ? 1 : std::int64_t{threads} * pieces_per_thread;
}

unsigned compression_threads() {
    return std::max(std::thread::hardware_concurrency(), 1U);
}

bool deflate_pieces(const RgbBands& picture, unsigned threads, DeflateLibrary library,
                    const PieceTaker& take) {
    if (picture.width <= 0 || picture.height <= 0) return false;
    const PiecePlan plan = plan_pieces(picture, library);
    // The libraries count a call's bytes in 32 bits: a piece of rows millions
    // of pixels wide could not be compressed in one go.
    if (plan.output_capacity > largest_feed) return false;
    const auto working =
        static_cast<unsigned>(std::min<std::int64_t>(std::int64_t{threads}, plan.count));
    if (working <= 1) return deflate_on_this_thread(picture, plan, take);

    std::vector<PieceSlot> slots(static_cast<std::size_t>(pieces_in_flight(working)));
    if (!allocate_slots(slots, plan)) return false;
    PieceQueue queue{picture, plan, slots};
    const CompressingThreads compressing(queue, working);
    if (compressing.threads.empty()) return deflate_on_this_thread(picture, plan, take);
    return hand_over_in_order(queue, take);
}

}  // namespace tessor
