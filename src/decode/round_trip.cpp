/*
 * Encodes the decoded picture again and compares the outcome with the job's bytes. map_notes cuts
 * the picture into tiles, finds their palette rows, and lets the map stage fill a tile set and
 * write entries. A refusal at any of these steps returns one note alone, since there is nothing to
 * compare. Otherwise tiles, map and palette each add at most one note, in that order, naming the
 * first difference.
 */
#include "decode/round_trip.hpp"

#include "palette/cell_rows.hpp"
#include "palette/palette.hpp"
#include "tiles/tile_encoder.hpp"

#include <algorithm>

namespace tessor {
namespace {

// The first place two runs of `unit`-byte items differ, counted in items;
// nullopt when they are the same.
std::optional<std::int64_t> first_difference(std::span<const std::uint8_t> back,
                                             std::span<const std::uint8_t> held, std::size_t unit) {
    const std::size_t common = std::min(back.size(), held.size());
    const auto mismatch = std::mismatch(
        back.begin(), back.begin() + static_cast<std::ptrdiff_t>(common), held.begin());
    const auto at = static_cast<std::size_t>(mismatch.first - back.begin());
    // When one run is the start of the other, the difference is the first item past the shorter:
    // 64 bytes against 96 in units of 32 gives item 2.
    if (at == common && back.size() == held.size()) return std::nullopt;
    return static_cast<std::int64_t>(at / unit);
}

std::int64_t entry_value(std::span<const std::uint8_t> map, std::int64_t entry, std::size_t bytes) {
    const auto at = static_cast<std::size_t>(entry) * bytes;
    // One side may end before the differing entry; -1 marks that, as a held entry is never
    // negative.
    if (at + bytes > map.size()) return -1;
    return bytes == 1 ? map[at] : map[at] | (map[at + 1] << 8);
}

}  // namespace

std::vector<RoundTripNote> palette_notes(const std::vector<std::uint16_t>& held,
                                         const IndexedPicture& picture, std::int64_t words_back) {
    const auto count = static_cast<std::size_t>(words_back);
    // Runs to the longer of the two palettes, so a difference in length alone is reported at the
    // first word that only one side has.
    for (std::size_t i = 0; i < std::max(count, held.size()); ++i) {
        const bool both = i < count && i < held.size();
        // Words past the picture's colour table count as 0.
        const std::uint16_t back = i < picture.colors.size() ? snes_color(picture.colors[i]) : 0;
        if (!both || back != held[i]) {
            return {{RoundTripNote::Kind::palette_differs, static_cast<std::int64_t>(i), words_back,
                     static_cast<std::int64_t>(held.size())}};
        }
    }
    return {};
}

std::vector<RoundTripNote> map_notes(const DecodeJob& job, const std::vector<std::uint16_t>& held,
                                     const IndexedPicture& picture) {
    const TileFormat& format = job.format;
    const MapSettings& settings = job.map_settings;
    const RoundTripNote refused{RoundTripNote::Kind::map_refused, 0, 0, 0};
    EncodeResult cells = encode_tiles(picture, format, 0);
    if (cells.error) return {refused};
    // As the converter finds them: 4- and 16-colour cells take their rows from the pixels.
    ByteBuffer rows;
    if (format.planes < 8) {
        rows = cell_palette_rows(picture, format.colour_bits(), 0);
        // A null buffer is a refusal only when there are tiles to find rows for.
        if (rows.data == nullptr && cells.tiles.count > 0) return {refused};
    }
    TileSet set(format, {settings.flips && !format.mode7(), settings.dedup, settings.tile_base,
                         map_tile_limit(format)});
    const MapResult mapped = add_picture(set, std::move(cells.tiles), tile_grid(picture),
                                         rows.view(), {settings.palette_base, settings.priority});
    if (mapped.error) return {refused};

    std::vector<RoundTripNote> notes;
    const EncodedTiles back = set.take_tiles();
    const auto tile_bytes = static_cast<std::size_t>(format.bytes_per_tile());
    if (auto tile = first_difference(back.bytes.view(), job.tiles, tile_bytes)) {
        notes.push_back({RoundTripNote::Kind::tiles_differ, *tile, back.count,
                         static_cast<std::int64_t>(job.tiles.size() / tile_bytes)});
    }
    const auto entry_bytes = static_cast<std::size_t>(mapped.map.entry_bytes);
    // The map is dereferenced unchecked: callers must pass a job that has one.
    if (auto entry = first_difference(mapped.map.entries.view(), *job.map, entry_bytes)) {
        notes.push_back({RoundTripNote::Kind::entry_differs, *entry,
                         entry_value(mapped.map.entries.view(), *entry, entry_bytes),
                         entry_value(*job.map, *entry, entry_bytes)});
    }
    // Below 8 planes the palette's length follows the rows the map stage reports: 3 rows of 16
    // colours give 48 words.
    const std::int64_t words_back =
        format.planes < 8 ? std::int64_t{mapped.palette_rows} * format.colors() : format.colors();
    for (const RoundTripNote& note : palette_notes(held, picture, words_back))
        notes.push_back(note);
    return notes;
}

}  // namespace tessor
