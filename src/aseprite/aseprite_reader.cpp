/*
 * Turns the bytes of an Aseprite file into pictures, frame durations and tags. The structure is
 * parsed first, then colour depth, size and tile budget are checked before frames are drawn, so
 * refused files cost no drawing. The single-picture reader runs the same path for one frame and
 * keeps only its picture.
 */
#include "aseprite/aseprite_reader.hpp"

#include "aseprite/aseprite_structure.hpp"
#include "aseprite/frame_compositor.hpp"

namespace tessor {
namespace {

AsepriteResult failure(PictureError error, FileProblem problem = {}) {
    AsepriteResult result;
    result.error = error;
    result.problem = std::move(problem);
    return result;
}

}  // namespace

bool is_aseprite_file(std::span<const std::uint8_t> bytes) {
    return has_aseprite_signature(bytes);
}

AsepriteResult read_aseprite(std::span<const std::uint8_t> bytes, std::int64_t max_tiles,
                             bool all_frames) {
    StructureResult read = read_aseprite_structure(bytes);
    if (auto* problem = std::get_if<FileProblem>(&read)) {
        return failure(PictureError::editor_file, std::move(*problem));
    }
    const AsepriteStructure& structure = std::get<AsepriteStructure>(read);
    const AsepriteHeader& header = structure.header;
    if (header.depth != 8 && header.depth != 16 && header.depth != 32) {
        return failure(PictureError::editor_file,
                       {FileProblem::Kind::colour_depth, 0, {}, header.depth, 0});
    }
    if (header.width % 8 != 0 || header.height % 8 != 0) return failure(PictureError::misaligned);
    const std::int64_t frame_count = all_frames ? header.frames : 1;
    // Widened to 64 bits before multiplying. A 256x224 canvas gives 32 * 28 = 896 tiles, and ten
    // frames drawn together count as 8960 against `max_tiles`.
    const std::int64_t tiles = std::int64_t{header.width} / 8 * (header.height / 8);
    if (tiles * frame_count > max_tiles) return failure(PictureError::bad_size);

    ComposedFrames composed = compose_frames(structure, frame_count);
    if (composed.error) return failure(*composed.error, std::move(composed.problem));
    AsepriteResult result;
    // Walks every frame of the file, not just the drawn ones, so undrawn frames keep their
    // duration and have no picture.
    for (std::size_t f = 0; f < structure.frames.size(); ++f) {
        AsepriteFrame frame;
        frame.duration_ms = structure.frames[f].duration_ms;
        if (f < composed.frames.size()) frame.picture = std::move(composed.frames[f]);
        result.sprite.frames.push_back(std::move(frame));
    }
    for (const AsepriteTag& tag : structure.tags) {
        result.sprite.tags.push_back({tag.name, tag.from, tag.to});
    }
    return result;
}

PictureResult read_aseprite_picture(ByteBuffer file_bytes, std::int64_t max_tiles) {
    AsepriteResult read = read_aseprite(file_bytes.view(), max_tiles, false);
    if (read.error) return {IndexedPicture{}, read.error, std::move(read.problem)};
    // Relies on a successful read bringing at least one frame with its picture drawn.
    return {std::move(*read.sprite.frames.front().picture), std::nullopt, {}};
}

}  // namespace tessor
