#include "app/run_scene.hpp"

#include "app/finish_run.hpp"
#include "app/messages.hpp"
#include "app/options.hpp"
#include "app/read_picture.hpp"
#include "app/scene_outputs.hpp"
#include "app/scene_sprite_run.hpp"
#include "convert/scene_layers.hpp"
#include "convert/scene_sprites.hpp"
#include "core/input_file.hpp"
#include "output/output_names.hpp"
#include "palette/built_palette.hpp"
#include "scene/plan_text.hpp"
#include "scene/scene_file.hpp"
#include "scene/scene_names.hpp"
#include "scene/video_memory.hpp"
#include "scene/vram_plan.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace tessor {
namespace {

// The options a scene run reads; the scene file says everything else.
constexpr std::array<std::string_view, 7> scene_options = {
    "--scene", "-b", "--out-dir", "--preview", "--stats", "--print-outputs", "--depfile"};

// A picture's own message, naming the picture as the scene file writes it:
// "ERR: art/a.png: Width and height should be 8px aligned".
std::string picture_message(const std::string& written, const std::string& message) {
    constexpr std::string_view prefix = "ERR: ";
    const std::string_view rest = std::string_view(message).starts_with(prefix)
                                      ? std::string_view(message).substr(prefix.size())
                                      : std::string_view(message);
    return std::string(prefix) + written + ": " + std::string(rest);
}

std::string file_message(const std::string& path, std::int32_t line, const std::string& what) {
    return "ERR: " + scene_error_text(path, line, what) + "\n";
}

std::string layer_list(const std::vector<std::int32_t>& layers) {
    std::string text;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        if (i > 0) text += i + 1 == layers.size() ? " and " : ", ";
        text += "bg" + std::to_string(layers[i]);
    }
    return text;
}

// The layers of a share that need more rows than colour memory gives them.
std::string rows_message(const CgramShare& share, const BuildError& error) {
    const std::string rows = " palette rows of " + std::to_string(share.row_words) + " colours";
    const std::string room = share.most_rows < 8 ? " are left beside bg3's rows" : " are available";
    const std::string who = "the pictures of " + layer_list(share.layers);
    switch (error.kind) {
        case BuildError::Kind::rows_needed:
            return who + " need " + std::to_string(error.rows) + rows + "; " +
                   std::to_string(share.most_rows) + room;
        case BuildError::Kind::more_rows_needed:
            return who + " need more than " + std::to_string(share.most_rows) + rows + "; " +
                   std::to_string(share.most_rows) + room;
        default:
            return "no packing of the colours of " + layer_list(share.layers) + " into " +
                   std::to_string(share.most_rows) + rows + " was found";
    }
}

// A picture read, as its colours, with the snapshot that tells later whether
// it is still the file that was read.
struct ReadPicture {
    ColorPicture colours;
    InputSnapshot snapshot;
};

struct PictureRead {
    std::optional<ReadPicture> picture;
    std::string error;        // the whole message, when there is no picture
    std::string explanation;  // the line for standard error that goes with it, if any
};

PictureRead read_scene_picture(const ScenePicture& given) {
    const auto failed = [&given](const std::string& message) {
        return PictureRead{std::nullopt, picture_message(given.written, message), {}};
    };
    const auto cannot_read = [&given](const ReadReason& reason) {
        return PictureRead{
            std::nullopt,
            picture_message(given.written, message_for(PictureError::cannot_read, given.resolved)),
            read_failure_line(given.resolved, reason)};
    };
    OpenResult opened = open_input(given.resolved);
    if (opened.error == OpenError::cannot_read) return cannot_read(opened.reason);
    if (opened.error) return failed(message_for(*opened.error, given.resolved));
    std::optional<ByteBuffer> bytes = read_whole_file(std::move(opened.file), opened.snapshot);
    if (!bytes) return cannot_read(opened.snapshot.read_failure);
    // The largest tile count any format allows; a layer's map limits it far more.
    PictureResult read = read_picture(std::move(*bytes), max_tile_count(tile_format_for(4, false)));
    if (read.error) {
        // A file changed under the run explains whatever is wrong with its bytes.
        if (!input_unchanged(opened.snapshot)) return cannot_read({ReadReason::Kind::changed, {}});
        if (read.error == PictureError::editor_file) return failed(message_for(read.problem));
        return failed(message_for(*read.error, given.resolved));
    }
    if (auto* colours = std::get_if<ColorPicture>(&read.picture)) {
        return {ReadPicture{std::move(*colours), std::move(opened.snapshot)}, {}, {}};
    }
    std::optional<ColorPicture> colours = colors_of(std::get<IndexedPicture>(read.picture));
    if (!colours) return failed(message_for(ConvertError{}));
    return {ReadPicture{std::move(*colours), std::move(opened.snapshot)}, {}, {}};
}

// A picture's map as its layer's map slot reads it: screens of 32x32 entries,
// placed as the slot's size places them (a 64-entry-wide slot has its second
// screen to the right, a 32-wide one below), rows of 32 entries. A picture
// within one screen takes as many rows as it has; one of more screens takes
// every screen up to its last, whole.
std::vector<std::uint8_t> slot_map(const TileMap& map, const TileGrid& grid, MapSize size) {
    constexpr std::int32_t side = MapLayout::screen_side;
    const MapLayout written{grid.columns, grid.rows, false};
    const std::int32_t across = map_width_entries(size) / side;
    const auto screen_of = [across](std::int32_t column, std::int32_t row) {
        return std::int64_t{row / side} * across + column / side;
    };
    const std::int64_t last_screen =
        grid.cells() == 0 ? 0 : screen_of(grid.columns - 1, grid.rows - 1);
    const std::int64_t entries =
        last_screen == 0 ? std::int64_t{side} * grid.rows : (last_screen + 1) * side * side;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(2 * entries), 0);
    for (std::int32_t row = 0; row < grid.rows; ++row) {
        for (std::int32_t column = 0; column < grid.columns; ++column) {
            const std::uint16_t entry = map.entry(written.position(column, row));
            const std::int64_t at = screen_of(column, row) * side * side +
                                    std::int64_t{row % side} * side + column % side;
            bytes[static_cast<std::size_t>(2 * at)] = static_cast<std::uint8_t>(entry & 0xFFU);
            bytes[static_cast<std::size_t>(2 * at + 1)] = static_cast<std::uint8_t>(entry >> 8);
        }
    }
    return bytes;
}

// The folder the outputs go to: --out-dir, else the scene file's own, with
// the separator a file name needs after it.
std::string output_base(const std::string& scene_path, const std::string& out_dir,
                        const std::string& name) {
    // Named as the outputs of a picture called NAME plus a four-byte
    // extension in the scene file's folder would be.
    const std::string beside = std::string(folder_of(scene_path)) + name + ".toml";
    return make_output_names(beside.substr(0, beside.size() - 1), out_dir).base_path;
}

// The parts of colour memory the layers read, as the plan shows them: in
// mode 1, bg3's part ends where bg1 and bg2's rows begin.
std::vector<CgramRegion> colour_regions(const ConvertedScene& converted) {
    std::vector<CgramRegion> regions;
    for (const CgramShare& share : converted.shares) {
        std::int32_t words = 32;
        if (share.row_words == 16) words = 128 - share.first_word;
        regions.push_back({layer_list(share.layers) + " rows", share.first_word, words,
                           share.rows * share.row_words});
    }
    for (std::size_t i = 0; i + 1 < regions.size(); ++i) {
        regions[i].words =
            std::min(regions[i].words, regions[i + 1].first_word - regions[i].first_word);
    }
    return regions;
}

}  // namespace

bool asks_for_scene(std::span<const char* const> arguments) {
    if (arguments.size() < 2) return false;
    const std::string_view first(arguments[1]);
    return first == "--scene" || first.starts_with("--scene=");
}

RunOutcome run_scene(std::span<const char* const> arguments) {
    const ParsedOptions parsed = parse_options(arguments.subspan(1));
    RunOutcome outcome{1, {}, ignored_arguments_warning(parsed.ignored)};
    const auto failed = [&outcome](std::string message) {
        outcome.message = std::move(message);
        return std::move(outcome);
    };
    const RunOptions& options = parsed.settings;
    // Without a file to open, the option's own value is at fault.
    if (options.scene.empty()) return failed(message_for(*parsed.error));
    const std::string scene_path = options.scene;
    // "Can't read file", with the line on standard error that says why.
    const auto cannot_read = [&](const ReadReason& reason) {
        outcome.warnings += read_failure_line(scene_path, reason);
        return failed(message_for(PictureError::cannot_read, scene_path));
    };
    OpenResult opened = open_input(scene_path);
    if (opened.error == OpenError::cannot_read) return cannot_read(opened.reason);
    if (opened.error) return failed(message_for(*opened.error, scene_path));
    if (parsed.error) return failed(message_for(*parsed.error));
    if (parsed.action != RunAction::convert) {
        outcome.exit_status = 0;
        outcome.message = parsed.action == RunAction::show_help ? help_text() : version_text();
        return outcome;
    }
    for (const std::string_view given : parsed.given) {
        if (std::find(scene_options.begin(), scene_options.end(), given) == scene_options.end()) {
            return failed(message_for(
                OptionError{OptionError::Kind::cannot_combine, "--scene", std::string(given)}));
        }
    }

    std::optional<ByteBuffer> text = read_whole_file(std::move(opened.file), opened.snapshot);
    if (!text) return cannot_read(opened.snapshot.read_failure);
    SceneFileResult read =
        read_scene({reinterpret_cast<const char*>(text->data.get()), text->size}, scene_path);
    if (!input_unchanged(opened.snapshot)) return cannot_read({ReadReason::Kind::changed, {}});
    if (const auto* error = std::get_if<SceneFileError>(&read)) {
        return failed(file_message(scene_path, error->line, error->what));
    }
    const Scene& scene = std::get<Scene>(read);

    // Every picture, in the order the file writes them, the sprite sheets last.
    std::vector<ReadPicture> pictures;
    std::vector<const ScenePicture*> given;
    for (const SceneLayer& layer : scene.layers) {
        for (const ScenePicture& picture : layer.pictures)
            given.push_back(&picture);
    }
    const std::size_t first_sheet = given.size();
    if (scene.sprites) {
        for (const SceneSpriteSheet& sheet : scene.sprites->sheets)
            given.push_back(&sheet.picture);
    }
    for (const ScenePicture* picture : given) {
        PictureRead one = read_scene_picture(*picture);
        if (!one.picture) {
            outcome.warnings += one.explanation;
            return failed(std::move(one.error));
        }
        pictures.push_back(std::move(*one.picture));
    }
    SceneJob job{
        scene.mode, scene.has_backdrop ? std::optional<Color>(scene.backdrop) : std::nullopt, {}};
    std::size_t next = 0;
    for (const SceneLayer& layer : scene.layers) {
        LayerArt art{layer.layer, layer.colours, layer.priority, {}};
        for (std::size_t i = 0; i < layer.pictures.size(); ++i) {
            art.pictures.push_back(&pictures[next++].colours);
        }
        job.layers.push_back(std::move(art));
    }
    SceneConvertResult converted_result = convert_scene(job);
    std::optional<SceneSpritesResult> sprites_result;
    if (scene.sprites) {
        std::vector<const ColorPicture*> sheets;
        for (std::size_t at = first_sheet; at < pictures.size(); ++at)
            sheets.push_back(&pictures[at].colours);
        sprites_result = convert_scene_sprites(sprite_job(scene, sheets));
    }
    // A picture changed under the run explains whatever is wrong with it.
    for (std::size_t at = 0; at < given.size(); ++at) {
        if (!input_unchanged(pictures[at].snapshot)) {
            outcome.warnings +=
                read_failure_line(given[at]->resolved, {ReadReason::Kind::changed, {}});
            return failed(picture_message(
                given[at]->written, message_for(PictureError::cannot_read, given[at]->resolved)));
        }
    }
    if (const auto* error = std::get_if<SceneConvertError>(&converted_result)) {
        const SceneLayer& layer = scene.layers[error->layer];
        switch (error->kind) {
            case SceneConvertError::Kind::picture_palette:
                return failed(picture_message(layer.pictures[error->picture].written,
                                              message_for(error->palette)));
            case SceneConvertError::Kind::shared_rows: {
                return failed(file_message(scene_path, layer.line,
                                           rows_message(error->share, error->palette)));
            }
            case SceneConvertError::Kind::too_many_tiles:
                return failed(file_message(
                    scene_path, layer.line,
                    "the pictures of bg" + std::to_string(layer.layer) + " need " +
                        std::to_string(error->tiles) +
                        " tiles (the blank tile 0 among them); a map entry numbers 1024"));
            case SceneConvertError::Kind::out_of_memory:
                break;
        }
        return failed(message_for(ConvertError{}));
    }
    const ConvertedScene& converted = std::get<ConvertedScene>(converted_result);
    if (const auto* error =
            sprites_result ? std::get_if<SceneSpritesError>(&*sprites_result) : nullptr) {
        return failed(sprite_error_message(scene, scene_path, *error));
    }
    const ConvertedSprites* sprites =
        sprites_result ? &std::get<ConvertedSprites>(*sprites_result) : nullptr;

    // Where everything lies in video memory.
    PlanRequest request{scene.mode, {}, 0, 0};
    for (std::size_t i = 0; i < scene.layers.size(); ++i) {
        const ConvertedLayer& layer = converted.layers[i];
        LayerNeeds needs{layer.layer,
                         layer.tiles.count * layer.tiles.format.bytes_per_tile(),
                         0,
                         0,
                         scene.layers[i].tiles_at,
                         scene.layers[i].map_at};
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
    PlanResult planned = plan_vram(request);
    if (const auto* error = std::get_if<PlanError>(&planned)) {
        if (error->line != 0) return failed(file_message(scene_path, error->line, error->what));
        return failed("ERR: The scene does not fit in video memory: " + error->what + "\n");
    }
    const VramPlan& plan = std::get<VramPlan>(planned);

    SceneFiles files;
    files.scene_path = scene_path;
    files.name = scene.name;
    files.base_path = output_base(scene_path, options.output.out_dir, scene.name);
    for (std::size_t i = 0; i < scene.layers.size(); ++i) {
        const ConvertedLayer& layer = converted.layers[i];
        const LayerPlacement& placed = plan.layers[i];
        SceneLayerFiles out;
        out.layer = layer.layer;
        const auto tile_bytes = static_cast<std::size_t>(placed.tile_bytes);
        out.tiles.assign(layer.tiles.bytes.data.get(), layer.tiles.bytes.data.get() + tile_bytes);
        out.tile_count = layer.tiles.count;
        out.tiles_at = placed.tiles_at;
        out.map_at = placed.map_at;
        out.map_slot_bytes = map_bytes(placed.map_size);
        for (std::size_t p = 0; p < layer.maps.size(); ++p) {
            out.maps.push_back({scene.layers[i].pictures[p].stem,
                                slot_map(layer.maps[p], layer.grids[p], placed.map_size)});
        }
        files.layers.push_back(std::move(out));
    }
    std::vector<LayerBytes> shown;
    for (const SceneLayerFiles& layer : files.layers) {
        shown.push_back({layer.tiles, layer.maps.front().entries});
    }
    files.cgram.resize(std::size_t{2} * cgram_words);
    for (std::size_t word = 0; word < cgram_words; ++word) {
        files.cgram[2 * word] = static_cast<std::uint8_t>(converted.cgram.words[word] & 0xFFU);
        files.cgram[2 * word + 1] = static_cast<std::uint8_t>(converted.cgram.words[word] >> 8);
    }
    if (sprites != nullptr) {
        // The plan's region, the blank tile of a scene of empty sheets included.
        std::vector<std::uint8_t> tiles = sprites->tiles;
        tiles.resize(static_cast<std::size_t>(plan.sprite_tile_bytes), 0);
        ConvertedSprites placed = *sprites;
        placed.tiles = std::move(tiles);
        add_sprite_files(files, scene, placed, plan.sprites_at.value_or(0));
    }
    const std::span<const std::uint8_t> sprite_tiles =
        files.sprites ? std::span<const std::uint8_t>(files.sprites->tiles)
                      : std::span<const std::uint8_t>();
    VideoMemoryResult memory = video_memory(plan, shown, sprite_tiles);
    // The plan was made from these very sizes.
    if (memory.error) return failed(message_for(ConvertError{}));
    files.vram = std::move(memory.bytes);
    files.regs = register_pairs(registers_of(plan));
    std::vector<CgramRegion> regions = colour_regions(converted);
    if (files.sprites) regions.push_back({"sprite rows", 128, 128, 16 * files.sprites->rows});
    files.plan = plan_text(plan, regions);
    for (const CgramShare& share : converted.shares)
        files.palette_rows += share.rows;

    RunFiles run_files{scene_files(files, options.output), {scene_path}};
    for (const ScenePicture* picture : given)
        run_files.read.push_back(picture->resolved);
    FinishedRun finished = finish_run(std::move(run_files), options, scene_path);
    if (finished.error) {
        outcome.warnings += finished.warning;
        return failed(std::move(*finished.error));
    }
    outcome.exit_status = 0;
    if (options.print_outputs) {
        outcome.message = std::move(finished.printed);
    } else if (options.output.stats) {
        outcome.message = scene_stats_line(files);
    }
    return outcome;
}

}  // namespace tessor
