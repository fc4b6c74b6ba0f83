/*
 * Turns the parsed layers and cels into finished pictures in two passes. The check settles which
 * layers are drawn, maps frame and layer to a cel, and tries the data and links of the cels; the
 * first problem found ends the work without frames. Drawing then relies on what the check recorded
 * and refused, and reports no error but a failed allocation. It goes layer by layer over all
 * canvases, not frame by frame, so that linked cels can share one decoded image.
 */
#include "aseprite/frame_compositor.hpp"

#include "aseprite/cel_pixels.hpp"

#include <algorithm>
#include <map>
#include <unordered_map>

namespace tessor {
namespace {

constexpr std::uint16_t visible_flag = 1;
constexpr std::uint16_t background_flag = 8;
constexpr std::uint16_t reference_flag = 64;  // an editing aid, never part of the picture

using Kind = FileProblem::Kind;

// a * b / 255, rounded as Aseprite rounds it (its MUL_UN8).
int multiply_un8(int a, int b) {
    // Adding t >> 8 before the last shift makes this a division by 255 instead of 256: 255 * 255
    // gives t = 65153, then (254 + 65153) >> 8 = 255, so full opacity changes nothing.
    const int t = a * b + 0x80;
    return ((t >> 8) + t) >> 8;
}

struct Rgba {
    int r = 0;
    int g = 0;
    int b = 0;
    int a = 0;
};

// Aseprite's normal blend of `source` over `backdrop` at `opacity`, to the
// integer: the source's alpha is first scaled by the opacity (MUL_UN8), the
// result's alpha is Sa + Ba - Ba * Sa (MUL_UN8 again), and each channel moves
// from the backdrop towards the source by (S - B) * Sa / Ra, an integer
// division that truncates towards zero as C's does. Over a pixel of alpha 0
// the source's channels are taken as they are, with the scaled alpha; a
// source of alpha 0 leaves the backdrop. Grey pixels blend as three equal
// channels, which is the same arithmetic as Aseprite's grey blend.
Rgba blend_normal(Rgba backdrop, Rgba source, int opacity) {
    if (backdrop.a == 0) return {source.r, source.g, source.b, multiply_un8(source.a, opacity)};
    if (source.a == 0) return backdrop;
    const int sa = multiply_un8(source.a, opacity);
    // The product is at most sa, so ra is at least the backdrop's alpha, which is above 0 here.
    // That keeps the division below defined even when the opacity scales sa down to 0.
    const int ra = sa + backdrop.a - multiply_un8(backdrop.a, sa);
    // Backdrop 200, source 100, sa 128 and ra 255 give 200 + (-12800 / 255) = 200 - 50 = 150.
    const auto channel = [&](int b, int s) { return b + (s - b) * sa / ra; };
    return {channel(backdrop.r, source.r), channel(backdrop.g, source.g),
            channel(backdrop.b, source.b), ra};
}

// Frame 2, layer 3 becomes 0x20003. Keys stay distinct as long as the layer fits in the low 16
// bits.
std::uint64_t cel_key(std::int64_t frame, std::int64_t layer) {
    return (static_cast<std::uint64_t>(frame) << 16U) | static_cast<std::uint64_t>(layer);
}

FileProblem layer_problem(Kind kind, std::int64_t frame, const AsepriteLayer& layer,
                          std::int64_t value = 0, std::int64_t other = 0) {
    return {kind, frame, layer.name, value, other};
}

// Holds a reference to the structure and pointers to cels inside it, so the structure must outlive
// this object and its cel lists must not change meanwhile. check() has to succeed before
// compose(), which uses drawn_ and cels_ as check() left them.
class Compositor {
public:
    explicit Compositor(const AsepriteStructure& structure)
        : s_(structure), drawn_(structure.layers.size(), false) {}

    std::optional<FileProblem> check() {
        // The order matters: check_cels reads drawn_, and follows links through an index that must
        // already cover all frames, as a link may point to a later one.
        if (auto failed = check_layers()) return failed;
        if (auto failed = index_cels()) return failed;
        return check_cels();
    }

    ComposedFrames compose(std::int64_t frame_count);

private:
    std::int64_t pixel_bytes() const { return s_.header.depth / 8; }
    bool indexed() const { return s_.header.depth == 8; }
    // Without the header's flag the stored layer opacity is ignored and the layer counts as fully
    // opaque.
    int layer_opacity(const AsepriteLayer& layer) const {
        return s_.header.layer_opacity ? layer.opacity : 255;
    }

    // A layer is drawn when it and every group it sits in are visible.
    std::optional<FileProblem> check_layers() {
        for (std::size_t i = 0; i < s_.layers.size(); ++i) {
            const AsepriteLayer& layer = s_.layers[i];
            // Reads the parent's finished entry, so a group must come before its children in the
            // list; a later parent would still read as false.
            const bool parent_drawn =
                layer.parent < 0 || drawn_[static_cast<std::size_t>(layer.parent)];
            drawn_[i] = parent_drawn && (layer.flags & visible_flag) != 0 &&
                        (layer.flags & reference_flag) == 0;
            // A layer that is not drawn may use features that cannot be drawn here without failing
            // the file.
            if (!drawn_[i]) continue;
            if (layer.type == AsepriteLayer::tilemap)
                return layer_problem(Kind::tilemap_layer, 0, layer);
            if (layer.type == AsepriteLayer::image && layer.blend_mode != 0) {
                return layer_problem(Kind::blend_mode, 0, layer, layer.blend_mode);
            }
            // Layers are blended straight onto the canvas, with no separate image for a group, so
            // a group with an opacity or blend mode of its own cannot be honoured. Without the
            // header's flag those two values are ignored.
            if (layer.type == AsepriteLayer::group && s_.header.group_blending &&
                (layer_opacity(layer) != 255 || layer.blend_mode != 0)) {
                return layer_problem(Kind::group_blending, 0, layer, layer_opacity(layer),
                                     layer.blend_mode);
            }
        }
        return std::nullopt;
    }

    std::optional<FileProblem> index_cels() {
        for (std::size_t f = 0; f < s_.frames.size(); ++f) {
            for (const AsepriteCel& cel : s_.frames[f].cels) {
                const auto frame = static_cast<std::int64_t>(f);
                if (cel.layer >= s_.layers.size()) {
                    return FileProblem{Kind::cel_layer, frame, {}, cel.layer, 0};
                }
                // emplace does not replace an existing entry, so a second cel for the same frame
                // and layer shows up as a failed insertion.
                if (!cels_.emplace(cel_key(frame, cel.layer), &cel).second) {
                    return layer_problem(Kind::cel_twice, frame, s_.layers[cel.layer]);
                }
            }
        }
        return std::nullopt;
    }

    // The cel whose pixels a cel shows: itself, or the one its links lead to.
    const AsepriteCel* source_of(const AsepriteCel& cel) const {
        const AsepriteCel* at = &cel;
        // The step limit ends circular links. A chain without a circle visits each frame at most
        // once, so a cel still linked after this many steps is in a circle and gives nullptr.
        // Frame 5 linking to 3, and 3 to 0, gives the cel of frame 0.
        for (std::size_t step = 0; step <= s_.frames.size() && at->type == AsepriteCel::linked;
             ++step) {
            const auto found = cels_.find(cel_key(at->linked_frame, cel.layer));
            if (at->linked_frame >= s_.frames.size() || found == cels_.end()) return nullptr;
            at = found->second;
        }
        return at->type == AsepriteCel::linked ? nullptr : at;
    }

    std::optional<FileProblem> check_cel(const AsepriteCel& cel, std::int64_t frame) {
        const AsepriteLayer& layer = s_.layers[cel.layer];
        if (cel.type > AsepriteCel::tilemap)
            return layer_problem(Kind::cel_type, frame, layer, cel.type);
        if (cel.type == AsepriteCel::raw || cel.type == AsepriteCel::compressed) {
            // An empty canvas and no image: the data is read in full for its errors and no pixels
            // are kept. This covers hidden layers too.
            if (auto kind = decode_cel(cel, pixel_bytes(), 0, 0, nullptr)) {
                return layer_problem(*kind, frame, layer, cel.width, cel.height);
            }
        }
        const AsepriteCel* source = source_of(cel);
        if (source == nullptr)
            return layer_problem(Kind::missing_link, frame, layer, cel.linked_frame);
        // Data and links are checked for all layers; the tests from here on concern what would be
        // drawn.
        if (!drawn_[cel.layer] || layer.type != AsepriteLayer::image) return std::nullopt;
        if (source->type == AsepriteCel::tilemap)
            return layer_problem(Kind::tilemap_layer, frame, layer);
        // Layers are drawn in list order in every frame, so a cel that asks for another place in
        // the stack is refused.
        if (cel.z_index != 0) return layer_problem(Kind::z_index, frame, layer, cel.z_index);
        // The opacity comes from the cel at the end of the links, just as draw_layer takes it, so
        // that both reach the same value.
        const int opacity = multiply_un8(layer_opacity(layer), source->opacity);
        // Indices cannot be blended: a layer is drawn whole or not at all.
        if (indexed() && opacity != 0 && opacity != 255) {
            return layer_problem(Kind::indexed_opacity, frame, layer, opacity);
        }
        return std::nullopt;
    }

    std::optional<FileProblem> check_cels() {
        for (std::size_t f = 0; f < s_.frames.size(); ++f) {
            for (const AsepriteCel& cel : s_.frames[f].cels) {
                if (auto failed = check_cel(cel, static_cast<std::int64_t>(f))) return failed;
            }
        }
        return std::nullopt;
    }

    void draw_indexed(const CelImage& image, bool background, std::uint8_t* canvas) const {
        const std::int64_t width = s_.header.width;
        // No bounds test is needed: decode_cel has already clipped the image to the canvas.
        for (std::int64_t y = image.top; y < image.top + image.height; ++y) {
            for (std::int64_t x = image.left; x < image.left + image.width; ++x) {
                const std::uint8_t index = *image.at(x, y);
                // The transparent index shows what lies below, but on the background.
                if (background || index != s_.header.transparent_index)
                    canvas[y * width + x] = index;
            }
        }
    }

    void draw_colours(const CelImage& image, int opacity, std::uint8_t* canvas) const {
        const std::int64_t width = s_.header.width;
        for (std::int64_t y = image.top; y < image.top + image.height; ++y) {
            for (std::int64_t x = image.left; x < image.left + image.width; ++x) {
                const std::uint8_t* p = image.at(x, y);
                // Two-byte pixels hold grey and alpha; the grey is repeated, as the canvas has
                // four bytes a pixel for them as well.
                const Rgba source = image.pixel_bytes == 4 ? Rgba{p[0], p[1], p[2], p[3]}
                                                           : Rgba{p[0], p[0], p[0], p[1]};
                std::uint8_t* out = canvas + 4 * (y * width + x);
                const Rgba result = blend_normal({out[0], out[1], out[2], out[3]}, source, opacity);
                out[0] = static_cast<std::uint8_t>(result.r);
                out[1] = static_cast<std::uint8_t>(result.g);
                out[2] = static_cast<std::uint8_t>(result.b);
                out[3] = static_cast<std::uint8_t>(result.a);
            }
        }
    }

    void draw_layer(std::size_t index, std::vector<ByteBuffer>& canvases) const;

    const AsepriteStructure& s_;
    std::vector<bool> drawn_;
    std::unordered_map<std::uint64_t, const AsepriteCel*> cels_;
};

// Draws one layer into every canvas. A cel that several frames link to is
// decoded once for all of them.
void Compositor::draw_layer(std::size_t index, std::vector<ByteBuffer>& canvases) const {
    const AsepriteLayer& layer = s_.layers[index];
    // Keyed by the source cel, so frames that link to the same one find its image here. The images
    // are freed when the layer is done.
    std::map<const AsepriteCel*, CelImage> decoded;
    for (std::size_t f = 0; f < canvases.size(); ++f) {
        const auto found =
            cels_.find(cel_key(static_cast<std::int64_t>(f), static_cast<std::int64_t>(index)));
        if (found == cels_.end()) continue;
        // Not null, since check_cel refused any cel whose links lead nowhere.
        const AsepriteCel* source = source_of(*found->second);
        const int opacity = multiply_un8(layer_opacity(layer), source->opacity);
        if (opacity == 0) continue;
        auto [image, fresh] = decoded.try_emplace(source);
        if (fresh) {
            // Checked whole before any frame is drawn, so it decodes now.
            decode_cel(*source, pixel_bytes(), s_.header.width, s_.header.height, &image->second);
        }
        std::uint8_t* canvas = canvases[f].data.get();
        if (indexed()) {
            draw_indexed(image->second, (layer.flags & background_flag) != 0, canvas);
        } else {
            draw_colours(image->second, opacity, canvas);
        }
    }
}

Picture picture_of(const AsepriteStructure& s, ByteBuffer canvas) {
    if (s.header.depth == 8) {
        IndexedPicture picture;
        picture.width = s.header.width;
        picture.height = s.header.height;
        picture.bits_per_pixel = 8;
        picture.colors = s.colors;
        picture.alphas = s.alphas;
        // Where no cel is drawn the picture is clear, whatever colour the entry holds.
        if (s.header.transparent_index < picture.alphas.size()) {
            picture.alphas[s.header.transparent_index] = 0;
        }
        // Taken before the move below, which leaves canvas without its data.
        picture.top_row = canvas.data.get();
        picture.row_step = s.header.width;
        picture.storage = std::move(canvas);
        return picture;
    }
    ColorPicture picture;
    picture.width = s.header.width;
    picture.height = s.header.height;
    // Alpha is cut to two levels after all blending, so faint layers can add up: two of alpha 100
    // give 100 + 100 - 39 = 161, which is opaque, while either alone would be transparent.
    for (std::size_t i = 3; i < canvas.size; i += 4) {
        canvas.data[i] = canvas.data[i] >= 128 ? ColorPicture::opaque : ColorPicture::transparent;
    }
    picture.pixels = std::move(canvas);
    return picture;
}

ComposedFrames Compositor::compose(std::int64_t frame_count) {
    ComposedFrames result;
    const std::int64_t pixels = std::int64_t{s_.header.width} * s_.header.height;
    std::vector<ByteBuffer> canvases;
    for (std::int64_t f = 0; f < frame_count; ++f) {
        ByteBuffer canvas = allocate_bytes(static_cast<std::size_t>(pixels * (indexed() ? 1 : 4)));
        // A null buffer is a failure only when bytes were asked for.
        if (!canvas.data && pixels != 0) {
            result.error = PictureError::out_of_memory;
            return result;
        }
        // Indexed canvases start as the transparent index, which draw_indexed leaves in place
        // where it skips a pixel; the others start with alpha 0, so the first colour drawn is
        // taken unblended.
        std::fill_n(canvas.data.get(), canvas.size, indexed() ? s_.header.transparent_index : 0);
        canvases.push_back(std::move(canvas));
    }
    // List order is bottom to top, and each layer blends over what the earlier ones left. Groups
    // have no pixels and act through drawn_ alone.
    for (std::size_t layer = 0; layer < s_.layers.size(); ++layer) {
        if (drawn_[layer] && s_.layers[layer].type == AsepriteLayer::image)
            draw_layer(layer, canvases);
    }
    for (ByteBuffer& canvas : canvases)
        result.frames.push_back(picture_of(s_, std::move(canvas)));
    return result;
}

}  // namespace

ComposedFrames compose_frames(const AsepriteStructure& structure, std::int64_t frame_count) {
    Compositor compositor(structure);
    if (auto failed = compositor.check()) {
        ComposedFrames result;
        result.error = PictureError::editor_file;
        result.problem = std::move(*failed);
        return result;
    }
    return compositor.compose(frame_count);
}

}  // namespace tessor
