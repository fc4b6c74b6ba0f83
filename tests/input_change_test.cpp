// An input that another program rewrites, cuts short or replaces while it is
// being converted: a mapped input never kills the run, and the run learns that
// the bytes it read are not the file's any more.
#include "app/run.hpp"
#include "bmp_builder.hpp"
#include "core/input_file.hpp"
#include "temp_dir.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tessor {
namespace {

namespace fs = std::filesystem;
using testing::BmpRecipe;
using testing::build_bmp;
using testing::TempDir;
using testing::write_file;

constexpr std::size_t small_size = 4096;      // read into memory
constexpr std::size_t large_size = 64 << 10;  // mapped

std::vector<std::uint8_t> pattern(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 7 + seed) % 251 + 1);  // never 0
    return bytes;
}

// A file written an hour ago, as an input usually is: a change made now then
// moves its write time even where timestamps are coarse.
void write_old_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    write_file(path, bytes);
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
}

struct ReadInput {
    InputSnapshot snapshot;
    std::optional<ByteBuffer> bytes;
};

ReadInput open_and_read(const std::string& path) {
    OpenResult opened = open_input(path);
    EXPECT_FALSE(opened.error) << path;
    ReadInput input{opened.snapshot, std::nullopt};
    input.bytes = read_whole_file(std::move(opened.file), input.snapshot);
    EXPECT_TRUE(input.bytes) << path;
    return input;
}

struct ChangeCase {
    const char* name;
    std::function<void(const std::string& path)> change;
    bool unchanged;
};

void rewrite_in_place(const std::string& path) {
    // Same size, other bytes, the file kept (no truncation): only the times tell.
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    const auto size = static_cast<std::size_t>(fs::file_size(path));
    const std::vector<std::uint8_t> other = pattern(size, 99);
    EXPECT_EQ(std::fwrite(other.data(), 1, other.size(), file), other.size());
    EXPECT_EQ(std::fclose(file), 0);
}

const ChangeCase change_cases[] = {
    {"left alone", [](const std::string&) {}, true},
    {"read by another program", [](const std::string& path) { testing::read_file(path); }, true},
    {"rewritten in place", rewrite_in_place, false},
    {"cut short", [](const std::string& path) { fs::resize_file(path, 100); }, false},
    {"grown", [](const std::string& path) { fs::resize_file(path, fs::file_size(path) + 1); },
     false},
    {"removed", [](const std::string& path) { fs::remove(path); }, false},
    {"replaced by the same bytes",
     [](const std::string& path) {
         // A new file renamed over it: outputs of the old one would look newer than it.
         const std::vector<std::uint8_t> same = testing::read_file(path);
         write_old_file(path + ".new", same);
         fs::rename(path + ".new", path);
     },
     false},
};

TEST(InputChange, TheFinalCheckTellsEveryChangeOfAReadOrMappedInput) {
    for (const std::size_t size : {small_size, large_size}) {
        for (const ChangeCase& row : change_cases) {
            TempDir dir;
            const std::string path = dir.file("input.bmp");
            write_old_file(path, pattern(size, 1));
            ReadInput input = open_and_read(path);
            row.change(path);
            EXPECT_EQ(input_unchanged(input.snapshot), row.unchanged)
                << row.name << ", " << size << " bytes";
        }
    }
}

#ifndef _WIN32

TEST(InputChange, PagesLostUnderAMappingReadAsZerosAndAreRecorded) {
    for (const std::size_t kept : {std::size_t{0}, large_size / 2 + 100}) {
        TempDir dir;
        const std::string path = dir.file("input.bmp");
        const std::vector<std::uint8_t> original = pattern(large_size, 1);
        write_old_file(path, original);
        struct sigaction before {};
        ASSERT_EQ(sigaction(SIGBUS, nullptr, &before), 0);
        ReadInput input = open_and_read(path);
        ASSERT_TRUE(input.bytes->data.get_deleter().watched) << "the input was not mapped";

        fs::resize_file(path, kept);
        // Reads past the new end: without the guard the process dies here.
        const std::uint8_t* bytes = input.bytes->data.get();
        EXPECT_EQ(bytes[large_size - 1], 0) << kept;
        for (std::size_t i = 0; i < large_size; ++i) {
            ASSERT_TRUE(bytes[i] == 0 || (i < kept && bytes[i] == original[i]))
                << "byte " << i << " of a file cut to " << kept;
        }
        EXPECT_TRUE(input.snapshot.changed->happened.load());
        EXPECT_FALSE(input_unchanged(input.snapshot));

        // Released, the handling of bus errors from before is back.
        input.bytes.reset();
        struct sigaction now {};
        ASSERT_EQ(sigaction(SIGBUS, nullptr, &now), 0);
        EXPECT_EQ(now.sa_handler, before.sa_handler);
    }
}

TEST(InputChange, AnUnchangedMappedInputLosesNothing) {
    TempDir dir;
    const std::string path = dir.file("input.bmp");
    const std::vector<std::uint8_t> original = pattern(large_size, 1);
    write_old_file(path, original);
    ReadInput input = open_and_read(path);
    ASSERT_TRUE(input.bytes->data.get_deleter().watched);
    EXPECT_TRUE(std::equal(original.begin(), original.end(), input.bytes->data.get()));
    EXPECT_FALSE(input.snapshot.changed->happened.load());
    EXPECT_TRUE(input_unchanged(input.snapshot));
}

// Leases, and so writers told apart from their traces, are Linux's.
#if defined(__linux__)

// A writer the file's times cannot reveal: one that opens the leased file and
// writes nothing anyone can see in the times is told by the lease. One that
// had the file open before the run looked at it (an editor keeping it open)
// takes no lease from the run; the bytes read are then held to the file's at
// the end, so that merely holding the file changes nothing.
TEST(InputChange, AWriterOfTheInputIsToldByTheLeaseOrByTheBytes) {
    const struct {
        bool writer_first;
        bool writes;
        bool unchanged;
        const char* name;
    } rows[] = {
        {true, false, true, "held open for writing before, unchanged"},
        {true, true, false, "held open for writing before, rewritten in place"},
        {false, false, false, "opened for writing later, while leased"},
    };
    for (const auto& row : rows) {
        TempDir dir;
        const std::string path = dir.file("input.bmp");
        write_old_file(path, pattern(small_size, 1));
        int writer = row.writer_first ? open(path.c_str(), O_WRONLY) : -1;
        ReadInput input = open_and_read(path);
        if (!row.writer_first) {
            if (!input.snapshot.lease) GTEST_SKIP() << "no lease on this file system";
            writer = open(path.c_str(), O_WRONLY);
        }
        ASSERT_GE(writer, 0);
        EXPECT_EQ(input.snapshot.writer_open, row.writer_first) << row.name;
        if (row.writes) {
            const std::vector<std::uint8_t> other = pattern(small_size, 99);
            EXPECT_EQ(pwrite(writer, other.data(), other.size(), 0),
                      static_cast<ssize_t>(other.size()));
        }
        // As on a file system whose times are too coarse to move within the
        // run: the stamps alone would see no change.
        if (row.writer_first) input.snapshot.opened = *stamp_of_path(path);
        EXPECT_EQ(input_unchanged(input.snapshot), row.unchanged) << row.name;
        EXPECT_EQ(close(writer), 0);
    }
}

// Once asked, the run needs no more news of the file: the lease is given up,
// so a writer that comes later is neither recorded nor kept waiting on it.
TEST(InputChange, TheFinalCheckEndsTheLease) {
    TempDir dir;
    const std::string path = dir.file("input.bmp");
    write_old_file(path, pattern(small_size, 1));
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGIO, nullptr, &before), 0);
    ReadInput input = open_and_read(path);
    if (!input.snapshot.lease) GTEST_SKIP() << "no lease on this file system";
    EXPECT_TRUE(input_unchanged(input.snapshot));
    struct sigaction after {};
    ASSERT_EQ(sigaction(SIGIO, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before.sa_handler) << "the lease is still held";
    const int writer = open(path.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    EXPECT_EQ(close(writer), 0);
    EXPECT_FALSE(input.snapshot.changed->happened.load());
}

RunOutcome run_on(const std::string& path, const char* option) {
    const char* arguments[] = {"tessor", path.c_str(), option};
    return run_tessor(arguments);
}

// The whole run with a program holding the input open for writing, as an
// editor does, and changing nothing: the run goes as it goes without it, and a
// large input (which would be mapped) is read whole and converts the same.
TEST(InputChange, AnInputMerelyHeldOpenForWritingConvertsAsWithoutTheWriter) {
    BmpRecipe recipe;
    recipe.colors = {{0, 0, 0}, {255, 255, 255}};
    recipe.pixels.assign(64, 1);
    BmpRecipe large = recipe;
    large.width = 256;
    large.height = 256;
    large.pixels.assign(256 * 256, 1);
    for (std::size_t i = 0; i < large.pixels.size(); i += 3)
        large.pixels[i] = 0;
    const struct {
        std::vector<std::uint8_t> bytes;
        RunOutcome unwatched;
    } rows[] = {
        {build_bmp(recipe), {0, "", ""}},
        {build_bmp(large), {0, "", ""}},
        {{'B', 'M', 0, 0}, {1, "ERR: BMP file is truncated or corrupt\n", ""}},
        {{'P', 'K', 3, 4}, {1, "ERR: Not BMP file format\n", ""}},
    };
    for (const auto& row : rows) {
        std::vector<std::uint8_t> outputs[2];
        for (const bool writer_open : {false, true}) {
            TempDir dir;
            const std::string path = dir.file("input.bmp");
            write_old_file(path, row.bytes);
            const int writer = writer_open ? open(path.c_str(), O_WRONLY) : -1;
            const RunOutcome outcome = run_on(path, "-b");
            if (writer_open) {
                EXPECT_EQ(close(writer), 0);
            }
            EXPECT_EQ(outcome.exit_status, row.unwatched.exit_status) << writer_open;
            EXPECT_EQ(outcome.message, row.unwatched.message) << writer_open;
            EXPECT_EQ(outcome.warnings, "") << writer_open;
            if (outcome.exit_status == 0)
                outputs[writer_open] = testing::read_file(dir.file("input.chr"));
        }
        EXPECT_EQ(outputs[0], outputs[1]) << row.unwatched.message;
    }
}

#endif

// A bus error that is not a lost page of the input, or a signal about no lease
// of the program's, ends the process as it did before the input was watched
// (by the signal itself, or through a handler installed before, such as a
// sanitizer's).
enum class Stray { fault_in_another_mapping, bus_error_sent, io_signal_sent };

void meet_a_stray_signal(const std::string& dir, Stray stray, bool watching) {
    alarm(10);  // a handler that swallowed the fault would retry the read forever
    ReadInput input;
    if (watching) {
        const std::string watched_path = dir + "/watched.bmp";
        write_old_file(watched_path, pattern(large_size, 1));
        input = open_and_read(watched_path);
        if (!input.bytes || !input.bytes->data.get_deleter().watched) std::_Exit(3);
#if defined(__linux__)
        if (!input.snapshot.lease) std::_Exit(3);
#endif
    }
    if (stray == Stray::bus_error_sent) static_cast<void>(raise(SIGBUS));
    if (stray == Stray::io_signal_sent) static_cast<void>(raise(SIGIO));
    if (stray != Stray::fault_in_another_mapping) std::_Exit(4);
    // Another mapping, not the input's, whose file is cut short under it.
    const std::string other_path = dir + "/other.bin";
    write_file(other_path, pattern(large_size, 2));
    const int descriptor = open(other_path.c_str(), O_RDONLY);
    void* other = mmap(nullptr, large_size, PROT_READ, MAP_PRIVATE, descriptor, 0);
    if (descriptor < 0 || other == MAP_FAILED || truncate(other_path.c_str(), 0) != 0) {
        std::_Exit(5);
    }
    const volatile std::uint8_t* bytes = static_cast<const std::uint8_t*>(other);
    static_cast<void>(bytes[large_size - 1]);
    std::_Exit(6);
}

// How a child process running `body` ended, as waitpid reports it.
int ending_of(const std::function<void()>& body) {
    static_cast<void>(std::fflush(nullptr));  // nothing buffered is written twice
    const pid_t child = fork();
    if (child == 0) {
        body();
        std::_Exit(0);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    return status;
}

TEST(InputChange, StraySignalsEndTheProgramAsTheyDidWithoutTheWatch) {
    TempDir dir;
    const std::string path = dir.path.string();
    const struct {
        Stray stray;
        const char* name;
    } rows[] = {
        {Stray::bus_error_sent, "a bus error sent by raise"},
#if defined(__linux__)
        {Stray::io_signal_sent, "an I/O signal sent by raise"},
#endif
        {Stray::fault_in_another_mapping, "a fault in another mapping"},
    };
    for (const auto& row : rows) {
        const int unwatched = ending_of([&] { meet_a_stray_signal(path, row.stray, false); });
        const int watched = ending_of([&] { meet_a_stray_signal(path, row.stray, true); });
        // Killed by the signal, or by a handler that was there before: never a
        // normal end, which would show the signal was swallowed.
        EXPECT_FALSE(WIFEXITED(unwatched) && WEXITSTATUS(unwatched) >= 3) << row.name;
        EXPECT_EQ(watched, unwatched) << row.name;
    }
}

#endif

}  // namespace
}  // namespace tessor
