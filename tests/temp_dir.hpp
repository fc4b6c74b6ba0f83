// A fresh directory for one test, removed with everything in it afterwards.
#pragma once

#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace tessor::testing {

struct TempDir {
    std::filesystem::path path;

    TempDir() {
        std::random_device entropy;
        // Null when no test is running; the name then uses "test" instead.
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string name = std::string("tessor-") + (test ? test->name() : "test") + "-" +
                                 std::to_string(entropy());
        path = std::filesystem::temp_directory_path() / name;
        std::filesystem::create_directories(path);
    }
    ~TempDir() {
        // With an error code remove_all reports failure without throwing, which a destructor must
        // not do.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    // A copy would remove the same directory a second time, perhaps while the other object still
    // uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Only joins the path; no file is created.
    [[nodiscard]] std::string file(const std::string& name) const { return (path / name).string(); }
};

}  // namespace tessor::testing
