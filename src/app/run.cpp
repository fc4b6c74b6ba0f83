#include "app/run.hpp"

#include "app/messages.hpp"
#include "app/options.hpp"
#include "bmp/bmp_loader.hpp"
#include "bmp/input_file.hpp"
#include "bmp/palette.hpp"
#include "output/binary_writer.hpp"
#include "output/c_header_writer.hpp"
#include "output/output_names.hpp"
#include "tiles/tile_converter.hpp"
#include "tiles/tile_layout.hpp"

#include <string>

namespace tessor {
namespace {

RunOutcome failed(std::string message) {
    return {1, std::move(message)};
}

}  // namespace

RunOutcome run_tessor(std::span<const char* const> arguments) {
    if (arguments.size() < 2) return {0, std::string(usage_text)};

    // The input is opened before any option is looked at, whatever it is called.
    const std::string input_path = arguments[1];
    OpenResult opened = open_input(input_path);
    if (opened.error) return failed(message_for(*opened.error, input_path));

    const ConvertSettings settings = parse_options(arguments.subspan(2));

    LoadResult loaded = load_bmp(std::move(opened.file), settings);
    if (loaded.error) return failed(message_for(*loaded.error, input_path));
    BmpImage image = std::move(loaded.image);

    TileBuffer tiles;
    tiles.bytes = allocate_bytes(static_cast<std::size_t>(
        tile_buffer_size(image.width, image.height, settings.color_count)));
    if (!tiles.bytes.data) return failed(out_of_memory_message());

    // Both conversions always run; the enable options only choose what is written.
    PaletteTable palette;
    convert_palette(image, settings, palette);
    convert_all_tiles(image, settings, tiles);
    image.file_bytes = ByteBuffer{};

    const OutputNames names = make_output_names(input_path);
    const auto written = settings.binary_output
                             ? write_binary_files(input_path, names, settings, tiles, palette)
                             : write_c_header(input_path, names, settings, tiles, palette);
    if (written) return failed(message_for(*written, input_path));
    return {0, ""};
}

}  // namespace tessor
