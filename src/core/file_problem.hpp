// What an editor's file holds that the converter cannot take, or where the
// file is broken, with what the message names. The reader fills it; the entry
// turns it into words.
#pragma once

#include <cstdint>
#include <string>

namespace tessor {

struct FileProblem {
    enum class Kind {
        // Broken files.
        truncated_header,  // shorter than the 128-byte header
        no_frames,         // the header counts no frame
        frame_mark,        // `frame` does not start with 0xF1FA
        truncated_frame,   // `frame` runs past the end of the file
        chunk_size,        // a chunk of `frame` is smaller than its header or runs past its frame
        truncated_chunk,   // a chunk of type `value` in `frame` ends inside its own fields
        layer_level,       // layer `value` (`layer`) sits below no group
        layer_type,        // layer `value` (`layer`) has the unknown type `other`
        cel_layer,         // a cel of `frame` names layer `value`, which does not exist
        cel_twice,         // `frame` holds two cels for `layer`
        cel_type,          // the cel of `layer` in `frame` has the unknown type `value`
        cel_short,  // the raw cel of `layer` in `frame` holds fewer than `value` x `other` pixels
        zlib_corrupt,   // the compressed cel of `layer` in `frame` does not inflate
        zlib_short,     // ... inflates to fewer than its `value` x `other` pixels
        zlib_bomb,      // ... inflates past its `value` x `other` pixels
        missing_link,   // the cel of `layer` in `frame` links to frame `value`, with no cel there
        palette_range,  // a palette chunk sets entry `value` of a palette of `other` entries
        // What the converter cannot honour.
        colour_depth,     // the header's colour depth `value` is not 8, 16 or 32
        blend_mode,       // visible `layer` is drawn with blend mode `value`
        group_blending,   // visible group `layer` has opacity `value` or blend mode `other`
        tilemap_layer,    // visible `layer` is a tilemap
        z_index,          // the cel of `layer` in `frame` has z-index `value`
        indexed_opacity,  // an indexed file draws `layer` in `frame` at opacity `value`
    };
    Kind kind = Kind::truncated_header;
    std::int64_t frame = 0;
    std::string layer;  // the layer's name, as the file spells it
    std::int64_t value = 0;
    std::int64_t other = 0;
};

}  // namespace tessor
