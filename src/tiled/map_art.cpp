#include "tiled/map_art.hpp"

#include "palette/built_palette.hpp"
#include "tiled/layer_data.hpp"

#include <algorithm>
#include <cstring>

namespace tessor {
namespace {

// Whether every tileset keeps its indices: all indexed, with one colour table.
bool keeps_indices(const std::vector<TilesetArt>& tilesets) {
    const auto* first = std::get_if<IndexedPicture>(&tilesets.front().picture);
    if (first == nullptr) return false;
    return std::all_of(tilesets.begin(), tilesets.end(), [first](const TilesetArt& art) {
        const auto* indexed = std::get_if<IndexedPicture>(&art.picture);
        return indexed != nullptr && indexed->colors == first->colors;
    });
}

std::uint8_t index_at(const IndexedPicture& picture, std::int64_t x, std::int64_t y) {
    const std::uint8_t* row = picture.row(y);
    if (picture.bits_per_pixel == 8) return row[x];
    const std::uint8_t pair = row[x / 2];
    return static_cast<std::uint8_t>(x % 2 == 0 ? pair >> 4 : pair & 15);
}

// Copies the 8x8 piece at (source_x, source_y) of a tileset's picture into
// the cell at (cell_x, cell_y) of the map's picture. One byte a pixel for
// kept indices, four for colours.
struct Canvas {
    ByteBuffer pixels;
    std::int64_t width = 0;  // pixels
    std::int64_t pixel_bytes = 1;

    void copy(const Picture& from, std::int64_t source_x, std::int64_t source_y,
              std::int64_t cell_x, std::int64_t cell_y) {
        for (std::int64_t r = 0; r < 8; ++r) {
            std::uint8_t* out =
                pixels.data.get() + ((8 * cell_y + r) * width + 8 * cell_x) * pixel_bytes;
            if (const auto* indexed = std::get_if<IndexedPicture>(&from)) {
                for (std::int64_t c = 0; c < 8; ++c)
                    out[c] = index_at(*indexed, source_x + c, source_y + r);
            } else {
                const auto& colours = std::get<ColorPicture>(from);
                std::memcpy(out, colours.row(source_y + r) + 4 * source_x, 32);
            }
        }
    }
};

struct Placed {
    const TilesetArt* tileset = nullptr;
    std::uint32_t local = 0;
};

// The tileset of a GID less its flags (not 0): the one of the highest first
// GID at or below it, as Tiled finds it; nullopt past its last tile.
std::optional<Placed> tileset_of(std::uint32_t id, const std::vector<TilesetArt>& tilesets) {
    const TilesetArt* found = nullptr;
    for (const TilesetArt& art : tilesets) {
        if (art.source->first_gid <= id) found = &art;
    }
    if (found == nullptr) return std::nullopt;
    const std::uint32_t local = id - found->source->first_gid;
    if (local >= static_cast<std::uint32_t>(found->count)) return std::nullopt;
    return Placed{found, local};
}

TiledError cell_error(TiledError::Kind kind, const MapSource& map, const LayerSource& layer,
                      std::int32_t x, std::int32_t y, std::uint32_t gid) {
    TiledError error = tiled_error(kind, map.file);
    error.layer = layer.name;
    error.x = x;
    error.y = y;
    error.gid = gid & ~gid_flags;
    return error;
}

// The tilesets' pictures, as colours where the indices are not kept.
std::optional<std::vector<TilesetArt>> as_colours(const std::vector<TilesetArt>& tilesets) {
    std::vector<TilesetArt> colours;
    for (const TilesetArt& art : tilesets) {
        TilesetArt copy{art.source, ColorPicture{}, art.columns, art.count};
        if (const auto* indexed = std::get_if<IndexedPicture>(&art.picture)) {
            std::optional<ColorPicture> read = colors_of(*indexed);
            if (!read) return std::nullopt;
            copy.picture = std::move(*read);
        } else {
            const auto& own = std::get<ColorPicture>(art.picture);
            ColorPicture same{own.width, own.height, allocate_bytes(own.pixels.size)};
            if (own.pixels.size > 0 && !same.pixels.data) return std::nullopt;
            std::memcpy(same.pixels.data.get(), own.pixels.data.get(), own.pixels.size);
            copy.picture = std::move(same);
        }
        colours.push_back(std::move(copy));
    }
    return colours;
}

// Where a cell of the map lies: its layer and its place in the layer.
struct CellAt {
    std::size_t layer = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// The tile a GID names drawn at its cell, each 8x8 piece where the GID's
// mirrors put it, and the pieces' flips and priority noted.
void draw_tile(Canvas& canvas, MapArt& art, const MapSource& map, const LayerSource& layer,
               const Placed& placed, std::uint32_t gid, CellAt at) {
    const std::int32_t side = map.tile_width / 8;
    const TilesetSource& source = *placed.tileset->source;
    const bool h = (gid & gid_h_flip) != 0;
    const bool v = (gid & gid_v_flip) != 0;
    const auto& priorities = source.priority_tiles;
    const bool priority = layer.priority || std::find(priorities.begin(), priorities.end(),
                                                      placed.local) != priorities.end();
    const std::int64_t local = placed.local;
    const std::int64_t left =
        source.margin + local % placed.tileset->columns * (source.tile_width + source.spacing);
    const std::int64_t top =
        source.margin + local / placed.tileset->columns * (source.tile_height + source.spacing);
    for (std::int32_t sy = 0; sy < side; ++sy) {
        for (std::int32_t sx = 0; sx < side; ++sx) {
            // The piece at (sx, sy) of the tile shows where its mirror puts it.
            const std::int64_t cell_x = std::int64_t{at.x} * side + (h ? side - 1 - sx : sx);
            const std::int64_t cell_y =
                (std::int64_t(at.layer) * map.height + at.y) * side + (v ? side - 1 - sy : sy);
            canvas.copy(placed.tileset->picture, left + std::int64_t{8} * sx,
                        top + std::int64_t{8} * sy, cell_x, cell_y);
            art.cells[static_cast<std::size_t>(cell_y * art.columns + cell_x)] = {h, v, priority};
        }
    }
}

// Every cell of layer `l` drawn; the first turned cell or unknown tile, in
// reading order, stops it.
std::optional<TiledError> draw_layer(Canvas& canvas, MapArt& art, const MapSource& map,
                                     std::size_t l, const std::vector<TilesetArt>& tilesets) {
    const LayerSource& layer = map.layers[l];
    for (std::int32_t y = 0; y < map.height; ++y) {
        for (std::int32_t x = 0; x < map.width; ++x) {
            const std::uint32_t gid =
                layer.gids[static_cast<std::size_t>(std::int64_t{y} * map.width + x)];
            const std::uint32_t id = gid & ~gid_flags;
            if (id == 0) continue;
            if ((gid & (gid_diagonal | gid_rotated)) != 0) {
                return cell_error(TiledError::Kind::turned, map, layer, x, y, gid);
            }
            const std::optional<Placed> placed = tileset_of(id, tilesets);
            if (!placed) return cell_error(TiledError::Kind::unknown_tile, map, layer, x, y, gid);
            draw_tile(canvas, art, map, layer, *placed, gid, {l, x, y});
        }
    }
    return std::nullopt;
}

// The drawn canvas as the map's picture: the kept indices with the tilesets'
// colour table, or colours.
Picture finished_picture(Canvas canvas, const std::vector<TilesetArt>& tilesets, bool indices,
                         std::int64_t height) {
    const auto picture_width = static_cast<std::int32_t>(canvas.width);
    const auto picture_height = static_cast<std::int32_t>(height);
    if (!indices) return ColorPicture{picture_width, picture_height, std::move(canvas.pixels)};
    const auto& first = std::get<IndexedPicture>(tilesets.front().picture);
    IndexedPicture picture;
    picture.width = picture_width;
    picture.height = picture_height;
    picture.bits_per_pixel = 8;
    picture.top_row = canvas.pixels.data.get();
    picture.row_step = canvas.width;
    picture.colors = first.colors;
    picture.alphas = first.alphas;
    picture.storage = std::move(canvas.pixels);
    return picture;
}

}  // namespace

MapArtResult draw_map_art(const MapSource& map, const std::vector<TilesetArt>& given) {
    const std::int32_t side = map.tile_width / 8;  // cells a tile is across and down
    MapArt art;
    art.columns = map.width * side;
    art.rows_per_layer = map.height * side;
    const std::int64_t cells =
        std::int64_t{art.columns} * art.rows_per_layer * std::ssize(map.layers);
    if (cells > most_map_cells) return tiled_error(TiledError::Kind::too_large, map.file);
    const bool indices = !given.empty() && keeps_indices(given);
    std::optional<std::vector<TilesetArt>> colours;
    if (!indices) {
        colours = as_colours(given);
        if (!colours) return tiled_error(TiledError::Kind::out_of_memory, map.file);
    }
    const std::vector<TilesetArt>& tilesets = indices ? given : *colours;

    Canvas canvas;
    canvas.width = std::int64_t{8} * art.columns;
    canvas.pixel_bytes = indices ? 1 : 4;
    const std::int64_t height = std::int64_t{8} * art.rows_per_layer * std::ssize(map.layers);
    const auto size = static_cast<std::size_t>(canvas.width * height * canvas.pixel_bytes);
    canvas.pixels = allocate_bytes(size);
    if (size > 0 && !canvas.pixels.data)
        return tiled_error(TiledError::Kind::out_of_memory, map.file);
    std::memset(canvas.pixels.data.get(), 0, size);  // colour 0: index 0, or transparent
    art.cells.resize(static_cast<std::size_t>(cells));
    for (std::size_t l = 0; l < map.layers.size(); ++l) {
        if (auto error = draw_layer(canvas, art, map, l, tilesets)) return *error;
    }
    art.picture = finished_picture(std::move(canvas), tilesets, indices, height);
    return art;
}

}  // namespace tessor
