/*
 * Names the preview after the outputs' shared base path and lets write_output_file run the PNG
 * renderer against the sink it supplies.
 */
#include "output/preview_file.hpp"

#include "output/png_writer.hpp"

namespace tessor {

std::optional<OutputError> write_preview_file(const std::string& input_path,
                                              const OutputNames& names, const RgbBands& preview) {
    return write_output_file(
        names.base_path + ".preview.png", input_path,
        [&preview](const ByteSink& sink) { return render_png(preview, sink); });
}

}  // namespace tessor
