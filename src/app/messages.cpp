#include "app/messages.hpp"

namespace tessor {

const std::string_view usage_text =
    "TESSOR v0.1 ??.??.11\n"
    "\n"
    "This tools converts 16-color BMP into SNES tiles and palette\n"
    "and output binary files or single header for C compiler.\n\n"
    "Usage: tessor filename.bmp [param]\n"
    "Param: -b    output binary files (*.chr and *.pal), C header by default\n"
    "       -dt   disable tiles convertion\n"
    "       -dp   disable palette convertion\n"
    "       -256  convert to 256 colors mode instead of 16\n"
    "       -sNN  shift colors in palette\n\n";

namespace {

std::string cannot_read(const std::string& input_path) {
    return "ERR: Can't read file '" + input_path + "'\n";
}

std::string image_size_message() {
    return "ERR: Image size is invalid or too large\n";
}

std::string out_of_memory_message() {
    return "ERR: Not enough memory to convert the image\n";
}

}  // namespace

std::string message_for(OpenError error, const std::string& input_path) {
    switch (error) {
        case OpenError::cannot_open:
            return "ERR: Can't open file '" + input_path + "'\n";
        case OpenError::cannot_read:
            return cannot_read(input_path);
    }
    return cannot_read(input_path);
}

std::string message_for(const OptionError& error) {
    switch (error.kind) {
        case OptionError::Kind::unknown:
            return "ERR: Unknown option '" + error.option + "'\n";
        case OptionError::Kind::invalid_value:
            return "ERR: Invalid value for option '" + error.option + "'\n";
        case OptionError::Kind::needs:
            return "ERR: Option '" + error.option + "' needs '" + error.other + "'\n";
        case OptionError::Kind::cannot_combine:
            return "ERR: Options '" + error.option + "' and '" + error.other +
                   "' can't be combined\n";
    }
    return "ERR: Unknown option '" + error.option + "'\n";
}

std::string message_for(PictureError error, const std::string& input_path) {
    switch (error) {
        case PictureError::cannot_read:
            return cannot_read(input_path);
        case PictureError::not_bmp:
            return "ERR: Not BMP file format\n";
        case PictureError::bmp_truncated:
            return "ERR: BMP file is truncated or corrupt\n";
        case PictureError::misaligned:
            return "ERR: Width and height should be 8px aligned\n";
        case PictureError::bmp_unsupported:
            return "ERR: Only uncompressed 16 and 256 colors BMP supported\n";
        case PictureError::bad_size:
            return image_size_message();
        case PictureError::png_corrupt:
            return "ERR: PNG file is truncated or corrupt\n";
        case PictureError::out_of_memory:
            return out_of_memory_message();
    }
    return "ERR: Not BMP file format\n";
}

std::string message_for(EncodeError error) {
    switch (error) {
        case EncodeError::too_large:
            return image_size_message();
        case EncodeError::out_of_memory:
            return out_of_memory_message();
    }
    return out_of_memory_message();
}

std::string mode7_size_message() {
    return "ERR: Mode 7 pictures are at most 1024x1024 pixels\n";
}

std::string sprite_alignment_message(std::int32_t sprite_size) {
    return "ERR: Width and height should be multiples of " + std::to_string(sprite_size) + " px\n";
}

std::string message_for(const MapError& error) {
    const std::string cell = "ERR: Tile at column " + std::to_string(error.column) + ", row " +
                             std::to_string(error.row);
    switch (error.kind) {
        case MapError::Kind::mixed_palette_rows:
            return cell + " uses more than one palette row\n";
        case MapError::Kind::palette_row_too_high:
            return cell + " needs palette row " + std::to_string(error.palette_row) +
                   "; a tilemap has rows 0 to 7\n";
        case MapError::Kind::too_many_tiles:
            return "ERR: The tilemap needs " + std::to_string(error.tile_count) +
                   " tiles from tile " + std::to_string(error.tile_base) +
                   "; it can address tiles 0 to " + std::to_string(error.highest_tile_number) +
                   "\n";
        case MapError::Kind::out_of_memory:
            return out_of_memory_message();
    }
    return out_of_memory_message();
}

std::string message_for(OutputError error, const std::string& input_path) {
    switch (error) {
        case OutputError::cannot_create:
            return "ERR: Can't create output file\n";
        case OutputError::would_overwrite_input:
            return "ERR: Output would overwrite input file '" + input_path + "'\n";
    }
    return "ERR: Can't create output file\n";
}

}  // namespace tessor
