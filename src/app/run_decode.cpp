#include "app/run_decode.hpp"

#include "app/finish_run.hpp"
#include "app/messages.hpp"
#include "app/options.hpp"
#include "app/run_start.hpp"
#include "core/input_file.hpp"
#include "decode/decode.hpp"
#include "output/indexed_png_writer.hpp"
#include "output/output_check.hpp"
#include "output/output_names.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace tessor {
namespace {

// The options a decode run reads: the files, the tile format, the map
// options the picture will be converted back with, and where it goes.
constexpr std::array<std::string_view, 17> decode_options = {
    "--decode",   "--palette", "--map",     "--map-width",     "-4",          "-256",
    "--mode7",    "--sprites", "--no-flip", "--no-dedup",      "--tile-base", "--palette-base",
    "--priority", "--out-dir", "--stem",    "--print-outputs", "--depfile"};

// `--map FILE` (or `--map=FILE`) names the map in a decode run; the parser
// knows --map as a flag, so the file is taken out before it reads the rest.
struct SplitArguments {
    std::vector<const char*> options;
    std::string map_path;
};

SplitArguments split_map_file(std::span<const char* const> arguments) {
    SplitArguments split;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument(arguments[i]);
        // "--map=" alone stays for the parser, which refuses a flag's value.
        if (argument.starts_with("--map=") && argument.size() > 6) {
            split.map_path = argument.substr(6);
            split.options.push_back("--map");
            continue;
        }
        split.options.push_back(arguments[i]);
        if (argument == "--map" && i + 1 < arguments.size() &&
            !std::string_view(arguments[i + 1]).starts_with("-")) {
            split.map_path = arguments[++i];
        }
    }
    return split;
}

struct ReadFile {
    std::optional<ByteBuffer> bytes;
    std::string error;  // the message, when there are no bytes
    std::string explanation;
};

ReadFile read_file(const std::string& path) {
    const auto cannot_read = [&path](const ReadReason& reason) {
        return ReadFile{std::nullopt, message_for(PictureError::cannot_read, path),
                        read_failure_line(path, reason)};
    };
    OpenResult opened = open_input(path);
    if (opened.error == OpenError::cannot_read) return cannot_read(opened.reason);
    if (opened.error) return {std::nullopt, message_for(*opened.error, path), {}};
    std::optional<ByteBuffer> bytes = read_whole_file(std::move(opened.file), opened.snapshot);
    if (!bytes) return cannot_read(opened.snapshot.read_failure);
    // Copied out of the mapping, so that a change to the file after this
    // can't reach the picture.
    ByteBuffer copy = allocate_bytes(bytes->size);
    if (copy.data == nullptr && bytes->size > 0) {
        return {std::nullopt, message_for(PictureError::out_of_memory, path), {}};
    }
    std::copy_n(bytes->data.get(), bytes->size, copy.data.get());
    if (!input_unchanged(opened.snapshot)) return cannot_read({ReadReason::Kind::changed, {}});
    return {std::move(copy), {}, {}};
}

DecodeJob job_for(const RunOptions& options) {
    DecodeJob job;
    job.format = tile_format_for(options.color_count, options.mode7);
    job.sprite_size = options.sprite_size;
    job.map_width = options.map_width;
    job.map_settings = options.map_settings;
    return job;
}

}  // namespace

bool asks_for_decode(std::span<const char* const> arguments) {
    return first_argument_is(arguments, "--decode");
}

RunOutcome run_decode(std::span<const char* const> arguments) {
    const SplitArguments split = split_map_file(arguments.subspan(1));
    const ParsedOptions parsed = parse_options(split.options);
    RunOutcome outcome{1, {}, ignored_arguments_warning(parsed.ignored)};
    const auto failed = [&outcome](std::string message, const std::string& explanation = {}) {
        outcome.message = std::move(message);
        outcome.warnings += explanation;
        return std::move(outcome);
    };
    const RunOptions& options = parsed.settings;
    // Without a file to open, the option's own value is at fault.
    if (options.decode.empty()) return failed(message_for(*parsed.error));
    const std::string& tiles_path = options.decode;
    ReadFile tiles = read_file(tiles_path);
    if (!tiles.bytes) return failed(tiles.error, tiles.explanation);
    if (parsed.error) return failed(message_for(*parsed.error));
    if (answers_help_or_version(parsed, outcome)) return outcome;
    for (const std::string_view given : parsed.given) {
        if (std::find(decode_options.begin(), decode_options.end(), given) ==
            decode_options.end()) {
            return failed(message_for(
                OptionError{OptionError::Kind::cannot_combine, "--decode", std::string(given)}));
        }
    }
    if (options.decode_palette.empty()) {
        return failed(message_for(OptionError{OptionError::Kind::needs, "--decode", "--palette"}));
    }
    const OutputNames names = make_output_names(tiles_path, options.output.out_dir,
                                                options.output.symbol_name, options.output.stem);
    ReadFile palette = read_file(options.decode_palette);
    if (!palette.bytes) return failed(palette.error, palette.explanation);
    // Without a file after --map, the map that a conversion beside the tiles wrote.
    const std::string map_path = !options.map ? std::string()
                                 : !split.map_path.empty()
                                     ? split.map_path
                                     : make_output_names(tiles_path).base_path + ".map";
    std::optional<ReadFile> map;
    if (options.map) {
        map = read_file(map_path);
        if (!map->bytes) return failed(map->error, map->explanation);
    }

    DecodeJob job = job_for(options);
    job.tiles = tiles.bytes->view();
    job.palette = palette.bytes->view();
    if (map) job.map = map->bytes->view();
    DecodeResult decoded = decode(job);
    if (decoded.error) {
        return failed(message_for(*decoded.error, {tiles_path, options.decode_palette, map_path}));
    }
    outcome.warnings += round_trip_warning(decoded.notes, file_name_of(names.base_path) + ".png");

    const std::string png_path = names.base_path + ".png";
    RunFiles files{
        {{png_path,
          [&decoded](const ByteSink& sink) { return render_indexed_png(decoded.picture, sink); }}},
        {tiles_path, options.decode_palette}};
    if (map) files.read.push_back(map_path);
    // The tiles are protected below; the palette and the map must not be
    // replaced either (`--palette hero.png`, say).
    for (const std::string& read : files.read) {
        const auto clash = check_output_paths(files.outputs, read);
        if (clash && clash->error == OutputError::would_overwrite_input) {
            return failed(message_for(*clash, read));
        }
    }
    FinishedRun finished = finish_run(std::move(files), options, tiles_path);
    if (finished.error) {
        outcome.warnings += finished.warning;
        return failed(std::move(*finished.error));
    }
    outcome.exit_status = 0;
    outcome.message = options.print_outputs ? std::move(finished.printed) : std::string();
    return outcome;
}

}  // namespace tessor
