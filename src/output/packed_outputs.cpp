/*
 * Packs output data ahead of writing, by two routes that share the helpers rendered and packed.
 * packed_files swaps each packable file's renderer for one that hands over finished packed bytes,
 * while packed_arrays runs the binary renderers for the text outputs' arrays and stores the
 * results by name, for packed_array to look up. Both do the work during the call and return the
 * first PackFailure in place of their whole result.
 */
#include "output/packed_outputs.hpp"

#include "output/binary_writer.hpp"
#include "output/metasprite_writer.hpp"

#include <array>
#include <memory>
#include <string_view>

namespace tessor {
namespace {

// Matched against the end of a path with case counting, so hero.chr is packable and hero.CHR is
// not.
constexpr std::array<std::string_view, 9> packable_suffixes = {
    ".chr", ".pal", ".rows", ".map", ".msp", ".cgram", ".vram", ".dma", ".hdma"};

// What a renderer hands its sink, collected; nullopt when it fails.
std::optional<std::vector<std::uint8_t>> rendered(const Renderer& render) {
    std::vector<std::uint8_t> bytes;
    // Appends, since a renderer may hand over its output in several pieces.
    const ByteSink into = [&bytes](std::span<const std::uint8_t> piece) {
        bytes.insert(bytes.end(), piece.begin(), piece.end());
        return true;
    };
    if (!render(into)) return std::nullopt;
    return bytes;
}

std::variant<PackedArray, PackFailure> packed(std::span<const std::uint8_t> bytes,
                                              PackFormat format, const std::string& what) {
    PackResult result = pack(format, bytes);
    // The size reported is that of the unpacked input, the number a format's limit applies to.
    if (result.error) return PackFailure{*result.error, format, what, bytes.size()};
    return PackedArray{std::move(result.bytes), bytes.size()};
}

// The text outputs' arrays, each the bytes of a binary renderer packed; the
// first failure stops it.
struct ArrayPacker {
    PackFormat format;
    PackedArrays arrays;
    std::optional<PackFailure> failure;

    template <typename Render>
    void add(const std::string& name, const Render& render) {
        // Once one array has failed, later calls do nothing, so packed_arrays can add everything
        // and check for failure once at the end.
        if (failure) return;
        const std::optional<std::vector<std::uint8_t>> bytes = rendered(render);
        // The binary renderers fail only when their sink does, and this one
        // takes every byte (a lack of memory throws, as a vector's growth does).
        auto result = packed(bytes.value_or(std::vector<std::uint8_t>{}), format, name);
        if (auto* fault = std::get_if<PackFailure>(&result)) {
            failure = std::move(*fault);
            return;
        }
        // A name added twice keeps the later array.
        arrays[name] = std::move(std::get<PackedArray>(result));
    }
};

}  // namespace

bool packable_output(const std::string& path) {
    for (const std::string_view suffix : packable_suffixes) {
        if (path.ends_with(suffix)) return true;
    }
    return false;
}

std::variant<std::vector<PlannedFile>, PackFailure> packed_files(std::vector<PlannedFile> files,
                                                                 PackFormat format) {
    for (PlannedFile& file : files) {
        // The test needs the plain path: once the extension is added, the suffix is no longer at
        // the end.
        if (!packable_output(file.path)) continue;
        const std::optional<std::vector<std::uint8_t>> bytes = rendered(file.render);
        if (!bytes) {
            // Rendering fails into memory only without memory: so does the file.
            file.path += pack_extension(format);
            // The failure is not a PackFailure; it shows when this renderer is run.
            file.render = [](const ByteSink&) { return false; };
            continue;
        }
        // Packed before the path changes, so that a failure names the plain file.
        auto result = packed(*bytes, format, file.path);
        if (auto* fault = std::get_if<PackFailure>(&result)) return std::move(*fault);
        file.path += pack_extension(format);
        // Shared ownership keeps the packed bytes alive as long as any copy of the renderer,
        // without copying them.
        auto shared = std::make_shared<const std::vector<std::uint8_t>>(
            std::move(std::get<PackedArray>(result).bytes));
        file.render = [shared](const ByteSink& sink) { return sink(*shared); };
    }
    return files;
}

// The result points into `arrays`, so it must not outlive that container or its entry.
const PackedArray* packed_array(const PackedArrays* arrays, const std::string& name) {
    if (arrays == nullptr) return nullptr;
    const auto found = arrays->find(name);
    return found == arrays->end() ? nullptr : &found->second;
}

std::variant<PackedArrays, PackFailure> packed_arrays(const OutputContext& context,
                                                      PackFormat format) {
    ArrayPacker packer{format, {}, std::nullopt};
    const std::string& id = context.identifier;
    const Product& product = context.product;
    if (context.request.palette) {
        // The lambdas may capture by reference because add runs them before it returns.
        packer.add(id + "_pal",
                   [&](const ByteSink& s) { return render_palette_file(product.palette, s); });
    }
    if (product.rows) {
        packer.add(id + "_rows",
                   [&](const ByteSink& s) { return render_rows_file(*product.rows, s); });
    }
    if (context.request.tiles) {
        packer.add(id + "_gfx",
                   [&](const ByteSink& s) { return render_tile_file(product.tiles, s); });
    }
    if (product.map) {
        packer.add(id + "_map",
                   [&](const ByteSink& s) { return render_map_file(*product.map, s); });
    }
    for (const LayerMap& layer : product.layers) {
        // With identifier hero and a layer named sky, the array is hero_sky_map, distinct from the
        // single map's hero_map.
        packer.add(id + "_" + layer.name + "_map",
                   [&](const ByteSink& s) { return render_map_file(layer.map, s); });
    }
    if (product.metasprites && context.request.language == TextLanguage::ca65) {
        packer.add(id + "_msp", [&](const ByteSink& s) {
            return render_metasprite_file(*product.metasprites, s);
        });
    } else if (product.metasprites) {
        const std::vector<std::vector<std::uint8_t>>& frames = product.metasprites->frames;
        // Frames are numbered from 0, as in hero_frame0 and hero_frame1. Each is packed on its
        // own, so one frame that cannot be packed fails the whole set.
        for (std::size_t f = 0; f < frames.size(); ++f) {
            packer.add(id + "_frame" + std::to_string(f),
                       [&](const ByteSink& s) { return s(frames[f]); });
        }
    }
    // A member of a local is not moved implicitly on return; without std::move the arrays would be
    // copied.
    if (packer.failure) return std::move(*packer.failure);
    return std::move(packer.arrays);
}

}  // namespace tessor
