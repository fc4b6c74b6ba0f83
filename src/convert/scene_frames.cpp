/*
 * Finds the 8x8 cells of an animated layer that differ between frames, and turns them into a
 * shared block of tiles with the transfers that update it. The flags from changing_cells, indexed
 * cy * columns + cx, steer the later steps. palette_picture gives the picture to build a palette
 * from; the values and rows that come of it go to frame_values, once a frame; the encoded results
 * go to animation_block, and its block to block_transfers. Pixels are compared as colour words
 * under one rule made from the same transparent colour, so a word collected for the palette is
 * found again when a frame is indexed.
 */
#include "convert/scene_frames.hpp"

#include "palette/colour_zero.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>

namespace tessor {
namespace {

// cell_pixels is the square of this, and flipped and reversed_bits have the eight rows and eight
// bits written into their own arithmetic, so none of them can change alone.
constexpr std::int32_t cell_side = 8;
// A cell of 8x8 pixels holds at most this many colours.
constexpr std::size_t cell_pixels = 64;

// Counts whole cells only, as each division drops its remainder: 20 x 16 pixels give 2 * 2 = 4.
// The first factor is widened so that the product is made in 64 bits.
std::int64_t cell_count(std::int32_t width, std::int32_t height) {
    return std::int64_t{width / cell_side} * (height / cell_side);
}

// The colour words of cell (cx, cy), colour_zero where it is colour 0.
std::array<std::uint16_t, cell_pixels> cell_words(const ColorPicture& picture, std::int32_t cx,
                                                  std::int32_t cy, const ColourZeroRule& rule) {
    std::array<std::uint16_t, cell_pixels> words{};
    for (std::int32_t y = 0; y < cell_side; ++y) {
        const std::uint8_t* row = picture.row(std::int64_t{cy} * cell_side + y);
        for (std::int32_t x = 0; x < cell_side; ++x) {
            // Pixels are four bytes each. Pixel (3, 2) of the cell lands at 2 * 8 + 3 = 19, and
            // frame_values splits the index back with / 8 and % 8.
            words[static_cast<std::size_t>(y) * cell_side + static_cast<std::size_t>(x)] =
                rule.word_of(row + std::int64_t{4} * (std::int64_t{cx} * cell_side + x));
        }
    }
    return words;
}

// Bit n moves to bit 7 - n, so 0x06 becomes 0x60. A plane byte holds one bit for each of eight
// pixels, so this mirrors a row left to right.
std::uint8_t reversed_bits(std::uint8_t byte) {
    std::uint8_t out = 0;
    for (int bit = 0; bit < 8; ++bit) {
        if ((byte & (1U << bit)) != 0) out = static_cast<std::uint8_t>(out | (0x80U >> bit));
    }
    return out;
}

// A planar tile mirrored: each pair of planes is eight rows of two bytes.
std::vector<std::uint8_t> flipped(std::span<const std::uint8_t> tile, bool h_flip, bool v_flip) {
    std::vector<std::uint8_t> out(tile.size());
    for (std::size_t at = 0; at < tile.size(); ++at) {
        const std::size_t pair = at / 16;
        const std::size_t row = (at % 16) / 2;
        const std::size_t plane = at % 2;
        // The tile size has to be a multiple of 16, or the mirrored row would lie past the end.
        // With v_flip, byte 19 is pair 1, row 1, plane 1 and comes from 16 + 2 * 6 + 1 = 29: rows
        // trade places while pair and plane stay.
        const std::size_t from = 16 * pair + 2 * (v_flip ? 7 - row : row) + plane;
        out[at] = h_flip ? reversed_bits(tile[from]) : tile[from];
    }
    return out;
}

// A changing cell's tiles, every frame's one after another, mirrored: a key
// of bytes.
std::string sequence_of(std::span<const ByteBuffer> frame_tiles, std::int64_t cell,
                        std::size_t tile_bytes, bool h_flip, bool v_flip) {
    // Keys made from the same frames and tile size are equally long, so the tiles need no
    // separator between them. Two keys are equal only when the tiles match in every frame.
    std::string sequence;
    for (const ByteBuffer& tiles : frame_tiles) {
        // Each buffer must reach at least to the end of this cell's tile, (cell + 1) * tile_bytes.
        const std::span<const std::uint8_t> tile =
            tiles.view().subspan(static_cast<std::size_t>(cell) * tile_bytes, tile_bytes);
        // One pair of flips serves all frames, because a map entry stays as it is while the
        // block's bytes change beneath it.
        const std::vector<std::uint8_t> mirrored = flipped(tile, h_flip, v_flip);
        for (const std::uint8_t byte : mirrored)
            sequence.push_back(static_cast<char>(byte));
    }
    return sequence;
}

// Runs of changed tiles, as [first, end) tile numbers.
using Run = std::pair<std::int64_t, std::int64_t>;

// Compares the two frames at the same place in the block. The runs come out ascending, with at
// least one unchanged tile between neighbours: changed tiles 0, 1 and 4 give [0, 2) and [4, 5). A
// frame compared with itself, or a block of no tiles, gives no runs.
std::vector<Run> changed_runs(const AnimationBlock& block, std::int32_t frame,
                              std::int32_t previous, std::size_t tile_bytes) {
    std::vector<Run> runs;
    const std::size_t frame_bytes = static_cast<std::size_t>(block.tiles) * tile_bytes;
    for (std::int64_t tile = 0; tile < block.tiles; ++tile) {
        const auto now = block.bytes.begin() +
                         static_cast<std::ptrdiff_t>(static_cast<std::size_t>(frame) * frame_bytes +
                                                     static_cast<std::size_t>(tile) * tile_bytes);
        const auto before =
            block.bytes.begin() +
            static_cast<std::ptrdiff_t>(static_cast<std::size_t>(previous) * frame_bytes +
                                        static_cast<std::size_t>(tile) * tile_bytes);
        if (std::equal(now, now + static_cast<std::ptrdiff_t>(tile_bytes), before)) continue;
        // The end is exclusive, so it equals this tile only when the tile just before it changed
        // too.
        if (!runs.empty() && runs.back().second == tile) {
            runs.back().second = tile + 1;
        } else {
            runs.emplace_back(tile, tile + 1);
        }
    }
    return runs;
}

constexpr std::size_t most_transfers = 255;

// Joins the runs with the shortest gap (the first of equal ones) until a
// frame's count byte holds them.
void join_runs(std::vector<Run>& runs) {
    // Each pass removes one run, so 300 runs take 45 passes. At least 256 are present inside the
    // loop, which keeps best + 1 within the list.
    while (runs.size() > most_transfers) {
        std::size_t best = 0;
        for (std::size_t i = 1; i + 1 < runs.size(); ++i) {
            // The strict comparison is what keeps the first of equal gaps. It relies on the
            // ascending order that changed_runs gives.
            if (runs[i + 1].first - runs[i].second < runs[best + 1].first - runs[best].second) {
                best = i;
            }
        }
        // The end has to be taken over before the erase drops the run that holds it. [0, 2) and
        // [4, 5) become [0, 5), which also sends the unchanged tiles 2 and 3.
        runs[best].second = runs[best + 1].second;
        runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(best) + 1);
    }
}

}  // namespace

std::vector<bool> changing_cells(std::span<const ColorPicture* const> frames,
                                 std::optional<Color> transparent) {
    // There must be at least one frame. With just one, no cell is marked as changing.
    const ColorPicture& first = *frames.front();
    const std::int32_t columns = first.width / cell_side;
    std::vector<bool> changing(static_cast<std::size_t>(cell_count(first.width, first.height)));
    const ColourZeroRule rule = ColourZeroRule::of(transparent, std::nullopt);
    for (std::size_t cell = 0; cell < changing.size(); ++cell) {
        const auto cx = static_cast<std::int32_t>(cell % static_cast<std::size_t>(columns));
        const auto cy = static_cast<std::int32_t>(cell / static_cast<std::size_t>(columns));
        const auto shown = cell_words(first, cx, cy, rule);
        // Comparing with frame 0 is enough: frames that all match it match each other. The search
        // stops at the first frame that differs.
        for (std::size_t f = 1; f < frames.size() && !changing[cell]; ++f)
            changing[cell] = cell_words(*frames[f], cx, cy, rule) != shown;
    }
    return changing;
}

std::optional<ColorPicture> palette_picture(std::span<const ColorPicture* const> frames,
                                            const std::vector<bool>& changing,
                                            std::optional<Color> transparent) {
    const ColorPicture& first = *frames.front();
    ColorPicture out{first.width, first.height, allocate_bytes(first.pixels.size)};
    // A null buffer counts as failure only when bytes were asked for; an empty picture passes.
    if (out.pixels.data == nullptr && first.pixels.size > 0) return std::nullopt;
    std::copy_n(first.pixels.data.get(), first.pixels.size, out.pixels.data.get());
    const ColourZeroRule rule = ColourZeroRule::of(transparent, std::nullopt);
    const std::int32_t columns = first.width / cell_side;
    for (std::size_t cell = 0; cell < changing.size(); ++cell) {
        // Cells that do not change keep the pixels copied from frame 0.
        if (!changing[cell]) continue;
        const auto cx = static_cast<std::int32_t>(cell % static_cast<std::size_t>(columns));
        const auto cy = static_cast<std::int32_t>(cell / static_cast<std::size_t>(columns));
        // One 8-bit colour for each word, the first met, in frame order.
        std::vector<std::uint16_t> words;
        std::vector<std::array<std::uint8_t, 4>> colours;
        for (const ColorPicture* frame : frames) {
            for (std::int32_t y = 0; y < cell_side; ++y) {
                const std::uint8_t* row = frame->row(std::int64_t{cy} * cell_side + y);
                for (std::int32_t x = 0; x < cell_side; ++x) {
                    const std::uint8_t* pixel =
                        row + std::int64_t{4} * (std::int64_t{cx} * cell_side + x);
                    const std::uint16_t word = rule.word_of(pixel);
                    // Colour 0 takes no place in the list. Two 8-bit colours that reduce to one
                    // word count once, and pixels of the second still get an index later, because
                    // frame_values searches by word and not by 8-bit colour.
                    if (word == colour_zero ||
                        std::find(words.begin(), words.end(), word) != words.end()) {
                        continue;
                    }
                    words.push_back(word);
                    colours.push_back({pixel[0], pixel[1], pixel[2], ColorPicture::opaque});
                }
            }
        }
        // Past 64 colours the cell cannot fit a row anyway: its first 64 say so.
        for (std::size_t at = 0; at < cell_pixels; ++at) {
            const auto y = static_cast<std::int64_t>(at / cell_side);
            const auto x = static_cast<std::int64_t>(at % cell_side);
            std::uint8_t* pixel =
                out.row(std::int64_t{cy} * cell_side + y) + 4 * (std::int64_t{cx} * cell_side + x);
            const std::array<std::uint8_t, 4> colour =
                at < colours.size()
                    ? colours[at]
                    : std::array<std::uint8_t, 4>{0, 0, 0, ColorPicture::transparent};
            std::copy(colour.begin(), colour.end(), pixel);
        }
    }
    return out;
}

// Gives a packed copy that can be written to, with one byte a pixel and a row step equal to the
// width. The callers depend on that when they address pixel (x, y) as y * width + x.
std::optional<IndexedPicture> copied_values(const IndexedPicture& values) {
    IndexedPicture out;
    out.width = values.width;
    out.height = values.height;
    out.bits_per_pixel = 8;
    out.colors = values.colors;
    out.storage = allocate_bytes(static_cast<std::size_t>(values.width) *
                                 static_cast<std::size_t>(values.height));
    if (out.storage.data == nullptr && out.storage.size > 0) return std::nullopt;
    // This must point at the new buffer: writes through the storage have to show in the rows read
    // from the picture.
    out.top_row = out.storage.data.get();
    out.row_step = values.width;
    // Goes row by row through row(), since the source may have another row step than its width.
    for (std::int32_t y = 0; y < values.height; ++y) {
        std::copy_n(values.row(y), values.width,
                    out.storage.data.get() + std::int64_t{y} * values.width);
    }
    return out;
}

std::optional<IndexedPicture> without_changing(const IndexedPicture& values,
                                               const std::vector<bool>& changing) {
    std::optional<IndexedPicture> out = copied_values(values);
    if (!out) return std::nullopt;
    const std::int32_t columns = values.width / cell_side;
    for (std::size_t cell = 0; cell < changing.size(); ++cell) {
        if (!changing[cell]) continue;
        const auto cx = static_cast<std::int64_t>(cell % static_cast<std::size_t>(columns));
        const auto cy = static_cast<std::int64_t>(cell / static_cast<std::size_t>(columns));
        for (std::int64_t y = 0; y < cell_side; ++y) {
            // In a picture 32 pixels wide, cell (1, 2) starts at 16 * 32 + 8 = 520, and each next
            // row of it lies 32 bytes on.
            std::fill_n(
                out->storage.data.get() + (cy * cell_side + y) * values.width + cx * cell_side,
                cell_side, std::uint8_t{0});
        }
    }
    return out;
}

std::optional<IndexedPicture> frame_values(const IndexedPicture& values, const ColorPicture& frame,
                                           const std::vector<bool>& changing,
                                           std::span<const std::uint8_t> cell_rows,
                                           std::span<const std::uint16_t> row_words,
                                           std::int32_t words_per_row,
                                           std::optional<Color> transparent) {
    // Still cells keep their indices from `values`; the loop below overwrites the changing ones
    // for this frame.
    std::optional<IndexedPicture> copy = copied_values(values);
    if (!copy) return std::nullopt;
    IndexedPicture& out = *copy;
    const ColourZeroRule rule = ColourZeroRule::of(transparent, std::nullopt);
    const std::int32_t columns = values.width / cell_side;
    for (std::size_t cell = 0; cell < changing.size(); ++cell) {
        if (!changing[cell]) continue;
        const std::int32_t row = cell_rows[cell];
        const auto cx = static_cast<std::int32_t>(cell % static_cast<std::size_t>(columns));
        const auto cy = static_cast<std::int32_t>(cell / static_cast<std::size_t>(columns));
        // Rows are counted from the start of row_words, so the caller must pass the words from the
        // share's first row on.
        const auto first = static_cast<std::size_t>(row) * static_cast<std::size_t>(words_per_row);
        const std::span<const std::uint16_t> words =
            row_words.subspan(first, static_cast<std::size_t>(words_per_row));
        const auto words_shown = cell_words(frame, cx, cy, rule);
        for (std::size_t at = 0; at < cell_pixels; ++at) {
            const std::uint16_t word = words_shown[at];
            // Colour 0 is written as plain index 0 whichever row the cell has, while other colours
            // carry their row in the index.
            std::uint8_t value = 0;
            if (word != colour_zero) {
                // The palette holds every word of the cell in its row.
                const auto found = std::find(words.begin() + 1, words.end(), word);
                // Row 2 of 16 words with the word at place 5 gives 32 + 5 = 37. Eight such rows
                // end at 127, so the index fits its byte.
                value = static_cast<std::uint8_t>(first +
                                                  static_cast<std::size_t>(found - words.begin()));
            }
            const std::int64_t y =
                std::int64_t{cy} * cell_side + static_cast<std::int64_t>(at / cell_side);
            const std::int64_t x =
                std::int64_t{cx} * cell_side + static_cast<std::int64_t>(at % cell_side);
            out.storage.data[static_cast<std::size_t>(y * values.width + x)] = value;
        }
    }
    return copy;
}

AnimationBlock animation_block(std::span<const ByteBuffer> frame_tiles,
                               const std::vector<bool>& changing, const TileFormat& format) {
    AnimationBlock block;
    block.frames = static_cast<std::int32_t>(frame_tiles.size());
    // The tile buffers must be encoded in this format, as cells are found in them by this size
    // alone.
    const auto tile_bytes = static_cast<std::size_t>(format.bytes_per_tile());
    // Each block tile's sequence as its first cell shows it, to its number.
    std::unordered_map<std::string, std::int64_t> known;
    std::vector<std::int64_t> first_cells;
    for (std::size_t cell = 0; cell < changing.size(); ++cell) {
        if (!changing[cell]) continue;
        const auto at = static_cast<std::int64_t>(cell);
        BlockPlace place;
        bool found = false;
        // The unmirrored key comes first, so a cell that matches without flips gets no flip bits
        // even if its tiles are symmetrical.
        for (const auto& [h_flip, v_flip] : {std::pair{false, false}, std::pair{true, false},
                                             std::pair{false, true}, std::pair{true, true}}) {
            // The cell is mirrored and looked up among unmirrored tiles. A flip undoes itself, so
            // the flips that turn the cell into the stored tile also turn the stored tile into the
            // cell.
            const auto match = known.find(sequence_of(frame_tiles, at, tile_bytes, h_flip, v_flip));
            if (match == known.end()) continue;
            place = {match->second, h_flip, v_flip};
            found = true;
            break;
        }
        if (!found) {
            place.tile = block.tiles++;
            // Only the unmirrored sequence is stored; the four lookups above cover the rest.
            // first_cells grows in step, so its index is the tile's number.
            known.emplace(sequence_of(frame_tiles, at, tile_bytes, false, false), place.tile);
            first_cells.push_back(at);
        }
        // Pushed for new and shared tiles alike. point_into_block walks the changing cells in this
        // same order and takes one place for each.
        block.places.push_back(place);
    }
    // Frames are the outer loop, which makes the bytes frame-major. With 3 tiles of 32 bytes, tile
    // 2 of frame 1 starts at (3 + 2) * 32 = 160.
    for (const ByteBuffer& tiles : frame_tiles) {
        for (const std::int64_t cell : first_cells) {
            const std::span<const std::uint8_t> tile =
                tiles.view().subspan(static_cast<std::size_t>(cell) * tile_bytes, tile_bytes);
            block.bytes.insert(block.bytes.end(), tile.begin(), tile.end());
        }
    }
    return block;
}

std::vector<std::vector<BlockTransfer>> block_transfers(const AnimationBlock& block,
                                                        std::int32_t bytes_per_tile) {
    std::vector<std::vector<BlockTransfer>> frames;
    const auto tile_bytes = static_cast<std::size_t>(bytes_per_tile);
    const std::int64_t frame_bytes = block.tiles * bytes_per_tile;
    for (std::int32_t f = 0; f < block.frames; ++f) {
        // A block of one frame is compared with itself and sends nothing. Each list holds only
        // differences, so it gives the right picture only when the frame before it is already in
        // the block.
        const std::int32_t previous = f == 0 ? block.frames - 1 : f - 1;
        std::vector<Run> runs = changed_runs(block, f, previous, tile_bytes);
        join_runs(runs);
        std::vector<BlockTransfer> transfers;
        transfers.reserve(runs.size());
        for (const Run& run : runs) {
            // With 10 tiles of 32 bytes, a frame is 320 bytes. Run [3, 5) of frame 2 has source
            // 640 + 96 = 736, length 64 and destination 96; only the source depends on the frame.
            transfers.push_back({f * frame_bytes + run.first * bytes_per_tile,
                                 (run.second - run.first) * bytes_per_tile,
                                 run.first * bytes_per_tile});
        }
        // A frame without changes still gets an empty list, so the index stays the frame number.
        frames.push_back(std::move(transfers));
    }
    return frames;
}

}  // namespace tessor
