/*
 * Decides which outputs a run produces and ties each to its renderer through the table `kinds`.
 * Every row pairs a test on the context with a render function. planned_outputs turns the wanted
 * file rows into paths with deferred renderers: no content is produced until someone calls them
 * with a sink. printed_outputs instead runs the wanted standard-output rows at once and returns
 * their text.
 */
#include "output/outputs.hpp"

#include "output/binary_writer.hpp"
#include "output/c_header_writer.hpp"
#include "output/ca65_writer.hpp"
#include "output/metasprite_writer.hpp"
#include "output/png_writer.hpp"
#include "output/stats_line.hpp"
#include "preview/layered_preview.hpp"
#include "preview/metasprite_preview.hpp"
#include "preview/preview_layout.hpp"
#include "preview/preview_renderer.hpp"

#include <array>

namespace tessor {
namespace {

bool binary(const OutputContext& context) {
    return context.request.binary;
}
bool text_in(const OutputContext& context, TextLanguage language) {
    // False for every language once binary is set, so the .h and .c rows drop out with raw files.
    // The .inc row tests the language directly because it is wanted in both modes.
    return !context.request.binary && context.request.language == language;
}

bool render_preview_png(const OutputContext& context, const ByteSink& sink) {
    // Drawn from the bytes the other outputs hold, so that it shows what they say.
    const Product& product = context.product;
    // The order matters: metasprites take precedence over layers, and the plain layout is used
    // only when the product has neither.
    if (product.metasprites) {
        const PreviewResult frames =
            render_metasprite_preview(product.tiles, product.palette, *product.metasprites);
        // A preview error returns false before any byte reaches the sink, so write_files reports
        // the picture as cannot_create.
        return !frames.error && render_png(frames.picture, sink);
    }
    if (!product.layers.empty()) {
        return render_png(layered_preview_bands(product.tiles, product.palette, product.layers),
                          sink);
    }
    const PreviewLayout layout = preview_layout(product);
    return render_png(preview_bands(product.tiles, product.palette, layout), sink);
}

// Row order is the order of planning and therefore of writing. Rows that share a suffix must not
// collide: the two .h rows need different languages, and the layered .map row puts the layer's
// name in its path.
const std::array<OutputKind, 12> kinds = {
    OutputKind{".chr", [](const OutputContext& c) { return binary(c) && c.request.tiles; },
               [](const OutputContext& c, const ByteSink& sink) {
                   return render_tile_file(c.product.tiles, sink);
               }},
    OutputKind{".pal", [](const OutputContext& c) { return binary(c) && c.request.palette; },
               [](const OutputContext& c, const ByteSink& sink) {
                   return render_palette_file(c.product.palette, sink);
               }},
    OutputKind{".rows", [](const OutputContext& c) { return binary(c) && c.product.rows; },
               [](const OutputContext& c, const ByteSink& sink) {
                   // The dereference relies on this row's test having found the rows present;
                   // calling render without asking wanted first would break that. The .map and
                   // .msp rows depend on it in the same way.
                   return render_rows_file(*c.product.rows, sink);
               }},
    OutputKind{".map", [](const OutputContext& c) { return binary(c) && c.product.map; },
               [](const OutputContext& c, const ByteSink& sink) {
                   return render_map_file(*c.product.map, sink);
               }},
    OutputKind{".map",
               [](const OutputContext& c) { return binary(c) && !c.product.layers.empty(); },
               nullptr, false, true},
    OutputKind{".msp", [](const OutputContext& c) { return binary(c) && c.product.metasprites; },
               [](const OutputContext& c, const ByteSink& sink) {
                   return render_metasprite_file(*c.product.metasprites, sink);
               }},
    OutputKind{".h", [](const OutputContext& c) { return text_in(c, TextLanguage::c_header); },
               render_c_header},
    OutputKind{".h", [](const OutputContext& c) { return text_in(c, TextLanguage::c_source); },
               render_c_declarations},
    OutputKind{".c", [](const OutputContext& c) { return text_in(c, TextLanguage::c_source); },
               render_c_definitions},
    // Beside the binary files with -b, naming them; else holding the data.
    OutputKind{".inc",
               [](const OutputContext& c) { return c.request.language == TextLanguage::ca65; },
               render_ca65_include},
    OutputKind{".preview.png", [](const OutputContext& c) { return c.request.preview; },
               render_preview_png},
    OutputKind{"", [](const OutputContext& c) { return c.request.stats; }, render_stats_line, true},
};

}  // namespace

std::span<const OutputKind> output_kinds() {
    // The span stays valid after the return because the table has static storage.
    return kinds;
}

std::vector<PlannedFile> planned_outputs(const OutputContext& context) {
    std::vector<PlannedFile> files;
    for (const OutputKind& kind : kinds) {
        // A standard-output row has an empty suffix, so planning it would name a file after the
        // bare base path.
        if (!kind.wanted(context) || kind.to_standard_output) continue;
        if (kind.per_layer) {
            for (const LayerMap& layer : context.product.layers) {
                // With base path "out/hero", a layer named "sky" gives "out/hero_sky.map". The
                // lambda refers to the layer inside the product, so the layers must not be changed
                // or moved before rendering.
                files.push_back(
                    {context.names.base_path + "_" + layer.name + std::string(kind.suffix),
                     [&layer](const ByteSink& sink) { return render_map_file(layer.map, sink); }});
            }
            // The per-layer row has a null render, so it must never reach the general case below.
            continue;
        }
        // Capturing `kind` by reference is sound since it refers to the static table's row, not to
        // a loop copy; `context` belongs to the caller.
        files.push_back(
            {context.names.base_path + std::string(kind.suffix),
             [&context, &kind](const ByteSink& sink) { return kind.render(context, sink); }});
    }
    return files;
}

std::string printed_outputs(const OutputContext& context) {
    std::string printed;
    const ByteSink to_text = [&printed](std::span<const std::uint8_t> bytes) {
        printed.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return true;
    };
    for (const OutputKind& kind : kinds) {
        if (kind.wanted(context) && kind.to_standard_output) {
            // The sink accepts everything, so a false here could come only from the renderer
            // itself; whatever it had appended by then is still returned.
            static_cast<void>(kind.render(context, to_text));
        }
    }
    return printed;
}

}  // namespace tessor
