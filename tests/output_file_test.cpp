// Writing an output set through the disk seam: any number of files, the old
// set back whole when a rename fails part-way, no empty piece handed to the
// disk, and temporaries whose names say which run made them.
#include "output/output_file.hpp"

#include "bmp_builder.hpp"
#include "temp_dir.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tessor {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

std::vector<std::string> files_in(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::uint8_t> bytes_of(const std::string& text) {
    return {text.begin(), text.end()};
}

// A file that holds `text`, written in two pieces with an empty one between.
PlannedFile text_file(const std::string& path, const std::string& text) {
    return {path, [text](const ByteSink& sink) {
                const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
                const std::size_t half = text.size() / 2;
                return sink({data, half}) && sink(std::span<const std::uint8_t>()) &&
                       sink({data + half, text.size() - half});
            }};
}

TEST(OutputFiles, AnyNumberOfFilesIsWrittenAndNoTemporaryStays) {
    TempDir dir;
    std::vector<PlannedFile> files;
    std::vector<std::string> expected;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "out" + std::to_string(100 + i) + ".bin";
        files.push_back(text_file(dir.file(name), "file " + std::to_string(i)));
        expected.push_back(name);
    }
    ASSERT_FALSE(write_files(files, dir.file("input.bmp")));
    EXPECT_EQ(files_in(dir), expected);
    EXPECT_EQ(read_file(dir.file("out139.bin")), bytes_of("file 39"));
}

TEST(OutputFiles, NoEmptyPieceReachesTheDisk) {
    TempDir dir;
    OutputDisk disk = system_disk();
    int pieces = 0;
    int without_bytes = 0;
    const auto& write = system_disk().write;
    disk.write = [&](std::FILE* file, std::span<const std::uint8_t> bytes) {
        ++pieces;
        // fwrite must not be given a null pointer, even for no bytes at all.
        if (bytes.data() == nullptr || bytes.empty()) ++without_bytes;
        return write(file, bytes);
    };
    const std::vector<PlannedFile> files = {text_file(dir.file("a.rows"), "ab"),
                                            text_file(dir.file("b.rows"), "")};
    ASSERT_FALSE(write_files(files, dir.file("input.bmp"), disk));
    EXPECT_EQ(pieces, 2);  // "a" and "b"; the empty file and the empty pieces are none
    EXPECT_EQ(without_bytes, 0);
    EXPECT_EQ(read_file(dir.file("a.rows")), bytes_of("ab"));
    EXPECT_TRUE(read_file(dir.file("b.rows")).empty());
}

// A rename that fails after others have gone through (the system refuses it:
// a file held open on Windows, a network share gone): the outputs replaced
// so far get their old files back, one that was new goes, and the failure
// names the output, not its temporary.
TEST(OutputFiles, ARenameThatFailsPartWayPutsTheOldSetBack) {
    for (const int failing : {1, 2, 3}) {
        TempDir dir;
        write_file(dir.file("hero.chr"), bytes_of("old chr"));
        write_file(dir.file("hero.pal"), bytes_of("old pal"));
        const std::vector<PlannedFile> files = {text_file(dir.file("hero.chr"), "new chr"),
                                                text_file(dir.file("hero.map"), "new map"),
                                                text_file(dir.file("hero.pal"), "new pal")};
        OutputDisk disk = system_disk();
        int renames = 0;
        disk.replace = [&](const std::string& from, const std::string& to) {
            if (++renames == failing) {
                errno = EACCES;
                return false;
            }
            return replace_file(from, to);
        };
        const std::optional<OutputFailure> failure = write_files(files, dir.file("hero.bmp"), disk);
        ASSERT_TRUE(failure) << failing;
        EXPECT_EQ(failure->error, OutputError::cannot_create);
        EXPECT_EQ(failure->path, files[static_cast<std::size_t>(failing - 1)].path);
        EXPECT_EQ(failure->reason.code, EACCES);
        EXPECT_EQ(read_file(dir.file("hero.chr")), bytes_of("old chr")) << failing;
        EXPECT_EQ(read_file(dir.file("hero.pal")), bytes_of("old pal")) << failing;
        EXPECT_EQ(files_in(dir), (std::vector<std::string>{"hero.chr", "hero.pal"})) << failing;
    }
}

// Every final name is asked about before the first rename: a late refusal
// replaces nothing.
TEST(OutputFiles, AFinalNameTheSystemRefusesFailsBeforeAnyRename) {
    TempDir dir;
    write_file(dir.file("hero.chr"), bytes_of("old chr"));
    const std::vector<PlannedFile> files = {text_file(dir.file("hero.chr"), "new chr"),
                                            text_file(dir.file("hero.preview.png"), "new png")};
    OutputDisk disk = system_disk();
    int renames = 0;
    disk.replace = [&](const std::string& from, const std::string& to) {
        ++renames;
        return replace_file(from, to);
    };
    disk.check = [](const std::string& name) {
        if (name.ends_with(".png")) {
            return PathCheck{PathCheck::Kind::refused, c_library_reason(ENAMETOOLONG)};
        }
        return check_path(name);
    };
    const std::optional<OutputFailure> failure = write_files(files, dir.file("hero.bmp"), disk);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->path, dir.file("hero.preview.png"));
    EXPECT_EQ(failure->reason.code, ENAMETOOLONG);
    EXPECT_EQ(renames, 0);
    EXPECT_EQ(read_file(dir.file("hero.chr")), bytes_of("old chr"));
    EXPECT_EQ(files_in(dir), (std::vector<std::string>{"hero.chr"}));
}

TEST(OutputFiles, ATemporaryNameSaysWhichRunMadeIt) {
    const RunIdentity runs[] = {
        {0, 0, 0},
        {0xFFFFFFFFU, 4194304, 123456789},
        {0x1234ABCD, 0xFFFFFFFFFFFFFFFFULL, 0xFFFFFFFFFFFFFFFFULL},
    };
    for (const RunIdentity& run : runs) {
        for (const std::uint64_t attempt : {std::uint64_t{0}, ~std::uint64_t{0}}) {
            const std::string path =
                temporary_name_for("out/" + std::string(250, 'a') + ".chr", run, attempt);
            ASSERT_TRUE(path.starts_with("out/.tessor-"));
            const std::string name = path.substr(4);
            EXPECT_LE(name.size(), 80U);
            const TemporaryName parsed = parse_temporary_name(name);
            EXPECT_TRUE(parsed.temporary) << name;
            ASSERT_TRUE(parsed.run) << name;
            EXPECT_EQ(*parsed.run, run) << name;
        }
    }
    const struct {
        const char* name;
        bool temporary;
    } others[] = {
        {".tessor-123456.tmp", true},  // an older tessor's: no run named
        {".tessor-.tmp", false},
        {".tessor-1-2-3.tmp", false},
        {".tessor-1-2-3-4-5.tmp", false},
        {".tessor-1-2-3-4-.tmp", false},
        {".tessor--1-2-3-4.tmp", false},
        {".tessor-1-2-x-4.tmp", false},
        {".tessor-100000000-2-3-4.tmp", false},  // a machine token is 32 bits
        {"tessor-1-2-3-4.tmp", false},
        {".tessor-1-2-3-4.tmp.bak", false},
        {"hero.chr", false},
    };
    for (const auto& other : others) {
        const TemporaryName parsed = parse_temporary_name(other.name);
        EXPECT_EQ(parsed.temporary, other.temporary) << other.name;
        EXPECT_FALSE(parsed.run) << other.name;
    }
}

}  // namespace
}  // namespace tessor
