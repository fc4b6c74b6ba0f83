/*
 * Converts one Tiled map into output files. The input is opened first and its snapshot kept, the
 * options are checked, then the map's bytes go to the converter, which gets further files and
 * their pictures through two callbacks. The paths of those files gather in one list that goes to
 * the writer with the product. A single outcome, failing until something replaces its status,
 * collects warnings and the message on the way.
 */
#include "app/run_tiled.hpp"

#include "app/finish_run.hpp"
#include "app/messages.hpp"
#include "app/options.hpp"
#include "app/read_picture.hpp"
#include "app/run_start.hpp"
#include "core/input_file.hpp"
#include "tiled/tiled_map.hpp"
#include "tiles/tile_format.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace tessor {
namespace {

// The options a map's run reads: the map says how its tiles are converted.
constexpr std::array<std::string_view, 13> map_options = {
    "-b",         "-dt",   "-dp",     "--out-dir",       "--stem",    "--name",    "--preview",
    "--c-source", "--asm", "--stats", "--print-outputs", "--depfile", "--compress"};

}  // namespace

// The path is listed before the open, so a file that fails to open is still in `read`. A path
// asked for twice is listed twice.
std::optional<ByteBuffer> read_named_file(const std::string& path, std::vector<std::string>& read) {
    read.push_back(path);
    OpenResult opened = open_input(path);
    if (opened.error) return std::nullopt;
    std::optional<ByteBuffer> bytes = read_whole_file(std::move(opened.file), opened.snapshot);
    if (bytes && !input_unchanged(opened.snapshot)) return std::nullopt;
    return bytes;
}

RunOutcome run_tiled(std::span<const char* const> arguments) {
    // The program name and the input path are skipped, so `arguments` must hold at least two
    // entries.
    const ParsedOptions parsed = parse_options(arguments.subspan(2));
    RunOutcome outcome{1, {}, ignored_arguments_warning(parsed.ignored)};
    // Moves `outcome` away, so the result has to be returned at once and `outcome` not used again.
    const auto failed = [&outcome](std::string message) {
        outcome.message = std::move(message);
        return std::move(outcome);
    };
    const std::string input_path = arguments[1];
    const auto cannot_read = [&](const ReadReason& reason) {
        outcome.warnings += read_failure_line(input_path, reason);
        return failed(message_for(PictureError::cannot_read, input_path));
    };
    OpenResult opened = open_input(input_path);
    if (opened.error == OpenError::cannot_read) return cannot_read(opened.reason);
    if (opened.error) return failed(message_for(*opened.error, input_path));
    // An input that cannot be opened is reported before a wrong option.
    if (parsed.error) return failed(message_for(*parsed.error));
    if (answers_help_or_version(parsed, outcome)) return outcome;
    for (const std::string_view given : parsed.given) {
        if (std::find(map_options.begin(), map_options.end(), given) == map_options.end()) {
            return failed(message_for(
                OptionError{OptionError::Kind::cannot_combine, std::string(given), input_path}));
        }
    }
    const RunOptions& options = parsed.settings;

    std::optional<ByteBuffer> bytes = read_whole_file(std::move(opened.file), opened.snapshot);
    if (!bytes) return cannot_read(opened.snapshot.read_failure);
    std::vector<std::string> read{input_path};
    const TiledFiles files{[&read](const std::string& path) { return read_named_file(path, read); },
                           [](ByteBuffer picture) {
                               return read_picture(std::move(picture),
                                                   max_tile_count(tile_format_for(16, false)));
                           }};
    TiledResult converted = convert_tiled_map(input_path, std::move(*bytes), files);
    // Checked before the conversion's own error, so a map edited during the run is reported as
    // changed and not as faulty.
    if (!input_unchanged(opened.snapshot)) return cannot_read({ReadReason::Kind::changed, {}});
    if (const auto* error = std::get_if<TiledError>(&converted)) return failed(message_for(*error));
    const Product& product = std::get<Product>(converted);

    return write_product(product, options, input_path, std::move(read), std::move(outcome));
}

}  // namespace tessor
