/*
 * Turns the bytes of an Aseprite file into one wide picture with its frames in a row, plus a tick
 * count for each frame and the tag ranges. read_frames_sheet leads: it checks the kind of file,
 * reads the sprite, checks the first frame's size, and then lay_out builds the sheet through
 * frames_side_by_side. A stage that fails can leave the result partly filled, so a caller must
 * look at both refusal and read.error before it uses the picture. Size, format and palette come
 * from the first frame, so the others must match it.
 */
#include "app/frames_sheet.hpp"

#include "aseprite/aseprite_reader.hpp"
#include "core/identifier.hpp"

#include <algorithm>
#include <cstring>
#include <span>

namespace tessor {
namespace {

// Sides are whole 8-pixel tiles: 24 passes, 20 fails the remainder test and 136 the upper bound.
bool is_frame_side(std::int32_t side) {
    return side >= 8 && side <= 128 && side % 8 == 0;
}

std::int32_t width_of(const Picture& picture) {
    return std::visit([](const auto& p) { return p.width; }, picture);
}
std::int32_t height_of(const Picture& picture) {
    return std::visit([](const auto& p) { return p.height; }, picture);
}

// Every frame's rows side by side; `row_bytes` and `row_of` say where a
// frame's row lies. Empty storage when memory runs out.
template <typename RowOf>
ByteBuffer frames_side_by_side(std::span<const AsepriteFrame> frames, std::int64_t row_bytes,
                               std::int32_t height, const RowOf& row_of) {
    // Three frames of 8 bytes a row make a sheet row of 24, so row 1 of frame 2 lands at 1 * 24 +
    // 2 * 8 = 40. A frame's rows lie a whole sheet row apart, which is why they are copied one at
    // a time.
    const auto sheet_row = static_cast<std::size_t>(row_bytes) * frames.size();
    ByteBuffer sheet = allocate_bytes(sheet_row * static_cast<std::size_t>(height));
    if (!sheet.data) return sheet;
    for (std::size_t f = 0; f < frames.size(); ++f) {
        for (std::int32_t y = 0; y < height; ++y) {
            std::memcpy(sheet.data.get() + static_cast<std::size_t>(y) * sheet_row +
                            f * static_cast<std::size_t>(row_bytes),
                        row_of(*frames[f].picture, y), static_cast<std::size_t>(row_bytes));
        }
    }
    return sheet;
}

PictureResult lay_out(std::span<const AsepriteFrame> frames) {
    const Picture& first = *frames.front().picture;
    const std::int32_t width = width_of(first);
    const std::int32_t height = height_of(first);
    const auto across = static_cast<std::int32_t>(frames.size());
    PictureResult result;
    if (const auto* indexed = std::get_if<IndexedPicture>(&first)) {
        // Widths are multiples of 8 here, so the division leaves no remainder: 8 pixels at 4 bits
        // are 4 bytes.
        const std::int64_t row_bytes = std::int64_t{width} * indexed->bits_per_pixel / 8;
        IndexedPicture sheet;
        sheet.width = width * across;
        sheet.height = height;
        sheet.bits_per_pixel = indexed->bits_per_pixel;
        sheet.colors = indexed->colors;
        sheet.alphas = indexed->alphas;
        sheet.storage = frames_side_by_side(
            frames, row_bytes, height,
            [](const Picture& p, auto y) { return std::get<IndexedPicture>(p).row(y); });
        // Has to follow the assignment of storage, because top_row points into that buffer. Rows
        // run top down, so the step is positive.
        sheet.top_row = sheet.storage.data.get();
        sheet.row_step = row_bytes * across;
        if (!sheet.storage.data) result.error = PictureError::out_of_memory;
        result.picture = std::move(sheet);
        return result;
    }
    ColorPicture sheet;
    sheet.width = width * across;
    sheet.height = height;
    sheet.pixels = frames_side_by_side(
        frames, std::int64_t{4} * width, height,
        [](const Picture& p, auto y) { return std::get<ColorPicture>(p).row(y); });
    if (!sheet.pixels.data) result.error = PictureError::out_of_memory;
    result.picture = std::move(sheet);
    return result;
}

// Two tags whose names make one identifier would define NAME_%s_FIRST twice.
std::optional<std::array<std::string, 2>> clashing_tags(const std::vector<FrameTag>& tags) {
    // Comparing each tag with those before it puts the earlier one first in the answer. None or
    // one tag can't clash.
    for (std::size_t i = 0; i < tags.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (c_identifier(tags[i].name) == c_identifier(tags[j].name))
                return std::array<std::string, 2>{tags[j].name, tags[i].name};
        }
    }
    return std::nullopt;
}

}  // namespace

std::uint8_t duration_ticks(std::int64_t milliseconds) {
    // Adding 500 before the division rounds halves up: 25 ms gives (1500 + 500) / 1000 = 2, and 8
    // ms gives 980 / 1000 = 0. Negative times count as 0. The cap comes before the cast, or 256
    // ticks would wrap to 0.
    const std::int64_t ticks = (std::max<std::int64_t>(milliseconds, 0) * 60 + 500) / 1000;
    return static_cast<std::uint8_t>(std::min<std::int64_t>(ticks, 255));
}

FramesSheet read_frames_sheet(ByteBuffer file_bytes, std::int64_t max_tiles) {
    FramesSheet sheet;
    if (!is_aseprite_file(file_bytes.view())) {
        sheet.refusal = FramesSheet::Refusal::not_aseprite;
        return sheet;
    }
    AsepriteResult read = read_aseprite(file_bytes.view(), max_tiles, true);
    if (read.error) {
        sheet.read.error = read.error;
        sheet.read.problem = read.problem;
        return sheet;
    }
    const std::vector<AsepriteFrame>& frames = read.sprite.frames;
    if (frames.empty() || !frames.front().picture) {
        sheet.refusal = FramesSheet::Refusal::frame_size;
        return sheet;
    }
    sheet.frame_width = width_of(*frames.front().picture);
    sheet.frame_height = height_of(*frames.front().picture);
    if (!is_frame_side(sheet.frame_width) || !is_frame_side(sheet.frame_height)) {
        sheet.refusal = FramesSheet::Refusal::frame_size;
        return sheet;
    }
    sheet.read = lay_out(frames);
    for (const AsepriteFrame& frame : frames)
        sheet.timing.durations.push_back(duration_ticks(frame.duration_ms));
    for (const AsepriteTagRange& tag : read.sprite.tags) {
        sheet.timing.tags.push_back(
            {tag.name, static_cast<std::int32_t>(tag.from), static_cast<std::int32_t>(tag.to)});
    }
    // Checked last, so on a clash the picture and the timing are already filled in; refusal alone
    // tells of it.
    if (auto clash = clashing_tags(sheet.timing.tags)) {
        sheet.refusal = FramesSheet::Refusal::tag_names;
        sheet.clash = std::move(*clash);
    }
    return sheet;
}

}  // namespace tessor
