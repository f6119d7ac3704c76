#pragma once
// Temporary shared folders for the folder path's tests: a root, a folder beside it that no
// case may touch (the hostile cases point links at it), and the small file helpers they need.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "sync/FolderPath.hpp"
#include "sync/PathError.hpp"

namespace quib::folderfixture {

namespace fs = std::filesystem;

// 2026-12-16T09:00:00Z
inline constexpr FolderPath::Date december16 = 1797411600;

inline std::string contentsOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeText(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

inline void makeFifo(const fs::path& file) {
    ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0) << file;
}

inline void setModified(const fs::path& file, FolderPath::Date seconds) {
    const struct timespec times[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

template <class F>
PathError pathErrorOf(F&& call) {
    try {
        call();
    } catch (const PathError& error) {
        return error;
    }
    ADD_FAILURE() << "no PathError thrown";
    return PathError::unavailable("");
}

class TemporaryShare : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quib-share-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        base_ = fs::canonical(pattern);
        root_ = base_ / "shared";
        outside_ = base_ / "outside";
        fs::create_directories(root_);
        fs::create_directories(outside_);
        fs::create_directories(base_ / "home");
        writeText(outside_ / "precious", "keep me");
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }

    std::set<std::string> namesIn(const fs::path& folder) const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }
    // The folder outside the shared one holds exactly what the test put there.
    void expectOutsideUntouched() const {
        EXPECT_EQ(namesIn(outside_), std::set<std::string>{"precious"});
        EXPECT_EQ(contentsOf(outside_ / "precious"), "keep me");
    }

    fs::path base_;
    fs::path root_;
    fs::path outside_;
};

}  // namespace quib::folderfixture
