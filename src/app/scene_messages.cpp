/*
 * Turns the faults of a scene run into the text shown to the user. The main entry switches on the
 * fault's kind and picks what to blame: a picture by its written name, a key of the scene file by
 * its line, or video memory as a whole. Helpers read the scene through indexes and optional parts
 * that the fault implies, so fault and scene must belong together. Faults of Tiled maps have their
 * own functions outside that switch.
 */
#include "app/scene_messages.hpp"

#include "app/messages.hpp"

#include <string_view>

namespace tessor {
namespace {

// Joins with commas and a last "and": {1, 2, 3} gives "bg1, bg2 and bg3", {1} gives "bg1", and an
// empty list gives an empty string.
std::string layer_list(const std::vector<std::int32_t>& layers) {
    std::string text;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        if (i > 0) text += i + 1 == layers.size() ? " and " : ", ";
        text += "bg" + std::to_string(layers[i]);
    }
    return text;
}

// The layers of a share that need more rows than colour memory gives them.
std::string layer_rows_words(const CgramShare& share, const BuildError& error) {
    const std::string rows = " palette rows of " + std::to_string(share.row_words) + " colours";
    // A share with fewer than 8 rows is worded as having lost the others to bg3.
    const std::string room = share.most_rows < 8 ? " are left beside bg3's rows" : " are available";
    const std::string who = "the pictures of " + layer_list(share.layers);
    // Only `rows_needed` quotes an exact count from `error.rows`; `more_rows_needed` says just
    // that the limit was passed, and any other kind is told as a packing that was not found.
    switch (error.kind) {
        case BuildError::Kind::rows_needed:
            return who + " need " + std::to_string(error.rows) + rows + "; " +
                   std::to_string(share.most_rows) + room;
        case BuildError::Kind::more_rows_needed:
            return who + " need more than " + std::to_string(share.most_rows) + rows + "; " +
                   std::to_string(share.most_rows) + room;
        default:
            return "no packing of the colours of " + layer_list(share.layers) + " into " +
                   std::to_string(share.most_rows) + rows + " was found";
    }
}

// The rows all sheets' sprites need, in words after "FILE:LINE: ".
std::string sprite_rows_words(const BuildError& error) {
    const std::string rows = " palette rows of 15 colours";
    switch (error.kind) {
        case BuildError::Kind::rows_needed:
            return "the sprites of all sheets need " + std::to_string(error.rows) + rows +
                   "; 8 are available";
        case BuildError::Kind::more_rows_needed:
            return "the sprites of all sheets need more than 8" + rows;
        default:
            return "no packing of the sprites' colours into 8" + rows + " was found";
    }
}

std::string video_memory_message(const std::string& what) {
    return "ERR: The scene does not fit in video memory: " + what + "\n";
}

// A fault of all sheets together: at the [sprites] line, or, for their
// tiles, the video memory's.
std::string sprites_message(const Scene& scene, const std::string& scene_path,
                            const ConvertError& error) {
    // Reads `scene.sprites` directly, so this kind of fault needs a scene that has a [sprites]
    // section.
    if (error.kind == ConvertError::Kind::palette) {
        return scene_file_message(scene_path, scene.sprites->line,
                                  sprite_rows_words(error.palette));
    }
    if (error.kind == ConvertError::Kind::sprite_tiles) {
        return video_memory_message("the sprites need " + std::to_string(error.tiles) +
                                    " tiles; the console has 512");
    }
    return message_for(error);
}

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// An animated layer's fault, at its `frames` key.
std::string frames_message(const Scene& scene, const std::string& scene_path,
                           const SceneFault& fault) {
    // `fault.layer` is a position in `scene.layers`, while `layer.layer` is the background number
    // shown to the user, so the two can differ.
    const SceneLayer& layer = scene.layers[fault.layer];
    // Built before the kind is looked at, so `fault.frame` must be a valid index into the layer's
    // frames for every kind sent here, even those whose text leaves it out.
    const std::string frame = "frame " + std::to_string(fault.frame) + " (" +
                              quoted(layer.frames[fault.frame].written) + ")";
    std::string what;
    if (fault.kind == SceneFault::Kind::frame_size) {
        what = frame + " is not of the size of the layer's picture (" +
               quoted(layer.pictures.front().written) + "): every frame should be";
    } else if (fault.kind == SceneFault::Kind::first_frame) {
        what = frame + " does not show what the layer's picture (" +
               quoted(layer.pictures.front().written) +
               ") shows: frame 0 is the picture the layer starts with";
    } else if (fault.kind == SceneFault::Kind::dma_table) {
        // `fault.tiles` carries a byte count here, set against the largest 16-bit value.
        what = "the frames of bg" + std::to_string(layer.layer) + " need " +
               std::to_string(fault.tiles) +
               " bytes of transfers; a 16-bit frame offset reaches 65535";
    } else {
        // The caller sends four kinds, which leaves `anim_tiles` for this branch; `fault.tiles` is
        // bytes again, and 24 bits give 2^24 = 16777216.
        what = "the frames of bg" + std::to_string(layer.layer) + " hold " +
               std::to_string(fault.tiles) +
               " bytes of tiles; a transfer's 24-bit source offset reaches 16 MiB (16777216 bytes)";
    }
    return scene_file_message(scene_path, layer.frames_line, what);
}

}  // namespace

std::string scene_file_message(const std::string& scene_path, std::int32_t line,
                               const std::string& what) {
    return "ERR: " + scene_error_text(scene_path, line, what) + "\n";
}

// Takes the prefix off and puts it back before the name: "ERR: Too big" for a.png becomes "ERR:
// a.png: Too big". A line end has to come from `message`, and text without the prefix is used
// whole.
std::string scene_picture_message(const std::string& written, const std::string& message) {
    constexpr std::string_view prefix = "ERR: ";
    const std::string_view rest = std::string_view(message).starts_with(prefix)
                                      ? std::string_view(message).substr(prefix.size())
                                      : std::string_view(message);
    return std::string(prefix) + written + ": " + std::string(rest);
}

std::string scene_map_message(const std::string& scene_path, const ScenePicture& given,
                              const TiledError& error) {
    if (error.kind == TiledError::Kind::no_such_layer) {
        return scene_file_message(scene_path, given.tiled_layer_line,
                                  "the map " + quoted(given.written) + " has no tile layer named " +
                                      quoted(given.tiled_layer));
    }
    // Only a fault in the map itself is renamed to the path as written; one in another file, such
    // as a tileset, keeps the path the error came with.
    TiledError named = error;
    if (named.file == given.resolved) named.file = given.written;
    return message_for(named);
}

std::string scene_map_tile_size_message(const std::string& scene_path, const ScenePicture& given,
                                        std::int32_t tile_size) {
    const std::string size = std::to_string(tile_size);
    return scene_file_message(scene_path, given.line,
                              "the map " + quoted(given.written) + " has tiles of " + size + "x" +
                                  size + " pixels; a scene's layer takes 8x8 tiles");
}

std::string scene_fault_message(const Scene& scene, const std::string& scene_path,
                                const SceneFault& fault) {
    switch (fault.kind) {
        case SceneFault::Kind::picture:
            // `fault.picture` counts in the order of `scene_pictures`, so the fault must have been
            // numbered in that same order.
            return scene_picture_message(scene_pictures(scene)[fault.picture]->written,
                                         message_for(fault.error));
        case SceneFault::Kind::layer_rows:
            return scene_file_message(scene_path, scene.layers[fault.layer].line,
                                      layer_rows_words(fault.share, fault.error.palette));
        case SceneFault::Kind::layer_tiles: {
            const SceneLayer& layer = scene.layers[fault.layer];
            return scene_file_message(
                scene_path, layer.line,
                "the pictures of bg" + std::to_string(layer.layer) + " need " +
                    std::to_string(fault.tiles) +
                    " tiles (the blank tile 0 among them); a map entry numbers 1024");
        }
        case SceneFault::Kind::sprites:
            return sprites_message(scene, scene_path, fault.error);
        case SceneFault::Kind::video_memory:
            if (fault.plan.line != 0)
                return scene_file_message(scene_path, fault.plan.line, fault.plan.what);
            return video_memory_message(fault.plan.what);
        case SceneFault::Kind::frame_size:
        case SceneFault::Kind::first_frame:
        case SceneFault::Kind::dma_table:
        case SceneFault::Kind::anim_tiles:
            return frames_message(scene, scene_path, fault);
        case SceneFault::Kind::gradient_height:
            // Needs a scene with a gradient; `fault.tiles` holds the picture's height in lines
            // here.
            return scene_file_message(scene_path, scene.gradient->line,
                                      "the gradient (" + quoted(scene.gradient->written) + ") is " +
                                          std::to_string(fault.tiles) +
                                          " lines tall; it should have one for each of the "
                                          "screen's 224");
        case SceneFault::Kind::out_of_memory:
        case SceneFault::Kind::picture_count:  // the run reads every picture the scene lists
            break;
    }
    // Reached by the kinds that break out above. The switch has no default, so a compiler can warn
    // when a new kind is left out.
    return message_for(ConvertError{});
}

}  // namespace tessor
