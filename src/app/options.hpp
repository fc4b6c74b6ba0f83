// Reading the options that follow the input path.
#pragma once

#include "convert/job.hpp"
#include "core/picture.hpp"
#include "output/output_request.hpp"
#include "tilemap/map_settings.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessor {

struct OptionError {
    enum class Kind {
        unknown,         // an argument starting with "--" that names no option
        invalid_value,   // missing, not a decimal number, out of range, or given to a flag
        needs,           // `option` only works together with `other`
        cannot_combine,  // `option` and `other` contradict each other
    };
    Kind kind = Kind::unknown;
    std::string option;  // the argument (unknown) or the option's name
    std::string other;
};

enum class RunAction { convert, show_help, show_version };

// What the options ask of one run, before the picture is read.
struct RunOptions {
    std::int32_t color_count = 16;  // 4, 16 or 256: the last of -4 and -256 given
    bool mode7 = false;             // Mode 7 tiles (256 colours, a byte a pixel)
    std::int32_t sprite_size = 0;   // 16, 32 or 64: cells laid out as a sprite sheet; 0: none
    // Held modulo 256: only those bits can change an output byte, and a sum with a
    // colour index can then never overflow or turn negative.
    std::int32_t color_shift = 0;
    bool map = false;
    MapSettings map_settings;
    // --metasprites: the picture is a sheet of frames, drawn by sprites.
    bool metasprite_sheet = false;
    MetaspriteSettings metasprites;
    bool build_palette = false;  // --build-palette, or implied by --palette-from
    std::optional<Color> transparent;
    std::optional<Color> backdrop;
    std::optional<std::int32_t> max_rows;
    std::string palette_from;  // empty: none
    bool reduce = false;       // --reduce: fit a picture of too many colours
    bool dither = false;       // --dither, with --reduce
    std::string scene;         // --scene FILE; empty: a picture is converted
    // --decode FILE: tiles drawn back as a picture, with the colours of --palette
    // FILE, as the map --map-width cells wide (0: the map's own rows).
    std::string decode;
    std::string decode_palette;
    std::int32_t map_width = 0;
    OutputRequest output;
    // --print-outputs: the run stops before writing and names its outputs.
    bool print_outputs = false;
    std::string depfile;  // --depfile D: also a Makefile rule of outputs and files read
};

struct ParsedOptions {  // `error` set means nothing else is meaningful
    RunOptions settings;
    RunAction action = RunAction::convert;
    std::optional<OptionError> error;
    // The arguments no option read (unknown single-dash options, more file
    // names), in order: still ignored, but the user hears of each.
    std::vector<std::string> ignored;
    std::vector<std::string_view> given;  // the options read, by name, in order
};

// `options` holds the arguments after the input path, read left to right; the
// first error wins. Single-dash arguments that name no option and arguments
// that do not start with "-" are skipped, as they always were, and listed in
// `ignored`.
ParsedOptions parse_options(std::span<const char* const> options);

// Every option, from the same table the parser reads.
std::string help_text();

// "tessor X.Y.Z\n"
std::string version_text();

}  // namespace tessor
