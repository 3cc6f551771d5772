// A fresh directory per test, made the working directory while the test runs.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

class ScratchDirTest : public testing::Test {
   protected:
    void SetUp() override {
        start_ = std::filesystem::current_path();
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        // Unique per run: several builds may run their tests at the same time.
        root_ = std::filesystem::temp_directory_path() /
                ("tar_unit_" + std::to_string(std::random_device{}()) + "_" + test->name());
        std::filesystem::create_directories(root_);
        root_ = std::filesystem::canonical(root_);
        std::filesystem::current_path(root_);
    }
    void TearDown() override {
        std::filesystem::current_path(start_);
        std::filesystem::remove_all(root_);
    }

    static void write_file(const std::filesystem::path& path, const std::string& bytes) {
        if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string read_file(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path root_;

   private:
    std::filesystem::path start_;
};
