// libFuzzer target: the whole conversion in memory on arbitrary bytes, through
// the same reader choice, conversion and output renderers as a run.
// The first five bytes choose the options, the rest is the input file (and,
// with a given palette, the palette's words at its end); or, after "scene:",
// a scene file and its pictures (see scene_from); or, after "tmx:" or
// "tmj:", a Tiled map and its tileset picture (see convert_tiled_from).
#include "app/read_picture.hpp"
#include "app/scene_outputs.hpp"
#include "convert/convert.hpp"
#include "output/outputs.hpp"
#include "palette/built_palette.hpp"
#include "preview/metasprite_preview.hpp"
#include "scene/scene_file.hpp"
#include "scene/scene_stage.hpp"
#include "tiled/tiled_map.hpp"
#include "tilemap/tile_mirror.hpp"
#include "tiles/reference_codec.hpp"
#include "tiles/sprite_sheet.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <unordered_set>
#include <vector>

namespace {

constexpr std::size_t option_bytes = 5;

// What a built palette reads (byte 3) and which of the picture's pixels give
// the transparent and backdrop colours (byte 4).
struct BuildOptions {
    bool reduce = false;
    bool dither = false;
    std::optional<std::int32_t> max_rows;
    std::int32_t given_rows = 0;  // 0: no palette given
    std::optional<std::uint8_t> transparent_pixel;
    std::optional<std::uint8_t> backdrop_pixel;

    [[nodiscard]] bool any() const {
        return reduce || max_rows || given_rows > 0 || transparent_pixel || backdrop_pixel;
    }
};

struct FuzzOptions {
    tessor::TileFormat format;
    std::uint8_t shift = 0;
    std::int32_t sprite_size = 0;
    std::optional<tessor::MapSettings> map;
    std::optional<tessor::MetaspriteSettings> metasprites;
    BuildOptions build;
    tessor::OutputRequest output;
};

// Byte 0: bits 0-1 leave out tiles / palette; bits 2-3 16, 256 or 4 colours,
// or Mode 7; bit 4 a map, bits 5-7 no flips, no dedup, priority. Byte 1: the
// shift. Byte 2 with a map: the tile base (high five bits) and the palette
// base (low three); without one, at 16 colours: sprites of 16, 32 or 64
// pixels (low two bits, 0 for none), or with those bits 0 and bit 2 set a
// metasprite sheet: frames of 8, 16, 32 or 64 pixels a side (bits 3-4), the
// sprite sizes (bits 5-7, the pair of that number modulo 6), the origin at
// byte 1 (a signed byte, as both coordinates; the shift is then 0).
// Byte 3, the built palette: bit 0 reduce (bit 1 with dithering), bits 2-4 at
// most that many rows (0 for 8), or with bit 7 that many rows plus one given
// (the last words of the input: 16, 4 or 256 a row); bit 5 a transparent and
// bit 6 a backdrop colour, each the colour of one of 16 pixels spread over
// the picture, chosen by byte 4 (low and high four bits).
// Combinations the command line refuses are left out.
BuildOptions build_options_from(const std::uint8_t* bytes, const FuzzOptions& options) {
    const std::uint8_t flags = bytes[3];
    const bool sheet = options.metasprites.has_value();
    const bool rows = options.format.colors() == 16 || options.format.colors() == 4;
    const auto count = static_cast<std::int32_t>((flags >> 2) & 7);
    BuildOptions build;
    if ((flags & 128) != 0 && !sheet) {
        build.given_rows = rows ? count + 1 : 1;
    } else {
        build.reduce = (flags & 1) != 0 && !sheet;
        build.dither = build.reduce && (flags & 2) != 0;
        if (count != 0 && rows) build.max_rows = count;
    }
    if ((flags & 32) != 0) build.transparent_pixel = bytes[4] & 15;
    if ((flags & 64) != 0) build.backdrop_pixel = bytes[4] >> 4;
    return build;
}

FuzzOptions options_from(const std::uint8_t* bytes) {
    const std::uint8_t flags = bytes[0];
    FuzzOptions options;
    options.output.tiles = (flags & 1) == 0;
    options.output.palette = (flags & 2) == 0;
    const int format = (flags >> 2) & 3;
    options.format =
        tessor::tile_format_for(format == 1 ? 256 : (format == 2 ? 4 : 16), format == 3);
    options.shift = bytes[1];
    if ((flags & 16) != 0) {
        const bool mode7 = options.format.mode7();
        tessor::MapSettings map;
        map.flips = (flags & 32) == 0 && !mode7;
        map.dedup = (flags & 64) == 0;
        map.priority = (flags & 128) != 0 && !mode7;
        map.tile_base = std::min((bytes[2] >> 3) * 33, mode7 ? 255 : 1023);
        // 256-colour and Mode 7 tiles have no palette rows to add a base to.
        map.palette_base = format == 1 || format == 3 ? 0 : bytes[2] & 7;
        options.map = map;
    } else if (format == 0 && (bytes[2] & 3) != 0) {
        options.sprite_size = 8 << (bytes[2] & 3);
    } else if (format == 0 && (bytes[2] & 4) != 0) {
        constexpr std::array<std::array<std::int32_t, 2>, 6> pairs = {
            {{8, 16}, {8, 32}, {8, 64}, {16, 32}, {16, 64}, {32, 64}}};
        tessor::MetaspriteSettings sheet;
        sheet.frame_width = 8 << ((bytes[2] >> 3) & 3);
        sheet.frame_height = sheet.frame_width;
        const auto& pair = pairs[static_cast<std::size_t>(bytes[2] >> 5) % pairs.size()];
        sheet.small_size = pair[0];
        sheet.large_size = pair[1];
        sheet.origin_x = static_cast<std::int8_t>(bytes[1]);
        sheet.origin_y = sheet.origin_x;
        options.metasprites = sheet;
        options.shift = 0;
    }
    options.build = build_options_from(bytes, options);
    return options;
}

// The colour of pixel `n` of 16 spread over the picture (black without pixels).
tessor::Color colour_of_pixel(const tessor::ColorPicture& picture, std::uint8_t n) {
    const std::int64_t count = std::int64_t{picture.width} * picture.height;
    if (count == 0) return {0, 0, 0};
    const std::int64_t at = count * n / 16;
    const std::uint8_t* pixel = picture.row(at / picture.width) + 4 * (at % picture.width);
    return {pixel[0], pixel[1], pixel[2]};
}

// The built palette's settings on the job, the given palette's words taken
// from `given`.
void set_build(tessor::Job& job, const tessor::ColorPicture& colours, const BuildOptions& build,
               std::span<const std::uint8_t> given) {
    job.palette.build = true;
    job.palette.reduce = build.reduce;
    job.palette.dither = build.dither;
    job.palette.max_rows = build.max_rows;
    if (build.transparent_pixel)
        job.palette.transparent = colour_of_pixel(colours, *build.transparent_pixel);
    if (build.backdrop_pixel)
        job.palette.backdrop = colour_of_pixel(colours, *build.backdrop_pixel);
    if (!given.empty()) {
        std::vector<std::uint16_t> words(given.size() / 2);
        for (std::size_t i = 0; i < words.size(); ++i)
            words[i] = static_cast<std::uint16_t>(given[2 * i] | given[2 * i + 1] << 8U);
        job.palette.given = std::move(words);
    }
}

// Anything the stages promise but the fuzzer could break is checked here.
void require(bool condition) {
    if (!condition) std::abort();
}

// Every cell drawn through its entry is the cell as encoded.
void require_map_draws_the_cells(const tessor::EncodedTiles& cells, const tessor::Product& product,
                                 const tessor::MapSettings& settings) {
    const tessor::Placement& placement = product.placement;
    std::vector<std::uint8_t> drawn(static_cast<std::size_t>(cells.format.bytes_per_tile()));
    for (std::int64_t cell = 0; cell < cells.count; ++cell) {
        const auto x = static_cast<std::int32_t>(cell % placement.grid.columns);
        const auto y = static_cast<std::int32_t>(cell / placement.grid.columns);
        const tessor::MapEntry entry = product.map->decoded(placement.map_layout.position(x, y));
        const std::int64_t tile = std::int64_t{entry.tile} - settings.tile_base;
        require(tile >= 0 && tile < product.tiles.count);
        require(settings.dedup || tile == cell);
        require(entry.priority == settings.priority);
        const unsigned flip = (entry.h_flip ? 1U : 0U) | (entry.v_flip ? 2U : 0U);
        require(settings.flips || flip == 0);
        tessor::mirror_tile(product.tiles.tile(tile), cells.format, flip, drawn);
        const auto original = cells.tile(cell);
        require(std::equal(drawn.begin(), drawn.end(), original.begin()));
    }
}

// Every renderer of the output table, the preview among them, into a counting sink.
void render_every_output(const tessor::Product& product, const FuzzOptions& options, bool preview) {
    std::size_t written = 0;
    const tessor::ByteSink counting = [&written](std::span<const std::uint8_t> bytes) {
        written += bytes.size();
        return true;
    };
    const std::string input_path = "fuzz/input.bmp";
    const tessor::OutputNames names{"fuzz/input", "input"};
    for (const tessor::TextLanguage language :
         {tessor::TextLanguage::c_header, tessor::TextLanguage::c_source,
          tessor::TextLanguage::ca65}) {
        for (const bool binary : {false, true}) {
            tessor::OutputRequest request = options.output;
            request.language = language;
            request.binary = binary;
            request.preview = preview && binary && language == tessor::TextLanguage::c_header;
            request.stats = true;
            const tessor::OutputContext context{input_path, names, request, product, "input"};
            for (const tessor::OutputKind& kind : tessor::output_kinds()) {
                // A map's layers are each one file, rendered below.
                if (kind.per_layer || !kind.wanted(context)) continue;
                written = 0;
                require(kind.render(context, counting));
                require(written > 0 || kind.suffix == ".chr" || kind.suffix == ".map" ||
                        kind.suffix == ".rows");
            }
            for (const tessor::PlannedFile& file : tessor::planned_outputs(context))
                require(file.render(counting));
        }
    }
}

// A metasprite sheet: at most 8 rows of 16 words, tile numbers within the
// console's 512 and the written sheet, whole entries, and every frame drawn
// back (the preview) showing the picture's colour words where it is opaque
// and word 0 where it is transparent (or of the transparent colour, or of
// the backdrop's word).
void require_frames_drawn(const tessor::ColorPicture& colours, const tessor::Product& product,
                          const tessor::PaletteRequest& request) {
    const tessor::MetaspriteTables& tables = *product.metasprites;
    require(product.palette.words % 16 == 0 && product.palette.words / 16 <= 8);
    for (const std::vector<std::uint8_t>& frame : tables.frames) {
        require(!frame.empty() && frame.size() == 1 + std::size_t{frame[0]} * 5);
        for (std::size_t at = 1; at < frame.size(); at += 5) {
            const std::uint32_t tile = frame[at + 2] | (frame[at + 3] & 1U) << 8U;
            require(tile < 512 && tile < static_cast<std::uint64_t>(product.tiles.count));
            require(((frame[at + 3] >> 1U) & 7U) <
                    static_cast<unsigned>(product.palette.words / 16));
        }
    }
    // A sheet without pixels has no frames to draw.
    if (colours.width == 0 || colours.height == 0) return;
    const tessor::PreviewResult drawn =
        tessor::render_metasprite_preview(product.tiles, product.palette, tables);
    require(!drawn.error && drawn.picture.width == colours.width &&
            drawn.picture.height == colours.height);
    for (std::int32_t y = 0; y < colours.height; ++y) {
        for (std::int32_t x = 0; x < colours.width; ++x) {
            const std::uint8_t* in = colours.row(y) + std::ptrdiff_t{4} * x;
            const std::uint16_t own = tessor::snes_color(in[0], in[1], in[2]);
            const bool clear = in[3] == tessor::ColorPicture::transparent ||
                               request.transparent == tessor::Color{in[0], in[1], in[2]} ||
                               (request.backdrop && tessor::snes_color(*request.backdrop) == own);
            const std::uint16_t word = clear ? product.palette.table.words[0] : own;
            const tessor::Color expected = tessor::rgb_of_word(word);
            const std::uint8_t* out = drawn.picture.row(y) + std::ptrdiff_t{3} * x;
            require(out[0] == expected.red && out[1] == expected.green && out[2] == expected.blue);
        }
    }
}

// The picture's distinct colours, counted up to `most` + 1.
std::size_t colour_count(const tessor::ColorPicture& picture, std::size_t most) {
    std::unordered_set<std::uint32_t> seen;
    // Rows without pixels may be millions.
    if (picture.width == 0) return 0;
    for (std::int32_t y = 0; y < picture.height && seen.size() <= most; ++y) {
        const std::uint8_t* row = picture.row(y);
        for (std::int32_t x = 0; x < picture.width && seen.size() <= most; ++x) {
            const std::uint8_t* pixel = row + std::ptrdiff_t{4} * x;
            seen.insert(std::uint32_t{pixel[0]} | std::uint32_t{pixel[1]} << 8U |
                        std::uint32_t{pixel[2]} << 16U | std::uint32_t{pixel[3]} << 24U);
        }
    }
    return seen.size();
}

tessor::ColorPicture copy_of(const tessor::ColorPicture& picture) {
    tessor::ColorPicture copy{picture.width, picture.height,
                              tessor::allocate_bytes(picture.pixels.size)};
    require(copy.pixels.data != nullptr || picture.pixels.size == 0);
    if (picture.pixels.size > 0)
        std::memcpy(copy.pixels.data.get(), picture.pixels.data.get(), picture.pixels.size);
    return copy;
}

// A picture of colours: its palette built, every pixel's value within its
// unit's row, and every output rendered.
int convert_colours(tessor::Picture picture, const FuzzOptions& options,
                    std::span<const std::uint8_t> given) {
    const auto& colours = std::get<tessor::ColorPicture>(picture);
    const std::int64_t cells = std::int64_t{colours.width / 8} * (colours.height / 8);
    // The cover's work grows with the frames' area, a reduction's with the
    // colours (into rows of 3 most of all: 0.2 s for 38 colours of a 16x8
    // picture, 25 times that built for fuzzing): those pictures stay small.
    if (options.metasprites && cells > 1024) return 0;
    const std::size_t most_colours = options.format.colors() == 4 ? 16 : 64;
    if (options.build.reduce && (cells > 256 || colour_count(colours, most_colours) > most_colours))
        return 0;
    const std::optional<tessor::ColorPicture> kept =
        options.metasprites ? std::optional(copy_of(colours)) : std::nullopt;
    tessor::Job job{std::move(picture),  options.format, {},
                    options.sprite_size, options.map,    options.metasprites};
    set_build(job, std::get<tessor::ColorPicture>(job.picture), options.build, given);
    const tessor::PaletteRequest request = job.palette;
    tessor::ConvertResult converted = tessor::convert(std::move(job));
    if (const auto* error = std::get_if<tessor::ConvertError>(&converted)) {
        require(error->kind != tessor::ConvertError::Kind::out_of_memory);
        return 0;
    }
    const tessor::Product& product = std::get<tessor::Product>(converted);
    if (options.metasprites) {
        require(product.metasprites.has_value());
        require_frames_drawn(*kept, product, request);
        render_every_output(product, options, cells > 0);
        return 0;
    }
    const std::int32_t row_words = options.format.colors();
    require(product.palette.words % row_words == 0);
    const std::int32_t base = options.map ? options.map->palette_base : 0;
    require(product.palette.words / row_words <=
            std::min(8, options.build.max_rows.value_or(8) + base));
    // A given palette is written as it was given.
    if (!given.empty()) require(product.palette.words == std::ssize(given) / 2);
    if (product.rows) {
        for (const std::uint8_t row : *product.rows)
            require(row < product.palette.words / row_words);
    }
    render_every_output(product, options, cells > 0);
    return 0;
}

// A picture of a scene: a byte of width and one of height (in tiles, 1-4
// each, the low two bits), then a byte a pixel choosing one of 16 colours
// (the low four bits: 15 is transparent, 14 magenta, 0 black), as far as the
// bytes go; the rest of the pixels repeat them.
tessor::ColorPicture scene_picture(std::span<const std::uint8_t>& bytes) {
    const auto take = [&bytes]() -> std::uint8_t {
        if (bytes.empty()) return 0;
        const std::uint8_t byte = bytes.front();
        bytes = bytes.subspan(1);
        return byte;
    };
    const std::int32_t width = 8 * (1 + (take() & 3));
    const std::int32_t height = 8 * (1 + (take() & 3));
    tessor::ColorPicture picture{
        width, height, tessor::allocate_bytes(static_cast<std::size_t>(4 * width * height))};
    require(picture.pixels.data != nullptr);
    const std::span<const std::uint8_t> pixels =
        bytes.subspan(0, std::min<std::size_t>(bytes.size(), picture.pixels.size / 4));
    bytes = bytes.subspan(pixels.size());
    for (std::size_t at = 0; at < picture.pixels.size / 4; ++at) {
        const unsigned colour = pixels.empty() ? 0U : pixels[at % pixels.size()] & 15U;
        std::uint8_t* out = picture.pixels.data.get() + 4 * at;
        out[0] = colour == 14 ? 248 : static_cast<std::uint8_t>(colour * 17);
        out[1] = colour == 14 ? 0 : static_cast<std::uint8_t>((colour * 53) & 0xF8U);
        out[2] = colour == 14 ? 248 : static_cast<std::uint8_t>((colour * 101) & 0xF8U);
        out[3] = colour == 15 ? tessor::ColorPicture::transparent : tessor::ColorPicture::opaque;
    }
    return picture;
}

// The scene's product must hold what its plan places, and every output renders.
int check_scene(const tessor::Scene& scene, std::span<const tessor::ColorPicture> pictures,
                std::span<const std::vector<bool>> priority) {
    const std::size_t count = pictures.size();
    const tessor::SceneResult converted = tessor::convert_scene(scene, pictures, priority);
    if (const auto* fault = std::get_if<tessor::SceneFault>(&converted)) {
        require(fault->kind != tessor::SceneFault::Kind::out_of_memory &&
                fault->kind != tessor::SceneFault::Kind::picture_count);
        require(fault->kind != tessor::SceneFault::Kind::picture || fault->picture < count);
        return 0;
    }
    const tessor::SceneProduct& product = std::get<tessor::SceneProduct>(converted);
    require(product.vram.size() == 65536 && product.cgram.size() == 512);
    require(product.layers.size() == scene.layers.size());
    for (const tessor::SceneLayerProduct& layer : product.layers) {
        require(layer.tiles_at >= 0 &&
                layer.tiles_at + std::ssize(layer.tiles) <= std::ssize(product.vram));
        require(std::equal(layer.tiles.begin(), layer.tiles.end(),
                           product.vram.begin() + layer.tiles_at));
        require(tessor::tile_base_bytes(product.registers, layer.layer) == layer.tiles_at);
        const std::vector<std::uint8_t>& map = layer.maps.front().entries;
        require(std::ssize(map) <= layer.map_slot_bytes);
        require(std::equal(map.begin(), map.end(), product.vram.begin() + layer.map_at));
    }
    std::size_t written = 0;
    const tessor::ByteSink counting = [&written](std::span<const std::uint8_t> piece) {
        written += piece.size();
        return true;
    };
    for (const bool binary : {false, true}) {
        tessor::OutputRequest request;
        request.binary = binary;
        request.preview = binary;
        const tessor::SceneOutputPlace place{"fuzz/scene.toml", "fuzz/scene"};
        for (const tessor::PlannedFile& file : tessor::scene_files(product, place, request)) {
            written = 0;
            require(file.render(counting));
            require(written > 0 || file.path.ends_with(".msp"));
        }
    }
    return 0;
}

// After "scene:": the scene file's text up to the first NUL byte, then its
// pictures, in the order the scene stage takes them. The scene's product
// must hold what its plan places, and every output renders.
int convert_scene_from(std::span<const std::uint8_t> bytes) {
    const std::size_t end =
        static_cast<std::size_t>(std::find(bytes.begin(), bytes.end(), 0) - bytes.begin());
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), end);
    bytes = bytes.subspan(std::min(bytes.size(), end + 1));
    const tessor::SceneFileResult read = tessor::read_scene(text, "fuzz/scene.toml");
    if (!std::holds_alternative<tessor::Scene>(read)) return 0;
    const tessor::Scene& scene = std::get<tessor::Scene>(read);
    const std::size_t count = tessor::scene_pictures(scene).size();
    // The covers' work grows with the sheets: scenes stay small.
    if (count > 8) return 0;
    std::vector<tessor::ColorPicture> pictures;
    for (std::size_t i = 0; i < count; ++i)
        pictures.push_back(scene_picture(bytes));
    return check_scene(scene, pictures, {});
}

// After "tmx:" or "tmj:": the map's text up to the first NUL, then the bytes
// every other file the map names holds (its tileset picture, or a tileset
// file), served from memory. The map converts as `tessor level.tmx` does and
// every output renders; its layer "a" is a scene's layer as a scene file
// naming it has it.
int convert_tiled_from(std::span<const std::uint8_t> bytes, std::string_view mark) {
    const std::size_t end =
        static_cast<std::size_t>(std::find(bytes.begin(), bytes.end(), 0) - bytes.begin());
    const auto text_bytes = bytes.subspan(0, end);
    const auto other = bytes.subspan(std::min(bytes.size(), end + 1));
    const std::string path = mark == "tmj:" ? "fuzz/map.tmj" : "fuzz/map.tmx";
    const auto copy = [](std::span<const std::uint8_t> from) {
        tessor::ByteBuffer buffer = tessor::allocate_bytes(from.size());
        require(from.empty() || buffer.data != nullptr);
        if (!from.empty()) std::memcpy(buffer.data.get(), from.data(), from.size());
        return buffer;
    };
    const tessor::TiledFiles files{
        [&](const std::string&) { return std::optional<tessor::ByteBuffer>(copy(other)); },
        [](tessor::ByteBuffer picture) {
            return tessor::read_picture(std::move(picture),
                                        tessor::max_tile_count(tessor::tile_format_for(16, false)));
        }};
    tessor::TiledResult converted = tessor::convert_tiled_map(path, copy(text_bytes), files);
    if (const auto* product = std::get_if<tessor::Product>(&converted)) {
        FuzzOptions options;
        options.format = tessor::tile_format_for(16, false);
        render_every_output(*product, options, true);
    }
    tessor::TiledLayerResult layer = tessor::draw_tiled_layer(path, copy(text_bytes), files, "a");
    auto* art = std::get_if<tessor::TiledLayerArt>(&layer);
    if (art == nullptr || art->tile_size != 8) return 0;
    require(std::ssize(art->priority) ==
            std::int64_t{art->picture.width / 8} * (art->picture.height / 8));
    const std::string scene_text = "[bg1]\nmap = \"" + path + "\"\nlayer = \"a\"\n";
    const tessor::SceneFileResult read = tessor::read_scene(scene_text, "fuzz/scene.toml");
    require(std::holds_alternative<tessor::Scene>(read));
    std::vector<tessor::ColorPicture> pictures;
    pictures.push_back(std::move(art->picture));
    const std::vector<std::vector<bool>> priority{std::move(art->priority)};
    return check_scene(std::get<tessor::Scene>(read), pictures, priority);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::string_view scene_mark = "scene:";
    for (const std::string_view mark : {std::string_view("tmx:"), std::string_view("tmj:")}) {
        if (size >= mark.size() &&
            std::string_view(reinterpret_cast<const char*>(data), mark.size()) == mark) {
            return convert_tiled_from(std::span<const std::uint8_t>(data, size).subspan(4), mark);
        }
    }
    if (size >= scene_mark.size() &&
        std::string_view(reinterpret_cast<const char*>(data), scene_mark.size()) == scene_mark) {
        return convert_scene_from(
            std::span<const std::uint8_t>(data, size).subspan(scene_mark.size()));
    }
    if (size < option_bytes) return 0;
    const FuzzOptions options = options_from(data);
    const tessor::TileFormat format = options.format;

    // A given palette: the input's last words, as many as its rows hold.
    std::span<const std::uint8_t> input(data + option_bytes, size - option_bytes);
    std::span<const std::uint8_t> given;
    if (options.build.given_rows > 0) {
        const auto bytes = static_cast<std::size_t>(2 * options.build.given_rows * format.colors());
        if (bytes > input.size()) return 0;
        given = input.last(bytes);
        input = input.first(input.size() - bytes);
    }
    tessor::ByteBuffer file = tessor::allocate_bytes(input.size());
    if (!input.empty()) std::memcpy(file.data.get(), input.data(), input.size());
    // A few bytes of PNG or RLE data can describe a picture of gigabytes, all
    // colour 0: a valid picture, but one that only measures the machine. The
    // limit keeps each run small; the size checks themselves are the tests'.
    constexpr std::int64_t fuzz_tile_limit = std::int64_t{1} << 16;
    tessor::PictureResult read = tessor::read_picture(
        std::move(file), std::min(fuzz_tile_limit, tessor::max_tile_count(format)));
    if (read.error) return 0;
    if (std::holds_alternative<tessor::ColorPicture>(read.picture)) {
        return convert_colours(std::move(read.picture), options, given);
    }
    const auto* picture = std::get_if<tessor::IndexedPicture>(&read.picture);
    const tessor::TileGrid grid = tessor::tile_grid(*picture);

    // The plain encoding, to hold the product against.
    const tessor::EncodeResult cells = tessor::encode_tiles(*picture, format, options.shift);
    require(!cells.error);
    // The first tiles in reading order decode to the picture's shifted pixels.
    for (std::int64_t index = 0; index < std::min<std::int64_t>(grid.cells(), 16); ++index) {
        const auto column = static_cast<std::int32_t>(index % grid.columns);
        const auto row = static_cast<std::int32_t>(index / grid.columns);
        const tessor::TilePixels expected =
            tessor::tile_pixels(*picture, column, row, options.shift);
        const tessor::TilePixels decoded = tessor::decode_tile(cells.tiles.tile(index), format);
        for (std::size_t i = 0; i < expected.size(); ++i)
            require(decoded[i] == expected[i] % format.colors());
    }

    if (options.metasprites || options.build.any()) {
        // An indexed picture in a sheet of frames, or with a built palette,
        // is read as its colours (a built palette takes no shift).
        if (grid.cells() > 1024) return 0;
        std::optional<tessor::ColorPicture> colours = tessor::colors_of(*picture);
        require(colours.has_value());
        return convert_colours(tessor::Picture{std::move(*colours)}, options, given);
    }
    tessor::Job job{std::move(read.picture), format,      {},
                    options.sprite_size,     options.map, std::nullopt};
    job.palette.shift = options.shift;
    tessor::ConvertResult converted = tessor::convert(std::move(job));
    if (const auto* error = std::get_if<tessor::ConvertError>(&converted)) {
        require(error->kind != tessor::ConvertError::Kind::out_of_memory);
        require(error->kind != tessor::ConvertError::Kind::map ||
                error->map.kind != tessor::MapError::Kind::out_of_memory);
        return 0;
    }
    const tessor::Product& product = std::get<tessor::Product>(converted);
    if (options.sprite_size != 0) {
        require(product.tiles.count ==
                tessor::SpriteSheetShape{grid, options.sprite_size}.sheet_tiles());
    } else if (options.map) {
        require(product.tiles.count <= cells.tiles.count);
        require(product.palette.words % format.colors() == 0 && product.palette.words >= 4);
        require_map_draws_the_cells(cells.tiles, product, *options.map);
    } else {
        require(product.tiles.count == grid.cells());
    }

    // A PNG is at least 1x1: a picture without cells has no preview.
    render_every_output(product, options, grid.cells() > 0);
    return 0;
}
