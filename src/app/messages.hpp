// Every text the program prints. Each error is one line starting with "ERR: ".
#pragma once

#include "app/options.hpp"
#include "core/input_file.hpp"
#include "core/picture.hpp"
#include "output/output_file.hpp"
#include "tilemap/tilemap.hpp"
#include "tiles/tile_encoder.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace tessor {

extern const std::string_view usage_text;

std::string message_for(OpenError error, const std::string& input_path);
std::string message_for(const OptionError& error);
std::string message_for(PictureError error, const std::string& input_path);
std::string message_for(EncodeError error);
// The picture cannot be cut into whole sprites of that size.
std::string sprite_alignment_message(std::int32_t sprite_size);
// A Mode 7 map's picture is larger than the plane.
std::string mode7_size_message();
std::string message_for(const MapError& error);
std::string message_for(OutputError error, const std::string& input_path);

}  // namespace tessor
