/*
 * Turns the error and warning values of the other stages into the text a user reads. The
 * message_for overloads word one error type each and pass an error nested in another to the
 * overload for its own type, so a fault deep in a conversion keeps the same words wherever it
 * surfaces. The public functions return whole lines ending in a newline, or an empty string when
 * there is nothing to say, so results can be joined as they are. Nothing here keeps state between
 * calls. Many error types give their fields a meaning that depends on the kind, so a field should
 * be read only under the kinds that set it.
 */
#include "app/messages.hpp"

#include "core/identifier.hpp"

#include <iterator>

namespace tessor {

// A view of a string literal, which lives as long as the program, so it can be handed around
// without copying.
const std::string_view usage_text =
    "TESSOR v0.1 ??.??.11\n"
    "\n"
    "This tools converts 16-color BMP into SNES tiles and palette\n"
    "and output binary files or single header for C compiler.\n\n"
    "Usage: tessor filename.bmp [param]\n"
    "Param: -b    output binary files (*.chr and *.pal), C header by default\n"
    "       -dt   disable tiles convertion\n"
    "       -dp   disable palette convertion\n"
    "       -256  convert to 256 colors mode instead of 16\n"
    "       -sNN  shift colors in palette\n\n";

namespace {

// Shared by the overloads for OpenError and PictureError, so a failed read has the same words
// whether it shows up on opening or on decoding.
std::string cannot_read(const std::string& input_path) {
    return "ERR: Can't read file '" + input_path + "'\n";
}

std::string image_size_message() {
    return "ERR: Image size is invalid or too large\n";
}

std::string out_of_memory_message() {
    return "ERR: Not enough memory to convert the image\n";
}

}  // namespace

// The switch has no default, which lets a compiler warn when a new enumerator lacks a case. The
// return after it answers for a value outside the enumeration. Several switches below are built
// the same way.
std::string message_for(OpenError error, const std::string& input_path) {
    switch (error) {
        case OpenError::cannot_open:
            return "ERR: Can't open file '" + input_path + "'\n";
        case OpenError::cannot_read:
            return cannot_read(input_path);
    }
    return cannot_read(input_path);
}

// The second option, other, is read only for the two kinds that concern a pair; the rest name just
// the option itself.
std::string message_for(const OptionError& error) {
    switch (error.kind) {
        case OptionError::Kind::unknown:
            return "ERR: Unknown option '" + error.option + "'\n";
        case OptionError::Kind::invalid_value:
            return "ERR: Invalid value for option '" + error.option + "'\n";
        case OptionError::Kind::needs:
            return "ERR: Option '" + error.option + "' needs '" + error.other + "'\n";
        case OptionError::Kind::cannot_combine:
            return "ERR: Options '" + error.option + "' and '" + error.other +
                   "' can't be combined\n";
    }
    return "ERR: Unknown option '" + error.option + "'\n";
}

// Has the bare error code to go on, so for editor_file it can give general words at best. The
// overload for PictureResult also has the FileProblem and names the actual cause.
std::string message_for(PictureError error, const std::string& input_path) {
    switch (error) {
        case PictureError::cannot_read:
            return cannot_read(input_path);
        case PictureError::not_bmp:
            return "ERR: Not BMP file format\n";
        case PictureError::bmp_truncated:
            return "ERR: BMP file is truncated or corrupt\n";
        case PictureError::misaligned:
            return "ERR: Width and height should be 8px aligned\n";
        case PictureError::bmp_unsupported:
            return "ERR: Only uncompressed 16 and 256 colors BMP supported\n";
        case PictureError::bad_size:
            return image_size_message();
        case PictureError::png_corrupt:
            return "ERR: PNG file is truncated or corrupt\n";
        case PictureError::out_of_memory:
            return out_of_memory_message();
        case PictureError::editor_file:
            return "ERR: " + input_path + ": the file can't be converted\n";
    }
    return "ERR: Not BMP file format\n";
}

std::string message_for(const PictureResult& read, const std::string& input_path) {
    // The problem field is read only under this error. An empty optional compares unequal, so a
    // result without an error falls through to the next line.
    if (read.error == PictureError::editor_file) return message_for(read.problem, input_path);
    // A result whose error is not set still gets a message, worded as a failed read, instead of an
    // access to an empty optional.
    return message_for(read.error.value_or(PictureError::cannot_read), input_path);
}

namespace {

// Aseprite's names for its blend modes, as its layer properties show them.
std::string blend_mode_name(std::int64_t mode) {
    // The position in the table is the mode's number in the file, 0 for normal up to 18 for
    // divide, so the order must not change and a new mode goes at the end.
    static const char* const names[] = {"normal",     "multiply",   "screen",      "overlay",
                                        "darken",     "lighten",    "color dodge", "color burn",
                                        "hard light", "soft light", "difference",  "exclusion",
                                        "hue",        "saturation", "color",       "luminosity",
                                        "addition",   "subtract",   "divide"};
    // Both bounds are tested before indexing because the number comes from a file. A mode the
    // table lacks is shown as its number, so 19 reads "19".
    if (mode >= 0 && mode < static_cast<std::int64_t>(std::size(names))) return names[mode];
    return std::to_string(mode);
}

// Gives the bare phrase, without "ERR: " or a newline; the two FileProblem overloads below add
// those. The fields value and other change their meaning with the kind: a size, a type, an entry
// number, an opacity and so on.
std::string problem_words(const FileProblem& p) {
    using Kind = FileProblem::Kind;
    const std::string frame = "frame " + std::to_string(p.frame);
    const std::string layer = "layer '" + p.layer + "'";
    const std::string cel = "the cel of " + layer + " in " + frame;
    // Makes sense just for cel_short, zlib_short and zlib_bomb, where value and other are a width
    // and a height. It is built for the other kinds too, but not used there.
    const std::string size = std::to_string(p.value) + "x" + std::to_string(p.other);
    switch (p.kind) {
        case Kind::truncated_header:
            return "the header is cut short";
        case Kind::no_frames:
            return "the file has no frames";
        case Kind::frame_mark:
            return frame + " does not start with the frame mark 0xF1FA";
        case Kind::truncated_frame:
            return frame + " runs past the end of the file";
        case Kind::chunk_size:
            return frame + " holds a chunk that is smaller than its header or runs past the frame";
        case Kind::truncated_chunk: {
            static const char digits[] = "0123456789ABCDEF";
            std::string type;
            // Takes four bits at a time from the top, so a type of 0x2005 gives 2, 0, 0 and 5.
            // Leading zeros stay, and bits above the lowest 16 are not shown.
            for (int shift = 12; shift >= 0; shift -= 4)
                type += digits[(p.value >> shift) & 0xF];
            return frame + " holds a chunk of type 0x" + type + " that ends inside its own fields";
        }
        case Kind::layer_level:
            return layer + " sits below a group that is not there";
        case Kind::layer_type:
            return layer + " has the unknown layer type " + std::to_string(p.other);
        // The layer is given by number, since a layer that does not exist has no name to show.
        case Kind::cel_layer:
            return frame + " holds a cel for layer " + std::to_string(p.value) +
                   ", which is not there";
        case Kind::cel_twice:
            return frame + " holds two cels for " + layer;
        case Kind::cel_type:
            return cel + " has the unknown cel type " + std::to_string(p.value);
        case Kind::cel_short:
            return cel + " holds fewer than its " + size + " pixels";
        case Kind::zlib_corrupt:
            return cel + " is compressed data that is corrupt";
        case Kind::zlib_short:
            return cel + " inflates to fewer than its " + size + " pixels";
        case Kind::zlib_bomb:
            return cel + " inflates past its " + size + " pixels";
        case Kind::missing_link:
            return cel + " links to frame " + std::to_string(p.value) + ", which has no cel there";
        case Kind::palette_range:
            return "a palette sets entry " + std::to_string(p.value) + ", past its " +
                   std::to_string(p.other) + " entries";
        case Kind::colour_depth:
            return "the colour depth " + std::to_string(p.value) +
                   " is unknown; Aseprite files have 8, 16 or 32 bits a pixel";
        case Kind::blend_mode:
            return layer + " uses the blend mode " + blend_mode_name(p.value) +
                   "; only normal layers can be converted";
        // Here value is the opacity and other the blend mode, whereas blend_mode above keeps the
        // mode in value. Swapping them would still compile and print wrong words.
        case Kind::group_blending:
            return "group '" + p.layer + "' is blended on its own (opacity " +
                   std::to_string(p.value) + ", blend mode " + blend_mode_name(p.other) +
                   "); only groups drawn as their layers can be converted";
        case Kind::tilemap_layer:
            return layer + " is a tilemap layer; only image layers can be converted";
        case Kind::z_index:
            return cel + " has the z-index " + std::to_string(p.value) +
                   "; only cels in layer order can be converted";
        case Kind::indexed_opacity:
            return layer + " is drawn at opacity " + std::to_string(p.value) + " in " + frame +
                   "; an indexed picture can only take layers drawn whole";
    }
    return "the file can't be converted";
}

}  // namespace

std::string message_for(const FileProblem& problem, const std::string& input_path) {
    return "ERR: " + input_path + ": " + problem_words(problem) + "\n";
}

// The same words without a path, for a caller that has none to give.
std::string message_for(const FileProblem& problem) {
    return "ERR: " + problem_words(problem) + "\n";
}

// Each kind reads its own fields. The text has to start with "ERR: ", because within cuts off
// exactly that prefix when a Tiled map's conversion fails.
std::string message_for(const ConvertError& error) {
    switch (error.kind) {
        case ConvertError::Kind::sprite_cells:
            return "ERR: Width and height should be multiples of " +
                   std::to_string(error.sprite_size) + " px\n";
        case ConvertError::Kind::mode7_too_large:
            return "ERR: Mode 7 pictures are at most 1024x1024 pixels\n";
        case ConvertError::Kind::too_large:
            return image_size_message();
        case ConvertError::Kind::out_of_memory:
            return out_of_memory_message();
        // This kind, like palette below, only wraps an error of another type; the overload for
        // that type writes the whole line, prefix and newline included.
        case ConvertError::Kind::map:
            return message_for(error.map);
        case ConvertError::Kind::needs_build:
            return "ERR: Option '" + error.option +
                   "' needs '--build-palette' for an indexed picture\n";
        case ConvertError::Kind::shifted_build:
            return "ERR: A built palette can't be shifted; use --palette-base\n";
        case ConvertError::Kind::palette:
            return message_for(error.palette);
        case ConvertError::Kind::frame_cells:
            return "ERR: Width and height should be multiples of the frame size " +
                   std::to_string(error.frame_width) + "x" + std::to_string(error.frame_height) +
                   " px\n";
        // A sprite palette row on the SNES has 16 entries, and entry 0 is transparent, which
        // leaves 15 for colours.
        case ConvertError::Kind::frame_colors:
            return "ERR: Frame " + std::to_string(error.frame) +
                   " can't be drawn with palette rows of 15 colours\n";
        case ConvertError::Kind::sprite_tiles:
            return "ERR: The sprites need " + std::to_string(error.tiles) +
                   " tiles; the console has 512\n";
        case ConvertError::Kind::frame_reach:
            return "ERR: Frame " + std::to_string(error.frame) +
                   " reaches past 127 pixels from its origin\n";
        case ConvertError::Kind::frame_sprites:
            return "ERR: Frame " + std::to_string(error.frame) + " needs " +
                   std::to_string(error.sprites) + " sprites; the console shows 128\n";
        // An unsigned 16-bit offset ends at 2^16 - 1 = 65535, so larger tables would hold places
        // that no offset can name.
        case ConvertError::Kind::table_bytes:
            return "ERR: The frame tables take " + std::to_string(error.bytes) +
                   " bytes; their 16-bit offsets reach 65535\n";
    }
    return out_of_memory_message();
}

std::string message_for(const MapError& error) {
    // The column and row are printed as stored, with nothing added. This start of a line serves
    // the two kinds that concern a single tile; the others don't use it.
    const std::string cell = "ERR: Tile at column " + std::to_string(error.column) + ", row " +
                             std::to_string(error.row);
    switch (error.kind) {
        case MapError::Kind::mixed_palette_rows:
            return cell + " uses more than one palette row\n";
        // A SNES tilemap entry has three bits for the palette row, hence 0 to 7.
        case MapError::Kind::palette_row_too_high:
            return cell + " needs palette row " + std::to_string(error.palette_row) +
                   "; a tilemap has rows 0 to 7\n";
        // Both the count and the base are shown because their sum decides: 1000 tiles from tile
        // 100 end at 100 + 1000 - 1 = 1099, too far if the highest number is 1023.
        case MapError::Kind::too_many_tiles:
            return "ERR: The tilemap needs " + std::to_string(error.tile_count) +
                   " tiles from tile " + std::to_string(error.tile_base) +
                   "; it can address tiles 0 to " + std::to_string(error.highest_tile_number) +
                   "\n";
        case MapError::Kind::out_of_memory:
            return out_of_memory_message();
    }
    return out_of_memory_message();
}

// Names the input file where the output would replace it, but not the output path when creation
// fails; output_failure_line supplies that path with the system's reason.
std::string message_for(const OutputFailure& failure, const std::string& input_path) {
    switch (failure.error) {
        case OutputError::cannot_create:
            return "ERR: Can't create output file\n";
        case OutputError::would_overwrite_input:
            return "ERR: Output would overwrite input file '" + input_path + "'\n";
    }
    return "ERR: Can't create output file\n";
}

namespace {

// "tessor: VERB 'PATH': WHY\n", or without the reason when there is none.
std::string explained(const char* verb, const std::string& path, const std::string& why) {
    // The first piece is made a std::string because two character pointers can't be added. The
    // parentheses around the choice are needed too, since + binds tighter than ?: does. With an
    // empty reason the colon goes as well, as in "tessor: cannot read 'a.bmp'".
    return std::string("tessor: ") + verb + " '" + path + "'" + (why.empty() ? "" : ": " + why) +
           "\n";
}

}  // namespace

std::string output_failure_line(const OutputFailure& failure) {
    // Any other failure gets an empty string, which a caller can append without a test.
    if (failure.error != OutputError::cannot_create) return {};
    return explained("cannot create", failure.path, reason_text(failure.reason));
}

// The field reason.system is read for the system kind alone; the other kinds carry their whole
// meaning in the kind and get fixed words.
std::string read_failure_line(const std::string& path, const ReadReason& reason) {
    switch (reason.kind) {
        case ReadReason::Kind::system:
            return explained("cannot read", path, reason_text(reason.system));
        case ReadReason::Kind::not_a_file:
            return explained("cannot read", path, "not a regular file");
        case ReadReason::Kind::changed:
            return explained("cannot read", path, "it changed while tessor read it");
    }
    // An unknown kind still names the path; the empty reason makes explained leave out the colon.
    return explained("cannot read", path, "");
}

// Only words the hint. Deciding whether a file looks like a scene is up to the caller.
std::string scene_file_hint(const std::string& path) {
    return "tessor: '" + path + "' looks like a scene file; convert it with 'tessor --scene " +
           path + "'\n";
}

std::string message_for(const BuildError& error) {
    // Already holds "ERR: ", so it must open the line. It fits the kinds that concern one tile or
    // sprite, unit_colors and no_row_holds; the others speak of the whole picture and start their
    // own line.
    const std::string unit = std::string(error.sprites ? "ERR: Sprite" : "ERR: Tile") +
                             " at column " + std::to_string(error.column) + ", row " +
                             std::to_string(error.row);
    switch (error.kind) {
        case BuildError::Kind::unit_colors:
            return unit + " has " + std::to_string(error.colors) +
                   " colours; a palette row holds " + std::to_string(error.available) + "\n";
        // One of the 256 entries is not there for the picture's colours, so 255 is the limit.
        case BuildError::Kind::picture_colors:
            return "ERR: The picture has " + std::to_string(error.colors) +
                   " colours; a 256-colour palette holds 255\n";
        // This kind and the next two differ in how much is known. Here the number of rows needed
        // is known; more_rows_needed knows only that it exceeds those available; not_found says
        // that no packing turned up, not that none exists. Keep the wordings apart.
        case BuildError::Kind::rows_needed:
            return "ERR: The picture's colours need " + std::to_string(error.rows) +
                   " palette rows; " + std::to_string(error.available) + " are available\n";
        case BuildError::Kind::more_rows_needed:
            return "ERR: The picture's colours need more than " + std::to_string(error.available) +
                   " palette rows\n";
        case BuildError::Kind::not_found:
            return "ERR: No packing of the picture's colours into " +
                   std::to_string(error.available) + " palette rows was found\n";
        case BuildError::Kind::no_row_holds:
            return unit + " has colours that no row of the palette holds\n";
        case BuildError::Kind::out_of_memory:
            return out_of_memory_message();
    }
    return out_of_memory_message();
}

std::string frames_need_aseprite_message() {
    return "ERR: Option '--metasprites frames' needs an Aseprite file\n";
}

std::string tag_clash_message(const std::string& input_path, const std::string& first,
                              const std::string& second) {
    // The shared name is worked out from the first tag alone, as the caller has already found that
    // both tags give the same identifier. The tags themselves are shown as they were passed in.
    return "ERR: " + input_path + ": tags '" + first + "' and '" + second +
           "' make the same name " + c_identifier(first) + "\n";
}

std::string palette_file_message(const std::string& path) {
    return "ERR: Can't read palette file '" + path + "'\n";
}

std::string depfile_name_message() {
    // The name itself would break this line.
    return "ERR: A depfile rule can't name a file whose name holds a line break\n";
}

std::string message_for(const PackFailure& failure) {
    // pack_extension gives a pointer to characters, and adding 1 skips the first of them, so an
    // extension such as ".abc" is named "abc". This needs an extension of at least one character.
    const std::string format = pack_extension(failure.format) + 1;
    if (failure.error == PackError::empty_input) {
        return "ERR: Can't pack '" + failure.what + "' in " + format + ": it is empty\n";
    }
    // Any error but empty_input ends here and is worded as too much data, so a new PackError needs
    // a branch of its own above.
    return "ERR: Can't pack '" + failure.what + "' in " + format + ": " +
           std::to_string(failure.size) + " bytes, more than " + format + " holds\n";
}

std::string ca65_name_message(const std::string& file_name) {
    return "ERR: ca65 can't include files named '" + file_name +
           "': a double quote or a control character\n";
}

std::string message_for(const DecodeError& error, const DecodeFiles& files) {
    const std::string entry = "ERR: Map entry " + std::to_string(error.entry) + " names ";
    // Ends the messages for tile_outside and row_outside, newline included, which is why those
    // cases add none. A full line reads "ERR: Map entry 5 names tile 40; 'a.chr' holds tiles 0 to
    // 31". Both ends of the range count as held.
    const std::string holds =
        " holds " +
        std::string(error.kind == DecodeError::Kind::tile_outside ? "tiles " : "rows ") +
        std::to_string(error.first) + " to " + std::to_string(error.last) + "\n";
    switch (error.kind) {
        // The unit is the size of one tile in bytes here and of one map row under map_bytes. A
        // tile of 8x8 pixels at 4 bits, for instance, takes 32 bytes. An empty file is refused
        // too, hence "at least one".
        case DecodeError::Kind::tile_bytes:
            return "ERR: Tile file '" + files.tiles + "' should hold whole tiles of " +
                   std::to_string(error.unit) + " bytes, at least one\n";
        // At 2 bytes a colour, 1 to 256 colours make a file of 2 to 512 bytes with an even length.
        case DecodeError::Kind::palette_bytes:
            return "ERR: Palette file '" + files.palette +
                   "' should hold 1 to 256 colours of 2 bytes each\n";
        case DecodeError::Kind::map_bytes:
            return "ERR: Map file '" + files.map + "' should hold whole rows of " +
                   std::to_string(error.unit) + " bytes, at least one (see --map-width)\n";
        case DecodeError::Kind::tile_outside:
            return entry + "tile " + std::to_string(error.named) + "; '" + files.tiles + "'" +
                   holds;
        case DecodeError::Kind::row_outside:
            return entry + "palette row " + std::to_string(error.named) + "; '" + files.palette +
                   "'" + holds;
        case DecodeError::Kind::too_large:
            return image_size_message();
        case DecodeError::Kind::out_of_memory:
            return out_of_memory_message();
    }
    return out_of_memory_message();
}

namespace {

// Writes exactly four lower-case digits: 0x2C05 becomes "0x2c05" and 1 becomes "0x0001". Higher
// bits are dropped, so -1 would come out as "0xffff"; round_trip_line sorts out negative values
// before it calls this.
std::string hex_entry(std::int64_t value) {
    constexpr std::string_view digits = "0123456789abcdef";
    std::string text = "0x";
    for (int shift = 12; shift >= 0; shift -= 4)
        text.push_back(digits[static_cast<std::size_t>((value >> shift) & 0xF)]);
    return text;
}

// In a note, held is what the written output has, back is what converting back gives, and index is
// where the two first part. Not all kinds use all three.
std::string round_trip_line(const RoundTripNote& note, const std::string& picture) {
    const std::string back = "WARN: Converted back, " + picture + " gives ";
    const auto number = [](std::int64_t value) { return std::to_string(value); };
    switch (note.kind) {
        case RoundTripNote::Kind::tiles_differ:
            return back + "other tiles: " + number(note.back) + " in place of " +
                   number(note.held) + ", from tile " + number(note.index) + " on\n";
        case RoundTripNote::Kind::entry_differs:
            // A negative value on either side means there is no entry to show there, so the line
            // speaks of the map's size. This test must come before hex_entry, which would print
            // the negative number as an ordinary entry.
            if (note.back < 0 || note.held < 0) {
                return back + "a map of another size, from entry " + number(note.index) + " on\n";
            }
            return back + "map entry " + number(note.index) + " as " + hex_entry(note.back) +
                   " in place of " + hex_entry(note.held) + "\n";
        case RoundTripNote::Kind::map_refused:
            return "WARN: " + picture + " can't be converted back with the same options\n";
        case RoundTripNote::Kind::palette_differs:
            return back + "another palette: " + number(note.back) + " colours in place of " +
                   number(note.held) + ", from colour " + number(note.index) + " on\n";
        case RoundTripNote::Kind::entry_dropped:
            return "WARN: Map entry " + number(note.index) +
                   " lies past the picture's width and is not 0; converted back, it is 0\n";
    }
    // A kind without a case adds nothing to the warning, unlike the errors above, which fall back
    // to some message.
    return {};
}

}  // namespace

std::string round_trip_warning(const std::vector<RoundTripNote>& notes,
                               const std::string& picture_name) {
    // One line a note, in the order given; without notes the string stays empty, so nothing is
    // printed.
    std::string warning;
    for (const RoundTripNote& note : notes)
        warning += round_trip_line(note, picture_name);
    return warning;
}

// Arguments keep their order, and one that was given twice is named twice.
std::string ignored_arguments_warning(const std::vector<std::string>& ignored) {
    std::string warning;
    for (const std::string& argument : ignored)
        warning += "WARN: Ignored argument '" + argument + "'\n";
    return warning;
}

// A 16-colour tile keeps just the low four bits of a pixel. Colour 18 is 1 * 16 + 2, so the tile
// stores 2, and the row, 1, has nowhere to go but a map entry.
std::string past_first_row_warning(std::int64_t pixels) {
    return "WARN: " + std::to_string(pixels) +
           " pixels use colours past the first palette row; their row is lost without '--map'\n";
}

namespace {

// A message of another stage put after "ERR: FILE: ", less its own "ERR: ".
std::string within(const std::string& file, const std::string& message) {
    // Given "a.tmx" and "ERR: Image size is invalid or too large", this yields "ERR: a.tmx: Image
    // size is invalid or too large", with one prefix instead of two. A message that lacks the
    // prefix is kept whole, and the newline comes from the inner message.
    constexpr std::string_view prefix = "ERR: ";
    return "ERR: " + file + ": " +
           (message.starts_with(prefix) ? message.substr(prefix.size()) : message);
}

// Words the kinds that concern one layer. The TiledError overload sends here whatever it has no
// case for, so the kinds are split between two switches, and a new one belongs in just one of
// them.
std::string tiled_layer_message(const TiledError& error) {
    using Kind = TiledError::Kind;
    const std::string at = "ERR: " + error.file + ": layer '" + error.layer + "'";
    const std::string cell =
        "cell (" + std::to_string(error.x) + ", " + std::to_string(error.y) + ")";
    switch (error.kind) {
        case Kind::encoding:
            return at + " is encoded as '" + error.detail + "'; csv and base64 are read\n";
        case Kind::compression:
            return at + " is compressed with '" + error.detail +
                   "'; zlib, gzip and zstd are read\n";
        case Kind::layer_data:
            return at + ": its data are not the " + std::to_string(error.cells) +
                   " cells of the map\n";
        // Under this kind x and y hold the map's width and height, not a cell's position as in the
        // two kinds that follow.
        case Kind::layer_size:
            return at + " is " + std::to_string(error.width) + "x" + std::to_string(error.height) +
                   " cells; the map is " + std::to_string(error.x) + "x" + std::to_string(error.y) +
                   "\n";
        case Kind::unknown_tile:
            return at + ", " + cell + " names tile " + std::to_string(error.gid) +
                   ", which no tileset holds\n";
        // SNES map entries have a bit for a horizontal and one for a vertical flip, but none for a
        // quarter turn.
        case Kind::turned:
            return at + ", " + cell + " is turned; the console can only mirror tiles\n";
        case Kind::same_names:
            return at + " and layer '" + error.detail + "' give the outputs the same name\n";
        // Both switches have a default, so a compiler may not point out a forgotten kind; it would
        // end here, naming just the file and the layer.
        default:
            return at + "\n";
    }
}

}  // namespace

std::string message_for(const TiledError& error) {
    using Kind = TiledError::Kind;
    const std::string at = "ERR: " + error.file + ": ";
    // These are the tile sizes of the map or the tileset in the cases below; the layer messages
    // read the same two fields as a layer's size in cells.
    const std::string size = std::to_string(error.width) + "x" + std::to_string(error.height);
    switch (error.kind) {
        case Kind::not_built:
            return at + "this build of tessor does not read Tiled maps\n";
        case Kind::xml_syntax:
            return at + "not well-formed XML (" + error.detail + " at byte " +
                   std::to_string(error.offset) + ")\n";
        case Kind::json_syntax:
            return at + "not well-formed JSON (" + error.detail + ")\n";
        case Kind::not_a_map:
            return at + "not a Tiled map\n";
        case Kind::not_a_tileset:
            return at + "not a Tiled tileset\n";
        case Kind::bad_value:
            return at + "'" + error.detail + "' is missing or has a value tessor can't read\n";
        case Kind::not_orthogonal:
            return at + "only orthogonal maps are read\n";
        case Kind::infinite:
            return at + "infinite maps are not read; give the map a fixed size\n";
        case Kind::tile_size:
            return at + "the map's tiles are " + size + " pixels; they must be 8x8 or 16x16\n";
        case Kind::tileset_tile_size:
            return at + "the tileset's tiles are " + size + " pixels, not the map's\n";
        case Kind::image_collection:
            return at + "a tileset of one picture a tile is not read; use one picture\n";
        case Kind::cannot_read:
            return at + "can't read '" + error.detail + "'\n";
        // The picture's name is joined to the map's before the call, so the line leads from the
        // map to the picture to the cause: "ERR: a.tmx: tiles.png: " and then the picture's own
        // message.
        case Kind::picture:
            return within(error.file + ": " + error.detail,
                          message_for(error.picture_error, error.detail));
        case Kind::no_layers:
            return at + "the map has no tile layer\n";
        case Kind::no_such_layer:
            return at + "the map has no tile layer named '" + error.layer + "'\n";
        case Kind::too_large:
            return at + "the map is too large to convert\n";
        case Kind::convert:
            // The flag in_layer says whether the fault belongs to one layer. If so, the line
            // starts "ERR: a.tmx: layer 'sky': "; if not, the layer field is left unread and the
            // file stands alone.
            return within(
                error.in_layer ? error.file + ": layer '" + error.layer + "'" : error.file,
                message_for(error.conversion));
        // Names no file, because running out of memory is not the map's fault.
        case Kind::out_of_memory:
            return "ERR: Not enough memory to convert the image\n";
        default:
            return tiled_layer_message(error);
    }
}

}  // namespace tessor
