/*
 * Turns a scene's TOML text into a Scene, or into a single error with its line. read_scene hands
 * the text to prescan_toml, then to toml++, then to SceneReader, and a stage runs only when the
 * one before it found nothing wrong. SceneReader does not stop at a fault: its methods report into
 * a shared Faults and return nothing or a partly filled value, so the result counts only if Faults
 * is empty afterwards. Single values are checked where they are read. Checks that compare tables,
 * such as given addresses and output names, wait until the whole root table has been read.
 */
#include "scene/scene_file.hpp"

#include "core/sprite_size_names.hpp"
#include "scene/scene_names.hpp"
#include "scene/toml_prescan.hpp"

#include <algorithm>
#include <array>

// toml++ 3.3 asserts, and in an optimised build tells the compiler to assume,
// that a table header's first character starts a key before it checks that
// it does: "[}a]" would stop a debug build and be undefined behaviour in an
// optimised one. The check after it reports the error all the same, so these
// assumptions are dropped; its other assertions stay.
#include <toml++/impl/preprocessor.h>
#undef TOML_ASSERT_ASSUME
#define TOML_ASSERT_ASSUME(expr) static_assert(true)
#include <toml++/toml.h>

namespace tessor {
namespace {

std::int32_t line_of(const toml::source_region& source) {
    return static_cast<std::int32_t>(source.begin.line);
}
// The line of a value, so that a bad item in a list written over several lines is reported on its
// own line.
std::int32_t line_of(const toml::node& node) {
    return line_of(node.source());
}
// The line of a key, for faults in the key itself, such as an unknown name, and for a table as a
// whole.
std::int32_t line_of(const toml::key& key) {
    return line_of(key.source());
}

// The longest name a file may have on the systems tessor runs on, and the
// longest suffix a scene's own outputs take.
constexpr std::size_t longest_file_name = 255;
constexpr std::string_view longest_scene_suffix = ".preview.png";

// Adds the quotes only; a quote or backslash inside the text is not escaped, so this is for
// messages.
std::string quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// Keeps the fault on the earliest line: the one a reader meets first.
class Faults {
public:
    void add(std::int32_t line, std::string what) {
        if (!first_ || line < first_->line) first_ = SceneFileError{line, std::move(what)};
    }
    // Empty means that nothing has been reported so far.
    [[nodiscard]] const std::optional<SceneFileError>& first() const { return first_; }

private:
    std::optional<SceneFileError> first_;
};

// Takes both cases, so 'f' and 'F' both give 15. Any other character gives no value, which is how
// color_of refuses a text such as "20 0ff".
std::optional<std::int32_t> hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return std::nullopt;
}

std::optional<Color> color_of(std::string_view text) {
    // The length is checked first, so the indexes up to 5 below stay inside the text. A leading #
    // makes seven characters and is refused.
    if (text.size() != 6) return std::nullopt;
    std::array<std::uint8_t, 3> channels{};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto high = hex_digit(text[2 * i]);
        const auto low = hex_digit(text[2 * i + 1]);
        if (!high || !low) return std::nullopt;
        // Two digits make one channel: "40" gives 4 * 16 + 0 = 64. The most is 15 * 16 + 15 = 255,
        // which fits the byte.
        channels[i] = static_cast<std::uint8_t>(*high * 16 + *low);
    }
    return Color{channels[0], channels[1], channels[2]};
}

// A whole decimal number filling `text`, with an optional sign, of at most
// five digits.
std::optional<std::int32_t> whole_number(std::string_view text, bool signed_allowed) {
    bool negative = false;
    // When signs are not allowed, the sign stays in the text and fails the digit test below.
    if (signed_allowed && !text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Tested after the sign is removed, so a lone "-" is refused and the sign does not count
    // towards the five digits. The limit keeps the value at 99999 or less, so the sum below cannot
    // overflow.
    if (text.empty() || text.size() > 5) return std::nullopt;
    std::int32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

// Reads one table of the file, reporting into the shared faults.
class SceneReader {
public:
    // Keeps a view of the path and a reference to the faults, so both must outlive the reader.
    SceneReader(std::string_view path, Faults& faults) : path_(path), faults_(faults) {}

    // Returns a Scene even when something was wrong, with the refused parts left out or at their
    // initial values. The caller has to look at the faults before using it.
    Scene read(const toml::table& root) {
        Scene scene;
        // Read ahead of the loop because a toml++ table is walked in key order, not file order:
        // "bg1" comes before "mode", and a layer's colours depend on the mode.
        const std::optional<std::int32_t> mode = read_mode(root);
        if (mode) scene.mode = *mode;
        // The name used unless the file gives one; read_name replaces it in the loop below.
        scene.name = identifier_of(file_stem(path_));
        if (scene.name.empty()) scene.name = "scene";
        for (auto&& [key, node] : root) {
            const std::string_view name = key.str();
            const std::int32_t line = line_of(key);
            if (name == "mode") continue;
            if (name == "name") {
                read_name(node, scene);
            } else if (name == "backdrop") {
                scene.backdrop = read_colour(node, "backdrop");
            } else if (name.size() == 3 && name.substr(0, 2) == "bg" && name[2] >= '1' &&
                       name[2] <= '4') {
                const std::int32_t layer = name[2] - '0';
                // With a faulty mode there is nothing to compare the layer with, so the test is
                // skipped and the layer is still read for faults of its own, using the initial
                // scene.mode.
                if (mode && layer_bits_per_pixel(*mode, layer) == 0) {
                    faults_.add(line, "mode " + std::to_string(*mode) + " has no " +
                                          std::string(name) +
                                          " (it has bg1 and bg2 of 16 colours and bg3 of 4)");
                    continue;
                }
                if (const toml::table* table = node.as_table()) {
                    scene.layers.push_back(read_layer(*table, layer, scene.mode, line));
                } else {
                    faults_.add(line, "`" + std::string(name) + "` should be a table ([" +
                                          std::string(name) + "]) with the layer's `pictures`");
                }
            } else if (name == "gradient") {
                scene.gradient = read_picture(node, "gradient");
            } else if (name == "sprites") {
                if (const toml::table* table = node.as_table()) {
                    scene.sprites = read_sprites(*table, line);
                } else {
                    faults_.add(line, "`sprites` should be a table ([sprites]) with `sheets`");
                }
            } else {
                faults_.add(line, "unknown key `" + std::string(name) +
                                      "`: a scene has name, mode, backdrop, gradient, bg1 to "
                                      "bg4 and sprites");
            }
        }
        // Puts the layers in order of number without relying on how the table is walked. A key
        // occurs once in a TOML table, so no two layers have the same number.
        std::sort(scene.layers.begin(), scene.layers.end(),
                  [](const SceneLayer& a, const SceneLayer& b) { return a.layer < b.layer; });
        check_shared_addresses(scene.layers);
        // Has to follow the loop: it needs the final name, which the `name` key may have replaced,
        // and the pictures of all layers and sheets.
        check_output_names(scene);
        if (scene.layers.empty() && !scene.sprites && !faults_.first()) {
            faults_.add(1,
                        "the scene has no layers and no sprites: add a [bg1] table with "
                        "`pictures`");
        }
        return scene;
    }

private:
    // A missing key means mode 1 and is no fault. An empty result means the key was there but
    // wrong, and the fault has been reported.
    std::optional<std::int32_t> read_mode(const toml::table& root) {
        const toml::node* node = root.get("mode");
        if (node == nullptr) return 1;
        const toml::value<std::int64_t>* value = node->as_integer();
        if (value == nullptr || (value->get() != 0 && value->get() != 1)) {
            faults_.add(line_of(*node), "`mode` should be 0 or 1 (the BG modes scenes use)");
            return std::nullopt;
        }
        return static_cast<std::int32_t>(value->get());
    }

    // A written name is taken as it stands or refused, unlike the one from the file's stem, which
    // goes through identifier_of. After a refusal the scene keeps the stem's name.
    void read_name(const toml::node& node, Scene& scene) {
        const toml::value<std::string>* value = node.as_string();
        if (value == nullptr || !is_identifier(value->get())) {
            faults_.add(line_of(node),
                        "`name` should be a C identifier in quotes: letters, digits and _, not "
                        "starting with a digit");
            return;
        }
        scene.name = value->get();
        // Kept so that check_output_names can point at this line when the name turns out too long.
        scene.name_line = line_of(node);
    }

    // `backdrop` and `transparent`: "RRGGBB".
    std::optional<Color> read_colour(const toml::node& node, const char* key) {
        const toml::value<std::string>* value = node.as_string();
        // A value that is not a string and a string that is not a colour both end up empty here,
        // so one message covers the two.
        const std::optional<Color> color = value != nullptr ? color_of(value->get()) : std::nullopt;
        if (!color) {
            faults_.add(line_of(node), "`" + std::string(key) +
                                           "` should be a colour as \"RRGGBB\", six hex digits "
                                           "such as \"2040ff\"");
        }
        return color;
    }

    // Serves `gradient`, `pictures`, `frames` and a sheet's `picture`; the key is used only in the
    // messages. The path as written is kept for messages, beside the resolved one and the stem
    // that output names use.
    std::optional<ScenePicture> read_picture(const toml::node& node, const char* key) {
        const toml::value<std::string>* value = node.as_string();
        if (value == nullptr || value->get().empty()) {
            faults_.add(line_of(node),
                        "`" + std::string(key) + "` should name picture files in quotes");
            return std::nullopt;
        }
        const std::string& written = value->get();
        // A file name ends at its first NUL: the path would name another file.
        if (written.find('\0') != std::string::npos) {
            faults_.add(line_of(node), "`" + std::string(key) +
                                           "` names a file with a NUL character (\\u0000) in "
                                           "it, which no file name can hold");
            return std::nullopt;
        }
        return ScenePicture{written,
                            resolved_path(path_, written),
                            identifier_of(file_stem(written)),
                            line_of(node),
                            {},
                            0};
    }

    // Output names come from the stems, so two pictures of a layer (or two
    // sheets) may not share one.
    void check_stems(const std::vector<const ScenePicture*>& pictures, const std::string& where,
                     const char* outputs) {
        // Compares each picture with the ones before it in the list, so the fault goes on the
        // later of the two. The message quotes both paths because different paths can give the
        // same stem.
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            for (std::size_t j = 0; j < i; ++j) {
                if (pictures[i]->stem != pictures[j]->stem) continue;
                faults_.add(pictures[i]->line, where + " has two pictures named `" +
                                                   pictures[i]->stem + "` (" +
                                                   quoted(pictures[j]->written) + " and " +
                                                   quoted(pictures[i]->written) + "): their " +
                                                   outputs + " would have the same name");
                // One clash per picture is enough: with three equal stems, the second and the
                // third are each reported once, against the first.
                break;
            }
        }
    }

    // The flag chooses the rule: tile addresses go to tiles_at_fault and map addresses to
    // map_at_fault. Both give a message when the address is refused and nothing when it is
    // accepted.
    std::optional<GivenAddress> read_address(const toml::node& node, const char* key, bool tiles) {
        const toml::value<std::int64_t>* value = node.as_integer();
        if (value == nullptr) {
            faults_.add(line_of(node), "`" + std::string(key) +
                                           "` should be a byte address in video memory, such as "
                                           "0x4000");
            return std::nullopt;
        }
        // Stays 64 bits wide, so that a huge number reaches the check as written instead of being
        // cut down to one that might pass.
        const std::int64_t address = value->get();
        const std::optional<std::string> fault =
            tiles ? tiles_at_fault(address) : map_at_fault(address);
        if (fault) {
            faults_.add(line_of(node), *fault);
            return std::nullopt;
        }
        // The line goes along because check_shared_addresses uses it to tell which of two equal
        // addresses came later.
        return GivenAddress{address, line_of(node)};
    }

    // A Tiled map's path: a picture whose stem the layer's name gives.
    std::optional<ScenePicture> read_map(const toml::node& node) {
        const toml::value<std::string>* value = node.as_string();
        if (value == nullptr || value->get().empty() ||
            value->get().find('\0') != std::string::npos) {
            faults_.add(line_of(node),
                        "`map` should name a Tiled map in quotes, such as "
                        "\"level.tmx\"");
            return std::nullopt;
        }
        // The stem is left empty here and filled in by take_map, once the layer's name is known
        // too.
        return ScenePicture{
            value->get(), resolved_path(path_, value->get()), {}, line_of(node), {}, 0};
    }

    std::optional<std::pair<std::string, std::int32_t>> read_layer_name(const toml::node& node) {
        const toml::value<std::string>* value = node.as_string();
        if (value == nullptr || value->get().empty()) {
            faults_.add(line_of(node),
                        "`layer` should name a tile layer of the map in quotes, "
                        "such as \"ground\"");
            return std::nullopt;
        }
        // The line travels with the name so that take_map can store it beside the picture's own
        // line.
        return std::pair{value->get(), line_of(node)};
    }

    // `map` and `layer` together, in place of `pictures`.
    void take_map(const toml::table& table, const std::string& where, bool has_pictures,
                  std::optional<ScenePicture> map,
                  std::optional<std::pair<std::string, std::int32_t>> tiled_layer,
                  SceneLayer& result) {
        const auto key_line = [&table](const char* key) {
            const toml::node* node = table.get(key);
            return node == nullptr ? 0 : line_of(*node);
        };
        if (has_pictures) {
            faults_.add(key_line("map"),
                        "[" + where + "] takes `pictures` or a Tiled `map`, not both");
            return;
        }
        // Looks in the table and not at the `map` argument, which is also empty when read_map
        // refused the value. In that case the key is present and its fault has been reported, so
        // asking for `map` would mislead.
        if (table.get("map") == nullptr) {
            faults_.add(key_line("layer"),
                        "`layer` names a layer of a Tiled map; [" + where + "] needs `map` too");
            return;
        }
        if (table.get("layer") == nullptr) {
            faults_.add(key_line("map"), "[" + where +
                                             "] takes a Tiled `map` with `layer`, the "
                                             "name of its tile layer to show");
            return;
        }
        // Both keys are there but at least one value was refused and reported, so no picture is
        // added.
        if (!map || !tiled_layer) return;
        // The stem has to be made before the next line moves the name away.
        map->stem = identifier_of(tiled_layer->first);
        map->tiled_layer = std::move(tiled_layer->first);
        map->tiled_layer_line = tiled_layer->second;
        result.pictures.push_back(std::move(*map));
    }

    SceneLayer read_layer(const toml::table& table, std::int32_t layer, std::int32_t mode,
                          std::int32_t line) {
        SceneLayer result;
        result.layer = layer;
        // Four bits per pixel give 16 colours. Anything else counts as 4 colours, which is what
        // two bits give.
        result.colours = layer_bits_per_pixel(mode, layer) == 4 ? 16 : 4;
        result.line = line;
        const std::string where = "bg" + std::to_string(layer);
        // Tells whether the key was present, not whether its value was any good.
        bool has_pictures = false;
        std::optional<ScenePicture> map;
        std::optional<std::pair<std::string, std::int32_t>> tiled_layer;
        for (auto&& [key, node] : table) {
            const std::string_view name = key.str();
            if (name == "map") {
                map = read_map(node);
            } else if (name == "layer") {
                tiled_layer = read_layer_name(node);
            } else if (name == "pictures") {
                // Set before the value is checked. A bad list then gets only its own fault, and
                // not also the one about missing `pictures`, which lies on the table's own line
                // and could displace it.
                has_pictures = true;
                const toml::array* list = node.as_array();
                if (list == nullptr || list->empty()) {
                    faults_.add(line_of(node),
                                "`pictures` should be a list of one or more picture files, such "
                                "as [\"level.png\"]");
                    continue;
                }
                for (const toml::node& item : *list) {
                    // A refused item is left out and the rest are still read, so an earlier fault
                    // among them can be found.
                    if (auto picture = read_picture(item, "pictures")) {
                        result.pictures.push_back(std::move(*picture));
                    }
                }
            } else if (name == "priority") {
                const toml::value<bool>* value = node.as_boolean();
                if (value == nullptr) {
                    faults_.add(line_of(node), "`priority` should be true or false");
                } else {
                    result.priority = value->get();
                }
            } else if (name == "transparent") {
                result.transparent = read_colour(node, "transparent");
            } else if (name == "tiles_at") {
                result.tiles_at = read_address(node, "tiles_at", true);
            } else if (name == "map_at") {
                result.map_at = read_address(node, "map_at", false);
            } else if (name == "frames") {
                read_frames(node, result);
            } else {
                faults_.add(line_of(key), "unknown key `" + std::string(name) + "` in [" + where +
                                              "]: a layer has pictures (or map and layer), "
                                              "priority, transparent, tiles_at, map_at and "
                                              "frames");
            }
        }
        // Waits until the loop is over, because `map`, `layer` and `pictures` can turn up in any
        // order and take_map has to know about all three.
        if (map || tiled_layer) {
            take_map(table, where, has_pictures, std::move(map), std::move(tiled_layer), result);
            has_pictures = true;
        }
        if (!has_pictures) {
            faults_.add(line, "[" + where + "] needs `pictures`, a list of picture files");
        }
        // The frames replace one picture's changing cells; with several
        // pictures, which one they animate would be a guess.
        if (!result.frames.empty() && result.pictures.size() > 1) {
            // Reported on the line of `frames`, not on that of the table.
            faults_.add(result.frames_line, "`frames` animates a layer of one picture; [" + where +
                                                "] has " + std::to_string(result.pictures.size()));
        }
        // These point into result.pictures, so nothing may be added to that list between here and
        // the check.
        std::vector<const ScenePicture*> pictures;
        for (const ScenePicture& picture : result.pictures)
            pictures.push_back(&picture);
        check_stems(pictures, where, "maps");
        return result;
    }

    void read_frames(const toml::node& node, SceneLayer& layer) {
        // Set before the list is checked, so the line is known even when the value is refused.
        layer.frames_line = line_of(node);
        const toml::array* list = node.as_array();
        if (list == nullptr || list->empty()) {
            faults_.add(line_of(node),
                        "`frames` should be a list of picture files, every frame, frame 0 "
                        "first, such as [\"water0.png\", \"water1.png\"]");
            return;
        }
        for (const toml::node& item : *list) {
            // Frames keep the order of the list, as their position is their number. A refused one
            // is skipped, which shifts the later ones, but its fault keeps the scene from being
            // used.
            if (auto picture = read_picture(item, "frames")) layer.frames.push_back(*picture);
        }
    }

    // The longest suffix of the scene's own outputs: NAME.preview.png, or
    // with frames NAME_frameF.preview.png for the last frame F.
    static std::string longest_suffix(const Scene& scene) {
        // The layer with the most frames decides, since the last frame's number is what makes the
        // suffix longer.
        std::size_t frames = 0;
        for (const SceneLayer& layer : scene.layers)
            frames = std::max(frames, layer.frames.size());
        if (frames == 0) return std::string(longest_scene_suffix);
        // With a single frame this name, at 13 characters, is one longer than ".preview.png". The
        // N stands for one digit, so the length is right for each layer.
        if (frames == 1) return "_bgN_anim.chr";
        // Frames count from 0, so 12 frames give "_frame11.preview.png", 20 characters long. Ten
        // frames or fewer need one character less.
        return "_frame" + std::to_string(frames - 1) + std::string(longest_scene_suffix);
    }

    // Outputs are named NAME.preview.png (NAME_frameF.preview.png with
    // frames), NAME_bgN_STEM.map and NAME_STEM.msp at the longest; each must
    // be a name the file system takes.
    void check_output_names(const Scene& scene) {
        const std::size_t name = scene.name.size();
        const std::string suffix = longest_suffix(scene);
        // Without frames the suffix has 12 characters, so a name of 243 just fits, with 255 in
        // all, and one of 244 is refused.
        if (name + suffix.size() > longest_file_name) {
            faults_.add(scene.name_line, "the scene's name is " + std::to_string(name) +
                                             " characters long: its outputs' names (NAME" + suffix +
                                             " the longest) would be past the " +
                                             std::to_string(longest_file_name) +
                                             " bytes a file name holds");
            // The pictures' output names contain the scene's name too, so checking them as well
            // would only repeat the complaint.
            return;
        }
        // The caller passes the full length, and the form is only for the message. The fault goes
        // on the picture's line.
        const auto check = [&](const ScenePicture& picture, std::size_t bytes, const char* form) {
            if (bytes <= longest_file_name) return;
            faults_.add(picture.line, "the output of " + quoted(picture.written) +
                                          " would be named " + form + " in " +
                                          std::to_string(bytes) + " bytes, past the " +
                                          std::to_string(longest_file_name) +
                                          " a file name holds: shorten the scene's name or the "
                                          "picture's");
        };
        // The 9 is "_bgN_" and ".map", 5 and 4 characters. A name of 200 with a stem of 46 makes
        // 255 and passes; a stem of 47 does not.
        for (const SceneLayer& layer : scene.layers) {
            for (const ScenePicture& picture : layer.pictures)
                check(picture, name + picture.stem.size() + 9, "NAME_bgN_STEM.map");
        }
        // The 5 is the "_" before the stem and the 4 characters of ".msp".
        if (scene.sprites) {
            for (const SceneSpriteSheet& sheet : scene.sprites->sheets)
                check(sheet.picture, name + sheet.picture.stem.size() + 5, "NAME_STEM.msp");
        }
    }

    // Every layer has a tile (the blank one) and a map of at least 2 KiB, and
    // maps lie at 2 KiB boundaries and tiles at 8 KiB ones, so two given
    // addresses overlap whatever the pictures are exactly when they are the
    // same. Overlaps that depend on the sizes are the plan's to find.
    void check_shared_addresses(const std::vector<SceneLayer>& layers) {
        // Carries the wording for the message along with the address, so that tile and map
        // addresses can be compared in one list.
        struct Given {
            GivenAddress at;
            std::string key;  // "bg1's `tiles_at`"
        };
        std::vector<Given> given;
        for (const SceneLayer& layer : layers) {
            const std::string name = "bg" + std::to_string(layer.layer);
            if (layer.tiles_at) given.push_back({*layer.tiles_at, name + "'s `tiles_at`"});
            if (layer.map_at) given.push_back({*layer.map_at, name + "'s `map_at`"});
        }
        // Order in the file decides, not the layer's number: if [bg2] stands above [bg1] and both
        // give the same address, the fault goes on bg1's line.
        for (const Given& later : given) {
            for (const Given& earlier : given) {
                // The line test also keeps an entry from matching itself.
                if (earlier.at.line >= later.at.line || earlier.at.address != later.at.address) {
                    continue;
                }
                faults_.add(later.at.line, later.key + " " + hex_address(later.at.address) +
                                               " is " + earlier.key + " too (line " +
                                               std::to_string(earlier.at.line) +
                                               "): the two would overlap");
                break;
            }
        }
    }

    // Gives a sheet only when each of its keys was accepted, yet goes through all of them first so
    // that their faults are reported.
    std::optional<SceneSpriteSheet> read_sheet(const toml::node& node) {
        const toml::table* table = node.as_table();
        if (table == nullptr) {
            faults_.add(line_of(node),
                        "`sheets` should hold tables such as { picture = "
                        "\"hero.png\", frame = \"16x32\" }");
            return std::nullopt;
        }
        SceneSpriteSheet sheet;
        bool complete = true;
        // The required keys are looked up by name because the loop below sees only keys that are
        // present. Their absence is reported on the line where the sheet starts.
        const toml::node* picture = table->get("picture");
        const toml::node* frame = table->get("frame");
        if (picture == nullptr) faults_.add(line_of(node), "a sprite sheet needs `picture`");
        if (frame == nullptr) {
            faults_.add(line_of(node),
                        "a sprite sheet needs `frame`, its frames' size, such as "
                        "\"16x32\"");
        }
        complete = picture != nullptr && frame != nullptr;
        for (auto&& [key, value] : *table) {
            const std::string_view name = key.str();
            if (name == "picture") {
                std::optional<ScenePicture> read = read_picture(value, "picture");
                if (read) sheet.picture = std::move(*read);
                complete = complete && read.has_value();
            } else if (name == "frame") {
                // The call stands to the left of && on purpose: the other way round, an earlier
                // failure would skip it, and a fault in the frame size would go unreported. The
                // origin below is read in the same way.
                complete = read_frame(value, sheet) && complete;
            } else if (name == "origin") {
                complete = read_origin(value, sheet) && complete;
            } else if (name == "transparent") {
                sheet.transparent = read_colour(value, "transparent");
                complete = sheet.transparent.has_value() && complete;
            } else {
                faults_.add(line_of(key), "unknown key `" + std::string(name) +
                                              "` in a sprite sheet: a sheet has picture, frame, "
                                              "origin and transparent");
                complete = false;
            }
        }
        // Dropping the sheet keeps one without a picture or a frame size out of the scene's list.
        if (!complete) return std::nullopt;
        return sheet;
    }

    bool read_frame(const toml::node& node, SceneSpriteSheet& sheet) {
        const toml::value<std::string>* value = node.as_string();
        if (value != nullptr) {
            const std::string_view text = value->get();
            // Splits at the first x, so "16x32" gives "16" and "32". For "16x32x8" the second part
            // is "32x8", which whole_number refuses.
            const std::size_t cross = text.find_first_of("xX");
            if (cross != std::string_view::npos) {
                const auto width = whole_number(text.substr(0, cross), false);
                const auto height = whole_number(text.substr(cross + 1), false);
                // A side that was not a number is empty and fails here too. For example 8, 24 and
                // 128 pass, while 0, 12 and 136 do not.
                const auto fits = [](std::optional<std::int32_t> side) {
                    return side && *side >= 8 && *side <= 128 && *side % 8 == 0;
                };
                if (fits(width) && fits(height)) {
                    // Both sides are stored together or not at all. Every other way through the
                    // method ends in the one fault below.
                    sheet.frame_width = *width;
                    sheet.frame_height = *height;
                    return true;
                }
            }
        }
        faults_.add(line_of(node),
                    "`frame` should be \"WxH\", a width and a height in pixels "
                    "that are multiples of 8 from 8 to 128, such as \"16x32\"");
        return false;
    }

    bool read_origin(const toml::node& node, SceneSpriteSheet& sheet) {
        const toml::value<std::string>* value = node.as_string();
        if (value != nullptr) {
            const std::string_view text = value->get();
            const std::size_t comma = text.find(',');
            if (comma != std::string_view::npos) {
                // Signs are allowed, so the point may lie outside the frame: "-4,40" is accepted.
                // Spaces are not: in "8, 31" the second part starts with a blank and is refused.
                const auto x = whole_number(text.substr(0, comma), true);
                const auto y = whole_number(text.substr(comma + 1), true);
                if (x && y) {
                    sheet.origin_x = *x;
                    sheet.origin_y = *y;
                    return true;
                }
            }
        }
        faults_.add(line_of(node),
                    "`origin` should be \"X,Y\", a point in pixels from the "
                    "frame's top left, such as \"8,31\"");
        return false;
    }

    SceneSprites read_sprites(const toml::table& table, std::int32_t line) {
        SceneSprites sprites;
        sprites.line = line;
        bool has_sheets = false;
        for (auto&& [key, node] : table) {
            const std::string_view name = key.str();
            if (name == "sizes") {
                const toml::value<std::string>* value = node.as_string();
                // The end of the list stands for "not found", both for a value that is no string
                // and for an unknown size, so one test below catches the two.
                const auto* found = value == nullptr
                                        ? sprite_size_names.end()
                                        : std::find(sprite_size_names.begin(),
                                                    sprite_size_names.end(), value->get());
                if (found == sprite_size_names.end()) {
                    faults_.add(line_of(node),
                                "`sizes` should be the small and the large sprite size: \"8/16\", "
                                "\"8/32\", \"8/64\", \"16/32\", \"16/64\" or \"32/64\"");
                } else {
                    // What is stored is the position in sprite_size_names, so reordering that list
                    // would change what a scene file means.
                    sprites.size_select =
                        static_cast<std::uint8_t>(found - sprite_size_names.begin());
                }
            } else if (name == "sheets") {
                // Set before the value is checked, for the same reason as has_pictures in
                // read_layer: a bad list should not also be reported as missing.
                has_sheets = true;
                const toml::array* list = node.as_array();
                if (list == nullptr || list->empty()) {
                    faults_.add(line_of(node),
                                "`sheets` should be a list of one or more sprite sheets, such as "
                                "[{ picture = \"hero.png\", frame = \"16x32\" }]");
                    continue;
                }
                for (const toml::node& item : *list) {
                    // A sheet that was refused is left out, and reading goes on with the next one.
                    if (auto sheet = read_sheet(item)) sprites.sheets.push_back(std::move(*sheet));
                }
            } else {
                faults_.add(line_of(key), "unknown key `" + std::string(name) +
                                              "` in [sprites]: sprites have sizes and sheets");
            }
        }
        if (!has_sheets) faults_.add(line, "[sprites] needs `sheets`, a list of sprite sheets");
        // Only the sheets that were kept take part. The pointers go into sprites.sheets, which
        // must not grow before the check is done.
        std::vector<const ScenePicture*> pictures;
        for (const SceneSpriteSheet& sheet : sprites.sheets)
            pictures.push_back(&sheet.picture);
        check_stems(pictures, "[sprites]", "frames");
        return sprites;
    }

    std::string_view path_;
    Faults& faults_;
};

}  // namespace

SceneFileResult read_scene(std::string_view text, std::string_view path) {
    // toml++ is handed only what it survives.
    if (auto fault = prescan_toml(text)) return *fault;
    // The result is tested and not caught, which needs toml++ built with its exceptions turned
    // off.
    toml::parse_result parsed = toml::parse(text, path);
    if (!parsed) {
        const toml::parse_error& error = parsed.error();
        // The reader's words name what went wrong after a phrase of its own
        // about what it was reading, which tells a user nothing more.
        std::string_view words = error.description();
        // For instance "Error while parsing key: X" becomes "X". Words that do not start with this
        // phrase, or have no colon after it, are kept whole.
        constexpr std::string_view reading = "Error while parsing ";
        if (words.substr(0, reading.size()) == reading) {
            const std::size_t colon = words.find(": ");
            if (colon != std::string_view::npos) words.remove_prefix(colon + 2);
        }
        return SceneFileError{line_of(error.source()),
                              "this is not valid TOML: " + std::string(words)};
    }
    // Lives outside the reader, which is a temporary and gone by the time the faults are looked
    // at.
    Faults faults;
    Scene scene = SceneReader(path, faults).read(parsed.table());
    // Any fault discards the scene, including the parts of it that were read well.
    if (faults.first()) return *faults.first();
    return scene;
}

// Gives the usual form of compiler messages, such as "demo.toml:12: ", followed by the fault's own
// words.
std::string scene_error_text(std::string_view path, std::int32_t line, const std::string& what) {
    return std::string(path) + ":" + std::to_string(line) + ": " + what;
}

}  // namespace tessor
