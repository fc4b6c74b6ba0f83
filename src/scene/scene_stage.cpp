/*
 * Turns a read scene and its already loaded pictures into finished video memory, colour memory and
 * register values. The pictures come as one flat list, and the helpers here turn indices within a
 * layer into indices into that list, for the conversions and for faults alike. convert_scene
 * drives it: it checks counts, frames and gradient, converts layers and then sprites, plans video
 * memory from the sizes that result, and fills the planned places. The first step that fails ends
 * the run with a SceneFault. frame_vram later replays the animation transfers on the finished
 * product.
 */
#include "scene/scene_stage.hpp"

#include "convert/scene_sprites.hpp"
#include "scene/anim_tables.hpp"
#include "scene/video_memory.hpp"

#include <algorithm>
#include <cstring>

namespace tessor {
namespace {

// Sprites read the upper half of colour memory, words 128 to 255, which is eight rows of 16
// colours.
constexpr std::size_t first_sprite_word = 128;
// Height of the visible picture in lines, and so the number of backdrop colours a gradient has to
// give.
constexpr std::int32_t screen_lines = 224;

SceneFault fault_of(SceneFault::Kind kind) {
    SceneFault fault;
    fault.kind = kind;
    return fault;
}

// Where layer `layer`'s first picture is among all of the scene's.
std::size_t first_picture_of(const Scene& scene, std::size_t layer) {
    // Sums the picture counts of the layers before this one. With 2, 1 and 1 pictures, layer 2
    // starts at index 3. Passing the number of layers is allowed and gives the total, 4, which is
    // where the sprite sheets begin.
    std::size_t first = 0;
    for (std::size_t i = 0; i < layer; ++i)
        first += scene.layers[i].pictures.size();
    return first;
}

// `frames` holds every animated layer's frames, bg1's first.
SceneLayersJob layers_job(const Scene& scene, std::span<const ColorPicture> pictures,
                          std::span<const ColorPicture> frames) {
    // The job holds pointers into `pictures` and `frames`, so both must outlive it. The two
    // running indices go on from layer to layer and are not checked here: convert_scene has
    // compared the picture count with the scene before this is called.
    SceneLayersJob job{scene.mode, scene.backdrop, {}};
    std::size_t next = 0;
    std::size_t next_frame = 0;
    for (const SceneLayer& layer : scene.layers) {
        LayerArt art{layer.layer, layer.colours, layer.priority, layer.transparent, {}, {}};
        for (std::size_t i = 0; i < layer.pictures.size(); ++i)
            art.pictures.push_back(&pictures[next++]);
        for (std::size_t i = 0; i < layer.frames.size(); ++i)
            art.frames.push_back(&frames[next_frame++]);
        job.layers.push_back(std::move(art));
    }
    return job;
}

// Frames counted over all layers. Frame 0 counts too, although it repeats the layer's one picture,
// because it is loaded as a picture of its own.
std::size_t frame_pictures(const Scene& scene) {
    std::size_t count = 0;
    for (const SceneLayer& layer : scene.layers)
        count += layer.frames.size();
    return count;
}

// Sizes are compared first so that memcmp gets two buffers of equal length. Empty buffers count as
// equal without calling it, since memcmp must not be given null pointers even for a length of 0.
bool same_pixels(const ColorPicture& a, const ColorPicture& b) {
    return a.width == b.width && a.height == b.height && a.pixels.size == b.pixels.size &&
           (a.pixels.size == 0 ||
            std::memcmp(a.pixels.data.get(), b.pixels.data.get(), a.pixels.size) == 0);
}

// Every animated layer's frames of its picture's size, frame 0 its picture.
std::optional<SceneFault> frames_fault(const Scene& scene, std::span<const ColorPicture> pictures,
                                       std::span<const ColorPicture> frames) {
    // Start of the current layer's frames in `frames`. It moves on by each layer's own count, so a
    // layer without animation adds 0 and leaves the next layer's start right.
    std::size_t next_frame = 0;
    for (std::size_t i = 0; i < scene.layers.size(); ++i) {
        const std::size_t count = scene.layers[i].frames.size();
        // An animated layer is measured against its first picture, so each layer must have at
        // least one.
        const ColorPicture& picture = pictures[first_picture_of(scene, i)];
        for (std::size_t f = 0; f < count; ++f) {
            const ColorPicture& frame = frames[next_frame + f];
            const bool sized = frame.width == picture.width && frame.height == picture.height;
            // Every frame needs the picture's size, but only frame 0 must also match it pixel for
            // pixel. Size is tested first, so a frame 0 of the wrong size is reported as
            // frame_size and not as first_frame.
            if (sized && (f > 0 || same_pixels(frame, picture))) continue;
            SceneFault fault =
                fault_of(sized ? SceneFault::Kind::first_frame : SceneFault::Kind::frame_size);
            fault.layer = i;
            fault.frame = f;
            return fault;
        }
        next_frame += count;
    }
    return std::nullopt;
}

SceneFault layers_fault(const Scene& scene, const SceneConvertError& error) {
    // Starts out as out_of_memory, which is why that case below has nothing left to set; the other
    // cases overwrite the kind.
    SceneFault fault = fault_of(SceneFault::Kind::out_of_memory);
    fault.layer = error.layer;
    switch (error.kind) {
        case SceneConvertError::Kind::picture_palette:
            fault.kind = SceneFault::Kind::picture;
            // The converter counts pictures within a layer, the fault within the whole scene. If
            // bg1 has two pictures, picture 0 of the second layer becomes picture 2.
            fault.picture = first_picture_of(scene, error.layer) + error.picture;
            fault.error.kind = ConvertError::Kind::palette;
            fault.error.palette = error.palette;
            break;
        case SceneConvertError::Kind::shared_rows:
            fault.kind = SceneFault::Kind::layer_rows;
            fault.error.kind = ConvertError::Kind::palette;
            fault.error.palette = error.palette;
            fault.share = error.share;
            break;
        case SceneConvertError::Kind::too_many_tiles:
            fault.kind = SceneFault::Kind::layer_tiles;
            fault.tiles = error.tiles;
            break;
        case SceneConvertError::Kind::out_of_memory:
            break;
    }
    return fault;
}

// `sheets` holds each sheet's picture, in the order of the sheets.
SceneSpriteJob sprite_job(const SceneSprites& sprites, std::span<const ColorPicture> sheets) {
    // sprite_sizes takes a whole OBSEL byte, so the three select bits are moved up to bits 5-7: a
    // select of 3 becomes 0x60. The mask keeps a larger value from spilling out of the byte.
    const SpriteSizePair sizes =
        sprite_sizes(static_cast<std::uint8_t>((sprites.size_select & 7U) << 5U));
    SceneSpriteJob job;
    job.small_size = sizes.small.width;
    job.large_size = sizes.large.width;
    for (std::size_t s = 0; s < sprites.sheets.size(); ++s) {
        const SceneSpriteSheet& sheet = sprites.sheets[s];
        // As with the layers, the job points at the caller's pictures and must not outlive them.
        // Sheet `s` of the scene goes with picture `s` of the span.
        job.sheets.push_back({&sheets[s], sheet.frame_width, sheet.frame_height, sheet.origin_x,
                              sheet.origin_y, sheet.transparent});
    }
    return job;
}

SceneFault sprites_fault(std::size_t first_sheet, const SceneSpritesError& error) {
    // An error that names a sheet becomes a picture fault with the sheet's place in the whole
    // list. One that names none concerns the sprites together, and `picture` is then just the
    // first sheet's index.
    SceneFault fault =
        fault_of(error.sheet ? SceneFault::Kind::picture : SceneFault::Kind::sprites);
    fault.picture = first_sheet + error.sheet.value_or(0);
    fault.error = error.error;
    return fault;
}

// What each layer needs of video memory, and the sprites.
PlanRequest plan_request(const Scene& scene, const ConvertedScene& layers,
                         const ConvertedSprites* sprites) {
    PlanRequest request{scene.mode, {}, 0, 0};
    for (std::size_t i = 0; i < scene.layers.size(); ++i) {
        const ConvertedLayer& layer = layers.layers[i];
        const std::int64_t tile_size = layer.tiles.format.bytes_per_tile();
        // Sizes are in bytes: 100 tiles of 32 bytes ask for 3200. The two zeros are the widest and
        // tallest map, filled in below. An animated block asks for its tiles once, not once per
        // frame, because the frames take turns in the same place.
        LayerNeeds needs{layer.layer,
                         layer.tiles.count * tile_size,
                         0,
                         0,
                         scene.layers[i].tiles_at,
                         scene.layers[i].map_at,
                         layer.block ? layer.block->tiles * tile_size : 0};
        // All maps of a layer are later laid out for one map size, so the request takes the
        // largest width and the largest height, even from different pictures. Grids of 64x28 and
        // 32x32 cells give 512 by 256 pixels.
        for (const TileGrid& grid : layer.grids) {
            needs.widest = std::max<std::int64_t>(needs.widest, std::int64_t{8} * grid.columns);
            needs.tallest = std::max<std::int64_t>(needs.tallest, std::int64_t{8} * grid.rows);
        }
        request.layers.push_back(needs);
    }
    if (sprites != nullptr) {
        // A scene of empty sheets still sets OBSEL: it has one blank tile.
        request.sprite_tile_bytes = std::max<std::int64_t>(std::ssize(sprites->tiles), 32);
        request.sprite_size_select = scene.sprites->size_select;
    }
    return request;
}

std::vector<SceneLayerProduct> layer_products(const Scene& scene, const ConvertedScene& converted,
                                              const VramPlan& plan) {
    // The scene's layers, the converted layers and the planned layers are matched by index, so all
    // three must keep the same order.
    std::vector<SceneLayerProduct> products;
    for (std::size_t i = 0; i < scene.layers.size(); ++i) {
        const ConvertedLayer& layer = converted.layers[i];
        const LayerPlacement& placed = plan.layers[i];
        SceneLayerProduct out;
        out.layer = layer.layer;
        const std::uint8_t* tiles = layer.tiles.bytes.data.get();
        // The plan's byte count decides how much is copied, and it must not exceed what the
        // converter made. The request asked for exactly the tile count times the tile size.
        out.tiles.assign(tiles, tiles + static_cast<std::size_t>(placed.tile_bytes));
        out.tile_count = layer.tiles.count;
        out.tiles_at = placed.tiles_at;
        out.map_at = placed.map_at;
        out.map_slot_bytes = map_bytes(placed.map_size);
        // Map, grid and picture share the index `p`. Each map is rearranged from its own grid into
        // the layer's common map size, so every map of the layer fills a slot of map_slot_bytes.
        for (std::size_t p = 0; p < layer.maps.size(); ++p) {
            out.maps.push_back({scene.layers[i].pictures[p].stem,
                                slot_map(layer.maps[p], layer.grids[p], placed.map_size)});
        }
        if (layer.block) {
            const AnimationBlock& block = *layer.block;
            // The block keeps the bytes of all frames, while `at` is the single place in video
            // memory they are shown from. The transfers say which parts to copy for each frame.
            out.animation =
                SceneAnimation{block.frames, block.tiles, placed.anim_at(), block.bytes,
                               block_transfers(block, layer.tiles.format.bytes_per_tile())};
        }
        products.push_back(std::move(out));
    }
    return products;
}

// Colour memory takes the low byte first. Value 0x7FFF at word 128 goes to bytes 256 and 257 as
// 0xFF and 0x7F. The vector must already have its full size.
void put_word(std::vector<std::uint8_t>& cgram, std::size_t word, std::uint16_t value) {
    cgram[2 * word] = static_cast<std::uint8_t>(value & 0xFFU);
    cgram[2 * word + 1] = static_cast<std::uint8_t>(value >> 8U);
}

// The sprite tiles as the plan's region holds them (the blank tile of a
// scene of empty sheets included), and their rows into colour memory.
SceneSpritesProduct sprites_product(const SceneSprites& sheets, const ConvertedSprites& sprites,
                                    const VramPlan& plan, std::vector<std::uint8_t>& cgram) {
    SceneSpritesProduct out;
    out.tiles = sprites.tiles;
    // The planned size can be larger than the converted tiles: with only empty sheets there are no
    // tiles, but 32 bytes are planned. The zeros added make a tile of colour 0 throughout, which
    // sprites show as transparent.
    out.tiles.resize(static_cast<std::size_t>(plan.sprite_tile_bytes), 0);
    out.tiles_at = plan.sprites_at.value_or(0);
    out.rows = sprites.rows;
    for (std::size_t s = 0; s < sprites.sheets.size(); ++s)
        out.sheets.push_back({sheets.sheets[s].picture.stem, sprites.sheets[s]});
    // Writes over whatever `cgram` holds from word 128 on, so the layers' colours must be in place
    // before this. Eight rows are the most that fit: row 7, value 15 lands on word 255, the last
    // one.
    for (std::size_t row = 0; row < sprites.palette.size(); ++row) {
        for (std::size_t value = 0; value < 16; ++value)
            put_word(cgram, first_sprite_word + 16 * row + value, sprites.palette[row][value]);
    }
    return out;
}

// Joins names for messages: "bg1", "bg1 and bg2", "bg1, bg2 and bg3". An empty list gives an empty
// text.
std::string layer_list(const std::vector<std::int32_t>& layers) {
    std::string text;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        if (i > 0) text += i + 1 == layers.size() ? " and " : ", ";
        text += "bg" + std::to_string(layers[i]);
    }
    return text;
}

// The parts of colour memory the layers read, as the plan shows them: in
// mode 1, bg3's part ends where bg1 and bg2's rows begin.
std::vector<CgramRegion> colour_regions(const ConvertedScene& converted,
                                        const SceneSpritesProduct* sprites) {
    std::vector<CgramRegion> regions;
    // Rows of 16 words may run up to the sprites' half at word 128. Rows of 4 words can reach only
    // 32 words, as a map entry picks one of eight rows.
    for (const CgramShare& share : converted.shares) {
        const std::int32_t words = share.row_words == 16 ? 128 - share.first_word : 32;
        regions.push_back({layer_list(share.layers) + " rows", share.first_word, words,
                           share.rows * share.row_words});
    }
    // Cuts a region short where the next begins: one of 32 words at word 0 followed by one at word
    // 16 keeps 16. This relies on the shares coming in rising order of first_word. Writing `i + 1
    // < size` keeps an empty list from wrapping round.
    for (std::size_t i = 0; i + 1 < regions.size(); ++i) {
        regions[i].words =
            std::min(regions[i].words, regions[i + 1].first_word - regions[i].first_word);
    }
    if (sprites != nullptr) regions.push_back({"sprite rows", 128, 128, 16 * sprites->rows});
    return regions;
}

// Everything but the conversions: the plan's places filled in.
std::optional<SceneProduct> placed_scene(const Scene& scene, const ConvertedScene& converted,
                                         const ConvertedSprites* sprites, const VramPlan& plan) {
    SceneProduct product;
    product.name = scene.name;
    product.layers = layer_products(scene, converted, plan);
    // Two bytes per colour word. All words are filled from the layers' conversion first, and the
    // sprite rows are then written over the upper half; the other order would lose the sprite
    // colours.
    product.cgram.resize(std::size_t{2} * cgram_words);
    for (std::size_t word = 0; word < cgram_words; ++word)
        put_word(product.cgram, word, converted.cgram.words[word]);
    if (sprites != nullptr)
        product.sprites = sprites_product(*scene.sprites, *sprites, plan, product.cgram);
    // Only the first map of each layer goes into the video memory image. The other maps stay in
    // the product as alternatives for the same slot.
    std::vector<LayerBytes> shown;
    for (const SceneLayerProduct& layer : product.layers)
        shown.push_back({layer.tiles, layer.maps.front().entries});
    const std::span<const std::uint8_t> sprite_tiles =
        product.sprites ? std::span<const std::uint8_t>(product.sprites->tiles)
                        : std::span<const std::uint8_t>();
    VideoMemoryResult memory = video_memory(plan, shown, sprite_tiles);
    // The plan was made from these very sizes.
    if (memory.error) return std::nullopt;
    product.vram = std::move(memory.bytes);
    // Video memory at frame 0: each block as its first frame has it.
    for (const SceneLayerProduct& layer : product.layers) {
        if (!layer.animation) continue;
        // The frames lie back to back with equal sizes, so one frame is the total divided by their
        // number: 4 frames in 1280 bytes give 320. Frame 0 comes first, hence the copy from the
        // beginning.
        const std::size_t block_bytes =
            layer.animation->tiles.size() / static_cast<std::size_t>(layer.animation->frames);
        std::copy_n(layer.animation->tiles.begin(), block_bytes,
                    product.vram.begin() + static_cast<std::ptrdiff_t>(layer.animation->at));
    }
    // Must come before the priority bit is added below, because this assignment replaces all the
    // registers.
    product.registers = registers_of(plan);
    // Mode 1's bg3 of priority tiles in front of bg1 and bg2, as a status bar is.
    const bool bg3_in_front =
        std::any_of(scene.layers.begin(), scene.layers.end(),
                    [](const SceneLayer& layer) { return layer.layer == 3 && layer.priority; });
    // Both conditions are needed: bit 3 of BGMODE has this meaning only in mode 1, and without it
    // bg3's priority tiles would stay behind those of bg1 and bg2.
    if (scene.mode == 1 && bg3_in_front) product.registers.bgmode |= bgmode_bg3_priority;
    product.plan = plan;
    product.cgram_regions =
        colour_regions(converted, product.sprites ? &*product.sprites : nullptr);
    // Counts rows whatever their length, so a row of 4 colours weighs as much as one of 16.
    for (const CgramShare& share : converted.shares)
        product.palette_rows += share.rows;
    if (product.sprites) product.palette_rows += product.sprites->rows;
    return product;
}

// Each line's colour word: the line's first pixel.
std::optional<SceneFault> gradient_lines(const ColorPicture& gradient,
                                         std::vector<std::uint16_t>& lines) {
    // A width below 1 is refused too, since the loop reads the first pixel of each line. The
    // fault's `tiles` field carries the picture's height here, not a number of tiles.
    if (gradient.height != screen_lines || gradient.width < 1) {
        SceneFault fault = fault_of(SceneFault::Kind::gradient_height);
        fault.tiles = gradient.height;
        return fault;
    }
    for (std::int32_t line = 0; line < screen_lines; ++line) {
        const std::uint8_t* pixel = gradient.row(line);
        // Three bytes of red, green and blue become one 15-bit colour word. The words are
        // appended, so `lines` should be empty when passed in.
        lines.push_back(snes_color(pixel[0], pixel[1], pixel[2]));
    }
    return std::nullopt;
}

// The transfer table's fields: 16-bit frame offsets, 24-bit sources.
std::optional<SceneFault> tables_fault(const SceneProduct& product) {
    // Stops at the first layer over a limit. When a layer breaks both limits the table's size is
    // reported, and `tiles` carries the offending size in bytes.
    for (std::size_t i = 0; i < product.layers.size(); ++i) {
        const std::optional<SceneAnimation>& animation = product.layers[i].animation;
        if (!animation) continue;
        const std::int64_t bytes = dma_table_bytes(animation->transfers);
        const auto tile_bytes = static_cast<std::int64_t>(animation->tiles.size());
        if (bytes <= largest_dma_table && tile_bytes <= largest_anim_tiles) continue;
        SceneFault fault = fault_of(bytes > largest_dma_table ? SceneFault::Kind::dma_table
                                                              : SceneFault::Kind::anim_tiles);
        fault.layer = i;
        fault.tiles = bytes > largest_dma_table ? bytes : tile_bytes;
        return fault;
    }
    return std::nullopt;
}

}  // namespace

// The longest animation decides. Starting from 1 means a still scene has one frame, so the result
// is never 0.
std::int32_t SceneProduct::frame_count() const {
    std::int32_t frames = 1;
    for (const SceneLayerProduct& layer : layers) {
        if (layer.animation) frames = std::max(frames, layer.animation->frames);
    }
    return frames;
}

// Starts from frame 0, which product.vram holds, and applies each step in turn, because a step's
// transfers build on what the frame before left in place. Frame 0 gives the image unchanged.
std::vector<std::uint8_t> frame_vram(const SceneProduct& product, std::int32_t frame) {
    std::vector<std::uint8_t> vram = product.vram;
    for (std::int32_t f = 1; f <= frame; ++f) {
        for (const SceneLayerProduct& layer : product.layers) {
            if (!layer.animation) continue;
            const SceneAnimation& animation = *layer.animation;
            // List `n` leads into frame `n`, and list 0 leads from the last frame back to the
            // first. Asking for frame 5 of a 4-frame animation applies lists 1, 2, 3, 0 and 1.
            // Layers with different frame counts each wrap on their own.
            for (const BlockTransfer& transfer :
                 animation.transfers[static_cast<std::size_t>(f % animation.frames)]) {
                // Sources count from the start of the block's bytes for all frames, destinations
                // from the block's place in video memory.
                std::copy_n(animation.tiles.begin() + static_cast<std::ptrdiff_t>(transfer.source),
                            transfer.length,
                            vram.begin() +
                                static_cast<std::ptrdiff_t>(animation.at + transfer.destination));
            }
        }
    }
    return vram;
}

// Fixes the order in which pictures must be loaded: layer pictures, sprite sheets, animation
// frames, gradient. convert_scene cuts its list by the same order, so the two have to change
// together. The pointers lead into `scene` and hold only while it lives and its vectors are not
// changed.
std::vector<const ScenePicture*> scene_pictures(const Scene& scene) {
    std::vector<const ScenePicture*> pictures;
    for (const SceneLayer& layer : scene.layers) {
        for (const ScenePicture& picture : layer.pictures)
            pictures.push_back(&picture);
    }
    if (scene.sprites) {
        for (const SceneSpriteSheet& sheet : scene.sprites->sheets)
            pictures.push_back(&sheet.picture);
    }
    for (const SceneLayer& layer : scene.layers) {
        for (const ScenePicture& frame : layer.frames)
            pictures.push_back(&frame);
    }
    if (scene.gradient) pictures.push_back(&*scene.gradient);
    return pictures;
}

namespace {

// Sets the priority bit of the entries whose cells ask for it.
void add_cell_priority(ConvertedScene& converted, std::span<const std::vector<bool>> priority) {
    // Runs on over all layers, since `priority` has one entry per layer picture in scene order.
    std::size_t picture = 0;
    for (ConvertedLayer& layer : converted.layers) {
        for (std::size_t p = 0; p < layer.maps.size(); ++p, ++picture) {
            // The list may be shorter than the pictures, or empty, and the remaining maps then
            // keep their entries. An empty entry likewise leaves its picture's map alone.
            if (picture >= priority.size()) return;
            const std::vector<bool>& cells = priority[picture];
            const TileGrid& grid = layer.grids[p];
            const MapLayout layout{grid.columns, grid.rows, false};
            for (std::size_t cell = 0; cell < cells.size(); ++cell) {
                if (!cells[cell]) continue;
                const auto columns = static_cast<std::size_t>(grid.columns);
                // Cells are counted row by row, while the map's own order comes from the layout.
                // In a grid 32 wide, cell 33 is column 1, row 1. The position is doubled because
                // an entry has two bytes.
                const auto at = static_cast<std::size_t>(
                    2 * layout.position(static_cast<std::int32_t>(cell % columns),
                                        static_cast<std::int32_t>(cell / columns)));
                // Bit 13 is bit 5 of the entry's high byte, the second one. Or-ing keeps the tile
                // number, palette and flips: 0x04 becomes 0x24.
                layer.maps[p].entries.data[at + 1] |= std::uint8_t{0x20};  // bit 13
            }
        }
    }
}

}  // namespace

SceneResult convert_scene(const Scene& scene, std::span<const ColorPicture> pictures,
                          std::span<const std::vector<bool>> cell_priority) {
    const std::size_t first_sheet = first_picture_of(scene, scene.layers.size());
    const std::size_t sheets = scene.sprites ? scene.sprites->sheets.size() : 0;
    const std::size_t frames = frame_pictures(scene);
    const std::size_t gradients = scene.gradient ? 1 : 0;
    // Has to come before the list is cut up: the subspans and the unchecked indices in the helpers
    // are only valid when the count is exact.
    if (pictures.size() != first_sheet + sheets + frames + gradients)
        return fault_of(SceneFault::Kind::picture_count);
    const std::span<const ColorPicture> frame_art = pictures.subspan(first_sheet + sheets, frames);
    if (auto fault = frames_fault(scene, pictures, frame_art)) return *fault;
    std::vector<std::uint16_t> backdrop_lines;
    if (scene.gradient) {
        // The gradient is last in the list, so back() finds it once the count has been checked.
        if (auto fault = gradient_lines(pictures.back(), backdrop_lines)) return *fault;
    }

    SceneConvertResult layers = convert_scene_layers(layers_job(scene, pictures, frame_art));
    if (const auto* error = std::get_if<SceneConvertError>(&layers))
        return layers_fault(scene, *error);
    // Must happen before placed_scene, which rearranges the maps into their slots; the cell
    // positions used here are those of the picture's own grid.
    add_cell_priority(std::get<ConvertedScene>(layers), cell_priority);
    std::optional<SceneSpritesResult> sprites;
    if (scene.sprites) {
        sprites = convert_scene_sprites(
            sprite_job(*scene.sprites, pictures.subspan(first_sheet, sheets)));
        if (const auto* error = std::get_if<SceneSpritesError>(&*sprites))
            return sprites_fault(first_sheet, *error);
    }
    // Errors have returned by now, so both std::get calls find their value. From here on a null
    // converted_sprites stands for a scene without sprites.
    const ConvertedScene& converted = std::get<ConvertedScene>(layers);
    const ConvertedSprites* converted_sprites =
        sprites ? &std::get<ConvertedSprites>(*sprites) : nullptr;

    // Planning waits for both conversions because it needs their final tile counts and map sizes.
    PlanResult planned = plan_vram(plan_request(scene, converted, converted_sprites));
    if (const auto* error = std::get_if<PlanError>(&planned)) {
        SceneFault fault = fault_of(SceneFault::Kind::video_memory);
        fault.plan = *error;
        return fault;
    }
    std::optional<SceneProduct> product =
        placed_scene(scene, converted, converted_sprites, std::get<VramPlan>(planned));
    if (!product) return fault_of(SceneFault::Kind::out_of_memory);
    // Checked on the finished product, as the transfer lists and tile bytes it measures are put
    // together in placed_scene.
    if (auto fault = tables_fault(*product)) return *fault;
    product->backdrop_lines = std::move(backdrop_lines);
    // Moves the product out of the optional into the result, sparing a copy of its large byte
    // vectors.
    return std::move(*product);
}

}  // namespace tessor
