#include "app/run_scene.hpp"

#include "app/finish_run.hpp"
#include "app/messages.hpp"
#include "app/options.hpp"
#include "app/read_picture.hpp"
#include "app/run_start.hpp"
#include "app/run_tiled.hpp"
#include "app/scene_messages.hpp"
#include "app/scene_outputs.hpp"
#include "core/file_system.hpp"
#include "core/input_file.hpp"
#include "output/output_names.hpp"
#include "output/packed_outputs.hpp"
#include "scene/scene_file.hpp"
#include "scene/scene_names.hpp"
#include "scene/scene_stage.hpp"
#include "tiled/tiled_map.hpp"
#include "tiles/tile_format.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tessor {
namespace {

// The options a scene run reads; the scene file says everything else.
constexpr std::array<std::string_view, 9> scene_options = {
    "--scene",         "-b",        "--out-dir", "--preview", "--stats",
    "--print-outputs", "--depfile", "--asm",     "--compress"};

std::optional<std::string> refused_option(const std::vector<std::string_view>& given) {
    for (const std::string_view option : given) {
        if (std::find(scene_options.begin(), scene_options.end(), option) == scene_options.end()) {
            return message_for(
                OptionError{OptionError::Kind::cannot_combine, "--scene", std::string(option)});
        }
    }
    return std::nullopt;
}

// What was read, or the whole message of why not.
template <typename Read>
struct Reading {
    std::optional<Read> read;
    std::string error;
    std::string explanation;  // the line for standard error that goes with it, if any
};

// "Can't read file" for `path`, and on standard error why.
template <typename Read>
Reading<Read> unreadable(const std::string& path, const ReadReason& reason,
                         const std::string& message) {
    return {std::nullopt, message, read_failure_line(path, reason)};
}

constexpr ReadReason changed_while_read{ReadReason::Kind::changed, {}};

Reading<Scene> read_scene_file(OpenResult opened, const std::string& scene_path) {
    const std::string cannot_read = message_for(PictureError::cannot_read, scene_path);
    std::optional<ByteBuffer> text = read_whole_file(std::move(opened.file), opened.snapshot);
    if (!text) return unreadable<Scene>(scene_path, opened.snapshot.read_failure, cannot_read);
    SceneFileResult read =
        read_scene({reinterpret_cast<const char*>(text->data.get()), text->size}, scene_path);
    if (!input_unchanged(opened.snapshot)) {
        return unreadable<Scene>(scene_path, changed_while_read, cannot_read);
    }
    if (const auto* error = std::get_if<SceneFileError>(&read))
        return {std::nullopt, scene_file_message(scene_path, error->line, error->what), {}};
    return {std::move(std::get<Scene>(read)), {}, {}};
}

// A picture read as its colours, with the snapshot that tells later whether
// it is still the file that was read.
struct ReadPicture {
    ColorPicture colours;
    InputSnapshot snapshot;
    std::vector<std::string> also_read;  // a map's tilesets and their pictures
    std::vector<bool> priority;          // a map's cells that ask for priority
};

// Layer `given.tiled_layer` of the Tiled map `given` names, drawn as the
// console shows it; `bytes` are the map's.
Reading<ReadPicture> read_scene_map(const ScenePicture& given, ByteBuffer bytes,
                                    InputSnapshot snapshot, const std::string& scene_path) {
    std::vector<std::string> read;
    const TiledFiles files{[&read](const std::string& path) { return read_named_file(path, read); },
                           [](ByteBuffer picture) {
                               return read_picture(std::move(picture),
                                                   max_tile_count(tile_format_for(16, false)));
                           }};
    TiledLayerResult drawn =
        draw_tiled_layer(given.resolved, std::move(bytes), files, given.tiled_layer);
    if (!input_unchanged(snapshot)) {
        return unreadable<ReadPicture>(
            given.resolved, changed_while_read,
            scene_picture_message(given.written,
                                  message_for(PictureError::cannot_read, given.resolved)));
    }
    if (const auto* error = std::get_if<TiledError>(&drawn))
        return {std::nullopt, scene_map_message(scene_path, given, *error), {}};
    TiledLayerArt& art = std::get<TiledLayerArt>(drawn);
    if (art.tile_size != 8)
        return {std::nullopt, scene_map_tile_size_message(scene_path, given, art.tile_size), {}};
    return {ReadPicture{std::move(art.picture), std::move(snapshot), std::move(read),
                        std::move(art.priority)},
            {},
            {}};
}

Reading<ReadPicture> read_scene_picture(const ScenePicture& given, PictureAlignment alignment,
                                        const std::string& scene_path) {
    const auto failed = [&given](const std::string& message) {
        return Reading<ReadPicture>{
            std::nullopt, scene_picture_message(given.written, message), {}};
    };
    const std::string cannot_read = scene_picture_message(
        given.written, message_for(PictureError::cannot_read, given.resolved));
    OpenResult opened = open_input(given.resolved);
    if (opened.error == OpenError::cannot_read) {
        return unreadable<ReadPicture>(given.resolved, opened.reason, cannot_read);
    }
    if (opened.error) return failed(message_for(*opened.error, given.resolved));
    std::optional<ByteBuffer> bytes = read_whole_file(std::move(opened.file), opened.snapshot);
    if (!bytes) {
        return unreadable<ReadPicture>(given.resolved, opened.snapshot.read_failure, cannot_read);
    }
    if (!given.tiled_layer.empty())
        return read_scene_map(given, std::move(*bytes), std::move(opened.snapshot), scene_path);
    // The largest tile count any format allows; a layer's map limits it far more.
    PictureResult read =
        read_picture(std::move(*bytes), max_tile_count(tile_format_for(4, false)), alignment);
    if (read.error) {
        // A file changed under the run explains whatever is wrong with its bytes.
        if (!input_unchanged(opened.snapshot)) {
            return unreadable<ReadPicture>(given.resolved, changed_while_read, cannot_read);
        }
        if (read.error == PictureError::editor_file) return failed(message_for(read.problem));
        return failed(message_for(*read.error, given.resolved));
    }
    if (auto* colours = std::get_if<ColorPicture>(&read.picture))
        return {ReadPicture{std::move(*colours), std::move(opened.snapshot), {}, {}}, {}, {}};
    std::optional<ColorPicture> colours = colors_of(std::get<IndexedPicture>(read.picture));
    if (!colours) return failed(message_for(ConvertError{}));
    return {ReadPicture{std::move(*colours), std::move(opened.snapshot), {}, {}}, {}, {}};
}

// Every picture of the scene, in the scene stage's order.
struct ScenePictures {
    std::vector<ColorPicture> colours;
    std::vector<InputSnapshot> snapshots;
    std::vector<std::string> also_read;       // the maps' tilesets and their pictures
    std::vector<std::vector<bool>> priority;  // each picture's cells that ask for priority
    std::string error;                        // the whole message, when one could not be read
    std::string explanation;  // the line for standard error that goes with it, if any
};

ScenePictures read_scene_pictures(const Scene& scene, const std::string& scene_path) {
    ScenePictures pictures;
    for (const ScenePicture* given : scene_pictures(scene)) {
        // The gradient gives one colour a line and is never cut into tiles.
        const bool gradient = scene.gradient && given == &*scene.gradient;
        Reading<ReadPicture> one = read_scene_picture(
            *given, gradient ? PictureAlignment::pixels : PictureAlignment::tiles, scene_path);
        if (!one.read) return {{}, {}, {}, {}, std::move(one.error), std::move(one.explanation)};
        pictures.priority.push_back(std::move(one.read->priority));
        pictures.also_read.insert(pictures.also_read.end(), one.read->also_read.begin(),
                                  one.read->also_read.end());
        pictures.colours.push_back(std::move(one.read->colours));
        pictures.snapshots.push_back(std::move(one.read->snapshot));
    }
    return pictures;
}

// A picture changed under the run explains whatever is wrong with it.
std::optional<Reading<Scene>> changed_picture(const Scene& scene, const ScenePictures& pictures) {
    const std::vector<const ScenePicture*> given = scene_pictures(scene);
    for (std::size_t at = 0; at < given.size(); ++at) {
        if (input_unchanged(pictures.snapshots[at])) continue;
        return unreadable<Scene>(
            given[at]->resolved, changed_while_read,
            scene_picture_message(given[at]->written,
                                  message_for(PictureError::cannot_read, given[at]->resolved)));
    }
    return std::nullopt;
}

// The folder the outputs go to (--out-dir, else the scene file's own) and the name.
std::string output_base(const std::string& scene_path, const std::string& out_dir,
                        const std::string& name) {
    // Named as the outputs of a picture called NAME plus a four-byte
    // extension in the scene file's folder would be.
    const std::string beside = std::string(folder_of(scene_path)) + name + ".toml";
    // Dropping the last letter leaves NAME.tom, whose extension is four bytes with its dot, the
    // length the naming rule expects.
    return make_output_names(beside.substr(0, beside.size() - 1), out_dir).base_path;
}

// The files the run writes and the files it read (for --depfile).
// Their renderers read `product` and `place`, which must outlive them.
RunFiles run_files(const Scene& scene, const SceneProduct& product, const SceneOutputPlace& place,
                   const OutputRequest& request, const std::vector<std::string>& also_read) {
    RunFiles files{scene_files(product, place, request), {place.scene_path}};
    for (const ScenePicture* picture : scene_pictures(scene))
        files.read.push_back(picture->resolved);
    files.read.insert(files.read.end(), also_read.begin(), also_read.end());
    return files;
}

// The first of `read` (the files a map names) that an output would write over.
std::optional<std::string> read_among_outputs(const std::vector<PlannedFile>& outputs,
                                              const std::vector<std::string>& read) {
    for (const PlannedFile& file : outputs) {
        for (const std::string& path : read) {
            std::error_code error;
            if (std::filesystem::equivalent(file_system_path(file.path), file_system_path(path),
                                            error) &&
                !error) {
                return path;
            }
        }
    }
    return std::nullopt;
}

// The files the run writes, packed when asked, or the message of why none
// may be: one would replace a file the scene read.
std::variant<RunFiles, std::string> planned_files(const Scene& scene, const SceneProduct& product,
                                                  const SceneOutputPlace& place,
                                                  const OutputRequest& request,
                                                  const std::vector<std::string>& also_read) {
    RunFiles files = run_files(scene, product, place, request, also_read);
    if (request.compress) {
        auto packed = packed_files(std::move(files.outputs), *request.compress);
        if (const auto* fault = std::get_if<PackFailure>(&packed)) return message_for(*fault);
        files.outputs = std::get<std::vector<PlannedFile>>(std::move(packed));
    }
    if (const auto clash = picture_among_outputs(files.outputs, scene)) {
        const std::string& picture = scene_pictures(scene)[*clash]->written;
        return message_for(OutputFailure{OutputError::would_overwrite_input, picture, {}}, picture);
    }
    if (const auto clash = read_among_outputs(files.outputs, also_read)) {
        return message_for(OutputFailure{OutputError::would_overwrite_input, *clash, {}}, *clash);
    }
    return files;
}

}  // namespace

bool asks_for_scene(std::span<const char* const> arguments) {
    return first_argument_is(arguments, "--scene");
}

RunOutcome run_scene(std::span<const char* const> arguments) {
    const ParsedOptions parsed = parse_options(arguments.subspan(1));
    RunOutcome outcome{1, {}, ignored_arguments_warning(parsed.ignored)};
    const auto failed = [&outcome](std::string message, const std::string& explanation = {}) {
        outcome.message = std::move(message);
        outcome.warnings += explanation;
        return std::move(outcome);
    };
    const RunOptions& options = parsed.settings;
    // Without a file to open, the option's own value is at fault.
    if (options.scene.empty()) return failed(message_for(*parsed.error));
    const std::string scene_path = options.scene;
    OpenResult opened = open_input(scene_path);
    if (opened.error == OpenError::cannot_read) {
        return failed(message_for(PictureError::cannot_read, scene_path),
                      read_failure_line(scene_path, opened.reason));
    }
    if (opened.error) return failed(message_for(*opened.error, scene_path));
    if (parsed.error) return failed(message_for(*parsed.error));
    if (answers_help_or_version(parsed, outcome)) return outcome;
    if (auto refused = refused_option(parsed.given)) return failed(std::move(*refused));
    // A scene's header and include hold their arrays, or name its files,
    // unpacked: only its binary files alone are packed.
    if (options.output.compress && !options.output.binary) {
        return failed(message_for(OptionError{OptionError::Kind::needs, "--compress", "-b"}));
    }
    if (options.output.compress && options.output.language == TextLanguage::ca65) {
        return failed(
            message_for(OptionError{OptionError::Kind::cannot_combine, "--compress", "--asm"}));
    }

    const Reading<Scene> file = read_scene_file(std::move(opened), scene_path);
    if (!file.read) return failed(file.error, file.explanation);
    const Scene& scene = *file.read;
    const ScenePictures pictures = read_scene_pictures(scene, scene_path);
    if (!pictures.error.empty()) return failed(pictures.error, pictures.explanation);
    const SceneResult converted = convert_scene(scene, pictures.colours, pictures.priority);
    if (auto changed = changed_picture(scene, pictures))
        return failed(changed->error, changed->explanation);
    if (const auto* fault = std::get_if<SceneFault>(&converted))
        return failed(scene_fault_message(scene, scene_path, *fault));
    const SceneProduct& product = std::get<SceneProduct>(converted);

    const SceneOutputPlace place{scene_path,
                                 output_base(scene_path, options.output.out_dir, scene.name)};
    std::variant<RunFiles, std::string> planned =
        planned_files(scene, product, place, options.output, pictures.also_read);
    if (auto* refused = std::get_if<std::string>(&planned)) return failed(std::move(*refused));
    RunFiles files = std::get<RunFiles>(std::move(planned));
    FinishedRun finished = finish_run(std::move(files), options, scene_path);
    if (finished.error) return failed(std::move(*finished.error), finished.warning);
    outcome.exit_status = 0;
    if (options.print_outputs) {
        outcome.message = std::move(finished.printed);
    } else if (options.output.stats) {
        outcome.message = scene_stats_line(product);
    }
    return outcome;
}

}  // namespace tessor
