#pragma once
// The user's logo for PDF and HTML exports: one PNG, "branding-logo.png", in the data
// folder beside the database, so it follows whichever data folder is in use.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Environment.hpp"

namespace quib {

class AppDatabase;

class BrandingLogoStore {
public:
    static constexpr std::string_view fileName = "branding-logo.png";
    static constexpr int maxPixelSize = 256;

    // The logo store's failures, each with the sentence a person sees.
    class Failure : public std::runtime_error {
    public:
        enum class Case { unreadable, cannotEncode, noDataDirectory, macOnly };
        explicit Failure(Case c) : std::runtime_error(description(c)), case_(c) {}
        Case failure() const { return case_; }
        static std::string description(Case c);
        friend bool operator==(const Failure& a, const Failure& b) { return a.case_ == b.case_; }

    private:
        Case case_;
    };

    explicit BrandingLogoStore(std::filesystem::path directory) : directory_(std::move(directory)) {}
    // The folder of the database's file; none for a database held in memory.
    static std::optional<BrandingLogoStore> of(const AppDatabase& database);
    // "QUIB_DATA_DIR" taken as it stands, else the default data folder (whose error passes).
    static BrandingLogoStore inDataDirectory(const Environment& environment);

    const std::filesystem::path& directory() const { return directory_; }
    std::filesystem::path fileURL() const { return directory_ / fileName; }
    // Any entry under the file's name counts.
    bool hasLogo() const;
    // The whole file when it is a regular file that can be read; none otherwise.
    std::optional<std::vector<std::uint8_t>> pngData() const;
    std::optional<std::string> dataURI() const;
    static std::string dataURI(std::span<const std::uint8_t> png);
    // Deletes the file when there is one; the file system's error passes unchanged.
    void remove() const;

    friend bool operator==(const BrandingLogoStore&, const BrandingLogoStore&) = default;

private:
    std::filesystem::path directory_;
};

}  // namespace quib
