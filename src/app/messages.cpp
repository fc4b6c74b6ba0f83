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

std::string message_for(LoadError error, const std::string& input_path) {
    switch (error) {
        case LoadError::cannot_read:
            return cannot_read(input_path);
        case LoadError::not_bmp:
            return "ERR: Not BMP file format\n";
        case LoadError::truncated:
            return "ERR: BMP file is truncated or corrupt\n";
        case LoadError::misaligned:
            return "ERR: Width and height should be 8px aligned\n";
        case LoadError::unsupported:
            return "ERR: Only uncompressed 16 and 256 colors BMP supported\n";
        case LoadError::bad_size:
            return "ERR: Image size is invalid or too large\n";
    }
    return "ERR: Not BMP file format\n";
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

std::string out_of_memory_message() {
    return "ERR: Not enough memory to convert the image\n";
}

}  // namespace tessor
