/*
 * Turns the bytes of an Aseprite file into an AsepriteStructure, or into the first FileProblem
 * met. read_aseprite_structure walks the frames, read_frame_chunks the chunks of one frame, and
 * ChunkReader hands the data of the types it knows to their readers, which take it apart through a
 * FieldReader. Sizes are checked from the outside in, frame against file and chunk against frame,
 * so a chunk's reader can't run into its neighbour. One ChunkReader serves all frames, and its
 * finish() must run at the end to settle which palette counts.
 */
#include "aseprite/aseprite_structure.hpp"

#include <algorithm>
#include <array>

namespace tessor {
namespace {

constexpr std::size_t header_bytes = 128;
// The sizes written in the file count these headers in, so a frame of less than 16 bytes or a
// chunk of less than 6 is refused.
constexpr std::size_t frame_header_bytes = 16;
constexpr std::size_t chunk_header_bytes = 6;
constexpr std::uint16_t header_magic = 0xA5E0;
constexpr std::uint16_t frame_magic = 0xF1FA;
constexpr std::size_t max_colors = 256;  // what an 8-bit pixel can index

enum ChunkType : std::uint16_t {
    old_palette_8bit = 0x0004,
    old_palette_6bit = 0x0011,
    layer_chunk = 0x2004,
    cel_chunk = 0x2005,
    tags_chunk = 0x2018,
    palette_chunk = 0x2019,
};

// Checks no bounds: the caller must know that at + 1 lies inside `bytes`. The bytes 0x10 0x20 give
// 0x2010.
std::uint16_t u16_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8U));
}

std::uint32_t u32_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(u16_at(bytes, at)) |
           (static_cast<std::uint32_t>(u16_at(bytes, at + 2)) << 16U);
}

// Little-endian fields read one after another from a chunk's data; a read past
// its end gives zeros and marks the chunk as cut short.
class FieldReader {
public:
    explicit FieldReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // at_ never passes the end, so the subtraction can't wrap, as at_ + count might. After a
    // failure this is false even for a count of 0.
    bool has(std::uint64_t count) const { return ok_ && count <= bytes_.size() - at_; }
    [[nodiscard]] bool ok() const { return ok_; }
    std::uint8_t u8() { return has(1) ? bytes_[at_++] : fail<std::uint8_t>(); }
    std::uint16_t u16() {
        if (!has(2)) return fail<std::uint16_t>();
        at_ += 2;
        return u16_at(bytes_, at_ - 2);
    }
    std::uint32_t u32() {
        if (!has(4)) return fail<std::uint32_t>();
        at_ += 4;
        return u32_at(bytes_, at_ - 4);
    }
    // 0xFFFE comes back as -2: positions and z-indexes may be negative.
    std::int16_t i16() { return static_cast<std::int16_t>(u16()); }
    void skip(std::uint64_t count) {
        if (has(count)) {
            at_ += static_cast<std::size_t>(count);
        } else {
            fail<int>();
        }
    }
    // The bytes are copied, so a name outlives the input. When the length itself can't be read it
    // is 0, but has(0) is false by then and the failure stays.
    std::string text() {
        const std::uint16_t length = u16();
        if (!has(length)) return fail<std::string>();
        std::string value(reinterpret_cast<const char*>(bytes_.data() + at_), length);
        at_ += length;
        return value;
    }
    // Leaves at_ where it is, so it suits only the last field of a chunk.
    std::span<const std::uint8_t> rest() const {
        return ok_ ? bytes_.subspan(at_) : bytes_.last(0);
    }

private:
    // Nothing sets ok_ back to true, so a caller can read a run of fields and ask ok() once,
    // before it trusts any of them.
    template <typename T>
    T fail() {
        ok_ = false;
        return T{};
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

FileProblem problem(FileProblem::Kind kind, std::int64_t frame = 0, std::int64_t value = 0,
                    std::int64_t other = 0) {
    return {kind, frame, {}, value, other};
}

AsepriteHeader header_of(std::span<const std::uint8_t> bytes) {
    AsepriteHeader header;
    header.frames = u16_at(bytes, 6);
    header.width = u16_at(bytes, 8);
    header.height = u16_at(bytes, 10);
    header.depth = u16_at(bytes, 12);
    const std::uint32_t flags = u32_at(bytes, 14);
    header.layer_opacity = (flags & 1U) != 0;
    header.group_blending = (flags & 2U) != 0;
    header.speed = u16_at(bytes, 18);
    header.transparent_index = bytes[28];
    return header;
}

// Builds the layer tree as the child levels give it: a layer at level k sits in
// the last group read at level k - 1.
class LayerReader {
public:
    // Reads all fields before it judges one, so a short chunk isn't mistaken for a wrong type or
    // level. A refused layer is not added and leaves open_groups_ as it was.
    std::optional<FileProblem> add(FieldReader& fields, std::vector<AsepriteLayer>& layers) {
        AsepriteLayer layer;
        layer.flags = fields.u16();
        layer.type = fields.u16();
        const std::uint16_t level = fields.u16();
        fields.skip(4);  // default width and height, unused
        layer.blend_mode = fields.u16();
        layer.opacity = fields.u8();
        fields.skip(3);
        layer.name = fields.text();
        if (!fields.ok()) return problem(FileProblem::Kind::truncated_chunk, 0, layer_chunk);
        // Taken before the push, so it is the layer's place in `layers`, and a parent's index is
        // always smaller than its child's.
        const auto index = static_cast<std::int64_t>(layers.size());
        if (layer.type > AsepriteLayer::tilemap) {
            return FileProblem{FileProblem::Kind::layer_type, 0, layer.name, index, layer.type};
        }
        // A level equal to the number of open groups is the deepest allowed, a child of the newest
        // one. With no group open only level 0 passes.
        if (level > open_groups_.size()) {
            return FileProblem{FileProblem::Kind::layer_level, 0, layer.name, index, 0};
        }
        // Closes the groups at this level and deeper. With layers 0 and 1 open as groups at levels
        // 0 and 1, a new layer of level 1 cuts the list to {0} and gets parent 0; if it is a
        // group, it becomes the new entry 1.
        open_groups_.resize(level);
        layer.parent = level == 0 ? -1 : open_groups_[level - 1];
        if (layer.type == AsepriteLayer::group) open_groups_.push_back(index);
        layers.push_back(std::move(layer));
        return std::nullopt;
    }

private:
    std::vector<std::int64_t> open_groups_;  // entry k: the last group at level k
};

// The layer and the linked frame are taken as the file gives them, not compared with the layers
// and frames there are, so they need a range check before they index anything.
std::optional<FileProblem> read_cel(FieldReader& fields, std::int64_t frame,
                                    AsepriteFrameCels& cels) {
    AsepriteCel cel;
    cel.layer = fields.u16();
    cel.x = fields.i16();
    cel.y = fields.i16();
    cel.opacity = fields.u8();
    cel.type = fields.u16();
    cel.z_index = fields.i16();
    fields.skip(5);
    // Other types, tilemaps among them, are kept with size 0 and no data.
    if (cel.type == AsepriteCel::linked) {
        cel.linked_frame = fields.u16();
    } else if (cel.type == AsepriteCel::raw || cel.type == AsepriteCel::compressed) {
        cel.width = fields.u16();
        cel.height = fields.u16();
        // A view into the caller's bytes, which must outlive the structure. It is all the chunk
        // has left; its length is not measured against width and height here.
        cel.data = fields.rest();
    }
    if (!fields.ok()) return problem(FileProblem::Kind::truncated_chunk, frame, cel_chunk);
    cels.cels.push_back(cel);
    return std::nullopt;
}

// Sets palette entry `index`, or says it lies past the palette.
struct PaletteWriter {
    std::vector<Color>& colors;
    std::vector<std::uint8_t>& alphas;
    void set(std::uint64_t index, Color color, std::uint8_t alpha) const {
        if (index >= max_colors) return;  // never shown by an 8-bit pixel
        // Entries skipped by the growth get a default colour and alpha 255. Both vectors grow
        // together, so one index fits both. Only old palettes grow here, since read_palette sets
        // the size first.
        if (index >= colors.size()) {
            colors.resize(static_cast<std::size_t>(index) + 1);
            alphas.resize(colors.size(), 255);
        }
        colors[static_cast<std::size_t>(index)] = color;
        alphas[static_cast<std::size_t>(index)] = alpha;
    }
};

std::optional<FileProblem> read_palette(FieldReader& fields, std::int64_t frame,
                                        const PaletteWriter& palette) {
    const std::uint32_t size = fields.u32();
    const std::uint32_t first = fields.u32();
    const std::uint32_t last = fields.u32();
    fields.skip(8);
    if (!fields.ok()) return problem(FileProblem::Kind::truncated_chunk, frame, palette_chunk);
    // `last` is an index and `size` a count: a size of 16 allows entries 0 to 15, and a last of 16
    // is refused.
    if (first > last || last >= size) {
        return problem(FileProblem::Kind::palette_range, frame, std::max(first, last), size);
    }
    // The palette takes the new size; entries outside [first, last] stay.
    palette.colors.resize(std::min<std::size_t>(size, max_colors));
    palette.alphas.resize(palette.colors.size(), 255);
    // An entry takes at least 6 bytes, so a huge range in a short chunk ends at the first failed
    // read. Entries past 255 are read as well, or the fields after them would be out of step.
    for (std::uint64_t index = first; index <= last; ++index) {
        const std::uint16_t flags = fields.u16();
        // Braces make the three reads run left to right; as arguments in parentheses they could
        // run in another order and swap the channels.
        const Color color{fields.u8(), fields.u8(), fields.u8()};
        const std::uint8_t alpha = fields.u8();
        if ((flags & 1U) != 0) fields.text();  // the colour's name
        if (!fields.ok()) return problem(FileProblem::Kind::truncated_chunk, frame, palette_chunk);
        palette.set(index, color, alpha);
    }
    return std::nullopt;
}

// The palettes of older files: packets of colours, each after a count of
// entries it leaves as they are. The 6-bit kind is widened as (v << 2) | (v >> 4).
std::optional<FileProblem> read_old_palette(FieldReader& fields, std::int64_t frame,
                                            std::uint16_t type, const PaletteWriter& palette) {
    const std::uint16_t packets = fields.u16();
    std::uint64_t index = 0;
    for (std::uint32_t packet = 0; packet < packets; ++packet) {
        // `index` runs on from packet to packet: a skip of 2 and a count of 3 set entries 2, 3 and
        // 4, and a skip of 1 in the next packet starts at 6.
        index += fields.u8();
        const std::uint8_t count_field = fields.u8();
        // A byte can't hold 256, so 0 stands for it; such a packet fits only when index is still
        // 0.
        const std::uint32_t count = count_field == 0 ? 256 : count_field;
        if (!fields.has(std::uint64_t{3} * count)) break;
        // PaletteWriter would drop entries past 255 without a word, so they are refused first:
        // index 250 with a count of 10 reports entry 259.
        if (index + count > max_colors) {
            return problem(FileProblem::Kind::palette_range, frame,
                           static_cast<std::int64_t>(index + count - 1), max_colors);
        }
        for (std::uint32_t i = 0; i < count; ++i, ++index) {
            std::array<std::uint8_t, 3> rgb{fields.u8(), fields.u8(), fields.u8()};
            if (type == old_palette_6bit) {
                // 63 becomes 252 | 3 = 255 and 0 stays 0; the shift alone would stop at 252.
                for (std::uint8_t& v : rgb)
                    v = static_cast<std::uint8_t>((v << 2U) | (v >> 4U));
            }
            palette.set(index, {rgb[0], rgb[1], rgb[2]}, 255);
        }
    }
    if (!fields.ok()) return problem(FileProblem::Kind::truncated_chunk, frame, type);
    return std::nullopt;
}

std::optional<FileProblem> read_tags(FieldReader& fields, std::int64_t frame,
                                     std::vector<AsepriteTag>& tags) {
    const std::uint16_t count = fields.u16();
    fields.skip(8);
    // Asking ok() at each turn ends a large count at the first failed read. The tag half read by
    // then is still added, but the problem returned below makes the caller drop the whole
    // structure.
    for (std::uint32_t i = 0; i < count && fields.ok(); ++i) {
        AsepriteTag tag;
        tag.from = fields.u16();
        tag.to = fields.u16();
        fields.skip(1 + 2 + 6 + 3 + 1);  // direction, repeat, reserved, colour, extra
        tag.name = fields.text();
        tags.push_back(std::move(tag));
    }
    if (!fields.ok()) return problem(FileProblem::Kind::truncated_chunk, frame, tags_chunk);
    return std::nullopt;
}

// What the chunks of all frames build up as they are read.
struct ChunkReader {
    // A reference, so the structure must stay in place until finish() is done.
    AsepriteStructure& out;
    LayerReader layers;
    bool new_palette_seen = false;
    // Files that hold the new palette keep an old one beside it for old
    // readers, before or after it: the old one counts only when there is no new one.
    std::vector<Color> old_colors;
    std::vector<std::uint8_t> old_alphas;

    std::optional<FileProblem> read(std::uint16_t type, std::span<const std::uint8_t> data,
                                    std::int64_t frame) {
        FieldReader fields(data);
        // Later frames' palettes change the palette from that frame on; the
        // picture is the first frame's, so they are checked and left.
        std::vector<Color> later_colors;
        std::vector<std::uint8_t> later_alphas;
        const PaletteWriter later{later_colors, later_alphas};
        switch (type) {
            case layer_chunk:
                return layers.add(fields, out.layers);
            case cel_chunk:
                // The frame must be in out.frames before its chunks are read, or its cels would
                // land in the frame before.
                return read_cel(fields, frame, out.frames.back());
            case tags_chunk:
                return read_tags(fields, frame, out.tags);
            case palette_chunk:
                if (frame != 0) return read_palette(fields, frame, later);
                new_palette_seen = true;
                return read_palette(fields, frame, {out.colors, out.alphas});
            case old_palette_8bit:
            case old_palette_6bit:
                if (frame != 0) return read_old_palette(fields, frame, type, later);
                return read_old_palette(fields, frame, type, {old_colors, old_alphas});
            default:
                return std::nullopt;
        }
    }

    // Must wait for the last chunk of the first frame, as a new palette may come after the old
    // one. With neither kind there, the palette stays empty.
    void finish() {
        if (new_palette_seen) return;
        out.colors = std::move(old_colors);
        out.alphas = std::move(old_alphas);
    }
};

// The frame's chunks, each inside the frame; `body` is the frame less its header.
std::optional<FileProblem> read_frame_chunks(std::span<const std::uint8_t> body,
                                             std::uint64_t chunk_count, std::int64_t frame,
                                             ChunkReader& reader) {
    std::size_t at = 0;
    for (std::uint64_t chunk = 0; chunk < chunk_count; ++chunk) {
        if (body.size() - at < chunk_header_bytes) {
            return problem(FileProblem::Kind::chunk_size, frame);
        }
        const std::uint64_t size = u32_at(body, at);
        const std::uint16_t type = u16_at(body, at + 4);
        // A size below 6 would make the data's length wrap, and a size of 0 would never move `at`.
        // The upper bound keeps `at` within the body, so the subtractions here can't wrap either.
        if (size < chunk_header_bytes || size > body.size() - at) {
            return problem(FileProblem::Kind::chunk_size, frame);
        }
        const auto data = body.subspan(at + chunk_header_bytes,
                                       static_cast<std::size_t>(size) - chunk_header_bytes);
        if (auto failed = reader.read(type, data, frame)) return failed;
        // Steps by the chunk's own size, not by what its reader used, which passes over unread
        // fields and unknown types alike.
        at += static_cast<std::size_t>(size);
    }
    return std::nullopt;
}

}  // namespace

bool has_aseprite_signature(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 6 || u16_at(bytes, 4) != header_magic) return false;
    if (bytes.size() >= header_bytes + 6) return u16_at(bytes, header_bytes + 4) == frame_magic;
    // Too short to hold a frame's mark. A BMP keeps its file size in bytes 2 to 5, so the upper
    // half of that size can happen to be 0xA5E0; the leading "BM" tells the two apart.
    return !(bytes[0] == 'B' && bytes[1] == 'M');
}

StructureResult read_aseprite_structure(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < header_bytes) return problem(FileProblem::Kind::truncated_header);
    AsepriteStructure structure;
    structure.header = header_of(bytes);
    const AsepriteHeader& header = structure.header;
    if (header.frames == 0) return problem(FileProblem::Kind::no_frames);
    ChunkReader reader{structure, {}, false, {}, {}};
    std::size_t at = header_bytes;
    for (std::int64_t frame = 0; frame < header.frames; ++frame) {
        if (bytes.size() - at < frame_header_bytes) {
            return problem(FileProblem::Kind::truncated_frame, frame);
        }
        // Comes before the size check, so bytes that are no frame at all are reported by their
        // mark and not by a senseless size.
        if (u16_at(bytes, at + 4) != frame_magic)
            return problem(FileProblem::Kind::frame_mark, frame);
        const std::uint64_t size = u32_at(bytes, at);
        if (size < frame_header_bytes || size > bytes.size() - at) {
            return problem(FileProblem::Kind::truncated_frame, frame);
        }
        const std::uint16_t old_count = u16_at(bytes, at + 6);
        const std::uint32_t new_count = u32_at(bytes, at + 12);
        // The old count says 0xFFFF when there may be more; the new one is 0 in old files.
        const std::uint64_t chunks = new_count != 0 ? new_count : old_count;
        // Added before the chunks are read, since ChunkReader reaches it as frames.back(). The
        // reference holds only until the next frame is added, which may move the vector's entries.
        AsepriteFrameCels& cels = structure.frames.emplace_back();
        // Old files leave a frame's duration 0 and give every frame the header's speed.
        const std::uint16_t duration = u16_at(bytes, at + 8);
        cels.duration_ms = duration != 0 ? duration : header.speed;
        const auto body = bytes.subspan(at + frame_header_bytes,
                                        static_cast<std::size_t>(size) - frame_header_bytes);
        if (auto failed = read_frame_chunks(body, chunks, frame, reader)) return *failed;
        at += static_cast<std::size_t>(size);
    }
    reader.finish();
    return structure;
}

}  // namespace tessor
