#include "app/run.hpp"

#include "app/finish_run.hpp"
#include "app/frames_sheet.hpp"
#include "app/messages.hpp"
#include "app/options.hpp"
#include "app/read_picture.hpp"
#include "app/run_decode.hpp"
#include "app/run_scene.hpp"
#include "app/run_start.hpp"
#include "app/run_tiled.hpp"
#include "convert/convert.hpp"
#include "core/input_file.hpp"
#include "scene/scene_lookalike.hpp"
#include "tiled/tiled_map.hpp"

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tessor {
namespace {

// Help and version come first only; anywhere else the first argument is the input.
std::optional<RunOutcome> informational(std::string_view first_argument) {
    if (first_argument == "--help" || first_argument == "-h") return RunOutcome{0, help_text(), {}};
    if (first_argument == "--version") return RunOutcome{0, version_text(), {}};
    return std::nullopt;
}

// The job's settings, from what the options say.
Job job_for(Picture picture, const RunOptions& options) {
    Job job{std::move(picture),
            tile_format_for(options.color_count, options.mode7),
            {},
            options.sprite_size,
            std::nullopt,
            std::nullopt};
    job.palette.shift = static_cast<std::uint8_t>(options.color_shift);
    job.palette.build = options.build_palette;
    job.palette.transparent = options.transparent;
    job.palette.backdrop = options.backdrop;
    job.palette.max_rows = options.max_rows;
    job.palette.reduce = options.reduce;
    job.palette.dither = options.dither;
    if (options.map) job.map = options.map_settings;
    if (options.metasprite_sheet) job.metasprites = options.metasprites;
    return job;
}

// A palette as tessor writes it: little-endian words, whole rows of the
// format's size, at least one and at most 8 (one of 256 words for 256-colour
// tiles, whose palette has no rows). nullopt for anything else.
std::optional<std::vector<std::uint16_t>> read_palette_file(const std::string& path,
                                                            const TileFormat& format) {
    OpenResult opened = open_input(path);
    if (opened.error) return std::nullopt;
    std::optional<ByteBuffer> bytes = read_whole_file(std::move(opened.file), opened.snapshot);
    if (!bytes) return std::nullopt;
    const auto row_bytes = 2 * static_cast<std::size_t>(format.colors());
    const std::size_t most_rows = format.colors() >= 256 ? 1 : 8;
    if (bytes->size == 0 || bytes->size % row_bytes != 0 || bytes->size / row_bytes > most_rows) {
        return std::nullopt;
    }
    std::vector<std::uint16_t> words(bytes->size / 2);
    for (std::size_t i = 0; i < words.size(); ++i) {
        words[i] = static_cast<std::uint16_t>(bytes->data[2 * i] | (bytes->data[2 * i + 1] << 8));
    }
    return words;
}

// A run's failure: the message, and what standard error adds to it.
struct Failure {
    std::string message;
    std::string warning;
};

Failure cannot_read(const std::string& path, const ReadReason& reason) {
    return {message_for(PictureError::cannot_read, path), read_failure_line(path, reason)};
}

constexpr ReadReason changed_while_read{ReadReason::Kind::changed, {}};

// --metasprites frames: the Aseprite file's frames as the sheet, their size
// as the frame size, and the tags and durations for the writers.
std::variant<Picture, Failure> read_frames(ByteBuffer file_bytes, const OpenResult& opened,
                                           const std::string& path, const TileFormat& format,
                                           MetaspriteSettings& settings) {
    FramesSheet sheet = read_frames_sheet(std::move(file_bytes), max_tile_count(format));
    if (sheet.refusal == FramesSheet::Refusal::not_aseprite)
        return Failure{frames_need_aseprite_message(), {}};
    if (sheet.refusal == FramesSheet::Refusal::frame_size) {
        return Failure{
            message_for(OptionError{OptionError::Kind::invalid_value, "--metasprites", {}}), {}};
    }
    if (sheet.refusal == FramesSheet::Refusal::tag_names)
        return Failure{tag_clash_message(path, sheet.clash[0], sheet.clash[1]), {}};
    if (sheet.read.error) {
        if (!input_unchanged(opened.snapshot)) return cannot_read(path, changed_while_read);
        return Failure{message_for(sheet.read, path), {}};
    }
    settings.frame_width = sheet.frame_width;
    settings.frame_height = sheet.frame_height;
    settings.timing = std::move(sheet.timing);
    return std::move(sheet.read.picture);
}

// The input's picture, read from the file opened; a file changed under the
// run explains whatever is wrong with its bytes.
// `frames`: --metasprites frames, filled from the file.
std::variant<Picture, Failure> read_input_picture(OpenResult& opened, const std::string& path,
                                                  const TileFormat& format,
                                                  MetaspriteSettings* frames) {
    std::optional<ByteBuffer> file_bytes = read_whole_file(std::move(opened.file), opened.snapshot);
    if (!file_bytes) return cannot_read(path, opened.snapshot.read_failure);
    // Known before the bytes go to the reader: what a file that is no picture looks like.
    const bool scene_like = looks_like_scene_file(file_bytes->view());
    if (frames != nullptr)
        return read_frames(std::move(*file_bytes), opened, path, format, *frames);
    PictureResult read = read_picture(std::move(*file_bytes), max_tile_count(format));
    if (!read.error) return std::move(read.picture);
    if (!input_unchanged(opened.snapshot)) return cannot_read(path, changed_while_read);
    const bool hint = *read.error == PictureError::not_bmp && scene_like;
    return Failure{message_for(read, path), hint ? scene_file_hint(path) : std::string()};
}

}  // namespace

RunOutcome run_tessor(std::span<const char* const> arguments) {
    if (arguments.size() < 2) return {0, std::string(usage_text), {}};
    if (auto outcome = informational(arguments[1])) return std::move(*outcome);
    if (asks_for_scene(arguments)) return run_scene(arguments);
    if (asks_for_decode(arguments)) return run_decode(arguments);
    if (names_tiled_map(arguments[1])) return run_tiled(arguments);

    // The options are read at once, so that every ignored one is reported
    // first; their errors come after the input's.
    const ParsedOptions parsed = parse_options(arguments.subspan(2));
    RunOutcome outcome{1, {}, ignored_arguments_warning(parsed.ignored)};
    const auto failed = [&outcome](Failure failure) {
        outcome.message = std::move(failure.message);
        outcome.warnings += failure.warning;
        return std::move(outcome);
    };

    const std::string input_path = arguments[1];
    // The input is opened before any option is looked at, whatever it is called.
    OpenResult opened = open_input(input_path);
    if (opened.error == OpenError::cannot_read)
        return failed(cannot_read(input_path, opened.reason));
    if (opened.error) return failed({message_for(*opened.error, input_path), {}});
    if (parsed.error) return failed({message_for(*parsed.error), {}});
    if (answers_help_or_version(parsed, outcome)) return outcome;
    const RunOptions& options = parsed.settings;
    for (const auto& [first, given] :
         {std::pair{"--scene", &options.scene}, std::pair{"--decode", &options.decode}}) {
        if (!given->empty()) {
            return failed(
                {message_for(OptionError{OptionError::Kind::cannot_combine, first, input_path}),
                 {}});
        }
    }

    const TileFormat format = tile_format_for(options.color_count, options.mode7);
    MetaspriteSettings sheet_settings = options.metasprites;
    const bool from_frames = options.metasprite_sheet && sheet_settings.from_frames;
    std::variant<Picture, Failure> read =
        read_input_picture(opened, input_path, format, from_frames ? &sheet_settings : nullptr);
    if (auto* failure = std::get_if<Failure>(&read)) return failed(std::move(*failure));
    Job job = job_for(std::move(std::get<Picture>(read)), options);
    if (from_frames) job.metasprites = std::move(sheet_settings);
    if (!options.palette_from.empty()) {
        job.palette.given = read_palette_file(options.palette_from, format);
        if (!job.palette.given) return failed({palette_file_message(options.palette_from), {}});
    }
    ConvertResult converted = convert(std::move(job));
    // The conversion has read the input's bytes for the last time; a file
    // changed under the run explains whatever went wrong with it.
    if (!input_unchanged(opened.snapshot))
        return failed(cannot_read(input_path, changed_while_read));
    if (const auto* error = std::get_if<ConvertError>(&converted)) {
        return failed({message_for(*error), {}});
    }
    const Product& product = std::get<Product>(converted);
    if (product.pixels_past_first_row > 0) {
        outcome.warnings += past_first_row_warning(product.pixels_past_first_row);
    }

    std::vector<std::string> files_read{input_path};
    if (!options.palette_from.empty()) files_read.push_back(options.palette_from);
    return write_product(product, options, input_path, std::move(files_read), std::move(outcome));
}

}  // namespace tessor
