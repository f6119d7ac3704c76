#pragma once
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace quib::testing {

// A fresh folder, removed with everything in it at the end of the test.
class TempFolder {
public:
    TempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quib-settings-XXXXXX").string();
        path_ = std::filesystem::path(::mkdtemp(pattern.data()));
        path_ = std::filesystem::canonical(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& rest) const { return path_ / rest; }

    // Writes a file, making its folders.
    static void write(const std::filesystem::path& file, const std::string& text = "x") {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }

private:
    std::filesystem::path path_;
};

}  // namespace quib::testing
