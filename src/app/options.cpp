/*
 * Turns the command line into settings, or into the one error that stops the run, and prints the
 * help from the same data. A table pairs the spelling of each option with a function that stores
 * its value, so parsing and help text cannot drift apart. The parser walks the arguments once,
 * finds the row, hands it the value and notes the row's name. Only after the last argument does it
 * compare those names with the tables of needs and conflicts, so the order of options does not
 * affect these rules. An unknown long option or a bad value ends the walk at once.
 */
#include "app/options.hpp"

#include "core/identifier.hpp"
#include "core/sprite_size_names.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#ifndef TESSOR_VERSION
#error "the build defines TESSOR_VERSION from the project's version"
#endif

namespace tessor {
namespace {

// The syntax decides which lookup can find a row: find_legacy considers the two legacy kinds,
// find_long the two long ones. It also tells parse_options whether to expect a value, and
// help_text how to join the name and the value's name.
enum class Syntax {
    legacy_flag,    // "-b": the whole argument, ASCII case ignored
    legacy_digits,  // "-sNN": "-s" or "-S" and the digits that follow it
    long_flag,      // "--name", case-sensitive, never abbreviated
    long_value,     // "--name=V" or "--name V"
};

// Applies a value that the syntax has delivered; false when it is invalid.
using Apply = bool (*)(ParsedOptions& parsed, std::string_view value);

// One row holds all that parsing and help need for an option. The rule tables refer to rows by
// name, so a renamed option must be renamed there too, or its rules stop matching without a
// message.
struct OptionRow {
    std::string_view name;
    Syntax syntax;
    std::string_view value_name;  // for the help text
    std::string_view help;
    // Gets the text after "-s", the value of a long option, or an empty view for a flag. It may
    // write to the settings before it returns false, since parse_options then gives up with an
    // error.
    Apply apply;
};

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The old options compare without regard to ASCII case, as on the Windows
// command lines they come from; no locale takes part.
bool same_legacy_option(std::string_view argument, std::string_view name) {
    // Only the argument is lowered, so a legacy name in the table must be in lower case to match
    // at all. The size test comes first because std::equal takes its length from the argument
    // alone and would read past a shorter name.
    return argument.size() == name.size() &&
           std::equal(argument.begin(), argument.end(), name.begin(),
                      [](char a, char b) { return ascii_lower(a) == b; });
}

// Digits are appended to the shift already held, so "-s1 -s2" means 12. The
// value is kept modulo 256, which gives the same output as unbounded digits.
std::int32_t append_shift_digits(std::int32_t shift, std::string_view digits) {
    for (const char c : digits) {
        // Stops at the first character that is not a digit and keeps what was read: "-s12x" adds
        // the digits 1 and 2. A bare "-s" leaves the shift as it was.
        if (c < '0' || c > '9') break;
        // Reducing at every digit keeps the number small however many digits come. For "-s300" the
        // shift goes 3, 30, then 300 % 256 = 44.
        shift = (shift * 10 + (c - '0')) % 256;
    }
    return shift;
}

// A decimal number from `low` to `high`: digits only, no sign, no hex.
std::optional<std::int32_t> decimal_in_range(std::string_view text, std::int32_t low,
                                             std::int32_t high) {
    // Without this test an empty text would count as 0 and pass wherever `low` is 0, as in the
    // origin ",5".
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // Holding the value at `high` + 1 keeps a long row of digits from overflowing while it
        // stays out of range. With `high` 7, "95" goes 8, then min(85, 8) = 8, and is refused.
        // Leading zeros do no harm: "007" is 7.
        value = std::min<std::int64_t>(value * 10 + (c - '0'), std::int64_t{high} + 1);
    }
    if (value < low || value > high) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// Six hexadecimal digits, either case: a colour as artists write it.
std::optional<Color> hex_colour(std::string_view text) {
    // Exactly six characters, so a leading "#" or the three-digit short form is refused.
    if (text.size() != 6) return std::nullopt;
    std::array<std::uint8_t, 3> channels{};
    for (std::size_t i = 0; i < 6; ++i) {
        const char c = text[i];
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        // Two digits share a channel, the high one first: i / 2 is 0, 0, 1, 1, 2, 2. In "FF8000"
        // the green channel becomes 8, then 8 * 16 + 0 = 128. The largest result is 15 * 16 + 15 =
        // 255, which fits the byte.
        channels[i / 2] = static_cast<std::uint8_t>(channels[i / 2] * 16 + digit);
    }
    return Color{channels[0], channels[1], channels[2]};
}

// An invalid text also clears a colour set earlier; the false result makes parse_options stop, so
// the run gets an error and not a missing colour.
bool set_colour(std::optional<Color>& field, std::string_view text) {
    field = hex_colour(text);
    return field.has_value();
}

// Leaves the field untouched when the text is invalid, unlike set_colour.
bool set_in_range(std::int32_t& field, std::string_view text, std::int32_t low, std::int32_t high) {
    const std::optional<std::int32_t> value = decimal_in_range(text, low, high);
    if (value) field = *value;
    return value.has_value();
}

// "WxH": a metasprite frame, each side a multiple of 8 from 8 to 128.
bool set_frame_size(MetaspriteSettings& settings, std::string_view text) {
    // Splits at the first lower-case 'x', so "16X32" is refused. A second 'x' ends up in the
    // height's text, where the digit test rejects it.
    const std::size_t cross = text.find('x');
    if (cross == std::string_view::npos) return false;
    const auto side = [](std::string_view digits) {
        const auto value = decimal_in_range(digits, 8, 128);
        // The range alone would let 12 through; the remainder test refuses it. For "16x32" both
        // sides pass, as 16 and 32 leave no remainder by 8.
        return value && *value % 8 == 0 ? value : std::nullopt;
    };
    const auto width = side(text.substr(0, cross));
    const auto height = side(text.substr(cross + 1));
    // Both sides are checked before either is stored, so a bad height does not leave a new width
    // beside an old height.
    if (!width || !height) return false;
    settings.frame_width = *width;
    settings.frame_height = *height;
    return true;
}

// "S/L": one of the six pairs of sprite sizes OBSEL selects.
bool set_sprite_sizes(MetaspriteSettings& settings, std::string_view text) {
    // The text must equal a listed name exactly, so sizes in the wrong order or with leading zeros
    // fail here and not further down.
    if (std::find(sprite_size_names.begin(), sprite_size_names.end(), text) ==
        sprite_size_names.end())
        return false;
    const std::size_t slash = text.find('/');
    // The results are used without a test because the text is now known to be a listed name. That
    // holds only while each name in sprite_size_names is two numbers from 8 to 64 with a slash
    // between them; "16/32" gives 16 and 32.
    settings.small_size = *decimal_in_range(text.substr(0, slash), 8, 64);
    settings.large_size = *decimal_in_range(text.substr(slash + 1), 8, 64);
    return true;
}

// A decimal number that may have a leading '-': an origin may lie above or
// left of the frame. Beyond the bounds no sprite could reach it.
std::optional<std::int32_t> signed_decimal(std::string_view text) {
    constexpr std::int32_t bound = 32767;
    // The sign is cut off and the rest read as a plain number, so the range is the same both ways,
    // -32767 to 32767. A lone "-" fails because nothing is left to read, and "--5" because the
    // second sign is not a digit.
    if (text.starts_with('-')) {
        const auto value = decimal_in_range(text.substr(1), 0, bound);
        return value ? std::optional(-*value) : std::nullopt;
    }
    return decimal_in_range(text, 0, bound);
}

// "lz4", "lz77", "zx0": a format the pack stage writes, as its extension names it.
std::optional<PackFormat> pack_format_named(std::string_view name) {
    // A new format must be added to this list before --compress accepts it.
    for (const PackFormat format : {PackFormat::lz4, PackFormat::lz77, PackFormat::zx0}) {
        // substr(1) drops the extension's leading dot, so that ".zx0" matches the value "zx0". The
        // comparison is case-sensitive.
        if (name == std::string_view(pack_extension(format)).substr(1)) return format;
    }
    return std::nullopt;
}

// A file name of its own: not empty, no directory part on any system.
bool is_file_name(std::string_view name) {
    // Both separators are refused on every system, so a stem valid on one is valid on the others
    // and cannot lead out of the output directory through a path.
    return !name.empty() && name.find_first_of("/\\") == std::string_view::npos;
}

// "X,Y": the origin the entries' offsets are taken from.
bool set_origin(MetaspriteSettings& settings, std::string_view text) {
    // Splits at the first comma: "-8,-16" gives x = -8 and y = -16. A second comma stays in the
    // part for y and fails there, as does a space after the comma.
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) return false;
    const auto x = signed_decimal(text.substr(0, comma));
    const auto y = signed_decimal(text.substr(comma + 1));
    // As with the frame size, nothing is stored unless both halves are valid.
    if (!x || !y) return false;
    settings.origin_x = *x;
    settings.origin_y = *y;
    return true;
}

// The order of the rows is the order of the help text. The functions capture nothing, which is
// what lets them convert to the plain pointer type Apply. An option given twice runs its function
// twice, so for most of them the later value replaces the earlier one.
const std::array option_table = {
    OptionRow{"-b", Syntax::legacy_flag, "",
              "write binary files (.chr tiles, .pal palette, .map, .rows, .msp), not a C header",
              [](ParsedOptions& p, std::string_view) {
                  p.settings.output.binary = true;
                  return true;
              }},
    OptionRow{"-dt", Syntax::legacy_flag, "", "leave the tiles out of the output",
              [](ParsedOptions& p, std::string_view) {
                  p.settings.output.tiles = false;
                  return true;
              }},
    OptionRow{"-dp", Syntax::legacy_flag, "", "leave the palette out of the output",
              [](ParsedOptions& p, std::string_view) {
                  p.settings.output.palette = false;
                  return true;
              }},
    OptionRow{"-4", Syntax::legacy_flag, "",
              "4-colour tiles (2 bitplanes) and palette instead of 16-colour ones",
              [](ParsedOptions& p, std::string_view) {
                  // Shares its field with -256, which is why the last of the two counts and no
                  // conflict rule is needed between them.
                  p.settings.color_count = 4;
                  return true;
              }},
    OptionRow{"-256", Syntax::legacy_flag, "",
              "256-colour tiles (8 bitplanes) and palette instead of 16-colour ones",
              [](ParsedOptions& p, std::string_view) {
                  p.settings.color_count = 256;
                  return true;
              }},
    OptionRow{"-s", Syntax::legacy_digits, "NN",
              "add NN to every colour index (palette slot and pixel value)",
              [](ParsedOptions& p, std::string_view digits) {
                  // The one option that builds on its earlier value: it passes the held shift back
                  // in, so repeated -s options join their digits.
                  p.settings.color_shift = append_shift_digits(p.settings.color_shift, digits);
                  return true;
              }},
    OptionRow{"--mode7", Syntax::long_flag, "",
              "Mode 7 tiles (64 bytes, a byte a pixel) and the 256-colour palette",
              [](ParsedOptions& p, std::string_view) {
                  p.settings.mode7 = true;
                  return true;
              }},
    OptionRow{"--sprites", Syntax::long_value, "N",
              "lay 16-colour tiles out as a sheet of NxN sprites (N is 16, 32 or 64)",
              [](ParsedOptions& p, std::string_view digits) {
                  // At most nine digits, as any count of pixels needs.
                  const auto size =
                      digits.size() > 9 ? std::nullopt : decimal_in_range(digits, 16, 64);
                  // The range test alone would admit sizes such as 24 or 48; only the three named
                  // ones pass.
                  if (!size || (*size != 16 && *size != 32 && *size != 64)) return false;
                  p.settings.sprite_size = static_cast<std::int32_t>(*size);
                  return true;
              }},
    OptionRow{"--metasprites", Syntax::long_value, "WxH",
              "a sheet of WxH frames (8-128; frames: an Aseprite file's), each of fewest sprites",
              [](ParsedOptions& p, std::string_view size) {
                  p.settings.metasprite_sheet = true;
                  // An Aseprite file's own frames, each the canvas size.
                  p.settings.metasprites.from_frames = size == "frames";
                  // "frames" skips the size parser, which would refuse it for want of a number. In
                  // that case frame_width and frame_height keep the values they had.
                  return p.settings.metasprites.from_frames ||
                         set_frame_size(p.settings.metasprites, size);
              }},
    OptionRow{"--sprite-sizes", Syntax::long_value, "S/L",
              "with --metasprites: the sprite sizes (default 8/16; 8/32 8/64 16/32 16/64 32/64)",
              [](ParsedOptions& p, std::string_view sizes) {
                  return set_sprite_sizes(p.settings.metasprites, sizes);
              }},
    OptionRow{"--origin", Syntax::long_value, "X,Y",
              "with --metasprites: the point of a frame the offsets are from (default 0,0)",
              [](ParsedOptions& p, std::string_view point) {
                  return set_origin(p.settings.metasprites, point);
              }},
    OptionRow{"--sprite-priority", Syntax::long_value, "N",
              "with --metasprites: the priority (0-3, default 2) of every sprite",
              [](ParsedOptions& p, std::string_view n) {
                  return set_in_range(p.settings.metasprites.priority, n, 0, 3);
              }},
    OptionRow{"--out-dir", Syntax::long_value, "DIR",
              "write the outputs into the existing directory DIR, not beside the input",
              [](ParsedOptions& p, std::string_view dir) {
                  p.settings.output.out_dir = dir;
                  // An empty directory, as from "--out-dir=", is reported as an invalid value.
                  return !dir.empty();
              }},
    OptionRow{"--stem", Syntax::long_value, "STEM",
              "name the outputs STEM.h, STEM.chr... (and the identifiers, without --name)",
              [](ParsedOptions& p, std::string_view stem) {
                  p.settings.output.stem = stem;
                  return is_file_name(stem);
              }},
    OptionRow{"--name", Syntax::long_value, "ID",
              "the C identifiers' stem (a C identifier), not the input's file name",
              [](ParsedOptions& p, std::string_view id) {
                  // Stored before it is checked; a name that is not an identifier still ends the
                  // parse, because the check is the result.
                  p.settings.output.symbol_name = id;
                  return is_c_identifier(id);
              }},
    OptionRow{"--preview", Syntax::long_flag, "",
              "also write NAME.preview.png: the outputs as the console shows them",
              [](ParsedOptions& p, std::string_view) {
                  p.settings.output.preview = true;
                  return true;
              }},
    OptionRow{"--map", Syntax::long_flag, "",
              "also write a tilemap (.map): the distinct tiles only, reused mirrored",
              [](ParsedOptions& p, std::string_view) {
                  p.settings.map = true;
                  return true;
              }},
    OptionRow{"--no-flip", Syntax::long_flag, "",
              "with --map: reuse a tile only where it appears unmirrored",
              [](ParsedOptions& p, std::string_view) {
                  // Takes effect in the settings even without --map; it is option_needs that turns
                  // the lone option into an error.
                  p.settings.map_settings.flips = false;
                  return true;
              }},
    OptionRow{"--no-dedup", Syntax::long_flag, "", "with --map: every cell keeps a tile of its own",
              [](ParsedOptions& p, std::string_view) {
                  p.settings.map_settings.dedup = false;
                  return true;
              }},
    OptionRow{"--tile-base", Syntax::long_value, "N",
              "with --map: number the tiles from N (0-1023)",
              [](ParsedOptions& p, std::string_view n) {
                  // This is the widest range. The tighter limit for Mode 7 waits until the end of
                  // parse_options, since --mode7 may come later on the command line.
                  return set_in_range(p.settings.map_settings.tile_base, n, 0, 1023);
              }},
    OptionRow{"--palette-base", Syntax::long_value, "N",
              "with --map: add N (0-7) to every entry's palette row",
              [](ParsedOptions& p, std::string_view n) {
                  return set_in_range(p.settings.map_settings.palette_base, n, 0, 7);
              }},
    OptionRow{"--priority", Syntax::long_flag, "",
              "with --map: set the priority bit of every entry",
              [](ParsedOptions& p, std::string_view) {
                  p.settings.map_settings.priority = true;
                  return true;
              }},
    OptionRow{"--build-palette", Syntax::long_flag, "",
              "read an indexed picture as its colours and build its palette",
              [](ParsedOptions& p, std::string_view) {
                  p.settings.build_palette = true;
                  return true;
              }},
    OptionRow{"--transparent", Syntax::long_value, "RRGGBB",
              "with a built palette: pixels of this colour are colour 0 (transparent)",
              [](ParsedOptions& p, std::string_view colour) {
                  return set_colour(p.settings.transparent, colour);
              }},
    OptionRow{"--backdrop", Syntax::long_value, "RRGGBB",
              "with a built palette: what colour 0 shows; pixels of its colour are colour 0",
              [](ParsedOptions& p, std::string_view colour) {
                  return set_colour(p.settings.backdrop, colour);
              }},
    OptionRow{"--max-rows", Syntax::long_value, "N",
              "with a built palette: use at most N (1-8) palette rows",
              [](ParsedOptions& p, std::string_view n) {
                  // Read into a local first, so max_rows is set only from a number that passed the
                  // range test.
                  std::int32_t rows = 0;
                  if (!set_in_range(rows, n, 1, 8)) return false;
                  p.settings.max_rows = rows;
                  return true;
              }},
    OptionRow{"--palette-from", Syntax::long_value, "FILE",
              "use the rows of FILE, a palette tessor wrote, and write it (builds the palette)",
              [](ParsedOptions& p, std::string_view file) {
                  p.settings.palette_from = file;
                  // Rows taken from a file are matched by colour, so the option turns on
                  // build_palette by itself and an indexed picture is read as its colours too.
                  p.settings.build_palette = true;
                  return !file.empty();
              }},
    OptionRow{"--reduce", Syntax::long_flag, "",
              "fit a picture of more colours than its rows hold (or --palette-from's) most closely",
              [](ParsedOptions& p, std::string_view) {
                  p.settings.reduce = true;
                  // Reducing works on colours, not on kept indices, hence the same switch as
                  // --build-palette.
                  p.settings.build_palette = true;
                  return true;
              }},
    OptionRow{"--dither", Syntax::long_flag, "",
              "with --reduce: ordered (4x4 Bayer) dithering where colours are reduced",
              [](ParsedOptions& p, std::string_view) {
                  p.settings.dither = true;
                  return true;
              }},
    OptionRow{"--c-source", Syntax::long_flag, "",
              "write NAME.h (declarations) and NAME.c (definitions) instead of one header",
              [](ParsedOptions& p, std::string_view) {
                  p.settings.output.language = TextLanguage::c_source;
                  return true;
              }},
    OptionRow{"--asm", Syntax::long_value, "ca65",
              "write NAME.inc for ca65 instead of a C header (with -b: .incbin of the files)",
              [](ParsedOptions& p, std::string_view dialect) {
                  // Shares the language field with --c-source. Which of the two came last would
                  // decide, were the pair not refused in option_conflicts.
                  p.settings.output.language = TextLanguage::ca65;
                  return dialect == "ca65";
              }},
    OptionRow{"--compress", Syntax::long_value, "FORMAT",
              "pack the tiles, palette, maps and frames in FORMAT: lz4, lz77 or zx0",
              [](ParsedOptions& p, std::string_view format) {
                  // An unknown name stores an empty optional, and the next line turns that into
                  // the invalid value.
                  p.settings.output.compress = pack_format_named(format);
                  return p.settings.output.compress.has_value();
              }},
    OptionRow{"--stats", Syntax::long_flag, "",
              "print a line of what was written: tiles, palette rows, map entries",
              [](ParsedOptions& p, std::string_view) {
                  p.settings.output.stats = true;
                  return true;
              }},
    OptionRow{"--print-outputs", Syntax::long_flag, "",
              "write nothing: print the paths the run would write, one a line",
              [](ParsedOptions& p, std::string_view) {
                  p.settings.print_outputs = true;
                  return true;
              }},
    OptionRow{"--depfile", Syntax::long_value, "D",
              "also write D: a Makefile rule of the outputs and every file the run read",
              [](ParsedOptions& p, std::string_view file) {
                  p.settings.depfile = file;
                  return !file.empty();
              }},
    OptionRow{"--scene", Syntax::long_value, "FILE",
              "as the first argument: convert the scene that the TOML file FILE describes",
              [](ParsedOptions& p, std::string_view file) {
                  p.settings.scene = file;
                  return !file.empty();
              }},
    OptionRow{"--decode", Syntax::long_value, "CHR",
              "as the first argument: draw tiles back as a palette PNG (see --palette)",
              [](ParsedOptions& p, std::string_view file) {
                  p.settings.decode = file;
                  return !file.empty();
              }},
    OptionRow{"--palette", Syntax::long_value, "PAL",
              "with --decode: the tiles' colours; --map FILE then draws a map's picture",
              [](ParsedOptions& p, std::string_view file) {
                  p.settings.decode_palette = file;
                  return !file.empty();
              }},
    OptionRow{"--map-width", Syntax::long_value, "N",
              "with --decode and --map: the map's picture is N cells wide (1-1024)",
              [](ParsedOptions& p, std::string_view n) {
                  return set_in_range(p.settings.map_width, n, 1, 1024);
              }},
    OptionRow{"--help", Syntax::long_flag, "", "print this help and exit (also -h)",
              [](ParsedOptions& p, std::string_view) {
                  // Does not stop the parse: the arguments after it are still read, and a bad one
                  // still sets the error beside this action. If --version follows, its action
                  // replaces this one.
                  p.action = RunAction::show_help;
                  return true;
              }},
    OptionRow{"--version", Syntax::long_flag, "", "print the version and exit",
              [](ParsedOptions& p, std::string_view) {
                  p.action = RunAction::show_version;
                  return true;
              }},
};

// An option that only works together with another one.
struct OptionNeed {
    // Both names must be spelled as in option_table, because check_rules compares them with the
    // recorded row names.
    std::string_view option;
    std::string_view needs;
};
// Two options that contradict each other.
struct OptionConflict {
    // The pair has no direction: the order on the command line does not matter, and the error
    // names the two as they stand here.
    std::string_view first;
    std::string_view second;
};
// An option with two needs has two rows, and both must hold. A lone --map-width is told about
// --map first, then about --decode once --map is there.
const std::array option_needs = {
    OptionNeed{"--no-flip", "--map"},      OptionNeed{"--no-dedup", "--map"},
    OptionNeed{"--tile-base", "--map"},    OptionNeed{"--palette-base", "--map"},
    OptionNeed{"--priority", "--map"},     OptionNeed{"--dither", "--reduce"},
    OptionNeed{"--palette", "--decode"},   OptionNeed{"--map-width", "--map"},
    OptionNeed{"--map-width", "--decode"},
};
// Checked after those above.
const std::array metasprite_needs = {
    OptionNeed{"--sprite-sizes", "--metasprites"},
    OptionNeed{"--origin", "--metasprites"},
    OptionNeed{"--sprite-priority", "--metasprites"},
};
// The first row that matches is the one reported, so the order matters when several apply: --mode7
// with both -4 and -256 names -4.
const std::array option_conflicts = {
    // Mode 7 tiles have a format and a palette of their own, and its map
    // entries are tile numbers only.
    OptionConflict{"--mode7", "-4"},
    OptionConflict{"--mode7", "-256"},
    OptionConflict{"--mode7", "--palette-base"},
    OptionConflict{"--mode7", "--priority"},
    // Sprites are 16-colour tiles only, laid out for video memory, not mapped.
    OptionConflict{"--sprites", "-4"},
    OptionConflict{"--sprites", "-256"},
    OptionConflict{"--sprites", "--mode7"},
    OptionConflict{"--sprites", "--map"},
    // Metasprites are 16-colour sprites whose palette the frames build.
    OptionConflict{"--metasprites", "-4"},
    OptionConflict{"--metasprites", "-256"},
    OptionConflict{"--metasprites", "--mode7"},
    OptionConflict{"--metasprites", "--map"},
    OptionConflict{"--metasprites", "--sprites"},
    OptionConflict{"--metasprites", "--palette-from"},
    // A sheet's colours are packed, never reduced.
    OptionConflict{"--metasprites", "--reduce"},
    // 256-colour tiles have no palette rows to add a base to.
    OptionConflict{"--palette-base", "-256"},
    // A built palette of 256 colours is one palette, not rows.
    OptionConflict{"--max-rows", "-256"},
    OptionConflict{"--max-rows", "--mode7"},
    // A given palette's rows are the file's.
    OptionConflict{"--max-rows", "--palette-from"},
    // One kind of text or raw files, never two.
    OptionConflict{"--c-source", "-b"},
    OptionConflict{"--asm", "--c-source"},
};

// Copies the names into strings of the error's own, so it does not depend on how long the argument
// text lives. `other` stays empty for errors that concern a single option.
OptionError error_of(OptionError::Kind kind, std::string_view option, std::string_view other = {}) {
    return {kind, std::string(option), std::string(other)};
}

// Returns a pointer into option_table, or null when the argument is no legacy option and the
// caller should list it as ignored.
const OptionRow* find_legacy(std::string_view argument) {
    for (const OptionRow& option : option_table) {
        if (option.syntax == Syntax::legacy_flag && same_legacy_option(argument, option.name)) {
            return &option;
        }
        // Only the first two characters are compared, so "-S12" finds the "-s" row; the caller
        // passes the rest on as the digits.
        if (option.syntax == Syntax::legacy_digits && argument.size() >= 2 &&
            same_legacy_option(argument.substr(0, 2), option.name)) {
            return &option;
        }
    }
    return nullptr;
}

// Expects the name with its dashes but without "=V". The match is exact, so "--pal" does not find
// "--palette".
const OptionRow* find_long(std::string_view name) {
    for (const OptionRow& option : option_table) {
        if ((option.syntax == Syntax::long_flag || option.syntax == Syntax::long_value) &&
            option.name == name) {
            return &option;
        }
    }
    return nullptr;
}

// After every argument has been read: "needs" before "can't be combined",
// each in the order of its table.
std::optional<OptionError> check_rules(const std::vector<std::string_view>& given) {
    // Looks at the names given, not at the settings they led to: an option counts even if a later
    // one replaced its value.
    const auto was_given = [&given](std::string_view name) {
        return std::find(given.begin(), given.end(), name) != given.end();
    };
    // The two tables have different lengths and so different array types; viewing them as spans
    // lets one loop go through both, in this order.
    for (const auto& table : {std::span<const OptionNeed>(option_needs),
                              std::span<const OptionNeed>(metasprite_needs)}) {
        for (const OptionNeed& rule : table) {
            // An option alone is the fault here; the needed option without its dependent is fine.
            if (was_given(rule.option) && !was_given(rule.needs)) {
                return error_of(OptionError::Kind::needs, rule.option, rule.needs);
            }
        }
    }
    for (const OptionConflict& rule : option_conflicts) {
        if (was_given(rule.first) && was_given(rule.second)) {
            return error_of(OptionError::Kind::cannot_combine, rule.first, rule.second);
        }
    }
    return std::nullopt;
}

}  // namespace

// The result carries an error or is complete. On an early return `given` is not filled in, and the
// settings hold whatever was applied up to then, so callers must look at `error` first. The
// arguments must be valid C strings.
ParsedOptions parse_options(std::span<const char* const> options) {
    ParsedOptions parsed;
    std::vector<std::string_view> given;
    for (std::size_t i = 0; i < options.size(); ++i) {
        const std::string_view argument(options[i]);
        if (!argument.starts_with("--")) {
            // Unknown single-dash options and stray arguments stay ignored.
            if (const OptionRow* option = find_legacy(argument)) {
                // The result can be dropped because the legacy functions all return true. For a
                // flag the text passed on is empty, as name and argument have the same length; for
                // "-s12" it is "12".
                static_cast<void>(option->apply(parsed, argument.substr(option->name.size())));
                // Records the table's spelling, not the user's: "-DT" is noted as "-dt" and "-S12"
                // as "-s", which the rule tables rely on.
                given.push_back(option->name);
            } else {
                parsed.ignored.emplace_back(argument);
            }
            continue;
        }
        const std::size_t equals = argument.find('=');
        // Without '=' the position is npos, and substr then yields the whole argument.
        const std::string_view name = argument.substr(0, equals);
        const OptionRow* option = find_long(name);
        if (option == nullptr) {
            // Reports the argument as typed, with any "=V", whereas an invalid value is reported
            // by the option's name alone.
            parsed.error = error_of(OptionError::Kind::unknown, argument);
            return parsed;
        }
        std::string_view value;
        bool valid = true;
        if (option->syntax == Syntax::long_flag) {
            // A flag refuses a value, even an empty one: "--map=" is an error, just like
            // "--map=1".
            valid = equals == std::string_view::npos;
        } else if (equals != std::string_view::npos) {
            // Cuts at the first '=' only, so "--stem=a=b" gives the value "a=b".
            value = argument.substr(equals + 1);
        } else if (i + 1 < options.size()) {
            // Moving `i` on keeps the value from being read as an option as well: in "--stem
            // --map" the stem is "--map" and no map is asked for.
            value = options[++i];  // the next argument, whatever it looks like
        } else {
            // The option is the last argument, so there is no value to take.
            valid = false;
        }
        // The test of `valid` comes first, so a function is not run for a flag with a value or an
        // option without one.
        if (!valid || !option->apply(parsed, value)) {
            parsed.error = error_of(OptionError::Kind::invalid_value, option->name);
            return parsed;
        }
        given.push_back(option->name);
    }
    // Needs the full list, which is why it stands after the loop: "--no-flip --map" is as good as
    // "--map --no-flip".
    parsed.error = check_rules(given);
    parsed.given = given;
    // A Mode 7 map entry is one byte: its tile numbers end at 255.
    if (!parsed.error && parsed.settings.mode7 && parsed.settings.map_settings.tile_base > 255) {
        // Checked here and not in the option's own function, which cannot know whether --mode7
        // will follow. With --mode7, "--tile-base 255" passes and 256 is refused, though 256 is
        // fine without it. An error from check_rules is kept, as this runs only when there is
        // none.
        parsed.error = error_of(OptionError::Kind::invalid_value, "--tile-base");
    }
    // A Mode 7 map is 128 cells wide.
    if (!parsed.error && parsed.settings.mode7 && parsed.settings.map_width > 128) {
        // The same kind of late limit: 1 to 1024 when the option is read, 1 to 128 once --mode7 is
        // known.
        parsed.error = error_of(OptionError::Kind::invalid_value, "--map-width");
    }
    return parsed;
}

// Joins fixed text with one line for each row of option_table, so a new option shows up here by
// itself. TESSOR_VERSION must be a string literal, since it is joined to its neighbours at compile
// time.
std::string help_text() {
    std::string text =
        "tessor " TESSOR_VERSION
        ": converts pictures into SNES tiles, palettes, tilemaps and sprites\n"
        "\n"
        "Usage: tessor INPUT [OPTION]...\n"
        "       tessor --scene FILE [-b] [--out-dir DIR] [--preview] [--stats]\n"
        "                           [--print-outputs] [--depfile D] [--compress FORMAT]\n"
        "       tessor --decode CHR --palette PAL [--map [MAP]] [-4 | -256 | --mode7\n"
        "                       | --sprites N] [--map-width N] [--out-dir DIR] [--stem STEM]\n"
        "       tessor --help | -h | --version\n"
        "\n"
        "INPUT is a picture whose width and height are multiples of 8, a BMP, a\n"
        "PNG or an Aseprite file (its first frame as Aseprite shows it), told apart\n"
        "by the file's first bytes. An indexed picture (BMP of 1, 4 or 8 bits,\n"
        "uncompressed or RLE; palette PNG; indexed Aseprite file) keeps its indices\n"
        "unless --build-palette is given; a picture of colours (BMP of 16, 24 or 32\n"
        "bits; grey or truecolour PNG, with or without alpha; RGBA or grey Aseprite\n"
        "file) has its palette built.\n"
        "With --metasprites INPUT is a sheet of frames. INPUT is always the first\n"
        "argument; the outputs are named after it (hero.png gives hero.h, or\n"
        "hero.chr and hero.pal with -b), or after --stem.\n"
        "A scene FILE (TOML) lists the layers, their pictures and sprite sheets\n"
        "of one screen; its outputs are named after the scene's name.\n"
        "A Tiled map (INPUT ending in .tmx or .tmj) gives one tile set, one palette\n"
        "and a map a tile layer (level.tmx gives level_LAYER.map with -b).\n"
        "\n"
        "Options:\n";
    // Counts from the start of the line, with the two leading spaces included.
    constexpr std::size_t column = 20;
    for (const OptionRow& option : option_table) {
        std::string left(2, ' ');
        left.append(option.name);
        if (option.syntax == Syntax::long_value) left.push_back(' ');
        // A value's name follows a long option after a space, but "-s" directly, giving "-sNN" as
        // it must be typed.
        if (option.syntax != Syntax::legacy_flag) left.append(option.value_name);
        // Pads to the column, or by one space when the left part is too long for it. "-b" with its
        // indent has 4 characters and grows to 20; "--sprite-priority N" has 21 and grows to 22,
        // so its help text starts two places further right.
        left.resize(std::max(left.size() + 1, column), ' ');
        text.append(left).append(option.help).push_back('\n');
    }
    text +=
        "\n"
        "The options -b, -dt, -dp, -4, -256 and -s ignore ASCII case; other\n"
        "arguments starting with a single \"-\" are ignored, each with a warning on\n"
        "standard error (\"WARN: Ignored argument '-x'\"). Of -4 and -256 the last\n"
        "one given counts. Long options are case-sensitive and take a value as\n"
        "--name=V or --name V.\n"
        "\n"
        "Exit status: 0 on success, 1 after any message (each starts with \"ERR: \").\n";
    return text;
}

// One line with its own line break, from the same macro as the first line of the help.
std::string version_text() {
    return "tessor " TESSOR_VERSION "\n";
}

}  // namespace tessor
