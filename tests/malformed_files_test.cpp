// Hostile files through the whole run: each is refused with exactly one
// message line and leaves no output behind, or, where the damage lies in a
// field the converter does not read, converts normally.
#include "app/run.hpp"
#include "bmp_builder.hpp"
#include "temp_dir.hpp"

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

constexpr std::uint32_t minus_one = 0xFFFFFFFF;
constexpr auto int_min = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::min());
constexpr auto int_max = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());

const std::string not_bmp = "ERR: Not BMP file format\n";
const std::string truncated = "ERR: BMP file is truncated or corrupt\n";
const std::string misaligned = "ERR: Width and height should be 8px aligned\n";
const std::string unsupported = "ERR: Only uncompressed 16 and 256 colors BMP supported\n";
const std::string bad_size = "ERR: Image size is invalid or too large\n";

// Runs the file in both output modes; nullopt expects a conversion.
void expect_outcome(const Bytes& file, const std::optional<std::string>& message,
                    const std::string& label) {
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(label + (binary ? " with -b" : " as header"));
        TempDir dir;
        const std::string input = dir.file("in.bmp");
        testing::write_file(input, file);
        std::vector<const char*> arguments = {"tessor", input.c_str(), "-256"};
        if (binary) arguments.push_back("-b");
        const RunOutcome outcome = run_tessor(arguments);
        std::size_t files = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path))
            ++files;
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
}

Bytes valid_file(std::uint16_t bits) {
    BmpRecipe recipe;
    recipe.bits_per_pixel = bits;
    recipe.width = 16;
    for (int i = 0; i < 128; ++i)
        recipe.pixels.push_back(static_cast<std::uint8_t>(i * 5));
    return build_bmp(recipe);
}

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

struct FieldCase {
    const char* field;
    std::size_t offset;
    int width;  // 2 or 4 bytes
    std::uint32_t value;
    std::optional<std::string> message;
};

TEST(MalformedFiles, HeaderFieldsAtTheirExtremes) {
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
        {"biCompression", 30, 4, 1, unsupported},
        {"biCompression", 30, 4, minus_one, unsupported},
        {"biCompression", 30, 4, int_min, unsupported},
        {"biClrUsed", 46, 4, minus_one, std::nullopt},
        {"biClrUsed", 46, 4, int_max, std::nullopt},
        {"biClrUsed", 46, 4, 1, std::nullopt},
    };
    for (const std::uint16_t bits : {std::uint16_t{4}, std::uint16_t{8}}) {
        for (const auto& row : cases) {
            Bytes file = valid_file(bits);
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
    recipe.bits_per_pixel = 8;
    recipe.clr_used = 4;
    recipe.height = 0;
    Bytes claims_more = build_bmp(recipe);
    expect_outcome(claims_more, std::nullopt, "short table as written");
    testing::put_u32(claims_more, 46, 255);
    expect_outcome(claims_more, truncated, "biClrUsed past the end");

    // The last row starts inside the file but ends one byte past it.
    Bytes rows = valid_file(8);
    testing::put_u32(rows, 10, static_cast<std::uint32_t>(54 + 1024 + 1));
    expect_outcome(rows, truncated, "rows one byte past the end");

    // Found by fuzzing: no width but a billion rows once took seconds to visit.
    Bytes tall = valid_file(4);
    testing::put_u32(tall, 18, 0);
    testing::put_u32(tall, 22, static_cast<std::uint32_t>(-1073741848));
    expect_outcome(tall, std::nullopt, "width 0, height 1073741848");
}

}  // namespace
}  // namespace tessor
