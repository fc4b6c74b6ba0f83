/*
 * Turns a job's layers into one image of colour memory and, for each layer, a tile set, its maps
 * and, if it is animated, a block of tiles. LayerRows carries the state between the steps: the
 * changing cells are found first, build_share then adds rows and indexed pictures, and
 * convert_layer reads them all. Shares are packed in order, because the place of a later one can
 * depend on the rows of the first, and all are packed before a layer is converted. The first error
 * ends the work and is returned instead of the scene.
 */
#include "convert/scene_layers.hpp"

#include "palette/shared_palette.hpp"
#include "tilemap/map_layout.hpp"

#include <algorithm>

namespace tessor {
namespace {

// Counts rows of either width: eight rows take 32 words at 4 words each and 128 at 16.
constexpr std::int32_t rows_per_layer = 8;

// Sets the kind alone. Callers add the picture and tile count where they know them, and
// convert_scene_layers adds the layer.
SceneConvertError error_of(SceneConvertError::Kind kind) {
    SceneConvertError error;
    error.kind = kind;
    return error;
}

// The layers (indices into the job) that read one part of colour memory,
// and where that part starts.
struct Share {
    // The order matters: pictures are handed to the palette layer by layer in it, and results and
    // errors are traced back by the same order.
    std::vector<std::size_t> layers;
    // Words in a row with colour 0 included, so the colours that fit are one fewer.
    std::int32_t row_words = 16;
    std::int32_t first_word = 0;
    // Falls below eight when bg3's rows take up the start of colour memory.
    std::int32_t most_rows = rows_per_layer;
};

// What each layer's entries add to its rows, and the rows each picture's tiles take.
struct LayerRows {
    // Stays empty for a layer without frames.
    std::vector<bool> changing;   // animated layers: each cell of the first picture
    std::int32_t first_word = 0;  // of the share's rows in colour memory
    std::int32_t row_words = 16;
    // Added to a tile's row, which counts from the share's start, to get the palette number of a
    // map entry.
    std::int32_t palette_base = 0;
    std::vector<std::vector<std::uint8_t>> tile_rows;  // per picture
    std::vector<IndexedPicture> values;                // per picture
};

// Gives the index in the job, not the layer number. The first match wins, and a layer the job
// lacks gives nothing.
std::optional<std::size_t> find_layer(const SceneLayersJob& job, std::int32_t layer) {
    for (std::size_t i = 0; i < job.layers.size(); ++i) {
        if (job.layers[i].layer == layer) return i;
    }
    return std::nullopt;
}

// A copy of `picture` with the pixels of `colour` made transparent, so that
// layers packed together can each have a transparent colour of their own.
std::optional<ColorPicture> with_transparent(const ColorPicture& picture, Color colour) {
    ColorPicture copy{picture.width, picture.height, allocate_bytes(picture.pixels.size)};
    if (copy.pixels.data == nullptr && picture.pixels.size > 0) return std::nullopt;
    std::copy_n(picture.pixels.data.get(), picture.pixels.size, copy.pixels.data.get());
    // Stepping while four whole bytes remain keeps the alpha write inside the buffer and makes an
    // empty picture a no-op.
    for (std::size_t at = 0; at + 3 < copy.pixels.size; at += 4) {
        std::uint8_t* pixel = copy.pixels.data.get() + at;
        // Needs an exact match in all three 8-bit channels. Only alpha changes, so the colour
        // bytes stay as they were.
        if (pixel[0] == colour.red && pixel[1] == colour.green && pixel[2] == colour.blue) {
            pixel[3] = ColorPicture::transparent;
        }
    }
    return copy;
}

// The share's pictures as the palette sees them; `copies` owns those made
// for a layer's transparent colour and for an animated layer's changing
// cells (one unit each with the colours of all its frames).
std::optional<std::vector<const ColorPicture*>> share_pictures(const SceneLayersJob& job,
                                                               const Share& share,
                                                               const std::vector<LayerRows>& rows,
                                                               std::vector<ColorPicture>& copies) {
    // Counts the most copies the loop below can make. An animated layer with a transparent colour
    // and 3 pictures needs 3 + 1 = 4, as its first picture is copied twice: once repainted, once
    // made transparent.
    std::size_t copied = 0;
    for (const std::size_t layer : share.layers) {
        if (job.layers[layer].transparent) copied += job.layers[layer].pictures.size();
        if (!job.layers[layer].frames.empty()) ++copied;
    }
    // Reserved whole, so that the pointers taken into it stay valid.
    copies.reserve(copied);
    std::vector<const ColorPicture*> pictures;
    for (const std::size_t layer : share.layers) {
        const LayerArt& art = job.layers[layer];
        for (const ColorPicture* picture : art.pictures) {
            // The frames animate the layer's first picture; its other pictures go to the palette
            // as they are.
            if (!art.frames.empty() && picture == art.pictures.front()) {
                std::optional<ColorPicture> units =
                    palette_picture(art.frames, rows[layer].changing, art.transparent);
                if (!units) return std::nullopt;
                copies.push_back(std::move(*units));
                // Only the loop's own pointer moves, so that the step for the transparent colour
                // below works on the repainted picture and not on frame 0.
                picture = &copies.back();
            }
            if (!art.transparent) {
                pictures.push_back(picture);
                continue;
            }
            std::optional<ColorPicture> copy = with_transparent(*picture, *art.transparent);
            if (!copy) return std::nullopt;
            copies.push_back(std::move(*copy));
            pictures.push_back(&copies.back());
        }
    }
    return pictures;
}

// Packs one share's pictures and writes its rows into colour memory.
std::optional<SceneConvertError> build_share(const SceneLayersJob& job, const Share& share,
                                             ConvertedScene& scene, std::vector<LayerRows>& rows) {
    // Must live as long as `pictures`, which points into it, so it is declared here and not inside
    // share_pictures.
    std::vector<ColorPicture> copies;
    const std::optional<std::vector<const ColorPicture*>> pictures =
        share_pictures(job, share, rows, copies);
    if (!pictures) return error_of(SceneConvertError::Kind::out_of_memory);
    // No colour is colour 0 for being the backdrop's: its word only fills
    // word 0 of each row below.
    const SharedPaletteRequest request{share.row_words - 1, share.row_words, share.most_rows,
                                       std::nullopt};
    SharedPaletteResult built = build_shared_palette(*pictures, request);
    // Filled in before the result is looked at, because an error carries the share's description
    // too.
    CgramShare written;
    for (const std::size_t layer : share.layers)
        written.layers.push_back(job.layers[layer].layer);
    written.first_word = share.first_word;
    written.row_words = share.row_words;
    written.most_rows = share.most_rows;
    if (auto* failure = std::get_if<SharedPaletteError>(&built)) {
        SceneConvertError error;
        error.palette = failure->error;
        error.share = std::move(written);
        // These kinds mean that the share's pictures do not fit its rows together, so they are
        // reported for the share; other kinds are put down to the one picture.
        const bool whole = failure->error.kind == BuildError::Kind::rows_needed ||
                           failure->error.kind == BuildError::Kind::more_rows_needed ||
                           failure->error.kind == BuildError::Kind::not_found;
        error.kind =
            whole ? SceneConvertError::Kind::shared_rows : SceneConvertError::Kind::picture_palette;
        // The picture's place among the share's, back to its layer.
        std::size_t at = failure->picture;
        // With layers of 2 and 3 pictures, failed picture 3 is not below 2, becomes 3 - 2 = 1, and
        // is then picture 1 of the second layer.
        for (const std::size_t layer : share.layers) {
            const std::size_t count = job.layers[layer].pictures.size();
            if (at < count) {
                error.layer = layer;
                error.picture = at;
                break;
            }
            at -= count;
        }
        return error;
    }
    SharedPalette& palette = std::get<SharedPalette>(built);
    written.rows = palette.rows;
    written.minimum_proven = palette.minimum_proven;
    std::copy_n(palette.palette.table.words.begin(), palette.palette.words,
                scene.cgram.words.begin() + share.first_word);
    const std::uint16_t backdrop = job.backdrop ? snes_color(*job.backdrop) : std::uint16_t{0};
    // Has to follow the copy above, which would otherwise overwrite these words. For a share at
    // word 16 with 16-word rows, row 2 gets the backdrop at 16 + 32 = 48.
    for (std::int32_t row = 0; row < palette.rows; ++row) {
        const std::int64_t word =
            std::int64_t{share.first_word} + std::int64_t{row} * share.row_words;
        scene.cgram.words[static_cast<std::size_t>(word)] = backdrop;
    }
    // Runs on across layers without starting again, as the palette's results are one flat list in
    // the order share_pictures made.
    std::size_t next = 0;
    for (const std::size_t layer : share.layers) {
        LayerRows& layer_rows = rows[layer];
        // A 16-colour share at word 32 has base 32 / 16 = 2. Shares of 4-word rows get 0: in mode
        // 0 the hardware adds each layer's own offset, and otherwise bg3's share starts at word 0.
        layer_rows.palette_base = share.row_words == 16 ? share.first_word / 16 : 0;
        layer_rows.first_word = share.first_word;
        layer_rows.row_words = share.row_words;
        for (std::size_t i = 0; i < job.layers[layer].pictures.size(); ++i, ++next) {
            // Moved out of the palette's result, so that result must not be read for these
            // pictures afterwards.
            layer_rows.tile_rows.push_back(std::move(palette.pictures[next].unit_rows));
            layer_rows.values.push_back(std::move(palette.pictures[next].values));
        }
    }
    // Reached only on success. convert_scene_layers reads the row count of the first share from
    // here to place the next one.
    scene.shares.push_back(std::move(written));
    return std::nullopt;
}

// The shares of colour memory in the order they are packed.
std::vector<Share> shares_of(const SceneLayersJob& job) {
    std::vector<Share> shares;
    // Layer 3 starts at word 32 * 2 = 64. Eight rows of 4 words fill 32, so the parts of different
    // layers cannot overlap.
    if (job.mode == 0) {
        for (std::size_t i = 0; i < job.layers.size(); ++i) {
            shares.push_back({{i}, 4, 32 * (job.layers[i].layer - 1), rows_per_layer});
        }
        return shares;
    }
    // bg3 has to come first: the rows it turns out to need decide where the 16-colour rows may
    // start.
    if (const auto bg3 = find_layer(job, 3)) shares.push_back({{*bg3}, 4, 0, rows_per_layer});
    Share wide{{}, 16, 0, rows_per_layer};
    // Takes layer 1 before layer 2 whatever their order in the job. Together they form one share,
    // so they can use the same rows.
    for (const std::int32_t layer : {1, 2}) {
        if (const auto at = find_layer(job, layer)) wide.layers.push_back(*at);
    }
    // Without either layer no share is added, so build_share is not called with an empty list of
    // pictures.
    if (!wide.layers.empty()) shares.push_back(std::move(wide));
    return shares;
}

// Each frame's tiles of every cell, in reading order.
std::optional<std::vector<ByteBuffer>> frame_tiles(const LayerArt& art, const LayerRows& rows,
                                                   std::span<const std::uint16_t> cgram,
                                                   const TileFormat& format) {
    std::vector<ByteBuffer> tiles;
    // The rows in tile_rows count from the share's start, so the words must start there too. For a
    // share at word 32, row 0 is found at word 32 and not at word 0.
    const std::span<const std::uint16_t> words =
        cgram.subspan(static_cast<std::size_t>(rows.first_word));
    for (const ColorPicture* frame : art.frames) {
        // Needed for frame 0 as well, because the changing cells of the stored values hold a list
        // of colours and not an image.
        const std::optional<IndexedPicture> values =
            frame_values(rows.values.front(), *frame, rows.changing, rows.tile_rows.front(), words,
                         rows.row_words, art.transparent);
        if (!values) return std::nullopt;
        // Encodes the whole picture, still cells included, so that a cell's number finds its tile
        // directly; animation_block picks out the changing ones.
        EncodeResult encoded = encode_tiles(*values, format, 0);
        // An encoding error and a lack of memory both come back as nothing, and the caller reports
        // either as out of memory.
        if (encoded.error) return std::nullopt;
        tiles.push_back(std::move(encoded.tiles.bytes));
    }
    return tiles;
}

// Points the changing cells' entries into the block, numbered after the tile set.
void point_into_block(TileMap& map, const TileGrid& grid, const LayerArt& art,
                      const LayerRows& rows, std::int64_t first_tile, const AnimationBlock& block) {
    const MapLayout layout{grid.columns, grid.rows, false};
    // Moves on only at a changing cell, as `places` has no element for the still ones.
    std::size_t next = 0;
    for (std::size_t cell = 0; cell < rows.changing.size(); ++cell) {
        if (!rows.changing[cell]) continue;
        const BlockPlace& place = block.places[next++];
        const auto column =
            static_cast<std::int32_t>(cell % static_cast<std::size_t>(grid.columns));
        const auto row = static_cast<std::int32_t>(cell / static_cast<std::size_t>(grid.columns));
        // With 100 tiles in the set, block tile 3 becomes tile 103. The palette is the cell's row
        // plus the share's base, the same in every frame, which is why one row has to hold the
        // colours of all frames.
        const MapEntry entry{
            static_cast<std::uint32_t>(first_tile + place.tile),
            static_cast<std::uint32_t>(rows.tile_rows.front()[cell] + rows.palette_base),
            art.priority, place.h_flip, place.v_flip};
        // An entry takes two bytes, low byte first. Its place comes from the layout, which need
        // not follow the cells' reading order.
        const auto at = static_cast<std::size_t>(2 * layout.position(column, row));
        map.entries.data[at] = static_cast<std::uint8_t>(entry.encode() & 0xFFU);
        map.entries.data[at + 1] = static_cast<std::uint8_t>(entry.encode() >> 8U);
    }
}

std::optional<SceneConvertError> convert_layer(const LayerArt& art, LayerRows& rows,
                                               std::span<const std::uint16_t> cgram,
                                               ConvertedLayer& converted) {
    const TileFormat format = tile_format_for(art.colours, false);
    TileSet set(format, {true, true, 0, map_tile_limit(format)});
    // Tile 0: the blank tile, that cells beyond a picture (entry 0) show.
    const auto tile_bytes = static_cast<std::size_t>(format.bytes_per_tile());
    EncodedTiles blank{allocate_bytes(tile_bytes), format, 1};
    if (!blank.bytes.data) return error_of(SceneConvertError::Kind::out_of_memory);
    // Written out in full, as the tile must be blank whatever the allocation held.
    std::fill_n(blank.bytes.data.get(), tile_bytes, std::uint8_t{0});
    CellTile blank_place;
    // Must be the first thing added to the set, or the blank tile would not get number 0.
    if (!set.add_cells(std::move(blank), {&blank_place, 1})) {
        return error_of(SceneConvertError::Kind::out_of_memory);
    }
    converted.layer = art.layer;
    std::optional<IndexedPicture> still;
    if (!art.frames.empty()) {
        // The changing cells are the block's: the tile set holds the rest.
        still = without_changing(rows.values.front(), rows.changing);
        if (!still) return error_of(SceneConvertError::Kind::out_of_memory);
    }
    for (std::size_t i = 0; i < art.pictures.size(); ++i) {
        // Only picture 0 has the emptied copy; further pictures use their indexed values directly.
        const IndexedPicture& values = i == 0 && still ? *still : rows.values[i];
        EncodeResult encoded = encode_tiles(values, format, 0);
        if (encoded.error) return error_of(SceneConvertError::Kind::out_of_memory);
        const TileGrid grid = tile_grid(values);
        // All pictures add to the same set, so a tile number means the same tile in each of the
        // layer's maps.
        MapResult mapped = add_picture(set, std::move(encoded.tiles), grid, rows.tile_rows[i],
                                       {rows.palette_base, art.priority});
        if (mapped.error) {
            if (mapped.error->kind != MapError::Kind::too_many_tiles) {
                // The rows are built to fit: only memory can run out here.
                return error_of(SceneConvertError::Kind::out_of_memory);
            }
            SceneConvertError error = error_of(SceneConvertError::Kind::too_many_tiles);
            // This is the picture's index within the layer; the layer's own index is added by
            // convert_scene_layers.
            error.picture = i;
            error.tiles = mapped.error->tile_count;
            return error;
        }
        converted.maps.push_back(std::move(mapped.map));
        converted.grids.push_back(grid);
    }
    if (!art.frames.empty()) {
        std::optional<std::vector<ByteBuffer>> tiles = frame_tiles(art, rows, cgram, format);
        if (!tiles) return error_of(SceneConvertError::Kind::out_of_memory);
        AnimationBlock block = animation_block(*tiles, rows.changing, format);
        // The block is numbered straight after the set, so the two share one limit. At a limit of
        // 1024, 900 tiles in the set leave room for a block of 124, and 125 fail.
        if (set.count() + block.tiles > map_tile_limit(format)) {
            SceneConvertError error = error_of(SceneConvertError::Kind::too_many_tiles);
            error.tiles = set.count() + block.tiles;
            return error;
        }
        // Comes after the last add_picture, since the count is the block's first tile number and a
        // tile added later would take a number the block already uses.
        point_into_block(converted.maps.front(), converted.grids.front(), art, rows, set.count(),
                         block);
        converted.block = std::move(block);
    }
    // Taken last: the block's numbering above still needs the set's count.
    converted.tiles = set.take_tiles();
    return std::nullopt;
}

}  // namespace

SceneConvertResult convert_scene_layers(const SceneLayersJob& job) {
    ConvertedScene scene;
    std::vector<LayerRows> rows(job.layers.size());
    for (std::size_t i = 0; i < job.layers.size(); ++i) {
        // Must be done before the shares are packed, because share_pictures repaints exactly these
        // cells.
        if (!job.layers[i].frames.empty())
            rows[i].changing = changing_cells(job.layers[i].frames, job.layers[i].transparent);
    }
    std::vector<Share> shares = shares_of(job);
    // By reference, as the share is moved here before it is packed.
    for (Share& share : shares) {
        // bg1 and bg2 start at the first 16-colour row that bg3's rows leave free.
        if (job.mode == 1 && share.row_words == 16 && !scene.shares.empty()) {
            const std::int32_t used_words = 4 * scene.shares.front().rows;
            // Rounds up to whole 16-word rows. If bg3 needs 5 rows, that is 20 words, (20 + 15) /
            // 16 = 2, so the share starts at word 32 with 6 rows left.
            const std::int32_t first_row = (used_words + 15) / 16;
            share.first_word = 16 * first_row;
            share.most_rows = rows_per_layer - first_row;
        }
        if (auto error = build_share(job, share, scene, rows)) return *error;
    }
    // Sized in advance, so that a layer's result has the same index as the layer in the job.
    scene.layers.resize(job.layers.size());
    for (std::size_t i = 0; i < job.layers.size(); ++i) {
        if (auto error =
                convert_layer(job.layers[i], rows[i], scene.cgram.words, scene.layers[i])) {
            // The index in the job, not the layer number.
            error->layer = i;
            return *error;
        }
    }
    // Word 0 is the backdrop's, whatever the layers are.
    scene.cgram.words[0] = job.backdrop ? snes_color(*job.backdrop) : std::uint16_t{0};
    return scene;
}

}  // namespace tessor
