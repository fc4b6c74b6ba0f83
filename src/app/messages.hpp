// Every text the program prints. Each error is one line starting with "ERR: ".
#pragma once

#include "app/options.hpp"
#include "convert/product.hpp"
#include "core/input_file.hpp"
#include "core/picture.hpp"
#include "decode/decode.hpp"
#include "output/output_file.hpp"
#include "output/packed_outputs.hpp"
#include "tiled/tiled_map.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessor {

extern const std::string_view usage_text;

std::string message_for(OpenError error, const std::string& input_path);
std::string message_for(const OptionError& error);
std::string message_for(PictureError error, const std::string& input_path);
// A reader's failure, with what an editor's file holds in words.
std::string message_for(const PictureResult& read, const std::string& input_path);
// "ERR: hero.aseprite: layer 'shade' uses the blend mode multiply; ...".
std::string message_for(const FileProblem& problem, const std::string& input_path);
// The same without the path, for a scene, whose messages name the picture as written.
std::string message_for(const FileProblem& problem);
std::string message_for(const ConvertError& error);
std::string message_for(const MapError& error);
std::string message_for(const BuildError& error);
// --metasprites frames given a picture that is not an Aseprite file.
std::string frames_need_aseprite_message();
// --metasprites frames: two tags whose names make the same identifier.
std::string tag_clash_message(const std::string& input_path, const std::string& first,
                              const std::string& second);
// --palette-from names no palette tessor could have written.
std::string palette_file_message(const std::string& path);
std::string message_for(const OutputFailure& failure, const std::string& input_path);

// The files of a decode run, as given, for its messages.
struct DecodeFiles {
    std::string tiles;
    std::string palette;
    std::string map;
};
std::string message_for(const DecodeError& error, const DecodeFiles& files);
// One "WARN: " line for each way converting `picture_name` back would not
// give the files it was decoded from; empty when it gives them.
std::string round_trip_warning(const std::vector<RoundTripNote>& notes,
                               const std::string& picture_name);

// The line on standard error that says which file "Can't create output file"
// is about, and why: "tessor: cannot create 'out/hero.chr': No such file or
// directory". Empty for a failure that names its file already.
std::string output_failure_line(const OutputFailure& failure);

// The same for "Can't read file": "tessor: cannot read 'hero.png': ...".
std::string read_failure_line(const std::string& path, const ReadReason& reason);

// For a file given as a picture that looks like a scene file: "tessor: 'PATH'
// looks like a scene file; convert it with 'tessor --scene PATH'".
std::string scene_file_hint(const std::string& path);
// --depfile: a file the rule would name has a line break, which no rule can hold.
std::string depfile_name_message();
// -b --asm ca65: the binary files' names can't stand in a ca65 string.
std::string ca65_name_message(const std::string& file_name);

// --compress: bytes the format cannot pack, "ERR: Can't pack 'hero.chr' in zx0: it is empty".
std::string message_for(const PackFailure& failure);

// One "WARN: Ignored argument '...'" line for each, in order; empty for none.
std::string ignored_arguments_warning(const std::vector<std::string>& ignored);

// Indices kept without a map whose pixels lie past the first palette row.
std::string past_first_row_warning(std::int64_t pixels);
// A Tiled map refused: "ERR: FILE: " and what, in words.
std::string message_for(const TiledError& error);

}  // namespace tessor
