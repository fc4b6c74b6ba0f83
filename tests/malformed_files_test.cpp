// Hostile files through the whole run: each is refused with exactly one
// message line and leaves no output behind, or, where the damage lies in a
// field the converter does not read, converts normally.
#include "app/run.hpp"
#include "bmp_builder.hpp"
#include "png_builder.hpp"
#include "temp_dir.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace tessor {
namespace {

namespace fs = std::filesystem;
using testing::BmpRecipe;
using testing::build_bmp;
using testing::TempDir;
using Bytes = std::vector<std::uint8_t>;

// Bit patterns for header fields that may be read as signed 32-bit numbers: 0xFFFFFFFF reads as
// -1, int_min as 0x80000000 and int_max as 0x7FFFFFFF. int_min is a multiple of 8 and so gets past
// the alignment check, while minus_one and int_max do not. That is why the same field can expect
// different messages below.
constexpr std::uint32_t minus_one = 0xFFFFFFFF;
constexpr auto int_min = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::min());
constexpr auto int_max = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());

// The expected messages include their newline, because expect_outcome compares the whole text for
// equality. Changing the wording in the converter means changing it here too.
const std::string not_bmp = "ERR: Not BMP file format\n";
const std::string truncated = "ERR: BMP file is truncated or corrupt\n";
const std::string misaligned = "ERR: Width and height should be 8px aligned\n";
const std::string unsupported = "ERR: Only uncompressed 16 and 256 colors BMP supported\n";
const std::string bad_size = "ERR: Image size is invalid or too large\n";
const std::string png_corrupt = "ERR: PNG file is truncated or corrupt\n";

// Every kind of run the command line offers on one picture; "PAL" is a
// palette of two rows. However the file is damaged, each run converts or
// gives one message line: built with the sanitizers, this keeps every option
// free of undefined behaviour on every file here.
const std::vector<std::vector<std::string>> option_sets = {
    {"-b", "--map", "--preview"},
    {"-4", "--map", "--no-flip", "--tile-base", "5", "--palette-base", "2", "--priority"},
    {"--mode7", "--map", "--no-dedup"},
    {"--sprites", "32", "-b"},
    {"--reduce", "--dither", "--max-rows", "2", "--map"},
    {"-256", "--reduce", "--c-source"},
    {"--build-palette", "--transparent", "FF00FF", "--backdrop", "102030", "--asm", "ca65"},
    {"--palette-from", "PAL", "--map", "-b"},
    {"--metasprites", "16x16", "--sprite-sizes", "8/16", "--origin", "8,8", "--preview"},
    {"--metasprites", "8x8", "--transparent", "000000", "--max-rows", "1", "-b"},
};

// Runs one file through each option set and accepts either outcome, success or one well-formed
// error line. Which of the two is right for a given file is left to expect_outcome. The sets share
// one directory, so a later run may find the outputs of an earlier one beside its input.
void expect_every_run_ends_cleanly(const Bytes& file, const std::string& label) {
    TempDir dir;
    const std::string input = dir.file("in.bmp");
    const std::string palette = dir.file("given.pal");
    testing::write_file(input, file);
    Bytes words;
    // 64 bytes make 32 two-byte colours, which is two rows of 16. The largest value is 63 * 3 =
    // 189, so nothing wraps.
    for (int i = 0; i < 64; ++i)
        words.push_back(static_cast<std::uint8_t>(i * 3));
    testing::write_file(palette, words);
    for (const std::vector<std::string>& options : option_sets) {
        // The vector holds bare pointers into input, palette and the strings of option_sets. All
        // of them must outlive the call to run_tessor, so no temporary string may be pushed here.
        std::vector<const char*> arguments = {"tessor", input.c_str()};
        std::string shown = label + ":";
        for (const std::string& option : options) {
            // "PAL" is a placeholder inside option_sets, swapped here for the real path, which is
            // known only once the directory exists.
            arguments.push_back(option == "PAL" ? palette.c_str() : option.c_str());
            shown += " " + option;
        }
        SCOPED_TRACE(shown);
        const RunOutcome outcome = run_tessor(arguments);
        // A successful run is not examined further, since these sets differ too much in what they
        // write.
        if (outcome.exit_status == 0) continue;
        EXPECT_EQ(outcome.exit_status, 1);
        // The first newline must also be the last character, which rules out a second line. With
        // an empty message, find gives npos and size() - 1 wraps to the same value, so it is the
        // prefix check that rejects that case.
        EXPECT_TRUE(outcome.message.starts_with("ERR: ") &&
                    outcome.message.find('\n') == outcome.message.size() - 1)
            << outcome.message;
    }
}

// Runs the file in both output modes; nullopt expects a conversion.
void expect_outcome(const Bytes& file, const std::optional<std::string>& message,
                    const std::string& label) {
    // The exact check uses one fixed conversion, -256, so that a case differs from its neighbours
    // by the damage alone. The other options are covered by the call after this loop, which brings
    // each file to twelve runs in total.
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(label + (binary ? " with -b" : " as header"));
        // A fresh directory for each mode keeps the file count below exact. Sharing one would let
        // the outputs of the first mode count towards the second.
        TempDir dir;
        const std::string input = dir.file("in.bmp");
        testing::write_file(input, file);
        std::vector<const char*> arguments = {"tessor", input.c_str(), "-256"};
        if (binary) arguments.push_back("-b");
        const RunOutcome outcome = run_tessor(arguments);
        std::size_t files = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path))
            ++files;
        // The counts include the input itself. A refusal must leave just that 1 file, a header run
        // adds one output to make 2, and a -b run adds two to make 3.
        if (message) {
            EXPECT_EQ(outcome.exit_status, 1);
            EXPECT_EQ(outcome.message, *message);
            EXPECT_EQ(files, 1U) << "an output was left behind";
        } else {
            EXPECT_EQ(outcome.exit_status, 0);
            EXPECT_EQ(outcome.message, "");
            EXPECT_EQ(files, binary ? 3U : 2U);
        }
    }
    // The same file then goes through all the option sets, whatever message was expected above. A
    // new row in a table of this file therefore gets that coverage without further code.
    expect_every_run_ends_cleanly(file, label);
}

// A picture 16 wide with 128 pixels, so 8 rows at the recipe's own height. The header tests rely
// on this size: a width of 24 or a height of 16 asks for more rows or longer rows than the file
// holds. The factor 5 makes neighbouring pixels differ, and the cast wraps values above 255.
Bytes valid_file(std::uint16_t bits) {
    BmpRecipe recipe;
    recipe.bits_per_pixel = bits;
    recipe.width = 16;
    for (int i = 0; i < 128; ++i)
        recipe.pixels.push_back(static_cast<std::uint8_t>(i * 5));
    return build_bmp(recipe);
}

// Cutting at each length puts the end of the file inside each header field, the colour table and
// the rows in turn. Lengths 0 and 1 lack the two signature bytes and so are no BMP; from 2 on the
// file is known as a BMP and is too short. The uncut file is tried first, since otherwise a broken
// builder could make the refusals pass for the wrong reason.
TEST(MalformedFiles, EveryCutOfAValidFileIsRefused) {
    for (const std::uint16_t bits : {std::uint16_t{4}, std::uint16_t{8}}) {
        const Bytes whole = valid_file(bits);
        expect_outcome(whole, std::nullopt, "whole file");
        for (std::size_t length = 0; length < whole.size(); ++length) {
            const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
            expect_outcome(cut, length < 2 ? not_bmp : truncated,
                           std::to_string(bits) + "-bit file cut to " + std::to_string(length));
        }
    }
}

// One overwritten field: value goes to offset, counted from the start of the file, so the 14-byte
// file header is included and biSize sits at 14. A message of nullopt means that the file must
// still convert.
struct FieldCase {
    const char* field;
    std::size_t offset;
    int width;  // 2 or 4 bytes
    std::uint32_t value;
    std::optional<std::string> message;
};

TEST(MalformedFiles, HeaderFieldsAtTheirExtremes) {
    // The expected message also pins the order of the checks. A width of int_max leaves 7 when
    // divided by 8 and is misaligned, whereas 0x7FFFFFF8 and int_min are multiples of 8 and reach
    // the size check. A width of 24 passes both and fails because the rows run out. A height of -8
    // converts, as a negative height marks rows stored from the top down.
    const FieldCase cases[] = {
        {"magic", 0, 2, 0x424D, not_bmp},  // "MB"
        {"magic", 0, 2, 0, not_bmp},
        // Fields the converter never reads.
        {"bfSize", 2, 4, 0, std::nullopt},
        {"bfSize", 2, 4, minus_one, std::nullopt},
        {"bfReserved", 6, 4, minus_one, std::nullopt},
        {"biPlanes", 26, 2, 0, std::nullopt},
        {"biSizeImage", 34, 4, int_max, std::nullopt},
        {"biXPelsPerMeter", 38, 4, int_min, std::nullopt},
        {"biClrImportant", 50, 4, minus_one, std::nullopt},
        // The pixel offset: anywhere inside the file is bytes to read, however odd.
        {"bfOffBits", 10, 4, 0, std::nullopt},
        {"bfOffBits", 10, 4, minus_one, truncated},
        {"bfOffBits", 10, 4, int_min, truncated},
        {"bfOffBits", 10, 4, int_max, truncated},
        {"bfOffBits", 10, 4, 0x00FFFFFF, truncated},
        {"biSize", 14, 4, 0, unsupported},
        {"biSize", 14, 4, 39, unsupported},
        {"biSize", 14, 4, minus_one, truncated},
        {"biSize", 14, 4, int_min, truncated},
        {"biSize", 14, 4, int_max, truncated},
        {"biWidth", 18, 4, 0, std::nullopt},
        {"biWidth", 18, 4, minus_one, misaligned},
        {"biWidth", 18, 4, int_min, bad_size},
        {"biWidth", 18, 4, int_max, misaligned},
        {"biWidth", 18, 4, 0x7FFFFFF8, bad_size},
        {"biWidth", 18, 4, 24, truncated},
        {"biHeight", 22, 4, 0, std::nullopt},
        {"biHeight", 22, 4, minus_one, misaligned},
        {"biHeight", 22, 4, int_min, bad_size},
        {"biHeight", 22, 4, int_max, misaligned},
        {"biHeight", 22, 4, static_cast<std::uint32_t>(-8), std::nullopt},
        {"biHeight", 22, 4, 16, truncated},
        {"biBitCount", 28, 2, 0, unsupported},
        {"biBitCount", 28, 2, 0xFFFF, unsupported},
        {"biBitCount", 28, 2, 0x8000, unsupported},
        {"biBitCount", 28, 2, 0x7FFF, unsupported},
        {"biCompression", 30, 4, 3, unsupported},  // bit fields
        {"biCompression", 30, 4, 5, unsupported},  // a PNG inside
        {"biCompression", 30, 4, minus_one, unsupported},
        {"biCompression", 30, 4, int_min, unsupported},
        {"biClrUsed", 46, 4, minus_one, std::nullopt},
        {"biClrUsed", 46, 4, int_max, std::nullopt},
        {"biClrUsed", 46, 4, 1, std::nullopt},
    };
    for (const std::uint16_t bits : {std::uint16_t{4}, std::uint16_t{8}}) {
        for (const auto& row : cases) {
            // Each row starts from a new valid file, so one field is wrong at a time and the
            // message can be traced to it.
            Bytes file = valid_file(bits);
            // The width matters because fields lie next to each other: four bytes written to
            // biBitCount at 28 would also overwrite the start of biCompression at 30.
            if (row.width == 2) {
                testing::put_u16(file, row.offset, static_cast<std::uint16_t>(row.value));
            } else {
                testing::put_u32(file, row.offset, row.value);
            }
            expect_outcome(
                file, row.message,
                std::to_string(bits) + "-bit, " + row.field + " = " + std::to_string(row.value));
        }
    }
}

TEST(MalformedFiles, ShortTablesAndRowsJustPastTheEnd) {
    // A table that claims more entries than the file holds.
    BmpRecipe recipe;
    // With a height of 0 there are no rows behind the colour table, so nothing else in the file
    // can stand in for missing entries. The file is first shown to convert with its true count of
    // 4.
    recipe.bits_per_pixel = 8;
    recipe.clr_used = 4;
    recipe.height = 0;
    Bytes claims_more = build_bmp(recipe);
    expect_outcome(claims_more, std::nullopt, "short table as written");
    // Offset 46 is biClrUsed. 255 entries of four bytes need 1020 bytes, far more than the 4
    // entries that were written.
    testing::put_u32(claims_more, 46, 255);
    expect_outcome(claims_more, truncated, "biClrUsed past the end");

    // The last row starts inside the file but ends one byte past it.
    Bytes rows = valid_file(8);
    // The rows normally begin at 54 + 1024 = 1078: 14 and 40 bytes of headers, then 256 table
    // entries of four bytes. An offset of 1079 shifts them all by one, so the last row lacks its
    // final byte.
    testing::put_u32(rows, 10, static_cast<std::uint32_t>(54 + 1024 + 1));
    expect_outcome(rows, truncated, "rows one byte past the end");

    // Found by fuzzing: no width but a billion rows once took seconds to visit.
    Bytes tall = valid_file(4);
    // Offsets 18 and 22 are width and height. The height is -(2^30 + 24), a multiple of 8, so the
    // alignment check lets it through. With no width there are no pixels to read, and the file
    // must convert without a loop over its rows.
    testing::put_u32(tall, 18, 0);
    testing::put_u32(tall, 22, static_cast<std::uint32_t>(-1073741848));
    expect_outcome(tall, std::nullopt, "width 0, height 1073741848");
}

// ---- BMPs of colours ----

Bytes colour_file(std::uint16_t bits, std::uint32_t compression, std::uint32_t header) {
    // Builds a 16-pixel-wide picture of 128 direct colour values instead of palette indices. The
    // masks are 5, 6 and 5 bits for 16-bit pixels with no alpha, and one byte per channel
    // otherwise, with alpha in the top byte.
    BmpRecipe recipe;
    recipe.width = 16;
    recipe.bits_per_pixel = bits;
    recipe.compression = compression;
    recipe.info_header_size = header;
    recipe.masks = bits == 16 ? std::array<std::uint32_t, 4>{0xF800, 0x07E0, 0x001F, 0}
                              : std::array<std::uint32_t, 4>{0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    // The factor has a different number in each byte, so all four channels vary from pixel to
    // pixel: i = 2 gives 0x0204060A.
    for (std::uint32_t i = 0; i < 128; ++i)
        recipe.values.push_back(i * 0x01020305U);
    return build_bmp(recipe);
}

// The arguments for one colour_file call, with a name for the failure trace. Compression 0 is
// plain pixels and 3 is pixels described by masks; header is the size of the info header in bytes.
struct ColourFile {
    const char* name;
    std::uint16_t bits;
    std::uint32_t compression;
    std::uint32_t header;
};

// The order matters: ColourHeaderFieldsAndMasksAtTheirExtremes picks entries 1 and 2 by index
// because they are the ones with masks. Add new kinds at the end.
const ColourFile colour_files[] = {
    {"24 bits", 24, 0, 40},
    {"16 bits, masks behind a 40-byte header", 16, 3, 40},
    {"32 bits, masks and alpha in a 124-byte header", 32, 3, 124},
};

// The same sweep as for palette files, here also ending the file inside the masks and inside the
// larger header. The three kinds place their pixels at different offsets, so each needs its own
// pass.
TEST(MalformedFiles, EveryCutOfAColourBmpIsRefused) {
    for (const ColourFile& kind : colour_files) {
        const Bytes whole = colour_file(kind.bits, kind.compression, kind.header);
        expect_outcome(whole, std::nullopt, std::string(kind.name) + ", whole file");
        for (std::size_t length = 0; length < whole.size(); ++length) {
            const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
            expect_outcome(cut, length < 2 ? not_bmp : truncated,
                           std::string(kind.name) + " cut to " + std::to_string(length));
        }
    }
}

TEST(MalformedFiles, ColourHeaderFieldsAndMasksAtTheirExtremes) {
    // Rows that hold for both mask layouts. A biClrUsed of 2 is a table that fits and is skipped,
    // while 1000 entries would take 4000 bytes, more than either file holds. A red mask of 0xFFE0
    // shares bits with green, and a green mask of 0x0660 has a gap between its set bits; both
    // count as a corrupt file, not as an unsupported one.
    const FieldCase cases[] = {
        {"biCompression", 30, 4, 1, unsupported},
        {"biCompression", 30, 4, 2, unsupported},
        {"biCompression", 30, 4, 4, unsupported},  // JPEG inside
        {"biCompression", 30, 4, 5, unsupported},  // PNG inside
        {"biCompression", 30, 4, 6, unsupported},  // alpha bit fields
        {"biCompression", 30, 4, minus_one, unsupported},
        {"biBitCount", 28, 2, 12, unsupported},
        {"biBitCount", 28, 2, 48, unsupported},
        {"biWidth", 18, 4, 12, misaligned},
        {"biWidth", 18, 4, 0x7FFFFFF8, bad_size},
        {"biWidth", 18, 4, int_min, bad_size},
        {"biHeight", 22, 4, 1024, truncated},
        {"biHeight", 22, 4, int_min, bad_size},
        // Fields a picture of colours does not need.
        {"biSizeImage", 34, 4, minus_one, std::nullopt},
        {"biXPelsPerMeter", 38, 4, int_min, std::nullopt},
        {"biPlanes", 26, 2, 0, std::nullopt},
        {"biClrUsed", 46, 4, 2, std::nullopt},  // a table before the pixels, skipped
        {"biClrUsed", 46, 4, 1000, truncated},
        {"biClrUsed", 46, 4, minus_one, truncated},
        {"bfOffBits", 10, 4, minus_one, truncated},
        {"bfOffBits", 10, 4, 0x00FFFFFF, truncated},
        {"biSize", 14, 4, 12, unsupported},
        {"biSize", 14, 4, minus_one, truncated},
        // The masks: the 12 bytes behind the 40-byte header, or inside the larger one.
        {"red mask", 54, 4, 0, truncated},
        {"green mask", 58, 4, 0, truncated},
        {"blue mask", 62, 4, 0, truncated},
        {"red mask over green", 54, 4, 0xFFE0, truncated},
        {"green mask in two runs", 58, 4, 0x0660, truncated},
        {"blue mask past 16 bits", 62, 4, 0x1001F, truncated},
    };
    // The 24-bit kind is left out because it has no masks to damage. In the other two the masks
    // start at the same place, 14 + 40 = 54, so one table of offsets serves both.
    for (const ColourFile& kind : {colour_files[1], colour_files[2]}) {
        for (const auto& row : cases) {
            // A 32-bit pixel has room for any mask.
            if (kind.bits == 32 && row.value == 0x1001F) continue;
            Bytes file = colour_file(kind.bits, kind.compression, kind.header);
            if (row.width == 2) {
                testing::put_u16(file, row.offset, static_cast<std::uint16_t>(row.value));
            } else {
                testing::put_u32(file, row.offset, row.value);
            }
            expect_outcome(
                file, row.message,
                std::string(kind.name) + ", " + row.field + " = " + std::to_string(row.value));
        }
    }
    // Alpha of the 124-byte header: overlapping blue, or in two runs.
    for (const std::uint32_t alpha : {0xFF0000FFU, 0x80800000U}) {
        Bytes file = colour_file(32, 3, 124);
        // Offset 66 is the fourth mask: 54 plus three masks of four bytes. The 40-byte kind has
        // just three masks, with its pixels behind them, so this check needs the 124-byte header.
        testing::put_u32(file, 66, alpha);
        expect_outcome(file, truncated, "alpha mask " + std::to_string(alpha));
    }
}

// ---- PNG ----

using testing::PngChunk;
using testing::PngRecipe;

// A 16x16 palette picture with a full table of 2^depth entries. Pixel values are reduced modulo
// that count, so each index has an entry: at depth 2 they run 0, 1, 2, 3 and repeat. Depth must be
// at most 8 for the table and the pixels to fit in bytes.
PngRecipe valid_png_recipe(std::uint8_t depth) {
    PngRecipe recipe;
    recipe.width = 16;
    recipe.height = 16;
    recipe.bit_depth = depth;
    const std::uint32_t values = 1U << depth;
    for (std::uint32_t i = 0; i < values; ++i)
        recipe.colors.push_back({static_cast<std::uint8_t>(i), 0, 0});
    for (std::uint32_t i = 0; i < 256; ++i)
        recipe.pixels.push_back(static_cast<std::uint8_t>((i * 5) % values));
    return recipe;
}

// The edits below address these chunks by position: 0 is IHDR, 1 is PLTE, 2 is IDAT and the last
// is IEND. If the builder put another chunk among them, those edits would damage the wrong one.
std::vector<PngChunk> valid_chunks() {
    return testing::png_chunks(valid_png_recipe(8));
}

// Gives chunks.size() when no chunk has the type. The callers use the result as an index without a
// check, so they must name a type that is present.
std::size_t chunk_index(const std::vector<PngChunk>& chunks, const std::string& type) {
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        if (chunks[i].type == type) return i;
    }
    return chunks.size();
}

// The file with one byte of the named chunk's CRC changed.
Bytes with_bad_crc(const std::string& type) {
    const std::vector<PngChunk> chunks = valid_chunks();
    Bytes file = testing::png_file(chunks);
    // Walks to the end of the named chunk: 8 bytes of signature, then for each chunk 12 bytes of
    // length, type and CRC plus its data. IHDR has 13 bytes of data, so end is 8 + 25 = 33 and the
    // byte changed is 32, the last one of its CRC.
    std::size_t end = 8;
    for (std::size_t i = 0; i <= chunk_index(chunks, type); ++i)
        end += 12 + chunks[i].data.size();
    file[end - 1] ^= 0x40;
    return file;
}

using ChunkEdit = void (*)(std::vector<PngChunk>&);

// Edits the chunk list before it is laid out as a file, so the CRCs match the edited data and the
// edit itself is what gets refused. ChunkEdit is a plain function pointer, which means the lambdas
// passed here cannot capture anything.
Bytes edited(ChunkEdit edit) {
    std::vector<PngChunk> chunks = valid_chunks();
    edit(chunks);
    return testing::png_file(chunks);
}

// PNG stores numbers with the highest byte first, so the shifts run 24, 16, 8, 0, and 0x7FFFFFF8
// becomes 7F FF FF F8. Offset 0 is the width and 4 the height. IHDR must still be the first chunk
// when this is called.
void set_ihdr_u32(std::vector<PngChunk>& chunks, std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i)
        chunks[0].data[offset + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// Replaces the whole compressed stream while header and palette stay valid, so the outcome depends
// on the stream alone.
Bytes with_idat(const Bytes& zlib_data) {
    std::vector<PngChunk> chunks = valid_chunks();
    chunks[chunk_index(chunks, "IDAT")].data = zlib_data;
    return testing::png_file(chunks);
}

// The image data in two IDAT chunks, the second one right after the first.
Bytes split_idat(const Bytes& first, const Bytes& second) {
    std::vector<PngChunk> chunks = valid_chunks();
    const std::size_t at = chunk_index(chunks, "IDAT");
    chunks[at].data = first;
    // The new chunk goes directly behind the first one. IDAT chunks must follow each other without
    // a gap, and a chunk between them is a separate case below.
    chunks.insert(chunks.begin() + static_cast<std::ptrdiff_t>(at) + 1, PngChunk{"IDAT", second});
    return testing::png_file(chunks);
}

// Depth 2 packs four pixels into a byte and depth 8 uses one byte each, so both row layouts are
// cut. The last cut loses one byte of IEND's CRC and must still be refused, although the whole
// picture is there.
TEST(MalformedFiles, EveryCutOfAPngIsRefused) {
    for (const std::uint8_t depth : {std::uint8_t{2}, std::uint8_t{8}}) {
        const Bytes whole = build_png(valid_png_recipe(depth));
        expect_outcome(whole, std::nullopt, "whole file");
        for (std::size_t length = 0; length < whole.size(); ++length) {
            const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
            // Without its whole signature a file is no PNG, and not BMP either.
            expect_outcome(cut, length < 8 ? not_bmp : png_corrupt,
                           std::to_string(depth) + "-bit PNG cut to " + std::to_string(length));
        }
    }
}

// Holds the finished file and not the edit, because some cases change chunks, some rebuild the
// stream and one appends to the file bytes.
struct PngCase {
    const char* name;
    Bytes file;
    std::optional<std::string> message;
};

TEST(MalformedFiles, PngChecksInTheOrderTheFileIsRead) {
    // 16 rows of 17 bytes, one filter byte and 16 pixels, 272 bytes in all. The stream cases below
    // cut, extend or alter this and compress it again, so 17 there means one row.
    const Bytes scanlines = testing::png_scanlines(valid_png_recipe(8));
    // The edits write to IHDR by offset: 8 is the bit depth, 9 the colour type, 10 the compression
    // method, 11 the filter method and 12 the interlace method. Where a file has two faults, the
    // expected message shows which check comes first: a missing PLTE wins over a bad width, and an
    // excessive size wins over damaged data or a missing IEND.
    const PngCase cases[] = {
        {"bad CRC on IHDR", with_bad_crc("IHDR"), png_corrupt},
        {"bad CRC on PLTE", with_bad_crc("PLTE"), png_corrupt},
        {"bad CRC on IDAT", with_bad_crc("IDAT"), png_corrupt},
        {"bad CRC on IEND", with_bad_crc("IEND"), png_corrupt},
        {"width 12", edited([](auto& c) { set_ihdr_u32(c, 0, 12); }), misaligned},
        {"height 4", edited([](auto& c) { set_ihdr_u32(c, 4, 4); }), misaligned},
        // Palette data read as 16-bit grey: half the rows it needs.
        {"16-bit greyscale", edited([](auto& c) { c[0].data[8] = 16, c[0].data[9] = 0; }),
         png_corrupt},
        {"greyscale with PLTE", edited([](auto& c) { c[0].data[9] = 0; }), png_corrupt},
        // Alignment comes before the image data, a damaged header before both.
        {"truecolour, width 12", edited([](auto& c) { c[0].data[9] = 2, set_ihdr_u32(c, 0, 12); }),
         misaligned},
        {"no PLTE, width 12",
         edited([](auto& c) { c.erase(c.begin() + 1), set_ihdr_u32(c, 0, 12); }), png_corrupt},
        {"colour type 5", edited([](auto& c) { c[0].data[9] = 5; }), png_corrupt},
        {"palette at 16 bits", edited([](auto& c) { c[0].data[8] = 16; }), png_corrupt},
        {"palette at 3 bits", edited([](auto& c) { c[0].data[8] = 3; }), png_corrupt},
        {"width 0", edited([](auto& c) { set_ihdr_u32(c, 0, 0); }), png_corrupt},
        {"height 2^31", edited([](auto& c) { set_ihdr_u32(c, 4, 0x80000000); }), png_corrupt},
        {"compression method 1", edited([](auto& c) { c[0].data[10] = 1; }), png_corrupt},
        {"filter method 1", edited([](auto& c) { c[0].data[11] = 1; }), png_corrupt},
        {"interlace method 2", edited([](auto& c) { c[0].data[12] = 2; }), png_corrupt},
        {"IHDR of 14 bytes", edited([](auto& c) { c[0].data.push_back(0); }), png_corrupt},
        {"IHDR not first", edited([](auto& c) {
             // A tEXt chunk is harmless elsewhere, so it is its place before IHDR that is refused.
             // The data is a one-letter keyword and its terminating zero.
             c.insert(c.begin(), PngChunk{"tEXt", {'a', 0}});
         }),
         png_corrupt},
        {"two IHDR", edited([](auto& c) { c.insert(c.begin() + 1, c[0]); }), png_corrupt},
        {"no PLTE", edited([](auto& c) { c.erase(c.begin() + 1); }), png_corrupt},
        {"PLTE after IDAT", edited([](auto& c) { std::swap(c[1], c[2]); }), png_corrupt},
        {"two PLTE", edited([](auto& c) { c.insert(c.begin() + 1, c[1]); }), png_corrupt},
        {"PLTE of 257 entries", edited([](auto& c) { c[1].data.assign(3 * 257, 1); }), png_corrupt},
        {"PLTE of 4 bytes", edited([](auto& c) { c[1].data.assign(4, 1); }), png_corrupt},
        {"empty PLTE", edited([](auto& c) { c[1].data.clear(); }), png_corrupt},
        {"unknown critical chunk", edited([](auto& c) {
             // The capital first letter marks the chunk as critical, so a decoder that does not
             // know it may not skip it. The lower-case "abcd" further down is ancillary and is
             // passed over.
             c.insert(c.begin() + 2, PngChunk{"ABCD", {}});
         }),
         png_corrupt},
        {"no IDAT", edited([](auto& c) { c.erase(c.begin() + 2); }), png_corrupt},
        {"no IEND", edited([](auto& c) { c.pop_back(); }), png_corrupt},
        {"IEND with data", edited([](auto& c) { c.back().data = {0}; }), png_corrupt},
        {"IDAT, tEXt, IDAT", edited([](auto& c) {
             // Both inserts go to position 3, so the tEXt inserted last ends up in front of the
             // second IDAT. That IDAT is empty and the stream was already complete, which leaves
             // the gap as the one thing wrong.
             PngChunk second{"IDAT", {}};
             c.insert(c.begin() + 3, second);
             c.insert(c.begin() + 3, PngChunk{"tEXt", {'a', 0}});
         }),
         png_corrupt},
        // Too large: found from IHDR, before the image data is looked at.
        {"2^31-8 square",
         edited([](auto& c) { set_ihdr_u32(c, 0, 0x7FFFFFF8), set_ihdr_u32(c, 4, 0x7FFFFFF8); }),
         bad_size},
        {"2^31-8 square, damaged data", edited([](auto& c) {
             set_ihdr_u32(c, 0, 0x7FFFFFF8), set_ihdr_u32(c, 4, 0x7FFFFFF8);
             // Three bytes that are no valid stream. If the data were inflated before the size was
             // checked, the message would be the one for a corrupt file.
             c[2].data = {1, 2, 3};
         }),
         bad_size},
        {"2^31-8 square, no IEND", edited([](auto& c) {
             set_ihdr_u32(c, 0, 0x7FFFFFF8), set_ihdr_u32(c, 4, 0x7FFFFFF8);
             // Removes IEND, which on its own gives the corrupt message. The size must be judged
             // before the reader gets that far.
             c.pop_back();
         }),
         bad_size},
        {"a million tiles of rows missing",
         edited([](auto& c) { set_ihdr_u32(c, 0, 8192), set_ihdr_u32(c, 4, 1024); }), png_corrupt},
        {"truecolour, 2^31-8 square", edited([](auto& c) {
             // Colour type 2 has three samples per pixel, so the size limit is checked for a
             // second pixel format as well.
             c[0].data[9] = 2;
             set_ihdr_u32(c, 0, 0x7FFFFFF8), set_ihdr_u32(c, 4, 0x7FFFFFF8);
         }),
         bad_size},
        // The compressed stream.
        {"zlib header check fails",
         [&] {
             // Stored data keeps the layout fixed: two bytes of zlib header, one byte of block
             // type, two of length, two of its complement, the rows, and four of Adler-32. The
             // first two bytes, read as one number, must divide by 31; after a first byte of 0x78,
             // 0x7802 = 30722 leaves 1.
             Bytes z = testing::zlib_stored(scanlines);
             z[1] = 0x02;
             return with_idat(z);
         }(),
         png_corrupt},
        {"bad block type",
         [&] {
             Bytes z = testing::zlib_stored(scanlines);
             // 0x07 has the lowest bit set for the last block, and the next two bits give type 3,
             // which deflate reserves.
             z[2] = 0x07;
             return with_idat(z);
         }(),
         png_corrupt},
        {"stored length and its complement disagree",
         [&] {
             Bytes z = testing::zlib_stored(scanlines);
             // Byte 5 is the low half of the complement, behind the block type at 2 and the length
             // at 3 and 4.
             z[5] ^= 1;
             return with_idat(z);
         }(),
         png_corrupt},
        {"bad Adler-32",
         [&] {
             Bytes z = testing::zlib_stored(scanlines);
             // The rows themselves are intact and only the checksum over them disagrees, so a
             // decoder that stops at the last pixel would miss it.
             z.back() ^= 1;
             return with_idat(z);
         }(),
         png_corrupt},
        {"no Adler-32",
         [&] {
             Bytes z = testing::zlib_stored(scanlines);
             // Drops the four checksum bytes. All 272 bytes of rows can still be inflated, yet the
             // file is refused.
             z.resize(z.size() - 4);
             return with_idat(z);
         }(),
         png_corrupt},
        {"a row missing",
         [&] {
             // The checksum is computed over the shortened data, so the stream itself is sound. It
             // yields 255 bytes where 272 are needed.
             return with_idat(testing::zlib_stored(Bytes(scanlines.begin(), scanlines.end() - 17)));
         }(),
         png_corrupt},
        {"a row cut short",
         [&] {
             // One byte fewer, 271 of 272: the last row has its filter byte but lacks its final
             // pixel.
             return with_idat(testing::zlib_stored(Bytes(scanlines.begin(), scanlines.end() - 1)));
         }(),
         png_corrupt},
        {"filter type 5",
         [&] {
             Bytes rows = scanlines;
             // Index 17 is the filter byte of the second row. PNG defines types 0 to 4, so 5 is
             // the first invalid one.
             rows[17] = 5;
             return with_idat(testing::zlib_stored(rows));
         }(),
         png_corrupt},
        {"empty IDAT", with_idat({}), png_corrupt},
        // The stream ends, with its Adler-32, within the image data, and nothing follows it.
        {"wrong Adler-32 in an IDAT of its own",
         [&] {
             const Bytes z = testing::zlib_stored(scanlines);
             Bytes adler(z.end() - 4, z.end());
             // The rows end with the first IDAT, so the reader has to go on into the second to
             // learn that the checksum is wrong. The same split with an intact checksum converts,
             // as a case further down shows.
             adler[3] ^= 1;
             return split_idat(Bytes(z.begin(), z.end() - 4), adler);
         }(),
         png_corrupt},
        {"wrong Adler-32 split over two IDAT",
         [&] {
             Bytes z = testing::zlib_stored(scanlines);
             z.back() ^= 1;
             // Two bytes of the checksum lie in each chunk, so it must be gathered across the
             // boundary before it can be compared.
             return split_idat(Bytes(z.begin(), z.end() - 2), Bytes(z.end() - 2, z.end()));
         }(),
         png_corrupt},
        {"no Adler-32 after the last row's IDAT",
         [&] {
             const Bytes z = testing::zlib_stored(scanlines);
             // The second IDAT exists but is empty, so the checksum is still missing when the
             // image data ends.
             return split_idat(Bytes(z.begin(), z.end() - 4), {});
         }(),
         png_corrupt},
        {"a row more than the picture has",
         [&] {
             Bytes rows = scanlines;
             // Repeats the first row at the end, making 17 rows and 289 bytes under a correct
             // checksum. The surplus is what gets refused.
             rows.insert(rows.end(), scanlines.begin(), scanlines.begin() + 17);
             return with_idat(testing::zlib_stored(rows));
         }(),
         png_corrupt},
        {"one byte past the last row",
         [&] {
             Bytes rows = scanlines;
             // The smallest possible surplus, 273 bytes instead of 272.
             rows.push_back(0);
             return with_idat(testing::zlib_stored(rows));
         }(),
         png_corrupt},
        {"bytes after the stream's end in its IDAT",
         [&] {
             Bytes z = testing::zlib_stored(scanlines);
             // The stream is complete and correct, and the two zeros come after its checksum.
             z.insert(z.end(), {0, 0});
             return with_idat(z);
         }(),
         png_corrupt},
        {"bytes after the stream's end in the next IDAT",
         [&] {
             // The stream has ended in the first IDAT, so the two bytes in the second belong to
             // nothing. An empty second IDAT in the same place is accepted below.
             return split_idat(testing::zlib_stored(scanlines), {0x03, 0x00});
         }(),
         png_corrupt},
        // A gigabyte of zeros past the rows in 6.5 MB: refused at its first byte (the
        // decoder's own test counts the bytes inflated).
        {"a gigabyte of zeros past the last row",
         [&] { return with_idat(testing::zlib_with_zeros(scanlines, std::uint64_t{1} << 30)); }(),
         png_corrupt},
        // What a decoder passes over.
        {"all filter types",
         [&] {
             // Rows 0 to 4 get filter types 0 to 4 and the cycle starts again, so row 7 gets type
             // 2. Undoing the filters changes the pixel values, but with 256 palette entries each
             // byte remains a valid index.
             Bytes rows = scanlines;
             for (std::size_t y = 0; y < 16; ++y)
                 rows[17 * y] = static_cast<std::uint8_t>(y % 5);
             return with_idat(testing::zlib_stored(rows));
         }(),
         std::nullopt},
        {"Adler-32 in an IDAT of its own",
         [&] {
             const Bytes z = testing::zlib_stored(scanlines);
             return split_idat(Bytes(z.begin(), z.end() - 4), Bytes(z.end() - 4, z.end()));
         }(),
         std::nullopt},
        {"an empty IDAT after the stream's end",
         [&] { return split_idat(testing::zlib_stored(scanlines), {}); }(), std::nullopt},
        {"an empty last block after the rows",
         [&] { return with_idat(testing::zlib_with_zeros(scanlines, 0)); }(), std::nullopt},
        {"data split over three IDAT", edited([](auto& c) {
             // The copy is needed because the assign below overwrites c[2].data while the later
             // pieces are still to be taken from it. The last piece is 3 bytes long, so the split
             // runs through the four-byte checksum.
             const Bytes data = c[2].data;
             c[2].data.assign(data.begin(), data.begin() + 10);
             c.insert(c.begin() + 3, PngChunk{"IDAT", Bytes(data.begin() + 10, data.end() - 3)});
             c.insert(c.begin() + 4, PngChunk{"IDAT", Bytes(data.end() - 3, data.end())});
         }),
         std::nullopt},
        {"empty IDAT first", edited([](auto& c) {
             // The first IDAT adds nothing, so the zlib header has to be read from the next one.
             c.insert(c.begin() + 2, PngChunk{"IDAT", {}});
         }),
         std::nullopt},
        {"ancillary chunks everywhere", edited([](auto& c) {
             // The inserts work from the back to the front so that the positions still to be used
             // do not shift. The result is IHDR, abcd, gAMA, PLTE, tRNS, IDAT, zTXt, IEND, with
             // tRNS behind PLTE as PNG requires.
             c.insert(c.end() - 1, PngChunk{"zTXt", {'k', 0, 0, 0x78, 0x01}});
             c.insert(c.begin() + 2, PngChunk{"tRNS", {0, 0, 0}});
             c.insert(c.begin() + 1, PngChunk{"gAMA", {0, 0, 0xB1, 0x8F}});
             c.insert(c.begin() + 1, PngChunk{"abcd", Bytes(100000, 7)});
         }),
         std::nullopt},
        {"bytes after IEND",
         [] {
             // Reading stops at IEND, so the five bytes appended to the finished file do not
             // matter.
             Bytes f = testing::png_file(valid_chunks());
             f.insert(f.end(), {1, 2, 3, 4, 5});
             return f;
         }(),
         std::nullopt},
        {"a one-entry table", edited([](auto& c) { c[1].data.assign(3, 9); }), std::nullopt},
    };
    // The last row has a palette of one entry under pixels that go up to 255, and it converts: an
    // index past the table is no reason to refuse a file.
    for (const PngCase& row : cases)
        expect_outcome(row.file, row.message, row.name);
}

// ---- run-length compressed BMP ----

Bytes rle_file(std::uint32_t compression, const Bytes& data) {
    // Takes the compressed bytes as they are, so a test can write runs that no encoder would
    // produce. Compression 1 goes with 8 bits per pixel and 2 with 4; valid_rle keeps the same
    // pairing.
    BmpRecipe recipe;
    recipe.width = 16;
    recipe.height = 16;
    recipe.bits_per_pixel = compression == 1 ? 8 : 4;
    recipe.compression = compression;
    recipe.compressed = data;
    return build_bmp(recipe);
}

// Gives the builder pixels to compress, unlike rle_file. The pattern repeats every 48 pixels: 20
// of value 3, which fill one row and reach into the next, then changing values from i % 11. That
// offers both long runs and mixed stretches, and with 10 as the largest value it fits 4 bits too.
Bytes valid_rle(std::uint32_t compression) {
    BmpRecipe recipe;
    recipe.width = 16;
    recipe.height = 16;
    recipe.bits_per_pixel = compression == 1 ? 8 : 4;
    recipe.compression = compression;
    for (int i = 0; i < 256; ++i)
        recipe.pixels.push_back(static_cast<std::uint8_t>(i % 48 < 20 ? 3 : i % 11));
    return build_bmp(recipe);
}

// The data ends with the end-of-bitmap code, so even a cut of one byte takes away something the
// decoder needs.
TEST(MalformedFiles, EveryCutOfARunLengthFileIsRefused) {
    for (const std::uint32_t compression : {1U, 2U}) {
        const Bytes whole = valid_rle(compression);
        expect_outcome(whole, std::nullopt, "whole file");
        for (std::size_t length = 0; length < whole.size(); ++length) {
            const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
            expect_outcome(cut, length < 2 ? not_bmp : truncated,
                           "RLE" + std::to_string(compression == 1 ? 8 : 4) + " cut to " +
                               std::to_string(length));
        }
    }
}

TEST(MalformedFiles, RunsAndDeltasStayInsideThePicture) {
    // 16x16 pictures.
    Bytes sixteen_lines;
    // Each line is a run of 16 pixels of value 1 followed by 0, 0, the end of line. After the
    // sixteenth the position is row 16, one past the last row.
    for (int y = 0; y < 16; ++y)
        sixteen_lines.insert(sixteen_lines.end(), {16, 1, 0, 0});
    // A count of 0 starts an escape: 0, 0 ends the line, 0, 1 ends the bitmap, 0, 2 moves right
    // and on by the next two bytes, and 0 with 3 or more copies that many pixels. Position 16 is
    // allowed in both directions as long as no pixel is written there, while 17 is refused. The
    // absolute block fails because 10 + 7 = 17 pixels exceed the row.
    const struct {
        const char* name;
        std::uint32_t compression;
        Bytes data;
        std::optional<std::string> message;
    } cases[] = {
        {"end of bitmap alone", 1, {0, 1}, std::nullopt},
        {"every row full, then end of bitmap", 1,
         [&] {
             // Ending the bitmap from row 16 is normal, since an encoder may close the last line
             // first.
             Bytes d = sixteen_lines;
             d.insert(d.end(), {0, 1});
             return d;
         }(),
         std::nullopt},
        {"one end of line too many", 1,
         [&] {
             // A seventeenth end of line moves to row 17, which is refused just like a delta to
             // the same row.
             Bytes d = sixteen_lines;
             d.insert(d.end(), {0, 0, 0, 1});
             return d;
         }(),
         truncated},
        {"no end of bitmap", 1, sixteen_lines, truncated},
        {"run of 17", 1, {17, 1, 0, 1}, truncated},
        {"RLE4 run of 17", 2, {17, 0x12, 0, 1}, truncated},
        {"runs that would wrap to the next row", 1, {10, 1, 10, 1, 0, 1}, truncated},
        {"absolute block past the row", 1, {10, 1, 0, 7, 1, 2, 3, 4, 5, 6, 7, 0, 0, 1}, truncated},
        {"RLE4 absolute block past the row",
         2,
         {10, 0x11, 0, 7, 0x12, 0x34, 0x56, 0x70, 0, 1},
         truncated},
        {"delta to the right edge", 1, {0, 2, 16, 0, 0, 1}, std::nullopt},
        {"delta past the right edge", 1, {0, 2, 17, 0, 0, 1}, truncated},
        {"delta to the row after the last", 1, {0, 2, 3, 16, 0, 1}, std::nullopt},
        {"delta past the row after the last", 1, {0, 2, 0, 17, 0, 1}, truncated},
        {"pixel after a delta to the row after the last", 1, {0, 2, 0, 16, 1, 1, 0, 1}, truncated},
        {"data ends inside a delta", 1, {0, 2, 1}, truncated},
        {"data ends inside an absolute block", 1, {0, 5, 1, 2, 3}, truncated},
        {"data ends inside an escape", 1, {0}, truncated},
        {"bytes after the end of bitmap", 1, {0, 1, 99, 99, 99}, std::nullopt},
        {"empty", 1, {}, truncated},
    };
    for (const auto& row : cases)
        expect_outcome(rle_file(row.compression, row.data), row.message, row.name);

    // The pixel offset: the compressed data starts inside the file.
    Bytes past = valid_rle(1);
    // One past the end and exactly at the end are both refused. In the second case the offset is
    // valid but leaves no data, and so no end-of-bitmap code. Overwriting the field does not
    // change the file's length, so size() is the same both times.
    testing::put_u32(past, 10, static_cast<std::uint32_t>(past.size() + 1));
    expect_outcome(past, truncated, "pixel offset past the end");
    testing::put_u32(past, 10, static_cast<std::uint32_t>(past.size()));
    expect_outcome(past, truncated, "pixel offset at the end");
    // Too large: found from the header, before the data is decoded.
    Bytes huge = valid_rle(1);
    // Offset 18 is the width, here a multiple of 8, so the alignment check does not answer first.
    // The data no longer matches such a picture, which would matter only if it were decoded.
    testing::put_u32(huge, 18, 0x7FFFFFF8);
    expect_outcome(huge, bad_size, "RLE8 2^31-8 wide");
}

// A row counts as present only with its padding. Removing the last byte of the file takes no pixel
// away, but the file is still refused.
TEST(MalformedFiles, OneBitRowsArePaddedToFourBytes) {
    BmpRecipe recipe;
    recipe.bits_per_pixel = 1;
    recipe.width = 8;  // one byte of pixels, three of padding
    Bytes file = build_bmp(recipe);
    expect_outcome(file, std::nullopt, "8x8 1-bit");
    file.pop_back();
    expect_outcome(file, truncated, "8x8 1-bit, a padding byte short");

    // Found by fuzzing: no width but a billion rows took seconds to widen.
    Bytes tall = build_bmp(recipe);
    // Uses a newly built file, since the one above has lost a byte. The height is the same
    // multiple of 8 as in the 4-bit test, but 1-bit pixels are widened first, and that step must
    // not visit rows that have no pixels either.
    testing::put_u32(tall, 18, 0);
    testing::put_u32(tall, 22, static_cast<std::uint32_t>(-1073741848));
    expect_outcome(tall, std::nullopt, "1-bit, width 0, height 1073741848");
}

}  // namespace
}  // namespace tessor
